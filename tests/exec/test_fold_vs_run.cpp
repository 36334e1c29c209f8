// The compiler folds constant integer expressions with the same arithmetic
// the interpreter runs: for a table of operands and every operator, the
// folded constant and the value computed at run time print the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/exec/script_host.h"

namespace kest::test {
namespace {

TEST(FoldAndRun, IntegerOperatorsAgree) {
  const std::vector<std::string> Values = {"0",     "1",      "-1",    "2",          "-2",         "7",
                                           "-7",    "13",     "31",    "32",         "33",         "46341",
                                           "65536", "1000003", "-1000003", "2147483647", "-2147483647"};
  const std::vector<std::string> Ops = {"+", "-", "*", "div", "mod", "shl", "shr", "and", "or", "xor"};
  std::string Consts = "const\n", Body;
  int N = 0;
  for (const std::string& Op : Ops)
    for (const std::string& A : Values)
      for (const std::string& B : Values) {
        if ((Op == "div" || Op == "mod") && B == "0") continue;
        const std::string K = "K" + std::to_string(N++);
        Consts += "  " + K + " = (" + A + ") " + Op + " (" + B + ");\n";
        Body += "  V := " + A + "; W := " + B + "; V := V " + Op + " W;\n";
        Body += "  Writeln('" + A + " " + Op + " " + B + " = ' + IntToStr(" + K + ") + ' ' + IntToStr(V));\n";
      }
  TScriptExec E;
  ASSERT_TRUE(E.Load(Consts + "var V, W: Integer;\nbegin\n" + Body + "end."));
  E.RunScript();
  ASSERT_EQ(E.ExceptionCode(), ErNoError) << ErrorToString(E.ExceptionCode(), E.ExceptionParam());
  size_t Start = 0, Lines = 0;
  while (Start < E.Output.size()) {
    const size_t End = E.Output.find('\n', Start);
    const std::string Line = E.Output.substr(Start, End - Start);
    const size_t Eq = Line.find(" = ");
    const std::string Results = Line.substr(Eq + 3);
    const size_t Space = Results.find(' ');
    EXPECT_EQ(Results.substr(0, Space), Results.substr(Space + 1)) << Line;
    ++Lines;
    Start = End + 1;
  }
  EXPECT_EQ(Lines, static_cast<size_t>(N));
}

}  // namespace
}  // namespace kest::test
