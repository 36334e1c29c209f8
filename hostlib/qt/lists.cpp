// Combo boxes, list boxes and scroll bars.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_stdctrls.h"
#include "hostlib/qt/qt_items.h"
#include "hostlib/qt/qt_text.h"
#include "hostlib/qt/qt_widget.h"

namespace kest {

// --- combo box -------------------------------------------------------------------------

namespace {

// Implements the combo box, list box and scroll bar as thin layers over QComboBox, QListWidget and
// QScrollBar. Each section has a table of published properties, a class record that refers to it,
// and a constructor that connects the widget's signals to Fire, which runs the program's handlers.
// Reads mostly ask the widget, and writes often clamp or refuse a value first. A handler may free
// its control, so where the object is used after an event, a life guard or the result of Fire is
// tested before. Text offsets are bytes for callers and characters for Qt.
constexpr TPropInfo kComboProps[] = {
    OrdProp<TCustomComboBox, &TCustomComboBox::Style, &TCustomComboBox::SetStyle>("Style", "TComboBoxStyle"),
    OrdProp<TCustomComboBox, &TCustomComboBox::DropDownCount, &TCustomComboBox::SetDropDownCount>("DropDownCount",
                                                                                                  "Integer"),
    OrdProp<TCustomComboBox, &TCustomComboBox::MaxLength, &TCustomComboBox::SetMaxLength>("MaxLength", "Integer"),
    OrdProp<TCustomComboBox, &TCustomComboBox::Sorted, &TCustomComboBox::SetSorted>("Sorted", "Boolean"),
    OrdProp<TCustomComboBox, &TCustomComboBox::ItemHeight, &TCustomComboBox::SetItemHeight>("ItemHeight", "Integer"),
    ObjProp<TCustomComboBox, &TCustomComboBox::Items, &TCustomComboBox::SetItems>("Items", "TStrings"),
    OrdProp<TCustomComboBox, &TCustomComboBox::ItemIndex, &TCustomComboBox::SetItemIndex>("ItemIndex", "Integer"),
    KEST_EVENT_PROP(TCustomComboBox, "OnChange", "TNotifyEvent", evChange),
    KEST_EVENT_PROP(TCustomComboBox, "OnDropDown", "TNotifyEvent", evDropDown),
    KEST_EVENT_PROP(TCustomComboBox, "OnDrawItem", "TDrawItemEvent", evDrawItem),
    KEST_EVENT_PROP(TCustomComboBox, "OnMeasureItem", "TMeasureItemEvent", evMeasureItem),
};

// A combo box that fires OnDropDown before its list shows.
class TComboWidget : public TQtWidget<QComboBox> {
 public:
  using TQtWidget<QComboBox>::TQtWidget;
  // OnDropDown runs before the base class opens the list, so a handler can still fill or change
  // the items that are about to be shown.
  void showPopup() override {
    if (TControl* C = Control()) {
      TLifeGuard Guard(C);
      CallNotifyEvent(C->EventAt(evDropDown), C);
      // The handler may have freed the control, and this widget belongs to it, so nothing may be
      // touched after that.
      if (!Guard.Alive()) return;
    }
    QComboBox::showPopup();
  }
};

QWidget* MakeComboWidget() { return new TComboWidget(); }

}  // namespace

TClass TCustomComboBox::StaticClass() {
  // The record is a function-local static: it is built once, on the first call, and its address
  // stands for the class from then on. Asking for the parent's StaticClass here makes sure that
  // the parent's record exists first.
  static const TClassRec Rec("TCustomComboBox", TWinControl::StaticClass(), &AllocateInstance<TCustomComboBox>,
                             kComboProps, {{vmtCreate, CodeAddress(&ComponentCreateEntry<TCustomComboBox>)}});
  return &Rec;
}

TClass TComboBox::StaticClass() {
  // The property table is empty because the published properties are in the record of
  // TCustomComboBox, the parent.
  static const TClassRec Rec("TComboBox", TCustomComboBox::StaticClass(), &AllocateInstance<TComboBox>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TComboBox>)}});
  return &Rec;
}

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TWinControl(AOwner, &MakeComboWidget) {
  // Needs the widget, which the base constructor has already made. The adapter also gets the
  // address of FSorted, so that it can see the flag's present value.
  FItems = std::make_unique<TComboBoxStrings>(Box(), &FSorted);
  FItems->SetPartOf(this);
  Box()->setEditable(true);
  Box()->setInsertPolicy(QComboBox::NoInsert);
  // OnClick is fired by the activated handler below, so a mouse click must not fire it a second
  // time.
  SetClickFromMouse(false);
  // Fires for changes by the program too, such as setEditText in SetText. Box() is also the
  // context object, so Qt drops the connection together with the widget.
  QObject::connect(Box(), &QComboBox::editTextChanged, Box(), [this] { Fire(evChange); });
  // Picking an item is a click; without an edit field it changes the text too.
  QObject::connect(Box(), &QComboBox::activated, Box(), [this] {
    // An editable box has already reported the new text through editTextChanged, so OnChange is
    // fired here just for the pick-only styles. When Fire returns false the handler stops before
    // it uses the object again.
    if (!Box()->isEditable() && !Fire(evChange)) return;
    Fire(evClick);
  });
  SetBounds(0, 0, 145, 25);
}

TCustomComboBox::~TCustomComboBox() = default;

QComboBox* TCustomComboBox::Box() const { return static_cast<QComboBox*>(Widget()); }

std::string TCustomComboBox::Text() const { return ToBytes(Box()->currentText()); }

void TCustomComboBox::SetText(const std::string& Value) {
  if (Box()->isEditable()) {
    Box()->setEditText(FromBytes(Value));
    return;
  }
  // Without an edit field the text can only be one of the items. MatchFixedString ignores case, so
  // "RED" selects an item "red"; a text that is not found gives -1 and leaves nothing selected.
  Box()->setCurrentIndex(Box()->findText(FromBytes(Value), Qt::MatchFixedString));
}

int32_t TCustomComboBox::ItemIndex() const {
  // A typed text that is no item selects nothing.
  const int I = Box()->currentIndex();
  // Qt keeps its current index while the user types. With item 0 "red" current and "re" in the
  // edit field, the texts differ and the result is -1, not 0.
  if (I >= 0 && Box()->isEditable() && Box()->itemText(I) != Box()->currentText()) return -1;
  return I;
}

void TCustomComboBox::SetItemIndex(int32_t Value) {
  // An index outside the items is no error here; it deselects.
  if (Value < -1 || Value >= Box()->count()) Value = -1;
  Box()->setCurrentIndex(Value);
  // When the index is -1 already, setCurrentIndex does nothing and a typed text would stay, so the
  // edit field is emptied explicitly.
  if (Value == -1 && Box()->isEditable()) Box()->setEditText(QString());
}

void TCustomComboBox::SetDroppedDown(bool Value) {
  // Set before the popup opens, because showPopup runs OnDropDown: the handler then reads
  // DroppedDown as true, and the field is not written after a handler that may have freed the
  // control.
  FDroppedDown = Value;
  Value ? Box()->showPopup() : Box()->hidePopup();
}

int32_t TCustomComboBox::SelStart() const {
  const QLineEdit* E = Box()->lineEdit();
  if (E == nullptr) return 0;
  // selectionStart is -1 when nothing is selected, so the cursor position takes its place.
  return ByteOffset(E->text(), E->hasSelectedText() ? E->selectionStart() : E->cursorPosition());
}

void TCustomComboBox::SetSelStart(int32_t Value) {
  // Moving the cursor drops the selection in Qt, so callers set SelStart first and SelLength after
  // it.
  if (QLineEdit* E = Box()->lineEdit()) E->setCursorPosition(CharOffset(E->text(), Value));
}

int32_t TCustomComboBox::SelLength() const { return static_cast<int32_t>(SelText().size()); }

void TCustomComboBox::SetSelLength(int32_t Value) {
  QLineEdit* E = Box()->lineEdit();
  if (E == nullptr) return;
  const int32_t Start = SelStart();
  const int From = CharOffset(E->text(), Start);
  // Start and end are converted separately, since a number of bytes cannot be turned into
  // characters without knowing which ones it covers. With Start 2 and Value 3, the selection runs
  // from the character at byte 2 to the one at byte 5. A negative Value selects nothing.
  E->setSelection(From, CharOffset(E->text(), Start + std::max(Value, 0)) - From);
}

std::string TCustomComboBox::SelText() const {
  const QLineEdit* E = Box()->lineEdit();
  return E != nullptr ? ToBytes(E->selectedText()) : std::string();
}

void TCustomComboBox::SetSelText(const std::string& Value) {
  // insert replaces the selected text, or inserts at the cursor when nothing is selected.
  if (QLineEdit* E = Box()->lineEdit()) E->insert(FromBytes(Value));
}

void TCustomComboBox::Clear() {
  FItems->Clear();
  // A typed text is not an item, so it has to be cleared apart from the list.
  if (Box()->isEditable()) Box()->setEditText(QString());
}

void TCustomComboBox::SelectAll() {
  if (QLineEdit* E = Box()->lineEdit()) E->selectAll();
}

void TCustomComboBox::SetStyle(TComboBoxStyle Value) {
  // The value can come from a property write as a plain number, so one above the last style is
  // ignored and the old style stays.
  if (Value > csOwnerDrawVariable) return;
  FStyle = Value;
  Box()->setEditable(Value == csDropDown || Value == csSimple);
  if (Box()->isEditable()) Box()->setInsertPolicy(QComboBox::NoInsert);
  // Turning an edit field on gives the box a new QLineEdit with Qt's own limit, so the stored
  // length is applied again. Without an edit field the call just keeps the number.
  SetMaxLength(FMaxLength);
}

int32_t TCustomComboBox::DropDownCount() const { return Box()->maxVisibleItems(); }
void TCustomComboBox::SetDropDownCount(int32_t Value) { Box()->setMaxVisibleItems(std::max(Value, 1)); }

void TCustomComboBox::SetMaxLength(int32_t Value) {
  FMaxLength = std::max(Value, 0);
  // 0 means no limit and is passed on as 32767, the default maximum of QLineEdit; passed as 0, it
  // would stop the user from typing anything.
  if (QLineEdit* E = Box()->lineEdit()) E->setMaxLength(FMaxLength == 0 ? 32767 : FMaxLength);
}

void TCustomComboBox::SetSorted(bool Value) {
  FSorted = Value;
  SortIfNeeded();
}

void TCustomComboBox::SortIfNeeded() {
  // The cast holds because the constructor puts a TComboBoxStrings into FItems and nothing here
  // replaces it. Turning Sorted off leaves the items in the order they have.
  if (FSorted) static_cast<TComboBoxStrings*>(FItems.get())->Sort();
}

// --- list box ----------------------------------------------------------------------------

namespace {

constexpr TPropInfo kListProps[] = {
    ObjProp<TCustomListBox, &TCustomListBox::Items, &TCustomListBox::SetItems>("Items", "TStrings"),
    OrdProp<TCustomListBox, &TCustomListBox::ItemIndex, &TCustomListBox::SetItemIndex>("ItemIndex", "Integer"),
    OrdProp<TCustomListBox, &TCustomListBox::MultiSelect, &TCustomListBox::SetMultiSelect>("MultiSelect", "Boolean"),
    OrdProp<TCustomListBox, &TCustomListBox::ExtendedSelect, &TCustomListBox::SetExtendedSelect>("ExtendedSelect",
                                                                                                 "Boolean"),
    OrdProp<TCustomListBox, &TCustomListBox::Sorted, &TCustomListBox::SetSorted>("Sorted", "Boolean"),
    OrdProp<TCustomListBox, &TCustomListBox::Style, &TCustomListBox::SetStyle>("Style", "TListBoxStyle"),
    OrdProp<TCustomListBox, &TCustomListBox::Columns, &TCustomListBox::SetColumns>("Columns", "Integer"),
    OrdProp<TCustomListBox, &TCustomListBox::IntegralHeight, &TCustomListBox::SetIntegralHeight>("IntegralHeight",
                                                                                                 "Boolean"),
    OrdProp<TCustomListBox, &TCustomListBox::ItemHeight, &TCustomListBox::SetItemHeight>("ItemHeight", "Integer"),
    OrdProp<TCustomListBox, &TCustomListBox::TabWidth, &TCustomListBox::SetTabWidth>("TabWidth", "Integer"),
    KEST_EVENT_PROP(TCustomListBox, "OnDrawItem", "TDrawItemEvent", evDrawItem),
    KEST_EVENT_PROP(TCustomListBox, "OnMeasureItem", "TMeasureItemEvent", evMeasureItem),
};

// Draws and measures the items of an owner-draw list box through its events.
class TOwnerDrawDelegate : public QStyledItemDelegate {
 public:
  TOwnerDrawDelegate(TCustomListBox* List, QObject* Parent) : QStyledItemDelegate(Parent), FList(List) {}
  // The delegate belongs to the widget and may be asked to paint after the control is gone; from
  // here on it draws like the standard one.
  void Detach() { FList = nullptr; }
  void paint(QPainter* P, const QStyleOptionViewItem& O, const QModelIndex& I) const override {
    // Falls back to Qt's drawing also when the style is owner-drawn but no handler is assigned, so
    // that the items do not stay blank.
    if (FList == nullptr || !FList->OwnerDraw() || !FList->EventAt(evDrawItem).Assigned()) {
      QStyledItemDelegate::paint(P, O, I);
      return;
    }
    uint8_t State = 0;
    if (O.state & QStyle::State_Selected) State |= odSelected;
    if (O.state & QStyle::State_HasFocus) State |= odFocused;
    if (!(O.state & QStyle::State_Enabled)) State |= odGrayed;
    // QRect::right() is left + width - 1, while TRect ends one past the last pixel. An item at 0
    // with width 100 has right() 99 and gives 100 here.
    const TRect R{O.rect.left(), O.rect.top(), O.rect.right() + 1, O.rect.bottom() + 1};
    FList->DrawItem(P, I.row(), R, State);
  }
  QSize sizeHint(const QStyleOptionViewItem& O, const QModelIndex& I) const override {
    // Only the height is replaced; the width stays the one Qt finds for the item's text.
    QSize S = QStyledItemDelegate::sizeHint(O, I);
    if (FList != nullptr && FList->OwnerDraw())
      S.setHeight(FList->Style() == lbOwnerDrawVariable ? FList->MeasureItem(I.row()) : FList->ItemHeight());
    return S;
  }

 private:
  TCustomListBox* FList;
};

}  // namespace

TClass TCustomListBox::StaticClass() {
  static const TClassRec Rec("TCustomListBox", TWinControl::StaticClass(), &AllocateInstance<TCustomListBox>,
                             kListProps, {{vmtCreate, CodeAddress(&ComponentCreateEntry<TCustomListBox>)}});
  return &Rec;
}

TClass TListBox::StaticClass() {
  static const TClassRec Rec("TListBox", TCustomListBox::StaticClass(), &AllocateInstance<TListBox>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TListBox>)}});
  return &Rec;
}

TCustomListBox::TCustomListBox(TComponent* AOwner) : TWinControl(AOwner, &MakeWidget<QListWidget>) {
  FItems = std::make_unique<TListBoxStrings>(List(), &FSorted);
  FItems->SetPartOf(this);
  SetClickFromMouse(false);
  // setItemDelegate does not take ownership, so the list widget is passed as parent and deletes
  // the delegate.
  List()->setItemDelegate(new TOwnerDrawDelegate(this, List()));
  // The user selecting another item is a click; the program's ItemIndex is not.
  QObject::connect(List(), &QListWidget::currentRowChanged, List(), [this] {
    if (!FSettingIndex) Fire(evClick);
  });
  // Brings the widget's selection mode in line with the initial values of the two flags.
  ApplySelectionMode();
  SetBounds(0, 0, 121, 97);
}

TCustomListBox::~TCustomListBox() {
  // Runs while the widget is still reachable, before the base destructor. It cuts the delegate's
  // pointer to this object, as the widget can be deleted later than the control. The cast gives
  // null for a delegate of another type, which is left alone.
  if (auto* D = dynamic_cast<TOwnerDrawDelegate*>(List()->itemDelegate())) D->Detach();
}

QListWidget* TCustomListBox::List() const { return static_cast<QListWidget*>(Widget()); }

int32_t TCustomListBox::ItemIndex() const { return List()->currentRow(); }

void TCustomListBox::SetItemIndex(int32_t Value) {
  if (Value < -1 || Value >= List()->count()) Value = -1;
  // The flag has to cover the clearing below as well, so that no step of a change by the program
  // reaches OnClick.
  FSettingIndex = true;
  List()->setCurrentRow(Value);
  // The current row and the selection are separate in Qt, so losing the one does not by itself
  // clear the other.
  if (Value == -1) List()->clearSelection();
  FSettingIndex = false;
}

int32_t TCustomListBox::SelCount() const {
  if (!FMultiSelect) return -1;
  return static_cast<int32_t>(List()->selectedItems().size());
}

bool TCustomListBox::Selected(int32_t Index) const {
  // item() returns null outside the list, so the index must be checked before the call below uses
  // the result.
  if (Index < 0 || Index >= List()->count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return List()->item(Index)->isSelected();
}

void TCustomListBox::SetSelected(int32_t Index, bool Value) {
  if (Index < 0 || Index >= List()->count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FSettingIndex = true;
  if (FMultiSelect) {
    // With MultiSelect each item has its own state, and the others keep theirs.
    List()->item(Index)->setSelected(Value);
  } else if (Value) {
    // In single selection, making the row current also selects it and deselects the former one.
    List()->setCurrentRow(Index);
  } else if (List()->currentRow() == Index) {
    // Deselecting matters just for the current row: with row 2 current, SetSelected(5, false)
    // changes nothing, while SetSelected(2, false) leaves the list without a selection.
    List()->setCurrentRow(-1);
    List()->clearSelection();
  }
  FSettingIndex = false;
}

int32_t TCustomListBox::TopIndex() const {
  // A point just inside the top left corner hits the first visible item. When no item is there, as
  // in an empty list, the result is 0, so 0 does not prove that an item exists.
  const QModelIndex I = List()->indexAt(QPoint(1, 1));
  return I.isValid() ? I.row() : 0;
}

void TCustomListBox::SetTopIndex(int32_t Value) {
  // An index outside the list gives a null item and is ignored.
  if (QListWidgetItem* I = List()->item(Value)) List()->scrollToItem(I, QAbstractItemView::PositionAtTop);
}

TRect TCustomListBox::ItemRect(int32_t Index) const {
  QListWidgetItem* I = List()->item(Index);
  if (I == nullptr) return {};
  const QRect R = List()->visualItemRect(I);
  // Right and bottom are moved one past the last pixel, as in the delegate's paint.
  return {R.left(), R.top(), R.right() + 1, R.bottom() + 1};
}

void TCustomListBox::ApplySelectionMode() {
  // ExtendedSelect chooses between the two multiple modes: with it a plain click replaces the
  // selection, without it each click toggles one item.
  List()->setSelectionMode(!FMultiSelect     ? QAbstractItemView::SingleSelection
                           : FExtendedSelect ? QAbstractItemView::ExtendedSelection
                                             : QAbstractItemView::MultiSelection);
}

void TCustomListBox::SetMultiSelect(bool Value) {
  FMultiSelect = Value;
  ApplySelectionMode();
}

void TCustomListBox::SetExtendedSelect(bool Value) {
  FExtendedSelect = Value;
  ApplySelectionMode();
}

void TCustomListBox::SetSorted(bool Value) {
  FSorted = Value;
  SortIfNeeded();
}

void TCustomListBox::SortIfNeeded() {
  if (FSorted) static_cast<TListBoxStrings*>(FItems.get())->Sort();
}

void TCustomListBox::SetStyle(TListBoxStyle Value) {
  if (Value > lbOwnerDrawVariable) return;
  FStyle = Value;
  // Uniform sizes let Qt measure one item and use the result for the rest, which would be wrong
  // when OnMeasureItem gives each item its own height.
  List()->setUniformItemSizes(Value != lbOwnerDrawVariable);
  // Lays out at once, so that the size hints are asked for again under the new style.
  List()->doItemsLayout();
}

void TCustomListBox::SetColumns(int32_t Value) {
  // Columns: the items flow top to bottom and wrap into the next column.
  FColumns = std::max(Value, 0);
  List()->setFlow(QListView::TopToBottom);
  // 0, which negative values become as well, goes back to one unbroken column.
  List()->setWrapping(FColumns > 0);
}

void TCustomListBox::SetItemHeight(int32_t Value) {
  // Zero and negative heights are ignored, not clamped, so the previous height stays.
  if (Value <= 0) return;
  FItemHeight = Value;
  List()->doItemsLayout();
}

void TCustomListBox::DrawItem(QPainter* Painter, int32_t Index, const TRect& Rect, uint8_t State) {
  TCanvas* C = ControlCanvas();
  // The brush and font are prepared before the handler runs, so one that just fills the rectangle
  // and writes text gets the right colors for a selected item without testing State.
  C->Brush()->SetColor((State & odSelected) != 0 ? QColorToColor(List()->palette().color(QPalette::Highlight))
                                                 : ShownColor());
  C->Font()->Assign(Font());
  C->BeginPaint(Painter);
  // The guard must exist before the event. If the handler frees the control, C may not be used any
  // more and EndPaint is skipped.
  TLifeGuard Guard(this);
  Fire(evDrawItem, Index, Rect, State);
  if (Guard.Alive()) C->EndPaint();
}

int32_t TCustomListBox::MeasureItem(int32_t Index) {
  int32_t H = FItemHeight;
  // The handler changes H through the pointer; if it does not, ItemHeight stands. An answer of 0
  // becomes 1. After the event just the local H is read, so no life guard is needed.
  Fire(evMeasureItem, Index, &H);
  return std::max(H, 1);
}

// --- scroll bar ----------------------------------------------------------------------------

namespace {

constexpr TPropInfo kScrollBarProps[] = {
    OrdProp<TScrollBar, &TScrollBar::Kind, &TScrollBar::SetKind>("Kind", "TScrollBarKind"),
    OrdProp<TScrollBar, &TScrollBar::Max, &TScrollBar::SetMax>("Max", "Integer"),
    OrdProp<TScrollBar, &TScrollBar::Min, &TScrollBar::SetMin>("Min", "Integer"),
    OrdProp<TScrollBar, &TScrollBar::Position, &TScrollBar::SetPosition>("Position", "Integer"),
    OrdProp<TScrollBar, &TScrollBar::LargeChange, &TScrollBar::SetLargeChange>("LargeChange", "TScrollBarInc"),
    OrdProp<TScrollBar, &TScrollBar::SmallChange, &TScrollBar::SetSmallChange>("SmallChange", "TScrollBarInc"),
    KEST_EVENT_PROP(TScrollBar, "OnChange", "TNotifyEvent", evChange),
    KEST_EVENT_PROP(TScrollBar, "OnScroll", "TScrollEvent", evScroll),
};

TScrollCode ScrollCodeOf(int Action) {
  switch (Action) {
    case QAbstractSlider::SliderSingleStepSub: return scLineUp;
    case QAbstractSlider::SliderSingleStepAdd: return scLineDown;
    case QAbstractSlider::SliderPageStepSub: return scPageUp;
    case QAbstractSlider::SliderPageStepAdd: return scPageDown;
    case QAbstractSlider::SliderToMinimum: return scTop;
    case QAbstractSlider::SliderToMaximum: return scBottom;
    // Dragging the thumb ends up here, as does an action without a case of its own.
    default: return scTrack;
  }
}

}  // namespace

TClass TScrollBar::StaticClass() {
  static const TClassRec Rec("TScrollBar", TWinControl::StaticClass(), &AllocateInstance<TScrollBar>, kScrollBarProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TScrollBar>)}});
  return &Rec;
}

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner, &MakeWidget<QScrollBar>) {
  Bar()->setOrientation(Qt::Horizontal);
  // Orientation and range are set before the signals are connected, so construction fires no
  // OnChange.
  Bar()->setRange(0, 100);
  QObject::connect(Bar(), &QScrollBar::valueChanged, Bar(), [this] { Fire(evChange); });
  // OnScroll may move the thumb elsewhere through ScrollPos.
  QObject::connect(Bar(), &QScrollBar::actionTriggered, Bar(), [this](int Action) {
    if (Action == QAbstractSlider::SliderNoAction) return;
    // When actionTriggered comes, Qt has moved sliderPosition but not yet value. At value 10 with
    // a step of 1 the handler sees 11; if it writes 20, that is what value becomes.
    int32_t Pos = Bar()->sliderPosition();
    if (Fire(evScroll, static_cast<uint8_t>(ScrollCodeOf(Action)), &Pos)) Bar()->setSliderPosition(Pos);
  });
  QObject::connect(Bar(), &QScrollBar::sliderReleased, Bar(), [this] {
    // Sent once at the end of a drag, with the final value, which the handler may still correct.
    int32_t Pos = Bar()->value();
    if (Fire(evScroll, static_cast<uint8_t>(scPosition), &Pos)) Bar()->setValue(Pos);
  });
  SetBounds(0, 0, 121, 17);
}

QScrollBar* TScrollBar::Bar() const { return static_cast<QScrollBar*>(Widget()); }

TScrollBarKind TScrollBar::Kind() const { return Bar()->orientation() == Qt::Horizontal ? sbHorizontal : sbVertical; }

void TScrollBar::SetKind(TScrollBarKind Value) {
  // Leaving early for an unchanged kind is needed, as the code below would otherwise swap width
  // and height each time.
  if (Value == Kind() || Value > sbVertical) return;
  Bar()->setOrientation(Value == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
  // Turns the control with its bar: the initial 121 by 17 becomes 17 by 121, with the top left
  // corner unmoved.
  SetBounds(Left(), Top(), Height(), Width());
}

int32_t TScrollBar::Max() const { return Bar()->maximum(); }
// Goes through SetParams, which brings the position along: with Position 80, SetMax(50) also moves
// it to 50.
void TScrollBar::SetMax(int32_t Value) { SetParams(Position(), Min(), Value); }
int32_t TScrollBar::Min() const { return Bar()->minimum(); }
void TScrollBar::SetMin(int32_t Value) { SetParams(Position(), Value, Max()); }
int32_t TScrollBar::Position() const { return Bar()->value(); }
void TScrollBar::SetPosition(int32_t Value) { SetParams(Value, Min(), Max()); }
int32_t TScrollBar::LargeChange() const { return Bar()->pageStep(); }
void TScrollBar::SetLargeChange(int32_t Value) { Bar()->setPageStep(std::max(Value, 1)); }
int32_t TScrollBar::SmallChange() const { return Bar()->singleStep(); }
void TScrollBar::SetSmallChange(int32_t Value) { Bar()->setSingleStep(std::max(Value, 1)); }

void TScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax) {
  // Checked before the bar is touched, so a refused call changes nothing; std::clamp below also
  // requires AMin not to exceed AMax.
  if (AMax < AMin) throw EInvalidOperation("Scroll bar property out of range");
  // setRange moves a value that falls outside the new range, so one call can fire OnChange twice:
  // from value 10, SetParams(70, 50, 100) goes to 50 here and to 70 below.
  Bar()->setRange(AMin, AMax);
  Bar()->setValue(std::clamp(APosition, AMin, AMax));
}

}  // namespace kest
