#include "apps/kest3/compile.h"

#include <cstdio>

#include "apps/kest3/host.h"
#include "apps/shared/kest_importtest.h"
#include "classes/kest_class_import.h"
#include "classes/tables/kest_class_tables.h"
#include "classes/tables/kest_visual_tables.h"
#include "compiler/kest_compiler.h"
#include "debug/kest_source_pos.h"
#include "dll/kest_dll.h"
#include "foundation/codepage.h"
#include "stdlib/kest_stdlib.h"

using namespace kest;

namespace {

// The runner's SYSTEM unit: the standard library, Writeln, Readln, the host
// function ImportTest, the class groups, the three float constants and the
// Application variable. Any other unit is unknown.
bool RunnerUses(TKestPascalCompiler* C, const std::string& Name) {
  if (Name != "SYSTEM") {
    C->MakeError("", ceUnknownIdentifier, Name);
    return false;
  }
  // "uses System" asks a second time: everything is declared already.
  if (C->FindType("TVARTYPE") >= 0) return true;
  if (!RegisterStandardDeclarations(*C)) return false;
  C->AddFunction("procedure Writeln(s: string);");
  C->AddFunction("function Readln(question: string): string;");
  kest::DeclareImportTest(*C);
  auto* Classes = new kest::TKestCompileTimeClassesImporter(C, true);  // the compiler frees it
  kest::DeclareCoreClasses(Classes);
  kest::DeclareUtilityClasses(Classes);
  kest::DeclareGraphicsClasses(Classes);
  kest::DeclareControlClasses(Classes);
  kest::DeclareStandardControls(Classes);
  kest::DeclareFormClasses(Classes);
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
  // The application object, as the desktop hosts offer it (filled when the
  // script uses the visual classes).
  kest::AddHostObjectVar(C, "Application", "TApplication");
  return true;
}

}  // namespace

bool CompileScript(const std::string& Source, const std::string& DisplayName, kest::TKestLanguage Language,
                   TCompiledScript& Out) {
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = RunnerUses;
  Compiler.FOnExternalProc = kest::DllExternalProc;
  bool Ok = Compiler.Compile(Source);
  TKeSourceLines Lines(Source);
  for (uint32_t I = 0; I < Compiler.MessageCount(); ++I) {
    const TKestPascalCompilerMessage* M = Compiler.GetMessage(I);
    TKeLineCol LC = Lines.LineCol(M->Position);
    std::string Text = Cp1251ToUtf8(MessageToString(*M, Language));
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
