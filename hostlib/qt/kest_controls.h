// Controls: TControl (anything on a form), TWinControl (a control that holds
// other controls and takes the keyboard focus), TGraphicControl and
// TCustomControl.
//
// Every control is backed by one Qt widget, made by its constructor (which
// first makes the QApplication, kest_qtapp.h; without a display the
// constructor raises EInvalidOperation). Positions and sizes are logical
// pixels relative to the parent's client area. A control without parent is
// not shown (forms are windows of their own).
//
// Ownership. The owner (TComponent) destroys the control; a parent destroys
// the controls it holds as well, so a control goes with whichever comes
// first. A control destroyed inside one of its own events (Sender.Free in
// OnClick) is gone at once for the host library (not live any more); its
// widget is hidden at once and deleted when Qt has finished the event.
//
// Events are (Code, Data) method pointers fired as plain calls (see
// kest_hostobject.h), with these native signatures after Data:
//   TNotifyEvent      (TObject* Sender)
//   TMouseEvent       (TObject* Sender, uint8_t Button, uint8_t Shift, int32_t X, int32_t Y)
//   TMouseMoveEvent   (TObject* Sender, uint8_t Shift, int32_t X, int32_t Y)
//   TKeyEvent         (TObject* Sender, uint16_t* Key, uint8_t Shift)
//   TKeyPressEvent    (TObject* Sender, char* Key)
//   TDragOverEvent    (TObject* Sender, TObject* Source, int32_t X, int32_t Y, uint8_t State, bool* Accept)
//   TDragDropEvent, TEndDragEvent (TObject* Sender, TObject* Other, int32_t X, int32_t Y)
// Key codes are the virtual-key numbers scripts know ('A' = 65, VK_RETURN =
// 13, VK_LEFT = 37 ...); Shift holds the ss* bits. Setting Key to 0 in
// OnKeyDown or OnKeyPress swallows the key; another character in OnKeyPress
// is typed instead of the original one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/kest_hostcomponent.h"
#include "hostlib/qt/kest_graphics.h"

class QEvent;
class QPaintEvent;
class QPoint;
class QWidget;

namespace kest {

class TWinControl;
class TForm;

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
enum TDragMode : uint8_t { dmManual, dmAutomatic };
enum TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
// Shift-state bits of key and mouse events.
enum : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };

// The events every control has, by slot.
enum TControlEvent : uint8_t {
  evClick,
  evDblClick,
  evMouseDown,
  evMouseMove,
  evMouseUp,
  evKeyDown,
  evKeyPress,
  evKeyUp,
  evEnter,
  evExit,
  evResize,
  evPaint,
  evDragDrop,
  evDragOver,
  evEndDrag,
  evChange,
  // forms
  evActivate,
  evDeactivate,
  evShow,
  evHide,
  evClose,
  evCloseQuery,
  evCreate,
  evDestroy,
  // standard controls
  evDropDown,
  evDrawItem,
  evMeasureItem,
  evScroll,
  evControlEventCount
};

// The widget factory a control class hands to TControl's constructor.
using TWidgetFactory = QWidget* (*)();

class TControl : public TComponent {
 public:
  // Slots (native forms after the object, kest_hostobject.h):
  enum : size_t {
    vmtInvalidate = vmtComponentEnd,  // void (TControl*)
    vmtRepaint,                       // void (TControl*)
    vmtSetBounds,                     // void (TControl*, int32_t X, int32_t Y, int32_t W, int32_t H)
    vmtControlEnd
  };

  explicit TControl(TComponent* AOwner = nullptr);
  ~TControl() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // The widget (owned); for a form, its window.
  QWidget* Widget() const { return FWidget; }

  int32_t Left() const;
  void SetLeft(int32_t Value) { SetBounds(Value, Top(), Width(), Height()); }
  int32_t Top() const;
  void SetTop(int32_t Value) { SetBounds(Left(), Value, Width(), Height()); }
  int32_t Width() const;
  void SetWidth(int32_t Value) { SetBounds(Left(), Top(), Value, Height()); }
  int32_t Height() const;
  void SetHeight(int32_t Value) { SetBounds(Left(), Top(), Width(), Value); }
  virtual void SetBounds(int32_t X, int32_t Y, int32_t W, int32_t H);
  virtual int32_t ClientWidth() const;
  virtual void SetClientWidth(int32_t Value);
  virtual int32_t ClientHeight() const;
  virtual void SetClientHeight(int32_t Value);
  TRect BoundsRect() const { return {Left(), Top(), Left() + Width(), Top() + Height()}; }

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool Value);
  bool Enabled() const;
  void SetEnabled(bool Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);
  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* Value);
  bool HasParent() const { return FParent != nullptr; }

  // Caption or Text, whichever the control shows (a form's title, a
  // button's caption, an edit's text).
  virtual std::string Text() const { return FText; }
  virtual void SetText(const std::string& Value);
  TColor Color() const { return FColor; }
  virtual void SetColor(TColor Value);
  TFont* Font() const { return FFont.get(); }
  void SetFont(TFont* Value);  // copies Value (Assign)
  // The colour the control shows where nothing is drawn.
  TColor ShownColor() const;

  // Flags of other platforms that are kept but change nothing here.
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool Value) { FParentColor = Value; }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value) { FParentFont = Value; }
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool Value) { FParentShowHint = Value; }
  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool Value) { FCtl3D = Value; }
  bool ParentCtl3D() const { return FParentCtl3D; }
  void SetParentCtl3D(bool Value) { FParentCtl3D = Value; }
  int32_t DragCursor() const { return FDragCursor; }
  void SetDragCursor(int32_t Value) { FDragCursor = Value; }
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode Value) { FDragMode = Value; }

  void BringToFront();
  void SendToBack();
  void Show();
  void Hide();
  virtual void Invalidate();
  virtual void Repaint();
  void Refresh() { Repaint(); }
  void Update();
  // Dragging a control onto another one. BeginDrag starts it (Immediate
  // false: at the first move of the mouse with its button down); with
  // DragMode dmAutomatic a press of the left button does. While the mouse
  // moves, the control under it hears OnDragOver (dsDragEnter, dsDragMove,
  // dsDragLeave; Accept starts true when it has the handler); releasing the
  // button over an accepting control fires its OnDragDrop, then the dragged
  // control's OnEndDrag with the target (nil when nothing took it).
  bool Dragging() const { return FDragging; }
  void BeginDrag(bool Immediate);
  // Ends a drag: Drop true drops on the control under the mouse if it
  // accepts, false cancels.
  void EndDrag(bool Drop);
  int32_t GetTextLen() const { return static_cast<int32_t>(Text().size()); }
  // Copies the text, at most BufSize - 1 bytes and never more than Buffer
  // already holds (its zero-terminated length), and answers the count.
  int32_t GetTextBuf(char* Buffer, int32_t BufSize) const;
  void SetTextBuf(const char* Buffer) { SetText(Buffer != nullptr ? Buffer : ""); }
  // Window messages do not exist here: answers 0.
  int32_t Perform(uint32_t, int32_t, int32_t) { return 0; }

  // The control's canvas (made on first use); the backing image shows at
  // the next paint and OnPaint draws on the widget itself.
  TCanvas* ControlCanvas();

  template <TControlEvent E>
  TMethod Event() const {
    return FEvents[E];
  }
  template <TControlEvent E>
  void SetEvent(const TMethod& Value) {
    FEvents[E] = Value;
  }
  const TMethod& EventAt(TControlEvent E) const { return FEvents[E]; }

  // The form the control sits on (itself for a form), or null.
  TForm* ParentForm();

  // --- for the widget and for descendants -----------------------------------
  // Handles an event of one of the control's widgets before Qt does; true
  // when it is consumed.
  virtual bool WidgetEvent(QWidget* Widget, QEvent* Event);
  // Paints the backing image and fires OnPaint after Qt painted Widget.
  virtual void WidgetPainted(QWidget* Widget, QPaintEvent* Event);

 protected:
  // The constructor of a descendant with its own widget.
  TControl(TComponent* AOwner, TWidgetFactory Factory);
  // Links another widget (a form's client area) to this control.
  void LinkWidget(QWidget* Widget);
  // Whether a plain mouse press and release make a click (a push button
  // clicks by itself).
  void SetClickFromMouse(bool Value) { FClickFromMouse = Value; }
  // Fires event E with Args after the sender (nothing when unassigned);
  // false when the handler freed this control.
  template <class... A>
  bool Fire(TControlEvent E, A... Args) {
    const TMethod M = FEvents[E];
    if (M.Code == nullptr) return true;
    TLifeGuard Guard(this);
    reinterpret_cast<void (*)(void*, TObject*, A...)>(M.Code)(M.Data, this, Args...);
    return Guard.Alive();
  }
  // The widget the canvas and the mouse events belong to (the client area).
  virtual QWidget* PaintWidget() const { return FWidget; }
  // Forms look at keys before their controls (KeyPreview).
  virtual bool PreviewKeys() const { return false; }
  void ApplyColor();
  void ApplyFont();
  virtual void FontChanged() { ApplyFont(); }
  // Called after the geometry changed by any means.
  virtual void Resized();
  void Notification(TComponent* AComponent, TOperation Operation) override;
  std::string FText;

 private:
  friend class TWinControl;
  bool KeyEvent(QWidget* Widget, QEvent* Event);
  bool MouseEvent(QWidget* Widget, QEvent* Event);
  // The drag under way: the mouse at Global (screen coordinates).
  bool DragMoved(const QPoint& Global);
  void DragFinished(const QPoint& Global, bool Drop);
  void SetDragTarget(TControl* Target);
  // The key handlers of this control for one key; false when it was freed.
  bool RunKeyDown(uint16_t& Key, uint8_t Shift);
  bool RunKeyPress(char& Key);

  QWidget* FWidget = nullptr;
  TWinControl* FParent = nullptr;
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TCanvas> FCanvas;
  std::array<TMethod, evControlEventCount> FEvents{};
  std::string FHint;
  TColor FColor = clDefault;
  TAlign FAlign = alNone;
  TDragMode FDragMode = dmManual;
  int32_t FDragCursor = -12;
  bool FVisible = true;
  bool FShowHint = false;
  bool FParentColor = true;
  bool FParentFont = true;
  bool FParentShowHint = true;
  bool FCtl3D = true;
  bool FParentCtl3D = true;
  bool FClickFromMouse = true;
  bool FPressed = false;
  bool FReplayingKey = false;
  bool FDragging = false;
  bool FDragStarted = false;  // the mouse has moved since BeginDrag
  bool FDragAccepted = false;
  TControl* FDragTarget = nullptr;
  int32_t FLastWidth = -1;
  int32_t FLastHeight = -1;
};

class TWinControl : public TControl {
 public:
  enum : size_t {
    vmtSetFocus = vmtControlEnd,  // void (TWinControl*)
    vmtWinControlEnd
  };

  explicit TWinControl(TComponent* AOwner = nullptr);
  ~TWinControl() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // The widget that holds the child controls' widgets.
  virtual QWidget* ClientWidget() const;
  int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
  // EListError outside 0 .. ControlCount-1.
  TControl* Controls(int32_t Index) const;
  bool ContainsControl(const TControl* Control) const;
  void InsertControl(TControl* Control) { Control->SetParent(this); }
  void RemoveControl(TControl* Control);

  int32_t Handle() const { return FHandle.Value(); }
  void SetHandle(int32_t) {}  // the number is the object's own
  bool HandleAllocated() const { return true; }
  void HandleNeeded() {}
  bool Showing() const;
  int32_t TabOrder() const;
  void SetTabOrder(int32_t Value);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value);
  TBrush* Brush() const { return FBrush.get(); }
  int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(int32_t Value) { FHelpContext = Value; }

  void SetColor(TColor Value) override;
  virtual void SetFocus();
  bool CanFocus() const;
  bool Focused() const;
  void EnableAlign();
  void DisableAlign() { ++FAlignDisabled; }
  // Lays out the aligned controls: alTop ones from the top down, alBottom
  // from the bottom up, then alLeft, alRight, and alClient in what remains.
  void Realign();
  void ScaleBy(int32_t M, int32_t D);
  void ScrollBy(int32_t DeltaX, int32_t DeltaY);
  void PaintTo(int32_t, int32_t, int32_t) {}
  void UpdateControlState() {}

 protected:
  TWinControl(TComponent* AOwner, TWidgetFactory Factory);
  void Resized() override;
  QWidget* PaintWidget() const override { return ClientWidget(); }
  // A child control moved, grew or came (a scroll box fits its content).
  virtual void ChildBoundsChanged() {}
  // Destroys the controls this one holds (last first); descendants call it
  // first in their destructors when the children need them while dying.
  void DestroyControls();

 private:
  friend class TControl;
  void Init();
  void TabOrderChanged();

  std::vector<TControl*> FControls;
  std::vector<TWinControl*> FTabList;  // windowed children in tab order
  std::unique_ptr<TBrush> FBrush;
  THandleNumber FHandle;
  int32_t FHelpContext = 0;
  int32_t FAlignDisabled = 0;
  bool FTabStop = true;
  bool FRealigning = false;
};

class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TComponent* AOwner = nullptr) : TControl(AOwner) {}
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

 protected:
  TGraphicControl(TComponent* AOwner, TWidgetFactory Factory) : TControl(AOwner, Factory) {}
};

class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  TCanvas* Canvas() { return ControlCanvas(); }

 protected:
  TCustomControl(TComponent* AOwner, TWidgetFactory Factory) : TWinControl(AOwner, Factory) {}
};

}  // namespace kest
