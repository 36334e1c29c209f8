// The debug executor at run time: statement reports, pausing and holding,
// stepping, breakpoints and run-to, and the rules that keep holds sound.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/debug/debug_fixture.h"

namespace kest {

namespace debug_test {
namespace {

using Positions = std::vector<uint32_t>;

class SteppingTest : public TDebugTest {
 protected:
  // Pauses when the statement at Src is reported.
  void PauseAt(uint32_t Src) {
    LineAction = [this, Src](uint32_t P) {
      if (P == Src) E->Pause();
    };
  }
  void Then(std::function<void()> Cmd) { Commands.push_back(std::move(Cmd)); }
};

TEST_F(SteppingTest, OnSourceLineReportsEveryStatementOnceInOrder) {
  BuildCallProgram();
  Load();
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(Lines, (Positions{10, 20, 100, 110, 30}));
  EXPECT_EQ(IdleCalls, 0u);
  EXPECT_EQ(GInt(G1), 111);

  // Without debug information: no reports, no position.
  Lines.clear();
  E->ClearDebugData();
  ASSERT_TRUE(E->RunScript());
  EXPECT_TRUE(Lines.empty());
  EXPECT_EQ(E->CurrentSourcePos(), kNone);
}

TEST_F(SteppingTest, NotFollowingStatementsSkipsEveryStatementCheck) {
  BuildCallProgram();
  Load();
  E->SetFollowStatements(false);
  E->SetBreakpoint(20);
  ASSERT_TRUE(E->RunScript());
  EXPECT_TRUE(Lines.empty());  // no reports, no breakpoint hold
  EXPECT_EQ(IdleCalls, 0u);
  EXPECT_EQ(GInt(G1), 111);
  E->SetFollowStatements(true);
  E->ClearBreakpoints();
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(Lines, (Positions{10, 20, 100, 110, 30}));
}

TEST_F(SteppingTest, PauseFromOnSourceLineHoldsAndStepIntoEntersTheCall) {
  BuildCallProgram();
  Load();
  PauseAt(10);
  for (int I = 0; I < 3; ++I) Then([this] { E->StepInto(); });
  ASSERT_TRUE(E->RunScript());
  // Each hold comes before its statement runs: G0 shows what ran before.
  ASSERT_EQ(Held.size(), 4u);
  EXPECT_EQ(HeldAt(), (Positions{10, 20, 100, 110}));
  EXPECT_EQ(Held[0].G0, 0);
  EXPECT_EQ(Held[1].G0, 1);
  EXPECT_EQ(Held[2].G0, 1);
  EXPECT_EQ(Held[3].G0, 11);
  EXPECT_EQ(Lines, (Positions{10, 20, 100, 110, 30}));
  EXPECT_EQ(GInt(G1), 111);
}

// In the main block the stack base is all bits set; compared unsigned it
// would be above every other, and a step over would stop inside P.
TEST_F(SteppingTest, StepOverInMainStepsOverTheCall) {
  BuildCallProgram();
  Load();
  PauseAt(10);
  Then([this] { E->StepOver(); });
  // The same through the fields, as a host without the operations does it.
  Then([this] {
    E->SetStepDepth(E->CurrStackBase());
    E->SetDebugMode(dmStepOver);
  });
  ASSERT_TRUE(E->RunScript());
  ASSERT_EQ(HeldAt(), (Positions{10, 20, 30}));
  EXPECT_EQ(Held[2].G0, 111);
}

// Stepping over the last statement of P returns to main, whose stack base
// (-1) is below P's: the next statement there holds.
TEST_F(SteppingTest, StepOverAtTheEndOfAProcedureHoldsInTheCaller) {
  BuildCallProgram();
  Load();
  E->SetBreakpoint(110);
  Then([this] { E->StepOver(); });
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(HeldAt(), (Positions{110, 30}));
}

TEST_F(SteppingTest, StepOverAStatementThatCallsStaysInTheProcedure) {
  // main: 10: Q; 20: G1 := G0; RET
  // Q: 100: P; 110: G0 := G0 + 1; RET      P: 200: G0 := 5; RET
  kasm::Proc& Main = M.AddProc();
  M.SetMain(Main.No());
  kasm::Proc& Q = M.AddProc();
  kasm::Proc& P = M.AddProc();
  Stmt(Main, 10).Call(Q.No());
  Stmt(Main, 20).Assign(kasm::Var(G1), kasm::Var(G0));
  Main.Ret();
  Stmt(Q, 100).Call(P.No());
  Stmt(Q, 110).Calc(0, kasm::Var(G0), Int(1));
  Q.Ret();
  Stmt(P, 200).Assign(kasm::Var(G0), Int(5));
  P.Ret();
  Load();
  E->SetBreakpoint(100);
  Then([this] { E->StepOver(); });
  Then([this] { E->StepOver(); });
  ASSERT_TRUE(E->RunScript());
  ASSERT_EQ(HeldAt(), (Positions{100, 110, 20}));
  EXPECT_EQ(Held[1].G0, 5);
}

TEST_F(SteppingTest, BreakpointsAndRunToHoldAtTheirStatements) {
  BuildCallProgram();
  Load();
  E->SetBreakpoint(100);
  E->SetBreakpoint(100);  // once is enough
  EXPECT_EQ(E->Breakpoints(), (Positions{100}));
  Then([this] { E->RunTo(30); });
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(HeldAt(), (Positions{100, 30}));

  // Cleared: the run goes through.
  Held.clear();
  E->ClearBreakpoint(100);
  EXPECT_FALSE(E->HasBreakpoint(100));
  ASSERT_TRUE(E->RunScript());
  EXPECT_TRUE(Held.empty());
}

TEST_F(SteppingTest, BreakpointOnAnInnerStatementSharingItsStartHolds) {
  kasm::Proc& Main = M.AddProc();
  M.SetMain(Main.No());
  D.Pos(Main.No(), 0, 10);  // an outer statement and the inner one it starts with
  Stmt(Main, 12).Assign(kasm::Var(G0), Int(1));
  Main.Ret();
  Load();
  E->SetBreakpoint(12);
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(HeldAt(), (Positions{10}));  // reported as the outer statement
  EXPECT_EQ(Lines, (Positions{10}));
}

// A host routine's Pause in the middle of a statement takes effect at the
// next statement start, not at the next instruction.
TEST_F(SteppingTest, PauseHoldsOnlyAtAStatementStart) {
  const uint32_t HostPause = Host("PAUSE", [](TKestDebugExec* C, TKeList*) {
    C->Pause();
    return true;
  });
  kasm::Proc& Main = M.AddProc();
  M.SetMain(Main.No());
  Stmt(Main, 10).Call(HostPause);
  Main.Assign(kasm::Var(G0), Int(5));  // still statement 10
  Stmt(Main, 20).Assign(kasm::Var(G0), Int(6));
  Main.Ret();
  Load();
  ASSERT_TRUE(E->RunScript());
  ASSERT_EQ(Held.size(), 1u);
  EXPECT_EQ(Held[0].SourcePos, 20u);
  EXPECT_EQ(Held[0].G0, 5);
}

// Without OnIdleCall there is nothing to hold in: Pause and completed steps
// pause the run as the plain executor does, and RunScript resumes it.
TEST_F(SteppingTest, WithoutIdleCallPauseAndStepsPauseTheRun) {
  BuildCallProgram();
  Load(/*WithIdle=*/false);
  PauseAt(20);
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isPaused);
  EXPECT_EQ(E->DebugMode(), dmRun);
  EXPECT_EQ(GInt(G0), 1);  // statement 20 has not run

  LineAction = nullptr;
  E->StepInto();
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isPaused);
  EXPECT_EQ(E->CurrentSourcePos(), 100u);
  EXPECT_EQ(GInt(G0), 1);

  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isLoaded);
  EXPECT_EQ(GInt(G1), 111);
  EXPECT_EQ(Lines, (Positions{10, 20, 100, 110, 30}));  // each once, resumes included
}

TEST_F(SteppingTest, WithoutDebugPositionsPauseIsThePlainPause) {
  const uint32_t HostPause = Host("PAUSE", [](TKestDebugExec* C, TKeList*) {
    C->Pause();
    return true;
  });
  kasm::Proc& Main = M.AddProc();
  M.SetMain(Main.No());
  Main.Call(HostPause).Assign(kasm::Var(G0), Int(5)).Ret();
  Load();  // idle callback, but no statement positions
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isPaused);
  EXPECT_EQ(GInt(G0), 0);
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(GInt(G0), 5);
}

// A run that already left the running state does not hold: a pause request
// made together with the plain Pause waits for the resume.
TEST_F(SteppingTest, NoHoldOnceTheRunStoppedRunning) {
  const uint32_t HostPause = Host("PAUSE", [](TKestDebugExec* C, TKeList*) {
    C->TKestExec::Pause();
    C->SetDebugMode(dmPaused);
    return true;
  });
  kasm::Proc& Main = M.AddProc();
  M.SetMain(Main.No());
  Stmt(Main, 10).Call(HostPause);
  Stmt(Main, 20).Assign(kasm::Var(G0), Int(2));
  Main.Ret();
  Load();
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isPaused);
  EXPECT_EQ(IdleCalls, 0u);
  EXPECT_EQ(Lines, (Positions{10}));

  ASSERT_TRUE(E->RunScript());
  ASSERT_EQ(HeldAt(), (Positions{20}));
  EXPECT_EQ(Held[0].G0, 0);
  EXPECT_EQ(Lines, (Positions{10, 20}));
  EXPECT_EQ(GInt(G0), 2);
}

TEST_F(SteppingTest, StopDuringAHoldEndsTheRun) {
  BuildCallProgram();
  Load();
  PauseAt(20);
  Then([this] { E->Stop(); });
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(E->Status(), isLoaded);
  EXPECT_EQ(E->DebugMode(), dmRun);
  EXPECT_EQ(HeldAt(), (Positions{20}));
  EXPECT_EQ(Lines, (Positions{10, 20}));
}

// main: 10: G0 := 1; 20: G1 := G0; RET
// Q (run by RunProc): 200: G2 := 7; 210: G2 := G2 + 1; RET
class NestedRunTest : public SteppingTest {
 protected:
  uint32_t QNo = 0;
  void BuildWithHandler(uint32_t FirstCall = kNone) {
    kasm::Proc& Main = M.AddProc();
    M.SetMain(Main.No());
    kasm::Proc& Q = M.AddProc();
    QNo = Q.No();
    Stmt(Main, 10).Assign(kasm::Var(G0), Int(1));
    if (FirstCall != kNone) Main.Call(FirstCall);
    Stmt(Main, 20).Assign(kasm::Var(G1), kasm::Var(G0));
    Main.Ret();
    Stmt(Q, 200).Assign(kasm::Var(G2), Int(7));
    Stmt(Q, 210).Calc(0, kasm::Var(G2), Int(1));
    Q.Ret();
  }
};

// An event handler the host runs during a hold runs to its end: no nested
// hold although the mode is dmPaused, no reports, the held position stays.
TEST_F(NestedRunTest, EventHandlerDuringAHoldIsNotDebugged) {
  BuildWithHandler();
  Load();
  PauseAt(10);
  Then([this] {
    EXPECT_TRUE(E->RunProc(nullptr, QNo));
    EXPECT_EQ(GInt(G2), 8);
    EXPECT_EQ(E->CurrentSourcePos(), 10u);
    EXPECT_EQ(E->DebugMode(), dmPaused);
    EXPECT_TRUE(E->Holding());
    E->StepInto();
  });
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(HeldAt(), (Positions{10, 20}));
  EXPECT_EQ(Lines, (Positions{10, 20}));
}

// A procedure a host routine runs is reported, but steps, pauses, breakpoints
// and run-to meant for the code around it take effect only there.
TEST_F(NestedRunTest, RunProcFromAHostRoutineReportsButNeverHolds) {
  const uint32_t Fire = Host("FIRE", [this](TKestDebugExec* C, TKeList*) { return C->RunProc(nullptr, QNo); });
  BuildWithHandler(Fire);
  Load();
  struct {
    const char* Name;
    std::function<void()> Setup;
    Positions Holds;
  } const Cases[] = {
      {"step into from 10 skips the handler",
       [this] {
         PauseAt(10);
         Then([this] { E->StepInto(); });
       },
       {10, 20}},
      {"a pause requested in the handler holds after it", [this] { PauseAt(200); }, {20}},
      {"a breakpoint in the handler is not hit", [this] { E->SetBreakpoint(200); }, {}},
      {"a run-to into the handler is not reached", [this] { E->RunTo(210); }, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Lines.clear();
    Held.clear();
    LineAction = nullptr;
    E->ClearBreakpoints();
    E->Stop();
    C.Setup();
    ASSERT_TRUE(E->RunScript());
    EXPECT_EQ(HeldAt(), C.Holds);
    EXPECT_EQ(Lines, (Positions{10, 200, 210, 20}));
    EXPECT_EQ(GInt(G2), 8);
  }
}

// The loop enters a handler that a try frame selected without calling
// RunLine for the failing instruction; its first statement must still be
// reported and stepped to.
TEST_F(SteppingTest, FirstStatementOfAnExceptHandlerIsReportedAndStepped) {
  kasm::Proc& Main = M.AddProc();
  M.SetMain(Main.No());
  Main.PushTry("", "except", "", "end");
  Stmt(Main, 10).Calc(3, kasm::Var(G0), Int(0));  // divide by zero
  Main.EndTry(0);
  Main.Label("except");
  Stmt(Main, 20).Assign(kasm::Var(G1), Int(5));
  Main.EndTry(2);
  Main.Label("end");
  Stmt(Main, 30).Assign(kasm::Var(G2), Int(1));
  Main.Ret();
  Load();
  PauseAt(10);
  Then([this] { E->StepInto(); });
  ASSERT_TRUE(E->RunScript());
  EXPECT_EQ(E->ExceptionCode(), ErNoError);
  EXPECT_EQ(Lines, (Positions{10, 20, 30}));
  EXPECT_EQ(HeldAt(), (Positions{10, 20}));
  EXPECT_EQ(GInt(G2), 1);
}

TEST_F(SteppingTest, LoadDataStopAndClearDebugDataReturnToRun) {
  BuildCallProgram();
  Load();
  E->StepInto();
  ASSERT_TRUE(E->LoadData(M.Build()));
  EXPECT_EQ(E->DebugMode(), dmRun);
  E->LoadDebugData(D.Bytes());
  E->SetDebugMode(dmPaused);
  E->Stop();
  EXPECT_EQ(E->DebugMode(), dmRun);
  E->StepOver();
  EXPECT_EQ(E->StepDepth(), kNone);  // no run: main's depth
  E->ClearDebugData();
  EXPECT_EQ(E->DebugMode(), dmRun);
  EXPECT_EQ(E->CurrentSourcePos(), kNone);
}

}  // namespace
}  // namespace debug_test

}  // namespace kest
