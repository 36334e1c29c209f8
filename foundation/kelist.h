// TKeList and TKeStringList: the engine's two containers.
//
// TKeList is a growable array of untyped pointers. It owns its slot storage,
// never the items. Growth and compaction follow a fixed policy:
//   - a new list has 16 slots;
//   - Add grows the storage by 32 slots when it is full;
//   - every Add or Delete counts as a change; after more than 128 changes the
//     storage is compacted to the smallest multiple of 32 not below Count, but
//     at least 64 slots (so compaction can shrink as well as grow); it
//     shrinks only when that frees at least Count / 8 slots, so a list that
//     shrinks slot by slot (a stack unwinding) moves its slots a bounded
//     number of times per deletion;
//   - Clear empties the list and compacts (capacity 64).
// Indices are unsigned 32-bit: a negative index is a huge one, out of range.
// Out-of-range reads answer null, out-of-range writes and deletes do nothing.
#pragma once

#include <cstdint>
#include <string>

namespace kest {

class TKeList {
 public:
  TKeList();
  virtual ~TKeList();
  TKeList(const TKeList&) = delete;
  TKeList& operator=(const TKeList&) = delete;

  // Appends P. Throws std::bad_alloc when storage cannot grow; the list then
  // keeps its previous contents. (Compaction itself never throws.)
  void Add(void* P);
  // Removes the slot at Index; later slots move down by one.
  void Delete(uint32_t Index);
  // Count := 0, then compacts.
  virtual void Clear();

  void* GetItem(uint32_t Index) const { return Index < FCount ? FData[Index] : nullptr; }
  void SetItem(uint32_t Index, void* P) {
    if (Index < FCount) FData[Index] = P;
  }
  uint32_t Count() const { return FCount; }
  uint32_t Capacity() const { return FCapacity; }

  // Fast paths for callers that have checked the index themselves (the
  // interpreter's stack). Same policy as Add/Delete of the last slot.
  void** Data() const { return FData; }
  void* Last() const { return FCount ? FData[FCount - 1] : nullptr; }
  // Removes the last slot (no-op when empty) and answers it.
  void* Pop() {
    if (FCount == 0) return nullptr;
    void* P = FData[--FCount];
    if (++FChangeCount > kCompactAfter) Compact();
    return P;
  }
  // Add without the out-of-line call when there is room.
  void Push(void* P) {
    if (FCount >= FCapacity) {
      Add(P);
      return;
    }
    FData[FCount++] = P;
    if (++FChangeCount > kCompactAfter) Compact();
  }

 private:
  static constexpr uint32_t kInitialCapacity = 16;
  static constexpr uint32_t kGrowBy = 32;
  static constexpr uint32_t kCompactAfter = 128;  // changes before compaction
  static constexpr uint32_t kMinCompacted = 64;
  // A compaction shrinks the storage only when the slots it gives back are
  // at least Count / kShrinkSlackRatio (Clear always shrinks).
  static constexpr uint32_t kShrinkSlackRatio = 8;

  void Compact(bool Exact = false);

  uint32_t FCapacity;
  uint32_t FCount;
  void** FData;
  uint32_t FChangeCount;
  uint32_t FAllocated;  // slots of storage behind FData (at least FCapacity)
};

// A list of owned byte strings (any byte, zero included).
class TKeStringList {
 public:
  TKeStringList() = default;
  ~TKeStringList();
  TKeStringList(const TKeStringList&) = delete;
  TKeStringList& operator=(const TKeStringList&) = delete;

  void Add(const std::string& S);
  // Out of range: nothing.
  void Delete(uint32_t Index);
  void Clear();
  // Out of range: the empty string.
  std::string GetItem(uint32_t Index) const;
  // Out of range: nothing.
  void SetItem(uint32_t Index, const std::string& S);
  uint32_t Count() const { return FItems.Count(); }

 private:
  TKeList FItems;  // each slot points to an owned std::string
};

}  // namespace kest
