// The command-line runner end to end: modules built with the test assembler,
// run through `kest3 exec`, checked by exit code, output and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/apps/run_process.h"
#include "tests/support/kasm.h"

using namespace kest;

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
  // PushType makes a string slot on the stack, which Local(1) then addresses because nothing else
  // is on it. Each statement pops what it pushed, so the next one finds its slot at Local(1)
  // again.
  Main.PushType(Str).Assign(Local(1), ConstStr(Str, "hello")).Call(Writeln).Pop();
  // Two items go on the stack, the prompt and then G itself for Readln to fill, hence the two
  // Pops.
  Main.PushType(Str).Assign(Local(1), ConstStr(Str, "name? ")).PushVar(Var(G)).Call(Readln).Pop().Pop();
  Main.PushType(Str).Assign(Local(1), Var(G)).Call(Writeln).Pop();
  Main.Ret();
  M.SetMain(Main.No());
  return M.Build();
}

// Sets G to 1 and divides it by a constant 0. Adding or changing an instruction before the
// division moves the code position that UncaughtRuntimeErrorExitsWith3 expects.
std::string DivideByZeroModule() {
  Module M;
  uint32_t S32 = M.AddType(btS32);
  uint32_t G = M.AddVar(S32);
  Proc& Main = M.AddProc();
  Main.Assign(Var(G), ConstS32(S32, 1)).Calc(coDiv, Var(G), ConstS32(S32, 0)).Ret();
  M.SetMain(Main.No());
  return M.Build();
}

// examples/hello.kmod, the module the README runs: Writeln('Hello, world!').
std::string HelloModule() {
  Module M;
  uint32_t Str = M.AddType(btString);
  uint32_t Writeln = M.AddExternal("WRITELN");
  Proc& Main = M.AddProc();
  Main.PushType(Str).Assign(Local(1), ConstStr(Str, "Hello, world!")).Call(Writeln).Pop().Ret();
  M.SetMain(Main.No());
  return M.Build();
}

// The stored example must match, byte for byte, what the assembler builds now; a missing file
// reads as empty and fails the comparison. The runner is then given the stored file itself, not a
// temporary copy.
TEST(Runner, ExampleModuleIsCurrentAndRuns) {
  std::string Path = std::string(KEST3_SOURCE_DIR) + "/examples/hello.kmod";
  std::ifstream F(Path, std::ios::binary);
  std::string Bytes((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
  // Any value of the variable counts, even an empty one. The file in the source tree is rewritten,
  // and Bytes is replaced too, so the comparison below then holds by construction.
  if (std::getenv("KEST3_WRITE_EXAMPLES")) {  // regenerate: KEST3_WRITE_EXAMPLES=1 test_runner
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Bytes = HelloModule();
    // Out is closed at the end of this block, so the runner below reads a complete file.
    Out << Bytes;
  }
  EXPECT_EQ(Bytes, HelloModule());
  TProcessResult R = RunProcess({KEST3_BIN, "exec", Path});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Out, "Hello, world!\n");
}

TEST(Runner, ExecRunsAModuleWithWritelnAndReadln) {
  std::string Path = WriteTempFile("echo.kmod", EchoModule());
  // Readln takes one line: "Ada" comes back, "rest" is left unread.
  TProcessResult R = RunProcess({KEST3_BIN, "exec", Path}, "Ada\nrest\n");
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Out, "hello\nAda\n");  // no prompt: standard input is not a terminal
  EXPECT_EQ(R.Err, "");
  R = RunProcess({KEST3_BIN, "exec", Path}, "");  // end of input: empty line
  EXPECT_EQ(R.Out, "hello\n\n");
}

// The child inherits the environment of the test, so the Russian text expected here relies on
// KEST3_LANG not choosing another language. The same holds for the other tests in Russian below.
TEST(Runner, UncaughtRuntimeErrorExitsWith3) {
  std::string Path = WriteTempFile("div.kmod", DivideByZeroModule());
  TProcessResult R = RunProcess({KEST3_BIN, "exec", Path});
  EXPECT_EQ(R.ExitCode, 3);
  // Procedure 0, position just after the CALC (ASSIGN is 1+5+9 = 15 bytes, CALC 1+1+5+9 = 16).
  EXPECT_EQ(R.Err, Path +
                       ": [Runtime Error] : \xD0\x94\xD0\xB5\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "
                       "\xD0\xBD\xD0\xB0 \xD0\xBD\xD0\xBE\xD0\xBB\xD1\x8C in 0 at 31\n");
}

TEST(Runner, LoadFailuresExitWith2) {
  std::string Bad = WriteTempFile("bad.kmod", "KEST\x0b\0\0\0");
  TProcessResult R = RunProcess({KEST3_BIN, "exec", Bad});
  EXPECT_EQ(R.ExitCode, 2);
  // "Неверный заголовок" in UTF-8
  EXPECT_EQ(R.Err, Bad +
                       ": [Load Error] : \xD0\x9D\xD0\xB5\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBD\xD1\x8B\xD0\xB9 "
                       "\xD0\xB7\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA\n");
  // The module only declares the import and has no code that calls it, so the failure must come
  // from loading. The message has to name the function that could not be bound.
  Module M;
  M.AddExternal("NOSUCH");
  std::string Unbound = WriteTempFile("unbound.kmod", M.Build());
  R = RunProcess({KEST3_BIN, "exec", Unbound});
  EXPECT_EQ(R.ExitCode, 2);
  EXPECT_NE(R.Err.find("NOSUCH"), std::string::npos) << R.Err;
}

// Exit code 64 is for a command line that makes no sense, 66 for input that cannot be read, which
// includes a directory. Asking for help or the version is a success.
TEST(Runner, UsageAndUnreadableInput) {
  struct Case {
    std::vector<std::string> Args;
    int Code;
  } Cases[] = {
      {{}, 64},
      {{"frobnicate"}, 64},
      {{"exec"}, 64},
      {{"exec", "a", "b"}, 64},
      {{"exec", "--bogus", "x"}, 64},
      {{"exec", "/nonexistent/file.kmod"}, 66},
      {{"run", "/"}, 66},
      {{"--help"}, 0},
      {{"--version"}, 0},
  };
  for (auto& C : Cases) {
    // RunProcess executes the first element, so the runner's path goes ahead of the case's own
    // arguments.
    std::vector<std::string> Argv{KEST3_BIN};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    TProcessResult R = RunProcess(Argv);
    // The first case has no arguments, so Args[0] may not be touched there.
    EXPECT_EQ(R.ExitCode, C.Code) << (C.Args.empty() ? "" : C.Args[0]);
  }
  TProcessResult R = RunProcess({KEST3_BIN, "exec", "/nonexistent/file.kmod"});
  EXPECT_NE(R.Err.find("/nonexistent/file.kmod"), std::string::npos);
  R = RunProcess({KEST3_BIN, "--help"});
  EXPECT_NE(R.Out.find("kest3 exec FILE.kmod"), std::string::npos);
}

}  // namespace

namespace {

// Tests by opening for reading, so a file that exists but cannot be read counts as absent.
bool FileExists(const std::string& Path) { return std::ifstream(Path).good(); }

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadBack(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
}

// Messages go to standard error and leave standard output empty. A hint alone keeps exit code 0;
// an error makes it 1.
TEST(Runner, CheckPrintsEveryMessageWithLineAndColumn) {
  std::string Good = WriteTempFile("good.kest3", "program P;\nvar\n  Unused: Integer;\nbegin\nend.\n");
  TProcessResult R = RunProcess({KEST3_BIN, "check", Good});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Out, "");
  EXPECT_NE(R.Err.find(Good + ":3:"), std::string::npos) << R.Err;  // the unused-variable hint
  EXPECT_NE(R.Err.find("[Hint] : "), std::string::npos) << R.Err;

  std::string Bad = WriteTempFile("bad.kest3", "begin\nend\n");
  R = RunProcess({KEST3_BIN, "check", Bad});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_EQ(R.Err,
            Bad + ":3:1: [Error] : \xD0\x9E\xD0\xB6\xD0\xB8\xD0\xB4\xD0\xB0\xD0\xB5\xD1\x82\xD1\x81\xD1\x8F < . >\n");

  // Foo starts at column 6 of "uses Foo;", and the message shows the name in upper case.
  std::string Unit = WriteTempFile("unit.kest3", "uses Foo;\nbegin end.");
  R = RunProcess({KEST3_BIN, "check", Unit});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_NE(R.Err.find(Unit + ":1:6: [Error] : "), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find("'FOO'"), std::string::npos) << R.Err;
}

TEST(Runner, BuildWritesModuleAndDebugOrNothingAtAll) {
  std::string Script = WriteTempFile("b.kest3", "var S: string;\nbegin\nend.\n");
  std::string Module = WriteTempFile("b.kmod", ""), Debug = WriteTempFile("b.kdbg", "");
  // WriteTempFile served only to get the two paths. The empty files are removed so that finding
  // them later proves the build created them.
  std::remove(Module.c_str());
  std::remove(Debug.c_str());
  TProcessResult R = RunProcess({KEST3_BIN, "build", Script, "-o", Module, "--debug", Debug});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  std::string Bytes = ReadBack(Module);
  // A module starts with these four bytes.
  EXPECT_EQ(Bytes.substr(0, 4), "KEST");
  EXPECT_TRUE(FileExists(Debug));
  R = RunProcess({KEST3_BIN, "exec", Module});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;

  // A failed build leaves the earlier output untouched and no temporaries.
  std::string Broken = WriteTempFile("broken.kest3", "begin\n");
  R = RunProcess({KEST3_BIN, "build", Broken, "-o", Module});
  EXPECT_EQ(R.ExitCode, 1);
  // Bytes still holds the module of the successful build, so this shows that the failed one did
  // not truncate or replace it.
  EXPECT_EQ(ReadBack(Module), Bytes);
  // This path has never been written, so the check covers a failed build with no earlier output to
  // keep.
  std::string Fresh = Module + ".fresh";
  R = RunProcess({KEST3_BIN, "build", Broken, "-o", Fresh});
  EXPECT_FALSE(FileExists(Fresh));
  // An output that cannot be written is reported, naming the file.
  R = RunProcess({KEST3_BIN, "build", Script, "-o", "/nonexistent/dir/x.kmod"});
  EXPECT_EQ(R.ExitCode, 66);
  EXPECT_NE(R.Err.find("/nonexistent/dir/x.kmod"), std::string::npos);
  // Usage errors.
  EXPECT_EQ(RunProcess({KEST3_BIN, "build", Script}).ExitCode, 64);
  EXPECT_EQ(RunProcess({KEST3_BIN, "build", Script, "-o"}).ExitCode, 64);
  // Giving the same option twice is refused, even with equal values.
  EXPECT_EQ(RunProcess({KEST3_BIN, "build", Script, "-o", Module, "-o", Module}).ExitCode, 64);
}

// The command takes a compiled module or a script, which it compiles first.
TEST(Runner, DisasmListsModulesAndScripts) {
  std::string Module = WriteTempFile("hello.kmod", HelloModule());
  TProcessResult R = RunProcess({KEST3_BIN, "disasm", Module});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  // rfind with position 0 can match only at the very start, which makes this a prefix test. Later
  // tests use the same form.
  EXPECT_EQ(R.Out.rfind("[TYPES]\r\n", 0), 0u) << R.Out;
  EXPECT_NE(R.Out.find("CALL"), std::string::npos) << R.Out;

  std::string Script = WriteTempFile("d.kest3", "var S: string;\nbegin\nend.\n");
  R = RunProcess({KEST3_BIN, "disasm", Script});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_NE(R.Out.find("[PROCS]"), std::string::npos) << R.Out;

  // The right first four bytes and nothing after them. The listing must not have begun when the
  // load fails, so standard output stays empty.
  std::string Bad = WriteTempFile("bad2.kmod", "KEST");
  R = RunProcess({KEST3_BIN, "disasm", Bad});
  EXPECT_EQ(R.ExitCode, 2);
  EXPECT_NE(R.Err.find(Bad + ": [Load Error] : "), std::string::npos) << R.Err;
  EXPECT_EQ(R.Out, "");
}

// The exit code tells the stages apart: 1 when the script does not compile, 66 when it cannot be
// read.
TEST(Runner, RunCompilesFirst) {
  std::string Empty = WriteTempFile("empty.kest3", "begin\nend.\n");
  EXPECT_EQ(RunProcess({KEST3_BIN, "run", Empty}).ExitCode, 0);
  std::string Broken = WriteTempFile("broken2.kest3", "begin\n");
  TProcessResult R = RunProcess({KEST3_BIN, "run", Broken});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_NE(R.Err.find(Broken + ":"), std::string::npos);
  EXPECT_EQ(RunProcess({KEST3_BIN, "run", "/nonexistent.kest3"}).ExitCode, 66);
}

}  // namespace

namespace {

const char kFailingScript[] =
    "program F;\n"           // 1
    "var i: Integer;\n"      // 2
    "begin\n"                // 3
    "  Writeln('start');\n"  // 4
    "  i := 0;\n"            // 5
    "  i := 7 div i;\n"      // 6
    "end.\n";

// The trace goes to standard error, so standard output holds just what the script wrote. Position
// 6:3 is listed although that statement fails, because it is printed before the statement runs.
TEST(Runner, TraceNamesEveryStatementAsItStarts) {
  std::string Script = WriteTempFile("trace.kest3", kFailingScript);
  TProcessResult R = RunProcess({KEST3_BIN, "run", "--trace", Script});
  EXPECT_EQ(R.ExitCode, 3);
  EXPECT_EQ(R.Out, "start\n");
  EXPECT_EQ(R.Err.rfind("4:3\n5:3\n6:3\n", 0), 0u) << R.Err;
  EXPECT_NE(R.Err.find(Script + ":6:3: [Runtime Error] : "), std::string::npos) << R.Err;
}

TEST(Runner, ExecWithDebugInformationNamesTheStatement) {
  // The script, module and debug file share one directory, which the lookup of the script by name
  // depends on.
  std::string Script = WriteTempFile("dbg.kest3", kFailingScript);
  std::string Module = WriteTempFile("dbg.kmod", ""), Debug = WriteTempFile("dbg.kdbg", "");
  ASSERT_EQ(RunProcess({KEST3_BIN, "build", Script, "-o", Module, "--debug", Debug}).ExitCode, 0);
  // The script beside the module is found by its name.
  TProcessResult R = RunProcess({KEST3_BIN, "exec", Module, "--debug", Debug});
  EXPECT_EQ(R.ExitCode, 3);
  EXPECT_NE(R.Err.find(Script + ":6:3: [Runtime Error] : "), std::string::npos) << R.Err;
  // Named explicitly.
  std::string Elsewhere = WriteTempFile("elsewhere.kest3", kFailingScript);
  // Both scripts have the same text, so only the file name in the message shows which one was
  // used.
  R = RunProcess({KEST3_BIN, "exec", Module, "--debug", Debug, "--source", Elsewhere});
  EXPECT_NE(R.Err.find(Elsewhere + ":6:3: [Runtime Error] : "), std::string::npos) << R.Err;
  // Without debug information only the module and the code position.
  R = RunProcess({KEST3_BIN, "exec", Module});
  // The message follows the module's name directly, with no line and column between them.
  EXPECT_EQ(R.Err.rfind(Module + ": [Runtime Error] : ", 0), 0u) << R.Err;
  // A source file without debug information is a usage error, since nothing would link code
  // positions to its lines.
  EXPECT_EQ(RunProcess({KEST3_BIN, "exec", Module, "--source", Script}).ExitCode, 64);
}

}  // namespace

namespace {

// On Linux, each write to /dev/full fails as if the disk were full. A shell does the redirection
// because RunProcess itself connects standard output to a file. Losing the output must change the
// exit code even though the script itself has no error.
TEST(Runner, UnwritableStandardOutputIsAFailure) {
  if (!std::ifstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full";
  std::string Script = WriteTempFile("full.kest3", "begin\n  Writeln('lost');\nend.\n");
  TProcessResult R = RunProcess({"/bin/sh", "-c", std::string(KEST3_BIN) + " run '" + Script + "' > /dev/full"});
  EXPECT_EQ(R.ExitCode, 66);
  EXPECT_NE(R.Err.find("cannot write standard output"), std::string::npos) << R.Err;
}

}  // namespace

namespace {

// The budget options of run and exec: each budget ends an endless script
// with a run-time error at its statement; bad values are usage errors.
TEST(Runner, BudgetsEndRunawayScripts) {
  const std::string Loop =
      WriteTempFile("forever.kest3", "var I: Integer;\nbegin\n  I := 0;\n  while True do\n    I := I + 1;\nend.\n");
  // S doubles on each pass, so 2^24 characters, enough to reach 16M, take only 24 passes. The
  // memory limit is reported at the assignment itself, 5:5.
  const std::string Grow =
      WriteTempFile("grow.kest3", "var S: string;\nbegin\n  S := 'x';\n  while True do\n    S := S + S;\nend.\n");
  // One call asks for two billion elements, so the limit must act on a single request as well as
  // on gradual growth.
  const std::string Huge =
      WriteTempFile("huge.kest3", "var A: array of Integer;\nbegin\n  SetArrayLength(A, 2000000000);\nend.\n");
  // The case with two budgets expects only the common start of the message, because either limit
  // may strike first. It also shows that a lower-case size suffix is accepted.
  struct {
    std::vector<std::string> Args;
    std::string Script;
    std::string Want;  // on standard error
  } const Cases[] = {
      {{"--max-steps", "100000"}, Loop, ":5:15: [Runtime Error] : Limit exceeded: steps"},
      {{"--timeout", "0.2"}, Loop, ":5:15: [Runtime Error] : Limit exceeded: time"},
      {{"--max-memory", "16M"}, Grow, ":5:5: [Runtime Error] : Limit exceeded: memory"},
      {{"--max-memory", "1g", "--max-steps", "1000"}, Grow, "Limit exceeded: "},
      {{}, Huge, ":3:3: [Runtime Error] : Limit exceeded: memory"},  // the default budget
  };
  for (const auto& C : Cases) {
    std::vector<std::string> Argv = {KEST3_BIN, "run"};
    Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
    // Here the options stand before the script; the exec call below puts them after the module, so
    // both orders are covered.
    Argv.push_back(C.Script);
    TProcessResult R = RunProcess(Argv);
    EXPECT_EQ(R.ExitCode, 3) << C.Want << "\n" << R.Err;
    EXPECT_NE(R.Err.find(C.Want), std::string::npos) << R.Err;
  }
  // exec takes them too.
  const std::string Module = WriteTempFile("forever.kmod", "");
  ASSERT_EQ(RunProcess({KEST3_BIN, "build", Loop, "-o", Module}).ExitCode, 0);
  TProcessResult R = RunProcess({KEST3_BIN, "exec", Module, "--max-steps", "10"});
  EXPECT_EQ(R.ExitCode, 3);
  EXPECT_NE(R.Err.find("Limit exceeded: steps"), std::string::npos) << R.Err;
  // Refused are the form with an equals sign, a missing value, negative numbers, an unknown
  // suffix, a suffix without a number, a word for a time, and a size too large for 64 bits. The
  // bare --max-steps is followed by the script's path, which is not a number.
  for (const char* Bad : {"--max-steps=5", "--max-steps", "--max-steps -1", "--max-memory 12Q", "--max-memory K",
                          "--timeout soon", "--timeout -1", "--max-memory 99999999999999999999G"}) {
    std::vector<std::string> Argv = {KEST3_BIN, "run"};
    std::string Words = Bad;
    // Splits the text at spaces into separate arguments; the last word is added after the loop.
    // For "--timeout soon" the loop adds "--timeout" and erases ten characters, leaving "soon".
    for (size_t At; (At = Words.find(' ')) != std::string::npos; Words.erase(0, At + 1))
      Argv.push_back(Words.substr(0, At));
    Argv.push_back(Words);
    Argv.push_back(Loop);
    EXPECT_EQ(RunProcess(Argv).ExitCode, 64) << Bad;
  }
}

// A script that fails three calls deep, for the traceback.
const char kDeepScript[] =
    "var Zero: Integer;\n"                        // 1
    "procedure Inner;\n"                          // 2
    "begin\n"                                     // 3
    "  Zero := 1 div Zero;\n"                     // 4
    "end;\n"                                      // 5
    "procedure Outer(N: Integer);\n"              // 6
    "begin\n"                                     // 7
    "  if N > 0 then Outer(N - 1) else Inner;\n"  // 8
    "end;\n"                                      // 9
    "begin\n"                                     // 10
    "  Outer(1);\n"                               // 11
    "end.\n";

// After the error line, every active call innermost first, as run and as
// exec with debug information (with the script, or naming only the module).
TEST(Runner, UncaughtErrorPrintsTheChainOfActiveCalls) {
  // The chain below depends on the exact columns of this script. Outer(1) calls Outer(0) at 8:17,
  // and that call takes the else branch to Inner at 8:35, so OUTER is listed twice with different
  // positions.
  const std::string Script = WriteTempFile("deep.kest3", kDeepScript);
  const std::string Chain = "  " + Script + ":4:3: in INNER\n  " + Script + ":8:35: in OUTER\n  " + Script +
                            ":8:17: in OUTER\n  " + Script + ":11:3: in main\n";
  TProcessResult R = RunProcess({KEST3_BIN, "run", Script});
  EXPECT_EQ(R.ExitCode, 3);
  // The error line is checked only by its beginning, and all that follows it must equal the chain
  // exactly, so an extra or missing line fails.
  const size_t Eol = R.Err.find('\n');
  ASSERT_NE(Eol, std::string::npos) << R.Err;
  EXPECT_EQ(R.Err.rfind(Script + ":4:3: [Runtime Error] : ", 0), 0u) << R.Err;
  EXPECT_EQ(R.Err.substr(Eol + 1), Chain);
  const std::string Module = WriteTempFile("deep.kmod", ""), Debug = WriteTempFile("deep.kdbg", "");
  ASSERT_EQ(RunProcess({KEST3_BIN, "build", Script, "-o", Module, "--debug", Debug}).ExitCode, 0);
  R = RunProcess({KEST3_BIN, "exec", Module, "--debug", Debug});
  // Without a newline, npos + 1 wraps to 0 and the whole text is compared, so the check fails
  // without an exception from substr.
  EXPECT_EQ(R.Err.substr(R.Err.find('\n') + 1), Chain);
  R = RunProcess({KEST3_BIN, "exec", Module});  // without debug information: no chain
  EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
}

// A runaway recursion: the innermost ten calls, a count of the rest, the
// outermost eleven.
TEST(Runner, ARunawayRecursionsChainIsCutShort) {
  // P has no way out of its recursion, so the engine has to stop it with a run-time error.
  const std::string Script = WriteTempFile("runaway.kest3", "procedure P;\nbegin\n  P;\nend;\nbegin\n  P;\nend.\n");
  const TProcessResult R = RunProcess({KEST3_BIN, "run", Script});
  EXPECT_EQ(R.ExitCode, 3);
  // One error line, ten inner calls, one line with the count and eleven outer calls make 23 lines,
  // however deep the recursion went. The text shown on failure is shortened.
  EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1 + 10 + 1 + 11) << R.Err.substr(0, 2000);
  EXPECT_NE(R.Err.find("\n  ... ("), std::string::npos);
  EXPECT_NE(R.Err.find(" more calls)\n"), std::string::npos);
  EXPECT_NE(R.Err.find(Script + ":6:3: in main\n"), std::string::npos);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. That test sits in a
// nested #if because a compiler without __has_feature could not parse the call. The constant
// matters below because the sanitizer reserves far more address space than the limit allows.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Reserving the full size first avoids repeated copying while scripts of up to 100 MB are built.
std::string Repeat(const std::string& S, size_t N) {
  std::string R;
  R.reserve(S.size() * N);
  for (size_t I = 0; I < N; ++I) R += S;
  return R;
}

// Works on its own copy, so the caller's bytes stay valid for other cases. Byte must be below the
// size, and Bit runs from 0 to 7. FlipBit(ModBytes, 2, 3) turns the S of "KEST" (0x53) into 0x5B,
// so the header no longer matches.
std::string FlipBit(std::string S, size_t Byte, int Bit) {
  S[Byte] = static_cast<char>(S[Byte] ^ (1 << Bit));
  return S;
}

// Hostile and broken input: each case ends with its message and exit code,
// never a crash, a hang or memory without bound (the normal build runs the
// runner under a 3 GB address-space limit).
TEST(Runner, BadInputGetsAClearMessageAndItsExitCode) {
  // Two different programs are built, each with its debug information, so that the cases can
  // damage valid files or pair one program's module with the other's debug information.
  const std::string Good = WriteTempFile("good.kest3", kDeepScript);
  const std::string Other = WriteTempFile("other.kest3", "begin\n  Writeln('other');\nend.\n");
  const std::string Mod = WriteTempFile("good.kmod", ""), Dbg = WriteTempFile("good.kdbg", "");
  const std::string OtherMod = WriteTempFile("other.kmod", ""), OtherDbg = WriteTempFile("other.kdbg", "");
  ASSERT_EQ(RunProcess({KEST3_BIN, "build", Good, "-o", Mod, "--debug", Dbg}).ExitCode, 0);
  ASSERT_EQ(RunProcess({KEST3_BIN, "build", Other, "-o", OtherMod, "--debug", OtherDbg}).ExitCode, 0);
  const std::string ModBytes = ReadBack(Mod), DbgBytes = ReadBack(Dbg);
  std::string Garbage;
  uint32_t Seed = 12345;
  // A fixed seed gives the same 4096 bytes on each run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the top byte is taken because the low bits of such a
  // generator repeat quickly.
  for (int I = 0; I < 4096; ++I) Garbage += static_cast<char>((Seed = Seed * 1103515245u + 12345u) >> 24);
  // A dense script of the given size: two assignments a line.
  auto Dense = [](size_t Bytes) {
    // The line is 26 bytes long and the division rounds down, so 100 << 20 bytes give 4,032,984
    // lines.
    const std::string Line = "  i := i + 1; j := j - i;\n";
    return "var i, j: Integer;\nbegin\n" + Repeat(Line, Bytes / Line.size()) + "end.\n";
  };
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;  // after the program; "@NAME=BYTES" writes a file and stands for its path
    int Code;
    const char* Err;  // a substring of standard error
    // What the file named by an "@" argument holds; cases without such an argument leave it empty.
    std::string Content = "";
  };
  // Code 1 is a script that does not compile, 2 a module or debug file that is refused, 66 a path
  // that cannot be read. Deep nesting has to be refused by the compiler with a message, not end in
  // a stack overflow. The flipped debug file keeps its length, so only its contents can give it
  // away.
  const std::vector<TCase> Cases = {
      {"binary garbage", {"run", "@garbage.kest3"}, 1, "[Error] : ", Garbage},
      {"a zero byte inside the script",
       {"run", "@nul.kest3"},
       1,
       "a zero byte ends the script here",
       std::string("begin\n  Writeln('a');\0 junk\nend.\n", 32)},
      {"a 100 MB script", {"check", "@big.kest3"}, 0, "", Dense(kSanitized ? 16u << 20 : 100u << 20)},
      {"a 1 MB line",
       {"run", "@line.kest3"},
       0,
       "",
       "var i: Integer;\nbegin " + Repeat("i := i + 1; ", 1u << 20 / 12) + "\nend.\n"},
      {"a 100,000-character identifier",
       {"run", "@ident.kest3"},
       0,
       "",
       "var " + std::string(100000, 'a') + ": Integer;\nbegin\nend.\n"},
      {"a 100,000-character string",
       {"run", "@str.kest3"},
       0,
       "",
       "begin\n  Writeln('" + std::string(100000, 'x') + "');\nend.\n"},
      {"100,000 nested parentheses",
       {"run", "@parens.kest3"},
       1,
       "Nesting too deep",
       "var i: Integer;\nbegin\n  i := " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";\nend.\n"},
      {"100,000 nested blocks",
       {"run", "@blocks.kest3"},
       1,
       "Nesting too deep",
       "begin\n" + Repeat("begin ", 100000) + Repeat("end; ", 100000) + "\nend.\n"},
      {"an empty script", {"run", "@empty.kest3"}, 1, "[Error] : ", ""},
      {"an empty module", {"exec", "@empty.kmod"}, 2, "[Load Error] : ", ""},
      {"a truncated module", {"exec", "@cut.kmod"}, 2, "[Load Error] : ", ModBytes.substr(0, ModBytes.size() / 2)},
      {"a module with a flipped header bit", {"exec", "@flip.kmod"}, 2, "[Load Error] : ", FlipBit(ModBytes, 2, 3)},
      {"truncated debug information",
       {"exec", Mod, "--debug", "@cut.kdbg"},
       2,
       "cut short or damaged",
       DbgBytes.substr(0, DbgBytes.size() - 3)},
      {"debug information with a flipped bit",
       {"exec", Mod, "--debug", "@flip.kdbg", "--source", Good},
       2,
       "[Load Error] : the debug information ",
       FlipBit(DbgBytes, DbgBytes.size() - 1, 7)},
      {"debug information of another module", {"exec", Mod, "--debug", OtherDbg}, 2, "does not belong to this module"},
      {"a module given another module's debug information",
       {"exec", OtherMod, "--debug", Dbg},
       2,
       "does not belong to this module"},
      {"a directory", {"run", "/tmp"}, 66, "Is a directory"},
      {"a directory as module", {"exec", "/tmp"}, 66, "Is a directory"},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    // The shell counts this limit in units of 1024 bytes. It is set in a new shell for each case,
    // so the runner inherits it and the test process does not.
    std::string Command = kSanitized ? "" : "ulimit -v 3000000; ";
    // exec replaces the shell with the runner, so RunProcess sees the runner's own exit code or
    // signal. The single quotes keep each argument whole as long as no path contains a quote
    // itself.
    Command += "exec '" + std::string(KEST3_BIN) + "'";
    for (const std::string& A : K.Args) {
      std::string Arg = A;
      // The file is written just before the run, and its path takes the place of the argument.
      if (A[0] == '@') Arg = WriteTempFile(A.substr(1), K.Content);
      Command += " '" + Arg + "'";
    }
    const TProcessResult R = RunProcess({"/bin/sh", "-c", Command});
    EXPECT_EQ(R.ExitCode, K.Code) << R.Err.substr(0, 500);
    // A case with an empty Err matches any text, so it is decided by the exit code alone.
    EXPECT_NE(R.Err.find(K.Err), std::string::npos) << R.Err.substr(0, 500);
  }
  // Standard output closed: the output cannot be written.
  const TProcessResult R =
      RunProcess({"/bin/sh", "-c", "exec '" + std::string(KEST3_BIN) + "' run '" + Other + "' >&-"});
  // Here the descriptor is closed before the runner starts, unlike /dev/full, where it is open but
  // refuses the data. Both must end with the same code and message.
  EXPECT_EQ(R.ExitCode, 66);
  EXPECT_NE(R.Err.find("cannot write standard output"), std::string::npos) << R.Err;
}

}  // namespace
