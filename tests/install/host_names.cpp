// A host with global helpers of its own that share their names (and their
// parameter lists) with functions of the engine: IntToStr and GetString. It
// compiles, links against every engine library and runs; each call reaches
// the function it names.
//
// Prints, one per line: what the script's Log received through the host's
// GetString (quoted), the host's IntToStr, the engine's kest::IntToStr.
#include <kest3/kest3.h>

#include <cstdint>
#include <cstdio>
#include <string>

// The host's IntToStr groups the digits in threes.
std::string IntToStr(int32_t V) {
  std::string Digits = std::to_string(V);
  const size_t First = Digits[0] == '-' ? 1 : 0;
  for (size_t I = Digits.size(); I > First + 3; I -= 3) Digits.insert(I - 3, " ");
  return Digits;
}

// The host's GetString quotes a string argument of a host routine.
std::string GetString(kest::TKeList* Stack, uint32_t Index) { return "'" + kest::GetString(Stack, Index) + "'"; }

namespace {

std::string Out;

bool Log(kest::TKestExec*, kest::TKeProcRec*, kest::TKeList*, kest::TKeList* Stack) {
  // With an argument of an engine type, argument-dependent lookup would find
  // kest::GetString too: the host names its own through the global scope.
  Out += ::GetString(Stack, Stack->Count() - 1) + "\n";
  return true;
}

bool Uses(kest::TKestPascalCompiler* C, const std::string& Unit) {
  if (Unit != "SYSTEM") return false;
  C->AddFunction("procedure Log(s: string);");
  return kest::RegisterStandardDeclarations(*C);
}

}  // namespace

int main() {
  kest::TKestPascalCompiler Compiler;
  Compiler.FOnUses = Uses;
  std::string Module;
  if (!Compiler.Compile("begin Log(IntToStr(-1234567)); end.") || !Compiler.GetOutput(Module)) return 1;
  kest::TKestExec Exec;
  Exec.RegisterFunctionName("LOG", Log);
  kest::RegisterStandardLibrary(Exec);
  if (!Exec.LoadData(Module) || !Exec.RunScript() || Exec.ExceptionCode() != kest::ErNoError) return 2;
  Out += IntToStr(-1234567) + "\n";
  Out += kest::IntToStr(-1234567) + "\n";
  std::fputs(Out.c_str(), stdout);
  return 0;
}
