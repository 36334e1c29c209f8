// CALC and COMPARE: DoCalc and DoBooleanCalc.
//
// Integer arithmetic is done in unsigned arithmetic of the operation's width
// and wraps; nothing traps (the most negative value div -1 is itself, mod -1
// is 0). Float faults are found by looking at operands and result, since C++
// signals nothing: a NaN out of non-NaN operands (an invalid operation) or an
// infinity out of finite ones, also after rounding to the destination's
// precision (an overflow), is ErMathError; a zero divisor is ErDivideByZero.
#include <cfloat>
#include <cmath>
#include <exception>
#include <new>

#include "exec/exec_internal.h"
#include "format/arith.h"

namespace kest::detail {

namespace {

constexpr bool IsUnsigned32(uint8_t B) { return B == btU8 || B == btU16 || B == btU32; }
constexpr bool IsFloat(uint8_t B) { return B == btSingle || B == btDouble || B == btExtended; }
constexpr bool IsStringBase(uint8_t B) { return B == btString || B == btPChar; }

// The 32-bit form of an integer of U8 .. S32: zero-extended for unsigned
// types, sign-extended for signed ones.
uint32_t Widen32(const TKeValue* V) {
  switch (V->Base) {
    case btU8: return V->U8;
    case btS8: return static_cast<uint32_t>(static_cast<int32_t>(V->S8));
    case btU16: return V->U16;
    case btS16: return static_cast<uint32_t>(static_cast<int32_t>(V->S16));
    default: return V->U32;
  }
}

void Store32(TKeValue* V, uint32_t X) {
  switch (V->Base) {
    case btU8:
    case btS8: V->U8 = static_cast<uint8_t>(X); break;
    case btU16:
    case btS16: V->U16 = static_cast<uint16_t>(X); break;
    default: V->U32 = X; break;
  }
}

TKeException CalcInt32(TKeValue* D, const TKeValue* S, uint8_t Op) {
  const bool Unsigned = IsUnsigned32(D->Base);
  bool Ok = true;
  const uint32_t B = S->Base == btS32 || S->Base == btU32 ? S->U32  // the same bits either way
                     : Unsigned                           ? ValueToUInt(S, Ok)
                                                          : static_cast<uint32_t>(ValueToInt(S, Ok));
  if (!Ok) return ErTypeMismatch;
  uint32_t R;
  if (!kest::IntArith32(Op, Unsigned, Widen32(D), B, R)) return ErDivideByZero;
  Store32(D, R);
  return ErNoError;
}

TKeException CalcInt64(TKeValue* D, const TKeValue* S, uint8_t Op) {
  bool Ok = true;
  const int64_t SB = S->Base == btS64 ? S->S64 : ValueToInt64(S, Ok);
  if (!Ok) return ErTypeMismatch;
  uint64_t R;
  if (!kest::IntArith64(Op, static_cast<uint64_t>(D->S64), static_cast<uint64_t>(SB), R)) return ErDivideByZero;
  D->S64 = static_cast<int64_t>(R);
  return ErNoError;
}

long double RealOf(const TKeValue* V) {
  switch (V->Base) {
    case btSingle: return V->F32;
    case btDouble: return V->F64;
    default: return GetExtended(V);
  }
}

// A real source read straight from its cell; any other through the
// conversion, which also takes integers, Variants and characters.
inline long double RealOperand(const TKeValue* S, bool& Ok) {
  switch (S->Base) {
    case btDouble: return S->F64;
    case btSingle: return S->F32;
    default: return ValueToReal(S, Ok);
  }
}

TKeException CalcReal(TKeValue* D, const TKeValue* S, uint8_t Op) {
  bool Ok = true;
  const long double B = RealOperand(S, Ok);
  if (!Ok) return ErTypeMismatch;
  const long double A = RealOf(D);
  long double R;
  switch (kest::RealArith(Op, A, B, D->Base, R)) {
    case rfNone: break;
    case rfDivideByZero: return ErDivideByZero;
    case rfNoOperator: return ErTypeMismatch;
    default: return ErMathError;  // invalid operation, overflow
  }
  switch (D->Base) {
    case btSingle: D->F32 = static_cast<float>(R); break;
    case btDouble: D->F64 = static_cast<double>(R); break;
    default: SetExtended(D, R); break;
  }
  return ErNoError;
}

TKeException CalcString(TKeValue* D, const TKeValue* S, uint8_t Op) {
  if (Op != coAdd) return ErTypeMismatch;
  bool Ok = true;
  char Scratch;
  const std::string_view Tail = ValueToStringView(S, Scratch, Ok);
  if (!Ok) return ErTypeMismatch;
  return KeStrTryAppend(D->Str, Tail) ? ErNoError : erOutOfMemory;
}

// Step 3 of a comparison where both operands hold a value. The domain:
// strings when l is a string (or a U8 against a string); reals when either
// is a float; signed 64-bit when either is S64; otherwise by l's type.
TKeException CompareValues(const TKeValue* L, const TKeValue* R, uint8_t Op, bool& T) {
  bool Ok = true;
  const uint8_t LB = L->Base;
  if (IsStringBase(LB) || (LB == btU8 && IsStringBase(R->Base))) {
    char LScratch, RScratch;
    const std::string_view A = ValueToStringView(L, LScratch, Ok);
    const std::string_view B = ValueToStringView(R, RScratch, Ok);
    if (!Ok) return ErTypeMismatch;
    T = kest::CompareNumbers(Op, A.compare(B), 0);  // char_traits<char> compares bytes as unsigned
    return ErNoError;
  }
  if (IsFloat(LB) || IsFloat(R->Base)) {
    const long double A = RealOperand(L, Ok), B = RealOperand(R, Ok);
    if (!Ok) return ErTypeMismatch;
    T = kest::CompareNumbers(Op, A, B);
    return ErNoError;
  }
  if (LB == btS64 || R->Base == btS64) {
    const int64_t A = ValueToInt64(L, Ok), B = ValueToInt64(R, Ok);
    if (!Ok) return ErTypeMismatch;
    T = kest::CompareNumbers(Op, A, B);
    return ErNoError;
  }
  switch (LB) {
    case btU8:
    case btU16:
    case btU32: {
      const uint32_t B = ValueToUInt(R, Ok);
      if (!Ok) return ErTypeMismatch;
      T = kest::CompareNumbers(Op, Widen32(L), B);
      return ErNoError;
    }
    case btS8:
    case btS16:
    case btS32: {
      const int32_t B = ValueToInt(R, Ok);
      if (!Ok) return ErTypeMismatch;
      T = kest::CompareNumbers(Op, static_cast<int32_t>(Widen32(L)), B);
      return ErNoError;
    }
    default: return ErTypeMismatch;
  }
}

}  // namespace

bool TKeInterp::DoCalc(TKeValue* Dest, TKeValue* Src, uint8_t Op) {
  if (Op > kLastCalcOp) return Fail(erInvalidOpcodeParameter);
  TKeException E;
  try {
    switch (Dest->Base) {
      case btU8:
      case btS8:
      case btU16:
      case btS16:
      case btU32:
      case btS32: E = CalcInt32(Dest, Src, Op); break;
      case btS64: E = CalcInt64(Dest, Src, Op); break;
      case btSingle:
      case btDouble:
      case btExtended: E = CalcReal(Dest, Src, Op); break;
      case btString:
      case btPChar: E = CalcString(Dest, Src, Op); break;
      default: E = ErTypeMismatch; break;
    }
  } catch (const std::bad_alloc&) {
    E = erOutOfMemory;
  } catch (const std::exception& X) {
    RaiseError(erException, X.what());
    return false;
  }
  if (E != ErNoError) return Fail(E);
  return true;
}

// An operand without a value (the content of an empty Variant) is equal
// only in the sense the engine defines: when l holds nothing, "=" holds and
// "<>" does not, whatever r is; when only r holds nothing, the reverse. Such
// operands have no order.
bool TKeInterp::DoBooleanCalc(TKeValue* Left, TKeValue* Right, TKeValue* Into, uint8_t Op) {
  if (Op > kLastCompareOp) return Fail(erInvalidOpcodeParameter);
  if (Into->Base < btU8 || Into->Base > btS32) return Fail(ErTypeMismatch);
  bool T;
  const bool LNone = Left->Base == kBtNone, RNone = Right->Base == kBtNone;
  if (LNone || RNone) {
    if (Op != cmEQ && Op != cmNE) return Fail(ErTypeMismatch);
    T = (Op == cmEQ) == LNone;
  } else if (const TKeException E = CompareValues(Left, Right, Op, T); E != ErNoError) {
    return Fail(E);
  }
  Into->U32 = 0;
  Into->U8 = T ? 1 : 0;
  return true;
}

}  // namespace kest::detail
