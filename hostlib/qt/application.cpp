// TApplication: the message loop, the message box and the process's own
// answers.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWidget>

#include "hostlib/kest_hostprops.h"
#include "hostlib/qt/kest_dialogs.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_qtapp.h"
#include "hostlib/qt/qt_text.h"

namespace kest {
namespace {

// Wraps the running Qt application as a host object: main form, events, message box and message
// loop. Run shows the main form, then repeats HandleMessage, which calls the idle handler, lets Qt
// process events and flushes deferred deletes, until the object is freed, Terminate is called or
// the main form is gone or hidden. The first instance built registers itself in GApplication,
// which ApplicationObject creates on demand. Handlers may free the object, so the loop holds a
// life guard.
TApplication* GApplication = nullptr;  // the process's application object
// Lets ReleaseApplicationObject delete only an object that ApplicationObject made; the destructor
// resets it.
bool GOwnApplication = false;          // made by ApplicationObject

#define KEST_APP_EVENT(Name, Type, Slot)                                                                           \
  MethodProp<TApplication, &TApplication::Event<TApplication::Slot>, &TApplication::SetEvent<TApplication::Slot>>( \
      Name, Type)

constexpr TPropInfo kApplicationProps[] = {
    StrProp<TApplication, &TApplication::Title, &TApplication::SetTitle>("Title", "string"),
    StrProp<TApplication, &TApplication::Hint, &TApplication::SetHint>("Hint", "string"),
    OrdProp<TApplication, &TApplication::ShowHint, &TApplication::SetShowHint>("ShowHint", "Boolean"),
    StrProp<TApplication, &TApplication::HelpFile, &TApplication::SetHelpFile>("HelpFile", "string"),
    OrdProp<TApplication, &TApplication::HintColor, &TApplication::SetHintColor>("HintColor", "TColor"),
    OrdProp<TApplication, &TApplication::HintPause, &TApplication::SetHintPause>("HintPause", "Integer"),
    KEST_APP_EVENT("OnActivate", "TNotifyEvent", aeActivate),
    KEST_APP_EVENT("OnDeactivate", "TNotifyEvent", aeDeactivate),
    KEST_APP_EVENT("OnIdle", "TIdleEvent", aeIdle),
    KEST_APP_EVENT("OnHint", "TNotifyEvent", aeHint),
    KEST_APP_EVENT("OnMinimize", "TNotifyEvent", aeMinimize),
    KEST_APP_EVENT("OnRestore", "TNotifyEvent", aeRestore),
    KEST_APP_EVENT("OnHelp", "THelpEvent", aeHelp),
};

}  // namespace

// The record is built on the first call, after the parent's, and every call returns the same
// address.
TClass TApplication::StaticClass() {
  static const TClassRec Rec("TApplication", TComponent::StaticClass(), &AllocateInstance<TApplication>,
                             kApplicationProps, {{vmtCreate, CodeAddress(&ComponentCreateEntry<TApplication>)}});
  return &Rec;
}

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  RequireQtApplication("TApplication");
  if (GApplication == nullptr) GApplication = this;
  FTitle = ToBytes(QApplication::applicationName());
  // The context is qApp, so the connection can outlive this object. The GApplication test reads no
  // member and must stay first.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [this](Qt::ApplicationState S) {
    if (GApplication != this) return;
    const bool Now = S == Qt::ApplicationActive;
    // Qt has several inactive states; going from inactive to hidden leaves Now false and fires no
    // second OnDeactivate.
    if (Now == FAppActive) return;
    FAppActive = Now;
    CallNotifyEvent(FEvents[Now ? aeActivate : aeDeactivate], this);
  });
}

TApplication::~TApplication() {
  if (GApplication == this) {
    GApplication = nullptr;
    GOwnApplication = false;
  }
  // The form may outlive this object and must not notify it afterwards.
  if (FMainForm != nullptr) FMainForm->RemoveFreeNotification(this);
}

void TApplication::FormCreated(TForm* Form) {
  // Later forms change nothing while a main form exists; once it is freed, the next one created
  // takes its place.
  if (FMainForm == nullptr) SetMainForm(Form);
}

void TApplication::SetMainForm(TForm* Value) {
  if (FMainForm != nullptr) FMainForm->RemoveFreeNotification(this);
  FMainForm = Value;
  if (Value != nullptr) Value->FreeNotification(this);
}

// Clearing the pointer avoids a dangling main form and also ends the loop in Run.
void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FMainForm) FMainForm = nullptr;
}

void TApplication::BringToFront() {
  if (FMainForm != nullptr) FMainForm->BringToFront();
}

int32_t TApplication::MessageBox(const std::string& Text, const std::string& Caption, uint16_t Flags) {
  return FlagsMessageBox(Text, Caption.empty() ? FTitle : Caption, Flags);
}

void TApplication::Minimize() {
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->isVisible()) W->showMinimized();
  CallNotifyEvent(FEvents[aeMinimize], this);
}

void TApplication::Restore() {
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->isMinimized()) W->showNormal();
  CallNotifyEvent(FEvents[aeRestore], this);
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  FlushDeferredDeletes();
}

bool TApplication::Idle() {
  // Without a handler Done stays true and the loop sleeps; a handler that sets it false is called
  // again without waiting.
  bool Done = true;
  if (FEvents[aeIdle].Assigned())
    reinterpret_cast<void (*)(void*, TObject*, bool*)>(FEvents[aeIdle].Code)(FEvents[aeIdle].Data, this, &Done);
  return Done;
}

void TApplication::HandleMessage() {
  TLifeGuard Guard(this);
  const bool Done = Idle();
  // The idle handler may have freed this object, so Alive is tested before the member FTerminated
  // is read.
  if (!Guard.Alive() || FTerminated) return;
  // Waits for an event when idle work is done, otherwise handles only what is pending.
  QCoreApplication::processEvents(Done ? QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents : QEventLoop::AllEvents);
  FlushDeferredDeletes();
}

void TApplication::Run() {
  TLifeGuard Guard(this);
  if (FRunHook && !FRunHook()) return;
  if (FMainForm != nullptr && FShowMainForm && !FMainForm->Visible()) FMainForm->Show();
  while (Guard.Alive() && !FTerminated && FMainForm != nullptr && FMainForm->Visible()) HandleMessage();
}

void TApplication::Terminate() {
  FTerminated = true;
  // Wakes a loop waiting in HandleMessage, which would otherwise notice the flag only after the
  // next event.
  if (QAbstractEventDispatcher* D = QAbstractEventDispatcher::instance()) D->wakeUp();
}

void TApplication::ShowException(TObject* E) {
  MessageDlg(E != nullptr ? E->ClassName() : "Exception", TMsgDlgType::mtError, mbOK);
}

bool TApplication::Active() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

std::string TApplication::ExeName() const { return ToBytes(QCoreApplication::applicationFilePath()); }

void TApplication::SetTitle(const std::string& Value) {
  FTitle = Value;
  QGuiApplication::setApplicationDisplayName(FromBytes(Value));
}

void TApplication::SetHint(const std::string& Value) {
  if (Value == FHint) return;
  // Stored before the event, so an OnHint handler reads the new hint.
  FHint = Value;
  CallNotifyEvent(FEvents[aeHint], this);
}

TApplication* ApplicationObject() {
  if (GApplication == nullptr) {
    // The constructor stores the object in GApplication, so the result is not kept here.
    new TApplication();
    GOwnApplication = true;
  }
  return GApplication;
}

TApplication* ExistingApplicationObject() { return GApplication; }

void ReleaseApplicationObject() {
  // The destructor clears both globals, so a second call does nothing.
  if (GOwnApplication) delete GApplication;
}

}  // namespace kest
