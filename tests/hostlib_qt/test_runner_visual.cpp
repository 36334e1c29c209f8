// The runner and Qt: Qt starts only for scripts that make windows, never
// for check and build; without a usable platform a visual constructor
// fails cleanly.
#include <gtest/gtest.h>

#include "tests/apps/run_process.h"

namespace {

// Starts the runner as a child process and judges it by exit code, output and error text. One
// script creates a form, the other uses just a string list. Under a platform name Qt can't load, a
// needless start of Qt would abort the child and spoil the expected exit code; the offscreen
// platform serves the picture test.
const char kFormScript[] =
    "var F: TForm;\n"
    "begin\n"
    "  Writeln('before');\n"
    "  F := TForm.CreateNew(nil, 0);\n"
    "  Writeln('after');\n"
    "end.\n";

// Reading Application must give nil here: creating the object on demand would start Qt.
const char kListScript[] =
    "var L: TStringList;\n"
    "begin\n"
    "  L := TStringList.Create;\n"
    "  L.Add('x');\n"
    "  Writeln(IntToStr(L.Count));\n"
    "  if Application = nil then Writeln('no application');\n"
    "  L.Free;\n"
    "end.\n";

// The runner under a platform plugin that does not exist: Qt would abort
// the process if it started.
TProcessResult RunWithoutPlatform(std::vector<std::string> Args) {
  // env sets the variable for the child alone and leaves the test process's environment unchanged.
  Args.insert(Args.begin(), {"/usr/bin/env", "QT_QPA_PLATFORM=no-such-platform", KEST3_BIN});
  return RunProcess(Args);
}

TEST(RunnerVisual, AVisualConstructorWithoutAPlatformFailsCleanly) {
  const std::string Script = WriteTempFile("form.kest3", kFormScript);
  const TProcessResult R = RunWithoutPlatform({"run", Script});
  EXPECT_EQ(R.ExitCode, 3) << R.Err;
  // Output written before the failure is kept, and the missing "after" shows that the script
  // stopped at the constructor.
  EXPECT_EQ(R.Out, "before\n");
  EXPECT_NE(R.Err.find("[Runtime Error]"), std::string::npos) << R.Err;
}

TEST(RunnerVisual, CheckBuildAndNonVisualScriptsNeverStartQt) {
  const std::string Form = WriteTempFile("form.kest3", kFormScript);
  EXPECT_EQ(RunWithoutPlatform({"check", Form}).ExitCode, 0);
  const std::string Module = WriteTempFile("form.kmod", "");
  EXPECT_EQ(RunWithoutPlatform({"build", Form, "-o", Module}).ExitCode, 0);
  const std::string List = WriteTempFile("list.kest3", kListScript);
  const TProcessResult R = RunWithoutPlatform({"run", List});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Out, "1\nno application\n");
}

TEST(RunnerVisual, GrabSavesAPictureOfTheMainForm) {
  const std::string Png = WriteTempFile("form.png", "");
  const TProcessResult R = RunProcess({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", KEST3_BIN, "run", "--grab", Png,
                                       std::string(KEST3_SOURCE_DIR) + "/examples/form.kest3"});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  std::FILE* F = std::fopen(Png.c_str(), "rb");
  ASSERT_NE(F, nullptr);
  unsigned char Magic[8] = {};
  // The file was created empty, so eight readable bytes show that the runner wrote to it.
  EXPECT_EQ(std::fread(Magic, 1, 8, F), 8u);
  std::fclose(F);
  EXPECT_EQ(Magic[1], 'P');
  EXPECT_EQ(Magic[2], 'N');
  EXPECT_EQ(Magic[3], 'G');
  // A script that ends without a form leaves nothing to save, which has an exit code of its own.
  const TProcessResult NoForm = RunProcess({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", KEST3_BIN, "run", "--grab",
                                            Png, WriteTempFile("list.kest3", kListScript)});
  EXPECT_EQ(NoForm.ExitCode, 66);
  EXPECT_NE(NoForm.Err.find("no form to grab"), std::string::npos) << NoForm.Err;
}

}  // namespace
