// The executor's registry and module access: host routines, special import
// handlers, exported variables, types, resources, unloading, the host
// accessors and the raising value wrappers.
#include <gtest/gtest.h>

#include "exec/kest_exec.h"
#include "tests/support/kasm.h"

using namespace kest;

namespace {

// Checks how the executor resolves imports, looks up exports, owns resources and lets a host read
// and write script values. Most tests build a small module with kasm, load it and compare what the
// executor returns with small tag numbers passed as opaque pointers. Host callbacks are plain
// functions, so they report to the tests through global pointers, which a test must set before a
// callback can run and clear once none can follow. Routines and handlers are registered before the
// load, since that is when imports are bound.
bool HostA(TKestExec*, TKeProcRec*, TKeList*, TKeList*) { return true; }
// Has the same body as HostA on purpose: the tests tell them apart by address, to see which one
// was bound.
bool HostB(TKestExec*, TKeProcRec*, TKeList*, TKeList*) { return true; }

// The result is a number in disguise. The tests compare it or cast it back and must not
// dereference it.
void* Tag(uintptr_t N) { return reinterpret_cast<void*>(N); }

std::string ImportModule(const std::string& Name, const std::string& Decl) {
  kasm::Module M;
  M.AddExternalDecl(Name, Decl);
  return M.Build();
}

// ---- Host routines by name -----------------------------------------------------------

TEST(Registry, FirstRegistrationOfANameWins) {
  TKestExec E;
  TRegisteredProc* First = E.RegisterFunctionName("WRITELN", HostA, Tag(1), Tag(2));
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->Name, "WRITELN");
  EXPECT_EQ(First->FreeProc, nullptr);
  // The refusal is reported by a null result, and the first record stays as it was: the import
  // below still gets HostA with tags 1 and 2.
  EXPECT_EQ(E.RegisterFunctionName("WRITELN", HostB, Tag(3), Tag(4)), nullptr);

  kasm::Module M;
  M.AddExternal("WRITELN");
  ASSERT_TRUE(E.LoadData(M.Build()));
  const TKeProcRec* P = E.GetProc(0);
  EXPECT_EQ(P->ProcPtr, &HostA);
  EXPECT_EQ(P->Ext1, Tag(1));
  EXPECT_EQ(P->Ext2, Tag(2));
}

TEST(Registry, NamesAreLimitedTo255Bytes) {
  TKestExec E;
  EXPECT_NE(E.RegisterFunctionName(std::string(255, 'A'), HostA), nullptr);
  // Uses another letter than the accepted name, so the refusal can only come from the length and
  // not from a duplicate.
  EXPECT_EQ(E.RegisterFunctionName(std::string(256, 'B'), HostA), nullptr);
}

TEST(Registry, ImportNamesCompareByteForByte) {
  TKestExec E;
  E.RegisterFunctionName("WRITELN", HostA);
  kasm::Module M;
  M.AddExternal("writeln");
  // The loader does not fold case, so a compiler or host that wants names to match in any case
  // must bring them to one form beforehand.
  EXPECT_FALSE(E.LoadData(M.Build()));
  EXPECT_EQ(E.ExceptionCode(), erCannotImport);
  EXPECT_EQ(E.ExceptionParam(), "writeln");
}

// ---- Special import handlers ------------------------------------------------------------

// Handlers log their tag; the one whose tag equals Accept takes the import.
struct THandlerLog {
  std::vector<uintptr_t> Asked;
  // Tags start at 1, so the default 0 lets each handler refuse.
  uintptr_t Accept = 0;
};
THandlerLog* GLog = nullptr;

bool LoggingHandler(TKestExec*, TKeProcRec* Proc, void* T) {
  const uintptr_t N = reinterpret_cast<uintptr_t>(T);
  // Logged before the decision, so refusals show up in the order too.
  GLog->Asked.push_back(N);
  if (N != GLog->Accept) return false;
  // A handler that accepts has to fill in the procedure record itself before it returns true;
  // returning false passes the import on to the next one.
  Proc->ProcPtr = HostB;
  Proc->Ext1 = T;
  return true;
}

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler's only pointer argument is taken by its tag, so the log is reached through this
    // global. It must be set before a test loads anything.
    GLog = &Log;
    E.RegisterSpecialProcImport("", LoggingHandler, Tag(1));
    E.RegisterSpecialProcImport("dll", LoggingHandler, Tag(2));
    E.RegisterSpecialProcImport("class", LoggingHandler, Tag(3));
    E.RegisterSpecialProcImport("dll", LoggingHandler, Tag(4));
    E.RegisterSpecialProcImport("dllx", LoggingHandler, Tag(5));
  }
  void TearDown() override { GLog = nullptr; }
  THandlerLog Log;
  TKestExec E;
};

TEST_F(Handlers, QualifyingHandlersAreAskedLastRegisteredFirst) {
  EXPECT_FALSE(E.LoadData(ImportModule("", "dll:libm.so.6:cos")));
  // The selector is the text before the first colon, here "dll". Tags 3 and 5 are registered under
  // other names and are skipped; tag 1 has an empty name, which fits whatever the selector is.
  EXPECT_EQ(Log.Asked, (std::vector<uintptr_t>{4, 2, 1}));
  EXPECT_EQ(E.ExceptionCode(), erCannotImport);
  EXPECT_EQ(E.ExceptionParam(), "dll:libm.so.6:cos");
}

TEST_F(Handlers, FirstAcceptingHandlerBindsAndEndsTheSearch) {
  Log.Accept = 2;
  ASSERT_TRUE(E.LoadData(ImportModule("", "dll:libc.so.6:puts")));
  // Tag 4 refuses, tag 2 accepts, and the unnamed handler with tag 1 is no longer asked.
  EXPECT_EQ(Log.Asked, (std::vector<uintptr_t>{4, 2}));
  EXPECT_EQ(E.GetProc(0)->ProcPtr, &HostB);
  EXPECT_EQ(E.GetProc(0)->Ext1, Tag(2));
  EXPECT_EQ(E.GetProc(0)->ExportDecl, "dll:libc.so.6:puts");
}

TEST_F(Handlers, DeclarationWithoutColonSelectsByTheWholeText) {
  EXPECT_FALSE(E.LoadData(ImportModule("", "dllx")));
  EXPECT_EQ(Log.Asked, (std::vector<uintptr_t>{5, 1}));
  Log.Asked.clear();
  // Names are matched whole, not as prefixes: "dll-less" starts with "dll" but reaches only the
  // unnamed handler.
  EXPECT_FALSE(E.LoadData(ImportModule("", "dll-less")));
  EXPECT_EQ(Log.Asked, (std::vector<uintptr_t>{1}));
  Log.Asked.clear();
  EXPECT_FALSE(E.LoadData(ImportModule("", ":dll")));  // empty selector: unnamed handlers only
  EXPECT_EQ(Log.Asked, (std::vector<uintptr_t>{1}));
}

TEST_F(Handlers, NamedImportsNeverReachTheHandlers) {
  EXPECT_FALSE(E.LoadData(ImportModule("COS", "dll:libm.so.6")));
  EXPECT_TRUE(Log.Asked.empty());
  // A named import is looked up among the registered routines alone. COS is not there, so the load
  // fails and reports the name, not the declaration.
  EXPECT_EQ(E.ExceptionParam(), "COS");
}

// ---- Exported variables and types -------------------------------------------------------

TEST(Module, GetVarFindsTheLastExportOfAName) {
  TKestExec E;
  kasm::Module M;
  const uint32_t S32 = M.AddType(btS32);
  // Exports A at 3 and B at 5. With the second A at 6, a search from the front would answer 3
  // where 6 is expected.
  for (int I = 0; I < 6; ++I) M.AddVar(S32, I == 3 ? "A" : I == 5 ? "B" : "");
  M.AddVar(S32, "A");  // 6
  ASSERT_TRUE(E.LoadData(M.Build()));
  EXPECT_EQ(E.GetVar("B"), 5u);
  EXPECT_EQ(E.GetVar("A"), 6u);
  EXPECT_EQ(E.GetVar("a"), kNone);
  EXPECT_EQ(E.GetVarByName("B"), E.GetVarNo(5));
  EXPECT_EQ(E.GetVarByName("C"), nullptr);
  EXPECT_EQ(E.GetVarNo(7), nullptr);
}

TEST(Module, FindBaseTypeSearchesUpwardsFromTheStart) {
  TKestExec E;
  kasm::Module M;
  M.AddType(btString);
  M.AddType(btS32);
  M.AddType(btString);
  ASSERT_TRUE(E.LoadData(M.Build()));
  // 77 is no valid type number here, so it shows whether a miss writes to the output: it does not,
  // and callers must go by the returned pointer.
  uint32_t Found = 77;
  EXPECT_EQ(E.FindBaseType(btString, 0, Found), E.GetType(0));
  EXPECT_EQ(Found, 0u);
  // The start is included in the search: 0 finds type 0 itself, and 1 passes the S32 to reach 2. A
  // start of 3, the type count, finds nothing.
  EXPECT_EQ(E.FindBaseType(btString, 1, Found), E.GetType(2));
  EXPECT_EQ(Found, 2u);
  Found = 77;
  EXPECT_EQ(E.FindBaseType(btString, 3, Found), nullptr);
  EXPECT_EQ(E.FindBaseType(btDouble, 0, Found), nullptr);
  EXPECT_EQ(Found, 77u);
  EXPECT_EQ(E.GetType(3), nullptr);
}

TEST(Module, ResetGlobalVarsGivesFreshValuesOnlyWhenLoaded) {
  TKestExec E;
  kasm::Module M;
  M.AddVar(M.AddType(btS32), "N");
  M.AddVar(M.AddType(btString), "S");
  E.ResetGlobalVars();  // not loaded: nothing to do, nothing breaks
  ASSERT_TRUE(E.LoadData(M.Build()));
  E.GetVarNo(0)->S32 = 41;
  KeStrAssign(E.GetVarNo(1)->Str, "text");
  TKeValue* Held = E.GetVarNo(0);
  // RefCount counts the holders beyond the first. It goes from 0 to 1 here, and the reset gives up
  // the global's share, which leaves 0 for the one remaining holder.
  ++Held->RefCount;  // a second holder (a pointer, a shared stack slot)
  E.ResetGlobalVars();
  EXPECT_NE(E.GetVarNo(0), Held);
  EXPECT_EQ(E.GetVarNo(0)->S32, 0);
  EXPECT_EQ(E.GetVarNo(0)->Type, E.GetType(0));
  EXPECT_EQ(KeStrView(E.GetVarNo(1)->Str), "");
  EXPECT_EQ(Held->S32, 41);  // the other holder still has it
  EXPECT_EQ(Held->RefCount, 0u);
  // The test is now the last holder and has to destroy the value itself. The two that stay alive
  // are the fresh globals.
  E.DestroyValue(Held);
  EXPECT_EQ(E.MemoryManager().LiveCount(), 2u);
}

// ---- Resources ------------------------------------------------------------------------------

std::vector<uintptr_t>* GReleased = nullptr;
void ReleaseA(TKestExec*, void* Data) { GReleased->push_back(reinterpret_cast<uintptr_t>(Data)); }
// Repeats ReleaseA's body because FindProcResource picks entries by the function's address.
void ReleaseB(TKestExec*, void* Data) { GReleased->push_back(reinterpret_cast<uintptr_t>(Data)); }
// Adds one more resource while being released.
void ReleaseAndAdd(TKestExec* E, void* Data) {
  GReleased->push_back(reinterpret_cast<uintptr_t>(Data));
  E->AddResource(ReleaseA, Tag(99));
}

TEST(Resources, FindProcResourceEnumeratesDownwards) {
  std::vector<uintptr_t> Released;
  GReleased = &Released;
  TKestExec E;
  E.AddResource(ReleaseA, Tag(10));  // 0
  E.AddResource(ReleaseB, Tag(11));  // 1
  E.AddResource(ReleaseA, Tag(12));  // 2
  E.AddResource(ReleaseB, Tag(13));  // 3
  int32_t Index = 1000;              // beyond the end: from the last entry
  // Index is both input and output: the search runs down from it and leaves it one below the hit.
  // From 1000 the hit is entry 2, so Index becomes 1 and the same call can be repeated to list the
  // rest.
  EXPECT_EQ(E.FindProcResource(ReleaseA, Index), Tag(12));
  EXPECT_EQ(Index, 1);
  EXPECT_EQ(E.FindProcResource(ReleaseA, Index), Tag(10));
  EXPECT_EQ(Index, -1);                                     // a hit at position 0 ends like a miss ...
  EXPECT_EQ(E.FindProcResource(ReleaseA, Index), nullptr);  // ... and the answer tells them apart
  EXPECT_EQ(Index, -1);
  Index = 2;
  EXPECT_EQ(E.FindProcResource(ReleaseB, Index), Tag(11));
  EXPECT_EQ(Index, 0);
  Index = 0;
  EXPECT_EQ(E.FindProcResource(ReleaseB, Index), nullptr);
  EXPECT_EQ(Index, -1);
  // Releases everything while GReleased is still set. Without it the destructor would call the
  // release functions after the pointer is cleared below.
  E.Clear();
  EXPECT_EQ(Released, (std::vector<uintptr_t>{13, 12, 11, 10}));
  GReleased = nullptr;
}

TEST(Resources, ClearReleasesEachOnceLastFirst) {
  std::vector<uintptr_t> Released;
  GReleased = &Released;
  {
    TKestExec E;
    ASSERT_TRUE(E.LoadData(kasm::Module().Build()));
    E.AddResource(ReleaseA, Tag(1));
    E.AddResource(ReleaseAndAdd, Tag(2));
    E.AddResource(ReleaseB, Tag(3));
    E.Clear();
    // Entry 3 goes first. Releasing 2 adds 99 at the end of the list, so 99 is released next and 1
    // last. Clear must therefore look at the list again after each call and not walk a fixed
    // count.
    EXPECT_EQ(Released, (std::vector<uintptr_t>{3, 2, 99, 1}));
    EXPECT_EQ(E.Status(), isNotLoaded);
    E.Clear();
    EXPECT_EQ(Released.size(), 4u);
    E.AddResource(ReleaseA, Tag(5));
    ASSERT_TRUE(E.LoadData(kasm::Module().Build()));  // a load unloads first
    EXPECT_EQ(Released.size(), 5u);
    E.AddResource(ReleaseB, Tag(6));
  }  // destruction clears too
  EXPECT_EQ(Released, (std::vector<uintptr_t>{3, 2, 99, 1, 5, 6}));
  GReleased = nullptr;
}

int GFreed = 0;
// Adds the record's tag, so the total tells which records were freed. Tags 1, 10, 100 and 1000
// give 11 only if the first two are freed once each; a second call or a wrong record changes a
// digit.
void FreeRec(TKestExec*, TRegisteredProc* Rec) { GFreed += static_cast<int>(reinterpret_cast<uintptr_t>(Rec->Ext1)); }

TEST(Resources, DestroyCallsEachRegisteredFreeProcOnce) {
  GFreed = 0;
  {
    TKestExec E;
    E.RegisterFunctionNameEx("ONE", HostA, Tag(1), nullptr, FreeRec);
    E.RegisterFunctionNameEx("TEN", HostA, Tag(10), nullptr, FreeRec);
    E.RegisterFunctionNameEx("TEN", HostA, Tag(100), nullptr, FreeRec);  // refused: never freed
    E.RegisterFunctionName("PLAIN", HostA, Tag(1000));
  }
  EXPECT_EQ(GFreed, 11);
}

// ---- Host accessors -----------------------------------------------------------------------

class Accessors : public ::testing::Test {
 protected:
  void SetUp() override {
    kasm::Module M;
    for (uint8_t B :
         {btU8, btS8, btU16, btS16, btU32, btS32, btS64, btSingle, btDouble, btExtended, btString, btPChar, btVariant})
      M.AddVar(M.AddType(B));
    ASSERT_TRUE(E.LoadData(M.Build()));
    // Holds the same values as the globals, in the same order, so what a setter stores through the
    // list can be read back with V.
    for (uint32_t I = 0; I < 13; ++I) Stack.Add(E.GetVarNo(I));
  }
  TKeValue* V(uint32_t I) { return E.GetVarNo(I); }
  // Must follow the order of the base types in SetUp, because each name serves as type number,
  // global number and stack index at once.
  enum { U8, S8, U16, S16, U32, S32, S64, Sgl, Dbl, Ext, Str, PCh, Vnt };
  TKestExec E;
  TKeList Stack;
};

TEST_F(Accessors, GetIntConvertsIntegersAndOneCharStrings) {
  V(U8)->U8 = 200;
  V(S8)->S8 = -2;
  V(U16)->U16 = 60000;
  V(S16)->S16 = -3;
  // Has the top bit set, so GetInt returns 4000000000 - 4294967296 = -294967296. The 64-bit value
  // above 32 bits loses its upper half in the same way and reads as 5.
  V(U32)->U32 = 4000000000u;
  V(S32)->S32 = -4;
  V(S64)->S64 = 0x1234567800000005LL;
  V(Dbl)->F64 = 7.0;
  KeStrAssign(V(Str)->Str, "A");
  KeStrAssign(V(PCh)->Str, "B");
  const struct {
    uint32_t Index;
    int32_t Int;
    uint32_t UInt;
  } Cases[] = {
      {U8, 200, 200},
      {S8, -2, 0xFFFFFFFEu},
      {U16, 60000, 60000},
      {S16, -3, 0xFFFFFFFDu},
      {U32, -294967296, 4000000000u},
      {S32, -4, 0xFFFFFFFCu},
      {S64, 5, 5},
      {Dbl, 0, 0},
      {Str, 65, 65},
      {PCh, 0, 0},
      {Vnt, 0, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Index);
    EXPECT_EQ(GetInt(&Stack, C.Index), C.Int);
    EXPECT_EQ(GetUInt(&Stack, C.Index), C.UInt);
  }
  // Two characters have no single code, so the answer falls back to 0.
  KeStrAssign(V(Str)->Str, "AB");
  EXPECT_EQ(GetInt(&Stack, Str), 0);
}

TEST_F(Accessors, SetIntStoresIntoIntegersAndStringsOnly) {
  // Narrow targets keep the low bits, so the byte types get 0x41 and the string becomes "A", the
  // character with that code. S64 keeps the sign and holds -191.
  for (uint32_t I = 0; I < 13; ++I) SetInt(&Stack, I, -191);  // 0xFFFFFF41
  EXPECT_EQ(V(U8)->U8, 0x41);
  EXPECT_EQ(V(S8)->S8, 0x41);
  EXPECT_EQ(V(U16)->U16, 0xFF41);
  EXPECT_EQ(V(S16)->S16, -191);
  EXPECT_EQ(V(U32)->U32, 0xFFFFFF41u);
  EXPECT_EQ(V(S32)->S32, -191);
  EXPECT_EQ(V(S64)->S64, -191);
  EXPECT_EQ(V(Dbl)->F64, 0.0);
  EXPECT_EQ(KeStrView(V(Str)->Str), "A");
  EXPECT_EQ(KeStrView(V(PCh)->Str), "");
  EXPECT_EQ(V(Vnt)->Content->Type, nullptr);
}

TEST_F(Accessors, RealsRoundToTheirPrecision) {
  // One third has no exact binary form, so rounding to float or double changes it and a value
  // stored with the wrong precision would show.
  const long double X = 1.0L / 3.0L;
  for (uint32_t I = 0; I < 13; ++I) SetReal(&Stack, I, X);
  EXPECT_EQ(GetReal(&Stack, Sgl), static_cast<long double>(static_cast<float>(X)));
  EXPECT_EQ(GetReal(&Stack, Dbl), static_cast<long double>(static_cast<double>(X)));
  EXPECT_EQ(GetReal(&Stack, Ext), X);
  EXPECT_EQ(GetReal(&Stack, S32), 0.0L);
  EXPECT_EQ(V(S32)->S32, 0);
}

TEST_F(Accessors, StringsAreReadAndStoredOnlyInStrings) {
  // The explicit length keeps the zero byte and what follows it; from the bare literal the string
  // would end after "a".
  for (uint32_t I = 0; I < 13; ++I) SetString(&Stack, I, std::string("a\0b", 3));
  EXPECT_EQ(GetString(&Stack, Str), std::string("a\0b", 3));
  EXPECT_EQ(GetString(&Stack, PCh), "");
  EXPECT_EQ(GetString(&Stack, U8), "");
  EXPECT_EQ(V(U8)->U8, 0);
}

TEST_F(Accessors, MissingEntriesCountAsTheWrongKind) {
  Stack.Add(nullptr);  // an empty slot at 13
  // An empty slot, the first index past the end and the largest index. The setters have nothing to
  // check afterwards: they must simply return.
  for (uint32_t I : {13u, 14u, 0xFFFFFFFFu}) {
    EXPECT_EQ(GetInt(&Stack, I), 0);
    EXPECT_EQ(GetUInt(&Stack, I), 0u);
    EXPECT_EQ(GetReal(&Stack, I), 0.0L);
    EXPECT_EQ(GetString(&Stack, I), "");
    SetInt(&Stack, I, 1);
    SetReal(&Stack, I, 1);
    SetString(&Stack, I, "x");
  }
  EXPECT_EQ(GetInt(nullptr, 0), 0);
  SetString(nullptr, 0, "x");
}

// ---- Raising value wrappers -------------------------------------------------------------------

TEST_F(Accessors, SetVariantValueRaisesTheFailureOnce) {
  V(S32)->S32 = 9;
  V(Dbl)->F64 = 2.5;
  // The first argument is the target. A real does not go into an integer, and the 9 stays; the
  // other way round it converts to 9.0.
  EXPECT_FALSE(E.SetVariantValue(V(S32), V(Dbl)));
  EXPECT_EQ(E.ExceptionCode(), ErTypeMismatch);
  EXPECT_EQ(V(S32)->S32, 9);
  EXPECT_EQ(E.Status(), isLoaded);  // not running: the error is only recorded
  EXPECT_TRUE(E.SetVariantValue(V(Dbl), V(S32)));
  EXPECT_EQ(V(Dbl)->F64, 9.0);
  EXPECT_FALSE(E.CopyArray(V(S32), V(Dbl)));
  EXPECT_EQ(E.ExceptionCode(), ErTypeMismatch);
}

// ---- Loading and unloading during a run --------------------------------------------------------

struct TReentry {
  std::string Other;
  // This and the next field start with the opposite of the expected result, so the test fails if
  // the host routine never ran.
  bool LoadAnswer = true;
  TKestStatus StatusAfterClear = isNotLoaded;
};
TReentry* GReentry = nullptr;

bool ReenterHost(TKestExec* E, TKeProcRec*, TKeList*, TKeList*) {
  GReentry->LoadAnswer = E->LoadData(GReentry->Other);
  E->Clear();
  GReentry->StatusAfterClear = E->Status();
  // Reports success, so the early end of the run comes from Clear and not from a failed host call.
  return true;
}

TEST(Reentry, LoadDataAndClearDuringARunTouchNothingTheLoopUses) {
  TReentry R;
  R.Other = kasm::Module().Build();
  GReentry = &R;
  TKestExec E;
  E.RegisterFunctionName("HOST", ReenterHost);
  kasm::Module M;
  const uint32_t S32 = M.AddType(btS32);
  M.AddVar(S32, "N");
  const uint32_t Host = M.AddExternal("HOST");
  kasm::Proc& Main = M.AddProc();
  Main.Call(Host).Assign(kasm::Var(0), kasm::ConstS32(S32, 7)).Ret();
  M.SetMain(Main.No());
  ASSERT_TRUE(E.LoadData(M.Build()));
  // With the reset left on, N would be 0 after the run in any case, and the check that the
  // assignment was not reached would prove nothing.
  E.SetResetVarsAfterRun(false);
  EXPECT_TRUE(E.RunScript());
  EXPECT_FALSE(R.LoadAnswer);
  EXPECT_EQ(R.StatusAfterClear, isLoaded);  // Clear only stopped the run
  EXPECT_EQ(E.Status(), isLoaded);
  EXPECT_EQ(E.ProcCount(), 2u);      // the module is still there
  EXPECT_EQ(E.GetVarNo(0)->S32, 0);  // and the run ended at the CALL
  // The same call as in the host routine, but now idle, so it does unload the module.
  E.Clear();
  EXPECT_EQ(E.Status(), isNotLoaded);
  GReentry = nullptr;
}

}  // namespace
