// Each program here is valid in this dialect and in Free Pascal's Delphi mode
// (with SysUtils for IntToStr and friends, which this dialect has built in).
// Both must print the same: a semantic slip in arithmetic, strings or control
// flow shows up as a difference. Programs keep to what the two dialects agree
// on (no integer '/', no wrap-around, no FloatToStr, no loop counter after
// its loop).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/apps/run_process.h"

namespace fs = std::filesystem;

namespace {

std::string FindFpc() {
  const char* Path = std::getenv("PATH");
  std::string P = Path ? Path : "/usr/bin:/bin";
  size_t Start = 0;
  while (Start <= P.size()) {
    size_t End = P.find(':', Start);
    if (End == std::string::npos) End = P.size();
    fs::path Candidate = fs::path(P.substr(Start, End - Start)) / "fpc";
    if (access(Candidate.c_str(), X_OK) == 0) return Candidate.string();
    Start = End + 1;
  }
  return "";
}

std::string ReadFile(const fs::path& P) {
  std::ifstream F(P, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
}

// The Free Pascal form: Delphi mode and SysUtils after the program header.
std::string ForFpc(const std::string& Source) {
  size_t Eol = Source.find('\n');
  return Source.substr(0, Eol + 1) + "{$mode delphi}{$H+}\nuses SysUtils;\n" + Source.substr(Eol + 1);
}

std::vector<std::string> Programs() {
  std::vector<std::string> All;
  for (auto& E : fs::directory_iterator(KEST3_DIFF_DIR))
    if (E.path().extension() == ".kest3") All.push_back(E.path().stem().string());
  std::sort(All.begin(), All.end());
  return All;
}

class Differential : public testing::TestWithParam<std::string> {};

TEST_P(Differential, SameOutputAsFreePascal) {
  static const std::string Fpc = FindFpc();
  if (Fpc.empty()) GTEST_SKIP() << "fpc is not installed";
  const fs::path Script = fs::path(KEST3_DIFF_DIR) / (GetParam() + ".kest3");
  const std::string Pas = WriteTempFile(GetParam() + ".pas", ForFpc(ReadFile(Script)));
  const std::string Bin = Pas.substr(0, Pas.size() - 4) + ".bin";
  TProcessResult Built = RunProcess({Fpc, "-v0", "-FE" + fs::path(Pas).parent_path().string(), "-o" + Bin, Pas});
  ASSERT_EQ(Built.ExitCode, 0) << Built.Out << Built.Err;
  TProcessResult Want = RunProcess({Bin});
  ASSERT_EQ(Want.ExitCode, 0);
  TProcessResult Got = RunProcess({KEST3_BIN, "run", Script.string()});
  EXPECT_EQ(Got.ExitCode, 0) << Got.Err;
  EXPECT_EQ(Got.Out, Want.Out);
}

INSTANTIATE_TEST_SUITE_P(Programs, Differential, testing::ValuesIn(Programs()),
                         [](const testing::TestParamInfo<std::string>& I) { return I.param; });

}  // namespace
