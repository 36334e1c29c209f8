// The standard declarations in their fixed order (type numbers and
// procedure order follow from it), shared by the code that declares them and
// the scan that finds the ones a script names.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "exec/kest_errors.h"

namespace kest::detail {

enum TStdDeclKind : uint8_t {
  sdRoutine,         // a header for AddFunction
  sdType,            // a type declaration for AddTypeByDecl
  sdAnyVar,          // a routine, then " !V -1": a var parameter V of any type
  sdAnyVarAndLength  // a routine, then " !V -1 @LENGTH <INTEGER>"
};

struct TStdDecl {
  TStdDeclKind Kind;
  const char* Text;      // the header, or the type's name
  const char* TypeDecl;  // sdType: the right-hand side (null: the error codes, kExceptionNames)
};

inline constexpr TStdDecl kStdDecls[] = {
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
inline constexpr const char* kExceptionNames[] = {
#define KEST_ERROR_NAME(Name, Code, Param, Text, EnglishText) #Name,
    KEST_ERRORS(KEST_ERROR_NAME)
#undef KEST_ERROR_NAME
};

inline constexpr size_t kStdDeclCount = std::size(kStdDecls);

constexpr bool IsIdentStart(char Ch) { return (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z') || Ch == '_'; }
constexpr bool IsIdentChar(char Ch) { return IsIdentStart(Ch) || (Ch >= '0' && Ch <= '9'); }

// A routine's header taken apart when the program is built, so declaring it
// parses no text: the name, the parameters and the result type (empty for a
// procedure; a procedure's text after its parameters is not read).
struct TStdParam {
  bool Var = false;
  std::string_view Name, Type;
};

struct TStdHeader {
  std::string_view Name, Result;
  std::array<TStdParam, 4> Params{};
  size_t ParamCount = 0;
};

constexpr bool SameWord(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if ((A[I] | 0x20) != (B[I] | 0x20)) return false;
  return true;
}

// A header of the table above; anything else stops the build.
constexpr TStdHeader ParseHeader(std::string_view Text) {
  size_t I = 0;
  auto Word = [&] {
    while (I < Text.size() && Text[I] == ' ') ++I;
    const size_t Start = I;
    if (I >= Text.size() || !IsIdentStart(Text[I])) throw "an identifier expected";
    while (I < Text.size() && IsIdentChar(Text[I])) ++I;
    return Text.substr(Start, I - Start);
  };
  auto Punct = [&] {
    while (I < Text.size() && Text[I] == ' ') ++I;
    return I < Text.size() ? Text[I] : '\0';
  };
  TStdHeader H;
  const std::string_view Kind = Word();
  const bool IsFunction = SameWord(Kind, "function");
  if (!IsFunction && !SameWord(Kind, "procedure")) throw "function or procedure expected";
  H.Name = Word();
  if (Punct() == '(') {
    ++I;
    while (Punct() != ')') {
      std::string_view First = Word();
      const bool Var = SameWord(First, "var");
      if (Var || SameWord(First, "const")) First = Word();
      const size_t From = H.ParamCount;
      for (;;) {
        if (H.ParamCount == H.Params.size()) throw "too many parameters";
        H.Params[H.ParamCount++] = {Var, First, {}};
        if (Punct() != ',') break;
        ++I;
        First = Word();
      }
      if (Punct() != ':') throw "':' expected";
      ++I;
      const std::string_view Type = Word();
      for (size_t P = From; P < H.ParamCount; ++P) H.Params[P].Type = Type;
      if (Punct() == ';') ++I;
    }
    ++I;
  }
  if (IsFunction) {
    if (Punct() != ':') throw "a function's result type expected";
    ++I;
    H.Result = Word();
  }
  return H;
}

inline constexpr std::array<TStdHeader, kStdDeclCount> kStdHeaders = [] {
  std::array<TStdHeader, kStdDeclCount> Out{};
  for (size_t I = 0; I < kStdDeclCount; ++I)
    if (kStdDecls[I].Kind != sdType) Out[I] = ParseHeader(kStdDecls[I].Text);
  return Out;
}();

}  // namespace kest::detail
