// Compile-time registration: the declarations every script sees, in their
// fixed order (type numbers and procedure order follow from it).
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

// "(ErNoError, erCannotImport, ...)": the error codes by name, in code order,
// so the script's enumeration has the executor's numbering.
std::string ExceptionEnumDecl() {
  static constexpr const char* kNames[] = {
#define KEST_ERROR_NAME(Name, Code, Param, Text, EnglishText) #Name,
      KEST_ERRORS(KEST_ERROR_NAME)
#undef KEST_ERROR_NAME
  };
  std::string Decl = "(";
  for (const char* Name : kNames) {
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

}  // namespace

bool RegisterStandardDeclarations(TKestPascalCompiler& Compiler) {
  for (const TStdDecl& D : kStdDecls)
    if (!AddDeclaration(Compiler, D)) return false;
  return true;
}

}  // namespace kest
