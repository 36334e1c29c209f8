// Menu bars and menu items.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_menus.h"
#include "hostlib/qt/kest_qtapp.h"
#include "hostlib/qt/qt_text.h"

namespace kest {
namespace {

// Builds Qt menus from a tree of items, each holding one QAction that stores its shortcut and its
// enabled, checked and visible state. Insert and Remove change the child list and the Qt side
// together, so both keep the same order. Children go into the item's own QMenu, made on first
// need, except under the root item of a main menu, whose children go straight onto the QMenuBar. A
// triggered action comes back through Click to the script's OnClick handler.
constexpr TPropInfo kMenuItemProps[] = {
    StrProp<TMenuItem, &TMenuItem::Caption, &TMenuItem::SetCaption>("Caption", "string"),
    StrProp<TMenuItem, &TMenuItem::ShortCut, &TMenuItem::SetShortCut>("ShortCut", "TShortCut"),
    OrdProp<TMenuItem, &TMenuItem::Enabled, &TMenuItem::SetEnabled>("Enabled", "Boolean"),
    OrdProp<TMenuItem, &TMenuItem::Checked, &TMenuItem::SetChecked>("Checked", "Boolean"),
    OrdProp<TMenuItem, &TMenuItem::Visible, &TMenuItem::SetVisible>("Visible", "Boolean"),
    StrProp<TMenuItem, &TMenuItem::Hint, &TMenuItem::SetHint>("Hint", "string"),
    MethodProp<TMenuItem, &TMenuItem::OnClick, &TMenuItem::SetOnClick>("OnClick", "TNotifyEvent"),
};

}  // namespace

TClass TMenuItem::StaticClass() {
  static const TClassRec Rec("TMenuItem", TComponent::StaticClass(), &AllocateInstance<TMenuItem>, kMenuItemProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TMenuItem>)}});
  return &Rec;
}

// Throws EInvalidOperation before any Qt object is made when no application can be started. The
// action is also the context of the connection, so the lambda holding this is disconnected when
// the action is deleted.
TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {
  RequireQtApplication("TMenuItem");
  FAction = new QAction();
  FAction->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(FAction, &QAction::triggered, FAction, [this] { Click(); });
}

TMenuItem::~TMenuItem() {
  while (!FItems.empty()) delete FItems.back();  // each leaves the list as it goes
  // Leaving the parent takes the action out of its menu or bar while both still exist, and it is
  // what shrinks the parent's list in the loop above.
  if (FParent != nullptr) FParent->Remove(this);
  delete FMenu;
  delete FAction;
}

// A caption of exactly "-" turns the item into a separator line; any other text turns it back into
// a normal entry.
void TMenuItem::SetCaption(const std::string& Value) {
  FCaption = Value;
  FAction->setSeparator(Value == "-");
  FAction->setText(FromBytes(Value));
}

std::string TMenuItem::ShortCut() const { return ToBytes(FAction->shortcut().toString(QKeySequence::PortableText)); }

// Empty text clears the shortcut. Other text must parse to known keys, and the check comes before
// setShortcut, so a rejected value leaves the old shortcut in place.
void TMenuItem::SetShortCut(const std::string& Value) {
  const QKeySequence K = QKeySequence::fromString(FromBytes(Value), QKeySequence::PortableText);
  bool Valid = !K.isEmpty() || Value.empty();
  for (int I = 0; I < K.count(); ++I)
    if (K[I].key() == Qt::Key_unknown || K[I].key() == 0) Valid = false;
  if (!Valid) throw EConvertError("Invalid shortcut: " + Value);
  FAction->setShortcut(K);
}

bool TMenuItem::Enabled() const { return FAction->isEnabled(); }
void TMenuItem::SetEnabled(bool Value) { FAction->setEnabled(Value); }
bool TMenuItem::Checked() const { return FAction->isChecked(); }
void TMenuItem::SetChecked(bool Value) {
  // An action has to be checkable to show a mark. Once made checkable it stays so, even when
  // unchecked later.
  FAction->setCheckable(Value || FAction->isCheckable());
  FAction->setChecked(Value);
}
bool TMenuItem::Visible() const { return FAction->isVisible(); }
void TMenuItem::SetVisible(bool Value) { FAction->setVisible(Value); }
void TMenuItem::SetHint(const std::string& Value) {
  FHint = Value;
  FAction->setStatusTip(FromBytes(Value));
  FAction->setToolTip(FromBytes(Value));
}

TMenuItem* TMenuItem::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

int32_t TMenuItem::IndexOf(const TMenuItem* Item) const {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I] == Item) return static_cast<int32_t>(I);
  return -1;
}

QMenu* TMenuItem::SubMenu() {
  if (FMenu == nullptr) {
    FMenu = new QMenu();
    FAction->setMenu(FMenu);
  }
  return FMenu;
}

// Expects Item to be in FItems at Index already, so the neighbour to insert before is at Index +
// 1. In [A, Item, C] with Index 1 that is C's action; for the last place it is null, which makes
// Qt append.
void TMenuItem::Place(TMenuItem* Item, int32_t Index) {
  QAction* Before =
      static_cast<size_t>(Index) + 1 < FItems.size() ? FItems[static_cast<size_t>(Index) + 1]->FAction : nullptr;
  if (FBar != nullptr) {
    FBar->insertAction(Before, Item->FAction);
  } else {
    SubMenu()->insertAction(Before, Item->FAction);
  }
}

void TMenuItem::Insert(int32_t Index, TMenuItem* Item) {
  if (Item == nullptr) return;
  // Walks from this item up to the root, so an item can't be put into itself or into one of its
  // own descendants.
  for (TMenuItem* P = this; P != nullptr; P = P->FParent)
    if (P == Item) throw EInvalidOperation("Menu inserted twice");
  if (Item->FParent != nullptr) Item->FParent->Remove(Item);
  // Clamped after the removal, since a move within the same parent shortens the list: moving A to
  // index 3 in [A, B, C] clamps to 2 and gives [B, C, A].
  Index = std::clamp<int32_t>(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
  Place(Item, Index);
}

// Only detaches: the item and its action stay alive, and an item that is not a child here is
// ignored.
void TMenuItem::Remove(TMenuItem* Item) {
  const int32_t I = IndexOf(Item);
  if (I < 0) return;
  FItems.erase(FItems.begin() + I);
  Item->FParent = nullptr;
  if (FBar != nullptr) FBar->removeAction(Item->FAction);
  if (FMenu != nullptr) FMenu->removeAction(Item->FAction);
}

void TMenuItem::Click() {
  if (!FAction->isEnabled()) return;
  CallNotifyEvent(FOnClick, this);
}

TClass TMainMenu::StaticClass() {
  static const TClassRec Rec("TMainMenu", TComponent::StaticClass(), &AllocateInstance<TMainMenu>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TMainMenu>)}});
  return &Rec;
}

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner) {
  RequireQtApplication("TMainMenu");
  FBar = new QMenuBar();
  // The root item has no owner, so the destructor deletes it by hand. Its FBar must be set before
  // children are inserted, or Place would put them into a popup menu.
  FItems = new TMenuItem(nullptr);
  FItems->SetPartOf(this);
  FItems->FBar = FBar;
}

TMainMenu::~TMainMenu() {
  // Goes before the bar, because the children's destructors still call removeAction on it.
  delete FItems;
  delete FBar;
}

}  // namespace kest
