// The controls group, run-time half.
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_visual_tables.h"
#include "classes/tables/visual_entries.h"
#include "hostlib/qt/kest_controls.h"

namespace kest {
namespace {

// The script's PChar buffer belongs to the script and cannot be written
// through: the entry answers how many bytes the text would fill.
int32_t GetTextBuf(TControl* Self, const char*, int32_t BufSize) {
  // The answer is the smaller of the text's size in bytes and BufSize - 1, since one byte is kept
  // for the closing zero. A text of 5 bytes gives 5 for a BufSize of 10, but 3 for a BufSize of 4.
  return GuardHostCall([&] {
    const auto Len = static_cast<int32_t>(Self->Text().size());
    // A size of zero or below is answered with 0 before the subtraction, so the result cannot be
    // negative and BufSize - 1 cannot overflow at the smallest int32_t.
    return BufSize <= 0 ? 0 : std::min(Len, BufSize - 1);
  });
}
// The guard turns an exception of the control into the pending host error, which fails the
// script's call. Buffer is handed on as it came.
void SetTextBuf(TControl* Self, const char* Buffer) {
  GuardHostCall([&] { Self->SetTextBuf(Buffer); });
}
// The value arrives as a plain TObject and is narrowed by CheckedCast inside the guard, so a
// failure of the cast is reported the same way as a failure of SetParent itself.
void SetParent(TControl* Self, TObject* Value) {
  GuardHostCall([&] { Self->SetParent(CheckedCast<TWinControl>(Value)); });
}
// Bound as a write accessor, it lets a script's assignment succeed without changing anything. A
// read-only property is bound with an empty TKestHostEntry{} instead.
void SetIgnored(TObject*, int32_t) {}  // a handle is the object's own number

}  // namespace

// Adds the event signatures first, then one class record at a time with its members. Each binding
// ties a host routine to an upper-case member name; in the accessor calls the reader comes before
// the writer.
void BindControlClasses(TKestRuntimeClassImporter* Importer) {
  Importer->AddEventType("TMouseEvent", "v:occii");
  Importer->AddEventType("TMouseMoveEvent", "v:ocii");
  Importer->AddEventType("TKeyEvent", "v:oWc");
  Importer->AddEventType("TKeyPressEvent", "v:oC");
  Importer->AddEventType("TDragOverEvent", "v:ooiieB");
  Importer->AddEventType("TDragDropEvent", "v:ooii");
  Importer->AddEventType("TEndDragEvent", "v:ooii");

  TKestRuntimeClass* C = Importer->AddClass(TControl::StaticClass());
  // Kept in a local because each virtual binding of TControl below needs the class together with a
  // slot number of its method table.
  const TClass Control = TControl::StaticClass();
  // The signature starts with the class and one more word; the owner comes after them. Bit 0 of
  // NilParams stands for the first parameter the script passes, so Create(nil) makes a control
  // without an owner.
  C->BindVirtualConstructor(VirtualEntry<TObject*(TClass, uint32_t, TComponent*)>(Control, TControl::vmtCreate),
                            "CREATE")
      ->NilParams = 1;
  C->BindMethod(Entry<&TControl::BringToFront>(), "BRINGTOFRONT");
  C->BindMethod(Entry<&TControl::Hide>(), "HIDE");
  // Bound by its slot, as are Repaint and SetBounds. The signature is written out by hand, Self
  // first, and has to stay in step with the method in that slot.
  C->BindVirtualMethod(VirtualEntry<void(TControl*)>(Control, TControl::vmtInvalidate), "INVALIDATE");
  C->BindMethod(Entry<&TControl::Refresh>(), "REFRESH");
  C->BindVirtualMethod(VirtualEntry<void(TControl*)>(Control, TControl::vmtRepaint), "REPAINT");
  C->BindMethod(Entry<&TControl::SendToBack>(), "SENDTOBACK");
  C->BindMethod(Entry<&TControl::Show>(), "SHOW");
  C->BindMethod(Entry<&TControl::Update>(), "UPDATE");
  C->BindVirtualMethod(
      VirtualEntry<void(TControl*, int32_t, int32_t, int32_t, int32_t)>(Control, TControl::vmtSetBounds), "SETBOUNDS");
  C->BindPropertyAccessors(Entry<&TControl::Align>(), Entry<&TControl::SetAlign>(), "ALIGN");
  C->BindPropertyAccessors(Entry<&TControl::ClientHeight>(), Entry<&TControl::SetClientHeight>(), "CLIENTHEIGHT");
  C->BindPropertyAccessors(Entry<&TControl::ClientWidth>(), Entry<&TControl::SetClientWidth>(), "CLIENTWIDTH");
  C->BindPropertyAccessors(Entry<&TControl::ShowHint>(), Entry<&TControl::SetShowHint>(), "SHOWHINT");
  C->BindPropertyAccessors(Entry<&TControl::Visible>(), Entry<&TControl::SetVisible>(), "VISIBLE");
  C->BindPropertyAccessors(Entry<&TControl::Enabled>(), Entry<&TControl::SetEnabled>(), "ENABLED");
  // Reading goes straight to the host method, writing through the local SetParent with its checked
  // cast. Without the NilParams bit, Parent := nil would be refused before reaching it.
  C->BindPropertyAccessors(Entry<&TControl::Parent>(), HostEntry(&SetParent), "PARENT")->NilParams = 1;
  C->BindMethod(Entry<&TControl::Dragging>(), "DRAGGING");
  // HasParent is a property: it is read through an accessor.
  C->BindPropertyAccessors(Entry<&TControl::HasParent>(), TKestHostEntry{}, "HASPARENT");
  C->BindMethod(Entry<&TControl::BeginDrag>(), "BEGINDRAG");
  C->BindMethod(Entry<&TControl::EndDrag>(), "ENDDRAG");
  // The local wrapper takes the place of a direct host binding here and for SETTEXTBUF, while
  // GETTEXTLEN needs none.
  C->BindMethod(HostEntry(&GetTextBuf), "GETTEXTBUF");
  C->BindMethod(Entry<&TControl::GetTextLen>(), "GETTEXTLEN");
  C->BindMethod(Entry<&TControl::Perform>(), "PERFORM");
  C->BindMethod(HostEntry(&SetTextBuf), "SETTEXTBUF");

  TKestRuntimeClass* W = Importer->AddClass(TWinControl::StaticClass());
  W->BindMethod(Entry<&TWinControl::HandleAllocated>(), "HANDLEALLOCATED");
  W->BindMethod(Entry<&TWinControl::HandleNeeded>(), "HANDLENEEDED");
  W->BindMethod(Entry<&TWinControl::EnableAlign>(), "ENABLEALIGN");
  W->BindMethod(Entry<&TWinControl::RemoveControl>(), "REMOVECONTROL");
  W->BindMethod(Entry<&TWinControl::InsertControl>(), "INSERTCONTROL");
  W->BindMethod(Entry<&TWinControl::Realign>(), "REALIGN");
  W->BindMethod(Entry<&TWinControl::ScaleBy>(), "SCALEBY");
  W->BindMethod(Entry<&TWinControl::ScrollBy>(), "SCROLLBY");
  W->BindVirtualMethod(VirtualEntry<void(TWinControl*)>(TWinControl::StaticClass(), TWinControl::vmtSetFocus),
                       "SETFOCUS");
  // Handle can be read, and a write is accepted and dropped by SetIgnored. Showing, on the next
  // line, has no write entry at all.
  W->BindPropertyAccessors(Entry<&TWinControl::Handle>(), HostEntry(&SetIgnored), "HANDLE");
  W->BindPropertyAccessors(Entry<&TWinControl::Showing>(), TKestHostEntry{}, "SHOWING");
  W->BindPropertyAccessors(Entry<&TWinControl::TabOrder>(), Entry<&TWinControl::SetTabOrder>(), "TABORDER");
  W->BindPropertyAccessors(Entry<&TWinControl::TabStop>(), Entry<&TWinControl::SetTabStop>(), "TABSTOP");
  W->BindMethod(Entry<&TWinControl::CanFocus>(), "CANFOCUS");
  // The nil bit lets the question be asked about nil. RemoveControl and InsertControl above set no
  // such bit, so they need a live control.
  W->BindMethod(Entry<&TWinControl::ContainsControl>(), "CONTAINSCONTROL")->NilParams = 1;
  W->BindMethod(Entry<&TWinControl::DisableAlign>(), "DISABLEALIGN");
  W->BindMethod(Entry<&TWinControl::Focused>(), "FOCUSED");
  W->BindMethod(Entry<&TWinControl::PaintTo>(), "PAINTTO");
  W->BindMethod(Entry<&TWinControl::UpdateControlState>(), "UPDATECONTROLSTATE");
  W->BindPropertyAccessors(Entry<&TWinControl::Brush>(), TKestHostEntry{}, "BRUSH");
  W->BindPropertyAccessors(Entry<&TWinControl::Controls>(), TKestHostEntry{}, "CONTROLS");
  W->BindPropertyAccessors(Entry<&TWinControl::ControlCount>(), TKestHostEntry{}, "CONTROLCOUNT");
  // Parent is declared on TWinControl too: the same accessors serve it.
  W->BindPropertyAccessors(Entry<&TControl::Parent>(), HostEntry(&SetParent), "PARENT")->NilParams = 1;

  // These two classes get a record but no members of their own here.
  Importer->AddClass(TGraphicControl::StaticClass());
  Importer->AddClass(TCustomControl::StaticClass());
}

}  // namespace kest
