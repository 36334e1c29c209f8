// The chain of active calls: what a host routine sees while it runs, what an
// uncaught error leaves, and nothing when no run stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/kest_compiler.h"
#include "debug/kest_debug_exec.h"

using namespace kest;

namespace {

const char kScript[] =
    "procedure B;\n"
    "begin\n"
    "  Probe;\n"
    "end;\n"
    "procedure A;\n"
    "begin\n"
    "  B;\n"
    "end;\n"
    "var Z: Integer;\n"
    "begin\n"
    "  A;\n"
    "  Z := 1 div Z;\n"
    "end.\n";

std::vector<TKestDebugExec::TSourceCallSite> GSeen;
bool GAnswered = false;

bool Probe(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList*) {
  GAnswered = static_cast<TKestDebugExec*>(Caller)->GetSourceCallChain(GSeen);
  return true;
}

uint32_t At(const char* Marker) { return static_cast<uint32_t>(std::string(kScript).find(Marker)); }

TEST(CallChain, InnermostFirstWhileRunningAndAfterAnUncaughtError) {
  TKestPascalCompiler C;
  C.FOnUses = [](TKestPascalCompiler* Sender, const std::string&) {
    return Sender->AddFunction("procedure Probe;") != nullptr;
  };
  ASSERT_TRUE(C.Compile(kScript));
  std::string Module, Debug;
  C.GetOutput(Module);
  C.GetDebugOutput(Debug);
  TKestDebugExec E;
  E.RegisterFunctionName("PROBE", Probe);
  ASSERT_TRUE(E.LoadData(Module));
  E.LoadDebugData(Debug);
  EXPECT_EQ(E.DebugDataProblem(sizeof kScript - 1), nullptr);
  std::vector<TKestCallSite> Raw;
  EXPECT_FALSE(E.GetCallChain(Raw));  // nothing runs yet
  EXPECT_TRUE(Raw.empty());

  E.RunScript();
  ASSERT_TRUE(GAnswered);
  ASSERT_EQ(GSeen.size(), 3u);
  EXPECT_EQ(GSeen[0].ProcName, "B");
  EXPECT_EQ(GSeen[0].SourcePos, At("Probe;"));
  EXPECT_EQ(GSeen[1].ProcName, "A");
  EXPECT_EQ(GSeen[1].SourcePos, At("B;\nend;\nvar"));
  EXPECT_EQ(GSeen[2].ProcName, "main");
  EXPECT_EQ(GSeen[2].SourcePos, At("A;\n  Z"));

  // The division by zero ended the run in the main block, where it stands.
  ASSERT_EQ(E.ExceptionCode(), ErDivideByZero);
  std::vector<TKestDebugExec::TSourceCallSite> After;
  ASSERT_TRUE(E.GetSourceCallChain(After));
  ASSERT_EQ(After.size(), 1u);
  EXPECT_EQ(After[0].ProcName, "main");
  EXPECT_EQ(After[0].SourcePos, At("Z := 1 div Z"));
  ASSERT_TRUE(E.GetCallChain(Raw));
  EXPECT_EQ(Raw[0].ProcNo, E.MainProc());

  E.Stop();  // releases the stopped run: no chain any more
  EXPECT_FALSE(E.GetCallChain(Raw));
}

}  // namespace
