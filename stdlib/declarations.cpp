// Compile-time registration: the standard declarations, all of them or
// those a script names.
#include <string>

#include "compiler/kest_compiler.h"
#include "stdlib/decl_table.h"
#include "stdlib/kest_stdlib.h"

namespace kest {

using namespace detail;

namespace {

// "(ErNoError, erCannotImport, ...)": so the script's enumeration has the
// executor's numbering.
std::string ExceptionEnumDecl() {
  std::string Decl = "(";
  for (const char* Name : kExceptionNames) {
    if (Decl.size() > 1) Decl += ", ";
    Decl += Name;
  }
  return Decl + ")";
}

// A routine from its prepared header: registered under its name with the
// declaration string the header stands for (the types found by name, as the
// compiler does for a header's text).
TKestRegProc* AddRoutine(TKestPascalCompiler& Compiler, const TStdHeader& H) {
  int32_t Result = -1;
  if (!H.Result.empty() && (Result = Compiler.FindType(H.Result)) < 0) return nullptr;
  std::string Decl = std::to_string(Result);
  for (size_t I = 0; I < H.ParamCount; ++I) {
    const TStdParam& P = H.Params[I];
    const int32_t T = Compiler.FindType(P.Type);
    if (T < 0) return nullptr;
    Decl += ' ';
    Decl += P.Var ? '!' : '@';
    for (char Ch : P.Name) Decl += Ch >= 'a' && Ch <= 'z' ? static_cast<char>(Ch - 'a' + 'A') : Ch;
    Decl += ' ';
    Decl += std::to_string(T);
  }
  std::string Short = "procedure ";
  Short += H.Name;
  Short += ';';
  TKestRegProc* R = Compiler.AddFunction(Short);
  if (R != nullptr) R->Decl = std::move(Decl);
  return R;
}

// The declaration number I of the table.
bool AddDeclaration(TKestPascalCompiler& Compiler, size_t I) {
  const TStdDecl& D = kStdDecls[I];
  if (D.Kind == sdType)
    return Compiler.AddTypeByDecl(D.Text, D.TypeDecl ? std::string(D.TypeDecl) : ExceptionEnumDecl()) != nullptr;
  TKestRegProc* R = AddRoutine(Compiler, kStdHeaders[I]);
  if (!R) return false;
  if (D.Kind == sdAnyVar) {
    R->Decl += " !V -1";
  } else if (D.Kind == sdAnyVarAndLength) {
    const int32_t Integer = Compiler.FindType("INTEGER");
    if (Integer < 0) return false;
    R->Decl += " !V -1 @LENGTH " + std::to_string(Integer);
  }
  return true;
}

}  // namespace

bool RegisterStandardDeclarations(TKestPascalCompiler& Compiler) {
  for (size_t I = 0; I < kStdDeclCount; ++I)
    if (!AddDeclaration(Compiler, I)) return false;
  return true;
}

bool RegisterStandardDeclarations(TKestPascalCompiler& Compiler, const TKestNamedDeclarations& Named) {
  for (size_t I = 0; I < kStdDeclCount; ++I)
    if (Named.FNamed[I] && !AddDeclaration(Compiler, I)) return false;
  return true;
}

}  // namespace kest
