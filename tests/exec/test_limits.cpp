// Budgets of a run: steps, memory and time end it at once with
// erLimitExceeded, through no except or finally block, wherever the script
// is; the executor runs the next script afterwards as if nothing happened.
// The stack and try-frame limits are settings too.
#include <gtest/gtest.h>

#include <string>

#include "tests/exec/script_host.h"

namespace kest::test {
namespace {

std::string Replace(std::string S, const std::string& What, const std::string& With) {
  for (size_t At; (At = S.find(What)) != std::string::npos;) S.replace(At, What.size(), With);
  return S;
}

// Where the endless work runs: BODY is replaced by it.
struct TPlace {
  const char* Name;
  const char* Source;
};
const TPlace kPlaces[] = {
    {"main", "var I: Integer; S, T: string;\nbegin\n  T := 'abcdefghijklmnopqrstuvwxyz';\n  BODY\nend."},
    {"nested calls",
     "var I: Integer; S, T: string;\n"
     "procedure C; begin BODY end;\n"
     "procedure B; begin C; Writeln('after C'); end;\n"
     "procedure A; begin B; end;\n"
     "begin T := 'abcdefghijklmnopqrstuvwxyz'; A; Writeln('after A'); end."},
    {"try except",
     "var I: Integer; S, T: string;\nbegin\n  T := 'abcdefghijklmnopqrstuvwxyz';\n"
     "  try BODY except Writeln('except'); end;\n  Writeln('after');\nend."},
    {"try finally",
     "var I: Integer; S, T: string;\nbegin\n  T := 'abcdefghijklmnopqrstuvwxyz';\n"
     "  try BODY finally Writeln('finally'); end;\n  Writeln('after');\nend."},
    {"finally inside except",
     "var I: Integer; S, T: string;\n"
     "procedure P; begin try BODY finally Writeln('finally'); end; end;\n"
     "begin T := 'abcdefghijklmnopqrstuvwxyz'; try P; except Writeln('except'); end; end."},
};

// Endless work for one budget, and how the executor is limited.
struct TBudget {
  const char* Limit;  // the error's parameter
  const char* Body;
  void (*Set)(TKestExec&);
};
const TBudget kBudgets[] = {
    {"steps", "I := 0; while True do I := I + 1;", [](TKestExec& E) { E.SetStepLimit(100000); }},
    {"steps", "I := 0; repeat I := I + 1; until False;", [](TKestExec& E) { E.SetStepLimit(1); }},
    {"time", "I := 0; while True do I := I + 1;", [](TKestExec& E) { E.SetTimeLimit(0.05); }},
    {"memory", "S := T; while True do S := S + S;", [](TKestExec& E) { E.SetMemoryLimit(8 << 20); }},
    {"memory", "S := T; while True do S := S + T;", [](TKestExec& E) { E.SetMemoryLimit(4 << 20); }},
};

TEST(Limits, EachBudgetEndsTheRunWhereverTheScriptIs) {
  for (const TBudget& B : kBudgets) {
    for (const TPlace& P : kPlaces) {
      SCOPED_TRACE(std::string(B.Limit) + " / " + B.Body + " / " + P.Name);
      TScriptExec E;
      ASSERT_TRUE(E.Load(Replace(P.Source, "BODY", B.Body)));
      B.Set(E);
      EXPECT_TRUE(E.RunScript());
      EXPECT_EQ(E.ExceptionCode(), erLimitExceeded) << ErrorToString(E.ExceptionCode(), E.ExceptionParam());
      EXPECT_EQ(E.ExceptionParam(), B.Limit);
      EXPECT_EQ(ErrorToString(E.ExceptionCode(), E.ExceptionParam()), std::string("Limit exceeded: ") + B.Limit);
      EXPECT_EQ(E.Status(), isLoaded);  // ended as by Stop: not resumable
      EXPECT_EQ(E.Output, "");          // no handler, no code after the loop
      EXPECT_NE(E.ExceptionPos(), kNone);
      EXPECT_EQ(E.Stack()->Count(), 0u);
    }
  }
}

TEST(Limits, TheExecutorRunsTheNextScriptAfterABudgetEndedOne) {
  TScriptExec E;
  ASSERT_TRUE(
      E.Load("var I: Integer; S: string;\n"
             "begin S := ''; for I := 1 to 50000 do S := S + 'ab'; Writeln(IntToStr(Length(S))); end."));
  const uint64_t Idle = E.MemoryInUse();
  E.SetStepLimit(1000);
  E.RunScript();
  EXPECT_EQ(E.ExceptionCode(), erLimitExceeded);
  EXPECT_EQ(E.MemoryInUse(), Idle);  // the string and the stack are gone
  E.SetStepLimit(0);
  E.Output.clear();
  EXPECT_TRUE(E.RunScript());
  EXPECT_EQ(E.ExceptionCode(), ErNoError) << ErrorToString(E.ExceptionCode(), E.ExceptionParam());
  EXPECT_EQ(E.Output, "100000\n");
  // The budget is per run: a limit the script stays under changes nothing.
  E.SetStepLimit(60000);
  E.Output.clear();
  E.RunScript();
  EXPECT_EQ(E.ExceptionCode(), ErNoError);
  EXPECT_EQ(E.Output, "100000\n");
  E.SetStepLimit(40000);
  E.RunScript();
  EXPECT_EQ(E.ExceptionCode(), erLimitExceeded);
  // Errors after the run are recorded as ever.
  EXPECT_FALSE(E.LoadData("not a module"));
  EXPECT_EQ(E.ExceptionCode(), erInvalidHeader);
}

TEST(Limits, ArraysLongerThanTheBudgetFailBeforeAllocating) {
  const char* Sources[] = {
      "var A: array of Integer; begin SetArrayLength(A, 2000000000); Writeln('set'); end.",
      "type TR = record X: Integer; Y: Double; S: string; end;\n"
      "var A: array of TR; begin SetArrayLength(A, 1000000000); Writeln('set'); end.",
      "var A: array of Byte; I: Integer;\n"
      "begin I := 1; while True do begin SetArrayLength(A, I); I := I * 2; end; end.",
  };
  for (const char* Source : Sources) {
    SCOPED_TRACE(Source);
    TScriptExec E;
    ASSERT_TRUE(E.Load(Source));
    E.SetMemoryLimit(64 << 20);
    E.RunScript();
    EXPECT_EQ(E.ExceptionCode(), erLimitExceeded);
    EXPECT_EQ(E.ExceptionParam(), "memory");
    EXPECT_EQ(E.Output, "");
    EXPECT_LT(E.MemoryInUse(), uint64_t(1) << 20);
  }
}

TEST(Limits, MemoryInUseFollowsValuesStringsAndBlocks) {
  TScriptExec E;
  ASSERT_TRUE(
      E.Load("var A: array of Integer; S: string; I: Integer;\n"
             "begin SetArrayLength(A, 100000); for I := 1 to 1000 do S := S + 'abcdefghij';\n"
             "Writeln(IntToStr(GetArrayLength(A) + Length(S))); end."));
  const uint64_t Idle = E.MemoryInUse();
  EXPECT_GT(Idle, 0u);  // the globals' cells
  E.SetResetVarsAfterRun(false);
  E.RunScript();
  EXPECT_EQ(E.Output, "110000\n");
  // 100,000 cells and their block, and 10,000 string bytes.
  EXPECT_GT(E.MemoryInUse(), Idle + 100000 * 8 + 100000 * 24 + 10000);
  E.SetResetVarsAfterRun(true);
  E.ResetGlobalVars();
  EXPECT_EQ(E.MemoryInUse(), Idle);
}

TEST(Limits, StackAndTryFrameLimitsAreSettings) {
  const char* Recursion = "var N: Integer;\nprocedure P; begin N := N + 1; P; end;\nbegin N := 0; P; end.";
  const char* TryRecursion =
      "var N: Integer;\nprocedure P; begin N := N + 1; try P; finally end; end;\nbegin N := 0; P; end.";
  struct {
    const char* Source;
    uint32_t Stack, Frames;
    int32_t DeepestAtMost;
  } const Cases[] = {
      {Recursion, 1000, 0, 1000},
      {TryRecursion, 0, 50, 51},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Source);
    TScriptExec E;
    ASSERT_TRUE(E.Load(C.Source));
    E.SetResetVarsAfterRun(false);
    E.SetStackLimit(C.Stack);
    E.SetTryFrameLimit(C.Frames);
    EXPECT_EQ(E.StackLimit(), C.Stack ? C.Stack : 1000000u);
    EXPECT_EQ(E.TryFrameLimit(), C.Frames ? C.Frames : 100000u);
    E.RunScript();
    EXPECT_EQ(E.ExceptionCode(), erOutOfStackRange);
    const int32_t Deepest = E.GetVarNo(0)->S32;
    EXPECT_LE(Deepest, C.DeepestAtMost);
    EXPECT_GT(Deepest, C.DeepestAtMost / 4);
  }
}

// A host event (RunProc from a host routine) that exhausts the budget ends
// the run it nests in too, and its record is the one the host sees.
TEST(Limits, ABudgetRunOutInsideAHostEventEndsTheWholeRun) {
  TScriptExec E;
  ASSERT_TRUE(
      E.Load("var I: Integer;\n"
             "procedure Handler; export; begin try while True do I := I + 1; finally Writeln('finally'); end; end;\n"
             "begin try FireEvent('HANDLER'); Writeln('after'); except Writeln('except'); end; end."));
  E.SetStepLimit(10000);
  E.RunScript();
  EXPECT_EQ(E.ExceptionCode(), erLimitExceeded);
  EXPECT_EQ(E.ExceptionParam(), "steps");
  EXPECT_EQ(E.Output, "");
  EXPECT_EQ(E.Status(), isLoaded);
  // Idle, an event runs under its own budget.
  ASSERT_NE(E.EventProc("HANDLER"), kNone);
  EXPECT_FALSE(E.RunProc(nullptr, E.EventProc("HANDLER")));
  EXPECT_EQ(E.ExceptionCode(), erLimitExceeded);
  EXPECT_EQ(E.Status(), isLoaded);
  EXPECT_EQ(E.Output, "");
}

}  // namespace
}  // namespace kest::test
