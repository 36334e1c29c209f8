// The runner maps Qt only for scripts that use the visual classes: it hands
// the run of a module that imports a visual class over to the visual runner
// beside its libraries, and never otherwise. Scripts read their process's
// /proc/self/maps to tell.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tests/apps/run_process.h"

namespace {

// Writes what the process has mapped after the script's own work.
const char kReportMaps[] =
    "  L := TStringList.Create;\n"
    "  L.LoadFromFile('/proc/self/maps');\n"
    "  if Pos('libQt6', L.Text) > 0 then Writeln('qt') else Writeln('no qt');\n"
    "  if Pos('/kest3_visual', L.Text) > 0 then Writeln('visual runner') else Writeln('runner');\n"
    "  L.Free;\n";

std::string Script(const std::string& Vars, const std::string& Body) {
  return "var L: TStringList;" + Vars + "\nbegin\n" + Body + kReportMaps + "end.\n";
}

TProcessResult RunOffscreen(const std::string& Runner, const std::vector<std::string>& Args) {
  std::vector<std::string> Argv{"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", Runner};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return RunProcess(Argv);
}

TEST(RunnerModules, OnlyScriptsThatUseVisualClassesMapQt) {
  struct {
    const char* Name;
    std::string Source;
    const char* Out;
  } const Cases[] = {
      {"plain", Script("", ""), "no qt\nrunner\n"},
      {"strings", Script(" S: TStringList;", "  S := TStringList.Create;\n  S.Add('x');\n  S.Free;\n"),
       "no qt\nrunner\n"},
      // Application is declared for every script; comparing it loads nothing.
      {"application_nil", Script("", "  if Application = nil then Writeln('nil');\n"), "nil\nno qt\nrunner\n"},
      {"form", Script(" F: TForm;", "  F := TForm.CreateNew(nil, 0);\n  F.Free;\n"), "qt\nvisual runner\n"},
      // A variable of a visual class whose members go unused needs none.
      {"font_nil", Script(" F: TFont;", "  F := nil;\n  if F = nil then Writeln('nil');\n"), "nil\nno qt\nrunner\n"},
      // A graphics object needs the visual runner, though not Qt's application.
      {"pen", Script(" P: TPen;", "  P := TPen.Create;\n  P.Free;\n"), "qt\nvisual runner\n"},
  };
  for (const auto& C : Cases) {
    const std::string Path = WriteTempFile(std::string(C.Name) + ".kest3", C.Source);
    const TProcessResult R = RunOffscreen(KEST3_BIN, {"run", Path});
    EXPECT_EQ(R.ExitCode, 0) << C.Name << ": " << R.Err;
    EXPECT_EQ(R.Out, C.Out) << C.Name;
    // The same module built and run from its file behaves alike.
    const std::string Module = WriteTempFile(std::string(C.Name) + ".kmod", "");
    ASSERT_EQ(RunOffscreen(KEST3_BIN, {"build", Path, "-o", Module}).ExitCode, 0) << C.Name;
    EXPECT_EQ(RunOffscreen(KEST3_BIN, {"exec", Module}).Out, C.Out) << C.Name;
  }
}

// A runner whose visual runner is missing says so and fails to load a
// visual script; it never looks for it anywhere but beside itself.
TEST(RunnerModules, AMissingVisualRunnerIsALoadError) {
  namespace fs = std::filesystem;
  const fs::path Dir = fs::path(WriteTempFile("lonely", "")).parent_path() / "lonely_bin";
  fs::create_directories(Dir);
  const fs::path Runner = Dir / "kest3";
  fs::copy_file(KEST3_BIN, Runner, fs::copy_options::overwrite_existing);
  const TProcessResult Plain = RunOffscreen(Runner.string(), {"run", WriteTempFile("p.kest3", Script("", ""))});
  EXPECT_EQ(Plain.ExitCode, 0) << Plain.Err;
  EXPECT_EQ(Plain.Out, "no qt\nrunner\n");
  const std::string Form =
      WriteTempFile("f.kest3", "var F: TForm;\nbegin\n  Writeln('never');\n  F := TForm.CreateNew(nil, 0);\nend.\n");
  const TProcessResult R = RunOffscreen(Runner.string(), {"run", Form});
  EXPECT_EQ(R.ExitCode, 2) << R.Err;
  EXPECT_EQ(R.Out, "");
  EXPECT_NE(R.Err.find("kest3: cannot load the visual classes: "), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find("[Load Error]"), std::string::npos) << R.Err;
}

// Everything about a run goes over: the language of the texts, the trace,
// the budgets, debug information and source of a module run with exec.
TEST(RunnerModules, TheVisualRunnerRunsAsTheRunnerWould) {
  const std::string Source =
      "var F: TForm; Zero: Integer;\n"
      "begin\n"
      "  F := TForm.CreateNew(nil, 0);\n"
      "  Writeln('made');\n"
      "  Zero := 0;\n"
      "  Zero := 1 div Zero;\n"
      "end.\n";
  const std::string Path = WriteTempFile("handed.kest3", Source);
  const TProcessResult R = RunOffscreen(KEST3_BIN, {"run", "--lang", "en", "--trace", Path});
  EXPECT_EQ(R.ExitCode, 3) << R.Err;
  EXPECT_EQ(R.Out, "made\n");
  EXPECT_NE(R.Err.find("3:3\n"), std::string::npos) << R.Err;  // the trace
  EXPECT_NE(R.Err.find(Path + ":6:3: [Runtime Error] : Division by zero"), std::string::npos) << R.Err;
  const std::string Module = WriteTempFile("handed.kmod", ""), Debug = WriteTempFile("handed.kdbg", "");
  ASSERT_EQ(RunOffscreen(KEST3_BIN, {"build", Path, "-o", Module, "--debug", Debug}).ExitCode, 0);
  const TProcessResult E =
      RunOffscreen(KEST3_BIN, {"exec", Module, "--debug", Debug, "--source", Path, "--lang", "en"});
  EXPECT_EQ(E.ExitCode, 3) << E.Err;
  EXPECT_NE(E.Err.find(Path + ":6:3: [Runtime Error] : Division by zero"), std::string::npos) << E.Err;
  // Each budget reaches the visual runner (another one stops the run should
  // it not).
  const std::string Grow = WriteTempFile("grow.kest3",
                                         "var F: TForm; S: string;\nbegin\n  F := TForm.CreateNew(nil, 0);\n  S := "
                                         "'x';\n  while True do S := S + S;\nend.\n");
  const std::string Spin = WriteTempFile("spin.kest3",
                                         "var F: TForm; I: Integer;\nbegin\n  F := TForm.CreateNew(nil, 0);\n  I := "
                                         "0;\n  while True do I := (I + 1) mod 7;\nend.\n");
  struct {
    std::vector<std::string> Options;
    std::string Script;
    const char* Text;
  } const Budgets[] = {
      {{"--max-steps", "20", "--timeout", "20"}, Spin, "Limit exceeded: steps"},
      {{"--max-memory", "1M", "--timeout", "20"}, Grow, "Limit exceeded: memory"},
      {{"--timeout", "0.1", "--max-steps", "50000000"}, Spin, "Limit exceeded: time"},
  };
  for (const auto& B : Budgets) {
    std::vector<std::string> Args{"run", "--lang", "en"};
    Args.insert(Args.end(), B.Options.begin(), B.Options.end());
    Args.push_back(B.Script);
    const TProcessResult L = RunOffscreen(KEST3_BIN, Args);
    EXPECT_EQ(L.ExitCode, 3) << B.Options[0] << ": " << L.Err;
    EXPECT_NE(L.Err.find(B.Text), std::string::npos) << B.Options[0] << ": " << L.Err;
  }
}

TEST(RunnerModules, TheVisualRunnerRefusesAnythingButAHandedOverRun) {
  for (const std::string& Arg : {std::string("99"), std::string("x"), std::string("0")}) {
    const TProcessResult R = RunProcess({KEST3_VISUAL_BIN, "--handed-over", Arg}, "not a request");
    EXPECT_EQ(R.ExitCode, 64) << Arg << ": " << R.Err;
    EXPECT_NE(R.Err.find("--handed-over"), std::string::npos) << R.Err;
  }
}

}  // namespace
