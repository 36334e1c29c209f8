// Message dialogs, the input box and the file dialogs.
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_dialogs.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_qtapp.h"
#include "hostlib/qt/qt_text.h"

namespace kest {
namespace {

// One row ties a bit of the Buttons mask to the Qt button shown for it and to the mr* code
// returned. MessageDlg walks the table twice, first to add buttons and then to turn the clicked
// one back into a result.
struct TButtonMap {
  uint16_t Bit;
  QMessageBox::StandardButton Qt;
  int32_t Result;
};
// Row order matters on the way back: the first row whose Qt button is the clicked one decides the
// result.
constexpr TButtonMap kDlgButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrNone},
};

// Types without a case, such as the mtCustom used by ShowMessage, get a box with no icon.
QMessageBox::Icon IconOf(TMsgDlgType T) {
  switch (T) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

// The buttons and ID* answers of each MB_* button set.
struct TBoxSet {
  // An initializer_list does not own its elements. They live as long as the program here because
  // kBoxSets is a static table.
  std::initializer_list<std::pair<QMessageBox::StandardButton, int32_t>> Buttons;
};
// The position in this table is the low hex digit of Flags in FlagsMessageBox, so rows must not be
// reordered. The numbers are what that function returns for each button.
const TBoxSet kBoxSets[] = {
    {{{QMessageBox::Ok, 1}}},
    {{{QMessageBox::Ok, 1}, {QMessageBox::Cancel, 2}}},
    {{{QMessageBox::Abort, 3}, {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}}},
    {{{QMessageBox::Yes, 6}, {QMessageBox::No, 7}, {QMessageBox::Cancel, 2}}},
    {{{QMessageBox::Yes, 6}, {QMessageBox::No, 7}}},
    {{{QMessageBox::Retry, 4}, {QMessageBox::Cancel, 2}}},
};

// Prefers the main form and falls back to the active window, which is null when no window of the
// program is active. The dialog then has no parent.
QWidget* DialogParent() {
  TApplication* A = ExistingApplicationObject();
  return A != nullptr && A->MainForm() != nullptr ? A->MainForm()->Widget() : QApplication::activeWindow();
}

}  // namespace

// Shows a modal box and returns the mr* code of the clicked button, or mrCancel when no row of
// kDlgButtons matches it.
int32_t MessageDlg(const std::string& Msg, TMsgDlgType DlgType, uint16_t Buttons) {
  // Qt needs a QApplication before any widget is constructed, so this check comes ahead of the
  // box.
  RequireQtApplication("a message dialog");
  QMessageBox Box(IconOf(DlgType), QApplication::applicationDisplayName(), FromBytes(Msg), QMessageBox::NoButton,
                  DialogParent());
  for (const TButtonMap& B : kDlgButtons)
    if (Buttons & B.Bit) Box.addButton(B.Qt);
  // A mask with no known bit would leave the box without a button. The second loop does not look
  // at the mask, so this extra OK still returns mrOk.
  if (Box.buttons().isEmpty()) Box.addButton(QMessageBox::Ok);
  Box.exec();
  const auto* Clicked = Box.clickedButton();
  for (const TButtonMap& B : kDlgButtons)
    if (Clicked != nullptr && Box.button(B.Qt) == Clicked) return B.Result;
  return mrCancel;
}

void ShowMessage(const std::string& Msg) { MessageDlg(Msg, TMsgDlgType::mtCustom, mbOK); }

// Splits Flags into hex digits: the lowest picks the button set, the next the icon, the third the
// default button. With 0x124 the set is 4 (Yes and No), the icon is 2 (Question) and the default
// is 1, so No is preselected and clicking it returns 7.
int32_t FlagsMessageBox(const std::string& Text, const std::string& Caption, uint16_t Flags) {
  RequireQtApplication("a message box");
  static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::NoIcon, QMessageBox::Critical, QMessageBox::Question,
                                                 QMessageBox::Warning, QMessageBox::Information};
  const unsigned Set = Flags & 0x0F;
  const unsigned Icon = (Flags >> 4) & 0x0F;
  QMessageBox Box(Icon < std::size(kIcons) ? kIcons[Icon] : QMessageBox::NoIcon, FromBytes(Caption), FromBytes(Text),
                  QMessageBox::NoButton, DialogParent());
  // An unknown set falls back to the single OK button, just as an unknown icon digit falls back to
  // no icon.
  const TBoxSet& S = kBoxSets[Set < std::size(kBoxSets) ? Set : 0];
  // Keeps the buttons in the order of the set, since the default button is given as a zero-based
  // position in it.
  std::vector<std::pair<QAbstractButton*, int32_t>> Answers;
  for (const auto& [Button, Id] : S.Buttons) Answers.emplace_back(Box.addButton(Button), Id);
  const size_t Default = (Flags >> 8) & 0x0F;
  // A position past the last button is ignored, and Qt chooses the default itself.
  if (Default < Answers.size()) Box.setDefaultButton(static_cast<QPushButton*>(Answers[Default].first));
  Box.exec();
  for (const auto& [Button, Id] : Answers)
    if (Box.clickedButton() == Button) return Id;
  return Set == 0 ? 1 : 2;  // closed without a button: OK alone, else Cancel
}

// Value supplies the initial text and is overwritten only when the user accepts. On cancel it
// stays as it was and the result is false.
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  RequireQtApplication("an input box");
  QInputDialog D(DialogParent());
  D.setWindowTitle(FromBytes(Caption));
  D.setLabelText(FromBytes(Prompt));
  D.setTextValue(FromBytes(Value));
  if (D.exec() != QDialog::Accepted) return false;
  Value = ToBytes(D.textValue());
  return true;
}

// Cancelling gives back Default, so a caller that must tell a cancel from an accepted default
// needs InputQuery.
std::string InputBox(const std::string& Caption, const std::string& Prompt, const std::string& Default) {
  std::string V = Default;
  return InputQuery(Caption, Prompt, V) ? V : Default;
}

// Turns pairs of description and patterns, split by bars, into Qt's filter syntax.
// "Text|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*.*)". An empty filter gives an
// empty string.
std::string QtNameFilters(const std::string& Filter) {
  std::string Out;
  size_t From = 0;
  while (From < Filter.size()) {
    size_t Bar = Filter.find('|', From);
    const std::string Desc = Filter.substr(From, Bar == std::string::npos ? std::string::npos : Bar - From);
    std::string Patterns;
    if (Bar != std::string::npos) {
      const size_t End = Filter.find('|', Bar + 1);
      Patterns = Filter.substr(Bar + 1, End == std::string::npos ? std::string::npos : End - Bar - 1);
      // Moves to the start of the next pair, or to the end of the string, which stops the loop.
      From = End == std::string::npos ? Filter.size() : End + 1;
    } else {
      // A last description without a bar has no patterns, so "Text" alone becomes "Text (*)".
      From = Filter.size();
    }
    // Qt separates the patterns of one filter with spaces.
    for (char& C : Patterns)
      if (C == ';') C = ' ';
    if (!Out.empty()) Out += ";;";
    Out += Desc + " (" + (Patterns.empty() ? std::string("*") : Patterns) + ")";
  }
  return Out;
}

// --- file dialogs --------------------------------------------------------------------

namespace {
constexpr TPropInfo kOpenDialogProps[] = {
    StrProp<TOpenDialog, &TOpenDialog::FileName, &TOpenDialog::SetFileName>("FileName", "TFileName"),
    StrProp<TOpenDialog, &TOpenDialog::Filter, &TOpenDialog::SetFilter>("Filter", "string"),
    OrdProp<TOpenDialog, &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex>("FilterIndex", "Integer"),
    StrProp<TOpenDialog, &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt>("DefaultExt", "string"),
    StrProp<TOpenDialog, &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir>("InitialDir", "string"),
    StrProp<TOpenDialog, &TOpenDialog::Title, &TOpenDialog::SetTitle>("Title", "string"),
    OrdProp<TOpenDialog, &TOpenDialog::Options, &TOpenDialog::SetOptions>("Options", "TOpenOptions"),
};
}  // namespace

TClass TOpenDialog::StaticClass() {
  // The record is built on the first call and kept for the whole run, so one class has one address
  // and class pointers can be compared. Asking for the parent's record here also makes sure that
  // it exists first.
  static const TClassRec Rec("TOpenDialog", TComponent::StaticClass(), &AllocateInstance<TOpenDialog>, kOpenDialogProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TOpenDialog>)}});
  return &Rec;
}

TClass TSaveDialog::StaticClass() {
  // Adds no properties of its own and names TOpenDialog as its parent, where the shared ones are
  // listed.
  static const TClassRec Rec("TSaveDialog", TOpenDialog::StaticClass(), &AllocateInstance<TSaveDialog>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TSaveDialog>)}});
  return &Rec;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner), FFiles(std::make_unique<TStringList>()) {
  FFiles->SetPartOf(this);
}
TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute() { return Run(false); }
bool TSaveDialog::Execute() { return Run(true); }

// Does the work for both dialogs. The fields configure a fresh QFileDialog, and the choice is
// written back to them only after the user accepts, so a cancel leaves the file name, list and
// filter index unchanged.
bool TOpenDialog::Run(bool Save) {
  RequireQtApplication(ClassName());
  QFileDialog D(DialogParent(), FromBytes(FTitle), FromBytes(FInitialDir));
  D.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  D.setFileMode(Save                              ? QFileDialog::AnyFile
                : (FOptions & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                  : QFileDialog::ExistingFile);
  // Qt asks before overwriting by default, so the question has to be switched off when the option
  // is not set.
  if (Save && !(FOptions & ofOverwritePrompt)) D.setOption(QFileDialog::DontConfirmOverwrite);
  if (!FDefaultExt.empty()) D.setDefaultSuffix(FromBytes(FDefaultExt));
  QStringList Filters;
  if (!FFilter.empty()) {
    Filters = FromBytes(QtNameFilters(FFilter)).split(QStringLiteral(";;"));
    D.setNameFilters(Filters);
    // FilterIndex counts from one: 2 selects Filters[1]. A value outside the list leaves Qt's own
    // choice.
    if (FFilterIndex >= 1 && FFilterIndex <= Filters.size()) D.selectNameFilter(Filters[FFilterIndex - 1]);
  }
  if (!FFileName.empty()) D.selectFile(FromBytes(FFileName));
  if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty()) return false;
  FFiles->Clear();
  for (const QString& F : D.selectedFiles()) FFiles->Add(ToBytes(F));
  // The list cannot be empty here, because an empty selection has already returned false.
  FFileName = FFiles->Get(0);
  const int I = static_cast<int>(Filters.indexOf(D.selectedNameFilter()));
  // With no filters, or one not found in the list, the search gives -1 and the old index is kept.
  if (I >= 0) FFilterIndex = I + 1;
  return true;
}

}  // namespace kest
