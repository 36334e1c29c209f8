// The compile-time half: EXTERNAL clauses and host-function declarations.

#include "compiler/kest_compiler.h"
#include "dll/kest_dll.h"
#include "foundation/ketext.h"

namespace kest {

namespace {

// DllExternalProc copies this into a procedure's ImportDecl when its external text names no
// convention, so a later change affects only procedures declared after it.
TCallConvention GDefaultCallConvention = cvRegister;

// The flags text of a declaration string ("6 @S1 10 !S5 10"): the result
// flag (the first word is not "-1"), then per parameter 1 for a var
// parameter (its name word starts with '!'), else 0.
std::string FlagsOfDecl(std::string_view Decl) {
  // Holds raw bytes 0 and 1, not digits. For "6 @S1 10 !S5 10", word 0 gives 1, word 1 gives 0 and
  // word 3 gives 1; the even words after the first add nothing.
  std::string Flags;
  size_t Word = 0;
  size_t Pos = 0;
  while (Pos < Decl.size()) {
    size_t End = Decl.find(' ', Pos);
    if (End == std::string_view::npos) End = Decl.size();
    const std::string_view W = Decl.substr(Pos, End - Pos);
    if (Word == 0)
      Flags += static_cast<char>(W != "-1");
    else if (Word % 2 == 1)
      Flags += static_cast<char>(!W.empty() && W[0] == '!');
    ++Word;
    // After the last word this lies past the end, which stops the loop. Two blanks in a row make
    // an empty word that still counts, shifting the odd and even places.
    Pos = End + 1;
  }
  if (Flags.empty()) Flags += '\0';  // no words at all: a procedure without parameters
  return Flags;
}

struct TConventionName {
  const char* Keyword;
  TCallConvention Code;
};
constexpr TConventionName kConventionNames[] = {
    {"REGISTER", cvRegister},
    {"PASCAL", cvPascal},
    {"CDECL", cvCdecl},
    {"STDCALL", cvStdcall},
};
static_assert(sizeof(kConventionNames) / sizeof(kConventionNames[0]) == kLastCallConvention + 1);

bool ConventionByName(std::string_view Text, TCallConvention& Code) {
  // The keywords are upper case, so the text is folded before comparing. The whole text must
  // match; on failure Code keeps its value.
  const std::string Upper = FastUpperCase(Text);
  for (const TConventionName& C : kConventionNames)
    if (Upper == C.Keyword) {
      Code = C.Code;
      return true;
    }
  return false;
}

}  // namespace

TCallConvention DefaultCallConvention() { return GDefaultCallConvention; }
void SetDefaultCallConvention(TCallConvention Convention) { GDefaultCallConvention = Convention; }

//   external-text := routine '@' library [' ' convention]
std::unique_ptr<TKestRegProc> DllExternalProc(TKestPascalCompiler* Sender, const std::string& Name,
                                              const std::string& Decl, const std::string& External) {
  // The first '@' splits the text; a later one stays in the library part.
  const size_t At = External.find('@');
  if (At == std::string::npos) {
    Sender->MakeError("", ceCustomError, "Invalid External");
    return nullptr;
  }
  const std::string_view Text(External);
  const std::string_view Routine = Text.substr(0, At);
  std::string_view Library = Text.substr(At + 1);
  TCallConvention Convention = GDefaultCallConvention;
  // The first blank ends the library name, so the name cannot contain one. A trailing blank leaves
  // an empty keyword, which is refused.
  const size_t Blank = Library.find(' ');
  if (Blank != std::string_view::npos) {
    if (!ConventionByName(Library.substr(Blank + 1), Convention)) {
      Sender->MakeError("", ceCustomError, "Invalid Calling Convention");
      return nullptr;
    }
    Library = Library.substr(0, Blank);
  }
  auto R = std::make_unique<TKestRegProc>();
  R->Name = Name;
  R->NameHash = MakeHash(Name);
  R->Decl = Decl;
  R->ExportNameFlag = false;
  // The 8 covers "dll:", two zero bytes, the convention byte and the result flag.
  R->ImportDecl.reserve(8 + Library.size() + Routine.size() + Decl.size() / 2);
  R->ImportDecl.append("dll:").append(Library).append(1, '\0');
  R->ImportDecl.append(Routine).append(1, '\0');
  R->ImportDecl += static_cast<char>(Convention);
  // The flags may themselves be zero bytes, so this string must be read by its length.
  R->ImportDecl += FlagsOfDecl(Decl);
  return R;
}

TKestRegProc* DeclareHostFunction(TKestPascalCompiler& Compiler, std::string_view Header) {
  TKestRegProc* R = Compiler.AddFunction(Header);
  if (!R) return nullptr;
  // Only flags are added here, with no library, routine or convention byte.
  R->ImportDecl += FlagsOfDecl(R->Decl);
  R->ExportNameFlag = true;
  return R;
}

bool DeclareHostFunctionOk(TKestPascalCompiler& Compiler, std::string_view Header) {
  return DeclareHostFunction(Compiler, Header) != nullptr;
}

}  // namespace kest
