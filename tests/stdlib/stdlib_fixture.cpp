/*
 * Calls standard library routines directly, without compiling a script. The constructor loads a
 * module that imports every listed routine, and Invoke then calls the bound function with a
 * hand-built stack. Arguments and results come from the value makers, which all go through Make,
 * so the fixture owns them until its destructor.
 */
#include "tests/stdlib/stdlib_fixture.h"

#include "stdlib/kest_stdlib.h"
#include "tests/support/kasm.h"

namespace kest {

namespace {

// Every run-time name a module may import from the library.
const char* const kRunTimeNames[] = {
    "INTTOSTR",
    "STRTOINT",
    "STRTOINTDEF",
    "POS",
    "COPY",
    "DELETE",
    "INSERT",
    "STRGET",
    "STRSET",
    "UPPERCASE",
    "LOWERCASE",
    "TRIM",
    "LENGTH",
    "SETLENGTH",
    "SIN",
    "COS",
    "SQRT",
    "ROUND",
    "TRUNC",
    "INT",
    "PI",
    "ABS",
    "STRTOFLOAT",
    "FLOATTOSTR",
    "PADL",
    "PADR",
    "PADZ",
    "REPLICATE",
    "STRINGOFCHAR",
    "!ASSIGNED",
    "RAISELASTEXCEPTION",
    "RAISEEXCEPTION",
    "EXCEPTIONTYPE",
    "EXCEPTIONPARAM",
    "EXCEPTIONPROC",
    "EXCEPTIONPOS",
    "EXCEPTIONTOSTRING",
    "VARGETTYPE",
    "NULL",
    "GETARRAYLENGTH",
    "SETARRAYLENGTH",
};

}  // namespace

// The library is registered before LoadData because imports are bound during loading. If one has
// no match, the failure message names it. FProcNo keeps the procedure number of each import for
// Proc.
StdlibTest::StdlibTest() {
  TArray.ElementType = &TS32;
  TRecord.RecordType = new TKeRecordType{{&TS32, &TString}};
  RegisterStandardLibrary(E);
  kasm::Module M;
  for (const char* Name : kRunTimeNames) FProcNo[Name] = M.AddExternal(Name);
  const bool Loaded = E.LoadData(M.Build());
  EXPECT_TRUE(Loaded) << "unbound import: " << E.ExceptionParam();
  FCallerEntry = S32(12345);
}

// Values are destroyed newest first, while the executor that created them still exists.
StdlibTest::~StdlibTest() {
  for (auto It = FValues.rbegin(); It != FValues.rend(); ++It) E.DestroyValue(*It);
}

TKeProcRec* StdlibTest::Proc(const std::string& Name) {
  const auto It = FProcNo.find(Name);
  if (It == FProcNo.end()) {
    ADD_FAILURE() << "no such routine " << Name;
    return nullptr;
  }
  return E.GetProc(It->second);
}

// Clears any pending exception first. Tests that need one to be set while the routine runs use
// Invoke instead.
bool StdlibTest::Call(const std::string& Name, std::initializer_list<TKeValue*> Args, TKeValue* Result) {
  E.HandleException(kNone, kNone, ErNoError, "");
  return Invoke(Name, Args, Result);
}

bool StdlibTest::Invoke(const std::string& Name, std::initializer_list<TKeValue*> Args, TKeValue* Result) {
  TKeProcRec* P = Proc(Name);
  if (!P || !P->ProcPtr) {
    ADD_FAILURE() << Name << " is not bound";
    return false;
  }
  TKeList Stack;
  Stack.Add(FCallerEntry);
  // Arguments go on in reverse, so the first is nearest the top, with the result above it. For (A,
  // B) and a result the stack is 12345, B, A, Result, which makes four entries.
  for (auto It = std::rbegin(Args); It != std::rend(Args); ++It) Stack.Add(*It);
  if (Result) Stack.Add(Result);
  const bool Answer = P->ProcPtr(&E, P, E.GlobalVars(), &Stack);
  // A routine must leave the stack at its original height, and the caller's entry at the bottom
  // must still hold 12345.
  EXPECT_EQ(Stack.Count(), Args.size() + (Result ? 2 : 1)) << Name << " pushed or popped";
  EXPECT_EQ(GetInt(&Stack, 0), 12345) << Name << " wrote below its arguments";
  return Answer;
}

TKeValue* StdlibTest::Make(TKeTypeRec& Type) {
  TKeValue* V = E.CreateValue(&Type);
  EXPECT_NE(V, nullptr);
  FValues.push_back(V);
  return V;
}

TKeValue* StdlibTest::Str(std::string_view S) {
  TKeValue* V = Make(TString);
  KeStrAssign(V->Str, S);
  return V;
}

TKeValue* StdlibTest::PChar(std::string_view S) {
  TKeValue* V = Make(TPChar);
  KeStrAssign(V->Str, S);
  return V;
}

TKeValue* StdlibTest::S32(int32_t X) {
  TKeValue* V = Make(TS32);
  V->S32 = X;
  return V;
}

TKeValue* StdlibTest::U8(uint8_t X) {
  TKeValue* V = Make(TU8);
  V->U8 = X;
  return V;
}

TKeValue* StdlibTest::S64(int64_t X) {
  TKeValue* V = Make(TS64);
  V->S64 = X;
  return V;
}

TKeValue* StdlibTest::Ext(long double X) {
  TKeValue* V = Make(TExtended);
  SetExtended(V, X);
  return V;
}

TKeValue* StdlibTest::Dbl(double X) {
  TKeValue* V = Make(TDouble);
  V->F64 = X;
  return V;
}

TKeValue* StdlibTest::Var() { return Make(TVariant); }

TKeValue* StdlibTest::VarOf(TKeValue* Content) {
  TKeValue* V = Var();
  EXPECT_EQ(AssignValue(E.MemoryManager(), V, Content), ErNoError);
  return V;
}

TKeValue* StdlibTest::ArrayOf(uint32_t Length) {
  TKeValue* V = Make(TArray);
  EXPECT_TRUE(SetArrayLength(E.MemoryManager(), V, Length));
  return V;
}

TKeValue* StdlibTest::Record() { return Make(TRecord); }

// The result starts as "stale", so a routine that returns true without writing its result is
// noticed. IntFn uses -777 for the same purpose.
std::string StdlibTest::StrFn(const std::string& Name, std::initializer_list<TKeValue*> Args) {
  TKeValue* R = Str("stale");
  EXPECT_TRUE(Call(Name, Args, R)) << Name;
  return Text(R);
}

int32_t StdlibTest::IntFn(const std::string& Name, std::initializer_list<TKeValue*> Args) {
  TKeValue* R = S32(-777);
  EXPECT_TRUE(Call(Name, Args, R)) << Name;
  return R->S32;
}

}  // namespace kest
