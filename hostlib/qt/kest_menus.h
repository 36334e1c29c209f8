// Menus: TMainMenu, the menu bar of a form (TForm::SetMenu), and TMenuItem,
// its items and their sub-items.
//
// An item with sub-items opens a menu; an item whose Caption is "-" is a
// separator. ShortCut is the key text of the item ("Ctrl+O", "F9",
// "Ctrl+Shift+S"); the key works while the item's form is active. An item
// destroys its sub-items with it. OnClick is a TNotifyEvent, fired when the
// item is chosen or its shortcut pressed (or by Click).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/kest_hostcomponent.h"

class QAction;
class QMenu;
class QMenuBar;

namespace kest {

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner = nullptr);
  ~TMenuItem() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  std::string ShortCut() const;
  // EConvertError "Invalid shortcut: X" for a text Qt cannot read.
  void SetShortCut(const std::string& Value);
  bool Enabled() const;
  void SetEnabled(bool Value);
  bool Checked() const;
  void SetChecked(bool Value);
  bool Visible() const;
  void SetVisible(bool Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  TMethod OnClick() const { return FOnClick; }
  void SetOnClick(const TMethod& Value) { FOnClick = Value; }

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // EListError outside 0 .. Count-1.
  TMenuItem* Items(int32_t Index) const;
  TMenuItem* Parent() const { return FParent; }
  // Appends or inserts a sub-item (taken from its old parent);
  // EInvalidOperation for the item itself or one of its parents.
  void Add(TMenuItem* Item) { Insert(Count(), Item); }
  void Insert(int32_t Index, TMenuItem* Item);
  void Remove(TMenuItem* Item);
  int32_t IndexOf(const TMenuItem* Item) const;
  // Fires OnClick (nothing for a disabled item).
  void Click();

  QAction* Action() const { return FAction; }

 private:
  friend class TMainMenu;
  // Where the sub-items' actions go: the item's menu, or the bar of a main
  // menu's root item.
  void Place(TMenuItem* Item, int32_t Index);
  QMenu* SubMenu();

  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  QAction* FAction = nullptr;
  QMenu* FMenu = nullptr;
  QMenuBar* FBar = nullptr;  // the root item of a main menu
  std::string FCaption;
  std::string FHint;
  TMethod FOnClick;
};

class TMainMenu : public TComponent {
 public:
  explicit TMainMenu(TComponent* AOwner = nullptr);
  ~TMainMenu() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // The root item: its sub-items are the bar's menus.
  TMenuItem* Items() const { return FItems; }
  QMenuBar* Bar() const { return FBar; }

 private:
  QMenuBar* FBar;
  TMenuItem* FItems;
};

}  // namespace kest
