// String routines: integer text, substrings, character access, case,
// padding.
//
// Strings are byte strings; positions are 1-based byte indexes. Counts and
// positions come in as signed 32-bit numbers and are computed in 64 bits, so
// no combination of them overflows (copy(s, 2, MaxInt) is the rest of s).
#include <algorithm>
#include <string>

#include "foundation/ketext.h"
#include "stdlib/stdlib_internal.h"

namespace kest {

namespace {

int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// hexdigit{1,8} up to the end of S, as a 32-bit pattern.
bool ReadHex(std::string_view S, int32_t& Value) {
  if (S.empty() || S.size() > 8) return false;
  uint32_t V = 0;
  for (char Ch : S) {
    const int D = HexDigitValue(Ch);
    if (D < 0) return false;
    V = V << 4 | static_cast<uint32_t>(D);
  }
  Value = static_cast<int32_t>(V);
  return true;
}

// ['+'|'-'] digit+ up to the end of S, within the signed 32-bit range.
bool ReadDecimal(std::string_view S, int32_t& Value) {
  bool Negative = false;
  if (!S.empty() && (S[0] == '+' || S[0] == '-')) {
    Negative = S[0] == '-';
    S.remove_prefix(1);
  }
  if (S.empty()) return false;
  const uint64_t Limit = Negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t M = 0;
  for (char Ch : S) {
    if (Ch < '0' || Ch > '9') return false;
    M = M * 10 + static_cast<uint64_t>(Ch - '0');
    if (M > Limit) return false;
  }
  Value = static_cast<int32_t>(Negative ? 0u - static_cast<uint32_t>(M) : static_cast<uint32_t>(M));
  return true;
}

// The Longint argument at Index, widened for arithmetic on lengths.
int64_t IntArg(const TStdCall& C, uint32_t Index) { return GetInt(C.Stack, Index); }

// The byte of a Char argument (a U8 value, or a one-character string).
char CharArg(const TStdCall& C, uint32_t Index) { return static_cast<char>(GetUInt(C.Stack, Index) & 0xFF); }

// S extended to Width bytes by Fill in front (Before) or behind; S itself
// when it is already that long.
std::string Pad(std::string_view S, int64_t Width, char Fill, bool Before) {
  std::string R;
  if (Width <= static_cast<int64_t>(S.size())) return R.assign(S);
  const size_t Extra = static_cast<size_t>(Width) - S.size();
  R.reserve(static_cast<size_t>(Width));
  if (Before) R.append(Extra, Fill);
  R.append(S);
  if (!Before) R.append(Extra, Fill);
  return R;
}

bool PadRoutine(const TStdCall& C, char Fill, bool Before) {
  const int64_t Width = IntArg(C, C.FuncArg(1));
  if (!StringFits(C, Width)) return true;
  StoreString(C, C.Result(), Pad(StringArg(C, C.FuncArg(0)), Width, Fill, Before));
  return true;
}

bool StrToIntRoutine(const TStdCall& C, int32_t Default) {
  int32_t V;
  SetInt(C.Stack, C.Result(), ScriptTextToInt(StringArg(C, C.FuncArg(0)), V) ? V : Default);
  return true;
}

}  // namespace

bool ScriptTextToInt(std::string_view S, int32_t& Value) {
  while (!S.empty() && S.front() == ' ') S.remove_prefix(1);
  if (S.size() >= 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X')) return ReadHex(S.substr(2), Value);
  if (!S.empty() && (S[0] == '$' || S[0] == 'x' || S[0] == 'X')) return ReadHex(S.substr(1), Value);
  return ReadDecimal(S, Value);
}

// inttostr(i: Longint): string
bool StdIntToStr(const TStdCall& C) {
  StoreString(C, C.Result(), IntToStr(GetInt(C.Stack, C.FuncArg(0))));
  return true;
}

// strtoint(s: string): Longint -- -1 for an invalid text.
bool StdStrToInt(const TStdCall& C) { return StrToIntRoutine(C, -1); }

// strtointdef(s: string; def: Longint): Longint
bool StdStrToIntDef(const TStdCall& C) { return StrToIntRoutine(C, GetInt(C.Stack, C.FuncArg(1))); }

// pos(substr, s: string): Longint -- 0 when absent or substr is empty.
bool StdPos(const TStdCall& C) {
  const std::string_view Sub = StringArg(C, C.FuncArg(0)), S = StringArg(C, C.FuncArg(1));
  const size_t At = Sub.empty() ? std::string_view::npos : S.find(Sub);
  SetInt(C.Stack, C.Result(), At == std::string_view::npos ? 0 : static_cast<int32_t>(At + 1));
  return true;
}

// copy(s: string; ifrom, icount: Longint): string
bool StdCopy(const TStdCall& C) {
  const std::string_view S = StringArg(C, C.FuncArg(0));
  const int64_t From = std::max<int64_t>(IntArg(C, C.FuncArg(1)), 1), Count = IntArg(C, C.FuncArg(2));
  const int64_t Len = static_cast<int64_t>(S.size());
  std::string_view R;
  if (Count >= 0 && From <= Len) R = S.substr(static_cast<size_t>(From - 1), static_cast<size_t>(Count));
  StoreString(C, C.Result(), R);  // R may view the result's own bytes: the store allows it
  return true;
}

// delete(var s: string; ifrom, icount: Longint)
bool StdDelete(const TStdCall& C) {
  TKeValue* V = StringValue(C, C.ProcArg(0));
  if (!V) return false;
  const std::string_view S = KeStrView(V->Str);
  const int64_t From = IntArg(C, C.ProcArg(1)), Count = IntArg(C, C.ProcArg(2));
  const int64_t Len = static_cast<int64_t>(S.size());
  if (From < 1 || From > Len || Count <= 0) return true;
  const size_t At = static_cast<size_t>(From - 1);
  const size_t N = static_cast<size_t>(std::min(Count, Len - From + 1));
  std::string R;
  R.reserve(S.size() - N);
  R.append(S.substr(0, At)).append(S.substr(At + N));
  KeStrAssign(V->Str, R);
  return true;
}

// insert(s: string; var s2: string; ipos: Longint)
bool StdInsert(const TStdCall& C) {
  TKeValue* V = StringValue(C, C.ProcArg(1));
  if (!V) return false;
  const std::string_view Ins = StringArg(C, C.ProcArg(0)), S = KeStrView(V->Str);
  const int64_t Len = static_cast<int64_t>(S.size());
  const size_t At = static_cast<size_t>(std::clamp<int64_t>(IntArg(C, C.ProcArg(2)), 1, Len + 1) - 1);
  std::string R;
  R.reserve(S.size() + Ins.size());
  R.append(S.substr(0, At)).append(Ins).append(S.substr(At));
  KeStrAssign(V->Str, R);
  return true;
}

// StrGet(var S: String; I: Integer): Char -- the code of byte I.
bool StdStrGet(const TStdCall& C) {
  const TKeValue* V = StringValue(C, C.FuncArg(0));
  if (!V) return false;
  const std::string_view S = KeStrView(V->Str);
  const int64_t I = IntArg(C, C.FuncArg(1));
  if (I < 1 || I > static_cast<int64_t>(S.size())) return RaiseCustom(C, kOutOfStringRange);
  SetInt(C.Stack, C.Result(), static_cast<uint8_t>(S[static_cast<size_t>(I - 1)]));
  return true;
}

// StrSet(c: Char; I: Integer; var s: String) -- byte I of s becomes c.
bool StdStrSet(const TStdCall& C) {
  TKeValue* V = StringValue(C, C.ProcArg(2));
  if (!V) return RaiseCustom(C, kInvalidType);
  const int64_t I = IntArg(C, C.ProcArg(1));
  if (I < 1 || I > static_cast<int64_t>(KeStrView(V->Str).size())) return RaiseCustom(C, kOutOfStringRange);
  const size_t At = static_cast<size_t>(I - 1);
  const char Ch = CharArg(C, C.ProcArg(0));
  if (V->Str->RefCount == 0) {
    V->Str->Data()[At] = Ch;  // the only holder: in place (s[i] := c in a loop)
    return true;
  }
  std::string R(KeStrView(V->Str));
  R[At] = Ch;
  KeStrAssign(V->Str, R);  // the other holders keep their bytes
  return true;
}

bool StdUppercase(const TStdCall& C) {
  StoreString(C, C.Result(), FastUpperCase(StringArg(C, C.FuncArg(0))));
  return true;
}

bool StdLowercase(const TStdCall& C) {
  StoreString(C, C.Result(), FastLowerCase(StringArg(C, C.FuncArg(0))));
  return true;
}

// Trim(s: string): string -- without leading and trailing blanks (byte 32 only).
bool StdTrim(const TStdCall& C) {
  std::string_view S = StringArg(C, C.FuncArg(0));
  const size_t First = S.find_first_not_of(' ');
  S = First == std::string_view::npos ? std::string_view() : S.substr(First, S.find_last_not_of(' ') - First + 1);
  StoreString(C, C.Result(), S);
  return true;
}

bool StdLength(const TStdCall& C) {
  SetInt(C.Stack, C.Result(), static_cast<int32_t>(StringArg(C, C.FuncArg(0)).size()));
  return true;
}

// SetLength(var S: String; L: Longint) -- added bytes are zero.
bool StdSetLength(const TStdCall& C) {
  TKeValue* V = StringValue(C, C.ProcArg(0));
  if (!V) return false;
  const int64_t L = std::max<int64_t>(IntArg(C, C.ProcArg(1)), 0);
  const std::string_view S = KeStrView(V->Str);
  if (L <= static_cast<int64_t>(S.size())) {
    KeStrAssign(V->Str, S.substr(0, static_cast<size_t>(L)));  // may view its own bytes
    return true;
  }
  if (!StringFits(C, L)) return true;
  std::string R(S);
  R.resize(static_cast<size_t>(L), '\0');
  KeStrAssign(V->Str, R);
  return true;
}

bool StdPadl(const TStdCall& C) { return PadRoutine(C, ' ', true); }
bool StdPadr(const TStdCall& C) { return PadRoutine(C, ' ', false); }
bool StdPadz(const TStdCall& C) { return PadRoutine(C, '0', true); }

// Replicate(c: char; I: longInt): string, also StringOfChar.
bool StdReplicate(const TStdCall& C) {
  const int64_t N = IntArg(C, C.FuncArg(1));
  if (!StringFits(C, N)) return true;
  StoreString(C, C.Result(), std::string(N > 0 ? static_cast<size_t>(N) : 0, CharArg(C, C.FuncArg(0))));
  return true;
}

}  // namespace kest
