// Folding one operator on two constants, exactly as the interpreter computes
// it on variables of the left operand's type (format/arith.h holds the
// arithmetic both use): integers wrap at their width (no undefined
// behaviour: everything is computed in unsigned arithmetic), division
// truncates toward zero, shift counts are taken modulo 32 (S64: 64 or more
// gives 0), comparisons with an S64 on either side are made in 64 bits, reals
// are computed in Extended, checked and stored at the left operand's
// precision and compared with NaN unordered, strings compare byte-wise.
// Pairings the expression compiler refuses are refused here too
// (ceTypeMismatch at the right operand), so folding never answers an
// unchanged left operand or a silent false. An integer left operand takes
// only an integer right one, so «1 + 2.5» and «1 < 2.5» are refused between
// constants (the left operand's type decides), while «2.5 + 1» folds.
#include <cstring>

#include "compiler/compiler_internal.h"
#include "compiler/kest_compiler.h"
#include "format/arith.h"

namespace kest {

using namespace kestc;

namespace {

const TKestType* TypeAt(const TKestTypeList& L, uint32_t No) {
  return No < L.size() ? TKestPascalCompiler::ResolveAlias(L[No].get()) : nullptr;
}
const TKestType* TypeAt(const TKestUsedTypeList& L, uint32_t No) {
  return No < L.size() ? TKestPascalCompiler::ResolveAlias(L[No]) : nullptr;
}

bool IsIntegerType(uint8_t B) { return TKestPascalCompiler::IsIntegerType(B); }
bool IsRealType(uint8_t B) { return TKestPascalCompiler::IsRealType(B); }
std::string Int32Bytes(int32_t V) { return TKestPascalCompiler::Int32Bytes(V); }
bool IsInt32Type(uint8_t B) { return B >= btU8 && B <= btS32; }
bool IsUnsigned(uint8_t B) { return B == btU8 || B == btU16 || B == btU32; }
bool IsStringType(uint8_t B) { return B == btString || B == btPChar; }

int WidthOf(uint8_t B) { return ConstDataWidth(B); }

// The value bytes read as a little-endian number of the type's width; a
// host constant's short data reads as zero-padded, longer data is cut.
uint64_t RawBits(const std::string& Data, uint8_t B) {
  const int W = WidthOf(B);
  uint64_t V = 0;
  if (W > 0) std::memcpy(&V, Data.data(), Data.size() < static_cast<size_t>(W) ? Data.size() : (W > 8 ? 8 : W));
  return V;
}

// 32-bit form of an integer: 8- and 16-bit values zero- or sign-extended by
// signedness, S64 cut to its low half.
uint32_t Int32Of(const std::string& Data, uint8_t B) {
  const uint64_t R = RawBits(Data, B);
  switch (B) {
    case btS8: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(R)));
    case btS16: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(R)));
    default: return static_cast<uint32_t>(R);
  }
}

// 64-bit form: as the 32-bit one, U32 zero-extended, S32 sign-extended.
int64_t Int64Of(const std::string& Data, uint8_t B) {
  if (B == btS64) return static_cast<int64_t>(RawBits(Data, B));
  const uint32_t V = Int32Of(Data, B);
  return IsUnsigned(B) ? static_cast<int64_t>(V) : static_cast<int64_t>(static_cast<int32_t>(V));
}

long double RealOf(const std::string& Data, uint8_t B) {
  switch (B) {
    case btSingle: {
      float F;
      const uint32_t Bits = static_cast<uint32_t>(RawBits(Data, B));
      std::memcpy(&F, &Bits, 4);
      return F;
    }
    case btDouble: {
      double D;
      const uint64_t Bits = RawBits(Data, B);
      std::memcpy(&D, &Bits, 8);
      return D;
    }
    case btExtended: return BytesToExtended(FitConstData(Data, 10));
    case btS64: return static_cast<long double>(static_cast<int64_t>(RawBits(Data, B)));  // exact: 64 mantissa bits
    default:
      return IsUnsigned(B) ? static_cast<long double>(Int32Of(Data, B))
                           : static_cast<long double>(static_cast<int32_t>(Int32Of(Data, B)));
  }
}

std::string IntBytes(uint64_t V, uint8_t B) {
  std::string S(8, '\0');
  std::memcpy(S.data(), &V, 8);
  S.resize(static_cast<size_t>(WidthOf(B)));
  return S;
}

std::string RealBytes(long double V, uint8_t B) {
  std::string S;
  if (B == btSingle) {
    const float F = static_cast<float>(V);
    S.assign(reinterpret_cast<const char*>(&F), 4);
  } else if (B == btDouble) {
    const double D = static_cast<double>(V);
    S.assign(reinterpret_cast<const char*>(&D), 8);
  } else {
    S = ExtendedToBytes(V);
  }
  return S;
}

bool CompareHolds(uint8_t Op, int Cmp) {
  switch (Op) {
    case eoGE: return Cmp >= 0;
    case eoLE: return Cmp <= 0;
    case eoGT: return Cmp > 0;
    case eoLT: return Cmp < 0;
    case eoNE: return Cmp != 0;
    default: return Cmp == 0;
  }
}

template <class T>
int Three(T A, T B) {
  return A < B ? -1 : (A > B ? 1 : 0);
}

// The Boolean and String types in the numbering of the list folded in.
uint32_t BooleanTypeIn(TKestPascalCompiler& C, const TKestTypeList&) { return C.BooleanType(); }
uint32_t BooleanTypeIn(TKestPascalCompiler& C, const TKestUsedTypeList&) {
  return static_cast<uint32_t>(C.UseType(static_cast<int32_t>(C.BooleanType())));
}
uint32_t StringTypeIn(TKestPascalCompiler&, const TKestTypeList&) { return ptString; }
uint32_t StringTypeIn(TKestPascalCompiler& C, const TKestUsedTypeList&) {
  return static_cast<uint32_t>(C.FindUsedBaseType(btString));
}

template <class TList>
void SetConstBooleanIn(TKestPascalCompiler& C, const TList& List, TKeRVariant& V, bool Value) {
  V.TypeNo = BooleanTypeIn(C, List);
  V.Data = Int32Bytes(Value ? 1 : 0);
}

// The error Code at the current token / at source offset Pos; false.
bool Fail(TKestPascalCompiler& C, TKestErrorCode Code, std::string_view Param = {}) {
  C.MakeError("", Code, Param);
  return false;
}
bool FailAt(TKestPascalCompiler& C, TKestErrorCode Code, uint32_t Pos) {
  C.MakeError("", Code, {})->Position = Pos;
  return false;
}

// One folding operation: the operands, their base types and the error
// position; one routine per kind of left operand.
struct TConstFold {
  TKestPascalCompiler& C;
  TKeRVariant& Left;
  const uint8_t Op;
  const TKeRVariant& Right;
  const TKestType* LT;
  const TKestType* RT;
  const uint32_t Position;
  const uint8_t LB = LT->BaseType, RB = RT->BaseType;
  const bool Compare = Op >= kFirstCompareOperator;
  const std::string& LD = Left.Data;
  const std::string& RD = Right.Data;

  bool Mismatch() const { return FailAt(C, ceTypeMismatch, Position); }
  template <class TList>
  bool Int32(const TList& List);
  template <class TList>
  bool Int64(const TList& List);
  template <class TList>
  bool Real(const TList& List);
  template <class TList>
  bool String(const TList& List);
  template <class TList>
  bool Char(const TList& List);
  template <class TList>
  bool Enum(const TList& List);
};

template <class TList>
bool TConstFold::Int32(const TList& List) {
  if (!IsIntegerType(RB)) return Mismatch();
  // An S64 on the right is compared in 64 bits, as the interpreter does.
  if (Compare && RB == btS64) return Int64(List);
  const uint32_t L = Int32Of(LD, LB), R = Int32Of(RD, RB);
  if (Compare) {
    const int Cmp = IsUnsigned(LB) ? Three(L, R) : Three(static_cast<int32_t>(L), static_cast<int32_t>(R));
    SetConstBooleanIn(C, List, Left, CompareHolds(Op, Cmp));
    return true;
  }
  uint32_t Out;
  if (!kest::IntArith32(Op, IsUnsigned(LB), L, R, Out)) return Fail(C, ceDivideByZero);
  Left.Data = IntBytes(Out, LB);
  return true;
}

template <class TList>
bool TConstFold::Int64(const TList& List) {
  if (!IsIntegerType(RB)) return Mismatch();
  const int64_t L = Int64Of(LD, LB), R = Int64Of(RD, RB);
  if (Compare) {
    SetConstBooleanIn(C, List, Left, CompareHolds(Op, Three(L, R)));
    return true;
  }
  uint64_t Out;
  if (!kest::IntArith64(Op, static_cast<uint64_t>(L), static_cast<uint64_t>(R), Out)) return Fail(C, ceDivideByZero);
  Left.Data = IntBytes(Out, LB);
  return true;
}

template <class TList>
bool TConstFold::Real(const TList& List) {
  // The interpreter converts the right operand with its real conversion,
  // which takes every integer and real type.
  if (!IsIntegerType(RB) && !IsRealType(RB)) return Mismatch();
  const long double L = RealOf(LD, LB), R = RealOf(RD, RB);
  if (Compare) {
    SetConstBooleanIn(C, List, Left, CompareNumbers(static_cast<uint8_t>(Op - kFirstCompareOperator), L, R));
    return true;
  }
  long double Out = 0;
  switch (RealArith(Op, L, R, LB, Out)) {
    case rfNone: break;
    // 0 / 0 is an invalid operation rather than a division by zero here.
    case rfDivideByZero:
      return L == 0 ? Fail(C, ceMathError, "Invalid floating point operation") : Fail(C, ceDivideByZero);
    case rfInvalid: return Fail(C, ceMathError, "Invalid floating point operation");
    case rfOverflow: return Fail(C, ceMathError, "Floating point overflow");
    default: return Mismatch();
  }
  Left.Data = RealBytes(Out, LB);
  return true;
}

template <class TList>
bool TConstFold::String(const TList& List) {
  if (Op == eoAdd) {
    if (IsStringType(RB)) {
      Left.Data += RD;
    } else if (RB == btChar || RB == btU8) {
      Left.Data += FitConstData(RD, 1);
    } else {
      return Mismatch();
    }
    return true;
  }
  if (!Compare || (!IsStringType(RB) && RB != btChar)) return Mismatch();
  const std::string R = IsStringType(RB) ? RD : FitConstData(RD, 1);
  SetConstBooleanIn(C, List, Left, CompareHolds(Op, LD.compare(R)));
  return true;
}

template <class TList>
bool TConstFold::Char(const TList& List) {
  const std::string L = FitConstData(LD, 1);
  if (Op == eoAdd && (RB == btChar || IsStringType(RB))) {
    Left.Data = L + (RB == btChar ? FitConstData(RD, 1) : RD);
    Left.TypeNo = RB == btChar ? StringTypeIn(C, List) : Right.TypeNo;
    return true;
  }
  if (RB == btChar && (Op == eoEQ || Op == eoNE)) {
    SetConstBooleanIn(C, List, Left, CompareHolds(Op, L.compare(FitConstData(RD, 1))));
    return true;
  }
  if (Compare && IsStringType(RB)) {
    SetConstBooleanIn(C, List, Left, CompareHolds(Op, L.compare(RD)));
    return true;
  }
  return Mismatch();
}

// Enumerations: = and <> within one type; AND, OR, XOR of Booleans.
template <class TList>
bool TConstFold::Enum(const TList& List) {
  const uint32_t L = static_cast<uint32_t>(RawBits(LD, LB)), R = static_cast<uint32_t>(RawBits(RD, RB));
  if (Op == eoAnd || Op == eoOr || Op == eoXor) {
    const uint32_t B = BooleanTypeIn(C, List);
    if (Left.TypeNo != B || Right.TypeNo != B) return Mismatch();
    uint32_t Out;
    kest::IntArith32(Op, true, L, R, Out);
    Left.Data = Int32Bytes(static_cast<int32_t>(Out));
    return true;
  }
  if ((Op == eoEQ || Op == eoNE) && RT == LT) {
    SetConstBooleanIn(C, List, Left, CompareHolds(Op, Three(L, R)));
    return true;
  }
  return Mismatch();
}

template <class TList>
bool EvalConstOpIn(TKestPascalCompiler& C, const TList& List, TKeRVariant& Left, uint8_t Op, const TKeRVariant& Right,
                   uint32_t Position) {
  const TKestType* LT = TypeAt(List, Left.TypeNo);
  const TKestType* RT = TypeAt(List, Right.TypeNo);
  if (LT == nullptr || RT == nullptr || Op > eoEQ) return FailAt(C, ceTypeMismatch, Position);
  TConstFold F{C, Left, Op, Right, LT, RT, Position};
  const uint8_t LB = LT->BaseType;
  if (IsInt32Type(LB)) return F.Int32(List);
  if (LB == btS64) return F.Int64(List);
  if (IsRealType(LB)) return F.Real(List);
  if (IsStringType(LB)) return F.String(List);
  if (LB == btChar) return F.Char(List);
  if (LB == btEnum) return F.Enum(List);
  return F.Mismatch();
}

// ---- Accessors ------------------------------------------------------------------
// Each clears Ok on failure and leaves it alone on success.

template <class TList>
uint32_t GetConstUIntIn(const TList& List, const TKeRVariant& C, bool& Ok) {
  const TKestType* T = TypeAt(List, C.TypeNo);
  if (T == nullptr || !IsInt32Type(T->BaseType)) {
    Ok = false;
    return 0;
  }
  return Int32Of(C.Data, T->BaseType);
}

template <class TList>
long double GetConstRealIn(const TList& List, const TKeRVariant& C, bool& Ok) {
  const TKestType* T = TypeAt(List, C.TypeNo);
  if (T == nullptr || (!IsInt32Type(T->BaseType) && !IsRealType(T->BaseType))) {
    Ok = false;
    return 0;
  }
  return RealOf(C.Data, T->BaseType);
}

template <class TList>
std::string GetConstStringIn(const TList& List, const TKeRVariant& C, bool& Ok) {
  const TKestType* T = TypeAt(List, C.TypeNo);
  if (T == nullptr || (!IsStringType(T->BaseType) && T->BaseType != btChar)) {
    Ok = false;
    return std::string();
  }
  return T->BaseType == btChar ? FitConstData(C.Data, 1) : C.Data;
}

}  // namespace

bool TKestPascalCompiler::EvalConstOp(const TKestTypeList& TypeList, TKeRVariant& Left, uint8_t Op,
                                      const TKeRVariant& Right, uint32_t Position) {
  return EvalConstOpIn(*this, TypeList, Left, Op, Right, Position);
}

bool TKestPascalCompiler::EvalConstOp(const TKestUsedTypeList& TypeList, TKeRVariant& Left, uint8_t Op,
                                      const TKeRVariant& Right, uint32_t Position) {
  return EvalConstOpIn(*this, TypeList, Left, Op, Right, Position);
}

void TKestPascalCompiler::SetConstBoolean(const TKestTypeList& TypeList, TKeRVariant& C, bool Value) {
  SetConstBooleanIn(*this, TypeList, C, Value);
}

void TKestPascalCompiler::SetConstBoolean(const TKestUsedTypeList& TypeList, TKeRVariant& C, bool Value) {
  SetConstBooleanIn(*this, TypeList, C, Value);
}

uint32_t TKestPascalCompiler::GetConstUInt(const TKestTypeList& L, const TKeRVariant& C, bool& Ok) const {
  return GetConstUIntIn(L, C, Ok);
}
uint32_t TKestPascalCompiler::GetConstUInt(const TKestUsedTypeList& L, const TKeRVariant& C, bool& Ok) const {
  return GetConstUIntIn(L, C, Ok);
}
int32_t TKestPascalCompiler::GetConstInt(const TKestTypeList& L, const TKeRVariant& C, bool& Ok) const {
  return static_cast<int32_t>(GetConstUIntIn(L, C, Ok));
}
int32_t TKestPascalCompiler::GetConstInt(const TKestUsedTypeList& L, const TKeRVariant& C, bool& Ok) const {
  return static_cast<int32_t>(GetConstUIntIn(L, C, Ok));
}
long double TKestPascalCompiler::GetConstReal(const TKestTypeList& L, const TKeRVariant& C, bool& Ok) const {
  return GetConstRealIn(L, C, Ok);
}
long double TKestPascalCompiler::GetConstReal(const TKestUsedTypeList& L, const TKeRVariant& C, bool& Ok) const {
  return GetConstRealIn(L, C, Ok);
}
std::string TKestPascalCompiler::GetConstString(const TKestTypeList& L, const TKeRVariant& C, bool& Ok) const {
  return GetConstStringIn(L, C, Ok);
}
std::string TKestPascalCompiler::GetConstString(const TKestUsedTypeList& L, const TKeRVariant& C, bool& Ok) const {
  return GetConstStringIn(L, C, Ok);
}

}  // namespace kest
