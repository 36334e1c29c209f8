// Try statements at run time: the four forms through normal end, an error in
// the body, an error in a handler and exit; errors crossing activations;
// jumps and returns that leave a statement; error texts.
#include <string>

#include "tests/exec/interp_fixture.h"

namespace kest {

namespace interp_test {
namespace {

using kasm::ConstS32;
using kasm::ConstStr;
using kasm::Var;

// Fixture for try statements. Tests build a script from labelled blocks, and RunExpecting loads
// it, runs it and checks the trace, the final error and that no values leak.
class TryTest : public TKeTraceTest {
 protected:
  // Stays kNone until the first RaiseSecond, so the routine is registered once per test however
  // often it is used.
  uint32_t FRaise2 = kNone;

  // Raises erCustomError "second" from a host routine.
  void RaiseSecond(kasm::Proc& P) {
    if (FRaise2 == kNone) FRaise2 = HostRaise("RAISE2", erCustomError, "second");
    P.Call(FRaise2);
  }
  // A host routine that stores ExceptionCode into global Into.
  uint32_t Note(uint32_t Into) {
    // The variable number makes the name unique, so one test can have several of these routines.
    // Into is captured by value because the routine runs long after this function has returned.
    return Host("NOTE" + std::to_string(Into), [Into](TKestExec* C, TKeList*) {
      C->GetVarNo(Into)->S32 = C->ExceptionCode();
      return true;
    });
  }

  // Call this last when building a script, since it loads the module. An uncaught error must leave
  // the run paused. Stop then releases what the error left behind, and the count of live values
  // must return to that after Load. Globals and the recorded error can still be read afterwards.
  void RunExpecting(const std::string& Letters, TKeException Code) {
    Load();
    const uint32_t Baseline = Live();
    EXPECT_TRUE(E->RunScript());
    EXPECT_EQ(Traced(), Letters);
    EXPECT_EQ(E->ExceptionCode(), Code) << ExceptionName(E->ExceptionCode());
    EXPECT_EQ(E->Status(), Code == ErNoError ? isLoaded : isPaused);
    E->Stop();
    EXPECT_EQ(Live(), Baseline);
  }
};

// ---- The four forms ---------------------------------------------------------------

enum TForm { fmFinally, fmExcept, fmExceptFinally, fmFinallyExcept };
// How the body ends: by reaching its EndTry, by a division by zero, or by a Ret inside the
// statement.
enum TBody { bdNormal, bdError, bdExit };

// One row of the table. Err is the error left after the run, so any code but ErNoError means that
// it escaped the procedure and neither "a" nor "m" can follow. For example, FinallyError gives
// "bf": the finally block runs, then the error goes on to the caller and ends the run.
struct TTryCase {
  const char* Name;
  TForm Form;
  TBody Body;
  char RaiseIn;  // the handler block ('f', 'e', 'F') that raises "second", or 0
  const char* Trace;
  TKeException Err;
};

// Letters: b body, f finally (A), e except (B), F finally after except (C),
// a after the statement, m the caller after the call returned.
const TTryCase kTryCases[] = {
    {"FinallyNormal", fmFinally, bdNormal, 0, "bfam", ErNoError},
    {"FinallyError", fmFinally, bdError, 0, "bf", ErDivideByZero},
    {"FinallyExit", fmFinally, bdExit, 0, "bfm", ErNoError},
    {"FinallyRaises", fmFinally, bdError, 'f', "bf", erCustomError},
    {"ExceptNormal", fmExcept, bdNormal, 0, "bam", ErNoError},
    {"ExceptError", fmExcept, bdError, 0, "beam", ErNoError},
    {"ExceptExit", fmExcept, bdExit, 0, "bm", ErNoError},
    {"ExceptRaises", fmExcept, bdError, 'e', "be", erCustomError},
    {"ExceptFinallyNormal", fmExceptFinally, bdNormal, 0, "bFam", ErNoError},
    {"ExceptFinallyError", fmExceptFinally, bdError, 0, "beFam", ErNoError},
    {"ExceptFinallyExit", fmExceptFinally, bdExit, 0, "bFm", ErNoError},
    {"ExceptFinallyExceptRaises", fmExceptFinally, bdError, 'e', "beF", erCustomError},
    {"ExceptFinallySecondFinallyRaises", fmExceptFinally, bdNormal, 'F', "bF", erCustomError},
    {"FinallyExceptNormal", fmFinallyExcept, bdNormal, 0, "bfam", ErNoError},
    {"FinallyExceptError", fmFinallyExcept, bdError, 0, "bfeam", ErNoError},
    {"FinallyExceptExit", fmFinallyExcept, bdExit, 0, "bfm", ErNoError},
    {"FinallyExceptFinallyRaisesIntoExcept", fmFinallyExcept, bdError, 'f', "bfeam", ErNoError},
    {"FinallyExceptExceptRaises", fmFinallyExcept, bdError, 'e', "bfe", erCustomError},
};

// Builds each row's statement in a procedure called by Main, so that leaving the procedure and
// going on after the statement give different letters.
class TryFormTest : public TryTest, public ::testing::WithParamInterface<TTryCase> {
 protected:
  // Emits one handler block: its label, its letter, the optional second error, and the EndTry that
  // closes it. The letter is marked before the raise, so a block that fails still appears in the
  // trace.
  void Section(kasm::Proc& P, const char* Label, char Letter, uint8_t EndKind) {
    P.Label(Label);
    // Mark takes a string, so the letter is given a terminating zero.
    const char L[2] = {Letter, 0};
    Mark(P, L);
    if (GetParam().RaiseIn == Letter) RaiseSecond(P);
    P.EndTry(EndKind);
  }
};

TEST_P(TryFormTest, RunsTheBlocksInOrder) {
  const TTryCase& C = GetParam();
  Main();
  kasm::Proc& F = M.AddProc();
  const bool HasA = C.Form == fmFinally || C.Form == fmFinallyExcept;
  const bool HasB = C.Form != fmFinally;
  const bool HasC = C.Form == fmExceptFinally;
  // The arguments are the positions of the finally, except and second finally blocks and of the
  // end of the statement. An empty name means that the statement has no such block.
  F.PushTry(HasA ? "A" : "", HasB ? "B" : "", HasC ? "C" : "", "D");
  Mark(F, "b");
  if (C.Body == bdError) DivideByZero(F);
  // This Ret must still run A or C before it leaves. In FinallyExceptExit it diverts to A, passes
  // over B and "a", and returns to the caller: "bfm".
  if (C.Body == bdExit) F.Ret();
  F.EndTry(etBody);
  switch (C.Form) {
    case fmFinally: Section(F, "A", 'f', etFinally); break;
    case fmExcept: Section(F, "B", 'e', etExcept); break;
    case fmExceptFinally:
      Section(F, "B", 'e', etExcept);
      Section(F, "C", 'F', etFinally2);
      break;
    // Here the except block also covers the finally block. When A raises "second", B takes it and
    // ends it, so the row that does so expects "bfeam" and no error, while an error raised in B
    // itself escapes.
    case fmFinallyExcept:
      Section(F, "A", 'f', etFinally);
      Section(F, "B", 'e', etExcept);
      break;
  }
  F.Label("D");
  Mark(F, "a");
  F.Ret();
  Main().Call(F.No());
  Mark(Main(), "m");
  Main().Ret();
  RunExpecting(C.Trace, C.Err);
  // The text shows that the handler's error replaced the division by zero it was handling.
  if (C.Err == erCustomError) {
    EXPECT_EQ(E->ExceptionParam(), "second");
  }
}

// The names become part of the test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Forms, TryFormTest, ::testing::ValuesIn(kTryCases),
                         [](const auto& I) { return std::string(I.param.Name); });

// ---- The error state ------------------------------------------------------------

TEST_F(TryTest, ExceptBlockSeesTheErrorWhichEndsWithIt) {
  const uint32_t Inside = M.AddVar(tS32), After = M.AddVar(tS32);
  const uint32_t NoteIn = Note(Inside), NoteAfter = Note(After);
  kasm::Proc& P = Main();
  P.PushTry("", "B", "", "D");
  DivideByZero(P);
  // NoteIn runs while B handles the error, NoteAfter once the EndTry of the except block has ended
  // it.
  P.EndTry(etBody).Label("B").Call(NoteIn).EndTry(etExcept).Label("D").Call(NoteAfter).Ret();
  RunExpecting("", ErNoError);
  EXPECT_EQ(GInt(Inside), ErDivideByZero);
  EXPECT_EQ(GInt(After), ErNoError);
}

TEST_F(TryTest, UncaughtErrorRecordsWhereItHappened) {
  Main();
  kasm::Proc& F = M.AddProc();
  F.Assign(Var(Zero), ConstS32(tS32, 1));
  DivideByZero(F);
  // The recorded position is that of the instruction after the failing one, so it is taken once
  // the division has been emitted.
  const uint32_t After = F.Here();
  F.Ret();
  Main().Call(F.No()).Ret();
  RunExpecting("", ErDivideByZero);
  // The procedure is the one that failed, not Main, although the error passed through Main on its
  // way out.
  EXPECT_EQ(E->ExceptionProcNo(), F.No());
  EXPECT_EQ(E->ExceptionPos(), After);
}

TEST_F(TryTest, CustomErrorTextIsItsParameter) {
  const uint32_t R = HostRaise("RAISEX", erCustomError, "Out Of String Range");
  Main().Call(R).Ret();
  RunExpecting("", erCustomError);
  EXPECT_EQ(ErrorToString(E->ExceptionCode(), E->ExceptionParam()), "Out Of String Range");
}

// A try statement inside an except block that ends normally raises nothing:
// the error it would re-raise is its own, and it took none.
TEST_F(TryTest, TryNestedInHandlerEndsWithoutReRaising) {
  const uint32_t Seen = M.AddVar(tS32);
  const uint32_t NoteSeen = Note(Seen);
  kasm::Proc& P = Main();
  P.PushTry("", "B", "", "D");
  DivideByZero(P);
  P.EndTry(etBody).Label("B");
  P.PushTry("A2", "", "", "D2");
  Mark(P, "n");
  P.EndTry(etBody).Label("A2");
  Mark(P, "f");
  // The note is taken between the end of the inner statement and the end of the outer except
  // block, the last point where the outer error must still be set.
  P.EndTry(etFinally).Label("D2").Call(NoteSeen).EndTry(etExcept).Label("D");
  Mark(P, "a");
  P.Ret();
  RunExpecting("nfa", ErNoError);
  EXPECT_EQ(GInt(Seen), ErDivideByZero);  // the outer handler still describes its error
}

TEST_F(TryTest, ErrorHandledInsideAHandlerLeavesTheOuterErrorDescribed) {
  const uint32_t Seen = M.AddVar(tS32);
  const uint32_t NoteSeen = Note(Seen);
  kasm::Proc& P = Main();
  P.PushTry("", "B", "", "D");
  DivideByZero(P);
  P.EndTry(etBody).Label("B").PushTry("", "B2", "", "D2");
  // This replaces the division by zero as the current error until B2 ends. The outer error must
  // then come back, so NoteSeen reads ErDivideByZero and not erCustomError or ErNoError.
  RaiseSecond(P);
  P.EndTry(etBody).Label("B2");
  Mark(P, "i");
  P.EndTry(etExcept).Label("D2").Call(NoteSeen).EndTry(etExcept).Label("D").Ret();
  RunExpecting("i", ErNoError);
  EXPECT_EQ(GInt(Seen), ErDivideByZero);
}

// ---- Errors across activations ------------------------------------------------------

// The frame of the caller takes an error raised in the callee: the handler
// runs on the caller's code, with the caller's stack base.
TEST_F(TryTest, HandlerRunsInTheFramesOwnProcedure) {
  TKeProcRec* Running = nullptr;
  uint32_t Base = 0;
  Main();
  const uint32_t Probe = Host("PROBE", [&](TKestExec* C, TKeList*) {
    Running = C->CurrProc();
    Base = C->CurrStackBase();
    return true;
  });
  kasm::Proc& F = M.AddProc();
  for (int I = 0; I < 20; ++I) Mark(F, "-");  // the caller's handler position lies far inside F's code
  // These entries belong to F and have to be released before the handler runs in P, which pops
  // only its own entry.
  F.PushType(tS32).PushType(tS32);
  DivideByZero(F);
  F.Ret();
  kasm::Proc& P = Main();
  P.PushType(tS32).PushTry("", "B", "", "D").Call(F.No()).EndTry(etBody).Label("B").Call(Probe);
  Mark(P, "e");
  P.EndTry(etExcept).Label("D");
  Mark(P, "a");
  P.Pop().Ret();
  RunExpecting("--------------------ea", ErNoError);
  ASSERT_NE(Running, nullptr);
  EXPECT_EQ(Running->ProcNo, P.No());
  // The main procedure runs with kNone as its stack base, so a base left over from F would show up
  // here.
  EXPECT_EQ(Base, kNone);
}

// A return discards the returning activation's frames: a later error is not
// taken by a statement that is no longer running.
TEST_F(TryTest, ReturnDiscardsTheActivationsFrames) {
  Main();
  kasm::Proc& F = M.AddProc();
  // The statement has no finally block, so Ret leaves at once. If its frame stayed open, the
  // division in P would jump to B and trace "e".
  F.PushTry("", "B", "", "D").Ret().EndTry(etBody).Label("B");
  Mark(F, "e");
  F.EndTry(etExcept).Label("D").Ret();
  kasm::Proc& P = Main();
  P.Call(F.No());
  DivideByZero(P);
  P.Ret();
  RunExpecting("", ErDivideByZero);
}

TEST_F(TryTest, ExitRunsEveryFinallyOfTheActivationInnermostFirst) {
  Main();
  kasm::Proc& F = M.AddProc();
  // Three nested statements: finally, except, finally. Ret visits A3, passes over B2, visits A1
  // and only then leaves F, so the trace is "31m" with neither "x" nor "z".
  F.PushTry("A1", "", "", "D1").PushTry("", "B2", "", "D2").PushTry("A3", "", "", "D3").Ret();
  F.EndTry(etBody).Label("A3");
  Mark(F, "3");
  F.EndTry(etFinally).Label("D3").EndTry(etBody).Label("B2");
  Mark(F, "x");
  F.EndTry(etExcept).Label("D2").EndTry(etBody).Label("A1");
  Mark(F, "1");
  F.EndTry(etFinally).Label("D1");
  Mark(F, "z");
  F.Ret();
  Main().Call(F.No());
  Mark(Main(), "m");
  Main().Ret();
  RunExpecting("31m", ErNoError);
}

// The pending return belongs to the frame RET diverted into: a try
// statement in a procedure that the finally block calls closes normally.
TEST_F(TryTest, PendingReturnBelongsToItsFrame) {
  Main();
  kasm::Proc& F = M.AddProc();
  kasm::Proc& G = M.AddProc();
  G.PushTry("A", "", "", "D");
  Mark(G, "g");
  G.EndTry(etBody).Label("A");
  Mark(G, "h");
  G.EndTry(etFinally).Label("D");
  Mark(G, "i");
  G.Ret();
  F.PushTry("A", "", "", "D");
  Mark(F, "b");
  // Ret diverts to A, which calls G while the return is pending. If G's EndTry took that return
  // for its own, G would end early and "i" would be missing. F's EndTry completes it, so "x" is
  // skipped.
  F.Ret().EndTry(etBody).Label("A").Call(G.No());
  Mark(F, "f");
  F.EndTry(etFinally).Label("D");
  Mark(F, "x");
  F.Ret();
  Main().Call(F.No());
  Mark(Main(), "m");
  Main().Ret();
  RunExpecting("bghifm", ErNoError);
}

// ---- Jumps out of a statement ------------------------------------------------------

// while I < 3 do try if I = 1 then break; b finally f end; a
TEST_F(TryTest, BreakOutOfTryFinallyRunsTheFinallyBlockOnce) {
  const uint32_t I = M.AddVar(tS32), C = M.AddVar(tU32);
  kasm::Proc& P = Main();
  P.Label("top").Compare(cmLT, Var(C), Var(I), ConstS32(tS32, 3)).CondNotGoto("end", Var(C));
  P.PushTry("A", "", "", "D");
  // The jump leaves the statement, so it goes through A first and lands at "end" afterwards. Round
  // 0 gives "bf", round 1 only "f", then "a" follows: "bffa".
  P.Compare(cmEQ, Var(C), Var(I), ConstS32(tS32, 1)).CondGoto("end", Var(C));
  Mark(P, "b");
  P.EndTry(etBody).Label("A");
  Mark(P, "f");
  P.EndTry(etFinally).Label("D").Calc(coAdd, Var(I), ConstS32(tS32, 1)).Goto("top").Label("end");
  Mark(P, "a");
  DivideByZero(P);  // no frame is left to take it
  P.Ret();
  RunExpecting("bffa", ErDivideByZero);
}

TEST_F(TryTest, JumpOutOfTryExceptDiscardsItsFrame) {
  kasm::Proc& P = Main();
  // With no finally block on the way, the jump runs nothing, but it must still drop the frame.
  // Otherwise the division after "out" would be caught and trace "e".
  P.PushTry("", "B", "", "D").Goto("out").EndTry(etBody).Label("B");
  Mark(P, "e");
  P.EndTry(etExcept).Label("D").Label("out");
  DivideByZero(P);
  P.Ret();
  RunExpecting("", ErDivideByZero);
}

TEST_F(TryTest, JumpOutOfTwoStatementsRunsBothFinallyBlocksThenLands) {
  kasm::Proc& P = Main();
  // The target lies outside both statements, so the jump stays pending through A2 and then A1.
  // Each EndTry passes it outward instead of going on to "x" or "y".
  P.PushTry("A1", "", "", "D1").PushTry("A2", "", "", "D2").Goto("out").EndTry(etBody).Label("A2");
  Mark(P, "2");
  P.EndTry(etFinally).Label("D2");
  Mark(P, "x");
  P.EndTry(etBody).Label("A1");
  Mark(P, "1");
  P.EndTry(etFinally).Label("D1");
  Mark(P, "y");
  P.Label("out");
  Mark(P, "o");
  P.Ret();
  RunExpecting("21o", ErNoError);
}

TEST_F(TryTest, JumpInsideTheStatementKeepsTheFrame) {
  const uint32_t I = M.AddVar(tS32), C = M.AddVar(tU32);
  kasm::Proc& P = Main();
  P.PushTry("", "B", "", "D").Label("loop").Calc(coAdd, Var(I), ConstS32(tS32, 1));
  P.Compare(cmLT, Var(C), Var(I), ConstS32(tS32, 3)).CondGoto("loop", Var(C));
  DivideByZero(P);
  P.EndTry(etBody).Label("B");
  Mark(P, "e");
  P.EndTry(etExcept).Label("D").Ret();
  RunExpecting("e", ErNoError);
  EXPECT_EQ(GInt(I), 3);
}

TEST_F(TryTest, JumpOutOfAnExceptBlockEndsTheHandling) {
  const uint32_t After = M.AddVar(tS32);
  const uint32_t NoteAfter = Note(After);
  kasm::Proc& P = Main();
  P.PushTry("", "B", "C", "D");
  DivideByZero(P);
  // The jump leaves B with the error still being handled. It runs C, skips "x" and lands at "out",
  // where the error must be gone, just as after a normal end of the except block.
  P.EndTry(etBody).Label("B").Goto("out").EndTry(etExcept).Label("C");
  Mark(P, "F");
  P.EndTry(etFinally2).Label("D");
  Mark(P, "x");
  P.Label("out").Call(NoteAfter).Ret();
  RunExpecting("F", ErNoError);
  EXPECT_EQ(GInt(After), ErNoError);
}

// ---- Section bookkeeping --------------------------------------------------------

// Entering C from the end of the body closes B too: an error in C is not
// taken by the statement's own except block, and C does not run twice.
TEST_F(TryTest, SecondFinallyEnteredNormallyDoesNotCatchItsOwnError) {
  kasm::Proc& P = Main();
  // The empty body ends normally and goes straight to C, so "e" is never traced. The division in C
  // then leaves the statement without running B or C again.
  P.PushTry("", "B", "C", "D").EndTry(etBody).Label("B");
  Mark(P, "e");
  P.EndTry(etExcept).Label("C");
  Mark(P, "F");
  DivideByZero(P);
  P.EndTry(etFinally2).Label("D").Ret();
  RunExpecting("F", ErDivideByZero);
}

TEST_F(TryTest, EndTryOfACallersFrameIsOutOfRange) {
  const uint32_t Code = M.AddVar(tS32);
  const uint32_t NoteCode = Note(Code);
  Main();
  kasm::Proc& F = M.AddProc();
  // F has no frame of its own, and the only open one belongs to P. EndTry must not close that one:
  // it raises ErOutOfRange, which P's except block then takes as an ordinary error.
  F.EndTry(etBody).Ret();
  kasm::Proc& P = Main();
  P.PushTry("", "B", "", "D").Call(F.No()).EndTry(etBody).Label("B").Call(NoteCode).EndTry(etExcept).Label("D").Ret();
  RunExpecting("", ErNoError);
  EXPECT_EQ(GInt(Code), ErOutOfRange);
}

TEST_F(TryTest, EndTryWithoutFrameIsOutOfRange) {
  Main().EndTry(etBody).Ret();
  RunExpecting("", ErOutOfRange);
}

TEST_F(TryTest, TryTargetAtEndOfCodeIsOutOfRange) {
  // B is placed after the last instruction, so its position equals the length of the code. PushTry
  // refuses such a target even though no handler would have been needed.
  Main().PushTry("", "B", "", "B").Ret().Label("B");
  RunExpecting("", ErOutOfRange);
}

TEST_F(TryTest, OpenFramesAreLimited) {
  const uint32_t Count = M.AddVar(tS32);
  Main();
  kasm::Proc& P = M.AddProc();
  // Each activation opens a frame and then calls itself, until the limit raises an error. That
  // error unwinds through every open frame, and each finally block adds 1, so Count ends as the
  // number of frames that were open.
  P.PushTry("A", "", "", "D").Call(P.No()).EndTry(etBody).Label("A");
  P.Calc(coAdd, Var(Count), ConstS32(tS32, 1)).EndTry(etFinally).Label("D").Ret();
  Main().Call(P.No()).Ret();
  RunExpecting("", erOutOfStackRange);
  EXPECT_EQ(GInt(Count), 100000);
}

// A host routine that raises keeps its stack entries until it returns.
TEST_F(TryTest, HostRoutineReadsItsArgumentsAfterRaising) {
  std::string Read;
  const uint32_t F = Host("RAISEREAD", [&](TKestExec* C, TKeList* S) {
    // RaiseError only records the error and returns, so the routine goes on and can still read its
    // argument from the top of the stack.
    C->RaiseError(erCustomError, "x");
    Read = GetString(S, S->Count() - 1);
    // Returning true does not cancel the error: it takes effect once the routine is done, so "e"
    // is traced and "x" is not.
    return true;
  });
  kasm::Proc& P = Main();
  P.PushTry("", "B", "", "D").PushType(tString).Assign(kasm::Local(1), ConstStr(tString, "arg")).Call(F).Pop();
  Mark(P, "x");
  P.EndTry(etBody).Label("B");
  Mark(P, "e");
  P.EndTry(etExcept).Label("D").Ret();
  RunExpecting("e", ErNoError);
  EXPECT_EQ(Read, "arg");
}

// ---- Error texts -------------------------------------------------------------------

TEST(ErrorTextTest, TextsAreTheEnginesBytes) {
  EXPECT_EQ(ErrorToString(ErNoError, ""), "No Error");
  // The texts that are not ASCII are given as byte escapes, so the comparison does not depend on
  // the encoding of this source file.
  EXPECT_EQ(ErrorToString(ErDivideByZero, ""), "\xC4\xE5\xEB\xE5\xED\xE8\xE5 \xED\xE0 \xED\xEE\xEB\xFC");
  EXPECT_EQ(ErrorToString(ErOutOfRange, ""), "\xC2\xED\xE5 \xE4\xE5\xE0\xEF\xE0\xE7\xEE\xED\xE0");
  EXPECT_EQ(ErrorToString(ErMathError, ""),
            "\xCC\xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0");
  // The parameter is ignored for this code. Of the texts in this test, only the last two use it:
  // erException puts it after a prefix, and erCustomError returns it alone.
  EXPECT_EQ(ErrorToString(erNoMainProc, "x"), "\xCD\xE5\xF2 \xEF\xF0\xEE\xF6\xE5\xE4\xF3\xF0\xFB Main");
  EXPECT_EQ(ErrorToString(erNullPointerException, ""), "Null Pointer Exception");
  EXPECT_EQ(ErrorToString(erNullVariantError, ""), "Null variant error");
  EXPECT_EQ(ErrorToString(erException, "oops"), "Exception: oops");
  EXPECT_EQ(ErrorToString(erCustomError, "mine"), "mine");
}

TEST(ErrorTextTest, CannotImportCutsTheNameAtAControlByte) {
  const std::string Prefix = "\xCD\xE5 \xEC\xEE\xE3\xF3 \xE8\xEC\xEF\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xE0\xF2\xFC ";
  // The length 9 is given explicitly (4 letters, the zero byte, 4 letters), because a string built
  // from the literal alone would end at the zero and test nothing.
  EXPECT_EQ(ErrorToString(erCannotImport, std::string("NAME\0rest", 9)), Prefix + "NAME");
  EXPECT_EQ(ErrorToString(erCannotImport, "dll:x\ty"), Prefix + "dll:x");
}

TEST(ErrorTextTest, TopBitIsIgnoredAndUnknownCodesSaySo) {
  // 129 is 128 + 1, so only the low seven bits choose the text, and the parameter is used as
  // usual.
  EXPECT_EQ(ErrorToString(129, "W"), ErrorToString(erCannotImport, "W"));
  EXPECT_EQ(ErrorToString(128 + ErTypeMismatch, ""), ErrorToString(ErTypeMismatch, ""));
  EXPECT_EQ(ErrorToString(erLimitExceeded, "steps"), "Limit exceeded: steps");
  // A code inside the valid seven bits but without a text gives a fixed message, not an empty
  // string; 127 is the largest such value.
  EXPECT_EQ(ErrorToString(25, ""), "Unknown error");
  EXPECT_EQ(ErrorToString(127, ""), "Unknown error");
}

TEST(ErrorTextTest, NamesAreTheScriptSpellings) {
  EXPECT_STREQ(ExceptionName(ErNoError), "ErNoError");
  // The spelling is compared exactly, including the small "of" that differs from the other names.
  EXPECT_STREQ(ExceptionName(erOutofRecordRange), "erOutofRecordRange");
  EXPECT_STREQ(ExceptionName(erCustomError), "erCustomError");
  EXPECT_STREQ(ExceptionName(erLimitExceeded), "erLimitExceeded");
  // An unknown code gives an empty string and not a null pointer, so callers can print the result
  // directly.
  EXPECT_STREQ(ExceptionName(25), "");
}

}  // namespace
}  // namespace interp_test

}  // namespace kest
