#include "apps/kest3/compile.h"

#include <cstdio>

#include "compiler/kest_compiler.h"
#include "debug/kest_debug_exec.h"
#include "foundation/codepage.h"
#include "stdlib/kest_stdlib.h"

namespace {

// The runner's SYSTEM unit: the standard library, Writeln, Readln and the
// three float constants. Any other unit is unknown.
bool RunnerUses(TKestPascalCompiler* C, const std::string& Name) {
  if (Name != "SYSTEM") {
    C->MakeError("", ceUnknownIdentifier, Name);
    return false;
  }
  if (!RegisterStandardDeclarations(*C)) return false;
  C->AddFunction("procedure Writeln(s: string);");
  C->AddFunction("function Readln(question: string): string;");
  struct {
    const char* Name;
    uint32_t Low, High;
    uint16_t SignExponent;
  } const Floats[] = {
      {"NaN", 0, 0xC0000000u, 0x7FFF},
      {"Infinity", 0, 0x80000000u, 0x7FFF},
      {"NegInfinity", 0, 0x80000000u, 0xFFFF},
  };
  for (const auto& F : Floats)
    if (TKestConstant* K = C->AddConstantByTypeName(F.Name, "EXTENDED"))
      K->Value.Data = TKestPascalCompiler::ExtendedBytes(F.Low, F.High, F.SignExponent);
  return true;
}

}  // namespace

bool CompileScript(const std::string& Source, const std::string& DisplayName, TCompiledScript& Out) {
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = RunnerUses;
  bool Ok = Compiler.Compile(Source);
  TKeSourceLines Lines(Source);
  for (uint32_t I = 0; I < Compiler.MessageCount(); ++I) {
    const TKestPascalCompilerMessage* M = Compiler.GetMessage(I);
    TKeLineCol LC = Lines.LineCol(M->Position);
    std::string Text = Cp1251ToUtf8(MessageToString(*M));
    std::fprintf(stderr, "%s:%u:%u: %s\n", DisplayName.c_str(), LC.Line, LC.Col, Text.c_str());
  }
  // The compiler reads a script up to its first zero byte: say so, since
  // the file goes on (a binary file given by mistake, a damaged script).
  if (size_t Zero = Source.find('\0'); Zero != std::string::npos) {
    TKeLineCol LC = Lines.LineCol(static_cast<uint32_t>(Zero));
    std::fprintf(stderr, "%s:%u:%u: a zero byte ends the script here; the %zu bytes after it are not read\n",
                 DisplayName.c_str(), LC.Line, LC.Col, Source.size() - Zero - 1);
  }
  if (!Ok) return false;
  Compiler.GetOutput(Out.Module);
  Compiler.GetDebugOutput(Out.Debug);
  return true;
}
