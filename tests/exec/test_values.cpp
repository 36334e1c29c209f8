// Script values and the variant memory manager: pages and slots, strings,
// creation and release, assignment with conversion, deep copies, arrays.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exec/kest_value.h"
#include "foundation/kelist.h"

using namespace kest;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The two conditions stay nested because a preprocessor without __has_feature cannot parse a call
// to it, even after a defined() test in the same line.
#define KEST3_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro, where Clang answers through __has_feature; both
// routes set the one name tested below.
#define KEST3_TEST_ASAN 1
#endif
#ifdef KEST3_TEST_ASAN
// A huge array length must fail as an allocation failure, not abort the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// The types a module would load, built by hand.
struct TTypes {
  TKeTypeRec U8{btU8}, S8{btS8}, U16{btU16}, S16{btS16}, U32{btU32}, S32{btS32}, S64{btS64};
  TKeTypeRec Single{btSingle}, Double{btDouble}, Extended{btExtended};
  TKeTypeRec Str{btString}, PChar{btPChar}, Ptr{btPointer}, Res{btResourcePointer}, Var{btVariant};
  TKeTypeRec Rec{btRecord};   // (S32, String)
  TKeTypeRec Rec3{btRecord};  // (U8, U8, U8)
  TKeTypeRec ArrS32{btArray}, ArrU8{btArray}, ArrVar{btArray}, ArrStr{btArray}, ArrRec{btArray};
  // The composite types point at sibling members of this same object, so a TTypes has to stay
  // where it was built as long as its types are in use.
  TTypes() {
    Rec.RecordType = new TKeRecordType{{&S32, &Str}};
    Rec3.RecordType = new TKeRecordType{{&U8, &U8, &U8}};
    ArrS32.ElementType = &S32;
    ArrU8.ElementType = &U8;
    ArrVar.ElementType = &Var;
    ArrStr.ElementType = &Str;
    ArrRec.ElementType = &Rec;
  }
};

// Gives each test its own types and manager, and turns a forgotten or doubled release into a
// failed count at the end of the test.
class ValuesTest : public ::testing::Test {
 protected:
  // Destroys each kept value once, latest first. RefCount counts the holders beyond the first, so
  // one destroy frees a cell only when RefCount is 0 by then; a test that raises it must have the
  // extra holders released, by another kept value or by resetting the count, or LiveCount stays
  // above zero here.
  void TearDown() override {
    for (auto It = FKeep.rbegin(); It != FKeep.rend(); ++It) DestroyValue(MM, *It);
    EXPECT_EQ(MM.LiveCount(), 0u) << "cells leaked";
    // Follows from the line before: a page is given back as soon as its last cell is freed, so no
    // live cells means no pages.
    EXPECT_EQ(MM.PageCount(), 0u);
  }
  // A value destroyed by the fixture at the end of the test.
  TKeValue* New(TKeTypeRec& Type) {
    TKeValue* V = CreateValue(MM, &Type);
    // EXPECT rather than ASSERT, because a fatal assertion leaves with a plain return, which a
    // function with a result cannot do.
    EXPECT_NE(V, nullptr);
    FKeep.push_back(V);
    return V;
  }
  TKeValue* Int(int32_t X) {
    TKeValue* V = New(T.S32);
    V->S32 = X;
    return V;
  }
  // String and PChar cells both keep their text in Str, so the same assignment fills either; the
  // Type argument picks which one is made.
  TKeValue* Text(std::string_view S, TKeTypeRec* Type = nullptr) {
    TKeValue* V = New(Type ? *Type : T.Str);
    KeStrAssign(V->Str, S);
    return V;
  }
  // An Array of Type with the given S32 elements.
  TKeValue* IntArray(std::initializer_list<int32_t> Xs) {
    TKeValue* A = New(T.ArrS32);
    // The length has to be set first: an empty array has a null Block, so there would be no cells
    // to write to.
    EXPECT_TRUE(SetArrayLength(MM, A, uint32_t(Xs.size())));
    uint32_t I = 0;
    for (int32_t X : Xs) A->Block->Items()[I++]->S32 = X;
    return A;
  }
  static TKeValue* Elem(TKeValue* V, uint32_t I) { return V->Block->Items()[I]; }
  static std::string StrOf(const TKeValue* V) { return std::string(KeStrView(V->Str)); }

  TTypes T;  // declared first: outlives the manager
  TKeVariantMemoryManager MM;

 private:
  // Holds what New handed out. A test that destroys a value itself takes it from CreateValue
  // instead, or TearDown would destroy it a second time.
  std::vector<TKeValue*> FKeep;
};

// ---- The memory manager -------------------------------------------------------

TEST(MemoryManager, FiftyOneCellsTakeTwoPagesAndFreeingAllReleasesBoth) {
  TKeVariantMemoryManager MM;
  std::vector<TKeValue*> Cells;
  // A page holds 50 cells, so the 51st request opens the second page.
  for (int I = 0; I < 51; ++I) Cells.push_back(MM.NewSlot());
  EXPECT_EQ(MM.PageCount(), 2u);
  EXPECT_EQ(MM.LiveCount(), 51u);
  for (TKeValue* C : Cells) MM.FreeSlot(C);
  EXPECT_EQ(MM.PageCount(), 0u);
  // The list of pages with room must empty along with the pages, or it would still refer to
  // released memory.
  EXPECT_EQ(MM.FreePageCount(), 0u);
}

TEST(MemoryManager, FullPageLeavesTheFreeListAndReturnsToItsHead) {
  TKeVariantMemoryManager MM;
  std::vector<TKeValue*> First;
  // Exactly one page's worth: with no room left the page drops out of the free list, though it
  // still counts as a page.
  for (int I = 0; I < 50; ++I) First.push_back(MM.NewSlot());
  EXPECT_EQ(MM.PageCount(), 1u);
  EXPECT_EQ(MM.FreePageCount(), 0u);
  EXPECT_EQ(MM.FirstFreePage(), nullptr);

  std::vector<TKeValue*> Second;
  // Ten cells leave the second page with 40 free, which makes it the sole entry in the free list.
  for (int I = 0; I < 10; ++I) Second.push_back(MM.NewSlot());
  const void* FirstPage = MM.PageOf(First[0]);
  const void* SecondPage = MM.PageOf(Second[0]);
  EXPECT_NE(FirstPage, SecondPage);
  EXPECT_EQ(MM.FirstFreePage(), SecondPage);

  MM.FreeSlot(First[7]);  // the full page gets room: it goes before the other
  EXPECT_EQ(MM.FreePageCount(), 2u);
  EXPECT_EQ(MM.FirstFreePage(), FirstPage);
  EXPECT_EQ(MM.NewSlot(), First[7]);  // and serves the next request
  // Handing the cell out again fills the first page once more, so it leaves the list and the
  // second page is the head again.
  EXPECT_EQ(MM.FreePageCount(), 1u);

  for (TKeValue* C : First) MM.FreeSlot(C);
  for (TKeValue* C : Second) MM.FreeSlot(C);
  EXPECT_EQ(MM.PageCount(), 0u);
}

TEST(MemoryManager, SlotsGoOutFromTheHighestIndexAndFreedOnesComeBackFirst) {
  TKeVariantMemoryManager MM;
  TKeValue* A = MM.NewSlot();
  TKeValue* B = MM.NewSlot();
  TKeValue* C = MM.NewSlot();
  // All three cells come from one page, so falling addresses mean falling indexes.
  EXPECT_GT(A, B);
  EXPECT_GT(B, C);
  // A raw slot has no type and no extra holders; giving it a type and payload is the work of
  // CreateValue, not of the manager.
  EXPECT_EQ(A->Base, kBtNone);
  EXPECT_EQ(A->Type, nullptr);
  EXPECT_EQ(A->RefCount, 0u);
  // A freed cell goes to the head of its page's chain, so the next request gets B back rather than
  // an unused cell below C.
  MM.FreeSlot(B);
  EXPECT_EQ(MM.NewSlot(), B);
  for (TKeValue* V : {A, B, C}) MM.FreeSlot(V);
}

TEST(MemoryManager, FreeSlotIgnoresFreedAndForeignCells) {
  TKeVariantMemoryManager MM, Other;
  // Keep holds the page in memory. Without it, freeing A would empty and release the page, and the
  // later checks on A would look into freed memory.
  TKeValue* Keep = MM.NewSlot();
  TKeValue* A = MM.NewSlot();
  TKeValue* Foreign = Other.NewSlot();
  MM.FreeSlot(A);
  EXPECT_FALSE(MM.IsLiveCell(A));
  MM.FreeSlot(A);  // a second free must not corrupt the chain
  // The cell belongs to a page of the other manager, so this call must change neither manager's
  // count.
  MM.FreeSlot(Foreign);
  EXPECT_TRUE(Other.IsLiveCell(Foreign));
  EXPECT_EQ(MM.LiveCount(), 1u);
  EXPECT_EQ(Other.LiveCount(), 1u);
  // Two requests are needed to see a double entry: a chain holding A twice would answer A both
  // times.
  TKeValue* X = MM.NewSlot();
  TKeValue* Y = MM.NewSlot();
  EXPECT_EQ(X, A);
  EXPECT_NE(Y, A);  // A was chained once, not twice
  for (TKeValue* V : {Keep, X, Y}) MM.FreeSlot(V);
  Other.FreeSlot(Foreign);
  EXPECT_EQ(MM.PageCount(), 0u);
}

TEST(MemoryManager, PageLimitMakesNewSlotFail) {
  TKeVariantMemoryManager MM;
  // The limit counts pages, so one page allows 50 live cells.
  MM.SetPageLimit(1);
  std::vector<TKeValue*> Cells;
  for (int I = 0; I < 50; ++I) Cells.push_back(MM.NewSlot());
  // Running out is reported as null, not as an exception, so callers have to test the result.
  EXPECT_EQ(MM.NewSlot(), nullptr);
  // A freed cell can be handed out again at the limit, because no new page is needed for it.
  MM.FreeSlot(Cells.back());
  Cells.back() = MM.NewSlot();
  EXPECT_NE(Cells.back(), nullptr);
  for (TKeValue* C : Cells) MM.FreeSlot(C);
}

// Run under the sanitizer build: a leak of a string or block shows up there.
TEST(MemoryManager, DestroyedManagerReleasesWhatLiveCellsOwn) {
  // Declared before the manager, since the cells keep pointers to these types.
  TTypes T;
  auto MM = std::make_unique<TKeVariantMemoryManager>();
  TKeValue* S = CreateValue(*MM, &T.Str);
  KeStrAssign(S->Str, "a string that stays alive");
  TKeValue* Shared = CreateValue(*MM, &T.Str);
  ASSERT_EQ(AssignValue(*MM, Shared, S), ErNoError);  // two holders of one string
  TKeValue* A = CreateValue(*MM, &T.ArrStr);
  ASSERT_TRUE(SetArrayLength(*MM, A, 100));
  // Each element becomes one more holder of S's string, so the manager's destructor has to count
  // the holders down and free the text once.
  for (uint32_t I = 0; I < 100; ++I) ASSERT_EQ(AssignValue(*MM, A->Block->Items()[I], S), ErNoError);
  TKeValue* R = CreateValue(*MM, &T.Rec);
  KeStrAssign(R->Block->Items()[1]->Str, "field");
  TKeValue* V = CreateValue(*MM, &T.Var);
  // The variant gets its own copy of the record, which puts a nested block and a shared string
  // below a variant as well.
  ASSERT_EQ(AssignValue(*MM, V, R), ErNoError);
  // The array cell and its hundred elements already make 101.
  EXPECT_GT(MM->LiveCount(), 100u);
  MM.reset();  // nothing destroyed by hand
}

// ---- Strings ------------------------------------------------------------------

TEST(KeStr, EmptyIsNullAndDataEndsWithZero) {
  // An empty string has no block at all; code that reads Length or Data must test for null first,
  // as KeStrView is relied on to do in these tests.
  EXPECT_EQ(KeStrNew(""), nullptr);
  // The explicit length keeps the embedded zero: Length says where the text ends, and the closing
  // zero comes on top of it.
  TKeStr* S = KeStrNew(std::string_view("a\0b", 3));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Length, 3u);
  EXPECT_EQ(S->Data()[3], '\0');
  EXPECT_EQ(KeStrView(S), std::string_view("a\0b", 3));
  // Assigning an empty text gives up the block and leaves null in the slot, so there is nothing to
  // release afterwards.
  KeStrAssign(S, "");
  EXPECT_EQ(S, nullptr);
}

TEST(KeStr, AppendGrowsInPlaceGeometricallyWhenUnshared) {
  TKeStr* S = nullptr;
  std::set<const void*> Buffers;
  std::string Expect;
  for (int I = 0; I < 100000; ++I) {
    KeStrAppend(S, "x");
    Expect += 'x';
    // Records the block's address after each append; a new address means the text was moved to a
    // new block.
    Buffers.insert(S);
  }
  EXPECT_EQ(KeStrView(S), Expect);
  EXPECT_EQ(S->Data()[S->Length], '\0');
  // The bound leaves room for slower growth than doubling: growing by half each time takes about
  // 28 steps to reach 100000. Growth by a fixed small amount could need thousands.
  EXPECT_LT(Buffers.size(), 40u);  // about log2(100000) growth steps
  KeStrRelease(S);
}

TEST(KeStr, WritesOnASharedStringLeaveTheOtherHolderAlone) {
  TKeStr* A = KeStrNew("abc");
  // Both names now hold one block with RefCount 1, that is, one holder beyond the first.
  TKeStr* B = KeStrAddRef(A);
  // The append works on the slot, not on the block: B is given a block of its own and its share of
  // the old one is dropped, which takes A's RefCount back to 0.
  KeStrAppend(B, "def");
  EXPECT_NE(A, B);
  EXPECT_EQ(KeStrView(A), "abc");
  EXPECT_EQ(KeStrView(B), "abcdef");
  EXPECT_EQ(A->RefCount, 0u);
  TKeStr* C = KeStrAddRef(A);
  // Assignment must split in the same way as append, even though none of the old text is needed.
  KeStrAssign(C, "z");
  EXPECT_EQ(KeStrView(A), "abc");
  EXPECT_EQ(KeStrView(C), "z");
  // The three slots hold separate blocks by now, so each release frees its own.
  for (TKeStr* S : {A, B, C}) KeStrRelease(S);
}

TEST(KeStr, SourceMayViewTheSlotsOwnBytes) {
  TKeStr* S = KeStrNew("0123456789");
  // The view points into the very block that may be replaced, so its bytes have to be copied
  // before the old block goes. Twelve doublings turn 10 characters into 10 * 4096 = 40960.
  for (int I = 0; I < 12; ++I) KeStrAppend(S, KeStrView(S));  // s := s + s, across reallocations
  EXPECT_EQ(S->Length, 10u << 12);
  // 40950 is the start of the last ten of the 40960 characters, the part written by the final
  // append.
  EXPECT_EQ(KeStrView(S).substr(40950, 10), "0123456789");
  // Here the source lies in the middle of the block being overwritten or released: four characters
  // from index 3 of the repeated digits, \"3456\".
  KeStrAssign(S, KeStrView(S).substr(3, 4));  // s := Copy(s, 4, 4)
  EXPECT_EQ(KeStrView(S), "3456");
  KeStrRelease(S);
}

TEST(KeStr, LengthsBeyondFourGigabytesAreRefusedBeforeAnyRead) {
  // The view is never read: the length check comes first.
  const std::string_view Huge("x", 1ull << 32);
  // KeStrNew and KeStrAssign report an excessive length by throwing; the Try forms return false
  // instead.
  EXPECT_THROW(KeStrNew(Huge), std::length_error);
  TKeStr* S = KeStrNew("ab");
  // One over the limit: 2 characters held plus kMaxStrLength - 1 more. The sum is what counts, as
  // the added part alone would fit.
  EXPECT_FALSE(KeStrTryAppend(S, std::string_view("x", kMaxStrLength - 1)));
  EXPECT_EQ(KeStrView(S), "ab");
  EXPECT_THROW(KeStrAssign(S, Huge), std::length_error);
  // A refused write leaves the slot as it was, whether the refusal is a return value or an
  // exception.
  EXPECT_EQ(KeStrView(S), "ab");
  KeStrRelease(S);
  // Every length a script can read is a non-negative Longint.
  EXPECT_EQ(kMaxStrLength, uint64_t(INT32_MAX));
  TKeStr* Over = nullptr;
  EXPECT_FALSE(KeStrTryNew(std::string_view("x", kMaxStrLength + 1), Over));
  EXPECT_EQ(Over, nullptr);
}

// ---- Creation, release, retyping -------------------------------------------------

TEST_F(ValuesTest, CreateValueGivesZeroPayloadsPerType) {
  // Record and Variant are left out because their fresh payload is not zero: a record has a Block
  // of fields and a variant a Content cell.
  for (TKeTypeRec* Type : {&T.U8, &T.S8, &T.U16, &T.S16, &T.U32, &T.S32, &T.S64, &T.Single, &T.Double, &T.Extended,
                           &T.Str, &T.PChar, &T.Ptr, &T.Res, &T.ArrS32}) {
    TKeValue* V = New(*Type);
    EXPECT_EQ(V->Type, Type);
    EXPECT_EQ(V->Base, Type->BaseType);
    EXPECT_EQ(V->RefCount, 0u);
    // Checks the whole payload, including bytes that a narrow type such as U8 does not use.
    for (unsigned char B : V->Raw) ASSERT_EQ(B, 0) << BaseTypeName(Type->BaseType);
  }
  TKeValue* V = New(T.Var);
  // An empty variant still has a Content cell, one without a type. Code can therefore reach
  // Content without a null test and look at its Base.
  ASSERT_NE(V->Content, nullptr);
  EXPECT_EQ(V->Content->Type, nullptr);
  EXPECT_EQ(V->Content->Base, kBtNone);
}

TEST_F(ValuesTest, RecordGetsOneFreshValuePerField) {
  // The fields are real cells made with the record, each starting as a fresh value of its own
  // type; the String field is empty and so null.
  TKeValue* R = New(T.Rec);
  ASSERT_NE(R->Block, nullptr);
  ASSERT_EQ(R->Block->Count, 2u);
  EXPECT_EQ(Elem(R, 0)->Base, btS32);
  EXPECT_EQ(Elem(R, 0)->S32, 0);
  EXPECT_EQ(Elem(R, 1)->Base, btString);
  EXPECT_EQ(Elem(R, 1)->Str, nullptr);
}

TEST_F(ValuesTest, CreateValueRefusesMissingAndNonValueTypes) {
  EXPECT_EQ(CreateValue(MM, nullptr), nullptr);
  // Having a type record is not enough: for these codes CreateValue returns null and takes no
  // cell.
  for (uint8_t Code : {uint8_t(18), uint8_t(btClass), uint8_t(btAlias)}) {
    TKeTypeRec Bad(Code);
    EXPECT_EQ(CreateValue(MM, &Bad), nullptr) << int(Code);
  }
}

TEST_F(ValuesTest, FailedRecordCreationLeavesNothingAllocated) {
  MM.SetPageLimit(1);
  std::vector<TKeValue*> Filler;
  // 47 of the page's 50 cells are taken, so the record cell and its four fields cannot all be had.
  for (int I = 0; I < 47; ++I) Filler.push_back(CreateValue(MM, &T.U8));
  TKeTypeRec Wide(btRecord);  // needs 1 + 4 cells, 3 are left
  Wide.RecordType = new TKeRecordType{{&T.Str, &T.Str, &T.Str, &T.Str}};
  EXPECT_EQ(CreateValue(MM, &Wide), nullptr);
  // Whatever was taken before the failure has to be given back, fields and record cell alike.
  EXPECT_EQ(MM.LiveCount(), 47u);
  for (TKeValue* V : Filler) DestroyValue(MM, V);
}

TEST_F(ValuesTest, AdditionalHoldersOnlyCountDown) {
  TKeValue* Anchor = New(T.U8);  // keeps the page alive for the stale destroy below
  TKeValue* V = CreateValue(MM, &T.Str);
  KeStrAssign(V->Str, "shared");
  // Two extra holders make three in all, so the first two destroys lower the count to 1 and 0, and
  // the third one frees the cell.
  V->RefCount = 2;  // pushed twice by PUSHVAR
  DestroyValue(MM, V);
  DestroyValue(MM, V);
  EXPECT_EQ(V->RefCount, 0u);
  // The cells are Anchor and V: a count of 0 still means one holder, so V lives on with its text.
  EXPECT_EQ(MM.LiveCount(), 2u);
  DestroyValue(MM, V);
  EXPECT_EQ(MM.LiveCount(), 1u);
  DestroyValue(MM, V);  // a stale extra destroy is ignored
  EXPECT_EQ(MM.LiveCount(), 1u);
  EXPECT_TRUE(MM.IsLiveCell(Anchor));
}

TEST_F(ValuesTest, AMillionLinkPointerChainIsReleasedWithoutRecursion) {
  constexpr int kLinks = 1000000;
  TKeValue* Head = CreateValue(MM, &T.S32);
  // Each new pointer takes over the previous head, whose RefCount stays 0, so destroying one link
  // has to destroy the next.
  for (int I = 0; I < kLinks; ++I) {
    TKeValue* P = CreateValue(MM, &T.Ptr);
    P->Target = Head;  // the pointer is the target's only holder
    Head = P;
  }
  EXPECT_EQ(MM.LiveCount(), uint32_t(kLinks + 1));
  // One nested call per link would need a million stack frames; pending cells have to be worked
  // off in a loop instead.
  DestroyValue(MM, Head);
  EXPECT_EQ(MM.LiveCount(), 0u);
}

TEST_F(ValuesTest, DeeplyNestedVariantsAndArraysAreReleasedWithoutRecursion) {
  // variant -> array of variant -> variant -> ... a million levels.
  TKeValue* Outer = CreateValue(MM, &T.Var);
  TKeValue* V = Outer;
  for (int I = 0; I < 500000; ++I) {
    // Each round adds two levels, an array inside the variant and a variant inside the array.
    // Element 0 stays an empty variant, so a release must also deal with siblings and cannot
    // simply follow a single chain.
    ASSERT_TRUE(ChangeValueType(MM, V->Content, &T.ArrVar));
    ASSERT_TRUE(SetArrayLength(MM, V->Content, 2));
    V = Elem(V->Content, 1);
  }
  DestroyValue(MM, Outer);
  EXPECT_EQ(MM.LiveCount(), 0u);
}

TEST_F(ValuesTest, SharedElementOutlivesItsArray) {
  TKeValue* A = IntArray({1, 2, 3});
  TKeValue* P = New(T.Ptr);
  P->Target = Elem(A, 1);
  ++P->Target->RefCount;  // SETPOINTER P, A[1]
  // Emptying the array destroys its elements, but element 1 has an extra holder, so its RefCount
  // merely falls from 1 to 0. P is then its last holder and releases it in TearDown.
  ASSERT_TRUE(SetArrayLength(MM, A, 0));
  EXPECT_TRUE(MM.IsLiveCell(P->Target));
  EXPECT_EQ(P->Target->S32, 2);
}

// Shared by the tests of this file. The index wraps at 8 because releases in TearDown are logged
// too; a test that counts entries sets GResourceCount to 0 first.
int GResourceLog[8];
int GResourceCount;
// A resource routine for both jobs: Mode 0 logs the release of a handle, any other mode copies
// Value to Dest. The handles are small numbers that are never dereferenced.
bool LogResource(uint8_t Mode, TKeValue* Value, TKeValue* Dest) {
  if (Mode == 0) {
    GResourceLog[GResourceCount++ % 8] = int(reinterpret_cast<intptr_t>(Value->Res.Data));
    return true;
  }
  Dest->Res = Value->Res;
  // Copying Res does not bring the routine along. A cell refers to its routine by a number in its
  // own manager's table, so Dest has to enter it anew.
  SetResourceProc(Dest, GetResourceProc(Value));
  return reinterpret_cast<intptr_t>(Value->Res.Data) != 99;  // 99 refuses to be copied
}

TEST_F(ValuesTest, DestroyValueListReleasesLastFirstAndCallsReleaseRoutines) {
  GResourceCount = 0;
  auto* List = new TKeList;
  for (intptr_t I = 1; I <= 3; ++I) {
    TKeValue* R = CreateValue(MM, &T.Res);
    R->Res.Data = reinterpret_cast<void*>(I);
    SetResourceProc(R, LogResource);
    List->Add(R);
  }
  DestroyValueList(MM, List);
  ASSERT_EQ(GResourceCount, 3);
  // Handles 1, 2, 3 were added in that order, so a log of 3, 2, 1 shows the release running from
  // the end of the list.
  EXPECT_EQ(GResourceLog[0], 3);
  EXPECT_EQ(GResourceLog[1], 2);
  EXPECT_EQ(GResourceLog[2], 1);
}

TEST_F(ValuesTest, ChangeValueTypeKeepsRefCountAndFailsToTypeless) {
  TKeValue* V = New(T.Str);
  KeStrAssign(V->Str, "old");
  // The count belongs to those who hold the cell, not to its payload, so a change of type must
  // carry it over.
  V->RefCount = 3;
  ASSERT_TRUE(ChangeValueType(MM, V, &T.Var));
  EXPECT_EQ(V->RefCount, 3u);
  EXPECT_EQ(V->Base, btVariant);
  EXPECT_EQ(V->Content->Base, kBtNone);
  ASSERT_TRUE(ChangeValueType(MM, V, &T.Rec));
  EXPECT_EQ(V->RefCount, 3u);
  EXPECT_EQ(V->Block->Count, 2u);

  // Allows no further page; the loop below then takes the cells that remain in the existing ones.
  MM.SetPageLimit(MM.PageCount());
  std::vector<TKeValue*> Filler;
  while (TKeValue* F = MM.NewSlot()) Filler.push_back(F);
  // Two free cells plus the two fields V gives up make four, one short of the five fields the new
  // type needs.
  for (int I = 0; I < 2; ++I) MM.FreeSlot(Filler.back()), Filler.pop_back();
  TKeTypeRec Wide(btRecord);
  Wide.RecordType = new TKeRecordType{{&T.S32, &T.S32, &T.S32, &T.S32, &T.S32}};
  EXPECT_FALSE(ChangeValueType(MM, V, &Wide));  // frees 2 fields, needs 5
  // The old payload is already gone when the new one fails, so V cannot go back to its former
  // type. It ends without a type, which is still a state that can be destroyed.
  EXPECT_EQ(V->Type, nullptr);
  EXPECT_EQ(V->Base, kBtNone);
  EXPECT_EQ(V->RefCount, 3u);
  for (TKeValue* F : Filler) MM.FreeSlot(F);
  // The extra holders were invented by the test; with the count at 0, TearDown's one destroy frees
  // the cell.
  V->RefCount = 0;
}

// ---- Conversions -------------------------------------------------------------------

TEST_F(ValuesTest, ConversionsAcceptExactlyTheirSourceTypes) {
  TKeValue* U8 = New(T.U8);
  U8->U8 = 200;
  TKeValue* S8 = New(T.S8);
  S8->S8 = -2;
  TKeValue* S16 = New(T.S16);
  S16->S16 = -300;
  TKeValue* U32 = New(T.U32);
  U32->U32 = 0xFFFFFFFFu;
  TKeValue* S32 = Int(-5);
  TKeValue* S64 = New(T.S64);
  S64->S64 = 0x100000007LL;
  TKeValue* Dbl = New(T.Double);
  Dbl->F64 = 2.5;
  TKeValue* A = Text("A");
  TKeValue* AB = Text("AB");
  TKeValue* PA = Text("A", &T.PChar);
  TKeValue* Empty = New(T.Var);
  TKeValue* Holder = New(T.Var);
  // The variant's content takes the type S16, so the row for Holder shows conversions looking
  // through a variant.
  ASSERT_EQ(AssignValue(MM, Holder, S16), ErNoError);

  // Where a conversion is refused, the expected value is 0 or empty text, because that is what the
  // functions return along with Ok set to false.
  struct TRow {
    TKeValue* Src;
    bool IntOk;
    int64_t Int;  // ValueToInt
    bool Int64Ok;
    int64_t Int64;  // ValueToInt64
    bool RealOk;
    long double Real;
    bool StrOk;
    std::string Str;
  };
  // The bit patterns decide the less obvious rows. U32 0xFFFFFFFF is -1 as a 32-bit integer but
  // 4294967295 as a 64-bit one; S64 0x100000007 keeps its low 32 bits, 7. A one-character String
  // counts as its code, so \"A\" is 65, but a PChar of the same text does not. Byte types become
  // one character, S8 -2 being 0xFE.
  const TRow Rows[] = {
      {U8, true, 200, true, 200, true, 200, true, "\xC8"},
      {S8, true, -2, true, -2, true, -2, true, "\xFE"},
      {S16, true, -300, true, -300, true, -300, false, ""},
      {U32, true, -1, true, 4294967295LL, true, 4294967295.0L, false, ""},
      {S32, true, -5, true, -5, true, -5, false, ""},
      {S64, true, 7, true, 0x100000007LL, true, 4294967303.0L, false, ""},
      {Dbl, false, 0, false, 0, true, 2.5, false, ""},
      {A, true, 65, true, 65, false, 0, true, "A"},
      {AB, false, 0, false, 0, false, 0, true, "AB"},
      {PA, false, 0, false, 0, false, 0, true, "A"},
      {Empty, true, 0, true, 0, true, 0, true, ""},
      {Holder, true, -300, true, -300, true, -300, false, ""},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(BaseTypeName(R.Src->Base) + std::string(" ") + std::to_string(&R - Rows));
    // Ok is set to true before each call, so that a false found afterwards can come from that call
    // alone.
    bool Ok = true;
    EXPECT_EQ(ValueToInt(R.Src, Ok), R.IntOk ? int32_t(R.Int) : 0);
    EXPECT_EQ(Ok, R.IntOk);
    Ok = true;
    // The same bits as ValueToInt, read without a sign: -300 is expected as 4294966996.
    EXPECT_EQ(ValueToUInt(R.Src, Ok), R.IntOk ? uint32_t(R.Int) : 0u);
    EXPECT_EQ(Ok, R.IntOk);
    Ok = true;
    EXPECT_EQ(ValueToInt64(R.Src, Ok), R.Int64);
    EXPECT_EQ(Ok, R.Int64Ok);
    Ok = true;
    EXPECT_EQ(ValueToReal(R.Src, Ok), R.Real);
    EXPECT_EQ(Ok, R.RealOk);
    Ok = true;
    EXPECT_EQ(ValueToString(R.Src, Ok), R.Str);
    EXPECT_EQ(Ok, R.StrOk);
  }
  bool Ok = true;
  // A null value is refused through Ok and must not be read.
  ValueToInt(nullptr, Ok);
  EXPECT_FALSE(Ok);
}

// ---- Assignment ---------------------------------------------------------------------

TEST_F(ValuesTest, AssignConvertsByDestinationType) {
  struct TRow {
    TKeTypeRec* Dest;
    TKeValue* Src;
    TKeException Expect;
    long double Value;  // the destination read as a number (strings: their length)
  };
  // 300 is 0x12C, so a U8 destination keeps 0x2C, which is 44.
  TKeValue* Big = Int(300);
  TKeValue* Neg = Int(-1);
  TKeValue* S64 = New(T.S64);
  // Chosen to lose its high part in an S32, 5000000000 - 4294967296 = 705032704, and yet to fit a
  // Single exactly, being 9765625 * 512 with a factor below 2^24.
  S64->S64 = 5000000000LL;
  TKeValue* Third = New(T.Extended);
  // A third has no exact binary form, so each float width rounds it differently and the rows show
  // which width was stored.
  SetExtended(Third, 1.0L / 3);
  TKeValue* Letter = Text("A");
  TKeValue* Two = Text("AB");
  TKeValue* Dbl = New(T.Double);
  Dbl->F64 = 1.5;
  TKeValue* Seven = New(T.Var);
  ASSERT_EQ(AssignValue(MM, Seven, Int(7)), ErNoError);
  TKeValue* Nothing = New(T.Var);
  TKeValue* Ptr = New(T.Ptr);
  const TRow Rows[] = {
      {&T.U8, Big, ErNoError, 44},  // low byte
      {&T.S16, Neg, ErNoError, -1},
      {&T.U32, Neg, ErNoError, 4294967295.0L},
      {&T.S32, S64, ErNoError, 705032704},  // low 32 bits
      {&T.S64, Neg, ErNoError, -1},
      {&T.S32, Letter, ErNoError, 65},
      {&T.S32, Two, ErTypeMismatch, 0},
      {&T.S32, Dbl, ErTypeMismatch, 0},
      {&T.Single, S64, ErNoError, 5000000000.0L},  // S64 converts to floats
      {&T.Single, Third, ErNoError, (long double)(1.0f / 3)},
      {&T.Double, Third, ErNoError, (long double)(1.0 / 3)},
      {&T.Extended, Seven, ErNoError, 7},
      {&T.Str, Seven, ErTypeMismatch, 0},
      {&T.Str, Letter, ErNoError, 1},
      {&T.U8, Nothing, ErNoError, 0},
      {&T.Str, Nothing, ErNoError, 0},
      {&T.S32, Ptr, ErTypeMismatch, 0},
      {&T.Ptr, Neg, ErTypeMismatch, 0},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(std::string(BaseTypeName(R.Dest->BaseType)) + " row " + std::to_string(&R - Rows));
    // A new destination per row starts at zero, and that is why rows ending in a mismatch expect
    // Value 0.
    TKeValue* D = New(*R.Dest);
    EXPECT_EQ(AssignValue(MM, D, R.Src), R.Expect);
    long double Got = 0;
    bool Ok = true;
    // Strings are compared by length, with null as length 0. Pointers are not read at all, so Got
    // stays 0 for them.
    if (D->Base == btString)
      Got = D->Str ? D->Str->Length : 0;
    else if (D->Base != btPointer)
      Got = ValueToReal(D, Ok);
    EXPECT_EQ(Got, R.Value);
  }
}

TEST_F(ValuesTest, ExtendedKeepsTenBytesOfTheLongDouble) {
  TKeValue* E = New(T.Extended);
  const long double X = 1.0L / 3;
  SetExtended(E, X);
  EXPECT_EQ(GetExtended(E), X);
  // The x87 long double has ten bytes of value inside sixteen of storage. The cell takes just
  // those ten, and the rest must stay zero rather than carry over undefined padding.
  EXPECT_EQ(std::memcmp(E->Ext, &X, 10), 0);
  for (int I = 10; I < 16; ++I) EXPECT_EQ(E->Ext[I], 0);
  TKeValue* Copy = New(T.Extended);
  ASSERT_EQ(AssignValue(MM, Copy, E), ErNoError);
  EXPECT_EQ(GetExtended(Copy), X);
}

TEST_F(ValuesTest, FailedAssignmentKeepsTheOldValue) {
  TKeValue* S = Text("keep");
  EXPECT_EQ(AssignValue(MM, S, Int(1)), ErTypeMismatch);
  EXPECT_EQ(StrOf(S), "keep");
  TKeValue* N = Int(9);
  // Text of two characters is no integer, so the conversion fails; the result 0 that comes with
  // the failure must not reach N.
  EXPECT_EQ(AssignValue(MM, N, Text("xy")), ErTypeMismatch);
  EXPECT_EQ(N->S32, 9);
}

TEST_F(ValuesTest, StringAssignmentSharesByReferenceCount) {
  TKeValue* A = Text("hello");
  TKeValue* B = New(T.Str);
  ASSERT_EQ(AssignValue(MM, B, A), ErNoError);
  // Assignment copies no characters: both cells point at one block, and its RefCount of 1 stands
  // for the second holder.
  EXPECT_EQ(B->Str, A->Str);
  EXPECT_EQ(A->Str->RefCount, 1u);
  KeStrAppend(B->Str, " world");  // copy on write
  EXPECT_EQ(StrOf(A), "hello");
  EXPECT_EQ(StrOf(B), "hello world");
  EXPECT_EQ(A->Str->RefCount, 0u);
  TKeValue* C = New(T.Str);
  TKeValue* U8 = New(T.U8);
  // A byte becomes a one-character string, the reverse of a one-character string read as its code.
  U8->U8 = 'q';
  ASSERT_EQ(AssignValue(MM, C, U8), ErNoError);
  EXPECT_EQ(StrOf(C), "q");
  // The slot is the block's sole holder here. Releasing the old text before taking hold of the new
  // would free the very text being assigned.
  ASSERT_EQ(AssignValue(MM, C, C), ErNoError);
  EXPECT_EQ(StrOf(C), "q");
}

TEST_F(ValuesTest, VariantHoldsItsOwnCopy) {
  TKeValue* S = Text("abc");
  TKeValue* V = New(T.Var);
  ASSERT_EQ(AssignValue(MM, V, S), ErNoError);
  EXPECT_EQ(V->Content->Base, btString);
  // The content and S may share a block until now; this write must give S a new one and leave the
  // content's text alone.
  KeStrAssign(S->Str, "changed");
  EXPECT_EQ(StrOf(V->Content), "abc");

  TKeValue* W = New(T.Var);
  ASSERT_EQ(AssignValue(MM, W, V), ErNoError);  // variant from variant: the content's type
  // Variants do not nest on assignment: W receives a new cell with the type of V's content,
  // String, and not a variant holding V.
  EXPECT_NE(W->Content, V->Content);
  EXPECT_EQ(W->Content->Type, &T.Str);

  ASSERT_EQ(AssignValue(MM, W, New(T.Var)), ErNoError);  // an empty variant empties it
  EXPECT_EQ(W->Content->Base, kBtNone);
}

TEST_F(ValuesTest, SelfAssignmentThroughVariantsKeepsTheValue) {
  TKeValue* V = New(T.Var);
  ASSERT_EQ(AssignValue(MM, V, Text("self")), ErNoError);
  ASSERT_EQ(AssignValue(MM, V, V), ErNoError);  // Cp(v, v) with two var Variants
  EXPECT_EQ(StrOf(V->Content), "self");

  TKeValue* R = New(T.Rec);
  Elem(R, 0)->S32 = 42;
  KeStrAssign(Elem(R, 1)->Str, "field");
  // Puts a copy of the record inside V, so that the next assignment can take its source from V's
  // own content.
  ASSERT_EQ(AssignValue(MM, V, R), ErNoError);
  // v := v.field: the source is freed with the old content, after it was read.
  ASSERT_EQ(AssignValue(MM, V, Elem(V->Content, 1)), ErNoError);
  EXPECT_EQ(V->Content->Base, btString);
  EXPECT_EQ(StrOf(V->Content), "field");

  ASSERT_EQ(AssignValue(MM, R, R), ErNoError);
  EXPECT_EQ(Elem(R, 0)->S32, 42);
  EXPECT_EQ(StrOf(Elem(R, 1)), "field");
}

TEST_F(ValuesTest, ResourcePointerTakesOnlyResourcePointers) {
  TKeValue* Src = New(T.Res);
  Src->Res.Data = reinterpret_cast<void*>(intptr_t(5));
  SetResourceProc(Src, LogResource);
  TKeValue* Holder = New(T.Var);
  ASSERT_EQ(AssignValue(MM, Holder, Src), ErNoError);
  EXPECT_EQ(Holder->Content->Res.Data, Src->Res.Data);

  TKeValue* D = New(T.Res);
  ASSERT_EQ(AssignValue(MM, D, Holder), ErNoError);  // from a Variant: its content
  EXPECT_EQ(D->Res.Data, Src->Res.Data);
  // The copy went through LogResource in its copying mode, which set the handle and also entered
  // the routine for D.
  EXPECT_EQ(GetResourceProc(D), &LogResource);

  EXPECT_EQ(AssignValue(MM, D, Int(1234)), ErTypeMismatch);  // payload never read as a handle
  EXPECT_EQ(AssignValue(MM, D, Text("str")), ErTypeMismatch);
  EXPECT_EQ(D->Res.Data, Src->Res.Data);

  TKeValue* Refusing = New(T.Res);
  Refusing->Res.Data = reinterpret_cast<void*>(intptr_t(99));
  SetResourceProc(Refusing, LogResource);
  // The routine returns false for handle 99, and the assignment reports that refusal as a type
  // mismatch.
  EXPECT_EQ(AssignValue(MM, New(T.Res), Refusing), ErTypeMismatch);

  TKeValue* Plain = New(T.Res);  // no routine: the destination is cleared
  ASSERT_EQ(AssignValue(MM, D, Plain), ErNoError);
  EXPECT_EQ(D->Res.Data, nullptr);
  EXPECT_EQ(GetResourceProc(D), nullptr);
}

// Distinct routines, to fill a manager's table.
template <int N>
bool NumberedResource(uint8_t, TKeValue*, TKeValue*) {
  return true;
}
// Expands a sequence of numbers into an array with one routine for each. Different template
// arguments make different functions, so the addresses differ although the bodies are the same.
template <int... N>
constexpr auto NumberedResources(std::integer_sequence<int, N...>) {
  return std::array<TKeResourceProc, sizeof...(N)>{&NumberedResource<N>...};
}

TEST_F(ValuesTest, EachManagerNumbersTheRoutinesOfItsOwnCells) {
  GResourceCount = 0;
  TKeValue* A = New(T.Res);
  TKeValue* B = New(T.Res);
  // A manager numbers routines in the order they first appear, starting at 1; 0 in ProcIndex
  // stands for none. In MM this routine becomes 1 and LogResource 2.
  ASSERT_TRUE(SetResourceProc(A, NumberedResource<1>));
  ASSERT_TRUE(SetResourceProc(B, LogResource));
  EXPECT_EQ(GetResourceProc(A), &NumberedResource<1>);
  EXPECT_EQ(GetResourceProc(B), &LogResource);

  // Another manager numbers LogResource first; a copy made there through
  // the routine answers the same routine.
  TKeVariantMemoryManager Other;
  TKeValue* D = CreateValue(Other, &T.Res);
  ASSERT_NE(D, nullptr);
  B->Res.Data = reinterpret_cast<void*>(intptr_t(7));
  // B's number is 2 in MM, but LogResource is number 1 in Other. Had the number been copied as it
  // stands, D would look up the wrong entry.
  ASSERT_EQ(AssignValue(Other, D, B), ErNoError);
  EXPECT_EQ(D->Res.Data, B->Res.Data);
  EXPECT_EQ(GetResourceProc(D), &LogResource);
  EXPECT_EQ(Other.ResourceProcAt(1), &LogResource);
  EXPECT_EQ(MM.ResourceProcAt(1), &NumberedResource<1>);
  DestroyValue(Other, D);
  // Destroying D released its copy of handle 7, the first log entry; B still holds its own.
  EXPECT_EQ(GResourceCount, 1);

  // Retyping releases the resource once and leaves no routine behind.
  ASSERT_TRUE(ChangeValueType(MM, B, &T.S32));
  EXPECT_EQ(GResourceCount, 2);
  EXPECT_EQ(GResourceLog[1], 7);
  ASSERT_TRUE(ChangeValueType(MM, B, &T.Res));
  // The routine number must be cleared with the old payload. A leftover would make the new, empty
  // resource call LogResource on release.
  EXPECT_EQ(GetResourceProc(B), nullptr);
  EXPECT_EQ(B->Res.Data, nullptr);
  // A null routine takes the current one off the cell.
  ASSERT_TRUE(SetResourceProc(A, nullptr));
  EXPECT_EQ(GetResourceProc(A), nullptr);
}

TEST_F(ValuesTest, ARoutineNeedsACellOfAManagerWithRoomInItsTable) {
  // This cell lies in no manager's page, so there is no table in which a routine could be entered.
  TKeValue Local{};  // a value outside any manager
  SetValueType(&Local, &T.Res);
  EXPECT_FALSE(SetResourceProc(&Local, LogResource));
  EXPECT_EQ(GetResourceProc(&Local), nullptr);
  // Clearing needs no table entry and so succeeds even here, while a null cell is refused whatever
  // the routine.
  EXPECT_TRUE(SetResourceProc(&Local, nullptr));
  EXPECT_FALSE(SetResourceProc(nullptr, nullptr));
  TKeValue* Number = Int(3);
  EXPECT_FALSE(SetResourceProc(Number, LogResource)) << "only a ResourcePointer has a routine";
  EXPECT_EQ(Number->ProcIndex, 0);

  constexpr int kMax = TKeVariantMemoryManager::kMaxResourceProcs;
  // One routine more than the table can hold, to provoke the refusal below.
  static constexpr auto kProcs = NumberedResources(std::make_integer_sequence<int, kMax + 1>());
  TKeValue* V = New(T.Res);
  // One cell is given the routines in turn. Entries stay after the cell has moved on to the next,
  // so the table fills with the distinct routines ever set, not with those in use.
  for (int I = 0; I < kMax; ++I) {
    ASSERT_TRUE(SetResourceProc(V, kProcs[I])) << I;
    ASSERT_EQ(GetResourceProc(V), kProcs[I]) << I;
  }
  EXPECT_FALSE(SetResourceProc(V, kProcs[kMax])) << "the table is full";
  EXPECT_EQ(GetResourceProc(V), kProcs[kMax - 1]) << "a refusal changes nothing";
  // A known routine is found under its old number and needs no new entry, so a full table still
  // accepts it.
  EXPECT_TRUE(SetResourceProc(New(T.Res), kProcs[0])) << "routines entered before are still served";
}

TEST_F(ValuesTest, FailedCreationDuringAssignmentIsOutOfMemory) {
  TKeValue* V = New(T.Var);
  ASSERT_EQ(AssignValue(MM, V, Int(1)), ErNoError);
  TKeValue* R = New(T.Rec);
  TKeValue* A = IntArray({1, 2, 3});
  TKeValue* B = IntArray({7});
  // No new page may be opened, and the loop below uses up the free cells, so the next creation has
  // to fail.
  MM.SetPageLimit(MM.PageCount());
  std::vector<TKeValue*> Filler;
  while (TKeValue* F = MM.NewSlot()) Filler.push_back(F);
  EXPECT_EQ(AssignValue(MM, V, R), erOutOfMemory);
  // The copy of the record has to exist before the old content is given up; a variant emptied
  // first would have lost its 1.
  EXPECT_EQ(V->Content->S32, 1);
  TKeValue* OldElem = Elem(B, 0);
  EXPECT_EQ(AssignValue(MM, B, A), erOutOfMemory);
  EXPECT_EQ(GetArrayLength(B), 1u);
  // The same cell, not just the same length: other values may point at an element, so a failed
  // copy must not replace it.
  EXPECT_EQ(Elem(B, 0), OldElem);
  for (TKeValue* F : Filler) MM.FreeSlot(F);
}

// ---- Deep copies ---------------------------------------------------------------------

TEST_F(ValuesTest, ArrayCopyCreatesElementsOfTheDestinationsType) {
  TKeValue* Ints = IntArray({1, 300, -1});
  TKeValue* Bytes = New(T.ArrU8);
  ASSERT_EQ(AssignValue(MM, Bytes, Ints), ErNoError);
  ASSERT_EQ(GetArrayLength(Bytes), 3u);
  // The destination's element type rules: 300 keeps its low byte 44, and -1 becomes 255.
  const uint8_t Expect[] = {1, 44, 255};
  for (uint32_t I = 0; I < 3; ++I) {
    EXPECT_EQ(Elem(Bytes, I)->Type, &T.U8);
    EXPECT_EQ(Elem(Bytes, I)->U8, Expect[I]);
  }
  EXPECT_NE(Elem(Bytes, 0), Elem(Ints, 0));  // a copy, not shared cells
}

TEST_F(ValuesTest, FailedArrayCopyKeepsTheDestination) {
  TKeValue* Strs = New(T.ArrStr);
  ASSERT_TRUE(SetArrayLength(MM, Strs, 2));
  KeStrAssign(Elem(Strs, 0)->Str, "5");
  KeStrAssign(Elem(Strs, 1)->Str, "55");  // not one character: no integer
  TKeValue* Ints = IntArray({8, 9});
  TKeValue* Old0 = Elem(Ints, 0);
  // Element 0 converts, as \"5\" is one character, and the failure comes at element 1. The copies
  // must therefore be built apart from the destination until the last one has succeeded.
  EXPECT_EQ(AssignValue(MM, Ints, Strs), ErTypeMismatch);
  ASSERT_EQ(GetArrayLength(Ints), 2u);
  EXPECT_EQ(Elem(Ints, 0), Old0);
  EXPECT_EQ(Elem(Ints, 1)->S32, 9);
  EXPECT_EQ(AssignValue(MM, Ints, Int(1)), ErTypeMismatch);
}

TEST_F(ValuesTest, RecordCopyNeedsEqualFieldCounts) {
  TKeValue* R = New(T.Rec);
  Elem(R, 0)->S32 = 3;
  TKeValue* R3 = New(T.Rec3);
  // Two fields against three: the record is refused as a whole, with no partial copy.
  EXPECT_EQ(AssignValue(MM, R3, R), ErTypeMismatch);
  EXPECT_EQ(R3->Block->Count, 3u);
  TKeValue* Copy = New(T.Rec);
  KeStrAssign(Elem(R, 1)->Str, "s");
  ASSERT_EQ(AssignValue(MM, Copy, R), ErNoError);
  EXPECT_EQ(Elem(Copy, 0)->S32, 3);
  EXPECT_EQ(StrOf(Elem(Copy, 1)), "s");
}

TEST_F(ValuesTest, VariantHoldingARecordAssignsBackToARecord) {
  TKeValue* R = New(T.Rec);
  Elem(R, 0)->S32 = 11;
  KeStrAssign(Elem(R, 1)->Str, "back");
  TKeValue* V = New(T.Var);
  ASSERT_EQ(AssignValue(MM, V, R), ErNoError);
  // The variant has fields of its own, so later changes to R do not show in it.
  EXPECT_NE(V->Content->Block, R->Block);
  TKeValue* Out = New(T.Rec);
  ASSERT_EQ(AssignValue(MM, Out, V), ErNoError);
  EXPECT_EQ(Elem(Out, 0)->S32, 11);
  EXPECT_EQ(StrOf(Elem(Out, 1)), "back");
}

TEST_F(ValuesTest, ArrayCopyFromAVariantInsideTheDestination) {
  // a: array of Variant; a[0] holds an array of Variant; a := a[0].
  TKeValue* A = New(T.ArrVar);
  ASSERT_TRUE(SetArrayLength(MM, A, 1));
  TKeValue* Inner = New(T.ArrVar);
  ASSERT_TRUE(SetArrayLength(MM, Inner, 2));
  ASSERT_EQ(AssignValue(MM, Elem(Inner, 0), Int(10)), ErNoError);
  ASSERT_EQ(AssignValue(MM, Elem(Inner, 1), Text("twenty")), ErNoError);
  ASSERT_EQ(AssignValue(MM, Elem(A, 0), Inner), ErNoError);
  // The source is held by element 0 of the destination. The old elements may be destroyed only
  // after the copy is complete, or the copy would read freed cells.
  ASSERT_EQ(AssignValue(MM, A, Elem(A, 0)), ErNoError);
  ASSERT_EQ(GetArrayLength(A), 2u);
  EXPECT_EQ(Elem(A, 0)->Content->S32, 10);
  EXPECT_EQ(StrOf(Elem(A, 1)->Content), "twenty");
}

TEST_F(ValuesTest, ArrayOfRecordsCopiesDeeply) {
  TKeValue* A = New(T.ArrRec);
  ASSERT_TRUE(SetArrayLength(MM, A, 2));
  // The inner Elem picks record 1 of the array, the outer one its field 1, the String.
  KeStrAssign(Elem(Elem(A, 1), 1)->Str, "deep");
  TKeValue* B = New(T.ArrRec);
  ASSERT_EQ(AssignValue(MM, B, A), ErNoError);
  // The write would show in B if the copy had stopped at the records and shared their fields.
  KeStrAssign(Elem(Elem(A, 1), 1)->Str, "changed");
  EXPECT_EQ(StrOf(Elem(Elem(B, 1), 1)), "deep");
}

// ---- Array length ---------------------------------------------------------------------

TEST_F(ValuesTest, SetArrayLengthKeepsSurvivingElements) {
  TKeValue* A = New(T.ArrS32);
  ASSERT_TRUE(SetArrayLength(MM, A, 3));
  EXPECT_EQ(GetArrayLength(A), 3u);
  TKeValue* First = Elem(A, 0);
  First->S32 = 77;
  ASSERT_TRUE(SetArrayLength(MM, A, 1));
  EXPECT_EQ(GetArrayLength(A), 1u);
  // Resizing keeps the surviving cells themselves and not merely their values, because a pointer
  // value may refer to one of them.
  EXPECT_EQ(Elem(A, 0), First);
  ASSERT_TRUE(SetArrayLength(MM, A, 1000));
  EXPECT_EQ(Elem(A, 0), First);
  EXPECT_EQ(Elem(A, 0)->S32, 77);
  EXPECT_EQ(Elem(A, 999)->Type, &T.S32);
  EXPECT_EQ(Elem(A, 999)->S32, 0);
  ASSERT_TRUE(SetArrayLength(MM, A, 0));
  // Length 0 is stored as a null Block, the same state as a fresh array.
  EXPECT_EQ(A->Block, nullptr);
  EXPECT_EQ(GetArrayLength(A), 0u);

  TKeValue* NotArray = Int(4);
  // A value that is not an array is left untouched and the call still reports success, so true
  // does not prove that there are now 5 elements.
  EXPECT_TRUE(SetArrayLength(MM, NotArray, 5));
  EXPECT_EQ(GetArrayLength(NotArray), 0u);
  EXPECT_EQ(NotArray->S32, 4);
}

TEST_F(ValuesTest, SetArrayLengthThatCannotBeAllocatedLeavesTheArray) {
  TKeValue* A = IntArray({1, 2});
  TKeValue* Old0 = Elem(A, 0);
  const uint32_t Live = MM.LiveCount();
  MM.SetPageLimit(MM.PageCount() + 2);  // room for about a hundred more cells
  // The larger length is too much to allocate at all. For 500 the table of pointers can be had but
  // the cells cannot, so the call fails after it has begun to create elements.
  for (uint32_t N : {0xFFFFFFFFu, 500u}) {
    SCOPED_TRACE(N);
    EXPECT_FALSE(SetArrayLength(MM, A, N));
    ASSERT_EQ(GetArrayLength(A), 2u);
    EXPECT_EQ(Elem(A, 0), Old0);
    EXPECT_EQ(Elem(A, 1)->S32, 2);
    // Elements created before the failure must all be freed again.
    EXPECT_EQ(MM.LiveCount(), Live);
  }
  TKeValue* Empty = New(T.ArrS32);
  EXPECT_FALSE(SetArrayLength(MM, Empty, 500));
  EXPECT_EQ(Empty->Block, nullptr);
  MM.SetPageLimit(0);
}

// ---- Dereferencing ---------------------------------------------------------------------

TEST_F(ValuesTest, DereferenceFollowsOnePointerThenAVariant) {
  TKeValue* V = New(T.Var);
  TKeValue* P = New(T.Ptr);
  TKeException Code = ErNoError;
  EXPECT_EQ(DereferenceValue(P, Code), nullptr);
  EXPECT_EQ(Code, erNullPointerException);
  P->Target = V;
  // V is now held by the fixture and by P. Without the extra count, destroying P would free V
  // while the fixture still holds it.
  ++V->RefCount;
  Code = ErNoError;
  // A variant without content has its own error code, different from the one for a null pointer.
  EXPECT_EQ(DereferenceValue(P, Code), nullptr);
  EXPECT_EQ(Code, erNullVariantError);
  ASSERT_EQ(AssignValue(MM, V, Int(3)), ErNoError);
  Code = ErNoError;
  EXPECT_EQ(DereferenceValue(P, Code), V->Content);
  EXPECT_EQ(Code, ErNoError);
  TKeValue* PP = New(T.Ptr);
  PP->Target = P;
  ++P->RefCount;
  // The result is P and not P's target: one pointer is followed, and a further step is taken for a
  // variant alone.
  EXPECT_EQ(DereferenceValue(PP, Code), P);
  TKeValue* N = Int(1);
  // A value that is no pointer is returned as it is.
  EXPECT_EQ(DereferenceValue(N, Code), N);
}

}  // namespace

namespace {

// The inline assignment between integer types must give what the general
// conversion gives, at every width and at the values where widths wrap.
TEST_F(ValuesTest, InlineIntegerAssignmentsAgreeWithTheGeneralConversion) {
  TKeTypeRec* Types[] = {&T.U8, &T.S8, &T.U16, &T.S16, &T.U32, &T.S32};
  // The values sit on both sides of the 8, 16 and 32 bit limits. 0x80, for instance, is -128 in an
  // S8, and assigned to a U16 it has to become 0xFF80, or 65408, in both paths.
  const uint32_t Values[] = {0,      1,       0x7F,       0x80,        0xFF,        0x100,       0x7FFF,     0x8000,
                             0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFF80u, 0xFFFF8000u};
  for (TKeTypeRec* From : Types) {
    for (TKeTypeRec* To : Types) {
      for (uint32_t X : Values) {
        SCOPED_TRACE(testing::Message() << int(From->BaseType) << " -> " << int(To->BaseType) << " of " << X);
        TKeValue* Src = New(*From);
        // Clears the payload first, since the narrow writes below set one or two bytes.
        Src->U32 = 0;
        switch (From->BaseType) {
          case btU8:
          // Signed and unsigned types of one width share their storage, so one unsigned write sets
          // the bits for both.
          case btS8: Src->U8 = static_cast<uint8_t>(X); break;
          case btU16:
          case btS16: Src->U16 = static_cast<uint16_t>(X); break;
          default: Src->U32 = X; break;
        }
        TKeValue* Fast = New(*To);
        TKeValue* General = New(*To);
        Fast->U32 = General->U32 = 0xA5A5A5A5u;  // bytes beyond the width stay as they were
        EXPECT_EQ(AssignValue(MM, Fast, Src), ErNoError);
        // Called directly, so that the general path is taken even for type pairs that AssignValue
        // handles inline.
        EXPECT_EQ(AssignValueSlow(MM, General, Src), ErNoError);
        // Compares the whole payload; with the same pattern in both cells beforehand, a path that
        // writes too many bytes is found as well.
        EXPECT_EQ(std::memcmp(Fast->Raw, General->Raw, sizeof(Fast->Raw)), 0);
        bool Ok = true;
        EXPECT_EQ(ValueToInt64(Fast, Ok), ValueToInt64(General, Ok));
      }
    }
  }
}

// A pointer whose target is held elsewhere too only drops its reference; one
// that holds the last reference releases the target with itself.
TEST_F(ValuesTest, DestroyingAPointerReleasesItsTargetOnlyWhenLast) {
  TKeValue* Shared = Int(7);
  TKeValue* P = CreateValue(MM, &T.Ptr);
  // P becomes a second holder next to the fixture, so destroying P must take the count back to 0
  // and leave the 7 in place.
  ++Shared->RefCount;
  P->Target = Shared;
  DestroyValue(MM, P);
  EXPECT_EQ(Shared->RefCount, 0u);
  EXPECT_EQ(Shared->S32, 7);
  const uint32_t Live = MM.LiveCount();
  TKeValue* Q = CreateValue(MM, &T.Ptr);
  // Q is the sole holder of this string cell, which is neither kept by the fixture nor counted
  // further, so it has to go together with Q.
  Q->Target = CreateValue(MM, &T.Str);
  KeStrAssign(Q->Target->Str, "owned");
  DestroyValue(MM, Q);
  EXPECT_EQ(MM.LiveCount(), Live);
}

}  // namespace
