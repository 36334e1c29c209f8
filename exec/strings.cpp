// TKeStr: reference-counted byte strings.
//
// One heap block: the header, Capacity bytes of data and a final zero byte.
// Only an unshared string (RefCount 0) is ever written in place; a shared one
// is copied first, so every holder keeps the bytes it saw.
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "exec/kest_value.h"

namespace kest {

namespace {

// The budget of the executor running on this thread (KeStrSetBudget). A
// string remembers whether it was charged, so one made outside any run is
// never taken off a budget that did not count it.
thread_local TKeMemoryBudget* tBudget = nullptr;

uint64_t HeapBytes(uint64_t Capacity) { return sizeof(TKeStr) + Capacity + 1; }

TKeStr* AllocStr(uint64_t Capacity) {
  TKeMemoryBudget* B = tBudget;
  if (B && !B->TryCharge(HeapBytes(Capacity))) return nullptr;
  auto* S = static_cast<TKeStr*>(std::malloc(HeapBytes(Capacity)));
  if (!S) {
    if (B) B->Uncharge(HeapBytes(Capacity));
    return nullptr;
  }
  S->RefCount = 0;
  S->Length = 0;
  S->Capacity = static_cast<uint32_t>(Capacity);
  S->Charged = B ? 1 : 0;
  return S;
}

// Grows an unshared string's buffer to Cap bytes (realloc: it may move).
TKeStr* GrowStr(TKeStr* Old, uint64_t Cap) {
  TKeMemoryBudget* B = Old->Charged ? tBudget : nullptr;
  const uint64_t More = Cap - Old->Capacity;
  if (B && !B->TryCharge(More)) return nullptr;
  auto* Grown = static_cast<TKeStr*>(std::realloc(Old, HeapBytes(Cap)));
  if (!Grown) {
    if (B) B->Uncharge(More);
    return nullptr;
  }
  Grown->Capacity = static_cast<uint32_t>(Cap);
  return Grown;
}

// Room for at least Need bytes: doubling, so that appending byte by byte
// costs amortized constant time, but never beyond the longest string.
uint64_t GrownCapacity(uint64_t Old, uint64_t Need) {
  uint64_t Cap = Old * 2;
  if (Cap < Need) Cap = Need;
  if (Cap < 16) Cap = 16;
  return Cap > kMaxStrLength ? kMaxStrLength : Cap;
}

void SetBytes(TKeStr* S, uint64_t Length) {
  S->Length = static_cast<uint32_t>(Length);
  S->Data()[Length] = 0;
}

// Does View point into S's bytes? Compared as integers: the two may be
// unrelated objects.
bool Overlaps(const TKeStr* S, std::string_view View) {
  if (!S || View.empty()) return false;
  const auto Begin = reinterpret_cast<uintptr_t>(S->Data());
  const auto P = reinterpret_cast<uintptr_t>(View.data());
  return P >= Begin && P <= Begin + S->Capacity;
}

}  // namespace

TKeMemoryBudget* KeStrSetBudget(TKeMemoryBudget* Budget) {
  TKeMemoryBudget* Old = tBudget;
  tBudget = Budget;
  return Old;
}

void KeStrUncharge(const TKeStr* S) {
  if (tBudget) tBudget->Uncharge(HeapBytes(S->Capacity));
}

bool KeStrTryNew(std::string_view S, TKeStr*& Result) {
  if (S.empty()) {
    Result = nullptr;
    return true;
  }
  if (S.size() > kMaxStrLength) return false;
  TKeStr* R = AllocStr(S.size());
  if (!R) return false;
  std::memcpy(R->Data(), S.data(), S.size());
  SetBytes(R, S.size());
  Result = R;
  return true;
}

bool KeStrTryAssign(TKeStr*& Slot, std::string_view S) {
  TKeStr* Old = Slot;
  if (S.empty()) {
    Slot = nullptr;
    KeStrRelease(Old);
    return true;
  }
  if (Old && Old->RefCount == 0 && S.size() <= Old->Capacity) {
    std::memmove(Old->Data(), S.data(), S.size());  // S may be part of Old
    SetBytes(Old, S.size());
    return true;
  }
  TKeStr* New;
  if (!KeStrTryNew(S, New)) return false;
  Slot = New;
  KeStrRelease(Old);  // after the copy: S may view Old's bytes
  return true;
}

bool KeStrTryAppend(TKeStr*& Slot, std::string_view S, uint64_t Spare) {
  if (S.empty() && !Spare) return true;
  TKeStr* Old = Slot;
  if (!Old) return S.empty() || KeStrTryNew(S, Slot);  // Spare is a hint here
  const uint64_t Need = uint64_t(Old->Length) + S.size();
  if (Need + Spare > kMaxStrLength) return false;
  if (Old->RefCount == 0) {
    if (Need + Spare > Old->Capacity) {
      // realloc may move the bytes S views: remember where S starts in them.
      const bool Inside = Overlaps(Old, S);
      const size_t From = Inside ? size_t(S.data() - Old->Data()) : 0;
      const uint64_t Cap = GrownCapacity(Old->Capacity, Need + Spare);
      TKeStr* Grown = GrowStr(Old, Cap);
      if (!Grown) return false;
      Slot = Old = Grown;
      if (Inside) S = std::string_view(Grown->Data() + From, S.size());
    }
    if (!S.empty()) std::memmove(Old->Data() + Old->Length, S.data(), S.size());
    SetBytes(Old, Need);
    return true;
  }
  // Shared: the other holders keep the old bytes.
  TKeStr* New = AllocStr(GrownCapacity(Old->Length, Need + Spare));
  if (!New) return false;
  std::memcpy(New->Data(), Old->Data(), Old->Length);
  if (!S.empty()) std::memcpy(New->Data() + Old->Length, S.data(), S.size());
  SetBytes(New, Need);
  Slot = New;
  KeStrRelease(Old);
  return true;
}

static void ThrowStrFailure(uint64_t Length) {
  if (Length > kMaxStrLength) throw std::length_error("string longer than 2 GiB - 1");
  throw std::bad_alloc();
}

TKeStr* KeStrNew(std::string_view S) {
  TKeStr* R;
  if (!KeStrTryNew(S, R)) ThrowStrFailure(S.size());
  return R;
}

void KeStrAssign(TKeStr*& Slot, std::string_view S) {
  if (!KeStrTryAssign(Slot, S)) ThrowStrFailure(S.size());
}

void KeStrAppend(TKeStr*& Slot, std::string_view S) {
  if (!KeStrTryAppend(Slot, S)) ThrowStrFailure(uint64_t(Slot ? Slot->Length : 0) + S.size());
}

}  // namespace kest
