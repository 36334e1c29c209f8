// The executor's budgets hold inside a script procedure that the host runs
// as an event handler: the run ends at once, through no except or finally
// block of the handler or of the script that fired the event, the error
// reaches the host, and the executor runs again afterwards.
#include <gtest/gtest.h>

#include <string>

#include "classes/kest_class_runtime.h"
#include "hostlib/kest_hostlib.h"
#include "tests/classes/runtime_fixture.h"

using namespace kest;
using ctest::TClassHost;

namespace {

// Loops and Doublings are the host's variables: the handler counts to
// Loops and doubles a string Doublings times.
const char* kScript =
    "var N: Integer; S: string;\n"
    "procedure Changed(Sender: TObject);\n"
    "var I: Integer;\n"
    "begin\n"
    "  try\n"
    "    try\n"
    "      for I := 1 to Loops do N := N + 1;\n"
    "      S := 'ab';\n"
    "      for I := 1 to Doublings do S := S + S;\n"
    "      Writeln('handled ' + IntToStr(Length(S)));\n"
    "    finally\n"
    "      Writeln('handler finally');\n"
    "    end;\n"
    "  except\n"
    "    Writeln('handler except');\n"
    "  end;\n"
    "end;\n"
    "begin\n"
    "  Writeln('start');\n"
    "  Host.OnChange := @Changed;\n"
    "  try\n"
    "    try\n"
    "      Host.Add('x');\n"
    "      Writeln('after');\n"
    "    except\n"
    "      Writeln('outer except');\n"
    "    end;\n"
    "  finally\n"
    "    Writeln('outer finally');\n"
    "  end;\n"
    "  Writeln('end');\n"
    "end.";

void SetGlobal(TKestExec& Exec, const char* Name, int32_t Value) {
  TKeValue* V = Exec.GetVarByName(Name);
  ASSERT_NE(V, nullptr) << Name;
  V->S32 = Value;
}

TEST(EventBudgets, ABudgetHitInAHandlerEndsTheRunAndTheExecutorRunsAgain) {
  struct TCase {
    const char* Limit;
    uint64_t Steps, Memory;
    int32_t Loops, Doublings;
  };
  const TCase Cases[] = {
      {"steps", 10000, 0, 2000000000, 0},
      {"memory", 0, 4u << 20, 0, 40},
      {"steps", 10000, 4u << 20, 2000000000, 40},  // both set: the loop comes first
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Limit);
    TStringList List;
    TClassHost H;
    ASSERT_TRUE(H.Load(kScript, [](TKestPascalCompiler* C) {
      AddHostObjectVar(C, "Host", "TStringList");
      C->SetVarExportName(C->AddVariableByTypeName("Loops", "Integer"), "LOOPS");
      C->SetVarExportName(C->AddVariableByTypeName("Doublings", "Integer"), "DOUBLINGS");
    }));
    SetHostObject(H.Exec.GetVarByName("HOST"), &List);
    H.Exec.SetResetVarsAfterRun(false);
    H.Exec.SetStepLimit(K.Steps);
    H.Exec.SetMemoryLimit(K.Memory);
    SetGlobal(H.Exec, "LOOPS", K.Loops);
    SetGlobal(H.Exec, "DOUBLINGS", K.Doublings);

    // Fired inside the script's run.
    EXPECT_EQ(H.Run(), erLimitExceeded);
    EXPECT_EQ(H.Exec.ExceptionParam(), K.Limit);
    EXPECT_EQ(H.Output, "start\n");
    EXPECT_EQ(H.Exec.Status(), isLoaded);
    EXPECT_EQ(List.Count(), 1);

    // Fired by the host, no run active: the handler's run ends the same way.
    H.Output.clear();
    List.Add("host");
    EXPECT_EQ(H.Exec.ExceptionCode(), erLimitExceeded);
    EXPECT_EQ(H.Exec.ExceptionParam(), K.Limit);
    EXPECT_EQ(H.Output, "");
    EXPECT_EQ(List.Count(), 2);

    // Within the budgets the same executor runs the script to its end.
    SetGlobal(H.Exec, "LOOPS", 3);
    SetGlobal(H.Exec, "DOUBLINGS", 3);
    EXPECT_EQ(H.Run(), ErNoError) << ErrorToString(H.Exec.ExceptionCode(), H.Exec.ExceptionParam());
    EXPECT_EQ(H.Output, "start\nhandled 16\nhandler finally\nafter\nouter finally\nend\n");
    List.SetOnChange(TMethod{});
    H.Exec.Clear();
  }
}

}  // namespace
