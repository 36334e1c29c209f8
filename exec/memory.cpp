// TKeVariantMemoryManager: the page lists and the release of pages.
//
// The per-cell fast paths (NewSlot, FreeSlot) are inline in kest_value.h;
// this file holds what touches the heap: creating a page or a run page,
// releasing an empty one, and tearing everything down with the manager.
#include <cstdlib>

#include "exec/kest_value.h"

namespace kest {

using TPage = TKeVariantMemoryManager::TPage;

TKeVariantMemoryManager::TPage* TKeVariantMemoryManager::AddPage(uint32_t Slots, bool Quiet) {
  const uint32_t Units = (Slots + kSlotsPerPage - 1) / kSlotsPerPage;
  if (FPageLimit != 0 && (FPageCount >= FPageLimit || Units > FPageLimit - FPageCount)) return nullptr;
  const uint64_t Bytes = PageBytes(Slots);
  if (Quiet && !FBudget.Fits(Bytes)) return nullptr;
  if (!FBudget.TryCharge(Bytes)) return nullptr;
  TPage* P = nullptr;
  if (Slots == kSlotsPerPage) {
    P = FSparePage;
    FSparePage = nullptr;
  } else if (Slots == kMaxRunSlots) {
    P = FSpareRun;
    FSpareRun = nullptr;
  }
  if (!P) P = static_cast<TPage*>(std::malloc(Bytes));
  if (!P) {
    FBudget.Uncharge(Bytes);
    return nullptr;
  }
  P->UsedCount = 0;
  P->SlotCount = Slots;
  P->Units = Units;
  P->Owner = this;
  // Chain Slots-1 -> ... -> 0 -> end, so the highest slot goes out first.
  P->FirstFree = static_cast<int32_t>(Slots - 1);
  TKeValue* Cells = P->Slots();
  for (uint32_t I = 0; I < Slots; ++I) {
    Cells[I].Slot = 0;
    Cells[I].S32 = static_cast<int32_t>(I) - 1;
  }
  P->PrevPage = nullptr;
  P->NextPage = FAllPages;
  if (FAllPages) FAllPages->PrevPage = P;
  FAllPages = P;
  PushFreePage(P);
  FPageCount += Units;
  return P;
}

bool TKeVariantMemoryManager::AddRun(uint32_t Cells) {
  if (Cells < kSlotsPerPage || Cells > kMaxRunSlots) return false;
  return AddPage(Cells, true) != nullptr;
}

void TKeVariantMemoryManager::PushFreePage(TPage* P) {
  P->PrevFreePage = nullptr;
  P->NextFreePage = FFreePages;
  if (FFreePages) FFreePages->PrevFreePage = P;
  FFreePages = P;
}

void TKeVariantMemoryManager::UnlinkFreePage(TPage* P) {
  if (P->PrevFreePage)
    P->PrevFreePage->NextFreePage = P->NextFreePage;
  else
    FFreePages = P->NextFreePage;
  if (P->NextFreePage) P->NextFreePage->PrevFreePage = P->PrevFreePage;
  P->PrevFreePage = P->NextFreePage = nullptr;
}

void TKeVariantMemoryManager::ReleasePage(TPage* P) {
  // An empty page always has a free slot, so it is on the free-page list.
  UnlinkFreePage(P);
  if (P->PrevPage)
    P->PrevPage->NextPage = P->NextPage;
  else
    FAllPages = P->NextPage;
  if (P->NextPage) P->NextPage->PrevPage = P->PrevPage;
  P->Owner = nullptr;
  FPageCount -= P->Units;
  FBudget.Uncharge(PageBytes(P->SlotCount));
  if (P->SlotCount != kSlotsPerPage && P->SlotCount != kMaxRunSlots) {
    std::free(P);
    return;
  }
  TPage*& Spare = P->SlotCount == kSlotsPerPage ? FSparePage : FSpareRun;
  std::free(Spare);
  Spare = P;
}

// Strings and element blocks live on the general heap and would leak with the
// pages. Each live cell holds one reference to its string, so releasing one
// reference per cell frees every string exactly once; a block belongs to one
// cell, and the elements it refers to are cells of their own, visited in turn.
// Only the cached base type is read: the type records may already be gone.
static void ReleaseHeapParts(TKeValue* V) {
  switch (V->Base) {
    case btString:
    case btPChar: KeStrRelease(V->Str); break;
    case btRecord:
    case btArray: std::free(V->Block); break;
    default: break;
  }
}

TKeVariantMemoryManager::~TKeVariantMemoryManager() {
  TPage* P = FAllPages;
  while (P) {
    TPage* Next = P->NextPage;
    TKeValue* Cells = P->Slots();
    for (uint32_t I = 0; I < P->SlotCount; ++I)
      if (Cells[I].Slot != 0) ReleaseHeapParts(&Cells[I]);
    std::free(P);
    P = Next;
  }
  FAllPages = FFreePages = nullptr;
  std::free(FSparePage);
  std::free(FSpareRun);
  FSparePage = FSpareRun = nullptr;
}

uint32_t TKeVariantMemoryManager::PageCount() const { return FPageCount; }

uint32_t TKeVariantMemoryManager::FreePageCount() const {
  uint32_t N = 0;
  for (const TPage* P = FFreePages; P; P = P->NextFreePage) ++N;
  return N;
}

uint32_t TKeVariantMemoryManager::LiveCount() const {
  uint32_t N = 0;
  for (const TPage* P = FAllPages; P; P = P->NextPage) N += P->UsedCount;
  return N;
}

const void* TKeVariantMemoryManager::PageOf(const TKeValue* V) const {
  return IsLiveCell(V) ? reinterpret_cast<const TPage*>(V - (V->Slot - 1)) - 1 : nullptr;
}

}  // namespace kest
