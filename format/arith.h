// Arithmetic of CALC, written once: the interpreter runs it and the
// compiler's constant folder folds with it, so a folded expression and the
// same expression computed at run time always agree.
//
// Operator numbers are the CALC sub-codes (TKeCalcOp; the compiler's
// expression operators use the same numbers). Integer arithmetic never
// checks overflow: results wrap.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "format/format.h"

namespace kest {

// Op on the 32-bit forms of two integers (U8 .. S32, narrower ones zero- or
// sign-extended by their signedness). Division and remainder are unsigned
// or signed as Unsigned says (truncated toward zero, the remainder takes the
// dividend's sign; the most negative value div -1 is itself, mod -1 is 0);
// SHL and SHR shift the 32-bit form by the count modulo 32, SHR logically.
// The caller cuts R to its width. False (R untouched): division by zero.
constexpr bool IntArith32(uint8_t Op, bool Unsigned, uint32_t A, uint32_t B, uint32_t& R) {
  const auto SA = static_cast<int32_t>(A), SB = static_cast<int32_t>(B);
  switch (Op) {
    case coAdd: R = A + B; return true;
    case coSub: R = A - B; return true;
    case coMul: R = A * B; return true;
    case coDiv:
      if (B == 0) return false;
      R = Unsigned ? A / B : (SB == -1 ? 0u - A : static_cast<uint32_t>(SA / SB));
      return true;
    case coMod:
      if (B == 0) return false;
      R = Unsigned ? A % B : (SB == -1 ? 0u : static_cast<uint32_t>(SA % SB));
      return true;
    case coShl: R = A << (B & 31); return true;
    case coShr: R = A >> (B & 31); return true;
    case coAnd: R = A & B; return true;
    case coOr: R = A | B; return true;
    default: R = A ^ B; return true;
  }
}

// Op on two S64 values (their bits in A and B): signed division and
// remainder as above; a shift count of 64 or more (a negative one too) gives
// 0. False (R untouched): division by zero.
constexpr bool IntArith64(uint8_t Op, uint64_t A, uint64_t B, uint64_t& R) {
  const auto SA = static_cast<int64_t>(A), SB = static_cast<int64_t>(B);
  switch (Op) {
    case coAdd: R = A + B; return true;
    case coSub: R = A - B; return true;
    case coMul: R = A * B; return true;
    case coDiv:
      if (B == 0) return false;
      R = SB == -1 ? 0u - A : static_cast<uint64_t>(SA / SB);
      return true;
    case coMod:
      if (B == 0) return false;
      R = SB == -1 ? 0u : static_cast<uint64_t>(SA % SB);
      return true;
    case coShl: R = B >= 64 ? 0 : A << B; return true;
    case coShr: R = B >= 64 ? 0 : A >> B; return true;
    case coAnd: R = A & B; return true;
    case coOr: R = A | B; return true;
    default: R = A ^ B; return true;
  }
}

// What real arithmetic answers besides a value.
enum TKeRealFault : uint8_t {
  rfNone = 0,
  rfDivideByZero,  // a zero divisor (whatever the dividend)
  rfInvalid,       // a NaN out of operands that are not NaN
  rfOverflow,      // an infinity out of finite operands, or a finite result
                   // beyond the destination's range
  rfNoOperator,    // Op is not + - * /
};

// Op (+ - * /) on two reals, computed in Extended and checked for the
// destination's precision Dest (btSingle, btDouble, btExtended). C++ signals
// no float fault, so faults are read off operands and result: see
// TKeRealFault. R (untouched on a fault) is the result before rounding to
// Dest; the caller stores it at Dest's precision.
inline TKeRealFault RealArith(uint8_t Op, long double A, long double B, uint8_t Dest, long double& R) {
  long double V;
  switch (Op) {
    case coAdd: V = A + B; break;
    case coSub: V = A - B; break;
    case coMul: V = A * B; break;
    case coDiv:
      if (B == 0) return rfDivideByZero;
      V = A / B;
      break;
    default: return rfNoOperator;
  }
  if (std::isnan(V) && !std::isnan(A) && !std::isnan(B)) return rfInvalid;
  if (std::isinf(V) && std::isfinite(A) && std::isfinite(B)) return rfOverflow;
  const bool Narrow = (Dest == btSingle && std::fabs(V) > FLT_MAX) || (Dest == btDouble && std::fabs(V) > DBL_MAX);
  if (std::isfinite(V) && Narrow) return rfOverflow;
  R = V;
  return rfNone;
}

// Comparison sub-code Cmp (>= <= > < <> =) on two numbers of one domain,
// with the machine's own operators: an unordered pair (a NaN) answers false
// for every comparison but <>.
template <typename T>
constexpr bool CompareNumbers(uint8_t Cmp, T A, T B) {
  switch (Cmp) {
    case cmGE: return A >= B;
    case cmLE: return A <= B;
    case cmGT: return A > B;
    case cmLT: return A < B;
    case cmNE: return A != B;
    default: return A == B;
  }
}

}  // namespace kest
