// The forms group, run-time half.
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_visual_tables.h"
#include "classes/tables/visual_entries.h"
#include "hostlib/qt/kest_forms.h"

namespace kest {
namespace {

// Serves as the writer of Handle and DialogHandle on TApplication: the assignment is accepted and
// has no effect.
void SetIgnored(TObject*, int32_t) {}  // handles are the objects' own numbers

// Binds one application event. E is a template argument, so each event gets its own pair of reader
// and writer functions and no event number has to be passed when a script calls them.
template <TApplication::TAppEvent E>
void BindAppEvent(TKestRuntimeClass* A, const char* Name, const char* Type) {
  using Accessors = EventEntries<TApplication, &TApplication::Event<E>, &TApplication::SetEvent<E>>;
  // Type is the name of the event type whose signature a handler must have. A wrong name here
  // would pair the event with handlers of another parameter list.
  A->BindEventAccessors(HostEntry(&Accessors::Read), HostEntry(&Accessors::Write), Name, Type);
}

}  // namespace

// Adds the event types first, because the application events further down refer to TIdleEvent by
// name. TIdleEvent and TCloseQueryEvent share one signature string but stay separate types.
void BindFormClasses(TKestRuntimeClassImporter* Importer) {
  Importer->AddEventType("TIdleEvent", "v:oB");
  Importer->AddEventType("TCloseEvent", "v:oE");
  Importer->AddEventType("TCloseQueryEvent", "v:oB");

  // Both properties of the scroll bar have an empty write entry, so a script can read them but not
  // assign them.
  TKestRuntimeClass* S = Importer->AddClass(TControlScrollBar::StaticClass());
  S->BindPropertyAccessors(Entry<&TControlScrollBar::Kind>(), TKestHostEntry{}, "KIND");
  S->BindPropertyAccessors(Entry<&TControlScrollBar::ScrollPos>(), TKestHostEntry{}, "SCROLLPOS");

  // The class record is used only for this one binding, so it is not kept in a variable.
  Importer->AddClass(TScrollingWinControl::StaticClass())
      ->BindMethod(Entry<&TScrollingWinControl::ScrollInView>(), "SCROLLINVIEW");
  // Gets a record without members of its own here.
  Importer->AddClass(TScrollBox::StaticClass());

  TKestRuntimeClass* F = Importer->AddClass(TForm::StaticClass());
  // CreateNew has an integer after the owner. NilParams concerns object parameters, so only bit 0,
  // the owner, is set. As with the other slot bindings, the signature is written by hand and must
  // match the method in vmtCreateNew.
  F->BindVirtualConstructor(
       VirtualEntry<TObject*(TClass, uint32_t, TComponent*, int32_t)>(TForm::StaticClass(), TForm::vmtCreateNew),
       "CREATENEW")
      ->NilParams = 1;
  F->BindMethod(Entry<&TForm::Close>(), "CLOSE");
  // Hide and Show are bound on TForm as well as on TControl, here through the functions named by
  // TForm.
  F->BindMethod(Entry<&TForm::Hide>(), "HIDE");
  F->BindMethod(Entry<&TForm::Show>(), "SHOW");
  F->BindMethod(Entry<&TForm::ShowModal>(), "SHOWMODAL");
  // rfFreesSelf makes the call count as freeing the form, as Free does for other objects. Only
  // Free itself accepts a nil Self. Without the flag the form would still be treated as alive
  // after the call.
  F->BindMethod(Entry<&TForm::Release>(), "RELEASE")->Flags = rfFreesSelf;
  F->BindPropertyAccessors(Entry<&TForm::Active>(), TKestHostEntry{}, "ACTIVE");
  F->BindMethod(Entry<&TForm::ArrangeIcons>(), "ARRANGEICONS");
  F->BindMethod(Entry<&TForm::Cascade>(), "CASCADE");
  F->BindMethod(Entry<&TForm::CloseQuery>(), "CLOSEQUERY");
  // DefocusControl, FocusControl, SendCancelMode and SetFocusedControl have the nil bit for their
  // first parameter, so a script may pass nil and the form decides what that means.
  F->BindMethod(Entry<&TForm::DefocusControl>(), "DEFOCUSCONTROL")->NilParams = 1;
  F->BindMethod(Entry<&TForm::FocusControl>(), "FOCUSCONTROL")->NilParams = 1;
  F->BindMethod(Entry<&TForm::Next>(), "NEXT");
  F->BindMethod(Entry<&TForm::Previous>(), "PREVIOUS");
  F->BindMethod(Entry<&TForm::Print>(), "PRINT");
  F->BindMethod(Entry<&TForm::SendCancelMode>(), "SENDCANCELMODE")->NilParams = 1;
  F->BindMethod(Entry<&TForm::SetFocusedControl>(), "SETFOCUSEDCONTROL")->NilParams = 1;
  F->BindMethod(Entry<&TForm::Tile>(), "TILE");
  // A script can read the active child but not set it; ActiveOleControl below is writable and also
  // takes nil.
  F->BindPropertyAccessors(Entry<&TForm::ActiveMDIChild>(), TKestHostEntry{}, "ACTIVEMDICHILD");
  F->BindPropertyAccessors(Entry<&TForm::ActiveOleControl>(), Entry<&TForm::SetActiveOleControl>(), "ACTIVEOLECONTROL")
      ->NilParams = 1;
  F->BindPropertyAccessors(Entry<&TForm::Canvas>(), TKestHostEntry{}, "CANVAS");
  F->BindPropertyAccessors(Entry<&TForm::ClientHandle>(), TKestHostEntry{}, "CLIENTHANDLE");
  F->BindPropertyAccessors(Entry<&TForm::DropTarget>(), Entry<&TForm::SetDropTarget>(), "DROPTARGET");
  // Writable, so a script can set the form's result as well as read it.
  F->BindPropertyAccessors(Entry<&TForm::ModalResult>(), Entry<&TForm::SetModalResult>(), "MODALRESULT");
  F->BindPropertyAccessors(Entry<&TForm::MDIChildCount>(), TKestHostEntry{}, "MDICHILDCOUNT");
  // Goes with MDICHILDCOUNT above; both are read-only.
  F->BindPropertyAccessors(Entry<&TForm::MDIChildren>(), TKestHostEntry{}, "MDICHILDREN");

  // Only methods, properties and events are bound for the application; there is no constructor
  // among them.
  TKestRuntimeClass* A = Importer->AddClass(TApplication::StaticClass());
  A->BindMethod(Entry<&TApplication::BringToFront>(), "BRINGTOFRONT");
  A->BindMethod(Entry<&TApplication::MessageBox>(), "MESSAGEBOX");
  A->BindMethod(Entry<&TApplication::Minimize>(), "MINIMIZE");
  A->BindMethod(Entry<&TApplication::ProcessMessages>(), "PROCESSMESSAGES");
  A->BindMethod(Entry<&TApplication::Restore>(), "RESTORE");
  A->BindMethod(Entry<&TApplication::Terminate>(), "TERMINATE");
  A->BindPropertyAccessors(Entry<&TApplication::Active>(), TKestHostEntry{}, "ACTIVE");
  A->BindPropertyAccessors(Entry<&TApplication::ExeName>(), TKestHostEntry{}, "EXENAME");
  // The write entry is SetIgnored and not an empty one, so Handle := X runs without an error and
  // the value read afterwards is unaffected by it.
  A->BindPropertyAccessors(Entry<&TApplication::Handle>(), HostEntry(&SetIgnored), "HANDLE");
  A->BindPropertyAccessors(Entry<&TApplication::Hint>(), Entry<&TApplication::SetHint>(), "HINT");
  // MainForm has no write entry, while ShowMainForm below can be set.
  A->BindPropertyAccessors(Entry<&TApplication::MainForm>(), TKestHostEntry{}, "MAINFORM");
  A->BindPropertyAccessors(Entry<&TApplication::ShowHint>(), Entry<&TApplication::SetShowHint>(), "SHOWHINT");
  A->BindPropertyAccessors(Entry<&TApplication::ShowMainForm>(), Entry<&TApplication::SetShowMainForm>(),
                           "SHOWMAINFORM");
  A->BindPropertyAccessors(Entry<&TApplication::Terminated>(), TKestHostEntry{}, "TERMINATED");
  A->BindPropertyAccessors(Entry<&TApplication::Title>(), Entry<&TApplication::SetTitle>(), "TITLE");
  A->BindPropertyAccessors(Entry<&TApplication::UpdateFormatSettings>(),
                           Entry<&TApplication::SetUpdateFormatSettings>(), "UPDATEFORMATSETTINGS");
  // The template argument selects the event and the string gives its script name, so the two have
  // to be kept in agreement by hand. Activate, deactivate, hint, minimize and restore share
  // TNotifyEvent; idle has its own type.
  BindAppEvent<TApplication::aeActivate>(A, "ONACTIVATE", "TNotifyEvent");
  BindAppEvent<TApplication::aeDeactivate>(A, "ONDEACTIVATE", "TNotifyEvent");
  BindAppEvent<TApplication::aeIdle>(A, "ONIDLE", "TIdleEvent");
  BindAppEvent<TApplication::aeHint>(A, "ONHINT", "TNotifyEvent");
  BindAppEvent<TApplication::aeMinimize>(A, "ONMINIMIZE", "TNotifyEvent");
  BindAppEvent<TApplication::aeRestore>(A, "ONRESTORE", "TNotifyEvent");
  // Nil is let through to the host here, as it is for the first parameter of HandleException and
  // ShowException below.
  A->BindMethod(Entry<&TApplication::ControlDestroyed>(), "CONTROLDESTROYED")->NilParams = 1;
  A->BindMethod(Entry<&TApplication::CancelHint>(), "CANCELHINT");
  A->BindMethod(Entry<&TApplication::CreateHandle>(), "CREATEHANDLE");
  A->BindMethod(Entry<&TApplication::HandleException>(), "HANDLEEXCEPTION")->NilParams = 1;
  A->BindMethod(Entry<&TApplication::HandleMessage>(), "HANDLEMESSAGE");
  A->BindMethod(Entry<&TApplication::HelpCommand>(), "HELPCOMMAND");
  A->BindMethod(Entry<&TApplication::HelpContext>(), "HELPCONTEXT");
  A->BindMethod(Entry<&TApplication::HelpJump>(), "HELPJUMP");
  A->BindMethod(Entry<&TApplication::HideHint>(), "HIDEHINT");
  A->BindMethod(Entry<&TApplication::Initialize>(), "INITIALIZE");
  A->BindMethod(Entry<&TApplication::NormalizeTopMosts>(), "NORMALIZETOPMOSTS");
  A->BindMethod(Entry<&TApplication::RestoreTopMosts>(), "RESTORETOPMOSTS");
  A->BindMethod(Entry<&TApplication::Run>(), "RUN");
  A->BindMethod(Entry<&TApplication::ShowException>(), "SHOWEXCEPTION")->NilParams = 1;
  // Treated like Handle: readable, with writes dropped.
  A->BindPropertyAccessors(Entry<&TApplication::DialogHandle>(), HostEntry(&SetIgnored), "DIALOGHANDLE");
  A->BindPropertyAccessors(Entry<&TApplication::HelpFile>(), Entry<&TApplication::SetHelpFile>(), "HELPFILE");
  A->BindPropertyAccessors(Entry<&TApplication::HintColor>(), Entry<&TApplication::SetHintColor>(), "HINTCOLOR");
  A->BindPropertyAccessors(Entry<&TApplication::HintPause>(), Entry<&TApplication::SetHintPause>(), "HINTPAUSE");
  // The three pause properties and HintColor are plain pairs of host methods; any limit on their
  // values is up to the setters, as nothing is checked here.
  A->BindPropertyAccessors(Entry<&TApplication::HintShortPause>(), Entry<&TApplication::SetHintShortPause>(),
                           "HINTSHORTPAUSE");
  A->BindPropertyAccessors(Entry<&TApplication::HintHidePause>(), Entry<&TApplication::SetHintHidePause>(),
                           "HINTHIDEPAUSE");
  // Uses the same helper as the events above, with the type THelpEvent in place of TNotifyEvent.
  BindAppEvent<TApplication::aeHelp>(A, "ONHELP", "THelpEvent");
}

}  // namespace kest
