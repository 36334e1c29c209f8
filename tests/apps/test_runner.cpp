// The command-line runner end to end: modules built with the test assembler,
// run through `kest3 exec`, checked by exit code, output and messages.
#include <gtest/gtest.h>

#include "tests/apps/run_process.h"
#include "tests/support/kasm.h"

using namespace kasm;

namespace {

// Writeln(s) for each string, then Readln into G and Writeln(G) back.
std::string EchoModule() {
  Module M;
  uint32_t Str = M.AddType(btString);
  uint32_t G = M.AddVar(Str);
  uint32_t Writeln = M.AddExternal("WRITELN");
  uint32_t Readln = M.AddExternal("READLN");
  Proc& Main = M.AddProc();
  Main.PushType(Str).Assign(Local(1), ConstStr(Str, "hello")).Call(Writeln).Pop();
  Main.PushType(Str).Assign(Local(1), ConstStr(Str, "name? ")).PushVar(Var(G)).Call(Readln).Pop().Pop();
  Main.PushType(Str).Assign(Local(1), Var(G)).Call(Writeln).Pop();
  Main.Ret();
  M.SetMain(Main.No());
  return M.Build();
}

std::string DivideByZeroModule() {
  Module M;
  uint32_t S32 = M.AddType(btS32);
  uint32_t G = M.AddVar(S32);
  Proc& Main = M.AddProc();
  Main.Assign(Var(G), ConstS32(S32, 1)).Calc(coDiv, Var(G), ConstS32(S32, 0)).Ret();
  M.SetMain(Main.No());
  return M.Build();
}

TEST(Runner, ExecRunsAModuleWithWritelnAndReadln) {
  std::string Path = WriteTempFile("echo.kmod", EchoModule());
  TProcessResult R = RunProcess({KEST3_BIN, "exec", Path}, "Ada\nrest\n");
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Out, "hello\nAda\n");  // no prompt: standard input is not a terminal
  EXPECT_EQ(R.Err, "");
  R = RunProcess({KEST3_BIN, "exec", Path}, "");  // end of input: empty line
  EXPECT_EQ(R.Out, "hello\n\n");
}

TEST(Runner, UncaughtRuntimeErrorExitsWith3) {
  std::string Path = WriteTempFile("div.kmod", DivideByZeroModule());
  TProcessResult R = RunProcess({KEST3_BIN, "exec", Path});
  EXPECT_EQ(R.ExitCode, 3);
  // Procedure 0, position just after the CALC (ASSIGN is 1+5+9 = 15 bytes, CALC 1+1+5+9 = 16).
  EXPECT_EQ(R.Err, Path + ": [Runtime Error] : \xD0\x94\xD0\xB5\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "
                          "\xD0\xBD\xD0\xB0 \xD0\xBD\xD0\xBE\xD0\xBB\xD1\x8C in 0 at 31\n");
}

TEST(Runner, LoadFailuresExitWith2) {
  std::string Bad = WriteTempFile("bad.kmod", "KEST\x0b\0\0\0");
  TProcessResult R = RunProcess({KEST3_BIN, "exec", Bad});
  EXPECT_EQ(R.ExitCode, 2);
  // "Неверный заголовок" in UTF-8
  EXPECT_EQ(R.Err, Bad + ": [Load Error] : \xD0\x9D\xD0\xB5\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBD\xD1\x8B\xD0\xB9 "
                         "\xD0\xB7\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA\n");
  Module M;
  M.AddExternal("NOSUCH");
  std::string Unbound = WriteTempFile("unbound.kmod", M.Build());
  R = RunProcess({KEST3_BIN, "exec", Unbound});
  EXPECT_EQ(R.ExitCode, 2);
  EXPECT_NE(R.Err.find("NOSUCH"), std::string::npos) << R.Err;
}

TEST(Runner, UsageAndUnreadableInput) {
  struct Case {
    std::vector<std::string> Args;
    int Code;
  } Cases[] = {
      {{}, 64}, {{"frobnicate"}, 64}, {{"exec"}, 64}, {{"exec", "a", "b"}, 64}, {{"exec", "--bogus", "x"}, 64},
      {{"exec", "/nonexistent/file.kmod"}, 66}, {{"--help"}, 0}, {{"--version"}, 0},
  };
  for (auto& C : Cases) {
    std::vector<std::string> Argv{KEST3_BIN};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    TProcessResult R = RunProcess(Argv);
    EXPECT_EQ(R.ExitCode, C.Code) << (C.Args.empty() ? "" : C.Args[0]);
  }
  TProcessResult R = RunProcess({KEST3_BIN, "exec", "/nonexistent/file.kmod"});
  EXPECT_NE(R.Err.find("/nonexistent/file.kmod"), std::string::npos);
  R = RunProcess({KEST3_BIN, "--help"});
  EXPECT_NE(R.Out.find("kest3 exec FILE.kmod"), std::string::npos);
}

}  // namespace
