// Variants, dynamic arrays, Assigned and the exception routines, called
// directly on a hand-built stack.
#include "foundation/codepage.h"
#include "tests/stdlib/stdlib_fixture.h"

using namespace kest;

namespace {

using StdVariants = StdlibTest;
using StdExceptions = StdlibTest;

// Does nothing but report success: the Assigned test needs only its address, to give a resource
// value a proc.
bool KeepResource(uint8_t, TKeValue*, TKeValue*) { return true; }

TEST_F(StdVariants, VarGetTypeNamesTheContent) {
  struct {
    TKeValue* Content;
    int32_t VarType;
  } const Cases[] = {
      {nullptr, 0},    {Str("a"), 1},         {PChar("a"), 1},  {S64(5), 2},    {S32(5), 3},        {Make(TU32), 4},
      {Make(TS16), 5}, {Make(TU16), 6},       {Make(TS8), 7},   {U8(1), 8},     {Make(TSingle), 9}, {Make(TDouble), 10},
      {Ext(1), 11},    {Make(TResource), 12}, {ArrayOf(2), 13}, {Record(), 14},
  };
  for (const auto& C : Cases) {
    // The null Content of the first row selects Var(), a variant built with no content, and
    // expects 0.
    TKeValue* X = C.Content ? VarOf(C.Content) : Var();
    EXPECT_EQ(IntFn("VARGETTYPE", {X}), C.VarType);
  }
  // A plain S32 is no variant, so the call itself must fail; an empty variant is accepted and
  // yields 0.
  EXPECT_FALSE(Call("VARGETTYPE", {S32(1)}, S32(0)));
}

TEST_F(StdVariants, NullEmptiesTheResultVariant) {
  // R starts out holding a string, so the checks show that NULL clears content instead of finding
  // the variant already empty.
  TKeValue* R = VarOf(Str("held"));
  EXPECT_TRUE(Call("NULL", {}, R));
  EXPECT_EQ(R->Content->Type, nullptr);
  EXPECT_EQ(IntFn("VARGETTYPE", {R}), 0);
  EXPECT_FALSE(Call("NULL", {}, S32(0)));
}

TEST_F(StdVariants, AssignedLooksAtThePayload) {
  TKeValue* Target = S32(1);
  TKeValue* P = Make(TPointer);
  P->Target = Target;
  ++Target->RefCount;  // the pointer is a holder, as SETPOINTER makes it
  TKeValue* Res = Make(TResource);
  // The two resource rows differ only in this proc: without one the value counts as unassigned,
  // with one as assigned.
  SetResourceProc(Res, KeepResource);
  struct {
    TKeValue* Arg;
    int32_t Assigned;
  } const Cases[] = {
      {U8(0), 0},          {U8(5), 1},    {S32(0), 0},          {S32(-1), 1},    {Make(TU16), 0},
      {Str(""), 0},        {Str("a"), 1}, {PChar("a"), 1},      {ArrayOf(0), 0}, {ArrayOf(2), 1},
      {Make(TPointer), 0}, {P, 1},        {Make(TResource), 0}, {Res, 1},
  };
  for (const auto& C : Cases) EXPECT_EQ(IntFn("!ASSIGNED", {C.Arg}), C.Assigned) << BaseTypeName(C.Arg->Base);
  // These kinds make the call fail instead of answering 0, even S64(1), a nonzero integer.
  for (TKeValue* Other : {Record(), Dbl(1), S64(1), Var()})
    EXPECT_FALSE(Call("!ASSIGNED", {Other}, S32(0))) << BaseTypeName(Other->Base);
}

TEST_F(StdVariants, ArrayLengthThroughTheValueOrAVariant) {
  TKeValue* A = ArrayOf(3);
  EXPECT_EQ(IntFn("GETARRAYLENGTH", {A}), 3);
  // Taken before the resize. Items() is read again afterwards, so the identity check holds whether
  // or not the block moved.
  TKeValue* First = A->Block->Items()[0];
  EXPECT_TRUE(Call("SETARRAYLENGTH", {A, S32(5)}));
  EXPECT_EQ(GetArrayLength(A), 5u);
  EXPECT_EQ(A->Block->Items()[0], First) << "surviving elements keep their identity";
  EXPECT_TRUE(Call("SETARRAYLENGTH", {A, S32(-4)}));
  EXPECT_EQ(GetArrayLength(A), 0u) << "a negative length counts as 0";

  // The resize must reach the array inside the variant: 2 becomes 4 when read back through the
  // same variant.
  TKeValue* V = VarOf(ArrayOf(2));
  EXPECT_EQ(IntFn("GETARRAYLENGTH", {V}), 2);
  EXPECT_TRUE(Call("SETARRAYLENGTH", {V, S32(4)}));
  EXPECT_EQ(IntFn("GETARRAYLENGTH", {V}), 4);
}

TEST_F(StdVariants, ArrayLengthRefusesEverythingElse) {
  // Looking through a variant is not enough, its content must be an array. Str("abc") has a length
  // of its own and is refused as well.
  for (TKeValue* X : {Var(), VarOf(S32(1)), S32(3), Record(), Str("abc")}) {
    EXPECT_FALSE(Call("GETARRAYLENGTH", {X}, S32(0))) << BaseTypeName(X->Base);
    EXPECT_FALSE(Call("SETARRAYLENGTH", {X, S32(1)})) << BaseTypeName(X->Base);
  }
}

TEST_F(StdVariants, SetArrayLengthThatCannotAllocateRaisesOutOfMemory) {
  TKeValue* A = ArrayOf(1);
  // Caps the manager at the pages it already holds, so growth to 1000 elements cannot be met by
  // taking a new one.
  E.MemoryManager().SetPageLimit(E.MemoryManager().PageCount());
  // The call still returns true: the failed allocation shows up as an exception code, and the
  // array keeps its old length of 1.
  EXPECT_TRUE(Call("SETARRAYLENGTH", {A, S32(1000)}));
  EXPECT_EQ(Code(), erOutOfMemory);
  EXPECT_EQ(GetArrayLength(A), 1u);
  // EXPECT_ macros do not return on failure, so the limit is reset even when a check above fails.
  E.MemoryManager().SetPageLimit(0);
}

TEST_F(StdVariants, TheDispatcherRefusesNumbersItDoesNotServe) {
  // A copy, so that changing Ext1 leaves the registered procedure as it was.
  TKeProcRec P = *Proc("INTTOSTR");
  TKeList Stack;
  // An integer and a string are what INTTOSTR works with, so a refusal points to the number in
  // Ext1, not to the stack.
  Stack.Add(S32(1));
  Stack.Add(Str(""));
  for (uintptr_t Ext1 : {uintptr_t(9), uintptr_t(37), ~uintptr_t(0)}) {
    P.Ext1 = reinterpret_cast<void*>(Ext1);
    EXPECT_FALSE(P.ProcPtr(&E, &P, E.GlobalVars(), &Stack)) << Ext1;
  }
  TKeProcRec V = *Proc("VARGETTYPE");
  V.Ext1 = reinterpret_cast<void*>(2);
  EXPECT_FALSE(V.ProcPtr(&E, &V, E.GlobalVars(), &Stack));
}

TEST_F(StdVariants, RoutinesOnAnEmptyStackReadMissingArguments) {
  // A broken module may call a routine without arguments: the missing ones
  // read as values of the wrong kind, and nothing is touched.
  TKeList Empty;
  for (const char* Name : {"INTTOSTR", "STRGET", "STRSET", "DELETE", "SQRT", "NULL", "VARGETTYPE", "GETARRAYLENGTH",
                           "SETARRAYLENGTH", "!ASSIGNED", "EXCEPTIONPARAM"}) {
    TKeProcRec* P = Proc(Name);
    // The return value is left unchecked on purpose: the test asks only that the call comes back
    // and that the stack is still empty.
    P->ProcPtr(&E, P, E.GlobalVars(), &Empty);
    EXPECT_EQ(Empty.Count(), 0u) << Name;
  }
}

TEST_F(StdExceptions, RaiseExceptionRecordsCodeAndParam) {
  EXPECT_TRUE(Call("RAISEEXCEPTION", {S32(erCustomError), Str("boom")}));
  EXPECT_TRUE(RaisedCustom("boom"));

  // The state is readable until the next error replaces it.
  TKeValue* Type = S32(0);
  TKeValue* Text = Str("");
  TKeValue* ProcNo = S32(0);
  TKeValue* Pos = S32(0);
  EXPECT_TRUE(Invoke("EXCEPTIONTYPE", {}, Type));
  EXPECT_TRUE(Invoke("EXCEPTIONPARAM", {}, Text));
  EXPECT_TRUE(Invoke("EXCEPTIONPROC", {}, ProcNo));
  EXPECT_TRUE(Invoke("EXCEPTIONPOS", {}, Pos));
  EXPECT_EQ(Type->S32, erCustomError);
  // Qualified because the local variable Text hides the fixture's method of the same name.
  EXPECT_EQ(StdlibTest::Text(Text), "boom");
  // Read as unsigned because kNone is 4294967295, which the S32 view of the slot would show as -1.
  EXPECT_EQ(ProcNo->U32, kNone) << "no procedure runs";
  EXPECT_EQ(Pos->U32, E.ExceptionPos());
}

TEST_F(StdExceptions, RaiseExceptionWithNoErrorOnlyRecords) {
  // Records a real error first, so ErNoError at the end proves that the call overwrote the code.
  E.HandleException(3, 17, ErDivideByZero, "p");
  EXPECT_TRUE(Invoke("RAISEEXCEPTION", {S32(ErNoError), Str("ignored")}));
  EXPECT_EQ(Code(), ErNoError);
}

TEST_F(StdExceptions, RaiseLastExceptionKeepsTheRecordedState) {
  // Procedure, position, code and parameter all get distinct values, so a lost or swapped field
  // would show.
  E.HandleException(3, 17, ErDivideByZero, "p");
  EXPECT_TRUE(Invoke("RAISELASTEXCEPTION", {}));
  EXPECT_EQ(E.ExceptionCode(), ErDivideByZero);
  EXPECT_EQ(E.ExceptionProcNo(), 3u);
  EXPECT_EQ(E.ExceptionPos(), 17u);
  EXPECT_EQ(E.ExceptionParam(), "p");
}

TEST_F(StdExceptions, ExceptionToStringUsesTheErrorTexts) {
  // For a custom error the parameter is the whole message; codes 25 and 0 below ignore theirs.
  EXPECT_EQ(StrFn("EXCEPTIONTOSTRING", {S32(erCustomError), Str("Out Of String Range")}), "Out Of String Range");
  EXPECT_EQ(StrFn("EXCEPTIONTOSTRING", {S32(25), Str("x")}), "Unknown error");
  EXPECT_EQ(StrFn("EXCEPTIONTOSTRING", {S32(0), Str("x")}), "No Error");
  // The explicit length 9 (4 + 1 + 4) keeps the embedded NUL, where a bare literal would end at
  // it. The expected text stops at NAME, so the part after the NUL must be dropped.
  const std::string Import =
      StrFn("EXCEPTIONTOSTRING", {S32(128 + erCannotImport), Str(std::string_view("NAME\0rest", 9))});
  // The routine answers in code page 1251 while the literal here is UTF-8, hence the conversion
  // before comparing.
  EXPECT_EQ(Cp1251ToUtf8(Import), "Не могу импортировать NAME");
}

}  // namespace
