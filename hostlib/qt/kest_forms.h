// Forms and the application: TControlScrollBar, TScrollingWinControl,
// TScrollBox, TForm and TApplication.
//
// A form is a top-level window whose client area holds its controls (below
// its menu bar when it has a main menu). Closing a form (Close, the window's
// close button) asks OnCloseQuery (CanClose), then OnClose (Action: caNone
// keeps it open, caHide hides it, caFree frees it once the event is over,
// caMinimize minimizes it). ShowModal runs the event loop until ModalResult
// becomes non-zero or the form closes and answers ModalResult (mrCancel for
// a closed form).
//
// Events beyond those of TControl (native signatures after Data):
//   TCloseEvent       (TObject* Sender, uint8_t* Action)
//   TCloseQueryEvent  (TObject* Sender, bool* CanClose)
//   TIdleEvent        (TObject* Sender, bool* Done)
//   THelpEvent        uint32_t (uint16_t Command, int32_t Data, bool* CallHelp)
//
// Members that stand for another platform's windowing keep their values and
// change nothing: MDI (ActiveMDIChild nil, MDIChildCount 0, ArrangeIcons,
// Cascade, Tile, Next, Previous do nothing), help (HelpCommand, HelpJump
// answer false), Print, DropTarget, PixelsPerInch writes, PrintScale,
// Scaled, window handles (stable numbers; writes are ignored).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hostlib/qt/kest_controls.h"

class QScrollArea;
class QScrollBar;

namespace kest {

class TMainMenu;
class TFormReleaser;

enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle : uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition : uint8_t { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
enum TPrintScale : uint8_t { poNone, poProportional, poPrintToFit };
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
// Border icons (TForm::BorderIcons bits).
enum : uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
// Modal results.
enum : int32_t { mrNone = 0, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll, mrNoToAll, mrYesToAll };

class TScrollingWinControl;

// One scroll bar of a scrolling control (its Qt scroll area's bar, or kept
// values for a form, which does not scroll).
class TControlScrollBar : public TPersistent {
 public:
  TControlScrollBar() = default;
  TControlScrollBar(TScrollingWinControl* Control, uint8_t Kind) : FControl(Control), FKind(Kind) {}
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  void Assign(TPersistent* Source) override;

  uint8_t Kind() const { return FKind; }  // TScrollBarKind
  int32_t ScrollPos() const;
  int32_t Position() const { return ScrollPos(); }
  void SetPosition(int32_t Value);
  int32_t Range() const { return FRange; }
  void SetRange(int32_t Value);
  int32_t Increment() const { return FIncrement; }
  void SetIncrement(int32_t Value);
  uint16_t Margin() const { return FMargin; }
  void SetMargin(uint16_t Value) { FMargin = Value; }
  bool Tracking() const { return FTracking; }
  void SetTracking(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);

 private:
  QScrollBar* Bar() const;
  void Apply();
  TScrollingWinControl* FControl = nullptr;
  uint8_t FKind = 0;
  int32_t FRange = 0;
  int32_t FIncrement = 8;
  int32_t FKeptPosition = 0;
  uint16_t FMargin = 0;
  bool FTracking = false;
  bool FVisible = true;
};

class TScrollingWinControl : public TWinControl {
 public:
  explicit TScrollingWinControl(TComponent* AOwner = nullptr);
  ~TScrollingWinControl() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  TControlScrollBar* HorzScrollBar() const { return FHorz.get(); }
  void SetHorzScrollBar(TControlScrollBar* Value) { FHorz->Assign(Value); }
  TControlScrollBar* VertScrollBar() const { return FVert.get(); }
  void SetVertScrollBar(TControlScrollBar* Value) { FVert->Assign(Value); }
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool Value);
  // Scrolls so that AControl can be seen.
  void ScrollInView(TControl* AControl);
  // The Qt scroll area, or null (a form).
  virtual QScrollArea* ScrollArea() const { return nullptr; }

 protected:
  TScrollingWinControl(TComponent* AOwner, TWidgetFactory Factory);

 private:
  std::unique_ptr<TControlScrollBar> FHorz;
  std::unique_ptr<TControlScrollBar> FVert;
  bool FAutoScroll = true;
};

class TScrollBox : public TScrollingWinControl {
 public:
  explicit TScrollBox(TComponent* AOwner = nullptr);
  ~TScrollBox() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  QWidget* ClientWidget() const override;
  QScrollArea* ScrollArea() const override;
  void ChildBoundsChanged() override { FitContent(); }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);

 protected:
  void Resized() override;

 private:
  friend class TScrollBoxSizer;
  void FitContent();
  QWidget* FContent = nullptr;
  TFormBorderStyle FBorderStyle = bsSingle;
};

class TForm : public TScrollingWinControl {
 public:
  // CreateNew(AOwner, Dummy), the virtual constructor of a form without a
  // form file: TObject* (TClass, uint32_t Allocate, TComponent* AOwner, int32_t Dummy).
  enum : size_t { vmtCreateNew = vmtWinControlEnd, vmtFormEnd };

  explicit TForm(TComponent* AOwner = nullptr);
  ~TForm() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  QWidget* ClientWidget() const override { return FClient; }
  std::string Text() const override;
  void SetText(const std::string& Value) override;
  void SetVisible(bool Value) override;
  int32_t ClientWidth() const override;
  int32_t ClientHeight() const override;

  void Show();
  void Hide() { SetVisible(false); }
  int32_t ShowModal();
  // Asks OnCloseQuery and OnClose as the window's close button does.
  void Close();
  // Frees the form once the event under way is over (it is dead at once).
  void Release();
  bool CloseQuery();
  int32_t ModalResult() const { return FModalResult; }
  void SetModalResult(int32_t Value);
  bool Active() const;
  TWinControl* ActiveControl() const;
  void SetActiveControl(TWinControl* Value);
  void FocusControl(TWinControl* Control);
  void DefocusControl(TWinControl* Control, bool Removing);
  bool SetFocusedControl(TWinControl* Control);
  void SendCancelMode(TControl*) {}
  TCanvas* Canvas() { return ControlCanvas(); }

  int32_t BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(int32_t Value);
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle Value);
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool Value) { FKeyPreview = Value; }
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  TWindowState WindowState() const;
  void SetWindowState(TWindowState Value);
  int32_t PixelsPerInch() const;
  void SetPixelsPerInch(int32_t Value) { FPixelsPerInch = Value; }
  TPrintScale PrintScale() const { return FPrintScale; }
  void SetPrintScale(TPrintScale Value) { FPrintScale = Value; }
  bool Scaled() const { return FScaled; }
  void SetScaled(bool Value) { FScaled = Value; }
  bool DropTarget() const { return FDropTarget; }
  void SetDropTarget(bool Value) { FDropTarget = Value; }
  TWinControl* ActiveOleControl() const { return FActiveOleControl; }
  void SetActiveOleControl(TWinControl* Value) { FActiveOleControl = Value; }
  int32_t ClientHandle() const { return 0; }
  // The window menu (null for none); the form shows its bar.
  TMainMenu* Menu() const { return FMenu; }
  void SetMenu(TMainMenu* Value);

  TForm* ActiveMDIChild() const { return nullptr; }
  int32_t MDIChildCount() const { return 0; }
  TForm* MDIChildren(int32_t) const { return nullptr; }
  void ArrangeIcons() {}
  void Cascade() {}
  void Tile() {}
  void Next() {}
  void Previous() {}
  void Print() {}

  bool WidgetEvent(QWidget* Widget, QEvent* Event) override;
  // The CreateNew constructor.
  TForm(TComponent* AOwner, int32_t Dummy);

 protected:
  void Resized() override;
  bool PreviewKeys() const override { return FKeyPreview; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void Init();
  // The close request of the window: true when the form may go.
  bool HandleClose();
  void ApplyWindowFlags();
  // Clicks the default (Return) or cancel (Escape) button; true when one did.
  bool DialogKey(int Key);

  // Puts the menu bar at the top and the client area below it.
  void LayoutClient();

  QWidget* FClient = nullptr;
  TFormReleaser* FReleaser = nullptr;  // after Release, until the form is deleted
  TWinControl* FPendingFocus = nullptr;
  TMainMenu* FMenu = nullptr;
  TWinControl* FActiveOleControl = nullptr;
  int32_t FModalResult = 0;
  int32_t FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  int32_t FPixelsPerInch = 96;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TFormStyle FFormStyle = fsNormal;
  TPosition FPosition = poDesigned;
  TPrintScale FPrintScale = poProportional;
  bool FKeyPreview = false;
  bool FScaled = true;
  bool FDropTarget = false;
  bool FModal = false;
  bool FReleased = false;
  bool FShownOnce = false;
};

// The application: one object that hosts make (or that ApplicationObject
// makes on first use), the forms' message loop and the answers of the
// process as a whole.
class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner = nullptr);
  ~TApplication() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  void BringToFront();
  // The message box of scripts: MB_* flags (buttons in the low nibble, the
  // icon in the next) and the ID* answer of the button pressed.
  int32_t MessageBox(const std::string& Text, const std::string& Caption, uint16_t Flags);
  void Minimize();
  void Restore();
  // Handles every pending event and answers at once.
  void ProcessMessages();
  // Waits for one event and handles it; with nothing to do, OnIdle runs
  // first (Done false: do not wait).
  void HandleMessage();
  // The message loop: runs while the main form is open and Terminate was
  // not called; without a main form it returns at once.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  void Initialize() {}
  void CreateHandle() {}
  void ControlDestroyed(TControl*) {}
  void CancelHint() {}
  void HideHint() {}
  void NormalizeTopMosts() {}
  void RestoreTopMosts() {}
  void HandleException(TObject*) {}
  // Shows the message of an exception object (its class name when it has none).
  void ShowException(TObject* E);
  bool HelpCommand(int32_t, int32_t) { return false; }
  bool HelpContext(int32_t) { return false; }
  bool HelpJump(const std::string&) { return false; }

  bool Active() const;
  std::string ExeName() const;
  int32_t Handle() const { return FHandle.Value(); }
  void SetHandle(int32_t) {}
  int32_t DialogHandle() const { return 0; }
  void SetDialogHandle(int32_t) {}
  // The first form made becomes the main form; closing it ends Run.
  TForm* MainForm() const { return FMainForm; }
  void SetMainForm(TForm* Value);
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value) { FShowHint = Value; }
  bool ShowMainForm() const { return FShowMainForm; }
  void SetShowMainForm(bool Value) { FShowMainForm = Value; }
  bool UpdateFormatSettings() const { return FUpdateFormatSettings; }
  void SetUpdateFormatSettings(bool Value) { FUpdateFormatSettings = Value; }
  const std::string& HelpFile() const { return FHelpFile; }
  void SetHelpFile(const std::string& Value) { FHelpFile = Value; }
  TColor HintColor() const { return FHintColor; }
  void SetHintColor(TColor Value) { FHintColor = Value; }
  int32_t HintPause() const { return FHintPause; }
  void SetHintPause(int32_t Value) { FHintPause = Value; }
  int32_t HintShortPause() const { return FHintShortPause; }
  void SetHintShortPause(int32_t Value) { FHintShortPause = Value; }
  int32_t HintHidePause() const { return FHintHidePause; }
  void SetHintHidePause(int32_t Value) { FHintHidePause = Value; }

  enum TAppEvent : uint8_t { aeActivate, aeDeactivate, aeIdle, aeHint, aeMinimize, aeRestore, aeHelp, aeCount };
  template <TAppEvent E>
  TMethod Event() const {
    return FEvents[E];
  }
  template <TAppEvent E>
  void SetEvent(const TMethod& Value) {
    FEvents[E] = Value;
  }
  // Runs OnIdle; answers Done (true without a handler).
  bool Idle();

  // A form was made (forms tell the application).
  void FormCreated(TForm* Form);
  // For hosts: runs at the start of Run; answering false ends Run at once.
  void SetRunHook(std::function<bool()> Hook) { FRunHook = std::move(Hook); }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::array<TMethod, aeCount> FEvents{};
  std::function<bool()> FRunHook;
  TForm* FMainForm = nullptr;
  std::string FTitle;
  std::string FHint;
  std::string FHelpFile;
  THandleNumber FHandle;
  TColor FHintColor = static_cast<TColor>(0x80000018u);
  int32_t FHintPause = 500;
  int32_t FHintShortPause = 50;
  int32_t FHintHidePause = 2500;
  bool FTerminated = false;
  bool FShowHint = true;
  bool FShowMainForm = true;
  bool FUpdateFormatSettings = true;
  bool FAppActive = false;
};

// The application object of the process: the one a host made, or a new one
// (kept until ReleaseApplicationObject). Making it makes the QApplication;
// without a display it raises EInvalidOperation.
TApplication* ApplicationObject();
// The application object if one exists, else null (makes nothing).
TApplication* ExistingApplicationObject();
// Frees the application object made by ApplicationObject.
void ReleaseApplicationObject();

}  // namespace kest
