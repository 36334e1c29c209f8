// The standard controls group, run-time half.
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_visual_tables.h"
#include "classes/tables/visual_entries.h"
#include "hostlib/qt/kest_stdctrls.h"

namespace kest {
namespace {

// The selected text's length in bytes; the script's PChar buffer is its
// own and is not written.
int32_t GetSelTextBuf(TCustomEdit* Self, const char*, int32_t BufSize) {
  // The result leaves one byte of the buffer for a terminating zero: with 10 selected bytes, a
  // BufSize of 5 gives 4, a BufSize of 20 gives 10 and a BufSize of 1 gives 0. Testing for zero
  // and below first keeps the result from going negative and BufSize - 1 from overflowing at the
  // lowest integer.
  return GuardHostCall([&] {
    const auto Len = static_cast<int32_t>(Self->SelText().size());
    return BufSize <= 0 ? 0 : std::min(Len, BufSize - 1);
  });
}
void SetSelTextBuf(TCustomEdit* Self, const char* Buffer) {
  GuardHostCall([&] { Self->SetSelTextBuf(Buffer); });
}

// Serves the ITEMS writer of both the combo box and the list box. The control keeps its own list
// object and only has Assign called on it, so the script's list never takes its place. The value
// arrives as a plain TObject, so CheckedCast has to come before Assign, and it runs inside the
// guard with the rest.
template <class C>
void SetStrings(C* Self, TObject* Value) {
  GuardHostCall([&] { Self->Items()->Assign(CheckedCast<TStrings>(Value)); });
}
// Works as SetStrings does, but on the memo's Lines, which is why it can't be another instance of
// that template.
void SetLines(TCustomMemo* Self, TObject* Value) {
  GuardHostCall([&] { Self->Lines()->Assign(CheckedCast<TStrings>(Value)); });
}

// A Boolean crosses to the script as a 32-bit 0 or 1. The lambda names its return type because the
// conditional alone would yield a signed int.
uint32_t GetSelected(TCustomListBox* Self, int32_t Index) {
  return GuardHostCall([&]() -> uint32_t { return Self->Selected(Index) ? 1 : 0; });
}
// The value comes before the index: Selected[2] := True arrives as Value 1, Index 2 and leaves as
// SetSelected(2, true). Any nonzero Value counts as true.
void SetSelected(TCustomListBox* Self, uint32_t Value, int32_t Index) {
  GuardHostCall([&] { Self->SetSelected(Index, Value != 0); });
}

}  // namespace

// Each TCustom class is added just before the class built on it, and the members are bound on the
// TCustom class; TEdit, TMemo, TComboBox and the like are added here with no bindings of their
// own. The uppercase names are the keys that have to agree with the compile-time half.
void BindStandardControls(TKestRuntimeClassImporter* Importer) {
  // An event type needs its native signature registered here before a script handler of that type
  // can be assigned.
  Importer->AddEventType("TMeasureItemEvent", "v:oiI");
  Importer->AddEventType("TScrollEvent", "v:oeI");
  // TDrawItemEvent passes a TRect by value, which the bridge cannot carry:
  // it has no native signature, so a script handler is refused when it is
  // assigned (C++ hosts can still set one).

  Importer->AddClass(TCustomGroupBox::StaticClass());
  Importer->AddClass(TGroupBox::StaticClass());

  // An empty TKestHostEntry in the writer's place means there is no host code for writing, so the
  // canvas can be drawn on but not replaced.
  Importer->AddClass(TCustomLabel::StaticClass())
      ->BindPropertyAccessors(Entry<&TCustomLabel::Canvas>(), TKestHostEntry{}, "CANVAS");
  Importer->AddClass(TLabel::StaticClass());

  TKestRuntimeClass* E = Importer->AddClass(TCustomEdit::StaticClass());
  E->BindMethod(Entry<&TCustomEdit::Clear>(), "CLEAR");
  E->BindMethod(Entry<&TCustomEdit::ClearSelection>(), "CLEARSELECTION");
  E->BindMethod(Entry<&TCustomEdit::SelectAll>(), "SELECTALL");
  E->BindPropertyAccessors(Entry<&TCustomEdit::Modified>(), Entry<&TCustomEdit::SetModified>(), "MODIFIED");
  E->BindPropertyAccessors(Entry<&TCustomEdit::SelLength>(), Entry<&TCustomEdit::SetSelLength>(), "SELLENGTH");
  E->BindPropertyAccessors(Entry<&TCustomEdit::SelStart>(), Entry<&TCustomEdit::SetSelStart>(), "SELSTART");
  E->BindPropertyAccessors(Entry<&TCustomEdit::SelText>(), Entry<&TCustomEdit::SetSelText>(), "SELTEXT");
  E->BindPropertyAccessors(Entry<&TCustomEdit::Text>(), Entry<&TCustomEdit::SetText>(), "TEXT");
  E->BindMethod(Entry<&TCustomEdit::CopyToClipboard>(), "COPYTOCLIPBOARD");
  E->BindMethod(Entry<&TCustomEdit::CutToClipboard>(), "CUTTOCLIPBOARD");
  E->BindMethod(Entry<&TCustomEdit::PasteFromClipboard>(), "PASTEFROMCLIPBOARD");
  // These two go through the wrappers above because they pass bare character buffers; the reading
  // one also has to work out its own result.
  E->BindMethod(HostEntry(&GetSelTextBuf), "GETSELTEXTBUF");
  E->BindMethod(HostEntry(&SetSelTextBuf), "SETSELTEXTBUF");
  Importer->AddClass(TEdit::StaticClass());

  Importer->AddClass(TCustomMemo::StaticClass())
      ->BindPropertyAccessors(Entry<&TCustomMemo::Lines>(), HostEntry(&SetLines), "LINES");
  Importer->AddClass(TMemo::StaticClass());

  TKestRuntimeClass* B = Importer->AddClass(TCustomComboBox::StaticClass());
  B->BindPropertyAccessors(Entry<&TCustomComboBox::DroppedDown>(), Entry<&TCustomComboBox::SetDroppedDown>(),
                           "DROPPEDDOWN");
  // Reading hands out the control's own list, while writing goes through SetStrings, so a list
  // fetched earlier from ITEMS is still the control's list after an assignment.
  B->BindPropertyAccessors(Entry<&TCustomComboBox::Items>(), HostEntry(&SetStrings<TCustomComboBox>), "ITEMS");
  B->BindPropertyAccessors(Entry<&TCustomComboBox::ItemIndex>(), Entry<&TCustomComboBox::SetItemIndex>(), "ITEMINDEX");
  B->BindMethod(Entry<&TCustomComboBox::Clear>(), "CLEAR");
  B->BindMethod(Entry<&TCustomComboBox::SelectAll>(), "SELECTALL");
  B->BindPropertyAccessors(Entry<&TCustomComboBox::Canvas>(), TKestHostEntry{}, "CANVAS");
  B->BindPropertyAccessors(Entry<&TCustomComboBox::SelLength>(), Entry<&TCustomComboBox::SetSelLength>(), "SELLENGTH");
  B->BindPropertyAccessors(Entry<&TCustomComboBox::SelStart>(), Entry<&TCustomComboBox::SetSelStart>(), "SELSTART");
  B->BindPropertyAccessors(Entry<&TCustomComboBox::SelText>(), Entry<&TCustomComboBox::SetSelText>(), "SELTEXT");
  Importer->AddClass(TComboBox::StaticClass());

  Importer->AddClass(TButtonControl::StaticClass());
  Importer->AddClass(TButton::StaticClass());
  Importer->AddClass(TCustomCheckBox::StaticClass());
  Importer->AddClass(TCheckBox::StaticClass());
  Importer->AddClass(TRadioButton::StaticClass());

  TKestRuntimeClass* L = Importer->AddClass(TCustomListBox::StaticClass());
  L->BindPropertyAccessors(Entry<&TCustomListBox::Items>(), HostEntry(&SetStrings<TCustomListBox>), "ITEMS");
  L->BindPropertyAccessors(Entry<&TCustomListBox::ItemIndex>(), Entry<&TCustomListBox::SetItemIndex>(), "ITEMINDEX");
  L->BindPropertyAccessors(Entry<&TCustomListBox::SelCount>(), TKestHostEntry{}, "SELCOUNT");
  // SELECTED takes an index, so its writer needs the wrapper that swaps value and index; ITEMINDEX
  // has no index parameter and binds the host methods directly.
  L->BindPropertyAccessors(HostEntry(&GetSelected), HostEntry(&SetSelected), "SELECTED");
  L->BindMethod(Entry<&TCustomListBox::Clear>(), "CLEAR");
  L->BindMethod(UncheckedEntry<&TCustomListBox::ItemRect>(), "ITEMRECT");
  L->BindPropertyAccessors(Entry<&TCustomListBox::Canvas>(), TKestHostEntry{}, "CANVAS");
  L->BindPropertyAccessors(Entry<&TCustomListBox::TopIndex>(), Entry<&TCustomListBox::SetTopIndex>(), "TOPINDEX");
  Importer->AddClass(TListBox::StaticClass());

  Importer->AddClass(TScrollBar::StaticClass())->BindMethod(Entry<&TScrollBar::SetParams>(), "SETPARAMS");
}

}  // namespace kest
