// A host routine that fires a script event learns how the handler ended
// (LastProcError), while the run it nests in keeps its own error state.
#include <gtest/gtest.h>

#include <string>

#include "tests/exec/script_host.h"

namespace kest::test {
namespace {

const char* const kScript =
    "var Z: Integer;\n"
    "procedure Bad; export; begin Z := 10 div Z; end;\n"
    "procedure Good; export; begin try Z := 10 div Z; except Z := 1; end; end;\n"
    "begin Z := 0; FireEvent('BAD'); Writeln('after bad'); FireEvent('GOOD'); Writeln('after good'); end.";

TEST(HandlerError, TheHostLearnsTheHandlersOwnError) {
  TScriptExec E;
  ASSERT_TRUE(E.Load(kScript));
  E.RunScript();
  EXPECT_EQ(E.Output, "handler: " + std::to_string(ErDivideByZero) + "\nafter bad\nafter good\n");
  EXPECT_EQ(E.ExceptionCode(), ErNoError);       // the outer run's own state
  EXPECT_EQ(E.LastProcError().Code, ErNoError);  // GOOD returned

  // The record of a failed handler is the one RunProc leaves when idle.
  TScriptExec Idle;
  ASSERT_TRUE(Idle.Load(kScript));
  const uint32_t Bad = Idle.EventProc("BAD");
  ASSERT_NE(Bad, kNone);
  EXPECT_FALSE(Idle.RunProc(nullptr, Bad));
  EXPECT_EQ(Idle.ExceptionCode(), ErDivideByZero);
  EXPECT_EQ(Idle.LastProcError().Code, ErDivideByZero);
  EXPECT_EQ(Idle.LastProcError().ProcNo, Bad);
  EXPECT_EQ(Idle.LastProcError().ProcNo, Idle.ExceptionProcNo());
  EXPECT_EQ(Idle.LastProcError().Pos, Idle.ExceptionPos());
  EXPECT_EQ(Idle.LastProcError().Param, Idle.ExceptionParam());
}

}  // namespace
}  // namespace kest::test
