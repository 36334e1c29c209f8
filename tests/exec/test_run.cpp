// Run control: RunScript, Stop, Pause and resuming, the hook, and RunProc
// (also nested inside a running script).
#include <stdexcept>
#include <string>

#include "tests/exec/interp_fixture.h"

namespace kest {

namespace interp_test {
namespace {

using kasm::ConstS32;
using kasm::ConstStr;
using kasm::Var;

// Fixture for run control. Scripts leave letters with Mark, and Traced returns them in the order
// they ran, so a missing letter shows code that was skipped.
class RunTest : public TKeTraceTest {
 protected:
  // The routine returns true, so the call itself succeeds and only the pause ends the run. A later
  // RunScript then goes on with the instruction after the call.
  uint32_t Pauser() {
    return Host("PAUSE", [](TKestExec* C, TKeList*) {
      C->Pause();
      return true;
    });
  }
};

TEST_F(RunTest, WithoutMainProcedureNothingRuns) {
  M.AddProc().Ret();
  Load();
  EXPECT_FALSE(E->RunScript());
  EXPECT_EQ(E->Status(), isLoaded);
}

TEST_F(RunTest, NotLoadedNothingRuns) { EXPECT_FALSE(E->RunScript()); }

TEST_F(RunTest, ExternalMainReportsNoMainProc) {
  const uint32_t X = Host("X", [](TKestExec*, TKeList*) { return true; });
  M.SetMain(X);
  // A main procedure that is a host routine still lets the run be attempted, so the result is
  // true. The failure shows only in ExceptionCode, and the status stays isLoaded instead of
  // isPaused.
  EXPECT_TRUE(Run());
  EXPECT_EQ(E->ExceptionCode(), erNoMainProc);
  EXPECT_EQ(E->Status(), isLoaded);
}

TEST_F(RunTest, StopAndPauseWhileIdleChangeNothing) {
  Main().Ret();
  Load();
  // Neither request is remembered: the run below would end early or stay paused if one were still
  // pending.
  E->Stop();
  E->Pause();
  EXPECT_EQ(E->Status(), isLoaded);
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isLoaded);
}

TEST_F(RunTest, NormalEndResetsGlobals) {
  E->SetResetVarsAfterRun(true);
  const uint32_t X = M.AddVar(tS32);
  Main().Ret();
  Load();
  // The script never touches X, so only the reset at the end of the run can turn 42 into 0.
  G(X)->S32 = 42;
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(GInt(X), 0);
}

void StopAtOnce(TKestExec* Sender) { Sender->Stop(); }

// The hook runs before the first statement has any effect. If the stop were noticed only after it,
// "x" would be traced.
TEST_F(RunTest, StopInTheFirstHookCallIsHonoured) {
  Mark(Main(), "x");
  Main().Ret();
  E->SetOnRunLine(StopAtOnce);
  EXPECT_TRUE(Run());
  EXPECT_EQ(Traced(), "");
  EXPECT_EQ(E->Status(), isLoaded);
}

TEST_F(RunTest, HookExceptionIsErException) {
  // The endless loop leaves the hook's exception as the only way out. The run catches it and keeps
  // its what() text as the exception parameter instead of letting it reach the caller.
  Main().Label("top").Goto("top");
  E->SetOnRunLine([](TKestExec*) { throw std::runtime_error("hook failed"); });
  EXPECT_TRUE(Run());
  EXPECT_EQ(E->ExceptionCode(), erException);
  EXPECT_EQ(E->ExceptionParam(), "hook failed");
}

// A paused run resumes where it stopped, with its try frames and the error
// it is handling.
TEST_F(RunTest, ResumeAfterPauseKeepsFramesAndErrorState) {
  const uint32_t Seen = M.AddVar(tS32);
  const uint32_t P = Pauser();
  const uint32_t NoteSeen = Host("NOTE", [Seen](TKestExec* C, TKeList*) {
    C->GetVarNo(Seen)->S32 = C->ExceptionCode();
    return true;
  });
  kasm::Proc& Q = Main();
  // The first pause comes with the frame open, the second inside the handler. The three runs
  // therefore trace nothing, then "1" up to the division and the pause in B, then "e".
  Q.PushTry("", "B", "", "D").Call(P);
  Mark(Q, "1");
  DivideByZero(Q);
  Q.EndTry(etBody).Label("B").Call(P).Call(NoteSeen);
  Mark(Q, "e");
  Q.EndTry(etExcept).Label("D").Ret();
  Load();
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isPaused);
  EXPECT_EQ(Traced(), "");
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isPaused);
  EXPECT_EQ(Traced(), "1");
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isLoaded);
  EXPECT_EQ(Traced(), "1e");
  // The note was taken in the third run, after the second pause, so the error being handled
  // survived the resume. It is cleared only when the except block ends.
  EXPECT_EQ(GInt(Seen), ErDivideByZero);
  EXPECT_EQ(E->ExceptionCode(), ErNoError);
}

TEST_F(RunTest, ResumeInsideAFinallyBlockCompletesThePendingExit) {
  const uint32_t P = Pauser();
  Main();
  kasm::Proc& F = M.AddProc();
  // Ret in the body does not leave F yet: it diverts to A and stays pending while P pauses the
  // run. After the resume the end of the finally block completes the return, so "x" is skipped and
  // the trace is "fm".
  F.PushTry("A", "", "", "D").Ret().EndTry(etBody).Label("A").Call(P);
  Mark(F, "f");
  F.EndTry(etFinally).Label("D");
  Mark(F, "x");
  F.Ret();
  Main().Call(F.No());
  Mark(Main(), "m");
  Main().Ret();
  Load();
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isPaused);
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(Traced(), "fm");
  EXPECT_EQ(E->Status(), isLoaded);
}

TEST_F(RunTest, RunPausedByAnErrorStartsAfresh) {
  kasm::Proc& Q = Main();
  Q.PushType(tS32);
  Mark(Q, "r");
  DivideByZero(Q);
  Q.Ret();
  Load();
  // Taken after Load, so values that belong to the loaded module are not counted as leaks.
  const uint32_t Baseline = Live();
  EXPECT_TRUE(E->RunScript());
  // An error also leaves the status at isPaused, but such a run cannot be resumed. The next
  // RunScript starts at the top of the main procedure, which is why "r" appears twice.
  EXPECT_EQ(E->Status(), isPaused);
  // This is the entry pushed by PushType. It stays on the stack after the error until the next run
  // or Stop releases it; otherwise the second run would leave two.
  EXPECT_EQ(E->Stack()->Count(), 1u);
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(Traced(), "rr");
  EXPECT_EQ(E->ExceptionCode(), ErDivideByZero);
  EXPECT_EQ(E->Stack()->Count(), 1u);  // the first run's entry was released
  E->Stop();
  EXPECT_EQ(E->Stack()->Count(), 0u);
  EXPECT_EQ(Live(), Baseline);
}

TEST_F(RunTest, RunScriptFromARunningScriptIsRefused) {
  // Starts as the opposite of the expected answer, so the test also fails if the host routine is
  // never called.
  bool Answer = true;
  const uint32_t F = Host("AGAIN", [&](TKestExec* C, TKeList*) {
    Answer = C->RunScript();
    return true;
  });
  Main().Call(F);
  Mark(Main(), "a");
  Main().Ret();
  EXPECT_TRUE(Run());
  EXPECT_FALSE(Answer);
  EXPECT_EQ(Traced(), "a");
  EXPECT_EQ(E->ExceptionCode(), ErNoError);
}

TEST_F(RunTest, HostThatStopsAndFailsLeavesTheRunStopped) {
  const uint32_t F = Host("STOPFAIL", [](TKestExec* C, TKeList*) {
    C->Stop();
    return false;
  });
  Main().Call(F);
  Mark(Main(), "x");
  Main().Ret();
  EXPECT_TRUE(Run());
  // Stop wins over the failure: the status is isLoaded, not the isPaused an error normally leaves.
  // The failed call is still recorded in ExceptionCode.
  EXPECT_EQ(E->Status(), isLoaded);
  EXPECT_EQ(E->ExceptionCode(), erCouldNotCallProc);
  EXPECT_EQ(Traced(), "");
}

// ---- RunProc ------------------------------------------------------------------------

TEST_F(RunTest, RunProcCallsAProcedureWithHostParameters) {
  Main().Ret();
  kasm::Proc& Q = M.AddExportedProc("ADD5", "-1 !X 6");
  // The procedure adds 5 to its first parameter in place, so the host's own value goes from 1 to
  // 6.
  Q.Calc(coAdd, kasm::Param(1), ConstS32(tS32, 5)).Ret();
  Load();
  TKeValue* X = E->CreateValue(E->GetType(tS32));
  X->S32 = 1;
  TKeList Params;
  Params.Add(X);
  EXPECT_TRUE(E->RunProc(&Params, Q.No()));
  EXPECT_EQ(X->S32, 6);
  // The run only borrows the parameter. No reference and no stack entry is left, and the test,
  // which created the value, has to destroy it.
  EXPECT_EQ(X->RefCount, 0u);
  EXPECT_EQ(E->Stack()->Count(), 0u);
  EXPECT_EQ(E->Status(), isLoaded);
  E->DestroyValue(X);
}

TEST_F(RunTest, RunProcRefusesWhatCannotRun) {
  const uint32_t Ext = Host("EXT", [](TKestExec*, TKeList*) { return true; });
  Main().Ret();
  TKeList Params;
  EXPECT_FALSE(E->RunProc(&Params, Main().No()));  // not loaded
  Load();
  EXPECT_FALSE(E->RunProc(&Params, Ext));
  // No procedure has this number; an index out of range is refused rather than raised as an error.
  EXPECT_FALSE(E->RunProc(&Params, 99));
  // A null entry in the list makes the whole call fail, and nothing may stay pushed on the stack.
  Params.Add(nullptr);
  EXPECT_FALSE(E->RunProc(&Params, Main().No()));
  EXPECT_EQ(E->Stack()->Count(), 0u);
}

TEST_F(RunTest, RunProcAfterTheRunShowsItsError) {
  Main().Ret();
  kasm::Proc& Q = M.AddProc();
  DivideByZero(Q);
  Q.Ret();
  Load();
  EXPECT_TRUE(E->RunScript());
  // A null list means no parameters. Unlike RunScript, RunProc reports an uncaught error with
  // false and leaves the status at isLoaded, while the error can still be read.
  EXPECT_FALSE(E->RunProc(nullptr, Q.No()));
  EXPECT_EQ(E->ExceptionCode(), ErDivideByZero);
  EXPECT_EQ(E->Status(), isLoaded);
  EXPECT_EQ(E->Stack()->Count(), 0u);
}

// A handler run from a host routine sees none of the running script's
// frames; the script's frames, flag and error state survive it.
TEST_F(RunTest, NestedRunIsWalledOffFromTheOuterRun) {
  // Filled in once Q exists. The host routine is registered earlier, so it captures the variable
  // by reference.
  uint32_t QNo = kNone;
  bool Answer = true;
  TKeException SeenAfter = erCustomError;
  const uint32_t Fire = Host("FIRE", [&](TKestExec* C, TKeList*) {
    Answer = C->RunProc(nullptr, QNo);
    SeenAfter = C->ExceptionCode();
    return true;
  });
  const uint32_t Flag = M.AddVar(tU32);
  kasm::Proc& P = Main();
  kasm::Proc& Q = M.AddProc();
  QNo = Q.No();
  Mark(Q, "q");
  Q.SetFlag(Var(Flag), 0);  // Flag is 0: clears the flag
  DivideByZero(Q);
  Q.Ret();
  // Flag is 0, so the second argument 1 sets the flag here, whereas 0 in Q clears it. If Q's
  // change leaked out, the jump would not be taken and "!" would be traced.
  P.SetFlag(Var(Flag), 1).PushTry("", "B", "", "D").Call(Fire).FlagGoto("kept");
  Mark(P, "!");
  P.Label("kept");
  Mark(P, "F");
  DivideByZero(P);
  P.EndTry(etBody).Label("B");
  Mark(P, "e");
  P.EndTry(etExcept).Label("D").Ret();
  EXPECT_TRUE(Run());
  // Q's error passes by P's open frame, otherwise "e" would follow "q" directly. P's own division
  // is then caught by that same frame, which shows that it survived the nested run.
  EXPECT_EQ(Traced(), "qFe");
  EXPECT_FALSE(Answer);
  EXPECT_EQ(SeenAfter, ErNoError);
  EXPECT_EQ(E->ExceptionCode(), ErNoError);
  EXPECT_EQ(E->Status(), isLoaded);
}

TEST_F(RunTest, StopInANestedRunEndsTheOuterRunAfterTheHostRoutine) {
  E->SetResetVarsAfterRun(true);
  const uint32_t X = M.AddVar(tS32);
  uint32_t QNo = kNone;
  bool Answer = true;
  int32_t XDuring = -1;
  // Created only after Load, since it needs the engine's type. Fire reads it by reference when the
  // script calls it.
  TKeValue* Param = nullptr;
  const uint32_t Stopper = Host("STOPPER", [](TKestExec* C, TKeList*) {
    C->Stop();
    return true;
  });
  const uint32_t Fire = Host("FIRE", [&](TKestExec* C, TKeList*) {
    TKeList Params;
    Params.Add(Param);
    Answer = C->RunProc(&Params, QNo);
    XDuring = C->GetVarNo(X)->S32;
    return true;
  });
  kasm::Proc& P = Main();
  kasm::Proc& Q = M.AddProc();
  QNo = Q.No();
  // The pushed entry is still on the stack when Stopper ends the nested run, so the stack check at
  // the end covers its release.
  Q.PushType(tS32).Call(Stopper);
  Mark(Q, "z");
  Q.Ret();
  P.Assign(Var(X), ConstS32(tS32, 5)).Call(Fire);
  Mark(P, "x");
  P.Ret();
  Load();
  Param = E->CreateValue(E->GetType(tString));
  KeStrAssign(Param->Str, "host");
  EXPECT_TRUE(E->RunScript());
  EXPECT_FALSE(Answer);
  EXPECT_EQ(XDuring, 5);    // globals were not reset mid-run
  EXPECT_EQ(GInt(X), 0);    // but at the end of the outer run
  EXPECT_EQ(Traced(), "");  // neither the handler nor the script went on
  EXPECT_EQ(E->Status(), isLoaded);
  EXPECT_EQ(E->Stack()->Count(), 0u);
  EXPECT_EQ(KeStrView(Param->Str), "host");  // the host's value is alive and unchanged
  EXPECT_EQ(Param->RefCount, 0u);
  E->DestroyValue(Param);
}

// A nested run cannot be resumed, so a pause ends it with false and "z" is lost. The outer run is
// not paused and goes on to "m".
TEST_F(RunTest, PauseInANestedRunAbandonsTheHandler) {
  uint32_t QNo = kNone;
  bool Answer = true;
  const uint32_t P2 = Pauser();
  const uint32_t Fire = Host("FIRE", [&](TKestExec* C, TKeList*) {
    Answer = C->RunProc(nullptr, QNo);
    return true;
  });
  kasm::Proc& P = Main();
  kasm::Proc& Q = M.AddProc();
  QNo = Q.No();
  Mark(Q, "q");
  Q.Call(P2);
  Mark(Q, "z");
  Q.Ret();
  P.Call(Fire);
  Mark(P, "m");
  P.Ret();
  EXPECT_TRUE(Run());
  EXPECT_FALSE(Answer);
  EXPECT_EQ(Traced(), "qm");
  EXPECT_EQ(E->Status(), isLoaded);
}

// An event whose handler fires the same event again.
TEST_F(RunTest, RunProcNestingIsLimited) {
  uint32_t QNo = kNone;
  int Refused = 0, Returned = 0;
  const uint32_t Fire = Host("FIRE", [&](TKestExec* C, TKeList*) {
    (C->RunProc(nullptr, QNo) ? Returned : Refused)++;
    return true;
  });
  Main().Call(Fire).Ret();
  kasm::Proc& Q = M.AddProc();
  QNo = Q.No();
  Q.Call(Fire).Ret();
  EXPECT_TRUE(Run());
  // Main's call of Fire starts the first nested run, and each Q starts the next. The 65th attempt
  // is refused; its host routine still returns true, so the 64 runs above it all end normally.
  EXPECT_EQ(Refused, 1);
  EXPECT_EQ(Returned, 64);
  EXPECT_EQ(E->ExceptionCode(), ErNoError);
  EXPECT_EQ(E->Status(), isLoaded);
}

TEST_F(RunTest, RunProcWhilePausedKeepsThePausedRun) {
  const uint32_t P = Pauser();
  Main().Call(P);
  Mark(Main(), "m");
  Main().Ret();
  kasm::Proc& Q = M.AddProc();
  Mark(Q, "q");
  Q.Ret();
  Load();
  EXPECT_TRUE(E->RunScript());
  ASSERT_EQ(E->Status(), isPaused);
  // The nested run borrows the engine and then restores the paused state, so the next RunScript
  // continues after the Pauser call instead of starting again.
  EXPECT_TRUE(E->RunProc(nullptr, Q.No()));
  EXPECT_EQ(E->Status(), isPaused);
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(Traced(), "qm");
  EXPECT_EQ(E->Status(), isLoaded);
}

}  // namespace
}  // namespace interp_test

}  // namespace kest
