// Compile-time registration: the declarations every script sees, in their
// fixed order (type numbers and procedure order follow from it).
#include <iterator>
#include <string>

#include "compiler/kest_compiler.h"
#include "exec/kest_errors.h"
#include "stdlib/kest_stdlib.h"

namespace kest {

namespace {

enum TStdDeclKind : uint8_t {
  sdRoutine,         // a header for AddFunction
  sdType,            // a type declaration for AddTypeByDecl
  sdAnyVar,          // a routine, then " !V -1": a var parameter V of any type
  sdAnyVarAndLength  // a routine, then " !V -1 @LENGTH <INTEGER>"
};

struct TStdDecl {
  TStdDeclKind Kind;
  const char* Text;      // the header, or the type's name
  const char* TypeDecl;  // sdType: the right-hand side (null: ExceptionEnumDecl)
};

constexpr TStdDecl kStdDecls[] = {
    {sdRoutine, "function inttostr(i: Longint): string;", nullptr},
    {sdRoutine, "function strtoint(s: string): Longint;", nullptr},
    {sdRoutine, "function strtointdef(s: string; def: Longint): Longint;", nullptr},
    {sdRoutine, "function copy(s: string; ifrom, icount: Longint): string;", nullptr},
    {sdRoutine, "function pos(substr, s: string): Longint;", nullptr},
    {sdRoutine, "procedure delete(var s: string; ifrom, icount: Longint): string;", nullptr},
    {sdRoutine, "procedure insert(s: string; var s2: string; ipos: Longint): string;", nullptr},
    {sdAnyVar, "function getarraylength: integer;", nullptr},
    {sdAnyVarAndLength, "procedure setarraylength;", nullptr},
    {sdRoutine, "Function StrGet(var S : String; I : Integer) : Char;", nullptr},
    {sdRoutine, "procedure StrSet(c : Char; I : Integer; var s : String);", nullptr},
    {sdRoutine, "Function Uppercase(s : string) : string;", nullptr},
    {sdRoutine, "Function Lowercase(s : string) : string;", nullptr},
    {sdRoutine, "Function Trim(s : string) : string;", nullptr},
    {sdRoutine, "Function Length(s : String) : Longint;", nullptr},
    {sdRoutine, "procedure SetLength(var S: String; L: Longint);", nullptr},
    {sdRoutine, "Function Sin(e : Extended) : Extended;", nullptr},
    {sdRoutine, "Function Cos(e : Extended) : Extended;", nullptr},
    {sdRoutine, "Function Sqrt(e : Extended) : Extended;", nullptr},
    {sdRoutine, "Function Round(e : Extended) : Longint;", nullptr},
    {sdRoutine, "Function Trunc(e : Extended) : Longint;", nullptr},
    {sdRoutine, "Function Int(e : Extended) : Longint;", nullptr},
    {sdRoutine, "Function Pi : Extended;", nullptr},
    {sdRoutine, "Function Abs(e : Extended) : Extended;", nullptr},
    {sdRoutine, "function StrToFloat(s: string): Extended;", nullptr},
    {sdRoutine, "Function FloatToStr(e : Extended) : String;", nullptr},
    {sdRoutine, "Function Padl(s : string;I : longInt) : string;", nullptr},
    {sdRoutine, "Function Padr(s : string;I : longInt) : string;", nullptr},
    {sdRoutine, "Function Padz(s : string;I : longInt) : string;", nullptr},
    {sdRoutine, "Function Replicate(c : char;I : longInt) : string;", nullptr},
    {sdRoutine, "Function StringOfChar(c : char;I : longInt) : string;", nullptr},
    {sdType, "TVarType",
     "(vtNull, vtString, vtU64, vtS32, vtU32, vtS16, vtU16, vtS8, vtU8, vtSingle, vtDouble, vtExtended, "
     "vtResourcePointer, vtArray, vtRecord)"},
    {sdRoutine, "function VarGetType(x: Variant): TVarType;", nullptr},
    {sdRoutine, "function Null: Variant;", nullptr},
    {sdType, "TKeException", nullptr},  // the run-time error codes, from the error table
    {sdRoutine, "procedure RaiseLastException;", nullptr},
    {sdRoutine, "procedure RaiseException(Ex: TKeException; Param: string);", nullptr},
    {sdRoutine, "function ExceptionType: TKeException;", nullptr},
    {sdRoutine, "function ExceptionParam: string;", nullptr},
    {sdRoutine, "function ExceptionProc: Cardinal;", nullptr},
    {sdRoutine, "function ExceptionPos: Cardinal;", nullptr},
    {sdRoutine, "function ExceptionToString(er: TKeException; Param: string): string;", nullptr},
};

// The error codes by name, in code order.
constexpr const char* kExceptionNames[] = {
#define KEST_ERROR_NAME(Name, Code, Param, Text, EnglishText) #Name,
    KEST_ERRORS(KEST_ERROR_NAME)
#undef KEST_ERROR_NAME
};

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

bool AddDeclaration(TKestPascalCompiler& Compiler, const TStdDecl& D) {
  if (D.Kind == sdType)
    return Compiler.AddTypeByDecl(D.Text, D.TypeDecl ? std::string(D.TypeDecl) : ExceptionEnumDecl()) != nullptr;
  TKestRegProc* R = Compiler.AddFunction(D.Text);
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

constexpr size_t kStdDeclCount = std::size(kStdDecls);

bool IsIdentStart(char Ch) { return (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z') || Ch == '_'; }
bool IsIdentChar(char Ch) { return IsIdentStart(Ch) || (Ch >= '0' && Ch <= '9'); }

// FNV-1a over the upper-case spelling; never 0 (the mark of a free slot).
uint64_t NameHash(std::string_view Name) {
  uint64_t H = 14695981039346656037ull;
  for (char Ch : Name) {
    if (Ch >= 'a' && Ch <= 'z') Ch = static_cast<char>(Ch - 'a' + 'A');
    H = (H ^ static_cast<uint8_t>(Ch)) * 1099511628211ull;
  }
  return H != 0 ? H : 1;
}

// Calls Fn with every identifier the tokens of Source can spell: each run of
// letters, digits and underscores that starts with a letter or underscore,
// and where a number may end inside a run ("1e5abc", "$FFabc", "#13abc")
// every tail of it that starts with one.
template <typename TFn>
void ForEachSpellableName(std::string_view Source, TFn&& Fn) {
  for (size_t I = 0; I < Source.size();) {
    if (!IsIdentChar(Source[I])) {
      ++I;
      continue;
    }
    const size_t Start = I;
    while (I < Source.size() && IsIdentChar(Source[I])) ++I;
    const std::string_view Run = Source.substr(Start, I - Start);
    const char Before = Start > 0 ? Source[Start - 1] : ' ';
    if (IsIdentStart(Run[0]) && Before != '$' && Before != '#' && Before != '%' && Before != '&') {
      Fn(Run);
      continue;
    }
    for (size_t K = 0; K < Run.size(); ++K)
      if (IsIdentStart(Run[K])) Fn(Run.substr(K));
  }
}

// The routine's name in a header: the word after FUNCTION or PROCEDURE.
std::string_view RoutineName(std::string_view Header) {
  size_t I = Header.find(' ');
  while (I < Header.size() && !IsIdentStart(Header[I])) ++I;
  size_t End = I;
  while (End < Header.size() && IsIdentChar(Header[End])) ++End;
  return Header.substr(I, End - I);
}

}  // namespace

TKestNamedDeclarations::TKestNamedDeclarations(std::string_view Script,
                                               std::initializer_list<std::string_view> HostNames)
    : FNamed(kStdDeclCount + HostNames.size(), false) {
  for (uint32_t I = 0; I < kStdDeclCount; ++I) {
    const TStdDecl& D = kStdDecls[I];
    if (D.Kind != sdType) {
      Add(RoutineName(D.Text), I);
      continue;
    }
    // A type: its name and the values of its enumeration.
    Add(D.Text, I);
    if (D.TypeDecl == nullptr) {
      for (const char* Name : kExceptionNames) Add(Name, I);
      continue;
    }
    ForEachSpellableName(D.TypeDecl, [this, I](std::string_view V) { Add(V, I); });
  }
  uint32_t Host = kStdDeclCount;
  for (std::string_view Name : HostNames) Add(Name, Host++);
  MarkNamedBy(Script);
  // The compiler calls these on its own for s[i], s[i] := c and [a, b].
  if (Script.find('[') != std::string_view::npos) MarkNamedBy("StrGet StrSet setarraylength");
  // A routine brings the types its header names (RaiseException: TKeException).
  for (uint32_t I = 0; I < kStdDeclCount; ++I)
    if (FNamed[I] && kStdDecls[I].Kind != sdType) MarkNamedBy(kStdDecls[I].Text);
}

void TKestNamedDeclarations::Add(std::string_view Name, uint32_t Index) {
  if (2 * (FUsed + 1) > FSlots.size()) {
    std::vector<std::pair<uint64_t, uint32_t>> Old(FSlots.size() * 2);
    Old.swap(FSlots);
    FUsed = 0;
    for (const auto& [H, X] : Old)
      if (H != 0) Insert(H, X);
  }
  Insert(NameHash(Name), Index);
}

void TKestNamedDeclarations::Insert(uint64_t Hash, uint32_t Index) {
  ++FUsed;
  const size_t Mask = FSlots.size() - 1;
  size_t I = Hash & Mask;
  while (FSlots[I].first != 0) I = (I + 1) & Mask;
  FSlots[I] = {Hash, Index};
}

void TKestNamedDeclarations::MarkNamedBy(std::string_view Text) {
  const size_t Mask = FSlots.size() - 1;
  ForEachSpellableName(Text, [&](std::string_view Name) {
    const uint64_t Hash = NameHash(Name);
    // Every entry of that hash: two names may share one.
    for (size_t I = Hash & Mask; FSlots[I].first != 0; I = (I + 1) & Mask)
      if (FSlots[I].first == Hash) FNamed[FSlots[I].second] = true;
  });
}

bool TKestNamedDeclarations::HostNameNamed(size_t I) const {
  return kStdDeclCount + I < FNamed.size() && FNamed[kStdDeclCount + I];
}

bool RegisterStandardDeclarations(TKestPascalCompiler& Compiler) {
  for (const TStdDecl& D : kStdDecls)
    if (!AddDeclaration(Compiler, D)) return false;
  return true;
}

bool RegisterStandardDeclarations(TKestPascalCompiler& Compiler, const TKestNamedDeclarations& Named) {
  for (size_t I = 0; I < kStdDeclCount; ++I)
    if (Named.FNamed[I] && !AddDeclaration(Compiler, kStdDecls[I])) return false;
  return true;
}

}  // namespace kest
