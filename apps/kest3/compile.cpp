/*
 * Compiles one script held in memory, prints the compiler's messages with line and column, and
 * hands back the module with its debug information. The callbacks for used units and external
 * procedures are set before Compile, which needs them while it reads the source.
 */
#include "apps/kest3/compile.h"

#include <cstdio>

#include "apps/kest3/system_unit.h"
#include "compiler/kest_compiler.h"
#include "debug/kest_source_pos.h"
#include "dll/kest_dll.h"
#include "foundation/codepage.h"

using namespace kest;

bool CompileScript(const std::string& Source, const std::string& DisplayName, kest::TKestLanguage Language,
                   TCompiledScript& Out) {
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = [&Source](TKestPascalCompiler* C, const std::string& Name) {
    return DeclareRunnerSystem(C, Name, &Source);
  };
  Compiler.FOnExternalProc = kest::DllExternalProc;
  bool Ok = Compiler.Compile(Source);
  TKeSourceLines Lines(Source);
  // Runs before Ok is tested, so messages of a successful compile are shown too.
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
    // With 10 bytes and the zero at offset 6, 10 - 6 - 1 = 3 bytes are reported as unread.
    std::fprintf(stderr, "%s:%u:%u: a zero byte ends the script here; the %zu bytes after it are not read\n",
                 DisplayName.c_str(), LC.Line, LC.Col, Source.size() - Zero - 1);
  }
  if (!Ok) return false;
  // Reached only on success; a failed compile leaves Out untouched.
  Compiler.GetOutput(Out.Module);
  Compiler.GetDebugOutput(Out.Debug);
  return true;
}
