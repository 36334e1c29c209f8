// The runner's SYSTEM unit leaves out the class groups a script cannot name:
// every script must compile to the same module, debug information and
// messages as with every group declared.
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

// Names of every type, constant and variable the full SYSTEM unit declares beyond the
// standard library (the class groups and the runner's own), from the
// compiler itself.
std::set<std::string> GroupNames() {
  std::set<std::string> Full, Base;
  for (bool Groups : {true, false}) {
    TKestPascalCompiler C;
    std::set<std::string>& Into = Groups ? Full : Base;
    C.FOnUses = [&](TKestPascalCompiler* Sender, const std::string& Unit) {
      if (Groups) {
        if (!DeclareRunnerSystem(Sender, Unit, nullptr)) return false;
      } else if (!RegisterStandardDeclarations(*Sender)) {
        return false;
      }
      for (const auto& T : Sender->AvailableTypes())
        if (T && !T->Name.empty() && T->Name[0] != '!') Into.insert(T->Name);
      for (uint32_t I = 0; I < Sender->ConstantCount(); ++I) Into.insert(Sender->Constant(I)->Name);
      for (uint32_t I = 0; I < Sender->VarCount(); ++I) Into.insert(Sender->GlobalVar(I)->Name);
      return true;
    };
    C.Compile("begin end.");
  }
  std::set<std::string> Out;
  for (const std::string& N : Full)
    if (Base.count(N) == 0) Out.insert(N);
  return Out;
}

TEST(RunnerSystem, EachNameOfAGroupAloneCompilesAsWithEveryGroup) {
  const std::set<std::string> Names = GroupNames();
  // The oracle must see the groups: their classes, enumeration values and
  // constants.
  for (const char* Known : {"TFORM", "TSTRINGLIST", "TCOMPONENT", "ALCLIENT", "SOFROMBEGINNING", "CSLOADING",
                            "TNOTIFYEVENT", "BISYSTEMMENU", "TAPPLICATION", "APPLICATION"})
    ASSERT_EQ(Names.count(Known), 1u) << Known;
  for (const std::string& N : Names) {
    // As a value, as a type and as an object, so each kind of name is used
    // the way it can be (the other uses fail alike in both).
    for (const std::string& Script : {"var X: Integer;\nbegin\n  X := Ord(" + N + ");\nend.\n",
                                      "var V: " + N + ";\nbegin\nend.\n", "begin\n  " + N + ".Free;\nend.\n"}) {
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

TEST(RunnerSystem, EveryScriptOfTheTreeCompilesAsWithEveryGroup) {
  const auto Scripts = TreeScripts();
  EXPECT_GT(Scripts.size(), 80u);  // the scripts were found
  for (const auto& [Name, Source] : Scripts) EXPECT_EQ(CompileResult(Source, true), CompileResult(Source, false)) << Name;
}

TEST(RunnerSystem, EveryNameATokenCanSpellCounts) {
  TKestGroupNames Names;
  Names.AddName("alClient", 2);
  Names.AddName("TForm", 5);
  struct {
    const char* Source;
    uint32_t Groups;
  } const Cases[] = {
      {"F.Align := alClient;", 3},
      {"X := 1e5alClient", 3},
      {"X := $FFalClient", 3},
      {"S := #13alClient", 3},
      {"S := ALCLIENT + #10", 3},
      {"&TForm", 6},
      {"{ tform in a comment }", 6},
      {"'TForm in a string' + alClient", 6},
      {"\xC6" "alClient", 3},
      {"TFormX alClient2 tform_", 0},
      {"", 0},
  };
  for (const auto& C : Cases) EXPECT_EQ(Names.GroupsNamedBy(C.Source), C.Groups) << C.Source;
}

}  // namespace
