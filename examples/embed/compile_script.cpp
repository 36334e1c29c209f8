// embed_compile: a host that compiles a script into a module.
//
//   embed_compile SCRIPT.kest3 MODULE.kmod
//
// Scripts see the standard library, a host routine Writeln(s: string) and a
// host variable Counter: Longint, which the module exports as "COUNTER" so
// that the host running it (embed_run) can set and read it. Every compiler
// message goes to standard error as "SCRIPT:LINE:COL: TEXT". Exit codes: 0
// compiled, 1 compile errors, 2 a file cannot be read or written, 64 usage.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <kest3/compiler/kest_compiler.h>
#include <kest3/debug/kest_source_pos.h>
#include <kest3/foundation/codepage.h>
#include <kest3/stdlib/kest_stdlib.h>

// The engine's names live in namespace kest.
using kest::ceUnknownIdentifier;
using kest::Cp1251ToUtf8;
using kest::MessageToString;
using kest::RegisterStandardDeclarations;
using kest::TKeLineCol;
using kest::TKeSourceLines;
using kest::TKestPascalCompiler;
using kest::TKestPascalCompilerMessage;
using kest::TKestVar;

namespace {

// The unit SYSTEM, asked for by every compilation: everything the host
// offers is declared here, and only here.
bool OnUses(TKestPascalCompiler* C, const std::string& Unit) {
  if (Unit != "SYSTEM") {
    C->MakeError("", ceUnknownIdentifier, Unit);  // the compilation fails with this message
    return false;
  }
  if (!RegisterStandardDeclarations(*C)) return false;  // the standard library
  C->AddFunction("procedure Writeln(s: string);");      // a host routine
  TKestVar* Counter = C->AddVariableByTypeName("Counter", "Longint");
  C->SetVarExportName(Counter, "COUNTER");  // the executor finds it by this name
  return Counter != nullptr;
}

bool ReadFile(const char* Path, std::string& Out) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  Out.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  return !In.bad();
}

bool WriteFile(const char* Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  Out.close();
  return static_cast<bool>(Out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: embed_compile SCRIPT.kest3 MODULE.kmod\n", stderr);
    return 64;
  }
  std::string Source;
  if (!ReadFile(argv[1], Source)) {
    std::fprintf(stderr, "embed_compile: cannot read %s\n", argv[1]);
    return 2;
  }

  TKestPascalCompiler Compiler;
  Compiler.FOnUses = OnUses;
  const bool Ok = Compiler.Compile(Source);

  // Messages carry a byte offset into the source; hints and warnings come
  // even when the compilation succeeds. Their texts are Windows-1251.
  const TKeSourceLines Lines(Source);
  for (uint32_t I = 0; I < Compiler.MessageCount(); ++I) {
    const TKestPascalCompilerMessage* M = Compiler.GetMessage(I);
    const TKeLineCol At = Lines.LineCol(M->Position);
    std::fprintf(stderr, "%s:%u:%u: %s\n", argv[1], At.Line, At.Col, Cp1251ToUtf8(MessageToString(*M)).c_str());
  }
  if (!Ok) return 1;

  std::string Module;
  Compiler.GetOutput(Module);
  if (!WriteFile(argv[2], Module)) {
    std::fprintf(stderr, "embed_compile: cannot write %s\n", argv[2]);
    return 2;
  }
  return 0;
}
