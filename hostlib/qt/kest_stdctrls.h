// The standard controls, each over its natural Qt widget: group box
// (QGroupBox), label (QLabel), edit (QLineEdit), memo (QPlainTextEdit), combo
// box (QComboBox), button (QPushButton), check box (QCheckBox), radio button
// (QRadioButton), list box (QListWidget) and scroll bar (QScrollBar).
//
// Lines of a memo and Items of a list box or combo box are live TStrings:
// reading them reads the widget, changing them changes the widget at once.
// Assigning to Lines or Items copies the lines (Assign).
//
// Events beyond those of TControl (native signatures after Data, see
// kest_controls.h):
//   OnChange          TNotifyEvent (text of an edit, memo or combo box
//                     changed, by the user or by the program; position of a
//                     scroll bar)
//   OnClick           of a button, check box or radio button: clicked by
//                     mouse or key, or Checked changed; of a list box: the
//                     user selected another item
//   TScrollEvent      (TObject* Sender, uint8_t ScrollCode, int32_t* ScrollPos)
//   TDrawItemEvent    (TObject* Control, int32_t Index, TRect Rect, uint8_t State)
//   TMeasureItemEvent (TObject* Control, int32_t Index, int32_t* Height)
// The owner-draw events are fired for list boxes and combo boxes whose Style
// is one of the owner-draw styles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostlib/kest_hoststrings.h"
#include "hostlib/qt/kest_controls.h"

// Puts component-style controls over Qt widgets, so that a program works with properties and
// events while a widget holds and shows the content. Properties with a Qt counterpart are mostly
// forwarded to the widget; those without one, or those that must outlast a change inside the
// widget, are kept in fields beside it. The TCustom classes carry the members, and the short
// classes under them, such as TMemo under TCustomMemo, add just a class record of their own. Lists
// of lines and items are adapters owned by their control and lent out as plain pointers.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace kest {

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TEditCharCase : uint8_t { ecNormal, ecUpperCase, ecLowerCase };
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
// The order counts: SetStyle refuses values above csOwnerDrawVariable, so that one has to stay
// last. csDropDown and csSimple have an edit field; with the other three the user can just pick an
// item.
enum TComboBoxStyle : uint8_t { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
// Checked() of a check box is true for cbChecked alone, so cbGrayed reads as not checked.
enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };
// lbOwnerDrawVariable has to stay last, as SetStyle refuses values above it. OwnerDraw() takes
// whatever is not lbStandard as owner-drawn, so a further style drawn by Qt would need a change
// there too.
enum TListBoxStyle : uint8_t { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
// OnScroll gets these as uint8_t. ScrollCodeOf in lists.cpp derives the code from Qt's slider
// action, and scPosition is sent when the user lets go of the thumb.
enum TScrollCode : uint8_t {
  scLineUp,
  scLineDown,
  scPageUp,
  scPageDown,
  scPosition,
  scTrack,
  scTop,
  scBottom,
  scEndScroll
};
// SetKind compares against sbVertical as the highest value, so it has to stay last.
enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
// Owner-draw state bits.
enum : uint8_t { odSelected = 1, odGrayed = 2, odChecked = 4, odFocused = 8 };

class TCustomGroupBox : public TCustomControl {
 public:
  explicit TCustomGroupBox(TComponent* AOwner = nullptr);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  std::string Text() const override;
  void SetText(const std::string& Value) override;

 private:
  QGroupBox* Box() const;
};

// StaticClass and ClassType are repeated in each class of this kind. Without them a TGroupBox
// would still work but report the class record of TCustomGroupBox as its own.
class TGroupBox : public TCustomGroupBox {
 public:
  using TCustomGroupBox::TCustomGroupBox;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
};

class TCustomLabel : public TGraphicControl {
 public:
  explicit TCustomLabel(TComponent* AOwner = nullptr);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // Answers from the stored string and not from the QLabel, so SetText has to keep the two in
  // step.
  std::string Text() const override { return FText; }
  void SetText(const std::string& Value) override;
  TCanvas* Canvas() { return ControlCanvas(); }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool Value);
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* Value);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void FontChanged() override;

 private:
  QLabel* Label() const;
  void Adjust();
  TWinControl* FFocusControl = nullptr;
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  bool FWordWrap = false;
  bool FTransparent = false;
  bool FShowAccelChar = true;
};

class TLabel : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
};

// An edit (TEdit) or a memo (TCustomMemo and TMemo): one of the two widgets.
class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(TComponent* AOwner = nullptr);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  std::string Text() const override;
  void SetText(const std::string& Value) override;
  // Goes through the virtual SetText, so clearing has the same effects as assigning an empty text,
  // also in a derived class that overrides SetText.
  void Clear() { SetText(""); }
  void ClearSelection();
  void SelectAll();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  // Copies the selected text like GetTextBuf copies the text.
  int32_t GetSelTextBuf(char* Buffer, int32_t BufSize) const;
  // A null Buffer counts as an empty text, so it replaces the selection with nothing instead of
  // being read.
  void SetSelTextBuf(const char* Buffer) { SetSelText(Buffer != nullptr ? Buffer : ""); }

  bool Modified() const;
  void SetModified(bool Value);
  // Selection in bytes of the text.
  int32_t SelStart() const;
  // Value counts bytes of the string that Text returns, not Qt character positions; the two differ
  // as soon as a character takes more than one byte.
  void SetSelStart(int32_t Value);
  int32_t SelLength() const;
  void SetSelLength(int32_t Value);
  std::string SelText() const;
  void SetSelText(const std::string& Value);

  bool ReadOnly() const;
  void SetReadOnly(bool Value);
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t Value);
  bool AutoSelect() const { return FAutoSelect; }
  // Just stores the flag, as the next three setters do: nothing is sent to the widget here, so a
  // change matters from the next time the flag is read.
  void SetAutoSelect(bool Value) { FAutoSelect = Value; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) { FAutoSize = Value; }
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value) { FHideSelection = Value; }
  bool OemConvert() const { return FOemConvert; }
  void SetOemConvert(bool Value) { FOemConvert = Value; }
  char PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char Value);
  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase Value);

 protected:
  // Lets a derived class hand in the factory of its own widget, so that the base constructor never
  // has to build one that would then be replaced.
  TCustomEdit(TComponent* AOwner, TWidgetFactory Factory);
  // Null when the object stands over the other widget, so code shared by edits and memos must test
  // Line() or Plain() before using it.
  QLineEdit* Line() const { return FLine; }
  QPlainTextEdit* Plain() const { return FPlain; }
  bool WidgetEvent(QWidget* Widget, QEvent* Event) override;

 private:
  void Init();
  void TextChanged();
  // Both start null, as the widget is not known until construction. The object does not switch
  // between them through any member declared here.
  QLineEdit* FLine = nullptr;
  QPlainTextEdit* FPlain = nullptr;
  int32_t FMaxLength = 0;
  TEditCharCase FCharCase = ecNormal;
  char FPasswordChar = 0;
  bool FAutoSelect = true;
  bool FAutoSize = true;
  bool FHideSelection = true;
  bool FOemConvert = false;
  bool FInChange = false;
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
};

class TCustomMemo : public TCustomEdit {
 public:
  explicit TCustomMemo(TComponent* AOwner = nullptr);
  ~TCustomMemo() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // The list stays the property of the memo: callers must not delete it, and the pointer is dead
  // once the memo is destroyed.
  TStrings* Lines() const { return FLines.get(); }
  // Value remains the caller's. The FLines object is kept and just filled anew, so a pointer taken
  // from Lines earlier is still good after this call.
  void SetLines(TStrings* Value) { FLines->Assign(Value); }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  bool WantReturns() const { return FWantReturns; }
  // Stored here without touching the widget, unlike SetWantTabs, which is implemented out of line.
  void SetWantReturns(bool Value) { FWantReturns = Value; }
  bool WantTabs() const { return FWantTabs; }
  void SetWantTabs(bool Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);

 protected:
  bool WidgetEvent(QWidget* Widget, QEvent* Event) override;

 private:
  std::unique_ptr<TStrings> FLines;
  TAlignment FAlignment = taLeftJustify;
  TScrollStyle FScrollBars = ssNone;
  bool FWantReturns = true;
  bool FWantTabs = false;
  bool FWordWrap = true;
};

class TMemo : public TCustomMemo {
 public:
  using TCustomMemo::TCustomMemo;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
};

// The items, the current index, the text and the selection live in the QComboBox. The fields hold
// what it cannot answer by itself, such as the exact style: csDropDown and csSimple both look like
// an editable box to Qt.
class TCustomComboBox : public TWinControl {
 public:
  explicit TCustomComboBox(TComponent* AOwner = nullptr);
  ~TCustomComboBox() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  std::string Text() const override;
  void SetText(const std::string& Value) override;
  // Lent, not given: the control owns the list through FItems and destroys it with itself.
  TStrings* Items() const { return FItems.get(); }
  void SetItems(TStrings* Value) { FItems->Assign(Value); }
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t Value);
  // Answers from the flag and does not ask the popup, so code that opens or closes the list must
  // keep FDroppedDown up to date.
  bool DroppedDown() const { return FDroppedDown; }
  void SetDroppedDown(bool Value);
  TCanvas* Canvas() { return ControlCanvas(); }
  int32_t SelStart() const;
  void SetSelStart(int32_t Value);
  int32_t SelLength() const;
  void SetSelLength(int32_t Value);
  std::string SelText() const;
  void SetSelText(const std::string& Value);
  void Clear();
  void SelectAll();

  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value);
  int32_t DropDownCount() const;
  void SetDropDownCount(int32_t Value);
  // 0 means that no limit was set. The number is remembered here because a style without an edit
  // field has no place for it in the widget.
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t Value);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  int32_t ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int32_t Value) { FItemHeight = Value; }
  // Keeps the items in order when Sorted.
  void SortIfNeeded();

 private:
  friend class TDropDownWatcher;
  QComboBox* Box() const;
  // Created in the constructor body, after the widget exists, and given the address of FSorted.
  // That address has to stay good, so FSorted must remain a member of the same object.
  std::unique_ptr<TStrings> FItems;
  TComboBoxStyle FStyle = csDropDown;
  int32_t FMaxLength = 0;
  int32_t FItemHeight = 16;
  bool FSorted = false;
  bool FDroppedDown = false;
};

class TComboBox : public TCustomComboBox {
 public:
  using TCustomComboBox::TCustomComboBox;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
};

class TButtonControl : public TWinControl {
 public:
  // The public constructor builds a plain TButtonControl; real buttons use the protected one
  // below, which takes the factory of their widget.
  explicit TButtonControl(TComponent* AOwner = nullptr);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

 protected:
  TButtonControl(TComponent* AOwner, TWidgetFactory Factory);
};

class TButton : public TButtonControl {
 public:
  explicit TButton(TComponent* AOwner = nullptr);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  std::string Text() const override;
  void SetText(const std::string& Value) override;
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  bool Cancel() const { return FCancel; }
  // Stores the flag alone, whereas SetDefault has an implementation of its own.
  void SetCancel(bool Value) { FCancel = Value; }
  int32_t ModalResult() const { return FModalResult; }
  void SetModalResult(int32_t Value) { FModalResult = Value; }
  // What a click does: the form's ModalResult, then OnClick.
  void Click();

 private:
  QPushButton* Button() const;
  int32_t FModalResult = 0;
  bool FDefault = false;
  bool FCancel = false;
};

class TCustomCheckBox : public TButtonControl {
 public:
  explicit TCustomCheckBox(TComponent* AOwner = nullptr);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  std::string Text() const override;
  void SetText(const std::string& Value) override;
  // Derived from State, so the two cannot disagree. A grayed box gives false here.
  bool Checked() const { return State() == cbChecked; }
  // Cannot produce cbGrayed. Writing back what was read is therefore not neutral:
  // SetChecked(Checked()) on a grayed box turns it into cbUnchecked.
  void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const;
  void SetState(TCheckBoxState Value);
  bool AllowGrayed() const;
  void SetAllowGrayed(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);

 private:
  QCheckBox* Box() const;
  // Check boxes and radio buttons start as taRightJustify, while labels and memos start as
  // taLeftJustify.
  TAlignment FAlignment = taRightJustify;
};

class TCheckBox : public TCustomCheckBox {
 public:
  using TCustomCheckBox::TCustomCheckBox;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
};

class TRadioButton : public TButtonControl {
 public:
  explicit TRadioButton(TComponent* AOwner = nullptr);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  std::string Text() const override;
  void SetText(const std::string& Value) override;
  bool Checked() const;
  void SetChecked(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);

 private:
  QRadioButton* Button() const;
  TAlignment FAlignment = taRightJustify;
};

// Items, current row and selection live in the QListWidget; the mode flags and sizes are fields.
// Events run in two directions: a row change in the widget fires OnClick, and the widget's
// delegate calls back into DrawItem and MeasureItem when it paints or lays out.
class TCustomListBox : public TWinControl {
 public:
  explicit TCustomListBox(TComponent* AOwner = nullptr);
  ~TCustomListBox() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  TStrings* Items() const { return FItems.get(); }
  void SetItems(TStrings* Value) { FItems->Assign(Value); }
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t Value);
  // The number of selected items; -1 without MultiSelect.
  int32_t SelCount() const;
  // EListError outside the items.
  bool Selected(int32_t Index) const;
  void SetSelected(int32_t Index, bool Value);
  TCanvas* Canvas() { return ControlCanvas(); }
  int32_t TopIndex() const;
  void SetTopIndex(int32_t Value);
  // Emptying the live list empties the widget too, so nothing else has to be done here.
  void Clear() { FItems->Clear(); }
  // The item's rectangle in the list's client area (empty when it has none).
  TRect ItemRect(int32_t Index) const;

  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value);
  bool ExtendedSelect() const { return FExtendedSelect; }
  void SetExtendedSelect(bool Value);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TListBoxStyle Style() const { return FStyle; }
  void SetStyle(TListBoxStyle Value);
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t Value);
  bool IntegralHeight() const { return FIntegralHeight; }
  void SetIntegralHeight(bool Value) { FIntegralHeight = Value; }
  int32_t ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int32_t Value);
  int32_t TabWidth() const { return FTabWidth; }
  void SetTabWidth(int32_t Value) { FTabWidth = Value; }
  void SortIfNeeded();

  // Owner drawing of one item (by the list's delegate).
  bool OwnerDraw() const { return FStyle != lbStandard; }
  // Called while the widget paints, so Painter is valid for the length of the call. Right and
  // Bottom of Rect lie one past the last pixel, and State is made of the od bits.
  void DrawItem(QPainter* Painter, int32_t Index, const TRect& Rect, uint8_t State);
  // Starts from ItemHeight and lets OnMeasureItem change it; the result is at least 1.
  int32_t MeasureItem(int32_t Index);

 private:
  QListWidget* List() const;
  void ApplySelectionMode();
  std::unique_ptr<TStrings> FItems;
  TListBoxStyle FStyle = lbStandard;
  int32_t FColumns = 0;
  // The row height for lbOwnerDrawFixed, and the value OnMeasureItem starts from for
  // lbOwnerDrawVariable. With lbStandard the delegate leaves the height to Qt.
  int32_t FItemHeight = 16;
  int32_t FTabWidth = 0;
  bool FMultiSelect = false;
  // On from the start, but without effect until FMultiSelect is set, because ApplySelectionMode
  // tests FMultiSelect first.
  bool FExtendedSelect = true;
  bool FSorted = false;
  bool FIntegralHeight = false;
  bool FSettingIndex = false;  // a change by the program: no OnClick
};

class TListBox : public TCustomListBox {
 public:
  using TCustomListBox::TCustomListBox;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
};

// Has no fields: range, position, steps and orientation are read from the QScrollBar each time, so
// there is no second copy to keep in step.
class TScrollBar : public TWinControl {
 public:
  explicit TScrollBar(TComponent* AOwner = nullptr);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  TScrollBarKind Kind() const;
  void SetKind(TScrollBarKind Value);
  int32_t Max() const;
  void SetMax(int32_t Value);
  int32_t Min() const;
  void SetMin(int32_t Value);
  int32_t Position() const;
  void SetPosition(int32_t Value);
  int32_t LargeChange() const;
  void SetLargeChange(int32_t Value);
  int32_t SmallChange() const;
  void SetSmallChange(int32_t Value);
  // Sets the three values together and raises EInvalidOperation when AMax is below AMin. Use it to
  // move the whole range: from 0..100 to 200..300, SetMin(200) alone would fail against the old
  // Max of 100, while SetParams(200, 200, 300) works at once.
  void SetParams(int32_t APosition, int32_t AMin, int32_t AMax);

 private:
  QScrollBar* Bar() const;
};

}  // namespace kest
