// The interpreter loop: every opcode, operand decoding, CALC and COMPARE,
// calls of script and host procedures, and the errors that stop an
// instruction.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

#include "tests/exec/interp_fixture.h"

namespace kest {

namespace interp_test {
namespace {

using kasm::ConstDouble;
using kasm::ConstS32;
using kasm::ConstStr;
using kasm::Elem;
using kasm::ElemVar;
using kasm::Local;
using kasm::Param;
using kasm::Var;

// Assembles small modules, runs them in the executor and checks the globals or the error they
// leave. A test adds globals and writes instructions to the main procedure, and the module is then
// loaded and run. Cases that must end normally go through ExpectRunsClean, and cases that must
// fail go through ExpectStopsWith, which also counts live values. Tables of operand values drive
// the arithmetic, comparison and bad-code tests, while single tests cover jumps, the stack,
// pointers and host routines. The closing test builds random modules without the fixture.
class InterpTest : public TKeInterpTest {
 protected:
  // Turns a base type into the number of a type registered in the test module. A base not listed
  // here quietly becomes Variant, so a new base needs its own case.
  uint32_t TypeOf(uint8_t Base) const {
    switch (Base) {
      case btU8: return tU8;
      case btS8: return tS8;
      case btU16: return tU16;
      case btS16: return tS16;
      case btU32: return tU32;
      case btS32: return tS32;
      case btSingle: return tSingle;
      case btDouble: return tDouble;
      case btExtended: return tExtended;
      case btString: return tString;
      case btPChar: return tPChar;
      case btS64: return tS64;
      default: return tVariant;
    }
  }

  // A constant operand of the given base type holding X.
  kasm::Operand Num(uint8_t Base, long double X) const {
    // X must fit the chosen type. A base without a case below, a string included, ends up as an
    // Extended constant.
    const uint32_t T = TypeOf(Base);
    switch (Base) {
      // The unsigned cases go through int64_t because converting a negative floating value
      // straight to an unsigned type is undefined in C++. For btU32, -1 becomes 4294967295 this
      // way.
      case btU8: return kasm::ConstU8(T, static_cast<uint8_t>(static_cast<int64_t>(X)));
      case btS8: return kasm::ConstS8(T, static_cast<int8_t>(X));
      case btU16: return kasm::ConstU16(T, static_cast<uint16_t>(static_cast<int64_t>(X)));
      case btS16: return kasm::ConstS16(T, static_cast<int16_t>(X));
      case btU32: return kasm::ConstU32(T, static_cast<uint32_t>(static_cast<int64_t>(X)));
      case btS32: return kasm::ConstS32(T, static_cast<int32_t>(static_cast<int64_t>(X)));
      case btS64: return kasm::ConstS64(T, static_cast<int64_t>(X));
      case btSingle: return kasm::ConstSingle(T, static_cast<float>(X));
      case btDouble: return kasm::ConstDouble(T, static_cast<double>(X));
      default: return kasm::ConstExtended(T, X);
    }
  }

  // Runs the main procedure and expects the run to stop with Code; then
  // releases the stack and checks that no value leaked.
  void ExpectStopsWith(TKeException Code) {
    Load();
    // Counted after loading, so the globals belong to the baseline and only values made by the run
    // can show up as a leak.
    const uint32_t Baseline = Live();
    // A script error does not make RunScript answer false; it is found in ExceptionCode, and the
    // executor stays paused with its stack kept.
    EXPECT_TRUE(E->RunScript());
    EXPECT_EQ(E->ExceptionCode(), Code) << ExceptionName(E->ExceptionCode());
    EXPECT_EQ(E->Status(), isPaused);
    // The values still on the stack are live until Stop releases them, so the count would be too
    // high before this call.
    E->Stop();
    EXPECT_EQ(Live(), Baseline);
  }

  // A main procedure that returns leaves the executor loaded rather than paused, which is what
  // tells a normal end from an error stop here.
  void ExpectRunsClean() {
    EXPECT_TRUE(Run());
    EXPECT_EQ(E->ExceptionCode(), ErNoError) << ExceptionName(E->ExceptionCode());
    EXPECT_EQ(E->Status(), isLoaded);
  }
};

// Typed as TKeException so that it fits the Err column of the tables.
constexpr TKeException kOk = ErNoError;

// Encodes a number as the module format does, for tests that put instructions or operands together
// by hand.
std::string U32(uint32_t V) {
  std::string S;
  AppendU32(S, V);
  return S;
}

TEST_F(InterpTest, MainOfOneRetEndsLoadedWithoutError) {
  Main().Ret();
  ExpectRunsClean();
}

// The assignment itself succeeds; the error comes when the next opcode is fetched past the last
// byte.
TEST_F(InterpTest, EndOfCodeWithoutRetIsOutOfRange) {
  const uint32_t G0 = M.AddVar(tS32);
  Main().Assign(Var(G0), ConstS32(tS32, 1));
  ExpectStopsWith(ErOutOfRange);
}

// ---- Integer CALC ---------------------------------------------------------------

struct TIntCalc {
  const char* Name;
  uint8_t Dest;
  // Init is loaded into the destination global first, and the operator then combines it with Value
  // in place.
  int64_t Init;
  uint8_t Op;
  uint8_t Src;
  int64_t Value;
  // Not looked at when Err names an error.
  int64_t Expect;
  TKeException Err;
};

// The most negative values get rows of their own because dividing them by -1 overflows, which C++
// leaves undefined. The expected answers are the value itself for div and 0 for mod.
constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Results are cut to the destination's width: 250 + 10 = 260 leaves 4 in a U8, and 300 * 300 =
// 90000 leaves 24464 in a U16. The destination also decides signedness, so 7 div -1 in a U32 is 7
// div 4294967295 = 0. A narrow value is sign-extended to 32 bits before a logical shift: S8 -128
// is FFFFFF80, shifted by 1 it is 7FFFFFC0, and the low byte C0 is -64. Shift counts wrap at 32
// for 32-bit work, so 33 acts as 1, but for S64 a count of 64 or a negative one gives 0.
const TIntCalc kIntCalcs[] = {
    {"U8AddWraps", btU8, 250, coAdd, btU8, 10, 4, kOk},
    {"S32DivTruncates", btS32, -7, coDiv, btS32, -2, 3, kOk},
    {"S32ModHasSignOfDividend", btS32, -7, coMod, btS32, -2, -1, kOk},
    {"U32DivByMinusOneIsUnsigned", btU32, 7, coDiv, btS32, -1, 0, kOk},
    {"S8ShrIsLogicalOfSignExtended", btS8, -128, coShr, btU8, 1, -64, kOk},
    {"S8ShrBy31", btS8, -128, coShr, btU8, 31, 1, kOk},
    {"S32ShrIsLogical", btS32, -1, coShr, btS32, 28, 15, kOk},
    {"S32ShlCountModulo32", btS32, 1, coShl, btS32, 33, 2, kOk},
    {"S32ShlNegativeCountIsUnsigned", btS32, 1, coShl, btS32, -1, kMin32, kOk},
    {"S32MostNegativeDivMinusOneIsItself", btS32, kMin32, coDiv, btS32, -1, kMin32, kOk},
    {"S32MostNegativeModMinusOneIsZero", btS32, kMin32, coMod, btS32, -1, 0, kOk},
    {"S16MostNegativeDivMinusOneCutToWidth", btS16, -32768, coDiv, btS8, -1, -32768, kOk},
    {"S32AddWraps", btS32, 2147483647, coAdd, btS32, 1, kMin32, kOk},
    {"S32MulWraps", btS32, kMin32, coMul, btS32, -1, kMin32, kOk},
    {"U16MulKeepsLowBits", btU16, 300, coMul, btU16, 300, 24464, kOk},
    {"U8And", btU8, 0xF0, coAnd, btU8, 0x3C, 0x30, kOk},
    {"U8Or", btU8, 0xF0, coOr, btU8, 0x3C, 0xFC, kOk},
    {"U8Xor", btU8, 0xF0, coXor, btU8, 0x3C, 0xCC, kOk},
    {"S32SubMixedWidths", btS32, 5, coSub, btS8, -3, 8, kOk},
    {"S32DivByZero", btS32, 5, coDiv, btS32, 0, 0, ErDivideByZero},
    {"U8ModByZero", btU8, 5, coMod, btU8, 0, 0, ErDivideByZero},
    {"S32FromDoubleMismatch", btS32, 5, coAdd, btDouble, 1, 0, ErTypeMismatch},
    {"OpAboveNineInvalid", btS32, 5, 10, btS32, 1, 0, erInvalidOpcodeParameter},
    {"S64MostNegativeDivMinusOne", btS64, kMin64, coDiv, btS64, -1, kMin64, kOk},
    {"S64MostNegativeModMinusOne", btS64, kMin64, coMod, btS64, -1, 0, kOk},
    {"S64AddWraps", btS64, kMax64, coAdd, btS64, 1, kMin64, kOk},
    {"S64ShlBy63", btS64, 1, coShl, btS64, 63, kMin64, kOk},
    {"S64ShlBy64IsZero", btS64, 1, coShl, btS64, 64, 0, kOk},
    {"S64ShrBy64IsZero", btS64, -1, coShr, btS64, 64, 0, kOk},
    {"S64ShlNegativeCountIsZero", btS64, 1, coShl, btS32, -1, 0, kOk},
    {"S64ShrIsLogical", btS64, -1, coShr, btS64, 60, 15, kOk},
    {"S64AddSignExtendsS32", btS64, 5000000000, coAdd, btS32, -1, 4999999999, kOk},
    {"S64AddZeroExtendsU32", btS64, 1, coAdd, btU32, 4294967295, 4294967296, kOk},
    {"S64DivByZero", btS64, 1, coDiv, btS64, 0, 0, ErDivideByZero},
    {"S64FromDoubleMismatch", btS64, 1, coAdd, btDouble, 1, 0, ErTypeMismatch},
};

class IntCalcTest : public InterpTest, public ::testing::WithParamInterface<TIntCalc> {};

// Each row becomes a three-instruction program: load Init, apply the operator, return.
TEST_P(IntCalcTest, Computes) {
  const TIntCalc& C = GetParam();
  const uint32_t G0 = M.AddVar(TypeOf(C.Dest));
  Main()
      .Assign(Var(G0), Num(C.Dest, static_cast<long double>(C.Init)))
      .Calc(C.Op, Var(G0), Num(C.Src, static_cast<long double>(C.Value)))
      .Ret();
  // An error row ends here, because its Expect holds only a filler.
  if (C.Err != ErNoError) {
    ExpectStopsWith(C.Err);
    return;
  }
  ExpectRunsClean();
  bool Ok = true;
  // Widening to 64 bits lets one column serve every width, with the sign kept for signed types.
  EXPECT_EQ(ValueToInt64(G(G0), Ok), C.Expect);
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, IntCalcTest, ::testing::ValuesIn(kIntCalcs),
                         [](const auto& I) { return std::string(I.param.Name); });

// ---- Float CALC -----------------------------------------------------------------

struct TRealCalc {
  const char* Name;
  uint8_t Dest;
  long double Init;
  uint8_t Op;
  uint8_t Src;
  long double Value;
  // Held as long double so that Extended results compare at full precision.
  long double Expect;
  TKeException Err;
};

constexpr long double kInf = std::numeric_limits<long double>::infinity();
const long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// A result is checked against the range of the destination: 1e38 * 100 = 1e40 can be computed in
// long double but exceeds a Single, so storing it is a math error. Infinity alone is no fault, and
// adding 1 keeps it, while infinity minus infinity is invalid. A zero divisor is reported as such
// even when the dividend is zero. The operators mod and shl have no meaning for reals and count as
// a type mismatch.
const TRealCalc kRealCalcs[] = {
    {"DoublePlusS32", btDouble, 1, coAdd, btS32, 2, 3, kOk},
    {"DoublePlusS64", btDouble, 1, coAdd, btS64, 4, 5, kOk},
    {"ExtendedThird", btExtended, 1, coDiv, btExtended, 3, 1.0L / 3, kOk},
    {"SingleRoundsToItsPrecision", btSingle, 1, coDiv, btS32, 3, static_cast<float>(1.0L / 3), kOk},
    {"DoubleDivByZero", btDouble, 1, coDiv, btDouble, 0, 0, ErDivideByZero},
    {"ZeroByZeroIsDivByZero", btDouble, 0, coDiv, btS32, 0, 0, ErDivideByZero},
    {"DoubleOverflow", btDouble, 1e308, coMul, btDouble, 10, 0, ErMathError},
    {"SingleOverflowOnRounding", btSingle, 1e38, coMul, btS32, 100, 0, ErMathError},
    {"InfMinusInfIsInvalid", btDouble, kInf, coSub, btDouble, kInf, 0, ErMathError},
    {"InfPlusOneStaysInf", btDouble, kInf, coAdd, btS32, 1, kInf, kOk},
    {"DoubleModMismatch", btDouble, 1, coMod, btDouble, 1, 0, ErTypeMismatch},
    {"DoubleShlMismatch", btDouble, 1, coShl, btS32, 1, 0, ErTypeMismatch},
};

class RealCalcTest : public InterpTest, public ::testing::WithParamInterface<TRealCalc> {};

TEST_P(RealCalcTest, Computes) {
  const TRealCalc& C = GetParam();
  const uint32_t G0 = M.AddVar(TypeOf(C.Dest));
  Main().Assign(Var(G0), Num(C.Dest, C.Init)).Calc(C.Op, Var(G0), Num(C.Src, C.Value)).Ret();
  if (C.Err != ErNoError) {
    ExpectStopsWith(C.Err);
    return;
  }
  ExpectRunsClean();
  bool Ok = true;
  // Exact equality is intended: the Single row's expectation is rounded to float in the table,
  // just as the stored result is.
  EXPECT_EQ(ValueToReal(G(G0), Ok), C.Expect);
}

INSTANTIATE_TEST_SUITE_P(Table, RealCalcTest, ::testing::ValuesIn(kRealCalcs),
                         [](const auto& I) { return std::string(I.param.Name); });

// NaN is not equal to itself, so the table's equality check could not express this case.
TEST_F(InterpTest, NaNOperandPropagatesWithoutError) {
  const uint32_t G0 = M.AddVar(tDouble);
  Main().Assign(Var(G0), Num(btDouble, kNaN)).Calc(coAdd, Var(G0), ConstS32(tS32, 1)).Ret();
  ExpectRunsClean();
  EXPECT_TRUE(std::isnan(G(G0)->F64));
}

// ---- String CALC ----------------------------------------------------------------

TEST_F(InterpTest, StringPlusAppendsStringsAndCharacters) {
  const uint32_t S = M.AddVar(tString), P = M.AddVar(tPChar), Twice = M.AddVar(tString);
  // S grows from "ab" by character 99, which is "c", and then by "de" to "abcde". Appending Twice
  // to itself needs the source bytes to stay readable while the destination grows; the answer must
  // be "abab".
  Main()
      .Assign(Var(S), ConstStr(tString, "ab"))
      .Calc(coAdd, Var(S), kasm::ConstU8(tU8, 99))
      .Calc(coAdd, Var(S), ConstStr(tString, "de"))
      .Assign(Var(P), ConstStr(tString, "x"))
      .Calc(coAdd, Var(P), Var(S))
      .Assign(Var(Twice), ConstStr(tString, "ab"))
      .Calc(coAdd, Var(Twice), Var(Twice))  // the source is the destination itself
      .Ret();
  ExpectRunsClean();
  EXPECT_EQ(GStr(S), "abcde");
  EXPECT_EQ(std::string(KeStrView(G(P)->Str)), "xabcde");
  EXPECT_EQ(GStr(Twice), "abab");
}

TEST_F(InterpTest, StringMinusIsTypeMismatch) {
  const uint32_t S = M.AddVar(tString);
  Main().Calc(coSub, Var(S), ConstStr(tString, "a")).Ret();
  ExpectStopsWith(ErTypeMismatch);
}

// Only the type differs from the character case above: a U8 joins a string as a character, but an
// S32 is never taken for one.
TEST_F(InterpTest, StringPlusIntegerIsTypeMismatch) {
  const uint32_t S = M.AddVar(tString);
  Main().Calc(coAdd, Var(S), ConstS32(tS32, 1)).Ret();
  ExpectStopsWith(ErTypeMismatch);
}

// A record as a whole has no arithmetic, even when its single field is an integer.
TEST_F(InterpTest, CalcOnRecordDestinationIsTypeMismatch) {
  const uint32_t R = M.AddRecord({tS32});
  const uint32_t G0 = M.AddVar(R);
  Main().Calc(coAdd, Var(G0), ConstS32(tS32, 1)).Ret();
  ExpectStopsWith(ErTypeMismatch);
}

// ---- COMPARE --------------------------------------------------------------------

// One side of a comparison: a constant of Base, or (Base kBtNone) a Variant
// global that holds nothing.
struct TSide {
  // Selects how the side is built: kBtNone uses the empty Variant, otherwise a non-null S means a
  // string constant, and X is used when S is null.
  uint8_t Base;
  long double X;
  const char* S;
};

struct TCompare {
  const char* Name;
  TSide L;
  uint8_t Op;
  TSide R;
  int Expect;  // 0 or 1
  TKeException Err;
};

// Stands for the Variant global of the test, so X and S are not read.
constexpr TSide kEmpty{kBtNone, 0, nullptr};
constexpr TSide Str(const char* S) { return TSide{btString, 0, S}; }
constexpr TSide N(uint8_t B, long double X) { return TSide{B, X, nullptr}; }

// The left side's type decides how mixed integers compare: U32 4294967295 equals S32 -1, while S32
// -1 is below U32 0. With S64 on either side all 64 bits count; cut to 32 bits, 4294967297 would
// be 1 and 7 would not be below it. An empty Variant is not symmetric: on the left it equals
// anything and has no order, on the right it is unequal to a value. A U8 against a string acts as
// one character, so 66 is above "A". Operator 6 is the first invalid one.
const TCompare kCompares[] = {
    {"U8AgainstOneCharString", N(btU8, 66), cmGT, Str("A"), 1, kOk},
    {"U8EqualsItsCharacter", N(btU8, 65), cmEQ, Str("A"), 1, kOk},
    {"StringsOrderBytewise", Str("abc"), cmLT, Str("abd"), 1, kOk},
    {"PrefixIsSmaller", Str("ab"), cmLT, Str("abc"), 1, kOk},
    {"BytesCompareUnsigned", Str("\x80"), cmGT, Str("\x7F"), 1, kOk},
    {"StringEqualsU8Character", Str("A"), cmEQ, N(btU8, 65), 1, kOk},
    {"StringAgainstS32Mismatch", Str("A"), cmEQ, N(btS32, 65), 0, ErTypeMismatch},
    {"EmptyVariantEqualsAnything", kEmpty, cmEQ, N(btS32, 5), 1, kOk},
    {"EmptyVariantNotUnequal", kEmpty, cmNE, N(btS32, 5), 0, kOk},
    {"EmptyVariantHasNoOrder", kEmpty, cmLT, N(btS32, 5), 0, ErTypeMismatch},
    {"ValueNotEqualEmptyVariant", N(btS32, 5), cmEQ, kEmpty, 0, kOk},
    {"ValueUnequalEmptyVariant", N(btS32, 5), cmNE, kEmpty, 1, kOk},
    {"IntegerAgainstFloatAsReals", N(btS32, 2), cmLT, N(btDouble, 2.5), 1, kOk},
    {"FloatAgainstInteger", N(btDouble, 2.5), cmGT, N(btS32, 2), 1, kOk},
    {"S32AgainstS64As64Bit", N(btS32, 7), cmLT, N(btS64, 4294967297.0L), 1, kOk},
    {"S64AgainstS32", N(btS64, -5), cmLT, N(btU8, 0), 1, kOk},
    {"U32AgainstMinusOneUnsigned", N(btU32, 4294967295.0L), cmEQ, N(btS32, -1), 1, kOk},
    {"S32AgainstU32Signed", N(btS32, -1), cmLT, N(btU32, 0), 1, kOk},
    {"S8AgainstU8Signed", N(btS8, -1), cmLT, N(btU8, 0), 1, kOk},
    {"U16Unsigned", N(btU16, 65535), cmGE, N(btU16, 1), 1, kOk},
    {"S32SameTypeLE", N(btS32, -3), cmLE, N(btS32, -3), 1, kOk},
    {"S32SameTypeNE", N(btS32, -3), cmNE, N(btS32, -3), 0, kOk},
    {"NaNNotEqualItself", N(btDouble, kNaN), cmEQ, N(btDouble, kNaN), 0, kOk},
    {"NaNUnequalItself", N(btDouble, kNaN), cmNE, N(btDouble, kNaN), 1, kOk},
    {"OpAboveFiveInvalid", N(btS32, 1), 6, N(btS32, 1), 0, erInvalidOpcodeParameter},
};

class CompareTest : public InterpTest, public ::testing::WithParamInterface<TCompare> {
 protected:
  // Must be set before Side is asked for an empty side; until then it names no global.
  uint32_t FEmptyVariant = kNone;
  kasm::Operand Side(const TSide& S) {
    // Tested first, because an empty side also has a null S and would otherwise reach Num.
    if (S.Base == kBtNone) return Var(FEmptyVariant);
    if (S.S) return ConstStr(tString, S.S);
    return Num(S.Base, S.X);
  }
};

TEST_P(CompareTest, Compares) {
  const TCompare& C = GetParam();
  // Nothing is ever assigned to this global, which is what keeps the Variant empty.
  FEmptyVariant = M.AddVar(tVariant);
  const uint32_t B = M.AddVar(tU8);
  // B starts at 7, so a COMPARE that wrote nothing could not pass for a 0 or a 1.
  Main().Assign(Var(B), kasm::ConstU8(tU8, 7)).Compare(C.Op, Var(B), Side(C.L), Side(C.R)).Ret();
  if (C.Err != ErNoError) {
    ExpectStopsWith(C.Err);
    return;
  }
  ExpectRunsClean();
  EXPECT_EQ(G(B)->U8, C.Expect);
}

INSTANTIATE_TEST_SUITE_P(Table, CompareTest, ::testing::ValuesIn(kCompares),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST_F(InterpTest, CompareIntoStringIsTypeMismatch) {
  const uint32_t S = M.AddVar(tString);
  Main().Compare(cmEQ, Var(S), ConstS32(tS32, 1), ConstS32(tS32, 1)).Ret();
  ExpectStopsWith(ErTypeMismatch);
}

// Starting from all ones shows that the whole destination is written: storing just one byte would
// leave FFFFFF01 instead of 1.
TEST_F(InterpTest, CompareStoresAtDestinationWidth) {
  const uint32_t W = M.AddVar(tU32);
  Main()
      .Assign(Var(W), kasm::ConstU32(tU32, 0xFFFFFFFF))
      .Compare(cmEQ, Var(W), ConstS32(tS32, 1), ConstS32(tS32, 1))
      .Ret();
  ExpectRunsClean();
  EXPECT_EQ(G(W)->U32, 1u);
}

// Both sides are indirect. P is followed to X and V to the value it holds, so 9 is compared with 9
// and not an address with a Variant.
TEST_F(InterpTest, CompareThroughPointerAndVariant) {
  const uint32_t P = M.AddVar(tPointer), V = M.AddVar(tVariant), X = M.AddVar(tS32), B = M.AddVar(tU8);
  Main()
      .Assign(Var(X), ConstS32(tS32, 9))
      .SetPointer(Var(P), Var(X))
      .Assign(Var(V), ConstS32(tS32, 9))
      .Compare(cmEQ, Var(B), Var(P), Var(V))
      .Ret();
  ExpectRunsClean();
  EXPECT_EQ(G(B)->U8, 1);
}

// ---- NOT and MINUS --------------------------------------------------------------

struct TUnary {
  const char* Name;
  uint8_t Opcode;
  uint8_t Base;
  long double Init;
  long double Expect;
  TKeException Err;
};

// NOT is logical, not bitwise: 5 gives 0 and 0 gives 1. The value 4294967296 has 32 zero low bits,
// so the row fails if only half of an S64 is tested. MINUS wraps at the width: 1 in a U16 becomes
// 65535, and -128 in an S8 stays -128 because 128 does not fit.
const TUnary kUnaries[] = {
    {"NotOfFiveIsZero", opNOT, btS32, 5, 0, kOk},
    {"NotOfZeroIsOne", opNOT, btS32, 0, 1, kOk},
    {"NotU8", opNOT, btU8, 0, 1, kOk},
    {"NotU16", opNOT, btU16, 2, 0, kOk},
    {"NotS64ZeroIsOne", opNOT, btS64, 0, 1, kOk},
    {"NotS64IsLogical", opNOT, btS64, 4294967296.0L, 0, kOk},
    {"NotDoubleMismatch", opNOT, btDouble, 1, 0, ErTypeMismatch},
    {"MinusU16OfOne", opMINUS, btU16, 1, 65535, kOk},
    {"MinusS8MostNegative", opMINUS, btS8, -128, -128, kOk},
    {"MinusS32MostNegative", opMINUS, btS32, static_cast<long double>(kMin32), static_cast<long double>(kMin32), kOk},
    {"MinusS64", opMINUS, btS64, 5000000000.0L, -5000000000.0L, kOk},
    {"MinusS64MostNegative", opMINUS, btS64, static_cast<long double>(kMin64), static_cast<long double>(kMin64), kOk},
    {"MinusDouble", opMINUS, btDouble, 1.5, -1.5, kOk},
    {"MinusExtended", opMINUS, btExtended, 2.25, -2.25, kOk},
    {"MinusSingle", opMINUS, btSingle, 0.5, -0.5, kOk},
    {"MinusStringMismatch", opMINUS, btString, 0, 0, ErTypeMismatch},
};

class UnaryTest : public InterpTest, public ::testing::WithParamInterface<TUnary> {};

TEST_P(UnaryTest, Computes) {
  const TUnary& C = GetParam();
  const uint32_t G0 = M.AddVar(TypeOf(C.Base));
  kasm::Proc& P = Main();
  // A string is left at its initial value, since Num would make an Extended constant for it and
  // the assignment would be a different test.
  if (C.Base != btString) P.Assign(Var(G0), Num(C.Base, C.Init));
  if (C.Opcode == opNOT)
    P.Not(Var(G0));
  else
    P.Minus(Var(G0));
  P.Ret();
  if (C.Err != ErNoError) {
    ExpectStopsWith(C.Err);
    return;
  }
  ExpectRunsClean();
  bool Ok = true;
  // Reals, 64-bit integers and narrower integers are read in different ways, because ValueToInt
  // answers only 32 bits.
  if (C.Base == btSingle || C.Base == btDouble || C.Base == btExtended)
    EXPECT_EQ(ValueToReal(G(G0), Ok), C.Expect);
  else if (C.Base == btS64)
    EXPECT_EQ(G(G0)->S64, static_cast<int64_t>(C.Expect));
  else
    EXPECT_EQ(ValueToInt(G(G0), Ok), static_cast<int32_t>(C.Expect));
}

INSTANTIATE_TEST_SUITE_P(Table, UnaryTest, ::testing::ValuesIn(kUnaries),
                         [](const auto& I) { return std::string(I.param.Name); });

// The pointer stays as it is and the value it refers to changes, so X goes from 4 to -4.
TEST_F(InterpTest, NotAndMinusWriteThroughPointer) {
  const uint32_t P = M.AddVar(tPointer), X = M.AddVar(tS32);
  Main().Assign(Var(X), ConstS32(tS32, 4)).SetPointer(Var(P), Var(X)).Minus(Var(P)).Ret();
  ExpectRunsClean();
  EXPECT_EQ(GInt(X), -4);
}

// ---- Operands -------------------------------------------------------------------

TEST_F(InterpTest, ElementsOfRecordsAndArraysByNumberAndByVariable) {
  // The index variables are an S8 and an S64, so that both a narrow and a wide integer are decoded
  // as an element number.
  const uint32_t Rec = M.AddRecord({tS32, tString});
  const uint32_t Arr = M.AddArray(tS32);
  const uint32_t R = M.AddVar(Rec), A = M.AddVar(Arr), I8 = M.AddVar(tS8), I64 = M.AddVar(tS64), Out = M.AddVar(tS32);
  Main()
      .Assign(Elem(R, 0), ConstS32(tS32, 11))
      .Assign(Elem(R, 1), ConstStr(tString, "f"))
      .Assign(Var(I8), kasm::ConstS8(tS8, 2))
      .Assign(ElemVar(A, I8), ConstS32(tS32, 22))
      .Assign(Var(I64), kasm::ConstS64(tS64, 1))
      .Assign(ElemVar(A, I64), ConstS32(tS32, 33))
      .Assign(Var(Out), ElemVar(A, I8))
      .Ret();
  // Loading and running are kept apart here because the array has no elements until it is given a
  // length, and G(A) can be sized only after loading.
  Load();
  ASSERT_TRUE(SetArrayLength(E->MemoryManager(), G(A), 3));
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(E->ExceptionCode(), ErNoError) << ExceptionName(E->ExceptionCode());
  EXPECT_EQ(G(R)->Block->Items()[0]->S32, 11);
  EXPECT_EQ(KeStrView(G(R)->Block->Items()[1]->Str), "f");
  EXPECT_EQ(G(A)->Block->Items()[1]->S32, 33);
  // Element 2 was written through the S8 index and read back through it; element 1 came from the
  // S64 index.
  EXPECT_EQ(GInt(Out), 22);
}

// S holds "x" first, so an assignment that did nothing for an empty constant would be noticed.
TEST_F(InterpTest, EmptyStringConstantIsEmptyString) {
  const uint32_t S = M.AddVar(tString);
  Main().Assign(Var(S), ConstStr(tString, "x")).Assign(Var(S), ConstStr(tString, "")).Ret();
  ExpectRunsClean();
  EXPECT_EQ(GStr(S), "");
}

// The values are picked to lose something if decoded too narrowly: -1234567890123 does not fit 32
// bits, and 1/7 has no exact binary form, so each bit of the Extended matters.
TEST_F(InterpTest, ConstantsOfEveryNumericWidthDecode) {
  const uint32_t A = M.AddVar(tS64), B = M.AddVar(tExtended), C = M.AddVar(tS16);
  Main()
      .Assign(Var(A), kasm::ConstS64(tS64, -1234567890123LL))
      .Assign(Var(B), kasm::ConstExtended(tExtended, 1.0L / 7))
      .Assign(Var(C), kasm::ConstS16(tS16, -2))
      .Ret();
  ExpectRunsClean();
  EXPECT_EQ(G(A)->S64, -1234567890123LL);
  EXPECT_EQ(GetExtended(G(B)), 1.0L / 7);
  EXPECT_EQ(G(C)->S16, -2);
}

// Every fixture stops its instruction with the error named beside it.
struct TBadCode {
  const char* Name;
  TKeException Err;
  // Adds the globals it needs to the test's module and writes the faulty instruction to P; it runs
  // before loading, when both can still be changed.
  std::function<void(InterpTest& T, kasm::Proc& P)> Emit;
  bool NoRet = false;  // the fixture ends with a cut-short instruction
};

// A row provokes one error and leaves the rest of its code valid, so that the expected code can
// only come from the named fault. Some faults depend on run-time state rather than on encoding: an
// empty pointer, an empty Variant and an array without length decode well and fail on access.
// CallVarOfMain shows that the main procedure is refused as a target although it exists.
const TBadCode kBadCodes[] = {
    {"OperandKindAboveThree", erInvalidOpcodeParameter,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(Var(T.M.AddVar(T.tS32)), kasm::RawOperand("\x04" + U32(0))); }},
    {"GlobalOutOfRange", erOutOfGlobalVarsRange,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(Var(99), ConstS32(T.tS32, 1)); }},
    {"StackSlotOutOfRange", erOutOfStackRange,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(Local(3), ConstS32(T.tS32, 1)); }},
    {"ConstantOfRecordType", erInvalidType,
     [](InterpTest& T, kasm::Proc& P) {
       // A record has no constant form, so its type is refused although the type number is valid.
       const uint32_t R = T.M.AddRecord({T.tS32});
       P.Assign(Var(T.M.AddVar(T.tS32)), kasm::ConstRaw(R, ""));
     }},
    {"ConstantTypeOutOfRange", erInvalidType,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(Var(T.M.AddVar(T.tS32)), kasm::ConstRaw(500, "\1\0\0\0")); }},
    {"TruncatedOperand", ErOutOfRange, [](InterpTest&, kasm::Proc& P) { P.Raw(std::string("\0\0\1", 3)); }, true},
    {"StringConstantLongerThanCode", ErOutOfRange,
     [](InterpTest& T, kasm::Proc& P) {
       // The length says 1000 but two characters follow, so the length has to be checked against
       // the code that is left before anything is copied.
       P.Assign(Var(T.M.AddVar(T.tString)), kasm::ConstRaw(T.tString, U32(1000) + "ab"));
     }},
    {"AssignToConstant", erInvalidOpcodeParameter,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(ConstS32(T.tS32, 1), ConstS32(T.tS32, 2)); }},
    {"NegativeS8IndexOutOfRange", erOutofRecordRange,
     [](InterpTest& T, kasm::Proc& P) {
       // The index must stay signed or be refused as too large; either way -1 may not reach memory
       // before the first field.
       const uint32_t R = T.M.AddVar(T.M.AddRecord({T.tS32, T.tS32})), I = T.M.AddVar(T.tS8);
       P.Assign(Var(I), kasm::ConstS8(T.tS8, -1)).Assign(ElemVar(R, I), ConstS32(T.tS32, 1));
     }},
    {"FloatIndexInvalid", erInvalidType,
     [](InterpTest& T, kasm::Proc& P) {
       const uint32_t R = T.M.AddVar(T.M.AddRecord({T.tS32})), I = T.M.AddVar(T.tDouble);
       P.Assign(ElemVar(R, I), ConstS32(T.tS32, 1));
     }},
    {"ElementOfNonContainer", erInvalidType,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(Elem(T.M.AddVar(T.tS32), 0), ConstS32(T.tS32, 1)); }},
    {"ElementBeyondFields", erOutofRecordRange,
     [](InterpTest& T, kasm::Proc& P) {
       // Fields count from 0, so number 2 is the first one past a record of two.
       P.Assign(Elem(T.M.AddVar(T.M.AddRecord({T.tS32, T.tS32})), 2), ConstS32(T.tS32, 1));
     }},
    {"ElementOfArrayWithoutLength", erOutofRecordRange,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(Elem(T.M.AddVar(T.M.AddArray(T.tS32)), 0), ConstS32(T.tS32, 1)); }},
    {"ElementThroughEmptyPointer", erNullPointerException,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(Elem(T.M.AddVar(T.tPointer), 0), ConstS32(T.tS32, 1)); }},
    {"ElementOfEmptyVariant", erNullVariantError,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(Elem(T.M.AddVar(T.tVariant), 0), ConstS32(T.tS32, 1)); }},
    {"AssignThroughEmptyPointer", erNullPointerException,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(Var(T.M.AddVar(T.tPointer)), ConstS32(T.tS32, 1)); }},
    {"AssignMismatch", ErTypeMismatch,
     [](InterpTest& T, kasm::Proc& P) { P.Assign(Var(T.M.AddVar(T.tS32)), ConstStr(T.tString, "ab")); }},
    {"CalcIntoEmptyVariant", erNullVariantError,
     [](InterpTest& T, kasm::Proc& P) { P.Calc(coAdd, Var(T.M.AddVar(T.tVariant)), ConstS32(T.tS32, 1)); }},
    {"ConditionOnString", erInvalidType,
     [](InterpTest& T, kasm::Proc& P) { P.CondGoto("x", Var(T.M.AddVar(T.tString))).Label("x"); }},
    {"ConditionOnConstant", erInvalidOpcodeParameter,
     [](InterpTest& T, kasm::Proc& P) { P.CondGoto("x", ConstS32(T.tS32, 1)).Label("x"); }},
    {"SetFlagWithoutMode", ErOutOfRange,
     [](InterpTest& T, kasm::Proc& P) { P.Raw(std::string(1, char(opSETFLAG)) + Var(T.M.AddVar(T.tS32)).Bytes); },
     true},
    {"OpcodeTwentyOne", erInvalidOpcode, [](InterpTest&, kasm::Proc& P) { P.Raw("\x15"); }},
    {"GotoBeyondEnd", ErOutOfRange, [](InterpTest&, kasm::Proc& P) { P.GotoRel(100); }},
    {"PushTypeWithoutField", erInvalidType, [](InterpTest&, kasm::Proc& P) { P.Raw("\x0B\x01"); }, true},
    {"PushTypeOutOfRange", erInvalidType, [](InterpTest&, kasm::Proc& P) { P.PushType(777); }},
    {"SetStackTypeBadType", erInvalidType,
     [](InterpTest& T, kasm::Proc& P) { P.PushType(T.tS32).SetStackType(777, 1); }},
    {"SetStackTypeOutOfRange", erOutOfStackRange,
     [](InterpTest& T, kasm::Proc& P) { P.PushType(T.tS32).SetStackType(T.tS32, 2); }},
    {"PopOnEmptyStack", erOutOfStackRange, [](InterpTest&, kasm::Proc& P) { P.Pop(); }},
    {"CallOutOfRange", erOutOfProcRange, [](InterpTest&, kasm::Proc& P) { P.Call(99); }},
    {"CallVarOfString", ErTypeMismatch, [](InterpTest& T, kasm::Proc& P) { P.CallVar(ConstStr(T.tString, "x")); }},
    {"CallVarOfMain", erOutOfProcRange,
     [](InterpTest& T, kasm::Proc& P) { P.CallVar(kasm::ConstU32(T.tU32, P.No())); }},
    {"SetPointerOnNonPointer", erInvalidOpcodeParameter,
     [](InterpTest& T, kasm::Proc& P) {
       // Source and destination are the same plain integer; the destination fails because it is
       // not a pointer.
       const uint32_t X = T.M.AddVar(T.tS32);
       P.SetPointer(Var(X), Var(X));
     }},
    {"SetPointerToConstant", erInvalidOpcodeParameter,
     [](InterpTest& T, kasm::Proc& P) { P.SetPointer(Var(T.M.AddVar(T.tPointer)), ConstS32(T.tS32, 1)); }},
};

class BadCodeTest : public InterpTest, public ::testing::WithParamInterface<TBadCode> {};

TEST_P(BadCodeTest, StopsWithItsError) {
  kasm::Proc& P = Main();
  GetParam().Emit(*this, P);
  // A RET after a cut-short instruction would be read as its missing bytes, and the error would
  // change or vanish.
  if (!GetParam().NoRet) P.Ret();
  ExpectStopsWith(GetParam().Err);
}

INSTANTIATE_TEST_SUITE_P(Table, BadCodeTest, ::testing::ValuesIn(kBadCodes),
                         [](const auto& I) { return std::string(I.param.Name); });

TEST_F(InterpTest, ErrorRecordsProcedureAndPositionAfterTheOperands) {
  const uint32_t G0 = M.AddVar(tS32);
  kasm::Proc& P = Main();
  P.Assign(Var(G0), ConstS32(tS32, 1)).Calc(coDiv, Var(G0), ConstS32(tS32, 0));
  // Taken before RET is written, so it is the position just behind the CALC with its operands. The
  // error reports that position and not the start of the failing instruction.
  const uint32_t After = P.Here();
  P.Ret();
  ExpectStopsWith(ErDivideByZero);
  EXPECT_EQ(E->ExceptionProcNo(), P.No());
  EXPECT_EQ(E->ExceptionPos(), After);
}

// ---- Jumps and the hook ---------------------------------------------------------

struct THookLog {
  std::vector<uint32_t> Positions;
  // Zero means that the hook never stops the run.
  uint32_t StopAfter = 0;
};

// Reaches its log through the executor's user data, so a test must set that pointer before running
// and keep the log alive meanwhile.
void LogHook(TKestExec* Sender) {
  auto* L = static_cast<THookLog*>(Sender->UserData());
  L->Positions.push_back(Sender->CurrentPosition());
  if (L->StopAfter && L->Positions.size() >= L->StopAfter) Sender->Stop();
}

// A GOTO takes five bytes and its offset counts from the end of the instruction. Offset 0
// therefore just goes on, and -5 at position 10 leads from 15 back to 10.
TEST_F(InterpTest, GotoMinusFiveJumpsToItself) {
  Main().GotoRel(0).GotoRel(0).GotoRel(-5).Ret();  // the third GOTO is at position 10
  THookLog Log;
  // Without this stop the third jump would never end. Stop called from the hook counts as a normal
  // end, so ExpectRunsClean still holds.
  Log.StopAfter = 6;
  E->SetUserData(&Log);
  E->SetOnRunLine(LogHook);
  ExpectRunsClean();
  // The first call comes before any instruction.
  EXPECT_EQ(Log.Positions, (std::vector<uint32_t>{0, 5, 10, 10, 10, 10}));
}

TEST_F(InterpTest, CondGotoWithOffsetZeroContinuesEitherWay) {
  const uint32_t Yes = M.AddVar(tS32), No = M.AddVar(tS32);
  // Built by hand so that the offset is exactly 0 and not computed from a label.
  const std::string CondGoto0 = std::string(1, char(opCOND_GOTO)) + U32(0);
  Main().Raw(CondGoto0 + Var(Yes).Bytes).Raw(CondGoto0 + Var(No).Bytes).Ret();
  THookLog Log;
  E->SetUserData(&Log);
  E->SetOnRunLine(LogHook);
  Load();
  // Set directly in the loaded global, so no extra instruction shifts the positions. No stays 0,
  // which gives one true and one false condition.
  G(Yes)->S32 = 1;
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(E->ExceptionCode(), ErNoError);
  // Each conditional jump is 10 bytes: opcode, 4-byte offset and 5-byte operand. The last entry,
  // 21, lies just past the one-byte RET at 20.
  EXPECT_EQ(Log.Positions, (std::vector<uint32_t>{0, 10, 20, 21}));
}

TEST_F(InterpTest, FlagDrivesFlagGoto) {
  const uint32_t C = M.AddVar(tU32), Taken = M.AddVar(tS32), Skipped = M.AddVar(tS32);
  Main()
      .Assign(Var(C), kasm::ConstU32(tU32, 0))
      .SetFlag(Var(C), 1)  // set when C is 0
      .FlagGoto("over")
      .Assign(Var(Skipped), ConstS32(tS32, 1))
      .Label("over")
      .Assign(Var(Taken), ConstS32(tS32, 1))
      .SetFlag(Var(C), 0)  // clear: C is 0
      .FlagGoto("end")
      .Assign(Var(Taken), ConstS32(tS32, 2))
      .Label("end")
      .Ret();
  ExpectRunsClean();
  // The first jump is taken, so Skipped stays 0. The second flag is clear, so the code goes on and
  // replaces Taken's 1 with 2.
  EXPECT_EQ(GInt(Skipped), 0);
  EXPECT_EQ(GInt(Taken), 2);
}

TEST_F(InterpTest, CountedLoop) {
  const uint32_t I = M.AddVar(tS32), Sum = M.AddVar(tS32), B = M.AddVar(tU32);
  Main()
      .Label("top")
      .Compare(cmLT, Var(B), Var(I), ConstS32(tS32, 100))
      .CondNotGoto("end", Var(B))
      .Calc(coAdd, Var(Sum), Var(I))
      .Calc(coAdd, Var(I), ConstS32(tS32, 1))
      .Goto("top")
      .Label("end")
      .Ret();
  ExpectRunsClean();
  EXPECT_EQ(GInt(Sum), 4950);
}

// An expression's temporaries that start from their fresh zero and copy one
// another (the decoded form keeps such a sequence in one step).
TEST_F(InterpTest, TemporariesFreshAndCopiedFromEachOther) {
  const uint32_t G0 = M.AddVar(tS32), Out = M.AddVar(tS32);
  // Local slots count from 1, in the order in which the values are pushed.
  const uint32_t T1 = LocalRef(1), T2 = LocalRef(2), T3 = LocalRef(3);
  // T1 takes 7, T2 goes from its fresh 0 to 5, T3 copies 7 and becomes 35, and T1 ends at 7 + 35 =
  // 42. T1 lies lowest, so it can still be read after two pops.
  Main()
      .Assign(Var(G0), ConstS32(tS32, 7))
      .PushType(tS32)
      .Assign(Var(T1), Var(G0))
      .PushType(tS32)
      .Calc(coAdd, Var(T2), ConstS32(tS32, 5))
      .PushType(tS32)
      .Assign(Var(T3), Var(T1))
      .Calc(coMul, Var(T3), Var(T2))
      .Calc(coAdd, Var(T1), Var(T3))
      .Pop()
      .Pop()
      .Assign(Var(Out), Var(T1))
      .Pop()
      .Ret();
  ExpectRunsClean();
  EXPECT_EQ(GInt(Out), 42);
  EXPECT_EQ(E->Stack()->Count(), 0u);
}

// ---- Stack and calls ------------------------------------------------------------

TEST_F(InterpTest, FunctionResultAndParametersAreBelowTheReturnInfo) {
  const uint32_t Out = M.AddVar(tS32);
  Main();
  kasm::Proc& F = M.AddProc();  // function F(A, B: Integer): Integer = A - B
  // Param(1) is the slot just below the return information, which is the result; Param(2) is A and
  // Param(3) is B. The result starts as 10 and loses 3.
  F.Assign(Param(1), Param(2)).Calc(coSub, Param(1), Param(3)).Ret();
  // The caller makes the result slot last and removes all three slots itself after reading the
  // result, as RET leaves them on the stack.
  Main()
      .PushType(tS32)
      .Assign(Local(1), ConstS32(tS32, 3))  // B (the last argument is pushed first)
      .PushType(tS32)
      .Assign(Local(2), ConstS32(tS32, 10))  // A
      .PushType(tS32)                        // the result slot
      .Call(F.No())
      .Assign(Var(Out), Local(3))
      .Pop()
      .Pop()
      .Pop()
      .Ret();
  ExpectRunsClean();
  EXPECT_EQ(GInt(Out), 7);
  EXPECT_EQ(E->Stack()->Count(), 0u);
}

// Slot 0 counts from the current procedure's base, where its return information lies. Refusing the
// write keeps a script from changing where RET goes back to.
TEST_F(InterpTest, ReferenceSixtyMillionIsTheReturnInfo) {
  Main();
  kasm::Proc& F = M.AddProc();
  F.Assign(Local(0), ConstS32(tS32, 1)).Ret();
  Main().Call(F.No()).Ret();
  ExpectStopsWith(ErTypeMismatch);  // a ReturnInfo takes no assignment
}

TEST_F(InterpTest, VarParameterWritesTheCallersVariable) {
  const uint32_t X = M.AddVar(tS32);
  Main();
  kasm::Proc& F = M.AddProc();
  // The parameter slot refers to the caller's X, so the addition lands there directly: 1 + 5 = 6.
  F.Calc(coAdd, Param(1), ConstS32(tS32, 5)).Ret();
  Main().Assign(Var(X), ConstS32(tS32, 1)).PushVar(Var(X)).Call(F.No()).Pop().Ret();
  ExpectRunsClean();
  EXPECT_EQ(GInt(X), 6);
  // Popping the argument has to give its reference back; a count left above 0 would keep X alive
  // too long.
  EXPECT_EQ(G(X)->RefCount, 0u);
}

TEST_F(InterpTest, PushVarSharesAndPopReleases) {
  const uint32_t X = M.AddVar(tS32);
  std::vector<uint32_t> Counts;
  // Samples the reference count in the middle of the run, since afterwards only the final 0 could
  // be seen.
  const uint32_t Probe = Host("PROBE", [&](TKestExec* C, TKeList*) {
    Counts.push_back(C->GetVarNo(X)->RefCount);
    return true;
  });
  Main().PushVar(Var(X)).PushVar(Var(X)).Call(Probe).Pop().Call(Probe).Pop().Call(Probe).Ret();
  ExpectRunsClean();
  EXPECT_EQ(Counts, (std::vector<uint32_t>{2, 1, 0}));
}

TEST_F(InterpTest, PushCopiesAndPushedConstantIsTheStackEntry) {
  const uint32_t X = M.AddVar(tString), Out = M.AddVar(tString);
  // Local(1) becomes "abc" without touching X, and Local(2) is "k", which makes "abck". The
  // integer on top is never read and only has to be popped properly.
  Main()
      .Assign(Var(X), ConstStr(tString, "ab"))
      .Push(Var(X))
      .Calc(coAdd, Local(1), ConstStr(tString, "c"))  // changes the copy only
      .Push(ConstStr(tString, "k"))
      .Push(ConstS32(tS32, 4))
      .Assign(Var(Out), Local(1))
      .Calc(coAdd, Var(Out), Local(2))
      .Pop()
      .Pop()
      .Pop()
      .Ret();
  ExpectRunsClean();
  EXPECT_EQ(GStr(X), "ab");
  EXPECT_EQ(GStr(Out), "abck");
}

// The callee's stack part is empty, but the stack as a whole is not. Popping here would remove the
// return information that RET needs.
TEST_F(InterpTest, PopRefusesTheReturnInfo) {
  Main();
  kasm::Proc& F = M.AddProc();
  F.Pop().Ret();
  Main().Call(F.No()).Ret();
  ExpectStopsWith(erOutOfStackRange);
}

TEST_F(InterpTest, SetStackTypeReplacesALocalButNotTheReturnInfo) {
  const uint32_t Out = M.AddVar(tS32);
  // No RET is written yet: Main() gives the same procedure again further down, and the code
  // continues there.
  Main().PushType(tString).SetStackType(tS32, 1).Calc(coAdd, Local(1), ConstS32(tS32, 3)).Assign(Var(Out), Local(1));
  kasm::Proc& F = M.AddProc();
  // Slot 0 is the return information, which may not change its type.
  F.SetStackType(tS32, 0).Ret();
  Main().Pop().Call(F.No()).Ret();
  ExpectStopsWith(erInvalidType);
  // The string slot was replaced by a fresh integer 0 before 3 was added, and the later error does
  // not undo the assignment.
  EXPECT_EQ(GInt(Out), 3);
}

// The stack limit, lowered so that the test stays quick.
class TSmallStackExec : public TKestExec {
 public:
  TSmallStackExec() { SetStackLimit(20000); }
};

TEST_F(InterpTest, EndlessRecursionEndsWithOutOfStackRange) {
  // Takes the place of the fixture's executor and so has to be made before Load.
  E = std::make_unique<TSmallStackExec>();
  // A new executor has its own settings; the globals are to keep their values after the run.
  E->SetResetVarsAfterRun(false);
  Main();
  kasm::Proc& P = M.AddProc();
  P.Call(P.No()).Ret();
  Main().Call(P.No()).Ret();
  Load();
  const uint32_t Baseline = Live();
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(E->ExceptionCode(), erOutOfStackRange);
  // The limit is reached exactly and not passed. The entries stay after the error, until Stop
  // releases them.
  EXPECT_EQ(E->Stack()->Count(), 20000u);
  E->Stop();
  EXPECT_EQ(Live(), Baseline);
}

TEST_F(InterpTest, FailedValueCreationIsOutOfMemory) {
  // Pushes without ever popping, so the run can end only through an error.
  Main().Label("top").PushType(tS32).Goto("top");
  Load();
  const uint32_t Baseline = Live();
  // Set after loading, so that the module itself gets its memory and the limit of two further
  // pages is met while the script runs.
  E->MemoryManager().SetPageLimit(E->MemoryManager().PageCount() + 2);
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(E->ExceptionCode(), erOutOfMemory);
  E->Stop();
  EXPECT_EQ(Live(), Baseline);
}

TEST_F(InterpTest, CallVarCallsTheNumberedProcedure) {
  const uint32_t X = M.AddVar(tS32), PV = M.AddVar(tU32);
  Main();
  kasm::Proc& F = M.AddProc();
  F.Assign(Var(X), ConstS32(tS32, 8)).Ret();
  // The procedure is chosen by the number held in the variable at run time, not by one fixed in
  // the instruction.
  Main().Assign(Var(PV), kasm::ConstU32(tU32, F.No())).CallVar(Var(PV)).Ret();
  ExpectRunsClean();
  EXPECT_EQ(GInt(X), 8);
}

// ---- SETPOINTER -----------------------------------------------------------------

TEST_F(InterpTest, SetPointerWalksDownThroughItsOwnTarget) {
  const uint32_t Rec = M.AddRecord({tS32, tS32});
  const uint32_t Arr = M.AddArray(Rec);
  const uint32_t A = M.AddVar(Arr), P = M.AddVar(tPointer);
  // P is source and destination at once, so the new target has to be found through the old one
  // before the old one is let go.
  Main()
      .SetPointer(Var(P), Var(A))
      .SetPointer(Var(P), Elem(P, 1))  // P := @P^[1]
      .SetPointer(Var(P), Elem(P, 1))  // P := @P^.field1
      .Assign(Var(P), ConstS32(tS32, 77))
      .Ret();
  Load();
  // Two elements make index 1 valid; without a length the second SETPOINTER would fail.
  ASSERT_TRUE(SetArrayLength(E->MemoryManager(), G(A), 2));
  EXPECT_TRUE(E->RunScript());
  EXPECT_EQ(E->ExceptionCode(), ErNoError) << ExceptionName(E->ExceptionCode());
  TKeValue* Field = G(A)->Block->Items()[1]->Block->Items()[1];
  EXPECT_EQ(Field->S32, 77);
  EXPECT_EQ(G(P)->Target, Field);
  // One reference is the one P holds now. The array is back at 0, so each step released the target
  // it left.
  EXPECT_EQ(Field->RefCount, 1u);
  EXPECT_EQ(G(A)->RefCount, 0u);
}

TEST_F(InterpTest, SetPointerWithFailedDecodeLeavesPointerEmpty) {
  const uint32_t Rec = M.AddRecord({tS32});
  const uint32_t R = M.AddVar(Rec), P = M.AddVar(tPointer);
  // The record has a single field, so element 5 cannot be found. P must end empty and not keep
  // pointing at R, and R's reference must be released.
  Main().SetPointer(Var(P), Var(R)).SetPointer(Var(P), Elem(P, 5)).Ret();
  ExpectStopsWith(erOutofRecordRange);
  EXPECT_EQ(G(P)->Target, nullptr);
  EXPECT_EQ(G(R)->RefCount, 0u);
}

// ---- Host routines --------------------------------------------------------------

TEST_F(InterpTest, HostRoutineGetsArgumentsAndFillsResult) {
  const uint32_t Out = M.AddVar(tString);
  const uint32_t Up = Host("UPPER", [](TKestExec*, TKeList* S) {
    // The routine works on the executor's stack: the result slot is on top and the argument lies
    // right below it.
    SetString(S, S->Count() - 1, GetString(S, S->Count() - 2) + "!");
    return true;
  });
  Main()
      .PushType(tString)
      .Assign(Local(1), ConstStr(tString, "hi"))
      .PushType(tString)
      .Call(Up)
      .Assign(Var(Out), Local(2))
      .Pop()
      .Pop()
      .Ret();
  ExpectRunsClean();
  EXPECT_EQ(GStr(Out), "hi!");
}

TEST_F(InterpTest, HostRoutineAnsweringFalseFailsAfterItRan) {
  bool Ran = false;
  // Recorded to show that false is judged after the call and does not mean that the routine was
  // skipped.
  const uint32_t F = Host("NOPE", [&](TKestExec*, TKeList*) {
    Ran = true;
    return false;
  });
  Main().Call(F).Ret();
  ExpectStopsWith(erCouldNotCallProc);
  EXPECT_TRUE(Ran);
}

TEST_F(InterpTest, HostRoutineThatThrowsIsErExceptionWithACleanStack) {
  const uint32_t F = Host("THROWS", [this](TKestExec* C, TKeList* S) -> bool {
    // The extra value is what the leak count in ExpectStopsWith watches: it must be released
    // although the routine left by an exception.
    S->Add(C->CreateValue(C->GetType(tString)));  // pushed against the rules, then thrown
    // The exception must not leave the executor; its message becomes the error's parameter.
    throw std::runtime_error("boom");
  });
  Main().PushType(tS32).Call(F).Ret();
  ExpectStopsWith(erException);
  EXPECT_EQ(E->ExceptionParam(), "boom");
  EXPECT_EQ(ErrorToString(E->ExceptionCode(), E->ExceptionParam()), "Exception: boom");
}

TEST_F(InterpTest, HostErrorThenFalseRaisesOnlyTheHostError) {
  const uint32_t F = Host("FAILS", [](TKestExec* C, TKeList*) {
    // An error raised by the routine takes precedence, so the false that follows must not replace
    // it with erCouldNotCallProc.
    C->RaiseError(erCustomError, "bad");
    return false;
  });
  Main().Call(F).Ret();
  ExpectStopsWith(erCustomError);
  EXPECT_EQ(ErrorToString(E->ExceptionCode(), E->ExceptionParam()), "bad");
}

TEST_F(InterpTest, ExternalWithoutBoundRoutineCannotBeCalled) {
  // The import handler answers true without binding a routine, so loading succeeds and the failure
  // shows only at the call.
  E->RegisterSpecialProcImport(
      "", [](TKestExec*, TKeProcRec*, void*) { return true; }, nullptr);
  const uint32_t F = M.AddExternalDecl("", "anything");
  Main().Call(F).Ret();
  ExpectStopsWith(erCouldNotCallProc);
}

// ---- Random code ------------------------------------------------------------------

void StopAfterBudget(TKestExec* Sender) {
  auto* Left = static_cast<uint32_t*>(Sender->UserData());
  // The budget has to start above zero, because the unsigned counter would wrap on the first
  // decrement.
  if (--*Left == 0) Sender->Stop();
}

// Code made of random instructions and operands (and random bytes) either
// runs or stops with an error; it never crashes the executor.
TEST(InterpRandomTest, RandomCodeRunsOrStopsWithAnError) {
  // A fixed seed repeats the same modules on each run of one build. Other compilers may evaluate
  // the Opnd() arguments in another order and so get different modules.
  std::mt19937 Rng(20240601);
  // Gives 0 to N - 1, so N may not be 0.
  auto Pick = [&](uint32_t N) { return static_cast<uint32_t>(Rng() % N); };
  for (int Round = 0; Round < 2000; ++Round) {
    kasm::Module M;
    std::vector<uint32_t> Types;
    // Records and arrays need element types and are added afterwards. Entries of Types are picked
    // by position below, so a change in this range shifts what they mean.
    for (uint8_t B = btU8; B <= btS64; ++B)
      if (B != btRecord && B != btArray) Types.push_back(M.AddType(B));
    const uint32_t Rec = M.AddRecord({Types[5], Types[9], Types[12]});
    const uint32_t Arr = M.AddArray(Types[5]);
    Types.push_back(Rec);
    Types.push_back(Arr);
    // One global for each type, which lets a random reference meet each of them.
    for (uint32_t T : Types) M.AddVar(T);
    const uint32_t VarCount = static_cast<uint32_t>(Types.size());
    auto Ref = [&]() -> uint32_t {
      switch (Pick(4)) {
        // The extra value can name a global just past the last one, so the range check is
        // exercised along with valid access.
        case 0: return Pick(VarCount + 1);
        case 1: return LocalRef(Pick(5));
        case 2: return ParamRef(Pick(3));
        default: return static_cast<uint32_t>(Rng());
      }
    };
    auto Opnd = [&]() -> kasm::Operand {
      switch (Pick(8)) {
        // The data is that of an S32 whatever the type says, so the decoder may read too few or
        // too many bytes and lose step with the instructions.
        case 0: return kasm::ConstS32(Types[Pick(static_cast<uint32_t>(Types.size()))], static_cast<int32_t>(Rng()));
        case 1: return kasm::ConstStr(Types[9], "ab");
        case 2: return kasm::Elem(Ref(), Pick(4));
        case 3: return kasm::ElemVar(Ref(), Ref());
        // Kinds 0 to 5 include 4 and 5, which are invalid.
        case 4: return kasm::RawOperand(std::string(1, static_cast<char>(Pick(6))) + U32(Ref()));
        default: return Var(Ref());
      }
    };
    // Kept as a reference while the next procedure is added, so the module may not move its
    // procedures.
    kasm::Proc& Main = M.AddProc();
    kasm::Proc& Other = M.AddProc();
    M.SetMain(Main.No());
    for (kasm::Proc* P : {&Main, &Other}) {
      for (int I = 0; I < 24; ++I) {
        switch (Pick(16)) {
          case 0: P->Assign(Opnd(), Opnd()); break;
          // 0 to 10, where 10 is one past the last valid operator.
          case 1: P->Calc(static_cast<uint8_t>(Pick(11)), Opnd(), Opnd()); break;
          case 2: P->Push(Opnd()); break;
          case 3: P->PushVar(Opnd()); break;
          case 4: P->Pop(); break;
          case 5: P->Call(Pick(3)); break;
          // Offsets from -20 to 19 can land inside an instruction, whose operand bytes are then
          // run as opcodes.
          case 6: P->GotoRel(static_cast<int32_t>(Pick(40)) - 20); break;
          case 7: P->PushType(Types[Pick(static_cast<uint32_t>(Types.size()))]); break;
          case 8: P->Compare(static_cast<uint8_t>(Pick(7)), Opnd(), Opnd(), Opnd()); break;
          case 9: P->SetPointer(Opnd(), Opnd()); break;
          case 10: P->Not(Opnd()).Minus(Opnd()); break;
          case 11: P->SetStackType(Types[Pick(static_cast<uint32_t>(Types.size()))], Pick(4)); break;
          // One to four stray bytes put everything decoded after them out of step.
          case 12: P->Raw(U32(static_cast<uint32_t>(Rng())).substr(0, 1 + Pick(4))); break;
          case 13:
            // The block offsets are random as well, so a handler may start inside an instruction
            // or beyond the code; kNone marks an absent one.
            P->Raw(std::string(1, char(opPUSHTRY)) + U32(Pick(60)) + U32(Pick(2) ? kNone : Pick(60)) + U32(kNone) +
                   U32(Pick(80)));
            break;
          case 14: P->EndTry(static_cast<uint8_t>(Pick(5))); break;
          default: P->Ret(); break;
        }
      }
    }
    TKestExec E;
    // Just the instructions are random. The module around them is well formed and must load, or
    // the round would test nothing.
    ASSERT_TRUE(E.LoadData(M.Build()));
    // Random jumps can loop forever, so the hook ends a round after 3000 calls.
    uint32_t Budget = 3000;
    E.SetUserData(&Budget);
    E.SetOnRunLine(StopAfterBudget);
    // True whether the code ended, failed or was stopped, so the one demand is that control comes
    // back.
    EXPECT_TRUE(E.RunScript());
    EXPECT_NE(E.Status(), isRunning);
    E.Stop();
    // Whatever the code left on the stack has to be gone after Stop, even if the run broke off
    // inside a call or a try block.
    EXPECT_EQ(E.Stack()->Count(), 0u);
  }
}

}  // namespace
}  // namespace interp_test

}  // namespace kest
