// The library reached from modules: calls laid out as the compiler lays them
// out, errors raised into the script's try statements, and false answers
// turned into erCouldNotCallProc.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "exec/kest_exec.h"
#include "stdlib/kest_stdlib.h"
#include "tests/support/kasm.h"

using namespace kest;

namespace {

// An argument: a value assigned to a fresh slot of its formal type, or a
// variable pushed by reference.
struct TArg {
  // What a value argument is assigned from, or the variable that a reference points to.
  kasm::Operand Op;
  bool ByRef = false;
  // The type of the slot that PushArgs creates for a value; a reference needs no slot, so it stays
  // 0.
  uint32_t FormalType = 0;
};
TArg ByValue(uint32_t FormalType, kasm::Operand Op) { return {std::move(Op), false, FormalType}; }
TArg ByRef(kasm::Operand Op) { return {std::move(Op), true, 0}; }

// Holds one module and one executor per test. The constructor registers the library and adds the
// common types, the test appends code to Main with the two Call helpers, and Run closes, loads and
// starts it. Whatever a test adds to the module must come before Run, and results are read from
// the globals after it.
class StdlibModule : public ::testing::Test {
 protected:
  StdlibModule() {
    RegisterStandardLibrary(E);
    S32 = M.AddType(btS32);
    Str = M.AddType(btString);
    U8 = M.AddType(btU8);
    Ext = M.AddType(btExtended);
    Rec = M.AddRecord({S32, Str});
    Variant = M.AddType(btVariant);
    Arr = M.AddArray(S32);
    Main = &M.AddProc();
    M.SetMain(Main->No());
  }

  // Adds the external on first use and then reuses its number, so a routine called several times
  // has one import.
  uint32_t Import(const std::string& Name) {
    auto It = FImports.find(Name);
    if (It == FImports.end()) It = FImports.emplace(Name, M.AddExternal(Name)).first;
    return It->second;
  }

  // A call as the compiler emits it, on an otherwise empty main stack:
  // the result slot, the arguments last first, the reference to the result
  // slot, CALL, the pops; the result is then assigned to global Dest.
  // Answers the position after the CALL.
  uint32_t CallFunction(const std::string& Name, uint32_t ResultType, std::vector<TArg> Args, uint32_t Dest) {
    kasm::Proc& P = *Main;
    P.PushType(ResultType);
    // The depth is 1 because the result slot already is Local(1). With two arguments the last one
    // becomes Local(2) and the first Local(3), with the reference to the result on top of them.
    PushArgs(Args, 1);
    P.PushVar(kasm::Local(1)).Call(Import(Name));
    const uint32_t After = P.Here();
    // Takes off the reference to the result slot. After one more pop for each argument the result
    // slot is on top again; it is copied to Dest before it goes, and the stack is empty for the
    // next call.
    P.Pop();
    for (size_t I = 0; I < Args.size(); ++I) P.Pop();
    P.Assign(kasm::Var(Dest), kasm::Local(1)).Pop();
    return After;
  }

  // There is no result slot, so the arguments start at Local(1). As with CallFunction, the main
  // stack has to be empty before the call.
  uint32_t CallProcedure(const std::string& Name, std::vector<TArg> Args) {
    PushArgs(Args, 0);
    Main->Call(Import(Name));
    const uint32_t After = Main->Here();
    for (size_t I = 0; I < Args.size(); ++I) Main->Pop();
    return After;
  }

  // Appends the final RET, so it is meant to be called once per test. A failed ASSERT leaves this
  // method but not the test that called it, whose checks still run.
  void Run() {
    Main->Ret();
    ASSERT_TRUE(E.LoadData(M.Build())) << E.ExceptionParam();
    // The tests read the globals after the script has ended, so the run must not reset them.
    E.SetResetVarsAfterRun(false);
    // The answer is true even for a script that stops at an uncaught error; the tests tell that
    // from the status and the error code.
    ASSERT_TRUE(E.RunScript());
  }

  TKeValue* Global(uint32_t No) { return E.GetVarNo(No); }
  // Reads the Str field directly, so No must be the number of a string variable.
  std::string Text(uint32_t No) { return std::string(KeStrView(Global(No)->Str)); }

  TKestExec E;
  kasm::Module M;
  kasm::Proc* Main = nullptr;
  // Numbers of types within M, not values: inside this fixture S32 is what AddType answered for
  // btS32.
  uint32_t S32 = 0, Str = 0, U8 = 0, Ext = 0, Rec = 0, Variant = 0, Arr = 0;

 protected:
  // Depth: the entries already on the main stack.
  void PushArgs(const std::vector<TArg>& Args, uint32_t Depth) {
    // Goes backwards so that the first argument ends on top. Depth is raised before it is used
    // because it has to name the slot just pushed; a wrong start value would assign to another
    // entry of the stack.
    for (auto It = Args.rbegin(); It != Args.rend(); ++It) {
      ++Depth;
      if (It->ByRef)
        Main->PushVar(It->Op);
      else
        Main->PushType(It->FormalType).Assign(kasm::Local(Depth), It->Op);
    }
  }
  std::map<std::string, uint32_t> FImports;
};

TEST_F(StdlibModule, RoutinesComputeThroughTheInterpreter) {
  const uint32_t A = M.AddVar(Str), B = M.AddVar(S32), C = M.AddVar(Str), D = M.AddVar(Str);
  CallFunction("INTTOSTR", Str, {ByValue(S32, kasm::ConstS32(S32, -5))}, A);
  // The leading blank is skipped and hexadecimal 1f is 16 + 15 = 31.
  CallFunction("STRTOINT", S32, {ByValue(Str, kasm::ConstStr(Str, " $1f"))}, B);
  Main->Assign(kasm::Var(C), kasm::ConstStr(Str, "abc"));
  // Position 100 lies past the end, so XY is appended and C becomes abcXY. STRSET then replaces
  // byte 1, which gives zbcXY.
  CallProcedure("INSERT",
                {ByValue(Str, kasm::ConstStr(Str, "XY")), ByRef(kasm::Var(C)), ByValue(S32, kasm::ConstS32(S32, 100))});
  CallProcedure("STRSET",
                {ByValue(U8, kasm::ConstU8(U8, 'z')), ByValue(S32, kasm::ConstS32(S32, 1)), ByRef(kasm::Var(C))});
  CallFunction("FLOATTOSTR", Str, {ByValue(Ext, kasm::ConstExtended(Ext, 3.14L))}, D);
  Run();
  EXPECT_EQ(int(E.ExceptionCode()), int(ErNoError)) << E.ExceptionParam();
  EXPECT_EQ(Text(A), "-5");
  EXPECT_EQ(Global(B)->S32, 31);
  EXPECT_EQ(Text(C), "zbcXY");
  EXPECT_EQ(Text(D), "3.140000000000");
}

TEST_F(StdlibModule, AnOutOfRangeStrGetIsCaughtByTheScript) {
  const uint32_t S = M.AddVar(Str), Ch = M.AddVar(U8), Type = M.AddVar(S32), Param = M.AddVar(Str),
                 After = M.AddVar(S32);
  kasm::Proc& P = *Main;
  P.Assign(kasm::Var(S), kasm::ConstStr(Str, "abc"));
  // Names an except block and the end; the empty names leave the other blocks out.
  P.PushTry("", "except", "", "end");
  CallFunction("STRGET", U8, {ByRef(kasm::Var(S)), ByValue(S32, kasm::ConstS32(S32, 0))}, Ch);
  P.Assign(kasm::Var(Ch), kasm::ConstU8(U8, '!'));  // skipped: the raise leaves the body
  // Ends the body of the try, while the value 2 further down ends the except block.
  P.EndTry(0);
  P.Label("except");
  // CallFunction uses Local(1) again here. That works because the raise has cut the stack back to
  // its height at PushTry, dropping what the interrupted STRGET call had pushed.
  CallFunction("EXCEPTIONTYPE", S32, {}, Type);
  CallFunction("EXCEPTIONPARAM", Str, {}, Param);
  P.EndTry(2);
  P.Label("end");
  CallFunction("EXCEPTIONTYPE", S32, {}, After);
  Run();
  EXPECT_EQ(int(E.ExceptionCode()), int(ErNoError));
  // Neither the assignment inside CallFunction nor the one of '!' was reached, so the variable
  // still has its initial zero.
  EXPECT_EQ(Global(Ch)->U8, 0);
  EXPECT_EQ(Global(Type)->S32, erCustomError);
  EXPECT_EQ(Text(Param), "Out Of String Range");
  EXPECT_EQ(Global(After)->S32, ErNoError) << "the error is cleared after the except block";
}

TEST_F(StdlibModule, AnUncaughtFaultPausesAtTheCall) {
  const uint32_t R = M.AddVar(Ext), Flag = M.AddVar(S32);
  const uint32_t Pos = CallFunction("SQRT", Ext, {ByValue(Ext, kasm::ConstExtended(Ext, -1.0L))}, R);
  Main->Assign(kasm::Var(Flag), kasm::ConstS32(S32, 1));
  Run();
  EXPECT_EQ(E.Status(), isPaused);
  EXPECT_EQ(E.ExceptionCode(), erCustomError);
  EXPECT_EQ(ErrorToString(E.ExceptionCode(), E.ExceptionParam()), "Floating Point Exception");
  EXPECT_EQ(E.ExceptionProcNo(), Main->No());
  // The recorded position is that of the instruction after the CALL, which is what CallFunction
  // answers.
  EXPECT_EQ(E.ExceptionPos(), Pos);
  EXPECT_EQ(Global(Flag)->S32, 0);
}

TEST_F(StdlibModule, AssignedOfARecordFailsWithCouldNotCallProc) {
  const uint32_t Arg = M.AddVar(Rec), R = M.AddVar(S32);
  CallFunction("!ASSIGNED", S32, {ByValue(Rec, kasm::Var(Arg))}, R);
  Run();
  EXPECT_EQ(E.ExceptionCode(), erCouldNotCallProc);
  EXPECT_EQ(E.Status(), isPaused);
}

// The module is assembled by hand, so no compiler has checked the argument against the declared
// STRING and the routine itself has to refuse the S32.
TEST_F(StdlibModule, DeleteOnANonStringFailsWithCouldNotCallProc) {
  const uint32_t Arg = M.AddVar(S32);
  CallProcedure("DELETE",
                {ByRef(kasm::Var(Arg)), ByValue(S32, kasm::ConstS32(S32, 1)), ByValue(S32, kasm::ConstS32(S32, 1))});
  Run();
  EXPECT_EQ(E.ExceptionCode(), erCouldNotCallProc);
  EXPECT_EQ(E.Status(), isPaused);
}

TEST_F(StdlibModule, RaiseExceptionAndRaiseLastExceptionReachOuterHandlers) {
  const uint32_t Inner = M.AddVar(S32), Outer = M.AddVar(S32), Param = M.AddVar(Str);
  kasm::Proc& P = *Main;
  P.PushTry("", "outer", "", "end");
  P.PushTry("", "inner", "", "inner_end");
  CallProcedure("RAISEEXCEPTION",
                {ByValue(S32, kasm::ConstS32(S32, ErInternalError)), ByValue(Str, kasm::ConstStr(Str, "why"))});
  P.EndTry(0);
  P.Label("inner");
  CallFunction("EXCEPTIONTYPE", S32, {}, Inner);
  // Raises the error again from within the inner except block. The inner try no longer catches it,
  // so the outer handler receives it with the same code and parameter.
  CallProcedure("RAISELASTEXCEPTION", {});
  P.EndTry(2);
  P.Label("inner_end");
  P.EndTry(0);
  P.Label("outer");
  CallFunction("EXCEPTIONTYPE", S32, {}, Outer);
  CallFunction("EXCEPTIONPARAM", Str, {}, Param);
  P.EndTry(2);
  P.Label("end");
  Run();
  EXPECT_EQ(int(E.ExceptionCode()), int(ErNoError));
  EXPECT_EQ(Global(Inner)->S32, ErInternalError);
  EXPECT_EQ(Global(Outer)->S32, ErInternalError);
  EXPECT_EQ(Text(Param), "why");
}

TEST_F(StdlibModule, ARaisedCustomErrorReadsAsItsParameter) {
  CallProcedure("RAISEEXCEPTION",
                {ByValue(S32, kasm::ConstS32(S32, erCustomError)), ByValue(Str, kasm::ConstStr(Str, "stop here"))});
  Run();
  EXPECT_EQ(E.Status(), isPaused);
  EXPECT_EQ(ErrorToString(E.ExceptionCode(), E.ExceptionParam()), "stop here");
}

TEST_F(StdlibModule, ArrayLengthThroughAVariantVariable) {
  const uint32_t A = M.AddVar(Arr), V = M.AddVar(Variant), Len = M.AddVar(S32), Plain = M.AddVar(S32);
  CallProcedure("SETARRAYLENGTH", {ByRef(kasm::Var(A)), ByValue(S32, kasm::ConstS32(S32, 2))});
  Main->Assign(kasm::Var(V), kasm::Var(A));  // the variant holds its own copy
  // The routine gets the Variant by reference and has to resize the array held inside it: the copy
  // in V grows from 2 to 7 elements while A keeps its 2.
  CallProcedure("SETARRAYLENGTH", {ByRef(kasm::Var(V)), ByValue(S32, kasm::ConstS32(S32, 7))});
  CallFunction("GETARRAYLENGTH", S32, {ByRef(kasm::Var(V))}, Len);
  CallFunction("GETARRAYLENGTH", S32, {ByRef(kasm::Var(A))}, Plain);
  Run();
  EXPECT_EQ(int(E.ExceptionCode()), int(ErNoError)) << E.ExceptionParam();
  EXPECT_EQ(Global(Len)->S32, 7);
  EXPECT_EQ(Global(Plain)->S32, 2);
}

TEST_F(StdlibModule, VarGetTypeAndNullOnAVariantVariable) {
  const uint32_t V = M.AddVar(Variant), Before = M.AddVar(S32), After = M.AddVar(S32);
  const uint32_t S64 = M.AddType(btS64);
  // 1 << 40 needs more than 32 bits, so the Variant has to hold a 64-bit integer.
  Main->Assign(kasm::Var(V), kasm::ConstS64(S64, 1LL << 40));
  CallFunction("VARGETTYPE", S32, {ByValue(Variant, kasm::Var(V))}, Before);
  // Null's result slot is the variable itself.
  Main->PushVar(kasm::Var(V)).Call(Import("NULL")).Pop();
  CallFunction("VARGETTYPE", S32, {ByValue(Variant, kasm::Var(V))}, After);
  Run();
  EXPECT_EQ(int(E.ExceptionCode()), int(ErNoError)) << E.ExceptionParam();
  // 2 is the ordinal of VTU64, which the signed S64 reports as well; the 0 below is VTNULL.
  EXPECT_EQ(Global(Before)->S32, 2);
  EXPECT_EQ(Global(After)->S32, 0);
}

}  // namespace
