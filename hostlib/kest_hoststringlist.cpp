// TStringList: the string list with its own storage, sorting and change events.
#include <algorithm>

#include "hostlib/hostlib_internal.h"
#include "hostlib/kest_hostprops.h"
#include "hostlib/kest_hoststrings.h"

namespace kest {
namespace {

// Keeps lines and their objects together in FItems and brackets changes with Changing and Changed,
// which fire the events unless an update batch is open. A handler may free the list: Changing then
// throws before the items are touched, and Changed answers false. While FSorted is set, Find
// searches by halves and AddObject chooses the place, so calls that name a position for new text
// are refused.
[[noreturn]] void SortedListError() { throw EStringListError("Operation not allowed on sorted list"); }

constexpr TPropInfo kStringListProps[] = {
    OrdProp<TStringList, &TStringList::Sorted, &TStringList::SetSorted>("Sorted", "Boolean"),
    OrdProp<TStringList, &TStringList::Duplicates, &TStringList::SetDuplicates>("Duplicates", "TDuplicates"),
    OrdProp<TStringList, &TStringList::CaseSensitive, &TStringList::SetCaseSensitive>("CaseSensitive", "Boolean"),
    MethodProp<TStringList, &TStringList::OnChange, &TStringList::SetOnChange>("OnChange", "TNotifyEvent"),
    MethodProp<TStringList, &TStringList::OnChanging, &TStringList::SetOnChanging>("OnChanging", "TNotifyEvent"),
};

}  // namespace

TClass TStringList::StaticClass() {
  static const TClassRec Rec("TStringList", TStrings::StaticClass(), &AllocateInstance<TStringList>, kStringListProps,
                             StringListEntries());
  return &Rec;
}

TStringList::~TStringList() {
  // No events while the list dies.
  FOnChange = {};
  FOnChanging = {};
}

std::string TStringList::Get(int32_t Index) const {
  CheckIndex(Index, Count());
  return FItems[static_cast<size_t>(Index)].S;
}

TObject* TStringList::GetObject(int32_t Index) const {
  CheckIndex(Index, Count());
  return FItems[static_cast<size_t>(Index)].Object;
}

void TStringList::Put(int32_t Index, const std::string& S) {
  // New text in place could break the order Find relies on. PutObject needs no such test, since
  // objects take no part in the order.
  if (FSorted) SortedListError();
  // Checks come before Changing, so a refused call fires no event.
  CheckIndex(Index, Count());
  Changing();
  FItems[static_cast<size_t>(Index)].S = S;
  Changed();
}

void TStringList::PutObject(int32_t Index, TObject* AObject) {
  CheckIndex(Index, Count());
  Changing();
  FItems[static_cast<size_t>(Index)].Object = AObject;
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list changes nothing and fires no events.
  if (FItems.empty()) return;
  Changing();
  FItems.clear();
  Changed();
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index, Count());
  Changing();
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TStringList::Insert(int32_t Index, const std::string& S) {
  if (FSorted) SortedListError();
  // The limit is one more than for existing lines: Index equal to Count appends.
  CheckIndex(Index, Count() + 1);
  InsertItem(Index, S, nullptr);
}

void TStringList::InsertObject(int32_t Index, const std::string& S, TObject* AObject) {
  if (FSorted) SortedListError();
  CheckIndex(Index, Count() + 1);
  InsertItem(Index, S, AObject);
}

void TStringList::Move(int32_t CurIndex, int32_t NewIndex) {
  if (FSorted) SortedListError();
  TStrings::Move(CurIndex, NewIndex);
}

// Checks neither order nor range; callers must have settled both.
void TStringList::InsertItem(int32_t Index, const std::string& S, TObject* AObject) {
  Changing();
  FItems.insert(FItems.begin() + Index, TItem{S, AObject});
  Changed();
}

int32_t TStringList::AddObject(const std::string& S, TObject* AObject) {
  int32_t Index = Count();
  // Find sets Index even when it fails, to the place that keeps the order: adding c to b, d gives
  // 1. Duplicates are looked for only in a sorted list.
  if (FSorted && Find(S, Index)) {
    // The existing line keeps its own object; AObject is not stored.
    if (FDuplicates == dupIgnore) return Index;
    if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  // An accepted duplicate goes in front of the equal lines.
  InsertItem(Index, S, AObject);
  return Index;
}

void TStringList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1, Count());
  CheckIndex(Index2, Count());
  Changing();
  // Swaps text and object together under one pair of events.
  std::swap(FItems[static_cast<size_t>(Index1)], FItems[static_cast<size_t>(Index2)]);
  Changed();
}

int32_t TStringList::IndexOf(std::string_view S) const {
  int32_t Index = 0;
  if (FSorted) return Find(S, Index) ? Index : -1;
  // In place: the generic search copies every line through Get.
  for (const TItem& Item : FItems) {
    if (CompareStrings(Item.S, S) == 0) return Index;
    ++Index;
  }
  return -1;
}

bool TStringList::Find(std::string_view S, int32_t& Index) const {
  // Lower bound: the first line not below S, so equal lines give the first.
  size_t Lo = 0, Hi = FItems.size();
  // Lines before Lo are below S, and lines from Hi on are not. Searching d in b, d, d, f moves Hi
  // to 2, then 1, then Lo to 1, the first d.
  while (Lo < Hi) {
    size_t Mid = Lo + (Hi - Lo) / 2;
    if (CompareStrings(FItems[Mid].S, S) < 0)
      Lo = Mid + 1;
    else
      Hi = Mid;
  }
  Index = static_cast<int32_t>(Lo);
  return Lo < FItems.size() && CompareStrings(FItems[Lo].S, S) == 0;
}

void TStringList::Sort() {
  if (FItems.size() < 2) return;
  Changing();
  // Stable, so lines that compare equal, such as those differing only in case, keep their relative
  // order.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const TItem& A, const TItem& B) { return CompareStrings(A.S, B.S) < 0; });
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  if (Value) {
    // Sort fires OnChange, whose handler may free the list; setting FSorted would then write to
    // freed memory. Equal lines already present are kept.
    TLifeGuard Guard(this);
    Sort();
    if (!Guard.Alive()) return;
  }
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (CaseSensitive() == Value) return;
  TStrings::SetCaseSensitive(Value);
  // The order depends on how lines compare, so Find would miss lines without a new sort.
  if (FSorted) Sort();
}

// Called while the update count is 0, so the two calls are not suppressed by the batch they
// announce.
void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

void TStringList::Changing() {
  if (UpdateCount() != 0 || !FOnChanging.Assigned()) return;
  TLifeGuard Guard(this);
  CallNotifyEvent(FOnChanging, this);
  // Throws instead of returning because callers go on to modify FItems.
  if (!Guard.Alive()) throw EInvalidOperation("The string list was freed by its OnChanging handler");
}

bool TStringList::Changed() {
  if (UpdateCount() != 0 || !FOnChange.Assigned()) return true;
  TLifeGuard Guard(this);
  CallNotifyEvent(FOnChange, this);
  // The answer comes from the guard, as no member may be read once the handler has freed the list.
  return Guard.Alive();
}

}  // namespace kest
