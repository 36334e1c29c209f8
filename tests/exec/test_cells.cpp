// Where values live: the elements of an array and the fields of a wide
// record in runs of consecutive cells, what growing, shrinking and copying do
// to them, and what runs cost against the page limit and the memory budget.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "exec/kest_value.h"

using namespace kest;

namespace {

using TMM = TKeVariantMemoryManager;

struct TTypes {
  TKeTypeRec U8{btU8}, S32{btS32}, Str{btString}, Var{btVariant}, Ptr{btPointer};
  TKeTypeRec Rec{btRecord};   // (S32, String, Variant): four cells
  TKeTypeRec Wide{btRecord};  // 60 x S32
  TKeTypeRec ArrS32{btArray}, ArrRec{btArray}, ArrVar{btArray};
  TTypes() {
    Rec.RecordType = new TKeRecordType{{&S32, &Str, &Var}};
    Wide.RecordType = new TKeRecordType{std::vector<TKeTypeRec*>(60, &S32)};
    ArrS32.ElementType = &S32;
    ArrRec.ElementType = &Rec;
    ArrVar.ElementType = &Var;
  }
};

class CellsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto It = FKeep.rbegin(); It != FKeep.rend(); ++It) DestroyValue(MM, *It);
    EXPECT_EQ(MM.LiveCount(), 0u) << "cells leaked";
    EXPECT_EQ(MM.PageCount(), 0u) << "a page outlived its cells";
    EXPECT_EQ(MM.Budget().InUse, 0u) << "budget not given back";
  }
  TKeValue* New(TKeTypeRec& Type) {
    TKeValue* V = CreateValue(MM, &Type);
    EXPECT_NE(V, nullptr);
    FKeep.push_back(V);
    return V;
  }
  TKeValue* Array(TKeTypeRec& Type, uint32_t N) {
    TKeValue* A = New(Type);
    EXPECT_TRUE(SetArrayLength(MM, A, N));
    return A;
  }
  static TKeValue* Elem(const TKeValue* V, uint32_t I) { return V->Block->Items()[I]; }
  // True when elements From .. To-1 of A follow each other in memory.
  static bool Consecutive(const TKeValue* A, uint32_t From, uint32_t To, ptrdiff_t Stride = 1) {
    for (uint32_t I = From + 1; I < To; ++I)
      if (Elem(A, I) - Elem(A, I - 1) != Stride) return false;
    return true;
  }

  TTypes T;
  TMM MM;

 private:
  std::vector<TKeValue*> FKeep;
};

TEST_F(CellsTest, ArrayElementsAreConsecutiveCellsOfOneRun) {
  TKeValue* A = Array(T.ArrS32, 1000);
  EXPECT_TRUE(Consecutive(A, 0, 1000));
  EXPECT_EQ(MM.PageOf(Elem(A, 0)), MM.PageOf(Elem(A, 999)));
  EXPECT_NE(MM.PageOf(Elem(A, 0)), MM.PageOf(A));
  // 1,000 cells count as 20 ordinary pages, besides the array's own page.
  EXPECT_EQ(MM.PageCount(), 21u);
  for (uint32_t I = 0; I < 1000; ++I) {
    EXPECT_TRUE(MM.IsLiveCell(Elem(A, I)));
    EXPECT_EQ(Elem(A, I)->Type, &T.S32);
    EXPECT_EQ(Elem(A, I)->S32, 0);
  }
}

TEST_F(CellsTest, LongArraysTakeSeveralRunsAndSmallGrowthsOrdinaryPages) {
  constexpr uint32_t N = TMM::kMaxRunSlots * 2 + 100;
  TKeValue* A = Array(T.ArrS32, N);
  // Runs fill from the end of the array: the last kMaxRunSlots elements share
  // a page, the first 100 another one.
  EXPECT_TRUE(Consecutive(A, N - TMM::kMaxRunSlots, N));
  EXPECT_TRUE(Consecutive(A, 0, 100));
  EXPECT_NE(MM.PageOf(Elem(A, 0)), MM.PageOf(Elem(A, N - 1)));
  EXPECT_EQ(MM.LiveCount(), N + 1);

  TKeValue* B = Array(T.ArrS32, 3);  // too few cells for a run of their own
  EXPECT_EQ(MM.PageOf(Elem(B, 0)), MM.PageOf(B));
}

TEST_F(CellsTest, RecordsOfAnArrayKeepTheirFieldsBesideThemInTheRun) {
  TKeValue* A = Array(T.ArrRec, 100);
  const void* Run = MM.PageOf(Elem(A, 0));
  // Record, its three fields and the Variant's content: five cells each.
  EXPECT_TRUE(Consecutive(A, 0, 100, 5));
  for (uint32_t I = 0; I < 100; ++I) {
    TKeValue* R = Elem(A, I);
    ASSERT_EQ(R->Block->Count, 3u);
    for (uint32_t F = 0; F < 3; ++F) {
      EXPECT_EQ(MM.PageOf(Elem(R, F)), Run);
      EXPECT_LT(Elem(R, F), R);
      EXPECT_GT(Elem(R, F), R - 5);
    }
    EXPECT_EQ(MM.PageOf(Elem(R, 2)->Content), Run);
    EXPECT_EQ(Elem(R, 2)->Content->Base, kBtNone);
  }
  EXPECT_NE(MM.FirstFreePage(), Run) << "the run is used up exactly";
}

TEST_F(CellsTest, AWideRecordHasItsFieldsInARunOfTheirOwn) {
  TKeValue* R = New(T.Wide);
  EXPECT_EQ(MM.PageOf(R), MM.PageOf(Elem(R, 0)));
  EXPECT_TRUE(Consecutive(R, 0, 60));
  EXPECT_EQ(Elem(R, 59) + 1, R);

  TKeValue* Copy = New(T.Wide);
  Elem(R, 7)->S32 = 70;
  ASSERT_EQ(AssignValue(MM, Copy, R), ErNoError);
  EXPECT_EQ(Elem(Copy, 7)->S32, 70);
  EXPECT_TRUE(Consecutive(Copy, 0, 60));

  TKeValue* Retyped = New(T.S32);  // as a Variant's content becomes a record
  ASSERT_TRUE(ChangeValueType(MM, Retyped, &T.Wide));
  EXPECT_TRUE(Consecutive(Retyped, 0, 60));
  EXPECT_NE(MM.PageOf(Elem(Retyped, 0)), MM.PageOf(Retyped));
}

TEST_F(CellsTest, GrowingKeepsTheSurvivorsAndPutsTheNewElementsInARun) {
  TKeValue* A = Array(T.ArrS32, 100);
  std::vector<TKeValue*> Before(A->Block->Items(), A->Block->Items() + 100);
  for (uint32_t I = 0; I < 100; ++I) Before[I]->S32 = int32_t(I);
  ASSERT_TRUE(SetArrayLength(MM, A, 300));
  for (uint32_t I = 0; I < 100; ++I) {
    EXPECT_EQ(Elem(A, I), Before[I]);
    EXPECT_EQ(Elem(A, I)->S32, int32_t(I));
  }
  EXPECT_TRUE(Consecutive(A, 100, 300));
  EXPECT_NE(MM.PageOf(Elem(A, 100)), MM.PageOf(Elem(A, 99)));
}

TEST_F(CellsTest, ShrinkingFreesCellsOfTheRunForOtherValuesAndTheLastOneReleasesIt) {
  TKeValue* A = Array(T.ArrS32, 500);
  const void* Run = MM.PageOf(Elem(A, 0));
  TKeValue* Kept = Elem(A, 3);
  ASSERT_TRUE(SetArrayLength(MM, A, 10));
  EXPECT_EQ(Elem(A, 3), Kept);
  EXPECT_EQ(MM.LiveCount(), 11u);
  // The run has room now: the next cells come out of its freed ones.
  EXPECT_EQ(MM.FirstFreePage(), Run);
  TKeValue* Temp = MM.NewSlot();
  EXPECT_EQ(MM.PageOf(Temp), Run);
  MM.FreeSlot(Temp);
  MM.FreeSlot(Temp);  // a second free of a run cell is ignored too
  EXPECT_EQ(MM.LiveCount(), 11u);
  const uint32_t Pages = MM.PageCount();
  ASSERT_TRUE(SetArrayLength(MM, A, 0));
  EXPECT_EQ(MM.PageCount(), Pages - 10) << "the emptied run goes back to the heap";
  EXPECT_EQ(MM.LiveCount(), 1u);
}

TEST_F(CellsTest, AnArrayMadeAndDroppedAgainReusesItsRunPage) {
  TKeValue* A = Array(T.ArrS32, TMM::kMaxRunSlots);
  const void* Run = MM.PageOf(Elem(A, 0));
  const uint64_t InUse = MM.Budget().InUse;
  const uint32_t Pages = MM.PageCount();
  ASSERT_TRUE(SetArrayLength(MM, A, 0));
  ASSERT_TRUE(SetArrayLength(MM, A, TMM::kMaxRunSlots));
  EXPECT_EQ(MM.PageOf(Elem(A, 0)), Run);
  EXPECT_EQ(MM.Budget().InUse, InUse);
  EXPECT_EQ(MM.PageCount(), Pages);
}

TEST_F(CellsTest, AnElementHeldByAPointerKeepsItsRunAliveAfterTheArrayLetsGo) {
  TKeValue* A = Array(T.ArrVar, 200);
  TKeValue* P = New(T.Ptr);
  P->Target = Elem(A, 150);
  ++P->Target->RefCount;  // SETPOINTER P, A[150]
  TKeValue* Text = New(T.Str);
  KeStrAssign(Text->Str, "kept");
  ASSERT_EQ(AssignValue(MM, P->Target, Text), ErNoError);
  ASSERT_TRUE(SetArrayLength(MM, A, 0));
  ASSERT_TRUE(MM.IsLiveCell(P->Target));
  EXPECT_EQ(P->Target->RefCount, 0u);
  EXPECT_EQ(KeStrView(P->Target->Content->Str), "kept");
  EXPECT_EQ(MM.LiveCount(), 5u);  // A, P and Text; the element and its content
  // Releasing the pointer releases the element, its content and the run
  // (the fixture checks that no page is left).
}

TEST_F(CellsTest, CopiesOfArraysAreConsecutiveToo) {
  TKeValue* A = Array(T.ArrS32, 400);
  for (uint32_t I = 0; I < 400; ++I) Elem(A, I)->S32 = int32_t(I * 3);
  TKeValue* B = Array(T.ArrS32, 1);
  ASSERT_EQ(AssignValue(MM, B, A), ErNoError);
  ASSERT_EQ(GetArrayLength(B), 400u);
  EXPECT_TRUE(Consecutive(B, 0, 400));
  for (uint32_t I = 0; I < 400; ++I) {
    EXPECT_NE(Elem(B, I), Elem(A, I));
    EXPECT_EQ(Elem(B, I)->S32, int32_t(I * 3));
  }
  TKeValue* Recs = Array(T.ArrRec, 60);
  KeStrAssign(Elem(Elem(Recs, 59), 1)->Str, "last");
  TKeValue* RecsCopy = New(T.ArrRec);
  ASSERT_EQ(AssignValue(MM, RecsCopy, Recs), ErNoError);
  EXPECT_EQ(KeStrView(Elem(Elem(RecsCopy, 59), 1)->Str), "last");
}

// A run made for values that then cannot be made must not stay behind as an
// empty page (the fixture checks that no page is left).
TEST_F(CellsTest, FailedCopiesAndRetypesLeaveNoEmptyRun) {
  TKeValue* Vars = Array(T.ArrVar, 100);
  TKeValue* Recs = Array(T.ArrRec, 2);
  TKeValue* Wide = New(T.Wide);
  TKeValue* Narrow = New(T.Rec);
  const uint32_t Pages = MM.PageCount();
  EXPECT_EQ(AssignValue(MM, Recs, Vars), ErTypeMismatch);  // an empty Variant is no record
  EXPECT_EQ(GetArrayLength(Recs), 2u);
  EXPECT_EQ(MM.PageCount(), Pages);
  EXPECT_EQ(AssignValue(MM, Wide, Narrow), ErTypeMismatch);
  EXPECT_EQ(MM.PageCount(), Pages);

  TKeValue* Retyped = New(T.S32);
  MM.Budget().Limit = MM.Budget().InUse + 100;  // no room for the block of 60 fields
  EXPECT_FALSE(ChangeValueType(MM, Retyped, &T.Wide));
  EXPECT_EQ(MM.PageCount(), Pages);
  MM.Budget().Limit = 0;
  MM.Budget().Exceeded = false;
}

TEST_F(CellsTest, ARunThePageLimitCannotHoldLeavesTheCellsToOrdinaryPages) {
  // Two ordinary pages with 49 free cells each; the limit allows no more pages.
  std::vector<TKeValue*> Cells;
  for (int I = 0; I < 100; ++I) Cells.push_back(MM.NewSlot());
  for (int I = 0; I < 100; ++I)
    if (I != 0 && I != 50) MM.FreeSlot(Cells[I]);
  ASSERT_EQ(MM.PageCount(), 2u);
  MM.SetPageLimit(2);
  TKeValue* A = CreateValue(MM, &T.ArrS32);
  ASSERT_NE(A, nullptr);
  EXPECT_TRUE(SetArrayLength(MM, A, 90));  // a run would count as two pages more
  EXPECT_FALSE(MM.Budget().Exceeded);
  EXPECT_EQ(MM.PageCount(), 2u);
  EXPECT_FALSE(SetArrayLength(MM, A, 200));  // now the cells are not there
  EXPECT_EQ(GetArrayLength(A), 90u);
  MM.SetPageLimit(0);
  DestroyValue(MM, A);
  MM.FreeSlot(Cells[0]);
  MM.FreeSlot(Cells[50]);
}

TEST_F(CellsTest, ARunIsChargedToTheBudgetByItsBytesAndGivenBackWithIt) {
  TKeValue* A = New(T.ArrS32);
  const uint64_t Idle = MM.Budget().InUse;
  ASSERT_TRUE(SetArrayLength(MM, A, 1000));
  const uint64_t Block = sizeof(TKeElemBlock) + 1000 * sizeof(TKeValue*);
  EXPECT_EQ(MM.Budget().InUse, Idle + TMM::PageBytes(1000) + Block);
  ASSERT_TRUE(SetArrayLength(MM, A, 0));
  EXPECT_EQ(MM.Budget().InUse, Idle);

  // A limit that passes the first estimate (a reference and a cell per
  // element) but holds the block and not the run: the cells come from
  // ordinary pages as far as the limit goes, then the growth fails whole.
  MM.Budget().Limit = Idle + 1000 * (sizeof(TKeValue*) + sizeof(TKeValue)) + 10;
  ASSERT_LT(MM.Budget().Limit, Idle + Block + TMM::PageBytes(1000));
  EXPECT_FALSE(SetArrayLength(MM, A, 1000));
  EXPECT_TRUE(MM.Budget().Exceeded);
  EXPECT_EQ(A->Block, nullptr);
  EXPECT_EQ(MM.Budget().InUse, Idle);
  MM.Budget().Limit = 0;
  MM.Budget().Exceeded = false;
}

TEST_F(CellsTest, ValuesOutsideAnyManagerAreNotLiveCells) {
  // As the constants of the decoded form are made: value-initialised.
  auto Outside = std::make_unique<TKeValue>();
  SetValueType(Outside.get(), &T.S32);
  EXPECT_FALSE(MM.IsLiveCell(Outside.get()));
  EXPECT_EQ(MM.PageOf(Outside.get()), nullptr);
  MM.FreeSlot(Outside.get());  // ignored
  EXPECT_EQ(Outside->Base, btS32);
}

}  // namespace
