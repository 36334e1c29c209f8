/*
 * Builds the workbench window and handles its files, titles, menus and closing. The constructor
 * nests this main window inside a host form, so showing, closing and titling are mirrored between
 * the two. Edits arrive through Memo1Change, which sets the changed mark; New, Open and the recent
 * files pass through SaveChanges before they replace the text. FExec tells the handlers whether a
 * script is running: commands that would replace the text then return at once, and closing is put
 * off until the run has ended.
 */
#include "apps/kest3test/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include "apps/kest3test/disasmwindow.h"
#include "apps/kest3test/scripteditor.h"
#include "apps/kest3test/variablesview.h"
#include "classes/kest_class_runtime.h"
#include "debug/kest_debug_exec.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_stdctrls.h"

namespace kest {

const char* const kEngineTitle = "kest3 Script Workbench";
// The line ends are CR LF here; SetEditorText turns them into LF for the editor widget.
const char* const kDefaultScript = "Program LumoTest;\r\nBegin\r\nEnd.";

namespace {

constexpr int kMaxRecentFiles = 8;
const char* const kRecentKey = "RecentFiles";
const char* const kFilter = "KEST3 files (*.kest3)";

// One dialog serves for opening and one for saving, both owned by Parent. Opening takes an
// existing file; saving also takes a name that does not exist yet, and a name typed without an
// extension gets ".kest3".
QFileDialog* MakeFileDialog(QWidget* Parent, const char* Name, bool Save) {
  auto* D = new QFileDialog(Parent);
  D->setObjectName(QLatin1String(Name));
  D->setOption(QFileDialog::DontUseNativeDialog);
  D->setNameFilter(QLatin1String(kFilter));
  D->setDefaultSuffix(QStringLiteral("kest3"));
  D->setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  D->setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  return D;
}

}  // namespace

// The order matters: the host form comes first because this window is laid out in its client area,
// the memos before the editor that wraps Memo1, and the Variables dock before CreateMenus, which
// takes an action from it.
TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent), FClasses(std::make_unique<TKestRuntimeClassImporter>()) {
  BindWorkbenchClasses(*FClasses);
  setObjectName(QStringLiteral("MainForm"));

  // The window is the host form; this main window fills its client area.
  TApplication* App = ApplicationObject();
  FHostForm = std::make_unique<TForm>();
  FClasses->ProtectObject(FHostForm.get());
  FClasses->ProtectObject(App);
  FHostForm->SetName("MainForm");
  if (App) App->SetMainForm(FHostForm.get());
  auto* ClientLayout = new QVBoxLayout(FHostForm->ClientWidget());
  ClientLayout->setContentsMargins(0, 0, 0, 0);
  // A QMainWindow starts out as a window of its own. Giving it a parent this way also resets its
  // window flags, which makes it a plain child widget that the layout can place.
  setParent(FHostForm->ClientWidget());
  ClientLayout->addWidget(this);
  FHostForm->SetBounds(224, 172, 546, 375);
  // The close button belongs to the host form's widget, not to this one, so its close event is
  // caught by eventFilter.
  FHostForm->Widget()->installEventFilter(this);

  FSplitter1 = new QSplitter(Qt::Vertical, this);
  FSplitter1->setObjectName(QStringLiteral("Splitter1"));
  FSplitter1->setHandleWidth(3);
  auto* EditorPane = new QWidget(FSplitter1);
  FHostMemo1 = std::make_unique<TMemo>();
  FClasses->ProtectObject(FHostMemo1.get());
  FHostMemo1->SetName("Memo1");
  // The memo's widget is used as a QPlainTextEdit from here on and without a null check, so TMemo
  // must keep being built on that class.
  FMemo1 = qobject_cast<QPlainTextEdit*>(FHostMemo1->Widget());
  FMemo1->setParent(EditorPane);
  FMemo1->setObjectName(QStringLiteral("Memo1"));
  FMemo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  FEditor = new TScriptEditor(FMemo1, EditorPane);
  FHostMemo2 = std::make_unique<TMemo>();
  FClasses->ProtectObject(FHostMemo2.get());
  FHostMemo2->SetName("Memo2");
  FHostMemo2->SetReadOnly(true);
  FMemo2 = qobject_cast<QPlainTextEdit*>(FHostMemo2->Widget());
  FMemo2->setParent(FSplitter1);
  FMemo2->setObjectName(QStringLiteral("Memo2"));
  FMemo2->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The order of these two calls makes the editor pane index 0 and the message pane index 1, which
  // the stretch factor and the sizes below rely on.
  FSplitter1->addWidget(EditorPane);
  FSplitter1->addWidget(FMemo2);
  FSplitter1->setStretchFactor(0, 1);
  // The two heights, 219 and 156, add up to the 375 given to SetBounds; extra height later goes to
  // the editor, the one pane with a stretch factor.
  FSplitter1->setSizes({375 - 156, 156});
  setCentralWidget(FSplitter1);

  FVariables = new TVariablesView(this);
  FVariablesDock = new QDockWidget(tr("Variables"), this);
  FVariablesDock->setObjectName(QStringLiteral("VariablesDock"));
  FVariablesDock->setWidget(FVariables);
  addDockWidget(Qt::RightDockWidgetArea, FVariablesDock);
  FVariablesDock->hide();

  FOpenDialog = MakeFileDialog(this, "OpenDialog1", false);
  FSaveDialog = MakeFileDialog(this, "SaveDialog1", true);
  FDisasm = new Tdwin(this);

  CreateMenus();
  connect(FMemo1, &QPlainTextEdit::textChanged, this, &TMainForm::Memo1Change);
  // Without a run there is no executor to tell; RunCompiled hands over the breakpoints when a run
  // from the menu starts.
  connect(FEditor, &TScriptEditor::BreakpointsChanged, this, [this] {
    if (FExec) SyncBreakpoints();
  });

  // FormCreate: no file, nothing changed, the default script.
  FFileName.clear();
  SetEditorText(QString::fromLatin1(kDefaultScript));
  FChanged = false;
  UpdateTitle();
  UpdateActions();
}

TMainForm::~TMainForm() {
  // The memo objects are freed while the panes that hold their widgets still exist. Left to the
  // member destructors, they would still go before QWidget deletes the children, but only after
  // the host form below.
  FHostMemo1.reset();
  FHostMemo2.reset();
  // Out of the form's client area before the form (and its widgets) go.
  FHostForm->Widget()->removeEventFilter(this);
  // This goes through the setVisible override, which hides the host form too and so needs
  // FHostForm to be alive still. The setParent call after it keeps the form from deleting this
  // object, already being destroyed, as one of its children.
  hide();
  setParent(nullptr);
  FHostForm.reset();
}

QWidget* TMainForm::Window() const { return FHostForm->Widget(); }

// Keeps the host form's visibility equal to this window's. FHostForm is null until the constructor
// has made it, and the comparison spares a second call when the two agree already.
void TMainForm::setVisible(bool Visible) {
  QMainWindow::setVisible(Visible);
  if (FHostForm && FHostForm->Visible() != Visible) FHostForm->SetVisible(Visible);
}

// Two paths meet here. From the close button, the mark is set, closeEvent decides, and if it
// accepts, the event goes on to the window. From Exit, closeEvent has decided already and set the
// mark itself before closing the window, so the event passes straight through and the user is not
// asked twice.
bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (FHostForm && Watched == FHostForm->Widget() && Event->type() == QEvent::Close && !FClosingWindow) {
    // The window's close button: closeEvent decides; the window then
    // closes itself.
    FClosingWindow = true;
    const bool Closed = close();
    FClosingWindow = false;
    if (!Closed) {
      Event->ignore();
      // Returning true swallows the event, so the window never sees the close that was refused.
      return true;
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// Name becomes the object name under which UpdateActions looks the action up, so the two must
// match. An empty Key leaves the action without a shortcut.
QAction* TMainForm::AddAction(QMenu* Menu, const char* Name, const QString& Caption, const QKeySequence& Key,
                              void (TMainForm::*Handler)()) {
  QAction* A = Menu->addAction(Caption);
  A->setObjectName(QLatin1String(Name));
  if (!Key.isEmpty()) A->setShortcut(Key);
  connect(A, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
  return A;
}

void TMainForm::CreateMenus() {
  QMenu* File1 = menuBar()->addMenu(tr("&File"));
  File1->setObjectName(QStringLiteral("File1"));
  AddAction(File1, "New1", tr("&New"), {}, &TMainForm::New1Click);
  AddAction(File1, "Open1", tr("&Open..."), {}, &TMainForm::Open1Click);
  AddAction(File1, "Save1", tr("&Save"), {}, &TMainForm::Save1Click);
  AddAction(File1, "SaveAs1", tr("Save &As..."), {}, &TMainForm::SaveAs1Click);
  FRecentMenu = File1->addMenu(tr("&Recent Files"));
  FRecentMenu->setObjectName(QStringLiteral("RecentFiles1"));
  File1->addSeparator()->setObjectName(QStringLiteral("N1"));
  AddAction(File1, "Exit1", tr("E&xit"), {}, &TMainForm::Exit1Click);

  QMenu* Toosl1 = menuBar()->addMenu(tr("&Script"));
  Toosl1->setObjectName(QStringLiteral("Toosl1"));
  // Made by hand because Compile1Click takes a bool, so it does not fit the handler type of
  // AddAction.
  QAction* Compile = Toosl1->addAction(tr("&Compile"));
  Compile->setObjectName(QStringLiteral("Compile1"));
  Compile->setShortcut(QKeySequence(Qt::Key_F9));
  connect(Compile, &QAction::triggered, this, [this] { Compile1Click(true); });
  AddAction(Toosl1, "CompilewithTimer1", tr("Compile with &Timer"), {}, &TMainForm::CompilewithTimer1Click);
  Toosl1->addSeparator()->setObjectName(QStringLiteral("N2"));
  AddAction(Toosl1, "Stop1", tr("&Stop"), QKeySequence(Qt::CTRL | Qt::Key_F2), &TMainForm::Stop1Click);
  Toosl1->addSeparator()->setObjectName(QStringLiteral("N3"));
  AddAction(Toosl1, "CompileandDisassemble1", tr("Compile and &Disassemble"), {},
            &TMainForm::CompileandDisassemble1Click);

  QMenu* Debug1 = menuBar()->addMenu(tr("&Debug"));
  Debug1->setObjectName(QStringLiteral("Debug1"));
  AddAction(Debug1, "ToggleBreakpoint1", tr("Toggle &Breakpoint"), QKeySequence(Qt::Key_F5),
            &TMainForm::ToggleBreakpointClick);
  Debug1->addSeparator();
  AddAction(Debug1, "StepInto1", tr("Step &Into"), QKeySequence(Qt::Key_F7), &TMainForm::StepIntoClick);
  AddAction(Debug1, "StepOver1", tr("Step &Over"), QKeySequence(Qt::Key_F8), &TMainForm::StepOverClick);
  AddAction(Debug1, "RunToCursor1", tr("Run to &Cursor"), QKeySequence(Qt::Key_F4), &TMainForm::RunToCursorClick);
  AddAction(Debug1, "Pause1", tr("&Pause"), {}, &TMainForm::PauseClick);
  Debug1->addSeparator();
  // The dock supplies this action itself; its check mark follows the dock's visibility, including
  // when ShowHold opens the pane.
  QAction* ShowVariables = FVariablesDock->toggleViewAction();
  ShowVariables->setObjectName(QStringLiteral("ShowVariables1"));
  ShowVariables->setText(tr("&Variables"));
  Debug1->addAction(ShowVariables);
  UpdateRecentMenu();
}

void TMainForm::UpdateTitle() {
  // "name.kest3* - title": the file, a mark while the text differs from it,
  // and the engine's title (alone for an untouched window without a file).
  QString Title = QLatin1String(kEngineTitle);
  if (!FFileName.isEmpty() || FChanged) {
    QString Name = FFileName.isEmpty() ? tr("Untitled") : QFileInfo(FFileName).fileName();
    if (FChanged) Name += QLatin1Char('*');
    Title = Name + QStringLiteral(" - ") + Title;
  }
  // Both titles are set: the host form's is the one on the top-level window, and this window's is
  // used as the caption of the save question and the Readln box. For a changed text without a file
  // it reads "Untitled* - kest3 Script Workbench".
  setWindowTitle(Title);
  if (FHostForm) FHostForm->Widget()->setWindowTitle(Title);
}

// Sets the menu for three states: no run, running and holding. Compile, the steps and Run to
// Cursor work in the first and the last, Pause only while running, Stop in the last two. Call it
// after every change of FExec or of the hold.
void TMainForm::UpdateActions() {
  const bool Run = FExec != nullptr;
  const bool Hold = Holding();
  auto Enable = [this](const char* Name, bool On) {
    // A name without an action is passed over silently, so a renamed action would just stop
    // following the run state.
    if (QAction* A = findChild<QAction*>(QLatin1String(Name))) A->setEnabled(On);
  };
  Enable("New1", !Run);
  Enable("Open1", !Run);
  Enable("CompilewithTimer1", !Run);
  Enable("CompileandDisassemble1", !Run);
  Enable("Compile1", !Run || Hold);
  Enable("Stop1", Run);
  Enable("Pause1", Run && !Hold);
  Enable("StepInto1", !Run || Hold);
  Enable("StepOver1", !Run || Hold);
  Enable("RunToCursor1", !Run || Hold);
  if (FRecentMenu) FRecentMenu->setEnabled(!Run);
}

// setPlainText raises textChanged before it returns; FSettingText makes Memo1Change ignore that.
// FChanged is therefore left as it was, and the callers set it themselves.
void TMainForm::SetEditorText(const QString& Text) {
  FSettingText = true;
  FMemo1->setPlainText(QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  FSettingText = false;
  FEditor->SetErrorLine(-1);
}

void TMainForm::Memo1Change() {
  if (FSettingText) return;
  // Comes before the FChanged test so that later edits clear the error mark too, not just the
  // first one.
  if (!FExec) FEditor->SetErrorLine(-1);
  if (FChanged) return;
  FChanged = true;
  UpdateTitle();
}

// Save1Click returns nothing, so success is read from FChanged: a cancelled Save As dialog or a
// failed write leaves it set, and the caller must then stop. Answering No returns true but keeps
// the mark.
bool TMainForm::SaveChanges() {
  if (!FChanged) return true;
  auto Answer = QMessageBox::warning(this, windowTitle(), QStringLiteral("File is not saved, save now?"),
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (Answer == QMessageBox::Yes) {
    Save1Click();
    return !FChanged;
  }
  return Answer == QMessageBox::No;
}

void TMainForm::New1Click() {
  if (FExec || !SaveChanges()) return;
  SetEditorText(QString::fromLatin1(kDefaultScript));
  FMemo2->clear();
  FFileName.clear();
  // Without this, the new script would be saved in the encoding and line ends of the file that was
  // open before.
  FFormat = TTextFormat();
  FChanged = false;  // an untouched default script has nothing to save
  UpdateTitle();
}

void TMainForm::Open1Click() {
  if (FExec || !SaveChanges()) return;
  FOpenDialog->selectFile(QStringLiteral("*.kest3"));
  if (FOpenDialog->exec() != QDialog::Accepted || FOpenDialog->selectedFiles().isEmpty()) return;
  LoadFile(FOpenDialog->selectedFiles().first());
}

// The file is read into locals first, so a failure leaves the text, its name and its format
// untouched. It does not ask about unsaved changes or look for a run; the menu handlers do so
// before calling it.
bool TMainForm::LoadFile(const QString& Path) {
  QString Text, Error;
  TTextFormat Format;
  if (!ReadTextFile(Path, Text, Format, Error)) {
    QMessageBox::critical(this, QLatin1String(kEngineTitle), tr("Cannot open %1: %2").arg(Path, Error));
    return false;
  }
  SetEditorText(Text);
  FFormat = Format;
  FChanged = false;
  FMemo2->clear();
  FFileName = Path;
  AddRecentFile(Path);
  UpdateTitle();
  return true;
}

bool TMainForm::WriteFile(const QString& Path) {
  const QString Text = FMemo1->toPlainText();
  // Works on a copy: FFormat takes the new encoding only after the write has succeeded, so a
  // refusal or an error leaves the format as it was.
  TTextFormat Format = FFormat;
  if (!CanEncode(Text, Format.Encoding)) {
    auto Answer =
        QMessageBox::question(this, QLatin1String(kEngineTitle),
                              tr("The text holds characters that Windows-1251 cannot store. Save it as UTF-8 instead?"),
                              QMessageBox::Yes | QMessageBox::No);
    if (Answer != QMessageBox::Yes) return false;
    Format.Encoding = teUtf8;
  }
  QString Error;
  if (!WriteTextFile(Path, Text, Format, Error)) {
    QMessageBox::critical(this, QLatin1String(kEngineTitle), tr("Cannot save %1: %2").arg(Path, Error));
    return false;
  }
  FFormat = Format;
  // Clearing the mark is how SaveChanges learns that the write went through. FFileName is left to
  // the caller, since Save As is about to change it.
  FChanged = false;
  AddRecentFile(Path);
  UpdateTitle();
  return true;
}

void TMainForm::Save1Click() {
  if (FFileName.isEmpty()) {
    SaveAs1Click();
    return;
  }
  WriteFile(FFileName);
}

void TMainForm::SaveAs1Click() {
  FSaveDialog->selectFile(QString());
  if (FSaveDialog->exec() != QDialog::Accepted || FSaveDialog->selectedFiles().isEmpty()) return;
  const QString Path = FSaveDialog->selectedFiles().first();
  // The name changes only after a successful write. WriteFile has set the title with the old name
  // by then, hence the second update.
  if (WriteFile(Path)) {
    FFileName = Path;
    UpdateTitle();
  }
}

void TMainForm::Exit1Click() { close(); }

// During a run this is called from inside the script's own call stack, where the executor cannot
// be freed. So it notes the wish in FCloseAfterRun and asks the script to stop; StartRun calls
// close again once the run has unwound.
void TMainForm::closeEvent(QCloseEvent* Event) {
  if (FExec) {
    // Closing ends the run first; the window closes once it has ended.
    FCloseAfterRun = true;
    FExec->Stop();
    Event->ignore();
    return;
  }
  if (!SaveChanges()) {
    Event->ignore();
    return;
  }
  FDisasm->close();
  Event->accept();
  if (!FClosingWindow) {
    // Exit: close the window itself, so the program ends with its last one.
    FClosingWindow = true;
    FHostForm->Widget()->close();
    FClosingWindow = false;
  }
}

// Read from the settings at each call, under the organization and application names that main sets
// before the window is made.
QStringList TMainForm::RecentFiles() const { return QSettings().value(QLatin1String(kRecentKey)).toStringList(); }

void TMainForm::AddRecentFile(const QString& Path) {
  const QString Full = QFileInfo(Path).absoluteFilePath();
  QStringList List = RecentFiles();
  // A file already listed moves to the front instead of appearing twice. With eight entries, a new
  // file makes nine and the oldest is dropped. Paths are compared in absolute form and by exact
  // text.
  List.removeAll(Full);
  List.prepend(Full);
  while (List.size() > kMaxRecentFiles) List.removeLast();
  QSettings().setValue(QLatin1String(kRecentKey), List);
  UpdateRecentMenu();
}

void TMainForm::UpdateRecentMenu() {
  if (!FRecentMenu) return;
  FRecentMenu->clear();
  const QStringList List = RecentFiles();
  for (int I = 0; I < List.size(); ++I) {
    const QString Path = List[I];
    // The number is filled in first, so a percent sign in the path is not taken for a place
    // marker. The first entry gets the digit 1 as its access key.
    QAction* A = FRecentMenu->addAction(QStringLiteral("&%1 %2").arg(I + 1).arg(Path));
    connect(A, &QAction::triggered, this, [this, Path] {
      if (FExec || !SaveChanges()) return;
      // A file that fails to load leaves the list, after LoadFile has told the user why.
      if (!LoadFile(Path)) {
        QStringList Rest = RecentFiles();
        Rest.removeAll(Path);
        QSettings().setValue(QLatin1String(kRecentKey), Rest);
        UpdateRecentMenu();
      }
    });
  }
  FRecentMenu->setEnabled(!List.isEmpty() && !FExec);
}

void TMainForm::ScriptWriteln(const std::string& S) { FMemo2->appendPlainText(ScriptTextToDisplay(S)); }

// Cancel gives the script an empty string, the same as an empty answer. The text goes back as
// UTF-8.
std::string TMainForm::ScriptReadln(const std::string& Question) {
  bool Ok = false;
  QString Answer =
      QInputDialog::getText(this, windowTitle(), ScriptTextToDisplay(Question), QLineEdit::Normal, QString(), &Ok);
  return Ok ? Answer.toStdString() : std::string();
}

}  // namespace kest
