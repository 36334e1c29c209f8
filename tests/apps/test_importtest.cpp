// ImportTest, the applications' shared host function: called directly (null
// strings count as empty) and from a script through its declaration and
// binding, the var string coming back changed.
#include <gtest/gtest.h>

#include <string>

#include "apps/shared/kest_importtest.h"
#include "compiler/kest_compiler.h"
#include "exec/kest_exec.h"

using namespace kest;

namespace {

// The result joins S1 to S4 with spaces and adds " - OK!"; the new S5 is the old one, a space,
// that result and " -   OK2!". So "in" becomes "in S1 -2 255 65535 - OK! -   OK2!".
TEST(ImportTest, JoinsItsArgumentsAndExtendsTheVarString) {
  struct TCase {
    const char* S1;
    int32_t S2;
    uint8_t S3;
    uint16_t S4;
    const char* S5;
    const char* Result;
    const char* NewS5;
  };
  const TCase Cases[] = {
      {"S1", -2, 255, 65535, "in", "S1 -2 255 65535 - OK!", "in S1 -2 255 65535 - OK! -   OK2!"},
      {"", 0, 0, 0, "", " 0 0 0 - OK!", "  0 0 0 - OK! -   OK2!"},
      {nullptr, INT32_MIN, 1, 2, nullptr, " -2147483648 1 2 - OK!", "  -2147483648 1 2 - OK! -   OK2!"},
  };
  for (const TCase& K : Cases) {
    std::string Result;
    // The call gets the address of this pointer and may replace it, so the checks below read S5
    // again instead of K.S5.
    char* S5 = const_cast<char*>(K.S5);
    kest::ImportTest(K.S1, K.S2, K.S3, K.S4, &S5, &Result);
    EXPECT_EQ(Result, K.Result);
    ASSERT_NE(S5, nullptr);
    EXPECT_STREQ(S5, K.NewS5);
  }
}

// Collects what the script writes; cleared just before the run.
std::string Output;

// The string argument is the last item on the stack.
bool Writeln(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  Output += GetString(Stack, Stack->Count() - 1) + "\n";
  return true;
}

TEST(ImportTest, ScriptsCallItThroughTheMarshaller) {
  TKestPascalCompiler C;
  // Only SYSTEM is accepted as a unit, and the script can call just what is declared here.
  C.FOnUses = [](TKestPascalCompiler* Sender, const std::string& Name) {
    if (Name != "SYSTEM") return false;
    Sender->AddFunction("procedure Writeln(s: string);");
    return kest::DeclareImportTest(*Sender);
  };
  ASSERT_TRUE(
      C.Compile("var S: string;\n"
                "begin\n"
                "  S := 'x';\n"
                "  Writeln(ImportTest('a', -1, 2, 3, S));\n"
                "  Writeln(S);\n"
                "  S := '';\n"
                "  Writeln(ImportTest('', 0, 0, 0, S) + '|' + S);\n"
                "end."));
  std::string Module;
  C.GetOutput(Module);
  TKestExec Exec;
  // The name is registered in upper case, although the declaration above spells it Writeln. Both
  // host functions are bound before the module that imports them is loaded.
  Exec.RegisterFunctionName("WRITELN", Writeln);
  ASSERT_TRUE(kest::RegisterImportTest(Exec));
  ASSERT_TRUE(Exec.LoadData(Module));
  Output.clear();
  EXPECT_TRUE(Exec.RunScript());
  EXPECT_EQ(Exec.ExceptionCode(), ErNoError);
  EXPECT_EQ(Output,
            "a -1 2 3 - OK!\n"
            "x a -1 2 3 - OK! -   OK2!\n"
            " 0 0 0 - OK!|  0 0 0 - OK! -   OK2!\n");
}

}  // namespace
