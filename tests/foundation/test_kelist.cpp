#include <gtest/gtest.h>

#include "foundation/kelist.h"

using namespace kest;

namespace {

void* P(uintptr_t N) { return reinterpret_cast<void*>(N); }

TEST(TKeList, GrowsBy32AndCompactsAfter128Changes) {
  TKeList L;
  EXPECT_EQ(L.Capacity(), 16u);
  for (uintptr_t I = 1; I <= 17; ++I) L.Add(P(I));
  EXPECT_EQ(L.Capacity(), 48u);
  for (uintptr_t I = 18; I <= 128; ++I) L.Add(P(I));
  EXPECT_EQ(L.Capacity(), 144u);  // 16 + 4 * 32: no compaction yet
  L.Add(P(129));                  // 129th change compacts
  EXPECT_EQ(L.Capacity(), 160u);
  EXPECT_EQ(L.Count(), 129u);
  for (uint32_t I = 0; I < 129; ++I) EXPECT_EQ(L.GetItem(I), P(I + 1));
}

TEST(TKeList, CompactionShrinksButNeverBelow64) {
  TKeList L;
  for (uintptr_t I = 0; I < 100; ++I) L.Add(P(I + 1));   // 100 changes, capacity 112
  for (int I = 0; I < 29; ++I) L.Delete(L.Count() - 1);  // change 129 compacts
  EXPECT_EQ(L.Count(), 71u);
  EXPECT_EQ(L.Capacity(), 96u);
  TKeList Small;
  Small.Clear();
  EXPECT_EQ(Small.Count(), 0u);
  EXPECT_EQ(Small.Capacity(), 64u);
}

// A stack that grows and then unwinds slot by slot (a deep recursion) must
// not copy its slots at every growth step or compaction: the slots moved in
// total stay a small multiple of the slots pushed and popped, the capacity
// still follows the policy, and the storage is given back.
TEST(TKeList, GrowingAndShrinkingSlotBySlotMovesLinearlyManySlots) {
  constexpr uint32_t N = 1000000;
  TKeList L;
  uint64_t Moved = 0;
  void** Storage = L.Data();
  auto Track = [&] {
    if (L.Data() != Storage) {
      Moved += L.Count();
      Storage = L.Data();
    }
  };
  for (uint32_t I = 0; I < N; ++I) {
    L.Push(P(I + 1));
    Track();
    ASSERT_GE(L.Capacity(), L.Count());
  }
  EXPECT_EQ(L.Capacity() % 32, 0u);
  EXPECT_LT(L.Capacity() - L.Count(), 32u);  // grown 32 slots at a time
  EXPECT_LE(Moved, uint64_t(4) * N);
  Moved = 0;
  while (L.Count() > 0) {
    void* Top = L.Pop();
    ASSERT_EQ(Top, P(L.Count() + 1));
    Track();
    ASSERT_GE(L.Capacity(), L.Count());
  }
  EXPECT_LE(Moved, uint64_t(10) * N);
  EXPECT_LE(L.Capacity(), 256u);  // the storage was given back
}

TEST(TKeList, OutOfRangeIndicesChangeNothing) {
  TKeList L;
  EXPECT_EQ(L.GetItem(0), nullptr);
  L.SetItem(0, P(1));  // empty list: ignored
  L.Delete(0);
  for (uintptr_t I = 1; I <= 3; ++I) L.Add(P(I));
  EXPECT_EQ(L.GetItem(3), nullptr);
  EXPECT_EQ(L.GetItem(static_cast<uint32_t>(-1)), nullptr);
  L.SetItem(3, P(9));
  L.Delete(static_cast<uint32_t>(-1));
  EXPECT_EQ(L.Count(), 3u);
  L.Delete(0);
  ASSERT_EQ(L.Count(), 2u);
  EXPECT_EQ(L.GetItem(0), P(2));
  EXPECT_EQ(L.GetItem(1), P(3));
  L.Delete(1);  // last entry: nothing moves
  EXPECT_EQ(L.Count(), 1u);
  EXPECT_EQ(L.GetItem(0), P(2));
}

TEST(TKeStringList, StoresAnyBytesAndIgnoresBadIndices) {
  TKeStringList S;
  std::string WithZero("a\0b", 3);
  S.Add(WithZero);
  S.Add("second");
  EXPECT_EQ(S.GetItem(0), WithZero);
  EXPECT_EQ(S.GetItem(0).size(), 3u);
  EXPECT_EQ(S.GetItem(2), "");
  S.SetItem(5, "x");
  S.Delete(7);
  EXPECT_EQ(S.Count(), 2u);
  S.SetItem(1, "changed");
  EXPECT_EQ(S.GetItem(1), "changed");
  S.Delete(0);
  EXPECT_EQ(S.GetItem(0), "changed");
  S.Clear();
  EXPECT_EQ(S.Count(), 0u);
}

}  // namespace
