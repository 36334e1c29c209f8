// Runs every golden script under tests/scripts and every example through
// `kest3 run` and compares exit code, standard output and the expected parts
// of standard error with the files beside it.
#include <gtest/gtest.h>

#include <algorithm>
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
std::vector<std::string> Scripts() {
  std::vector<std::string> All;
  for (const char* Dir : {"tests/scripts", "examples"})
    for (auto& E : fs::recursive_directory_iterator(fs::path(KEST3_SOURCE_DIR) / Dir))
      if (E.is_regular_file() && E.path().extension() == ".kest3")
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

std::string TestName(const testing::TestParamInfo<std::string>& Info) {
  std::string N = Info.param;
  for (char& C : N) {
    if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
  }
  return N;
}

INSTANTIATE_TEST_SUITE_P(Scripts, GoldenScript, testing::ValuesIn(Scripts()), TestName);

}  // namespace
