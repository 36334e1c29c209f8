// Comparisons of Variants: every pair of contents (and a Variant against a
// typed variable) through every operator, in the decoded loop and the
// instruction loop. (Arithmetic on a Variant does not compile.) Both loops must agree, and the whole table
// must match variant_calc.table: the answer, or the error code that stopped
// the run. Set KEST3_WRITE_VARIANT_TABLE=PATH to
// write the table the build computes (to review a deliberate change).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/exec/script_host.h"

namespace kest::test {
namespace {

struct TContent {
  const char* Name;
  const char* Type;   // declared type of the variable the content comes from; null: empty Variant
  const char* Value;  // its literal
};

const std::vector<TContent> kContents = {
    {"Integer", "Integer", "2147483600"}, {"IntegerNeg", "Integer", "-7"},  {"Int64", "Int64", "5000000000"},
    {"Cardinal", "Cardinal", "4000000000"}, {"Byte", "Byte", "200"},        {"Double", "Double", "2.5"},
    {"DoubleBig", "Double", "12345678901.25"},       {"Single", "Single", "1.5"},    {"Extended", "Extended", "0.1"},
    {"String", "string", "'ab'"},           {"Char1", "string", "'c'"},     {"Empty", nullptr, nullptr},
    {"IntZero", "Integer", "0"},            {"DoubleZero", "Double", "0"},
};

const std::vector<const char*> kCompareOps = {"=", "<>", "<", ">", "<=", ">="};

std::string Declare(const char* Var, const TContent& C) {
  return C.Type ? std::string(Var) + "src: " + C.Type + "; " : std::string();
}

std::string Fill(const char* Var, const TContent& C) {
  return C.Type ? std::string(Var) + "src := " + C.Value + "; " + Var + " := " + Var + "src; " : std::string();
}

// The script: prints 1 when V op W holds, 0 when not (W a Variant, or a typed
// variable when Typed).
std::string Script(const TContent& L, const TContent& R, const char* Op, bool Typed) {
  std::string S = "var V, W: Variant; " + Declare("V", L) + Declare("W", R) + "\nbegin\n  " +
                  Fill("V", L) + (Typed ? std::string("Wsrc := ") + R.Value + "; " : Fill("W", R)) + "\n";
  const std::string Rhs = Typed ? "Wsrc" : "W";
  return S + "  if V " + Op + " " + Rhs + " then Writeln('1') else Writeln('0');\nend.";
}

std::string RunOne(const std::string& Source, bool Decoded) {
  TScriptExec E;
  E.SetDecodedForm(Decoded);
  std::string Messages;
  const std::string Module = CompileForTest(Source, &Messages);
  if (Module.empty()) return "does not compile";
  if (!E.LoadData(Module)) return "does not load";
  E.RunScript();
  std::string R = E.Output.empty() ? "no result" : E.Output.substr(0, E.Output.size() - 1);
  if (E.ExceptionCode() != ErNoError) R += " error " + std::to_string(static_cast<int>(E.ExceptionCode()));
  return R;
}

// Every row of the table: "<left> <op> <right>[ typed]: <result>".
std::vector<std::string> ComputeTable(std::vector<std::string>& Disagreements) {
  std::vector<std::string> Rows;
  for (const bool Typed : {false, true})
    for (const TContent& L : kContents)
      for (const TContent& R : kContents) {
        if (Typed && !R.Type) continue;
        for (const char* Op : kCompareOps) {
            const std::string Source = Script(L, R, Op, Typed);
            const std::string Decoded = RunOne(Source, true), Stepped = RunOne(Source, false);
            const std::string Key = std::string(L.Name) + " " + Op + " " + R.Name + (Typed ? " typed" : "");
            if (Decoded != Stepped) Disagreements.push_back(Key + ": decoded " + Decoded + ", stepped " + Stepped);
            Rows.push_back(Key + ": " + Stepped);
          }
      }
  return Rows;
}

TEST(VariantCalc, EveryContentAndOperatorAsBefore) {
  std::vector<std::string> Disagreements;
  const std::vector<std::string> Rows = ComputeTable(Disagreements);
  for (const std::string& D : Disagreements) ADD_FAILURE() << D;
  if (const char* Out = std::getenv("KEST3_WRITE_VARIANT_TABLE")) {
    std::ofstream F(Out);
    for (const std::string& R : Rows) F << R << '\n';
  }
  std::ifstream In(KEST3_SOURCE_DIR "/tests/exec/variant_calc.table");
  ASSERT_TRUE(In) << "no variant_calc.table";
  std::vector<std::string> Expected;
  for (std::string Line; std::getline(In, Line);) Expected.push_back(Line);
  ASSERT_EQ(Expected.size(), Rows.size());
  for (size_t K = 0; K < Rows.size(); ++K) EXPECT_EQ(Expected[K], Rows[K]);
}

}  // namespace
}  // namespace kest::test
