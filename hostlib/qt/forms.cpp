// Scroll bars of scrolling controls, scroll boxes and forms.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_menus.h"
#include "hostlib/qt/kest_stdctrls.h"
#include "hostlib/qt/qt_text.h"
#include "hostlib/qt/qt_widget.h"

namespace kest {
namespace {

// Constructor entry for the vmtCreateNew slot. A descendant of TForm is made through its own class
// record and given its owner afterwards; a null class, TForm itself or an unrelated class yields a
// plain TForm.
TObject* CreateNewEntry(TClass Class, uint32_t, TComponent* AOwner, int32_t Dummy) {
  return GuardHostCall([&]() -> TObject* {
    // A descendant's class (the one a script named) still gets a form.
    if (Class != nullptr && Class != TForm::StaticClass() && Class->InheritsFrom(TForm::StaticClass())) {
      auto* F = static_cast<TForm*>(Class->NewInstance());
      if (AOwner != nullptr) AOwner->InsertComponent(F);
      return F;
    }
    return new TForm(AOwner, Dummy);
  });
}

constexpr TPropInfo kScrollBarProps[] = {
    OrdProp<TControlScrollBar, &TControlScrollBar::Margin, &TControlScrollBar::SetMargin>("Margin", "Word"),
    OrdProp<TControlScrollBar, &TControlScrollBar::Increment, &TControlScrollBar::SetIncrement>("Increment",
                                                                                                "TScrollBarInc"),
    OrdProp<TControlScrollBar, &TControlScrollBar::Range, &TControlScrollBar::SetRange>("Range", "Integer"),
    OrdProp<TControlScrollBar, &TControlScrollBar::Position, &TControlScrollBar::SetPosition>("Position", "Integer"),
    OrdProp<TControlScrollBar, &TControlScrollBar::Tracking, &TControlScrollBar::SetTracking>("Tracking", "Boolean"),
    OrdProp<TControlScrollBar, &TControlScrollBar::Visible, &TControlScrollBar::SetVisible>("Visible", "Boolean"),
};

constexpr TPropInfo kScrollingProps[] = {
    ObjProp<TScrollingWinControl, &TScrollingWinControl::HorzScrollBar, &TScrollingWinControl::SetHorzScrollBar>(
        "HorzScrollBar", "TControlScrollBar"),
    ObjProp<TScrollingWinControl, &TScrollingWinControl::VertScrollBar, &TScrollingWinControl::SetVertScrollBar>(
        "VertScrollBar", "TControlScrollBar"),
    OrdProp<TScrollingWinControl, &TScrollingWinControl::AutoScroll, &TScrollingWinControl::SetAutoScroll>("AutoScroll",
                                                                                                           "Boolean"),
};

constexpr TPropInfo kScrollBoxProps[] = {
    OrdProp<TScrollBox, &TScrollBox::BorderStyle, &TScrollBox::SetBorderStyle>("BorderStyle", "TBorderStyle"),
};

// The ev* slots named here are the ones the form passes to Fire, so an event property and its Fire
// call must use the same slot.
constexpr TPropInfo kFormProps[] = {
    ObjProp<TForm, &TForm::ActiveControl, &TForm::SetActiveControl>("ActiveControl", "TWinControl"),
    OrdProp<TForm, &TForm::BorderIcons, &TForm::SetBorderIcons>("BorderIcons", "TBorderIcons"),
    OrdProp<TForm, &TForm::BorderStyle, &TForm::SetBorderStyle>("BorderStyle", "TFormBorderStyle"),
    OrdProp<TForm, &TForm::FormStyle, &TForm::SetFormStyle>("FormStyle", "TFormStyle"),
    OrdProp<TForm, &TForm::KeyPreview, &TForm::SetKeyPreview>("KeyPreview", "Boolean"),
    OrdProp<TForm, &TForm::Position, &TForm::SetPosition>("Position", "TPosition"),
    OrdProp<TForm, &TForm::PixelsPerInch, &TForm::SetPixelsPerInch>("PixelsPerInch", "Integer"),
    OrdProp<TForm, &TForm::PrintScale, &TForm::SetPrintScale>("PrintScale", "TPrintScale"),
    OrdProp<TForm, &TForm::Scaled, &TForm::SetScaled>("Scaled", "Boolean"),
    OrdProp<TForm, &TForm::WindowState, &TForm::SetWindowState>("WindowState", "TWindowState"),
    OrdProp<TForm, &TForm::ModalResult, &TForm::SetModalResult>("ModalResult", "TModalResult"),
    KEST_EVENT_PROP(TForm, "OnActivate", "TNotifyEvent", evActivate),
    KEST_EVENT_PROP(TForm, "OnDeactivate", "TNotifyEvent", evDeactivate),
    KEST_EVENT_PROP(TForm, "OnClose", "TCloseEvent", evClose),
    KEST_EVENT_PROP(TForm, "OnCloseQuery", "TCloseQueryEvent", evCloseQuery),
    KEST_EVENT_PROP(TForm, "OnCreate", "TNotifyEvent", evCreate),
    KEST_EVENT_PROP(TForm, "OnDestroy", "TNotifyEvent", evDestroy),
    KEST_EVENT_PROP(TForm, "OnHide", "TNotifyEvent", evHide),
    KEST_EVENT_PROP(TForm, "OnShow", "TNotifyEvent", evShow),
    KEST_EVENT_PROP(TForm, "OnPaint", "TNotifyEvent", evPaint),
};

}  // namespace

// Deletes a released form when Qt gets to it, unless someone deleted the
// form before (the form then tells it with Forget).
class TFormReleaser : public QObject {
 public:
  explicit TFormReleaser(TForm* Form) : FForm(Form) {}
  // Deleting the form runs its destructor, which calls Forget on this same releaser. If the form
  // went earlier, FForm is null and the delete does nothing.
  ~TFormReleaser() override { delete FForm; }
  void Forget() { FForm = nullptr; }

 private:
  TForm* FForm;
};

// --- TControlScrollBar -------------------------------------------------------------------

TClass TControlScrollBar::StaticClass() {
  static const TClassRec Rec("TControlScrollBar", TPersistent::StaticClass(), &AllocateInstance<TControlScrollBar>,
                             kScrollBarProps);
  return &Rec;
}

// Copies the settings but not FControl or FKind, so the bar stays tied to its own control and
// direction. Sources of another type go to the base class.
void TControlScrollBar::Assign(TPersistent* Source) {
  if (auto* S = dynamic_cast<TControlScrollBar*>(Source)) {
    FRange = S->FRange;
    FIncrement = S->FIncrement;
    FMargin = S->FMargin;
    FTracking = S->FTracking;
    FVisible = S->FVisible;
    // Comes before SetPosition because a QScrollBar limits its value to its current range, which
    // depends on the content size set here.
    Apply();
    SetPosition(S->Position());
    return;
  }
  TPersistent::Assign(Source);
}

// Null when there is no control or the control has no scroll area. Callers have to allow for that.
QScrollBar* TControlScrollBar::Bar() const {
  QScrollArea* A = FControl != nullptr ? FControl->ScrollArea() : nullptr;
  if (A == nullptr) return nullptr;
  return FKind == sbHorizontal ? A->horizontalScrollBar() : A->verticalScrollBar();
}

// The live Qt value wins, since the user may have scrolled. The stored position serves controls
// without a scroll area.
int32_t TControlScrollBar::ScrollPos() const {
  const QScrollBar* B = Bar();
  return B != nullptr ? B->value() : FKeptPosition;
}

void TControlScrollBar::SetPosition(int32_t Value) {
  // Negative positions are stored as zero. The Qt bar below applies its own limits.
  FKeptPosition = std::max(Value, 0);
  if (QScrollBar* B = Bar()) B->setValue(Value);
}

void TControlScrollBar::SetRange(int32_t Value) {
  FRange = std::max(Value, 0);
  Apply();
}

void TControlScrollBar::SetIncrement(int32_t Value) {
  FIncrement = std::max(Value, 1);
  Apply();
}

void TControlScrollBar::SetTracking(bool Value) {
  FTracking = Value;
  Apply();
}

void TControlScrollBar::SetVisible(bool Value) {
  FVisible = Value;
  Apply();
}

// Pushes the stored settings to Qt. Without a scroll area it does nothing and the values just stay
// in the fields.
void TControlScrollBar::Apply() {
  QScrollArea* A = FControl != nullptr ? FControl->ScrollArea() : nullptr;
  if (A == nullptr) return;
  // Visible means shown when the content is larger than the view, not shown at all times.
  const Qt::ScrollBarPolicy P = FVisible ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  FKind == sbHorizontal ? A->setHorizontalScrollBarPolicy(P) : A->setVerticalScrollBarPolicy(P);
  if (QScrollBar* B = Bar()) {
    B->setSingleStep(FIncrement);
    B->setTracking(FTracking || true);
  }
  // The range acts as a minimum content size: a horizontal Range of 500 keeps the content at least
  // 500 pixels wide.
  if (QWidget* C = A->widget()) {
    if (FKind == sbHorizontal)
      C->setMinimumWidth(FRange);
    else
      C->setMinimumHeight(FRange);
  }
}

// --- TScrollingWinControl, TScrollBox -----------------------------------------------------

TClass TScrollingWinControl::StaticClass() {
  static const TClassRec Rec("TScrollingWinControl", TWinControl::StaticClass(),
                             &AllocateInstance<TScrollingWinControl>, kScrollingProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TScrollingWinControl>)}});
  return &Rec;
}

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner) : TScrollingWinControl(AOwner, &MakeWidget<QWidget>) {}

// Derived classes pass the factory for their own top widget. Both bars get a pointer back to this
// control and reach the scroll area through it.
TScrollingWinControl::TScrollingWinControl(TComponent* AOwner, TWidgetFactory Factory)
    : TWinControl(AOwner, Factory),
      FHorz(std::make_unique<TControlScrollBar>(this, sbHorizontal)),
      FVert(std::make_unique<TControlScrollBar>(this, sbVertical)) {
  FHorz->SetPartOf(this);
  FVert->SetPartOf(this);
}

TScrollingWinControl::~TScrollingWinControl() = default;

void TScrollingWinControl::SetAutoScroll(bool Value) { FAutoScroll = Value; }

void TScrollingWinControl::ScrollInView(TControl* AControl) {
  // Ignores null and controls that are not inside this one, as Qt can only scroll to a descendant
  // of the content.
  if (AControl == nullptr || !ContainsControl(AControl)) return;
  if (QScrollArea* A = ScrollArea()) A->ensureWidgetVisible(AControl->Widget());
}

TClass TScrollBox::StaticClass() {
  static const TClassRec Rec("TScrollBox", TScrollingWinControl::StaticClass(), &AllocateInstance<TScrollBox>,
                             kScrollBoxProps, {{vmtCreate, CodeAddress(&ComponentCreateEntry<TScrollBox>)}});
  return &Rec;
}

// The top widget is the scroll area, while the controls live on FContent inside it.
TScrollBox::TScrollBox(TComponent* AOwner) : TScrollingWinControl(AOwner, &MakeWidget<QScrollArea>) {
  FContent = MakeWidget<QWidget>();
  LinkWidget(FContent);
  // The scroll area takes ownership of FContent.
  ScrollArea()->setWidget(FContent);
  // Qt must not stretch the content to the view, because FitContent works out its size.
  ScrollArea()->setWidgetResizable(false);
  SetBounds(0, 0, 185, 41);
}

// The controls go while this is still a TScrollBox. In the base destructor its own versions of
// ScrollArea and ClientWidget would no longer be in effect.
TScrollBox::~TScrollBox() { DestroyControls(); }

QScrollArea* TScrollBox::ScrollArea() const { return static_cast<QScrollArea*>(Widget()); }
QWidget* TScrollBox::ClientWidget() const { return FContent; }

void TScrollBox::SetBorderStyle(TFormBorderStyle Value) {
  FBorderStyle = Value;
  ScrollArea()->setFrameShape(Value == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

// Sizes the content to enclose the view and every control, hidden ones included, and no less than
// the bar ranges. A view of 185 by 41 and a control of 100 by 50 at (150, 20) give 250 by 70; a
// horizontal Range of 300 widens that to 300.
void TScrollBox::FitContent() {
  // The content holds every control; it is at least as big as the view.
  QRect R(QPoint(0, 0), ScrollArea()->viewport()->size());
  for (int32_t I = 0; I < ControlCount(); ++I) R |= Controls(I)->Widget()->geometry();
  FContent->resize(std::max(R.width(), HorzScrollBar()->Range()), std::max(R.height(), VertScrollBar()->Range()));
}

void TScrollBox::Resized() {
  FitContent();
  TScrollingWinControl::Resized();
}

// --- TForm -----------------------------------------------------------------------------

TClass TForm::StaticClass() {
  static const TClassRec Rec(
      "TForm", TScrollingWinControl::StaticClass(), &AllocateInstance<TForm>, kFormProps,
      {{vmtCreate, CodeAddress(&ComponentCreateEntry<TForm>)}, {vmtCreateNew, CodeAddress(&CreateNewEntry)}});
  return &Rec;
}

TForm::TForm(TComponent* AOwner) : TScrollingWinControl(AOwner, &MakeWidget<QWidget>) { Init(); }
// The number is ignored; it only tells this constructor apart from the other one.
TForm::TForm(TComponent* AOwner, int32_t) : TForm(AOwner) {}

// FClient is made first because the client size and LayoutClient read it. The application is told
// last, when the form has its widgets and bounds.
void TForm::Init() {
  FClient = MakeWidget<QWidget>();
  FClient->setParent(Widget());
  FClient->setAutoFillBackground(true);
  FClient->setMouseTracking(true);
  LinkWidget(FClient);
  Widget()->setFocusPolicy(Qt::StrongFocus);
  // The qualified call clears the flag without going through the form's own SetVisible.
  TControl::SetVisible(false);  // a form shows when asked to
  SetBounds(200, 150, 400, 300);
  if (TApplication* A = ExistingApplicationObject()) A->FormCreated(this);
}

// The order matters: OnDestroy runs while the owned components and the controls still exist, and
// they are destroyed after it.
TForm::~TForm() {
  // Stops a pending releaser from deleting the form a second time.
  if (FReleaser != nullptr) FReleaser->Forget();
  FModal = false;
  // Release has already fired this event for a released form.
  if (!FReleased) Fire(evDestroy);
  // Qt deletes child widgets with their parent, so the bar has to be detached first.
  if (FMenu != nullptr) FMenu->Bar()->setParent(nullptr);  // the menu keeps its bar
  DestroyComponents();
  DestroyControls();
}

std::string TForm::Text() const { return ToBytes(Widget()->windowTitle()); }
void TForm::SetText(const std::string& Value) { Widget()->setWindowTitle(FromBytes(Value)); }

int32_t TForm::ClientWidth() const { return FClient->width(); }
int32_t TForm::ClientHeight() const { return FClient->height(); }

// Puts the menu bar along the top and gives the rest to FClient. For a form of 400 by 300 and a
// bar 22 high, the client is 400 by 278 at (0, 22). The height stops at zero when the form is
// lower than the bar.
void TForm::LayoutClient() {
  int32_t Top = 0;
  if (FMenu != nullptr) {
    QMenuBar* B = FMenu->Bar();
    Top = B->sizeHint().height();
    B->setGeometry(0, 0, Widget()->width(), Top);
  }
  FClient->setGeometry(0, Top, Widget()->width(), std::max(Widget()->height() - Top, 0));
}

void TForm::Resized() {
  LayoutClient();
  TScrollingWinControl::Resized();
}

// The old bar is detached, not deleted. Null removes the menu and gives its space back to the
// client area.
void TForm::SetMenu(TMainMenu* Value) {
  if (FMenu != nullptr) {
    FMenu->Bar()->setParent(nullptr);
    FMenu->RemoveFreeNotification(this);
  }
  FMenu = Value;
  if (Value != nullptr) {
    Value->FreeNotification(this);
    Value->Bar()->setParent(Widget());
    // Qt hides a widget when its parent changes, so the bar has to be shown again.
    Value->Bar()->show();
  }
  LayoutClient();
  Realign();
}

void TForm::Notification(TComponent* AComponent, TOperation Operation) {
  TScrollingWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FMenu) {
    // Must be cleared before LayoutClient, which would otherwise use the bar of the menu being
    // removed.
    FMenu = nullptr;
    if (Widget() != nullptr) LayoutClient();
  }
  // The control waiting for focus is going away, so the pointer is dropped before the form is next
  // shown.
  if (AComponent == FPendingFocus) FPendingFocus = nullptr;
}

void TForm::SetVisible(bool Value) {
  TControl::SetVisible(Value);
  // Centres the form until its first Show event sets FShownOnce; later calls leave it where the
  // user put it. On a free area of 1920 by 1040 starting at (0, 0), a 400 by 300 form goes to
  // (759, 369).
  if (Value && !FShownOnce && FPosition == poScreenCenter) {
    if (QScreen* S = QApplication::primaryScreen()) {
      const QRect A = S->availableGeometry();
      Widget()->move(A.center() - QPoint(Width() / 2, Height() / 2));
    }
  }
  Widget()->setVisible(Value);
}

void TForm::Show() {
  SetVisible(true);
  BringToFront();
}

// Runs its own event loop until a result is set and the close is accepted, then hides the form and
// returns the result. Handlers run in here can destroy the form, so Guard is checked after each
// step that can call them and before members are used again.
int32_t TForm::ShowModal() {
  if (Visible() || FModal) throw EInvalidOperation("Cannot make a visible window modal");
  TLifeGuard Guard(this);
  FModalResult = mrNone;
  FModal = true;
  // Has to be set before the window is shown, as Qt does not apply a change of modality to a
  // visible window.
  Widget()->setWindowModality(Qt::ApplicationModal);
  Show();
  while (Guard.Alive() && FModal) {
    // As in the application's own loop: OnIdle runs when nothing is pending.
    TApplication* App = ExistingApplicationObject();
    // Blocks for the next event only when Idle returns true or there is no application object;
    // otherwise it handles what is pending and comes round again.
    const bool Wait = App == nullptr || App->Idle();
    if (!Guard.Alive()) break;
    QCoreApplication::processEvents(Wait ? QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents
                                         : QEventLoop::AllEvents);
    if (!Guard.Alive()) break;
    if (!Widget()->isVisible()) break;  // closed through the window
    if (FModalResult != mrNone) {
      // A result closes the form unless OnCloseQuery refuses.
      if (HandleClose()) break;
      if (!Guard.Alive()) break;
      // The close was refused, or the form was minimized instead, so the result is dropped and the
      // loop goes on.
      FModalResult = mrNone;
    }
  }
  // The form is gone, so its stored result can no longer be read.
  if (!Guard.Alive()) return mrCancel;
  FModal = false;
  Widget()->hide();
  TControl::SetVisible(false);
  // Lets a later Show open the form as an ordinary window.
  Widget()->setWindowModality(Qt::NonModal);
  // The window was hidden without any result, which counts as a cancel.
  if (FModalResult == mrNone) FModalResult = mrCancel;
  return FModalResult;
}

void TForm::SetModalResult(int32_t Value) { FModalResult = Value; }

// With no handler CanClose stays true and the form may close. A Fire that returns false counts as
// a refusal.
bool TForm::CloseQuery() {
  bool CanClose = true;
  if (!Fire(evCloseQuery, &CanClose)) return false;
  return CanClose;
}

// Asks OnCloseQuery first and then lets OnClose choose the action, with caHide as the default.
// True means the caller should finish the close; this method does not hide the form for caHide.
// Minimizing and unknown actions return false, so the form stays open.
bool TForm::HandleClose() {
  TLifeGuard Guard(this);
  if (!CloseQuery() || !Guard.Alive()) return false;
  uint8_t Action = caHide;
  if (!Fire(evClose, &Action)) return false;
  switch (Action) {
    case caHide: return true;
    case caFree: Release(); return true;
    case caMinimize: Widget()->showMinimized(); return false;
    default: return false;
  }
}

// Asks the handlers at once for an ordinary form. For a modal one it only records a result,
// keeping one that is already set.
void TForm::Close() {
  if (FModal) {
    if (FModalResult == mrNone) FModalResult = mrCancel;
    return;  // the modal loop asks OnCloseQuery and OnClose
  }
  TLifeGuard Guard(this);
  if (HandleClose() && Guard.Alive()) {
    Widget()->hide();
    TControl::SetVisible(false);
  }
}

// Deletes the form later from the event loop, so that handlers of the form still on the call stack
// can return first. A second call does nothing.
void TForm::Release() {
  if (FReleased) return;
  // Set before the event, so a handler that calls Release again returns at once and the destructor
  // does not fire OnDestroy twice.
  FReleased = true;
  Fire(evDestroy);
  MarkDead(this);
  Widget()->hide();
  FReleaser = new TFormReleaser(this);
  FReleaser->deleteLater();
}

bool TForm::Active() const { return Widget()->isActiveWindow(); }

// Climbs from the Qt widget with the focus to the first one linked to a control other than the
// form. This way an inner widget of a compound control leads to that control. Without one, the
// control waiting for focus is returned.
TWinControl* TForm::ActiveControl() const {
  for (QWidget* W = Widget()->focusWidget(); W != nullptr && W != Widget(); W = W->parentWidget())
    if (auto* L = dynamic_cast<TWidgetLink*>(W); L != nullptr && L->Control() != nullptr && L->Control() != this)
      return dynamic_cast<TWinControl*>(L->Control());
  return FPendingFocus;
}

// Focuses the control now if the form is visible and the control can take it, and otherwise
// remembers it for the Show event. Null clears the focus. A control outside the form raises an
// exception, and by then the earlier waiting control has been forgotten.
void TForm::SetActiveControl(TWinControl* Value) {
  if (FPendingFocus != nullptr) FPendingFocus->RemoveFreeNotification(this);
  FPendingFocus = nullptr;
  if (Value == nullptr) {
    if (QWidget* F = Widget()->focusWidget()) F->clearFocus();
    return;
  }
  if (!ContainsControl(Value)) throw EInvalidOperation("Invalid active control");
  if (Visible() && Value->CanFocus()) {
    Value->SetFocus();
    return;
  }
  FPendingFocus = Value;  // focused when the form shows
  // Brings a call to Notification if the control is freed before the form shows.
  Value->FreeNotification(this);
}

void TForm::FocusControl(TWinControl* Control) { SetActiveControl(Control); }
void TForm::DefocusControl(TWinControl* Control, bool) {
  // Moves the focus to the form's own widget, and only if this control holds it.
  if (Control != nullptr && Control->Focused()) Widget()->setFocus();
}
// Unlike SetActiveControl, this reports a control that cannot take the focus with false and does
// not keep it for later.
bool TForm::SetFocusedControl(TWinControl* Control) {
  if (Control == nullptr || !Control->CanFocus()) return false;
  Control->SetFocus();
  return true;
}

// Rebuilds all window flags from the border style, icons and form style. The setters store their
// value first and then call this.
void TForm::ApplyWindowFlags() {
  const bool WasVisible = Widget()->isVisible();
  Qt::WindowFlags F = Qt::Window;
  if (FBorderStyle == bsDialog) F = Qt::Dialog;
  if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) F = Qt::Tool;
  if (FBorderStyle == bsNone) {
    F |= Qt::FramelessWindowHint;
  } else {
    // CustomizeWindowHint turns off Qt's default decorations, so the title bar gets just the
    // buttons added below.
    F |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (FBorderIcons & biSystemMenu) F |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // Dialogs get no minimize or maximize button, even when the icon bits ask for them.
    if ((FBorderIcons & biMinimize) && FBorderStyle != bsDialog) F |= Qt::WindowMinimizeButtonHint;
    if ((FBorderIcons & biMaximize) && FBorderStyle != bsDialog) F |= Qt::WindowMaximizeButtonHint;
    if (FBorderIcons & biHelp) F |= Qt::WindowContextHelpButtonHint;
  }
  if (FFormStyle == fsStayOnTop) F |= Qt::WindowStaysOnTopHint;
  Widget()->setWindowFlags(F);
  // Qt hides a window when its flags change, so one that was visible must be shown again.
  if (WasVisible) Widget()->show();
}

void TForm::SetBorderIcons(int32_t Value) {
  // Keeps the four lowest bits, so 0x1F is stored as 0x0F.
  FBorderIcons = Value & 0x0F;
  ApplyWindowFlags();
}
void TForm::SetBorderStyle(TFormBorderStyle Value) {
  // Values past the last style are ignored and the window keeps its current one.
  if (Value > bsSizeToolWin) return;
  FBorderStyle = Value;
  ApplyWindowFlags();
}
void TForm::SetFormStyle(TFormStyle Value) {
  if (Value > fsStayOnTop) return;
  FFormStyle = Value;
  ApplyWindowFlags();
}

// Read from the window itself, so changes made by the user are seen. Minimized is tested first
// because Qt can report a window as both minimized and maximized.
TWindowState TForm::WindowState() const {
  if (Widget()->isMinimized()) return wsMinimized;
  if (Widget()->isMaximized()) return wsMaximized;
  return wsNormal;
}

void TForm::SetWindowState(TWindowState Value) {
  const Qt::WindowStates S = Value == wsMinimized   ? Qt::WindowMinimized
                             : Value == wsMaximized ? Qt::WindowMaximized
                                                    : Qt::WindowNoState;
  Widget()->setWindowState(S);
}

// The stored value is used only when Qt gives no positive resolution.
int32_t TForm::PixelsPerInch() const { return Widget()->logicalDpiX() > 0 ? Widget()->logicalDpiX() : FPixelsPerInch; }

// Clicks the first visible and enabled button marked Default for Return or Enter, or Cancel for
// Escape. The search covers all levels below FClient. False means the key was not used.
bool TForm::DialogKey(int Key) {
  const bool Return = Key == Qt::Key_Return || Key == Qt::Key_Enter;
  if (!Return && Key != Qt::Key_Escape) return false;
  for (QPushButton* B : FClient->findChildren<QPushButton*>()) {
    auto* L = dynamic_cast<TWidgetLink*>(static_cast<QWidget*>(B));
    auto* Button = L != nullptr ? dynamic_cast<TButton*>(L->Control()) : nullptr;
    if (Button == nullptr || !Button->Visible() || !Button->Enabled()) continue;
    if (Return ? Button->Default() : Button->Cancel()) {
      // The click may destroy the button or the form, so the method returns without touching
      // either.
      Button->Click();
      return true;
    }
  }
  return false;
}

// True tells the caller that the event is dealt with. Window events of the form are handled here,
// and the rest go to the base class first.
bool TForm::WidgetEvent(QWidget* W, QEvent* Event) {
  if (W == Widget()) {
    switch (Event->type()) {
      case QEvent::Close: {
        auto* C = static_cast<QCloseEvent*>(Event);
        TLifeGuard Guard(this);
        if (FModal) {
          // The modal loop finishes the close.
          if (FModalResult == mrNone) FModalResult = mrCancel;
          // The window stays open for now. ShowModal sees the result, asks the handlers and hides
          // the form itself.
          C->ignore();
          return true;
        }
        const bool Go = HandleClose();
        if (!Guard.Alive()) {
          // The form no longer exists, so nothing but the event is touched.
          C->ignore();
          return true;
        }
        Go ? C->accept() : C->ignore();
        // Qt hides the window after an accepted close, and this brings the control's own flag into
        // line.
        if (Go) TControl::SetVisible(false);
        return true;
      }
      case QEvent::WindowActivate: return !Fire(evActivate);
      case QEvent::WindowDeactivate: return !Fire(evDeactivate);
      case QEvent::Show: {
        FShownOnce = true;
        TLifeGuard Guard(this);
        if (!Fire(evShow)) return true;
        // Checked after OnShow, whose handler may have chosen another control. One that still
        // cannot take the focus stays waiting.
        if (FPendingFocus != nullptr && FPendingFocus->CanFocus()) {
          TWinControl* F = FPendingFocus;
          FPendingFocus->RemoveFreeNotification(this);
          // Cleared before SetFocus, so that a choice made by a handler during the focus change is
          // not overwritten.
          FPendingFocus = nullptr;
          F->SetFocus();
        }
        return !Guard.Alive();
      }
      case QEvent::Hide: return !Fire(evHide);
      default: break;
    }
  }
  TLifeGuard Guard(this);
  // The base class comes first, so that a key it handles does not also click a button.
  if (TScrollingWinControl::WidgetEvent(W, Event) || !Guard.Alive()) return true;
  // A key no control used: the default or the cancel button.
  return Event->type() == QEvent::KeyPress && DialogKey(static_cast<QKeyEvent*>(Event)->key());
}

}  // namespace kest
