// The runner's SYSTEM unit leaves out the standard routines, types and class
// groups a script cannot name: every script must compile to the same module,
// debug information and messages as with everything declared.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "apps/kest3/system_unit.h"
#include "classes/tables/kest_class_tables.h"
#include "compiler/kest_compiler.h"
#include "compiler/messages.h"
#include "foundation/spellable.h"
#include "stdlib/kest_stdlib.h"

using namespace kest;

namespace {

// Everything a compilation answers, flattened for comparison.
std::string CompileResult(const std::string& Source, bool LeaveOut) {
  TKestPascalCompiler C;
  C.FOnUses = [&](TKestPascalCompiler* Sender, const std::string& Unit) {
    return DeclareRunnerSystem(Sender, Unit, LeaveOut ? &Source : nullptr);
  };
  std::ostringstream R;
  R << "ok=" << C.Compile(Source) << "\n";
  for (uint32_t I = 0; I < C.MessageCount(); ++I) {
    const TKestPascalCompilerMessage* M = C.GetMessage(I);
    R << M->Position << ": " << MessageToString(*M, lgEnglish) << "\n";
  }
  std::string Module, Debug;
  if (C.GetOutput(Module)) R << "module " << Module.size() << ":" << Module << "\n";
  if (C.GetDebugOutput(Debug)) R << "debug " << Debug.size() << ":" << Debug << "\n";
  return R.str();
}

// Names of every type, constant, variable and routine the full SYSTEM unit
// declares beyond the predeclared types, from the compiler itself.
std::set<std::string> SystemNames() {
  std::set<std::string> Full, Base;
  for (bool Declare : {true, false}) {
    TKestPascalCompiler C;
    std::set<std::string>& Into = Declare ? Full : Base;
    C.FOnUses = [&](TKestPascalCompiler* Sender, const std::string& Unit) {
      if (Declare && !DeclareRunnerSystem(Sender, Unit, nullptr)) return false;
      for (const auto& T : Sender->AvailableTypes())
        if (T && !T->Name.empty() && T->Name[0] != '!') Into.insert(T->Name);
      for (uint32_t I = 0; I < Sender->ConstantCount(); ++I) Into.insert(Sender->Constant(I)->Name);
      for (uint32_t I = 0; I < Sender->VarCount(); ++I) Into.insert(Sender->GlobalVar(I)->Name);
      for (uint32_t I = 0; I < Sender->RegProcCount(); ++I) Into.insert(Sender->RegProc(I)->Name);
      return true;
    };
    C.Compile("begin end.");
  }
  std::set<std::string> Out;
  for (const std::string& N : Full)
    if (Base.count(N) == 0) Out.insert(N);
  return Out;
}

TEST(RunnerSystem, EachNameAloneCompilesAsWithEverything) {
  const std::set<std::string> Names = SystemNames();
  // The oracle must see the standard library, the runner's own names and
  // the groups: routines, types, classes, enumeration values and constants.
  for (const char* Known :
       {"INTTOSTR",     "SETARRAYLENGTH", "RAISEEXCEPTION", "VARGETTYPE", "TVARTYPE",        "VTRECORD",
        "TKEEXCEPTION", "ERCUSTOMERROR",  "WRITELN",        "READLN",     "IMPORTTEST",      "NAN",
        "TFORM",        "TSTRINGLIST",    "TCOMPONENT",     "ALCLIENT",   "SOFROMBEGINNING", "CSLOADING",
        "TNOTIFYEVENT", "BISYSTEMMENU",   "TAPPLICATION",   "APPLICATION"})
    ASSERT_EQ(Names.count(Known), 1u) << Known;
  for (const std::string& N : Names) {
    // As a value, as a type, as an object, as a routine with and without
    // arguments and as its own declaration, so each kind of name is used
    // the way it can be (the other uses fail alike in both).
    for (const std::string& Script :
         {"var X: Integer;\nbegin\n  X := Ord(" + N + ");\nend.\n", "var V: " + N + ";\nbegin\nend.\n",
          "begin\n  " + N + ".Free;\nend.\n", "begin\n  " + N + ";\nend.\n",
          "var S: string;\nbegin\n  S := " + N + "(S);\nend.\n",
          "var S: string; V: Variant;\nbegin\n  " + N + "(V, 2);\n  S := " + N + "(S, 1, 2);\nend.\n",
          "procedure " + N + ";\nbegin\nend;\nbegin\nend.\n"}) {
      ASSERT_EQ(CompileResult(Script, true), CompileResult(Script, false)) << Script;
    }
  }
}

// The scripts of the tree: golden scripts, examples, benchmarks, and the
// examples of the language reference.
std::vector<std::pair<std::string, std::string>> TreeScripts() {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> Out;
  auto Read = [](const fs::path& P) {
    std::ifstream In(P, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  };
  for (const char* Dir : {"tests", "examples", "bench/scripts"})
    for (const auto& E : fs::recursive_directory_iterator(fs::path(KEST3_SOURCE_DIR) / Dir))
      if (E.is_regular_file() && E.path().extension() == ".kest3") Out.emplace_back(E.path().string(), Read(E.path()));
  std::istringstream Doc(Read(fs::path(KEST3_SOURCE_DIR) / "docs/language.md"));
  std::string Line, Block;
  bool In = false;
  for (int No = 1; std::getline(Doc, Line); ++No) {
    if (!In && Line == "```kest3") {
      In = true;
      Block.clear();
    } else if (In && Line == "```") {
      In = false;
      Out.emplace_back("docs/language.md before line " + std::to_string(No), Block);
    } else if (In) {
      Block += Line + "\n";
    }
  }
  return Out;
}

TEST(RunnerSystem, EveryScriptOfTheTreeCompilesAsWithEverything) {
  const auto Scripts = TreeScripts();
  EXPECT_GT(Scripts.size(), 80u);  // the scripts were found
  for (const auto& [Name, Source] : Scripts)
    EXPECT_EQ(CompileResult(Source, true), CompileResult(Source, false)) << Name;
}

// What the compiler reaches without the script spelling it, what a name
// brings with it, and declarations of the script's own that meet one of the
// library's.
TEST(RunnerSystem, ScriptsThatNameLittleCompileAsWithEverything) {
  const char* const Scripts[] = {
      "var S: string;\nbegin\n  S := 'abc';\n  S[2] := S[3];\nend.\n",
      "var A: array of Integer;\nbegin\n  A := [1, 2, 3];\nend.\n",
      "var V: Variant;\nbegin\n  V := [1, 'a'];\nend.\n",
      "begin\n  RaiseException(erCustomError, 'x');\nend.\n",
      "var S: string;\nbegin\n  S := ExceptionToString(ExceptionType, ExceptionParam);\nend.\n",
      "begin\n  if VarGetType(1) = vtS32 then Writeln('S32');\nend.\n",
      "var E: TKeException;\nbegin\n  E := erCustomError;\nend.\n",
      "uses System;\nbegin\n  Writeln(IntToStr(1));\nend.\n",
      "uses System, Other;\nbegin\nend.\n",
      "function Trim(S: string): string;\nbegin\n  Result := S;\nend;\nbegin\nend.\n",
      "var Length: Integer;\nbegin\n  Length := 1;\nend.\n",
      "begin\n  Writeln(Trimm('a'));\nend.\n",
      "{ Writeln } begin\n  X := 1;\nend.\n",
  };
  for (const char* Script : Scripts) EXPECT_EQ(CompileResult(Script, true), CompileResult(Script, false)) << Script;
}

// One scan of the text answers both the class groups (the last group that
// declares a spelled name) and the runner's own names.
TEST(RunnerSystem, OneScanAnswersGroupsAndHostNames) {
  TKestGroupNames Names;
  Names.AddName("alClient", 2);
  Names.AddName("TForm", 5);
  Names.AddName("TFORM", 1);  // a lower group than the name has already
  struct {
    const char* Source;
    uint32_t Groups;
  } const Cases[] = {
      {"F.Align := alClient;", 3},           {"X := $FFalClient", 3},        {"&TForm + ALCLIENT", 6},
      {"'tform in a string' + alClient", 6}, {"TFormX alClient2 tform_", 0}, {"", 0},
  };
  for (const auto& C : Cases) {
    const TKestSpelledNames Spelled(C.Source);
    EXPECT_EQ(Names.GroupsNamedBy(Spelled), C.Groups) << C.Source;
    const TKestNamedDeclarations Named(C.Source, Spelled, {"alClient", "TForm"});
    EXPECT_EQ(Named.HostNameNamed(1) ? 6u : Named.HostNameNamed(0) ? 3u : 0u, C.Groups) << C.Source;
  }
}

}  // namespace
