// The runner's DLL bridge and ImportTest, from `kest3 run` and `kest3 exec`.

#include <gtest/gtest.h>

#include "tests/apps/run_process.h"

namespace {

const std::string kKest3 = KEST3_BIN;

// Replaces every $LIB with the test library's path. The search restarts from the beginning each
// time, so the path itself must not contain $LIB.
std::string WithLibrary(std::string S) {
  for (size_t P; (P = S.find("$LIB")) != std::string::npos;) S.replace(P, 4, KEST3_TESTNATIVE);
  return S;
}

const char kScript[] = R"(
program P;
function Half(X: Double): Double; external 'tn_half_d@$LIB cdecl';
function CCos(X: Double): Double; external 'cos@libm.so.6 cdecl';
var s5: string;
begin
  s5 := 'in';
  Writeln(ImportTest('S1', -2, 255, 65535, s5));
  Writeln(s5);
  Writeln(FloatToStr(Half(CCos(0))));
end.
)";
// The first line is ImportTest's result; the second is s5 afterwards: its old text "in", that
// result, and a suffix. The last is Half(cos 0) = 1 / 2.
const char kOutput[] = "S1 -2 255 65535 - OK!\nin S1 -2 255 65535 - OK! -   OK2!\n0.500000000000\n";

TEST(RunnerDll, RunCallsLibrariesAndImportTest) {
  const std::string Script = WriteTempFile("native.kest3", WithLibrary(kScript));
  const TProcessResult R = RunProcess({kKest3, "run", Script});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Out, kOutput);
}

TEST(RunnerDll, ExecRunsABuiltModule) {
  const std::string Script = WriteTempFile("native_exec.kest3", WithLibrary(kScript));
  // Cuts the six characters of ".kest3" before adding the module's extension.
  const std::string Module = Script.substr(0, Script.size() - 6) + ".kmod";
  const TProcessResult B = RunProcess({kKest3, "build", Script, "-o", Module});
  // Stops here on failure, since exec would have no module to run.
  ASSERT_EQ(B.ExitCode, 0) << B.Err;
  const TProcessResult R = RunProcess({kKest3, "exec", Module});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(R.Out, kOutput);
}

TEST(RunnerDll, ReportsRoutinesThatDoNotLoadAndBadClauses) {
  // The library exists but the routine does not, so the failure comes at load time and exits with
  // 2; the malformed clause below exits with 1.
  const std::string Missing = WriteTempFile(
      "missing.kest3", "program P; procedure Nope; external 'nope_routine@libc.so.6 cdecl'; begin Nope; end.");
  TProcessResult R = RunProcess({kKest3, "run", Missing});
  EXPECT_EQ(R.ExitCode, 2);
  EXPECT_EQ(R.Err, Missing + ": [Load Error] : Не могу импортировать dll:libc.so.6 nope_routine\n");

  const std::string Bad =
      WriteTempFile("bad.kest3", "program P; procedure Nope; external 'nope_routine libc.so.6'; begin end.");
  R = RunProcess({kKest3, "check", Bad});
  EXPECT_EQ(R.ExitCode, 1);
  // Looks for the message as a substring, leaving the text around it free.
  EXPECT_NE(R.Err.find("Invalid External"), std::string::npos) << R.Err;
}

}  // namespace
