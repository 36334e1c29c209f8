// The standard controls: group box, label, edit and memo.
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_stdctrls.h"
#include "hostlib/qt/qt_items.h"
#include "hostlib/qt/qt_text.h"
#include "hostlib/qt/qt_widget.h"

namespace kest {

// --- group box ---------------------------------------------------------------------

TClass TCustomGroupBox::StaticClass() {
  // The record is built on the first call and lives until the program ends, so each later call
  // gives the same address. Asking for the parent's class here builds the ancestor's record first.
  static const TClassRec Rec("TCustomGroupBox", TCustomControl::StaticClass(), &AllocateInstance<TCustomGroupBox>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TCustomGroupBox>)}});
  return &Rec;
}

TClass TGroupBox::StaticClass() {
  static const TClassRec Rec("TGroupBox", TCustomGroupBox::StaticClass(), &AllocateInstance<TGroupBox>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TGroupBox>)}});
  return &Rec;
}

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner, &MakeWidget<QGroupBox>) {
  SetBounds(0, 0, 185, 105);
}

// The cast holds because the constructor passes a factory that makes a QGroupBox.
QGroupBox* TCustomGroupBox::Box() const { return static_cast<QGroupBox*>(Widget()); }
std::string TCustomGroupBox::Text() const { return ToBytes(Box()->title()); }
void TCustomGroupBox::SetText(const std::string& Value) { Box()->setTitle(FromBytes(Value)); }

// --- label -------------------------------------------------------------------------

namespace {
constexpr TPropInfo kLabelProps[] = {
    OrdProp<TCustomLabel, &TCustomLabel::Alignment, &TCustomLabel::SetAlignment>("Alignment", "TAlignment"),
    OrdProp<TCustomLabel, &TCustomLabel::AutoSize, &TCustomLabel::SetAutoSize>("AutoSize", "Boolean"),
    OrdProp<TCustomLabel, &TCustomLabel::WordWrap, &TCustomLabel::SetWordWrap>("WordWrap", "Boolean"),
    OrdProp<TCustomLabel, &TCustomLabel::Transparent, &TCustomLabel::SetTransparent>("Transparent", "Boolean"),
    OrdProp<TCustomLabel, &TCustomLabel::ShowAccelChar, &TCustomLabel::SetShowAccelChar>("ShowAccelChar", "Boolean"),
    ObjProp<TCustomLabel, &TCustomLabel::FocusControl, &TCustomLabel::SetFocusControl>("FocusControl", "TWinControl"),
};
}  // namespace

TClass TCustomLabel::StaticClass() {
  static const TClassRec Rec("TCustomLabel", TGraphicControl::StaticClass(), &AllocateInstance<TCustomLabel>,
                             kLabelProps, {{vmtCreate, CodeAddress(&ComponentCreateEntry<TCustomLabel>)}});
  return &Rec;
}

TClass TLabel::StaticClass() {
  static const TClassRec Rec("TLabel", TCustomLabel::StaticClass(), &AllocateInstance<TLabel>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TLabel>)}});
  return &Rec;
}

// Plain text format keeps Qt from reading a caption such as "<b>x</b>" as markup.
TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner, &MakeWidget<QLabel>) {
  Label()->setTextFormat(Qt::PlainText);
  SetBounds(0, 0, 65, 17);
}

QLabel* TCustomLabel::Label() const { return static_cast<QLabel*>(Widget()); }

// Derives everything the QLabel shows from the stored fields. The setters for text, alignment,
// size and wrapping store their value and then call this, so their order doesn't matter. FText
// keeps the caption with its '&' characters, as the stripped form couldn't be turned back.
void TCustomLabel::Adjust() {
  // With accelerator characters on, a single '&' marks the key and "&&"
  // shows one '&'.
  QString T = FromBytes(FText);
  if (FShowAccelChar) {
    QString Shown;
    for (qsizetype I = 0; I < T.size(); ++I) {
      // Skips the '&' and lets the next character through whatever it is, so "Save && &Exit" shows
      // as "Save & Exit". A lone '&' at the very end is dropped.
      if (T[I] == u'&' && I + 1 < T.size())
        ++I;
      else if (T[I] == u'&')
        continue;
      Shown += T[I];
    }
    T = Shown;
  }
  Label()->setText(T);
  Label()->setAlignment(HorizontalOf(FAlignment) | Qt::AlignTop);
  Label()->setWordWrap(FWordWrap);
  // Wrapped text has no single natural size, as its height depends on the width, so the label then
  // keeps the bounds it was given.
  if (FAutoSize && !FWordWrap) {
    Widget()->resize(Label()->sizeHint());
    // The resize went straight to the widget, so the control has to be told of it separately.
    Resized();
  }
}

void TCustomLabel::SetText(const std::string& Value) {
  FText = Value;
  Adjust();
}
void TCustomLabel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Adjust();
}
void TCustomLabel::SetAutoSize(bool Value) {
  FAutoSize = Value;
  Adjust();
}
void TCustomLabel::SetWordWrap(bool Value) {
  FWordWrap = Value;
  Adjust();
}
void TCustomLabel::SetShowAccelChar(bool Value) {
  FShowAccelChar = Value;
  Adjust();
}
void TCustomLabel::SetTransparent(bool Value) {
  FTransparent = Value;
  // The background is filled only for an opaque label with a colour of its own; with clDefault,
  // whatever lies behind shows through.
  Widget()->setAutoFillBackground(!Value && Color() != clDefault);
}
// The base class goes first, so that the size hint taken in Adjust is measured with the new font.
void TCustomLabel::FontChanged() {
  TGraphicControl::FontChanged();
  Adjust();
}

// Keeps one free notification for the linked control, so that Notification can drop the pointer
// when that control goes away. The old link is released first, which also keeps setting the same
// control twice balanced. Null removes the link.
void TCustomLabel::SetFocusControl(TWinControl* Value) {
  if (FFocusControl != nullptr) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = Value;
  if (Value != nullptr) Value->FreeNotification(this);
  Label()->setBuddy(Value != nullptr ? Value->Widget() : nullptr);
}

void TCustomLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FFocusControl) {
    // Cleared directly: SetFocusControl would call RemoveFreeNotification on the component that is
    // just being removed.
    FFocusControl = nullptr;
    // The notification can arrive when the label has no widget, so the buddy is reset only if
    // there is one.
    if (Widget() != nullptr) Label()->setBuddy(nullptr);
  }
}

// --- edit and memo -------------------------------------------------------------------

namespace {
constexpr TPropInfo kEditProps[] = {
    OrdProp<TCustomEdit, &TCustomEdit::AutoSelect, &TCustomEdit::SetAutoSelect>("AutoSelect", "Boolean"),
    OrdProp<TCustomEdit, &TCustomEdit::AutoSize, &TCustomEdit::SetAutoSize>("AutoSize", "Boolean"),
    OrdProp<TCustomEdit, &TCustomEdit::HideSelection, &TCustomEdit::SetHideSelection>("HideSelection", "Boolean"),
    OrdProp<TCustomEdit, &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength>("MaxLength", "Integer"),
    OrdProp<TCustomEdit, &TCustomEdit::PasswordChar, &TCustomEdit::SetPasswordChar>("PasswordChar", "Char"),
    OrdProp<TCustomEdit, &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly>("ReadOnly", "Boolean"),
    OrdProp<TCustomEdit, &TCustomEdit::CharCase, &TCustomEdit::SetCharCase>("CharCase", "TEditCharCase"),
    OrdProp<TCustomEdit, &TCustomEdit::OemConvert, &TCustomEdit::SetOemConvert>("OEMConvert", "Boolean"),
    OrdProp<TCustomEdit, &TCustomEdit::Modified, &TCustomEdit::SetModified>("Modified", "Boolean"),
    KEST_EVENT_PROP(TCustomEdit, "OnChange", "TNotifyEvent", evChange),
};
constexpr TPropInfo kMemoProps[] = {
    ObjProp<TCustomMemo, &TCustomMemo::Lines, &TCustomMemo::SetLines>("Lines", "TStrings"),
    OrdProp<TCustomMemo, &TCustomMemo::Alignment, &TCustomMemo::SetAlignment>("Alignment", "TAlignment"),
    OrdProp<TCustomMemo, &TCustomMemo::ScrollBars, &TCustomMemo::SetScrollBars>("ScrollBars", "TScrollStyle"),
    OrdProp<TCustomMemo, &TCustomMemo::WantReturns, &TCustomMemo::SetWantReturns>("WantReturns", "Boolean"),
    OrdProp<TCustomMemo, &TCustomMemo::WantTabs, &TCustomMemo::SetWantTabs>("WantTabs", "Boolean"),
    OrdProp<TCustomMemo, &TCustomMemo::WordWrap, &TCustomMemo::SetWordWrap>("WordWrap", "Boolean"),
};
}  // namespace

TClass TCustomEdit::StaticClass() {
  static const TClassRec Rec("TCustomEdit", TWinControl::StaticClass(), &AllocateInstance<TCustomEdit>, kEditProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TCustomEdit>)}});
  return &Rec;
}

TClass TEdit::StaticClass() {
  static const TClassRec Rec("TEdit", TCustomEdit::StaticClass(), &AllocateInstance<TEdit>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TEdit>)}});
  return &Rec;
}

TClass TCustomMemo::StaticClass() {
  static const TClassRec Rec("TCustomMemo", TCustomEdit::StaticClass(), &AllocateInstance<TCustomMemo>, kMemoProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TCustomMemo>)}});
  return &Rec;
}

TClass TMemo::StaticClass() {
  static const TClassRec Rec("TMemo", TCustomMemo::StaticClass(), &AllocateInstance<TMemo>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TMemo>)}});
  return &Rec;
}

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner, &MakeWidget<QLineEdit>) {
  Init();
  SetBounds(0, 0, 121, 25);
}

// For descendants that bring another widget, such as the memo; they set their own bounds.
TCustomEdit::TCustomEdit(TComponent* AOwner, TWidgetFactory Factory) : TWinControl(AOwner, Factory) { Init(); }

// Finds out which widget the factory made. Just one of FLine and FPlain is set afterwards, and the
// other methods choose their branch by testing FLine. A factory must therefore make a QLineEdit or
// a QPlainTextEdit, as the else branch uses FPlain without a test.
void TCustomEdit::Init() {
  FLine = qobject_cast<QLineEdit*>(Widget());
  FPlain = qobject_cast<QPlainTextEdit*>(Widget());
  if (FLine != nullptr) {
    QObject::connect(FLine, &QLineEdit::textChanged, FLine, [this] { TextChanged(); });
  } else {
    QObject::connect(FPlain, &QPlainTextEdit::textChanged, FPlain, [this] { TextChanged(); });
  }
}

// Runs for typing and for changes made by code alike, since Qt sends textChanged for both.
// FInChange marks the correction made below: its nested signal returns at once, so typing "b"
// after "A" with ecUpperCase gives "AB" and a single OnChange.
void TCustomEdit::TextChanged() {
  if (FInChange) return;
  if (FLine != nullptr && FCharCase != ecNormal) {
    // Typed letters follow CharCase.
    const QString T = FLine->text();
    const QString C = FCharCase == ecUpperCase ? T.toUpper() : T.toLower();
    if (C != T) {
      // setText moves the cursor to the end, so the position is kept and put back; otherwise
      // typing in the middle of a text would jump.
      const int At = FLine->cursorPosition();
      FInChange = true;
      FLine->setText(C);
      FLine->setCursorPosition(At);
      FInChange = false;
    }
  }
  // Stays last: a handler may free this control, and no member is touched after it.
  Fire(evChange);
}

bool TCustomEdit::WidgetEvent(QWidget* W, QEvent* Event) {
  if (Event->type() == QEvent::FocusIn && FAutoSelect && FLine != nullptr) {
    // The base class may run a focus handler that frees this control. The guard tells whether it
    // is still alive before FLine is used again.
    TLifeGuard Guard(this);
    const bool Consumed = TWinControl::WidgetEvent(W, Event);
    if (Guard.Alive()) FLine->selectAll();
    return Consumed;
  }
  return TWinControl::WidgetEvent(W, Event);
}

std::string TCustomEdit::Text() const { return ToBytes(FLine != nullptr ? FLine->text() : FPlain->toPlainText()); }

// A memo separates its lines with '\n' alone, so "a\r\nb" is stored as "a\nb". A line edit takes
// the text as it is.
void TCustomEdit::SetText(const std::string& Value) {
  if (FLine != nullptr) {
    FLine->setText(FromBytes(Value));
    return;
  }
  std::string T = Value;
  T.erase(std::remove(T.begin(), T.end(), '\r'), T.end());
  FPlain->setPlainText(FromBytes(T));
}

// Puts empty text in place of the selection; with nothing selected the text stays as it is.
void TCustomEdit::ClearSelection() { SetSelText(""); }
void TCustomEdit::SelectAll() { FLine != nullptr ? FLine->selectAll() : FPlain->selectAll(); }
void TCustomEdit::CopyToClipboard() { FLine != nullptr ? FLine->copy() : FPlain->copy(); }
void TCustomEdit::CutToClipboard() { FLine != nullptr ? FLine->cut() : FPlain->cut(); }
void TCustomEdit::PasteFromClipboard() { FLine != nullptr ? FLine->paste() : FPlain->paste(); }
// The count is limited by BufSize - 1 and also by the length of the string already in Buffer. With
// "hello" selected, a buffer holding "xxx" and BufSize 10, it copies "hel" and answers 3.
int32_t TCustomEdit::GetSelTextBuf(char* Buffer, int32_t BufSize) const {
  return CopyToBuffer(SelText(), Buffer, BufSize);
}

// A memo has no flag of its own here: the state belongs to its text document.
bool TCustomEdit::Modified() const { return FLine != nullptr ? FLine->isModified() : FPlain->document()->isModified(); }
void TCustomEdit::SetModified(bool Value) {
  FLine != nullptr ? FLine->setModified(Value) : FPlain->document()->setModified(Value);
}

// Answers a byte offset in the UTF-8 text, while Qt counts characters: with the cursor just after
// the "é" of "éa", Qt says 1 and this gives 2.
int32_t TCustomEdit::SelStart() const {
  if (FLine != nullptr) {
    // Without a selection selectionStart() is -1, so the cursor position stands in for it.
    const int S = FLine->hasSelectedText() ? FLine->selectionStart() : FLine->cursorPosition();
    return ByteOffset(FLine->text(), S);
  }
  return ByteOffset(FPlain->toPlainText(), FPlain->textCursor().selectionStart());
}

// Takes a byte offset, clamped to the text. Moving the cursor also drops the selection, so set
// SelStart before SelLength.
void TCustomEdit::SetSelStart(int32_t Value) {
  if (FLine != nullptr) {
    FLine->setCursorPosition(CharOffset(FLine->text(), Value));
    return;
  }
  QTextCursor C = FPlain->textCursor();
  C.setPosition(CharOffset(FPlain->toPlainText(), Value));
  // textCursor() gives a copy, so the change shows only once it is handed back.
  FPlain->setTextCursor(C);
}

// Counted in UTF-8 bytes like SelStart, so the two can be added: a selected "é" has length 2.
int32_t TCustomEdit::SelLength() const { return static_cast<int32_t>(SelText().size()); }

// Keeps the start and moves the end. Both ends are worked out as byte offsets and turned into
// characters separately, because the number of bytes per character varies: in "aéb" with SelStart
// 1, a length of 2 gives From 1 and To 2, selecting "é". Negative lengths count as 0, and an end
// past the text stops at its last character.
void TCustomEdit::SetSelLength(int32_t Value) {
  const int32_t Start = SelStart();
  const QString T = FLine != nullptr ? FLine->text() : FPlain->toPlainText();
  const int From = CharOffset(T, Start);
  const int To = CharOffset(T, Start + std::max(Value, 0));
  if (FLine != nullptr) {
    FLine->setSelection(From, To - From);
    return;
  }
  QTextCursor C = FPlain->textCursor();
  C.setPosition(From);
  // KeepAnchor leaves the anchor at From, which makes the stretch between the two positions the
  // selection.
  C.setPosition(To, QTextCursor::KeepAnchor);
  FPlain->setTextCursor(C);
}

std::string TCustomEdit::SelText() const {
  if (FLine != nullptr) return ToBytes(FLine->selectedText());
  // QTextCursor joins lines with the paragraph separator, which takes three bytes in UTF-8, while
  // toPlainText() uses '\n', which takes one. Without the replacement SelLength would not agree
  // with the offsets of SelStart.
  return ToBytes(FPlain->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'));
}

// Replaces the selection, or inserts at the cursor when there is none.
void TCustomEdit::SetSelText(const std::string& Value) {
  if (FLine != nullptr) {
    FLine->insert(FromBytes(Value));
    return;
  }
  QTextCursor C = FPlain->textCursor();
  C.insertText(FromBytes(Value));
  FPlain->setTextCursor(C);
}

bool TCustomEdit::ReadOnly() const { return FLine != nullptr ? FLine->isReadOnly() : FPlain->isReadOnly(); }
void TCustomEdit::SetReadOnly(bool Value) { FLine != nullptr ? FLine->setReadOnly(Value) : FPlain->setReadOnly(Value); }

void TCustomEdit::SetMaxLength(int32_t Value) {
  FMaxLength = std::max(Value, 0);
  // 0 stands for no limit of the script's own and restores the 32767 characters a QLineEdit starts
  // with.
  if (FLine != nullptr) FLine->setMaxLength(FMaxLength == 0 ? 32767 : FMaxLength);
}

void TCustomEdit::SetPasswordChar(char Value) {
  FPasswordChar = Value;
  // Any character but zero turns masking on, and zero shows the text again.
  if (FLine != nullptr) FLine->setEchoMode(Value != 0 ? QLineEdit::Password : QLineEdit::Normal);
}

// Runs the change handler by hand so that text already in a line edit is converted at once, not at
// the next keystroke. That path also fires OnChange. Going back to ecNormal leaves the text as it
// stands.
void TCustomEdit::SetCharCase(TEditCharCase Value) {
  FCharCase = Value;
  if (FLine != nullptr && Value != ecNormal) TextChanged();
}

TCustomMemo::TCustomMemo(TComponent* AOwner) : TCustomEdit(AOwner, &MakeWidget<QPlainTextEdit>) {
  // The line list works on the memo's own widget, which the base constructor has made by now, so
  // lines changed through either side are the same text.
  FLines = std::make_unique<TMemoStrings>(Plain());
  FLines->SetPartOf(this);
  // Tab moves to the next control until SetWantTabs(true) gives the key to the text.
  Plain()->setTabChangesFocus(true);
  SetBounds(0, 0, 185, 89);
}

TCustomMemo::~TCustomMemo() = default;

void TCustomMemo::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  // Reads the whole option, changes the alignment and writes it back, so the document's other text
  // settings survive.
  QTextOption O = Plain()->document()->defaultTextOption();
  O.setAlignment(HorizontalOf(Value));
  Plain()->document()->setDefaultTextOption(O);
}

// Each bar is either always shown or always hidden; Qt's mode of showing bars as needed is not
// used. A value that is neither horizontal, vertical nor both hides the two.
void TCustomMemo::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  const bool H = Value == ssHorizontal || Value == ssBoth;
  const bool V = Value == ssVertical || Value == ssBoth;
  Plain()->setHorizontalScrollBarPolicy(H ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  Plain()->setVerticalScrollBarPolicy(V ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TCustomMemo::SetWantTabs(bool Value) {
  FWantTabs = Value;
  // Qt's setting has the opposite sense: it says whether Tab leaves the editor.
  Plain()->setTabChangesFocus(!Value);
}

void TCustomMemo::SetWordWrap(bool Value) {
  FWordWrap = Value;
  Plain()->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// The base class and its handlers see the key first, and what they consume goes no further. True
// keeps the event from the QPlainTextEdit, while false lets it act on the key as usual. With Ctrl
// held, Return and Enter are passed on to the editor even when WantReturns is off.
bool TCustomMemo::WidgetEvent(QWidget* W, QEvent* Event) {
  if (TCustomEdit::WidgetEvent(W, Event)) return true;
  if (Event->type() != QEvent::KeyPress || FWantReturns) return false;
  auto* K = static_cast<QKeyEvent*>(Event);
  if ((K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) && !(K->modifiers() & Qt::ControlModifier)) {
    // Without WantReturns the key belongs to the form (its default button).
    K->ignore();
    return true;
  }
  return false;
}

}  // namespace kest
