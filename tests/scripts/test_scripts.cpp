// Runs every golden script under tests/scripts and every example through
// `kest3 run` and compares exit code, standard output and the expected parts
// of standard error with the files beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/apps/run_process.h"

namespace fs = std::filesystem;

namespace {

bool ReadFile(const fs::path& P, std::string& Out) {
  std::ifstream F(P, std::ios::binary);
  if (!F) return false;
  Out.assign(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
  return true;
}

// The golden scripts and the examples (which carry their expected output
// too, so the README's examples stay true), relative to the source tree.
// examples/embed is left out: its script needs the declarations of the
// embedding examples' own host (the install test runs it there).
std::vector<std::string> Scripts() {
  std::vector<std::string> All;
  const fs::path EmbedExamples = fs::path(KEST3_SOURCE_DIR) / "examples" / "embed";
  for (const char* Dir : {"tests/scripts", "examples"})
    for (auto& E : fs::recursive_directory_iterator(fs::path(KEST3_SOURCE_DIR) / Dir))
      if (E.is_regular_file() && E.path().extension() == ".kest3" && E.path().parent_path() != EmbedExamples)
        All.push_back(fs::relative(E.path(), KEST3_SOURCE_DIR).string());
  std::sort(All.begin(), All.end());
  return All;
}

class GoldenScript : public testing::TestWithParam<std::string> {};

TEST_P(GoldenScript, Runs) {
  fs::path Script = fs::path(KEST3_SOURCE_DIR) / GetParam();
  auto Beside = [&](const char* Ext) { return fs::path(Script).replace_extension(Ext); };
  std::string Input, WantOut, Code, Err;
  ReadFile(Beside(".in"), Input);
  ReadFile(Beside(".out"), WantOut);
  int WantCode = ReadFile(Beside(".code"), Code) ? std::stoi(Code) : 0;
  TProcessResult R = RunProcess({KEST3_BIN, "run", Script.string()}, Input);
  EXPECT_EQ(R.ExitCode, WantCode) << R.Err;
  EXPECT_EQ(R.Out, WantOut);
  if (ReadFile(Beside(".err"), Err)) {
    size_t Start = 0;
    while (Start < Err.size()) {
      size_t End = Err.find('\n', Start);
      if (End == std::string::npos) End = Err.size();
      std::string Want = Err.substr(Start, End - Start);
      if (!Want.empty()) {
        EXPECT_NE(R.Err.find(Want), std::string::npos) << "missing: " << Want << "\nin: " << R.Err;
      }
      Start = End + 1;
    }
  }
}

// Counts whole-word, case-insensitive occurrences of Word in Text (for the
// procedure and function headers of a script; comments are rare enough in the
// golden scripts that they are not excluded).
size_t CountWord(const std::string& Text, const std::string& Word) {
  size_t N = 0;
  auto IsIdent = [](char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_'; };
  for (size_t I = 0; I + Word.size() <= Text.size(); ++I) {
    bool Match =
        (I == 0 || !IsIdent(Text[I - 1])) && (I + Word.size() == Text.size() || !IsIdent(Text[I + Word.size()]));
    for (size_t K = 0; Match && K < Word.size(); ++K)
      Match = std::tolower(static_cast<unsigned char>(Text[I + K])) == Word[K];
    N += Match;
  }
  return N;
}

// Every script that compiles also disassembles, listing its procedures as
// "Proc [0]" .. "Proc [n-1]": at least the main procedure and one per
// procedure or function header (a FORWARD declaration and its body are one).
TEST_P(GoldenScript, Disassembles) {
  fs::path Script = fs::path(KEST3_SOURCE_DIR) / GetParam();
  std::string Code, Source;
  ReadFile(fs::path(Script).replace_extension(".code"), Code);
  if (!Code.empty() && std::stoi(Code) == 1) GTEST_SKIP() << "does not compile";
  ASSERT_TRUE(ReadFile(Script, Source));
  TProcessResult R = RunProcess({KEST3_BIN, "disasm", Script.string()});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  size_t Procs = 0;
  while (R.Out.find("\r\nProc [" + std::to_string(Procs) + "]") != std::string::npos) ++Procs;
  const size_t Headers = CountWord(Source, "procedure") + CountWord(Source, "function") - CountWord(Source, "forward");
  EXPECT_GE(Procs, 1 + Headers) << R.Out;
  EXPECT_EQ(R.Out.find("Proc [" + std::to_string(Procs) + "]"), std::string::npos);
}

// Following every statement (`--trace`) keeps each instruction on its own
// path, with none of the shortcuts a plain run takes: both runs must print
// the same, exit the same and report the same error.
TEST_P(GoldenScript, RunsTheSameWhenEveryStatementIsFollowed) {
  fs::path Script = fs::path(KEST3_SOURCE_DIR) / GetParam();
  std::string Input;
  ReadFile(fs::path(Script).replace_extension(".in"), Input);
  TProcessResult Plain = RunProcess({KEST3_BIN, "run", Script.string()}, Input);
  TProcessResult Followed = RunProcess({KEST3_BIN, "run", "--trace", Script.string()}, Input);
  EXPECT_EQ(Followed.ExitCode, Plain.ExitCode);
  EXPECT_EQ(Followed.Out, Plain.Out);
  // The error lines are the same once the trace's LINE:COL lines are gone.
  std::string Errors;
  size_t Start = 0;
  while (Start < Followed.Err.size()) {
    size_t End = Followed.Err.find('\n', Start);
    if (End == std::string::npos) End = Followed.Err.size() - 1;
    const std::string Line = Followed.Err.substr(Start, End - Start + 1);
    const bool Trace =
        Line.find_first_not_of("0123456789:\n") == std::string::npos && Line.find(':') != std::string::npos;
    if (!Trace) Errors += Line;
    Start = End + 1;
  }
  EXPECT_EQ(Errors, Plain.Err);
}

std::string TestName(const testing::TestParamInfo<std::string>& Info) {
  std::string N = Info.param;
  for (char& C : N) {
    if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
  }
  return N;
}

INSTANTIATE_TEST_SUITE_P(Scripts, GoldenScript, testing::ValuesIn(Scripts()), TestName);

}  // namespace
