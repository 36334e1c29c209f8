// TControl, TWinControl, TGraphicControl, TCustomControl.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_controls.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_qtapp.h"
#include "hostlib/qt/qt_keys.h"
#include "hostlib/qt/qt_widget.h"

namespace kest {
namespace {

// The class records below store plain function addresses, so these entries take the object as
// their first argument and forward to the method inside GuardHostCall.
void InvalidateEntry(TControl* Self) {
  GuardHostCall([&] { Self->Invalidate(); });
}
void RepaintEntry(TControl* Self) {
  GuardHostCall([&] { Self->Repaint(); });
}
void SetBoundsEntry(TControl* Self, int32_t X, int32_t Y, int32_t W, int32_t H) {
  GuardHostCall([&] { Self->SetBounds(X, Y, W, H); });
}
void SetFocusEntry(TWinControl* Self) {
  GuardHostCall([&] { Self->SetFocus(); });
}

// The slot is a template argument, so each event property gets its own getter and setter and the
// table can stay constexpr.
#define KEST_CONTROL_EVENT(Name, Type, Slot) \
  MethodProp<TControl, &TControl::Event<Slot>, &TControl::SetEvent<Slot>>(Name, Type)

// Caption and Text are two names for the same getter and setter, so writing one changes the other.
constexpr TPropInfo kControlProps[] = {
    OrdProp<TControl, &TControl::Left, &TControl::SetLeft>("Left", "Integer"),
    OrdProp<TControl, &TControl::Top, &TControl::SetTop>("Top", "Integer"),
    OrdProp<TControl, &TControl::Width, &TControl::SetWidth>("Width", "Integer"),
    OrdProp<TControl, &TControl::Height, &TControl::SetHeight>("Height", "Integer"),
    StrProp<TControl, &TControl::Hint, &TControl::SetHint>("Hint", "string"),
    OrdProp<TControl, &TControl::Align, &TControl::SetAlign>("Align", "TAlign"),
    OrdProp<TControl, &TControl::Visible, &TControl::SetVisible>("Visible", "Boolean"),
    OrdProp<TControl, &TControl::Enabled, &TControl::SetEnabled>("Enabled", "Boolean"),
    OrdProp<TControl, &TControl::ShowHint, &TControl::SetShowHint>("ShowHint", "Boolean"),
    StrProp<TControl, &TControl::Text, &TControl::SetText>("Caption", "string"),
    StrProp<TControl, &TControl::Text, &TControl::SetText>("Text", "string"),
    OrdProp<TControl, &TControl::Color, &TControl::SetColor>("Color", "TColor"),
    ObjProp<TControl, &TControl::Font, &TControl::SetFont>("Font", "TFont"),
    OrdProp<TControl, &TControl::ParentColor, &TControl::SetParentColor>("ParentColor", "Boolean"),
    OrdProp<TControl, &TControl::ParentFont, &TControl::SetParentFont>("ParentFont", "Boolean"),
    OrdProp<TControl, &TControl::ParentShowHint, &TControl::SetParentShowHint>("ParentShowHint", "Boolean"),
    OrdProp<TControl, &TControl::Ctl3D, &TControl::SetCtl3D>("Ctl3D", "Boolean"),
    OrdProp<TControl, &TControl::ParentCtl3D, &TControl::SetParentCtl3D>("ParentCtl3D", "Boolean"),
    OrdProp<TControl, &TControl::DragCursor, &TControl::SetDragCursor>("DragCursor", "TCursor"),
    OrdProp<TControl, &TControl::DragMode, &TControl::SetDragMode>("DragMode", "TDragMode"),
    KEST_CONTROL_EVENT("OnClick", "TNotifyEvent", evClick),
    KEST_CONTROL_EVENT("OnDblClick", "TNotifyEvent", evDblClick),
    KEST_CONTROL_EVENT("OnMouseDown", "TMouseEvent", evMouseDown),
    KEST_CONTROL_EVENT("OnMouseMove", "TMouseMoveEvent", evMouseMove),
    KEST_CONTROL_EVENT("OnMouseUp", "TMouseEvent", evMouseUp),
    KEST_CONTROL_EVENT("OnKeyDown", "TKeyEvent", evKeyDown),
    KEST_CONTROL_EVENT("OnKeyPress", "TKeyPressEvent", evKeyPress),
    KEST_CONTROL_EVENT("OnKeyUp", "TKeyEvent", evKeyUp),
    KEST_CONTROL_EVENT("OnEnter", "TNotifyEvent", evEnter),
    KEST_CONTROL_EVENT("OnExit", "TNotifyEvent", evExit),
    KEST_CONTROL_EVENT("OnResize", "TNotifyEvent", evResize),
    KEST_CONTROL_EVENT("OnDragDrop", "TDragDropEvent", evDragDrop),
    KEST_CONTROL_EVENT("OnDragOver", "TDragOverEvent", evDragOver),
    KEST_CONTROL_EVENT("OnEndDrag", "TEndDragEvent", evEndDrag),
};

constexpr TPropInfo kWinControlProps[] = {
    OrdProp<TWinControl, &TWinControl::TabOrder, &TWinControl::SetTabOrder>("TabOrder", "TTabOrder"),
    OrdProp<TWinControl, &TWinControl::TabStop, &TWinControl::SetTabStop>("TabStop", "Boolean"),
    OrdProp<TWinControl, &TWinControl::HelpContext, &TWinControl::SetHelpContext>("HelpContext", "THelpContext"),
};

QString FromBytes(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }

}  // namespace

// --- dispatch from the widgets -------------------------------------------------

bool ControlWidgetEvent(TControl* Control, QWidget* Widget, QEvent* Event) {
  return Control->WidgetEvent(Widget, Event);
}

void ControlWidgetPainted(TControl* Control, QWidget* Widget, QPaintEvent* Event) {
  Control->WidgetPainted(Widget, Event);
}

// --- TControl ------------------------------------------------------------------

TClass TControl::StaticClass() {
  static const TClassRec Rec("TControl", TComponent::StaticClass(), &AllocateInstance<TControl>, kControlProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TControl>)},
                              {vmtInvalidate, CodeAddress(&InvalidateEntry)},
                              {vmtRepaint, CodeAddress(&RepaintEntry)},
                              {vmtSetBounds, CodeAddress(&SetBoundsEntry)}});
  return &Rec;
}

TControl::TControl(TComponent* AOwner) : TControl(AOwner, &MakeWidget<QWidget>) {}

// Derived classes choose their widget through Factory. The application check comes first because
// Qt cannot create a widget before the application object exists.
TControl::TControl(TComponent* AOwner, TWidgetFactory Factory) : TComponent(AOwner) {
  RequireQtApplication("a control");
  FWidget = Factory();
  LinkWidget(FWidget);
  // Without tracking Qt reports moves only while a button is held, and OnMouseMove would miss the
  // rest.
  FWidget->setMouseTracking(true);
  FFont = std::make_unique<TFont>();
  FFont->SetPartOf(this);
  FFont->SetOwnerNotify([this] { FontChanged(); });
}

TControl::~TControl() {
  // The control takes itself out of both lists of its parent. DestroyControls depends on this: its
  // loop ends only because each deleted child leaves FControls.
  if (FParent != nullptr) {
    auto& L = FParent->FControls;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
    auto& T = FParent->FTabList;
    T.erase(std::remove(T.begin(), T.end(), static_cast<TControl*>(this)), T.end());
    FParent = nullptr;
  }
  // The canvas was attached to a widget of this control, so it goes before that widget does.
  FCanvas.reset();
  // Cut every link back to this control: the widgets may live a moment
  // longer than the control.
  for (QWidget* W : FWidget->findChildren<QWidget*>())
    if (auto* L = dynamic_cast<TWidgetLink*>(W); L != nullptr && L->Control() == this) L->SetControl(nullptr);
  if (auto* L = dynamic_cast<TWidgetLink*>(FWidget)) L->SetControl(nullptr);
  if (TWidgetLink::DispatchDepth() > 0) {
    // Qt is inside an event of some widget, perhaps this one or a child:
    // delete the widget once that event is over.
    FWidget->hide();
    FWidget->deleteLater();
  } else {
    delete FWidget;
  }
  FWidget = nullptr;
}

void TControl::LinkWidget(QWidget* Widget) {
  // A widget that does not derive from TWidgetLink is left alone, so it will not report its events
  // through a link.
  if (auto* L = dynamic_cast<TWidgetLink*>(Widget)) L->SetControl(this);
}

int32_t TControl::Left() const { return FWidget->x(); }
int32_t TControl::Top() const { return FWidget->y(); }
int32_t TControl::Width() const { return FWidget->width(); }
int32_t TControl::Height() const { return FWidget->height(); }

// Negative sizes become 0. The OnResize handler that Resized may run can destroy this control, so
// the guard is asked before any field is read again.
void TControl::SetBounds(int32_t X, int32_t Y, int32_t W, int32_t H) {
  W = std::max(W, 0);
  H = std::max(H, 0);
  // For a window, move() counts the frame as x() and y() do, so Left and Top read back on the same
  // terms. setGeometry() would place the area inside the frame instead.
  if (FWidget->isWindow()) {
    FWidget->move(X, Y);
    FWidget->resize(W, H);
  } else {
    FWidget->setGeometry(X, Y, W, H);
  }
  // A hidden widget hears of its new size only when it is shown.
  TLifeGuard Guard(this);
  Resized();
  if (!Guard.Alive() || FParent == nullptr) return;
  // An aligned control is put back at its edge, where its new height or width may shift its
  // neighbours. Realign sets the widget geometry directly and does not come back through
  // SetBounds.
  if (FAlign != alNone) FParent->Realign();
  FParent->ChildBoundsChanged();
}

int32_t TControl::ClientWidth() const { return PaintWidget()->width(); }
int32_t TControl::ClientHeight() const { return PaintWidget()->height(); }
// Adds what lies between the outer and the client size: with Width 110 and ClientWidth 100, asking
// for 200 sets the width to 210.
void TControl::SetClientWidth(int32_t Value) { SetWidth(Value + Width() - ClientWidth()); }
void TControl::SetClientHeight(int32_t Value) { SetHeight(Value + Height() - ClientHeight()); }

void TControl::Resized() {
  // SetBounds, Qt's resize event and Realign can all report the same change. Comparing with the
  // last size makes OnResize fire once for it, and storing the size before Fire keeps that true
  // when the handler resizes the control again.
  if (FWidget->width() == FLastWidth && FWidget->height() == FLastHeight) return;
  FLastWidth = FWidget->width();
  FLastHeight = FWidget->height();
  Fire(evResize);
}

void TControl::SetAlign(TAlign Value) {
  // A value beyond alClient is ignored without an error.
  if (Value > alClient || Value == FAlign) return;
  FAlign = Value;
  if (FParent != nullptr) FParent->Realign();
}

void TControl::SetVisible(bool Value) {
  // The wish is stored even without a parent, and SetParent applies it later. An aligned control
  // then causes a new layout, since Realign gives hidden controls no room.
  FVisible = Value;
  if (FParent != nullptr) FWidget->setVisible(Value);  // without parent nothing shows
  if (FParent != nullptr && FAlign != alNone) FParent->Realign();
}

// This attribute tells only whether the widget itself was disabled. isEnabled() would also be
// false under a disabled parent, which CanFocus checks by walking up the chain.
bool TControl::Enabled() const { return !FWidget->testAttribute(Qt::WA_ForceDisabled); }
void TControl::SetEnabled(bool Value) { FWidget->setEnabled(Value); }

void TControl::SetHint(const std::string& Value) {
  FHint = Value;
  FWidget->setToolTip(FromBytes(Value));
}

void TControl::SetShowHint(bool Value) { FShowHint = Value; }

void TControl::SetParent(TWinControl* Value) {
  if (Value == FParent) return;
  // The walk starts at Value itself, so it catches both a control made its own parent and one
  // placed inside its own child. It runs before anything is changed, so a throw leaves the old
  // parent in place.
  for (TControl* P = Value; P != nullptr; P = P->FParent)
    if (P == this) throw EInvalidOperation("Control cannot have itself or a child as parent");
  if (FParent != nullptr) {
    TWinControl* Old = FParent;
    auto& L = Old->FControls;
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
    auto& T = Old->FTabList;
    T.erase(std::remove(T.begin(), T.end(), static_cast<TControl*>(this)), T.end());
    // The control has left the lists and the parent link by the time the old parent lays out its
    // remaining children, so they can take the room it gives up.
    FParent = nullptr;
    Old->Realign();
  }
  // Qt's setParent moves the widget to (0, 0) and hides it. The geometry is therefore saved here
  // and set again below, followed by the visibility.
  const QRect G = FWidget->geometry();
  FWidget->setParent(Value != nullptr ? Value->ClientWidget() : nullptr);
  // Without a parent the widget stays hidden, as setParent left it.
  if (Value == nullptr) return;
  FParent = Value;
  Value->FControls.push_back(this);
  // Only windowed controls take part in the tab order; a new one goes to its end.
  if (auto* W = dynamic_cast<TWinControl*>(this)) {
    Value->FTabList.push_back(W);
    Value->TabOrderChanged();
  }
  FWidget->setGeometry(G);
  FWidget->setVisible(FVisible);
  Value->Realign();
  Value->ChildBoundsChanged();
}

void TControl::SetText(const std::string& Value) { FText = Value; }

void TControl::SetColor(TColor Value) {
  FColor = Value;
  ApplyColor();
}

void TControl::ApplyColor() {
  QWidget* W = PaintWidget();
  QPalette P = W->palette();
  if (FColor == clDefault) {
    // An empty palette lets the widget inherit its colours again, but it also drops the text
    // colour, which ApplyFont then puts back.
    W->setPalette(QPalette());
    W->setAutoFillBackground(false);
    if (W != FWidget) W->setAutoFillBackground(true);
    ApplyFont();
    return;
  }
  P.setColor(W->backgroundRole(), ColorToQColor(FColor));
  W->setPalette(P);
  W->setAutoFillBackground(true);
  // When the painted widget is an inner one, the outer widget gets the same colour so that the
  // area around it matches.
  if (W != FWidget) {
    QPalette O = FWidget->palette();
    O.setColor(FWidget->backgroundRole(), ColorToQColor(FColor));
    FWidget->setPalette(O);
  }
}

// Gives the colour actually seen: clDefault and clNone are looked up in the palette. Both paths
// end in QColorToColor, so results can be compared with each other, as the brush code in
// TWinControl does.
TColor TControl::ShownColor() const {
  if (FColor != clDefault && FColor != clNone) return QColorToColor(ColorToQColor(FColor));
  const QWidget* W = PaintWidget();
  return QColorToColor(W->palette().color(W->backgroundRole()));
}

void TControl::SetFont(TFont* Value) {
  // The control keeps its own font object and passes Value to Assign, so the caller's object is
  // not taken over. Null and the control's own font change nothing.
  if (Value != nullptr && Value != FFont.get()) FFont->Assign(Value);
}

void TControl::ApplyFont() {
  FWidget->setFont(FFont->ToQFont());
  QPalette P = FWidget->palette();
  // Qt widgets draw text with different palette roles, labels, entry fields and buttons among
  // them, so the colour goes into each of the three set here.
  const QColor Text = ColorToQColor(FFont->Color(), P.color(FWidget->foregroundRole()));
  P.setColor(FWidget->foregroundRole(), Text);
  P.setColor(QPalette::Text, Text);
  P.setColor(QPalette::ButtonText, Text);
  FWidget->setPalette(P);
}

void TControl::BringToFront() {
  // Windows of the offscreen platform have no stacking order.
  if (FWidget->isWindow() && QGuiApplication::platformName() == QStringLiteral("offscreen")) return;
  FWidget->raise();
  if (FWidget->isWindow()) FWidget->activateWindow();
}

void TControl::SendToBack() { FWidget->lower(); }
void TControl::Show() {
  SetVisible(true);
  BringToFront();
}
void TControl::Hide() { SetVisible(false); }
void TControl::Invalidate() { PaintWidget()->update(); }
// Unlike Invalidate, which only schedules a paint, this one paints before it returns.
void TControl::Repaint() { PaintWidget()->repaint(); }
// Qt posts scheduled paints to the window as update requests; sending them now carries out pending
// Invalidate calls without running other events.
void TControl::Update() { QCoreApplication::sendPostedEvents(FWidget->window(), QEvent::UpdateRequest); }

int32_t TControl::GetTextBuf(char* Buffer, int32_t BufSize) const {
  if (Buffer == nullptr || BufSize <= 0) return 0;
  const std::string T = Text();
  // The buffer's room is what it holds now: never write past that.
  const size_t Room = std::strlen(Buffer);
  // The buffer must hold a terminated string on entry. With 10 bytes of text, a BufSize of 8 and 5
  // characters in the buffer, N is 5 and the new terminator lands where the old one stood.
  const size_t N = std::min({T.size(), static_cast<size_t>(BufSize - 1), Room});
  std::memcpy(Buffer, T.data(), N);
  Buffer[N] = '\0';
  return static_cast<int32_t>(N);
}

// The canvas is made on first use, so a control nobody draws on has no backing image. Its
// background function asks for ShownColor at each call and so follows colour changes.
TCanvas* TControl::ControlCanvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TCanvas>();
    FCanvas->SetPartOf(this);
    FCanvas->Attach(PaintWidget(), [this] { return ShownColor(); });
  }
  return FCanvas.get();
}

TForm* TControl::ParentForm() {
  TControl* C = this;
  while (C->FParent != nullptr) C = C->FParent;
  // Gives null when the topmost control is not a form, for example while a control has no parent
  // yet; callers must allow for that.
  return dynamic_cast<TForm*>(C);
}

void TControl::WidgetPainted(QWidget* Widget, QPaintEvent*) {
  QWidget* Target = PaintWidget();
  // What a scroll area shows is painted on its viewport, so the painter has to open there.
  if (auto* Area = qobject_cast<QAbstractScrollArea*>(Target)) Target = Area->viewport();
  if (Widget != PaintWidget() || (!FCanvas && !FEvents[evPaint].Assigned())) return;
  QPainter P(Target);
  // The stored drawing comes first, so what the OnPaint handler draws lies on top of it.
  if (FCanvas) FCanvas->PaintBacking(P);
  if (!FEvents[evPaint].Assigned()) return;
  TCanvas* C = ControlCanvas();
  C->BeginPaint(&P);
  TLifeGuard Guard(this);
  Fire(evPaint);
  // If the handler destroyed the control, the canvas C went with it and must not be touched.
  if (Guard.Alive()) C->EndPaint();
}

// A true result ends the handling of the event. Focus and size changes count only for the
// control's outer widget, so an inner widget does not cause a second OnEnter, OnExit or OnResize.
bool TControl::WidgetEvent(QWidget* Widget, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: return MouseEvent(Widget, Event);
    case QEvent::KeyPress:
    case QEvent::KeyRelease: return KeyEvent(Widget, Event);
    case QEvent::FocusIn:
      if (Widget == FWidget) return !Fire(evEnter);
      return false;
    case QEvent::FocusOut:
      if (Widget == FWidget) return !Fire(evExit);
      return false;
    case QEvent::Resize:
      if (Widget == FWidget) {
        TLifeGuard Guard(this);
        Resized();
        return !Guard.Alive();
      }
      return false;
    default: return false;
  }
}

bool TControl::MouseEvent(QWidget* Widget, QEvent* Event) {
  auto* M = static_cast<QMouseEvent*>(Event);
  // A mouse event nobody took travels up to the parent widgets: the control
  // under the mouse had it already.
  // Qt hands each parent a copy: the copies share the time, the kind and
  // the place on the screen.
  static quint64 LastTime = 0;
  static QEvent::Type LastType = QEvent::None;
  static QPointF LastAt;
  if (LastTime == M->timestamp() && LastType == Event->type() && LastAt == M->globalPosition()) return false;
  LastTime = M->timestamp();
  LastType = Event->type();
  LastAt = M->globalPosition();
  // Positions are in the client area's coordinates.
  const QPoint At = PaintWidget()->mapFrom(Widget->window(), Widget->mapTo(Widget->window(), M->position().toPoint()));
  const auto X = static_cast<int32_t>(At.x());
  const auto Y = static_cast<int32_t>(At.y());
  uint8_t Shift = ShiftState(M->modifiers(), M->buttons());
  // Any button other than right and middle is reported as left. Moves carry no button of their
  // own, and OnMouseMove is not given this value.
  const uint8_t Button = M->button() == Qt::RightButton ? mbRight : M->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
  const QPoint Global = M->globalPosition().toPoint();
  // During a drag the moves and the release belong to the drag, so OnMouseMove, OnMouseUp and
  // OnClick do not fire for them.
  if (FDragging && Event->type() == QEvent::MouseMove) return DragMoved(Global);
  if (FDragging && Event->type() == QEvent::MouseButtonRelease) {
    DragFinished(Global, true);
    FPressed = false;
    return true;
  }
  switch (Event->type()) {
    case QEvent::MouseButtonPress: {
      FPressed = M->button() == Qt::LeftButton;
      TLifeGuard Guard(this);
      if (!Fire(evMouseDown, Button, Shift, X, Y)) return true;
      // Automatic dragging begins as not started: only a move starts it. A release without any
      // move in between therefore drops on nothing.
      if (FPressed && FDragMode == dmAutomatic && Guard.Alive()) BeginDrag(false);
      return false;
    }
    case QEvent::MouseButtonDblClick:
      // Qt sends this event in place of the second press, so OnMouseDown fires here too, marked
      // with ssDouble. FPressed stays false, and the release that follows causes no further
      // OnClick.
      Shift |= ssDouble;
      if (!Fire(evMouseDown, Button, Shift, X, Y)) return true;
      return !Fire(evDblClick);
    case QEvent::MouseButtonRelease: {
      // A click needs the left button pressed on this control and released within its painted
      // area. It is worked out before OnMouseUp, as FPressed is cleared first and the handler
      // could change the rest.
      const bool Click =
          FClickFromMouse && FPressed && M->button() == Qt::LeftButton && PaintWidget()->rect().contains(At);
      FPressed = false;
      if (!Fire(evMouseUp, Button, Shift, X, Y)) return true;
      return Click && !Fire(evClick);
    }
    default: return !Fire(evMouseMove, Shift, X, Y);
  }
}

// The key goes to the handler by pointer so that it can be changed; KeyEvent takes a zero written
// there as a key used up.
bool TControl::RunKeyDown(uint16_t& Key, uint8_t Shift) { return Fire(evKeyDown, &Key, Shift); }
bool TControl::RunKeyPress(char& Key) { return Fire(evKeyPress, &Key); }

// The order is the form with key preview first, then this control, with key down before key press.
// Each step can end the event by clearing the key, and the guard is asked after each preview call,
// as a form's handler may destroy this control.
bool TControl::KeyEvent(QWidget* Widget, QEvent* Event) {
  auto* K = static_cast<QKeyEvent*>(Event);
  if (FReplayingKey) return false;
  // A key the focused child did not use travels up to its parents: only the
  // control that got it first (or a form with KeyPreview) handles it.
  const QWidget* Focus = QApplication::focusWidget();
  if (Focus != nullptr && Focus != Widget && Widget->isAncestorOf(Focus)) return false;
  TForm* Form = ParentForm();
  TControl* FormControl = Form;
  TControl* Preview =
      FormControl != nullptr && FormControl != this && FormControl->PreviewKeys() ? FormControl : nullptr;
  TLifeGuard Self(this);
  uint16_t Key = VirtualKey(K->key());
  const uint8_t Shift = ShiftState(K->modifiers(), Qt::NoButton);
  // Some keys have no virtual code and start as zero, so a zero afterwards means swallowed only if
  // there was a code before.
  const bool HadKey = Key != 0;
  if (Event->type() == QEvent::KeyRelease) {
    if (Preview != nullptr && !Preview->Fire(evKeyUp, &Key, Shift)) return true;
    if (!Self.Alive() || (HadKey && Key == 0)) return true;
    if (!Fire(evKeyUp, &Key, Shift)) return true;
    return HadKey && Key == 0;
  }
  if (Preview != nullptr && !Preview->RunKeyDown(Key, Shift)) return true;
  if (!Self.Alive()) return true;
  if (HadKey && Key == 0) return true;
  if (!RunKeyDown(Key, Shift)) return true;
  if (HadKey && Key == 0) return true;
  // The length is counted in UTF-8 bytes: "a" has one and goes on to OnKeyPress, while "é" has two
  // and is left to Qt.
  const QByteArray Typed = K->text().toUtf8();
  if (Typed.size() != 1) return false;  // no single-byte character: nothing to press
  char C = Typed[0];
  const char Original = C;
  if (Preview != nullptr && !Preview->RunKeyPress(C)) return true;
  if (!Self.Alive()) return true;
  if (!RunKeyPress(C)) return true;
  if (C == 0) return true;
  if (C == Original) return false;
  // The handler chose another character: type that one instead.
  QKeyEvent Replaced(K->type(), 0, K->modifiers(), QString(QChar::fromLatin1(C)));
  // The replacement comes back into KeyEvent through the widget. The flag makes that call return
  // at once, so the widget types the character without the handlers running again; returning true
  // then drops the original key.
  FReplayingKey = true;
  QCoreApplication::sendEvent(Widget, &Replaced);
  if (Self.Alive()) FReplayingKey = false;
  return true;
}

// The control a widget belongs to (its nearest linked ancestor), or null.
static TControl* ControlAt(QWidget* W) {
  for (; W != nullptr; W = W->parentWidget())
    if (auto* L = dynamic_cast<TWidgetLink*>(W); L != nullptr && L->Control() != nullptr) return L->Control();
  return nullptr;
}

void TControl::BeginDrag(bool Immediate) {
  if (FDragging) return;
  FDragging = true;
  // An immediate drag can drop without any movement; otherwise DragMoved sets this at the first
  // move.
  FDragStarted = Immediate;
  FDragAccepted = false;
  SetDragTarget(nullptr);
}

void TControl::EndDrag(bool Drop) {
  // With Drop false the drag is cancelled: OnEndDrag still fires, with a null target.
  if (FDragging) DragFinished(QCursor::pos(), Drop);
}

void TControl::SetDragTarget(TControl* Target) {
  if (FDragTarget == Target) return;
  // The target may be destroyed during the drag, so this control asks to be notified and withdraws
  // that request when the target changes. Dragging over itself needs no such request.
  if (FDragTarget != nullptr && FDragTarget != this) FDragTarget->RemoveFreeNotification(this);
  FDragTarget = Target;
  if (Target != nullptr && Target != this) Target->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The pointer is cleared directly, since SetDragTarget would call into the component that is
  // just being removed.
  if (Operation == opRemove && AComponent == FDragTarget) FDragTarget = nullptr;
}

bool TControl::DragMoved(const QPoint& Global) {
  FDragStarted = true;
  TLifeGuard Self(this);
  TControl* Over = ControlAt(QApplication::widgetAt(Global));
  auto Ask = [&](TControl* T, uint8_t State) {
    const QPoint At = T->PaintWidget()->mapFromGlobal(Global);
    // A control with an OnDragOver handler accepts unless the handler says no; one without a
    // handler refuses. A target destroyed by its own handler also counts as refusing.
    bool Accept = T->FEvents[evDragOver].Assigned();
    TLifeGuard Target(T);
    T->Fire(evDragOver, static_cast<TObject*>(this), static_cast<int32_t>(At.x()), static_cast<int32_t>(At.y()), State,
            &Accept);
    return Target.Alive() && Accept;
  };
  // On a change of control the old target hears of the leave before the new one hears of the
  // enter. The leave handler may destroy this control, hence the check before the target is
  // stored.
  if (Over != FDragTarget) {
    if (FDragTarget != nullptr) Ask(FDragTarget, dsDragLeave);
    if (!Self.Alive()) return true;
    SetDragTarget(Over);
    FDragAccepted = Over != nullptr && Ask(Over, dsDragEnter);
  } else if (Over != nullptr) {
    FDragAccepted = Ask(Over, dsDragMove);
  }
  if (Self.Alive()) FWidget->setCursor(FDragAccepted ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
  return true;
}

void TControl::DragFinished(const QPoint& Global, bool Drop) {
  TLifeGuard Self(this);
  if (Drop && FDragStarted) DragMoved(Global);  // the last position decides
  if (!Self.Alive()) return;
  FDragging = false;
  FWidget->unsetCursor();
  // The target is kept in a local, as SetDragTarget(nullptr) clears the field before the handlers
  // run. It is null for a cancelled, unstarted or refused drag.
  TControl* Target = Drop && FDragStarted && FDragAccepted ? FDragTarget : nullptr;
  SetDragTarget(nullptr);
  int32_t X = 0;
  int32_t Y = 0;
  if (Target != nullptr) {
    const QPoint At = Target->PaintWidget()->mapFromGlobal(Global);
    X = At.x();
    Y = At.y();
    TLifeGuard TargetGuard(Target);
    Target->Fire(evDragDrop, static_cast<TObject*>(this), X, Y);
    // If the drop handler destroyed the target, OnEndDrag reports null in its place. Without a
    // target X and Y stay 0.
    if (!TargetGuard.Alive()) Target = nullptr;
    if (!Self.Alive()) return;
  }
  Fire(evEndDrag, static_cast<TObject*>(Target), X, Y);
}

// --- TWinControl -----------------------------------------------------------------

TClass TWinControl::StaticClass() {
  static const TClassRec Rec(
      "TWinControl", TControl::StaticClass(), &AllocateInstance<TWinControl>, kWinControlProps,
      {{vmtCreate, CodeAddress(&ComponentCreateEntry<TWinControl>)}, {vmtSetFocus, CodeAddress(&SetFocusEntry)}});
  return &Rec;
}

TWinControl::TWinControl(TComponent* AOwner) : TWinControl(AOwner, &MakeWidget<QWidget>) {}

TWinControl::TWinControl(TComponent* AOwner, TWidgetFactory Factory) : TControl(AOwner, Factory) { Init(); }

void TWinControl::Init() {
  FBrush = std::make_unique<TBrush>();
  FBrush->SetPartOf(this);
  // The colour is set before the notify function is installed, so this first assignment does not
  // run back into the control.
  FBrush->SetColor(ShownColor());
  FBrush->SetOwnerNotify([this] {
    // Brush and control colour follow each other. The comparison stops the exchange once both
    // agree, and the call to TControl's version avoids writing the brush again from here.
    if (FBrush->Color() != ShownColor()) TControl::SetColor(FBrush->Color());
  });
}

// The children go while FControls still exists, because each one removes itself from that list.
TWinControl::~TWinControl() { DestroyControls(); }

void TWinControl::DestroyControls() {
  while (!FControls.empty()) delete FControls.back();  // each leaves the list as it goes
}

QWidget* TWinControl::ClientWidget() const { return Widget(); }

TControl* TWinControl::Controls(int32_t Index) const {
  if (Index < 0 || Index >= ControlCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FControls[static_cast<size_t>(Index)];
}

bool TWinControl::ContainsControl(const TControl* Control) const {
  for (const TControl* C = Control; C != nullptr; C = C->Parent())
    if (C == this) return true;
  return false;
}

void TWinControl::RemoveControl(TControl* Control) {
  // The control is only detached, not deleted, and one that belongs to another parent is left
  // alone.
  if (Control != nullptr && Control->Parent() == this) Control->SetParent(nullptr);
}

// True only if all ancestors are visible as well, whereas Visible tells just the control's own
// setting.
bool TWinControl::Showing() const { return Widget()->isVisible(); }

int32_t TWinControl::TabOrder() const {
  if (Parent() == nullptr) return -1;
  const auto& T = Parent()->FTabList;
  return static_cast<int32_t>(std::find(T.begin(), T.end(), this) - T.begin());
}

void TWinControl::SetTabOrder(int32_t Value) {
  if (Parent() == nullptr) return;
  auto& T = Parent()->FTabList;
  T.erase(std::remove(T.begin(), T.end(), this), T.end());
  // The limit is taken after the removal. With A, B, C, moving A to 5 leaves two entries, so 5
  // becomes 2 and the order is B, C, A.
  const auto At = static_cast<size_t>(std::clamp<int32_t>(Value, 0, static_cast<int32_t>(T.size())));
  T.insert(T.begin() + static_cast<std::ptrdiff_t>(At), this);
  Parent()->TabOrderChanged();
}

void TWinControl::TabOrderChanged() {
  // Qt takes the order in pairs: A, B, C gives (A, B) and (B, C). Lists of none or one need
  // nothing.
  for (size_t I = 1; I < FTabList.size(); ++I) QWidget::setTabOrder(FTabList[I - 1]->Widget(), FTabList[I]->Widget());
}

void TWinControl::SetTabStop(bool Value) {
  FTabStop = Value;
  // Without a tab stop the control can still be focused by a click. A widget that takes no focus
  // at all stays that way.
  if (Widget()->focusPolicy() != Qt::NoFocus) Widget()->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  // Focus within an inactive window has no effect until that window becomes active.
  if (Widget()->isWindow()) Widget()->activateWindow();
  Widget()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::CanFocus() const {
  for (const TControl* C = this; C != nullptr; C = C->Parent())
    if (!C->Visible() || !C->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return Widget()->hasFocus(); }

void TWinControl::EnableAlign() {
  // Calls nest: only the one that brings the count back to 0 lays out the children, and a surplus
  // call does nothing.
  if (FAlignDisabled > 0 && --FAlignDisabled == 0) Realign();
}

void TWinControl::Realign() {
  // Resized below runs handlers that may move children and so ask for another layout; the flag
  // turns such nested calls away.
  if (FAlignDisabled > 0 || FRealigning) return;
  FRealigning = true;
  // R is the room still free, and each placed control cuts its strip off. In 200 by 100, a top
  // control 20 high gets 200 by 20, a left one 50 wide gets 50 by 80, and a client control the
  // remaining 150 by 80.
  QRect R = ClientWidget()->rect();
  auto Place = [&](TAlign A, auto Less) {
    std::vector<TControl*> L;
    for (TControl* C : FControls)
      if (C->Align() == A && C->Visible()) L.push_back(C);
    // A separate list is sorted so that FControls keeps its order; controls at equal positions
    // stay in that order.
    std::stable_sort(L.begin(), L.end(), Less);
    for (TControl* C : L) {
      switch (A) {
        case alTop:
          C->Widget()->setGeometry(R.left(), R.top(), R.width(), C->Height());
          R.setTop(R.top() + C->Height());
          break;
        case alBottom:
          // QRect's bottom() is the last row inside, hence the + 1: with rows 0 to 99 and a height
          // of 20 the control starts at 80, and R then ends at 79.
          C->Widget()->setGeometry(R.left(), R.bottom() + 1 - C->Height(), R.width(), C->Height());
          R.setBottom(R.bottom() - C->Height());
          break;
        case alLeft:
          C->Widget()->setGeometry(R.left(), R.top(), C->Width(), R.height());
          R.setLeft(R.left() + C->Width());
          break;
        case alRight:
          C->Widget()->setGeometry(R.right() + 1 - C->Width(), R.top(), C->Width(), R.height());
          R.setRight(R.right() - C->Width());
          break;
        // The edges may have taken more than there was, so negative sizes become 0. R is not
        // reduced here, and several client controls share the same area.
        default: C->Widget()->setGeometry(R.left(), R.top(), std::max(R.width(), 0), std::max(R.height(), 0)); break;
      }
      C->Resized();
    }
  };
  // The control nearest the edge is placed first, so moving one past another swaps their places.
  Place(alTop, [](TControl* A, TControl* B) { return A->Top() < B->Top(); });
  Place(alBottom, [](TControl* A, TControl* B) { return A->Top() > B->Top(); });
  Place(alLeft, [](TControl* A, TControl* B) { return A->Left() < B->Left(); });
  Place(alRight, [](TControl* A, TControl* B) { return A->Left() > B->Left(); });
  Place(alClient, [](TControl*, TControl*) { return false; });
  FRealigning = false;
}

void TWinControl::Resized() {
  TLifeGuard Guard(this);
  TControl::Resized();
  // The layout follows OnResize, so positions and sizes set by the handler are taken into account.
  // It runs even when the size did not change.
  if (Guard.Alive()) Realign();
}

void TWinControl::SetColor(TColor Value) {
  TControl::SetColor(Value);
  // FBrush is null until Init has run, and a colour can be set before that.
  if (FBrush && FBrush->Color() != ShownColor()) FBrush->SetColor(ShownColor());
}

// Scales the children and, through them, their own children; the control itself keeps its size.
void TWinControl::ScaleBy(int32_t M, int32_t D) {
  if (D == 0) return;
  // The product is formed in 64 bits: 100000 times 30000 would not fit in 32. Fractions are cut
  // off, so 101 scaled by 3 / 2 gives 151.
  auto Scale = [&](int32_t V) { return static_cast<int32_t>(static_cast<int64_t>(V) * M / D); };
  DisableAlign();
  // The loop runs over a copy, because SetBounds may run a handler that changes FControls and
  // would upset its iterators.
  for (TControl* C : std::vector<TControl*>(FControls)) {
    C->SetBounds(Scale(C->Left()), Scale(C->Top()), Scale(C->Width()), Scale(C->Height()));
    if (auto* W = dynamic_cast<TWinControl*>(C)) W->ScaleBy(M, D);
  }
  EnableAlign();
}

void TWinControl::ScrollBy(int32_t DeltaX, int32_t DeltaY) {
  // The widgets are moved directly: sizes stay the same, and no new layout pulls aligned children
  // back.
  for (TControl* C : FControls) C->Widget()->move(C->Left() + DeltaX, C->Top() + DeltaY);
}

// --- TGraphicControl, TCustomControl ---------------------------------------------

TClass TGraphicControl::StaticClass() {
  static const TClassRec Rec("TGraphicControl", TControl::StaticClass(), &AllocateInstance<TGraphicControl>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TGraphicControl>)}});
  return &Rec;
}

TClass TCustomControl::StaticClass() {
  static const TClassRec Rec("TCustomControl", TWinControl::StaticClass(), &AllocateInstance<TCustomControl>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TCustomControl>)}});
  return &Rec;
}

}  // namespace kest
