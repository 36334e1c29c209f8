#include "foundation/kelist.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kest {

namespace {

void** AllocSlots(uint32_t N) {
  void** P = static_cast<void**>(std::malloc(sizeof(void*) * (N ? N : 1)));
  if (!P) throw std::bad_alloc();
  return P;
}

}  // namespace

TKeList::TKeList()
    : FCapacity(kInitialCapacity),
      FCount(0),
      FData(AllocSlots(kInitialCapacity)),
      FChangeCount(0),
      FAllocated(kInitialCapacity) {}

TKeList::~TKeList() { std::free(FData); }

// The capacity grows by 32 slots at a time; the storage behind it grows by
// half its size when it must, so a list that grows slot by slot (a deep
// recursion's stack) is not copied every 32 slots.
void TKeList::Add(void* P) {
  if (FCount >= FCapacity) {
    uint32_t NewCapacity = FCapacity + kGrowBy;
    if (NewCapacity > FAllocated) {
      uint64_t Want = uint64_t(FAllocated) + FAllocated / 2;
      if (Want < NewCapacity) Want = NewCapacity;
      if (Want > UINT32_MAX) Want = UINT32_MAX;
      void** NewData = static_cast<void**>(std::realloc(FData, sizeof(void*) * Want));
      if (!NewData) throw std::bad_alloc();
      FData = NewData;
      FAllocated = static_cast<uint32_t>(Want);
    }
    FCapacity = NewCapacity;
  }
  FData[FCount++] = P;
  if (++FChangeCount > kCompactAfter) Compact();
}

void TKeList::Delete(uint32_t Index) {
  if (FCount == 0 || Index >= FCount) return;
  std::memmove(FData + Index, FData + Index + 1, sizeof(void*) * (FCount - Index - 1));
  --FCount;
  if (++FChangeCount > kCompactAfter) Compact();
}

void TKeList::Clear() {
  FCount = 0;
  Compact(true);
}

// Compaction moves the slots only when the capacity changes: a deep stack
// compacts every 129 pushes and pops, and copying it each time would make
// deep recursion quadratic. For the same reason a shrinking list gives back
// storage only once the spare slots reach an eighth of the live ones: every
// move of N slots is then paid for by at least N/8 deletions (or the 129
// changes between compactions), a constant amount per deletion. Compaction
// never throws: when fresh storage cannot be had the list keeps its present
// storage, which holds every slot (so Delete and the stack's Pop never lose
// an item to a failed compaction).
void TKeList::Compact(bool Exact) {
  FChangeCount = 0;
  uint32_t NewCapacity = (FCount + kGrowBy - 1) / kGrowBy * kGrowBy;
  if (NewCapacity < kMinCompacted) NewCapacity = kMinCompacted;
  if (NewCapacity == FCapacity) return;
  if (NewCapacity < FCapacity && !Exact && FCapacity - NewCapacity < FCount / kShrinkSlackRatio) return;
  if (NewCapacity > FCapacity && NewCapacity <= FAllocated) {  // the storage has room already
    FCapacity = NewCapacity;
    return;
  }
  void** NewData = static_cast<void**>(std::malloc(sizeof(void*) * NewCapacity));
  if (!NewData) return;
  if (FCount) std::memcpy(NewData, FData, sizeof(void*) * FCount);
  std::free(FData);
  FData = NewData;
  FCapacity = FAllocated = NewCapacity;
}

TKeStringList::~TKeStringList() { Clear(); }

void TKeStringList::Add(const std::string& S) {
  std::string* Cell = new std::string(S);
  try {
    FItems.Add(Cell);
  } catch (...) {
    delete Cell;
    throw;
  }
}

void TKeStringList::Delete(uint32_t Index) {
  if (Index >= FItems.Count()) return;
  delete static_cast<std::string*>(FItems.GetItem(Index));
  FItems.Delete(Index);
}

void TKeStringList::Clear() {
  while (FItems.Count() > 0) Delete(0);
}

std::string TKeStringList::GetItem(uint32_t Index) const {
  auto* Cell = static_cast<std::string*>(FItems.GetItem(Index));
  return Cell ? *Cell : std::string();
}

void TKeStringList::SetItem(uint32_t Index, const std::string& S) {
  auto* Cell = static_cast<std::string*>(FItems.GetItem(Index));
  if (Cell) *Cell = S;
}

}  // namespace kest
