// Integer arithmetic of CALC, written once: the interpreter runs it and the
// compiler's constant folder folds with it, so a folded expression and the
// same expression computed at run time always agree.
//
// Operator numbers are the CALC sub-codes (TKeCalcOp; the compiler's
// expression operators use the same numbers). Integer arithmetic never
// checks overflow: results wrap.
#pragma once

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

}  // namespace kest
