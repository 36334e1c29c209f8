// The runner's choice of catalogue: --lang and KEST3_LANG pick the English
// texts of compiler messages, run-time and load errors; the default stays the
// engine's own texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/apps/run_process.h"

namespace {

struct TLangCase {
  // Also the base name of the script file, so it must be usable as one.
  const char* Name;
  const char* Env;                // KEST3_LANG, or null for unset
  std::vector<std::string> Args;  // "@F" stands for the script file
  const char* Script;
  int Exit;
  const char* Err;  // expected on standard error (a part of it)
};

// The divisor is a variable, so this compiles and fails at 4:3 when run.
const char kDivide[] = "var x: integer;\nbegin\n  x := 0;\n  x := 10 div x;\nend.\n";
// The undeclared name stands at 2:3; the messages show it in upper case.
const char kUnknown[] = "begin\n  foo := 1\nend.\n";

TProcessResult RunCase(const TLangCase& C) {
  const std::string File = WriteTempFile(std::string(C.Name) + ".kest3", C.Script);
  // env first removes any inherited KEST3_LANG, so a null Env really means unset, whatever the
  // test's own environment holds. A non-null Env is set again afterwards, even when it is empty.
  // env then becomes the runner, so its exit code arrives unchanged.
  std::vector<std::string> Argv = {"/usr/bin/env", "-u", "KEST3_LANG"};
  if (C.Env) Argv.push_back(std::string("KEST3_LANG=") + C.Env);
  Argv.push_back(KEST3_BIN);
  for (const std::string& A : C.Args) Argv.push_back(A == "@F" ? File : A);
  return RunProcess(Argv);
}

// The flag wins over the variable, may stand before the command or after the file, and ignores
// case. A language that is not known is a usage error from either source. In env_compile the
// output path cannot be written, yet the expected code is 1, so the compile error must come first.
TEST(RunnerLanguage, FlagAndEnvironmentPickTheCatalogue) {
  const TLangCase Cases[] = {
      {"default_runtime", nullptr, {"run", "@F"}, kDivide, 3, ":4:3: [Runtime Error] : Деление на ноль in 0 at"},
      {"en_runtime",
       nullptr,
       {"run", "--lang", "en", "@F"},
       kDivide,
       3,
       ":4:3: [Runtime Error] : Division by zero in 0 at"},
      {"en_first", nullptr, {"--lang", "EN", "run", "@F"}, kDivide, 3, "Division by zero"},
      {"env_runtime", "en", {"run", "@F"}, kDivide, 3, "[Runtime Error] : Division by zero"},
      {"flag_wins", "en", {"run", "@F", "--lang", "ru"}, kDivide, 3, "Деление на ноль"},
      {"empty_env", "", {"run", "@F"}, kDivide, 3, "Деление на ноль"},
      {"default_compile", nullptr, {"check", "@F"}, kUnknown, 1, ":2:3: [Error] : Неизвестный идентификатор 'FOO'"},
      {"en_compile", nullptr, {"check", "@F", "--lang", "en"}, kUnknown, 1, ":2:3: [Error] : Unknown identifier 'FOO'"},
      {"env_compile", "en", {"build", "@F", "-o", "/nonexistent/x.kmod"}, kUnknown, 1, "Unknown identifier 'FOO'"},
      {"unknown_flag",
       nullptr,
       {"run", "--lang", "xx", "@F"},
       kDivide,
       64,
       "kest3: --lang: unknown language xx (en or ru)"},
      {"unknown_env", "de", {"run", "@F"}, kDivide, 64, "kest3: KEST3_LANG: unknown language de (en or ru)"},
      {"missing_value", nullptr, {"run", "@F", "--lang"}, kDivide, 64, "kest3: option --lang needs one value"},
  };
  for (const TLangCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TProcessResult R = RunCase(C);
    EXPECT_EQ(R.ExitCode, C.Exit) << R.Err;
    // Only a part is compared, because file paths and code positions surround the text.
    EXPECT_NE(R.Err.find(C.Err), std::string::npos) << R.Err;
  }
}

// These runs do not go through RunCase, so they inherit KEST3_LANG, and the Russian default
// expected here needs it to be unset.
TEST(RunnerLanguage, LoadErrorsUseTheCatalogue) {
  // Not a module at all: the loader's header check.
  const std::string Module = WriteTempFile("garbage.kmod", "not a module");
  const TProcessResult Default = RunProcess({KEST3_BIN, "exec", Module});
  const TProcessResult English = RunProcess({KEST3_BIN, "exec", Module, "--lang", "en"});
  // disasm loads the module through the same header check, so it must report the same error, here
  // with the flag ahead of the command.
  const TProcessResult Listing = RunProcess({KEST3_BIN, "--lang", "en", "disasm", Module});
  EXPECT_EQ(Default.ExitCode, 2);
  EXPECT_NE(Default.Err.find("garbage.kmod: [Load Error] : Неверный заголовок"), std::string::npos) << Default.Err;
  EXPECT_EQ(English.ExitCode, 2);
  EXPECT_NE(English.Err.find("garbage.kmod: [Load Error] : Invalid header"), std::string::npos) << English.Err;
  EXPECT_EQ(Listing.ExitCode, 2);
  EXPECT_NE(Listing.Err.find("[Load Error] : Invalid header"), std::string::npos) << Listing.Err;
}

}  // namespace
