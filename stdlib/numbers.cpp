// Floating-point routines: Sin ... FloatToStr.
//
// C++ raises nothing for a failed calculation (sqrt(-1) is a quiet NaN), so
// faults are detected from the values: a NaN out of an argument that is no
// NaN is an invalid operation, an infinity out of a finite argument an
// overflow; a conversion to a 32-bit integer checks the range itself. Each
// fault raises erCustomError "Floating Point Exception" and stores nothing.
// A NaN argument passes through the functions quietly, as it does through
// the processor.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "stdlib/stdlib_internal.h"

namespace kest {

namespace {

bool IsFault(long double Arg, long double Result) {
  if (std::isnan(Result)) return !std::isnan(Arg);
  if (std::isinf(Result)) return std::isfinite(Arg);
  return false;
}

long double RealArg(const TStdCall& C) { return GetReal(C.Stack, C.FuncArg(0)); }

// Result := F(argument), or the fault raised.
bool RealFunction(const TStdCall& C, long double (*F)(long double)) {
  const long double E = RealArg(C);
  const long double R = F(E);
  if (IsFault(E, R)) return RaiseCustom(C, kFloatingPointException);
  SetReal(C.Stack, C.Result(), R);
  return true;
}

// An integral value (or NaN) stored as a 32-bit result, or the fault raised
// when it does not fit.
bool StoreIntegral(const TStdCall& C, long double R) {
  if (!(R >= -2147483648.0L && R <= 2147483647.0L)) return RaiseCustom(C, kFloatingPointException);
  SetInt(C.Stack, C.Result(), static_cast<int32_t>(R));
  return true;
}

// E rounded to the nearest integer, a half to the even neighbour, whatever
// the processor's rounding mode. The fraction E - trunc(E) is exact.
long double RoundHalfEven(long double E) {
  const long double T = std::trunc(E);
  const long double Frac = std::fabs(E - T);
  const long double Away = T + (E < 0 ? -1.0L : 1.0L);
  if (Frac > 0.5L) return Away;
  if (Frac == 0.5L && std::fmod(T, 2.0L) != 0) return Away;
  return T;
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// digit* from At: answers them and moves At past them.
std::string_view TakeDigits(std::string_view S, size_t& At) {
  const size_t From = At;
  while (At < S.size() && IsDigit(S[At])) ++At;
  return S.substr(From, At - From);
}

// Whether a number that is out of Extended's range is too large (rather
// than too small): its first significant digit stands at or above the units
// place. Int and Frac are the digits around the point, ExpDigits those of the
// exponent (signed by ExpNegative); a huge exponent saturates.
bool BeyondOne(std::string_view Int, std::string_view Frac, std::string_view ExpDigits, bool ExpNegative) {
  int64_t Exp = 0;
  for (char C : ExpDigits) Exp = std::min<int64_t>(Exp * 10 + (C - '0'), int64_t{1} << 40);
  if (ExpNegative) Exp = -Exp;
  const size_t I = Int.find_first_not_of('0');
  if (I != std::string_view::npos) return static_cast<int64_t>(Int.size() - I) - 1 + Exp >= 0;
  const size_t F = Frac.find_first_not_of('0');
  return F != std::string_view::npos && Exp - static_cast<int64_t>(F) - 1 >= 0;
}

long double Sin(long double E) { return std::sin(E); }
long double Cos(long double E) { return std::cos(E); }
long double Sqrt(long double E) { return std::sqrt(E); }
long double Abs(long double E) { return std::fabs(E); }

}  // namespace

bool ScriptTextToReal(std::string_view S, long double& Value) {
  size_t At = 0;
  while (At < S.size() && S[At] == ' ') ++At;
  bool Negative = false;
  if (At < S.size() && (S[At] == '+' || S[At] == '-')) Negative = S[At++] == '-';
  const size_t Number = At;
  const std::string_view Int = TakeDigits(S, At);
  std::string_view Frac;
  if (At < S.size() && S[At] == '.') {
    ++At;
    Frac = TakeDigits(S, At);
  }
  if (Int.empty() && Frac.empty()) return false;
  std::string_view ExpDigits;
  bool ExpNegative = false;
  if (At < S.size() && (S[At] == 'e' || S[At] == 'E')) {
    ++At;
    if (At < S.size() && (S[At] == '+' || S[At] == '-')) ExpNegative = S[At++] == '-';
    ExpDigits = TakeDigits(S, At);
    if (ExpDigits.empty()) return false;
  }
  if (At != S.size()) return false;
  // The text now matches as a whole and from_chars reads exactly this
  // syntax (without the sign), correctly rounded and without a locale.
  long double V = 0;
  const char* End = S.data() + S.size();
  const std::from_chars_result R = std::from_chars(S.data() + Number, End, V, std::chars_format::general);
  if (R.ec == std::errc::result_out_of_range)
    V = BeyondOne(Int, Frac, ExpDigits, ExpNegative) ? std::numeric_limits<long double>::infinity() : 0.0L;
  else if (R.ec != std::errc() || R.ptr != End)
    return false;
  Value = Negative ? -V : V;
  return true;
}

std::string ScriptRealToText(long double E) {
  if (std::isnan(E)) return "NAN";
  if (std::isinf(E)) return E < 0 ? "-INF" : "INF";
  // The largest Extended has 4933 integer digits; sign, point and decimals
  // add 14.
  char Buf[4960];
  const std::to_chars_result R = std::to_chars(Buf, Buf + sizeof Buf, E, std::chars_format::fixed, 12);
  return std::string(Buf, R.ptr);
}

bool StdSin(const TStdCall& C) { return RealFunction(C, Sin); }
bool StdCos(const TStdCall& C) { return RealFunction(C, Cos); }
bool StdSqrt(const TStdCall& C) { return RealFunction(C, Sqrt); }
bool StdAbs(const TStdCall& C) { return RealFunction(C, Abs); }

bool StdRound(const TStdCall& C) { return StoreIntegral(C, RoundHalfEven(RealArg(C))); }
bool StdTrunc(const TStdCall& C) { return StoreIntegral(C, std::trunc(RealArg(C))); }
// Int is declared with a Longint result: the integer part, truncated toward
// zero, as a 32-bit number.
bool StdInt(const TStdCall& C) { return StoreIntegral(C, std::trunc(RealArg(C))); }

bool StdPi(const TStdCall& C) {
  SetReal(C.Stack, C.Result(), 3.1415926535897932385L);
  return true;
}

// StrToFloat(s: string): Extended -- 0 for a text that is not a number; a
// number too large for Extended is a fault.
bool StdStrToFloat(const TStdCall& C) {
  long double V = 0;
  if (!ScriptTextToReal(StringArg(C, C.FuncArg(0)), V)) V = 0;
  if (std::isinf(V)) return RaiseCustom(C, kFloatingPointException);
  SetReal(C.Stack, C.Result(), V);
  return true;
}

bool StdFloatToStr(const TStdCall& C) {
  StoreString(C, C.Result(), ScriptRealToText(RealArg(C)));
  return true;
}

}  // namespace kest
