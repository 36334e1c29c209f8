// Constant folding: CONST-section expressions (values, types, failures at
// their positions) and EvalConstOp on both type numberings.
#include <cmath>
#include <cstring>
#include <limits>

#include "compile_fixture.h"

using namespace kest;

using namespace ctest;

namespace {

std::string I32(int32_t V) { return TKestPascalCompiler::Int32Bytes(V); }
// Copies the value's bytes as they lie in memory, so the expected data has the host's byte order.
std::string I64(int64_t V) {
  std::string S(8, '\0');
  std::memcpy(S.data(), &V, 8);
  return S;
}
// Only the first ten bytes of an x87 long double carry the value; the rest of its storage is
// padding. Cutting the padding off makes the byte comparison exact.
std::string Ext(long double V) {
  std::string S(sizeof V, '\0');
  std::memcpy(S.data(), &V, sizeof V);
  return S.substr(0, 10);
}

// Host declarations some cases fold with: constants registered through an
// alias type name (as the class tables register colours and styles), a
// constant with short data, Char and Single constants.
void HostConstants(TKestPascalCompiler& C) {
  // Installed as the uses handler, which also runs for a text without a uses clause; the cases
  // have none and still see these constants. Each constant gets its raw bytes directly, so the
  // data need not have the length its type calls for.
  C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
    S->AddConstantByTypeName("fsBold", "Integer")->Value.Data = I32(1);
    S->AddConstantByTypeName("fsItalic", "Integer")->Value.Data = I32(2);
    S->AddConstantByTypeName("crArrow", "Integer")->Value.Data = I32(-2);
    // One byte for a four-byte type. The bytes that are missing count as zero, so "Short + 1"
    // gives 6.
    S->AddConstantByTypeName("Short", "Integer")->Value.Data = std::string("\x05", 1);
    // Three bytes for a one-byte type. Only the first may survive: the constant folds to the
    // single byte 7.
    S->AddConstantByTypeName("Long", "Byte")->Value.Data = std::string("\x07\x01\x02", 3);
    S->AddConstantByTypeName("CR", "Char")->Value.Data = "\r";
    const float Big = std::numeric_limits<float>::max();
    // The float is stored as its four raw bytes, the form a Single constant has. Being the largest
    // finite value, it makes small additions or a doubling overflow.
    S->AddConstantByTypeName("BigS", "Single")->Value.Data.assign(reinterpret_cast<const char*>(&Big), 4);
    // The arguments are the low and high half of the mantissa, then the exponent. An exponent of
    // all ones with only the top mantissa bit set is infinity; the NaN below sets the next bit as
    // well.
    S->AddConstantByTypeName("Inf", "Extended")->Value.Data =
        TKestPascalCompiler::ExtendedBytes(0, 0x80000000u, 0x7FFF);
    S->AddConstantByTypeName("NaN", "Extended")->Value.Data =
        TKestPascalCompiler::ExtendedBytes(0, 0xC0000000u, 0x7FFF);
    return true;
  };
}

// A constant expression that must fold. Data is compared byte for byte, so its length is part of
// the expectation: a Boolean result, for example, takes four bytes, while a Byte takes one.
struct TValueCase {
  const char* Expr;
  uint32_t TypeNo;  // available-type number of the result
  std::string Data;
};

// GoogleTest prints a failing parameter through this operator, so a report shows the expression
// instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& O, const TValueCase& K) { return O << K.Expr; }

class ConstValues : public testing::TestWithParam<TValueCase> {};

TEST_P(ConstValues, FoldToTypeAndBytes) {
  const TValueCase& K = GetParam();
  // The enumeration is declared ahead of X in each text, so that any case may use EA and EB.
  const std::string T = std::string("type E = (EA, EB); const X = ") + K.Expr + "; begin end.";
  // The constant is looked up while the compiler still holds its tables, because they are not part
  // of the returned result.
  const TResult R = Inspect(
      T,
      [&](TKestPascalCompiler& C) {
        const TKestConstant* X = C.FindConstant("X");
        // Leaves only the lambda when it fails. The check of R.Ok after it still runs and shows
        // the compiler's own message.
        ASSERT_NE(X, nullptr);
        EXPECT_EQ(X->Value.TypeNo, K.TypeNo) << K.Expr;
        EXPECT_EQ(Hex(X->Value.Data), Hex(K.Data)) << K.Expr;
      },
      HostConstants);
  EXPECT_TRUE(R.Ok) << K.Expr << ": " << (R.Error() ? MessageToString(*R.Error()) : "");
}

// The left operand sets the width of integer arithmetic: "1 + 4294967297" stays LONGINT, takes the
// low 32 bits of the right side, which are 1, and gives 2. Comparisons widen instead, so "1 =
// 4294967297" is false. shr fills with zeros: -16 is $FFFFFFF0, and shifting by 2 gives $3FFFFFFC,
// or 1073741820. A LONGINT shift count wraps at 32, so "1 shl 33" is 2, but "4294967296 shl 64"
// gives 0. The operator not is logical on integers: "not 5" is 0. A slash between integers divides
// like div.
INSTANTIATE_TEST_SUITE_P(
    ConstFold, ConstValues,
    testing::Values(
        // Integer arithmetic at LONGINT width.
        TValueCase{"7 / 2", ptLongInt, I32(3)}, TValueCase{"7 div 2", ptLongInt, I32(3)},
        TValueCase{"-7 / 2", ptLongInt, I32(-3)}, TValueCase{"-7 mod 2", ptLongInt, I32(-1)},
        TValueCase{"1 shl 4", ptLongInt, I32(16)}, TValueCase{"-16 shr 2", ptLongInt, I32(1073741820)},
        TValueCase{"1 shl 33", ptLongInt, I32(2)}, TValueCase{"$80000000 shr 31", ptLongInt, I32(1)},
        TValueCase{"1 + 2 * 3", ptLongInt, I32(7)}, TValueCase{"(1 + 2) * 3", ptLongInt, I32(9)},
        TValueCase{"10 - -5", ptLongInt, I32(15)}, TValueCase{"-5", ptLongInt, I32(-5)},
        TValueCase{"-(-5)", ptLongInt, I32(5)}, TValueCase{"6 and 3 or 8 xor 1", ptLongInt, I32(11)},
        TValueCase{"2147483648", ptLongInt, I32(INT32_MIN)}, TValueCase{"4294967295", ptLongInt, I32(-1)},
        TValueCase{"$FFFFFFFF", ptLongInt, I32(-1)}, TValueCase{"2147483647 + 1", ptLongInt, I32(INT32_MIN)},
        TValueCase{"(-2147483647 - 1) / -1", ptLongInt, I32(INT32_MIN)},
        TValueCase{"(-2147483647 - 1) mod -1", ptLongInt, I32(0)}, TValueCase{"-2147483648", ptLongInt, I32(INT32_MIN)},
        TValueCase{"not 0", ptLongInt, I32(1)}, TValueCase{"not 5", ptLongInt, I32(0)},
        // 64-bit literals and arithmetic.
        TValueCase{"4294967296", ptInt64, I64(4294967296LL)}, TValueCase{"-4294967296", ptInt64, I64(-4294967296LL)},
        TValueCase{"-(4294967296)", ptInt64, I64(-4294967296LL)}, TValueCase{"not 4294967296", ptInt64, I64(0)},
        TValueCase{"4294967296 div 2", ptInt64, I64(2147483648LL)},
        TValueCase{"4294967296 * 4294967296", ptInt64, I64(0)},
        TValueCase{"9223372036854775807 + 1", ptInt64, I64(INT64_MIN)},
        TValueCase{"4294967296 shl 64", ptInt64, I64(0)}, TValueCase{"4294967296 > 1", ptBoolean, I32(1)},
        TValueCase{"1 + 4294967297", ptLongInt, I32(2)},  // the right operand's low 32 bits
        // A comparison with an S64 on either side is made in 64 bits.
        TValueCase{"1 < 4294967297", ptBoolean, I32(1)}, TValueCase{"1 > 4294967296", ptBoolean, I32(0)},
        TValueCase{"1 = 4294967297", ptBoolean, I32(0)},
        // Reals in Extended.
        TValueCase{"2.5 + 1", ptExtended, Ext(3.5L)}, TValueCase{"7.0 / 2", ptExtended, Ext(3.5L)},
        TValueCase{"-2.5", ptExtended, Ext(-2.5L)}, TValueCase{"1.5 * 2 - 0.5", ptExtended, Ext(2.5L)},
        TValueCase{"3.0 > 2", ptBoolean, I32(1)}, TValueCase{"Inf + 1", ptExtended, Ext(HUGE_VALL)},
        TValueCase{"2.5 + 4294967296", ptExtended, Ext(4294967298.5L)},
        TValueCase{"0.5 * -9223372036854775807", ptExtended, Ext(-4611686018427387903.5L)},
        TValueCase{"1.0 < 4294967296", ptBoolean, I32(1)},
        // A NaN is unordered: every comparison but <> is false.
        TValueCase{"NaN = NaN", ptBoolean, I32(0)}, TValueCase{"NaN <> NaN", ptBoolean, I32(1)},
        TValueCase{"NaN >= 1", ptBoolean, I32(0)}, TValueCase{"NaN < 1", ptBoolean, I32(0)},
        // Strings, characters and comparisons.
        TValueCase{"'ab' + 'cd'", ptString, "abcd"}, TValueCase{"'it''s'", ptString, "it's"},
        TValueCase{"'a' 'b'", ptString, "a'b"}, TValueCase{"'a'#13#10'b'", ptString, "a\r\nb"},
        TValueCase{"#$41#66", ptString, "AB"}, TValueCase{"CR + 'x'", ptString, "\rx"},
        TValueCase{"CR + CR", ptString, "\r\r"}, TValueCase{"'x' + CR", ptString, "x\r"},
        TValueCase{"3 > 2", ptBoolean, I32(1)}, TValueCase{"3 < 2", ptBoolean, I32(0)},
        TValueCase{"'abc' < 'abd'", ptBoolean, I32(1)}, TValueCase{"'b' > 'abc'", ptBoolean, I32(1)},
        TValueCase{"'ab' < 'abc'", ptBoolean, I32(1)}, TValueCase{"#200 > 'a'", ptBoolean, I32(1)},
        TValueCase{"CR = CR", ptBoolean, I32(1)}, TValueCase{"CR < 'a'", ptBoolean, I32(1)},
        // Booleans and enumerations fold on their ordinals.
        TValueCase{"True and False", ptBoolean, I32(0)}, TValueCase{"True or False", ptBoolean, I32(1)},
        TValueCase{"True xor True", ptBoolean, I32(0)}, TValueCase{"not True", ptBoolean, I32(0)},
        TValueCase{"True = True", ptBoolean, I32(1)}, TValueCase{"EA <> EB", ptBoolean, I32(1)},
        TValueCase{"EA = EB", ptBoolean, I32(0)}, TValueCase{"(3 > 2) and (2 > 1)", ptBoolean, I32(1)},
        // Host constants registered with an alias type fold as its target.
        TValueCase{"fsBold or fsItalic", ptLongInt, I32(3)}, TValueCase{"-crArrow", ptLongInt, I32(2)},
        TValueCase{"Short + 1", ptLongInt, I32(6)}, TValueCase{"Long", ptByte, std::string("\x07", 1)}));

class ConstErrors : public testing::TestWithParam<TErrorCase> {};
// The expected position is the first occurrence of the marker in the whole text. A marker must
// therefore be long enough not to match earlier: "CR;" finds the second CR in "CR < CR;", where
// "CR" alone would find the first.
TEST_P(ConstErrors, ReportAtTheToken) { ExpectError(GetParam(), HostConstants); }
// A type mismatch between two operands is reported at the right one, while division and
// floating-point errors are reported at the token after the expression. The left operand decides
// what is allowed: "2.5 + 1" folds, but "1 + 2.5" fails at 2.5. Booleans and enumerations know
// only = and <>, and so do two Char constants. Dividing by zero counts as such even for a NaN, but
// 0.0 / 0 is an invalid operation. A null marker stands for the end of the text.
INSTANTIATE_TEST_SUITE_P(
    ConstFold, ConstErrors,
    testing::Values(
        TErrorCase{"const K = 1 / 0; begin end.", ceDivideByZero, "", "; begin"},
        TErrorCase{"const K = 1 mod (2 - 2); begin end.", ceDivideByZero, "", "; begin"},
        TErrorCase{"const K = 4294967296 div 0; begin end.", ceDivideByZero, "", "; begin"},
        TErrorCase{"const K = 1.0 / 0; begin end.", ceDivideByZero, "", "; begin"},
        TErrorCase{"const K = 0.0 / 0; begin end.", ceMathError, "Invalid floating point operation", "; begin"},
        TErrorCase{"const K = BigS * 2; begin end.", ceMathError, "Floating point overflow", "; begin"},
        // Beyond Single's range before rounding, although it would round to its largest value.
        TErrorCase{"const K = BigS + 1000000000000000000000000000000.0; begin end.", ceMathError,
                   "Floating point overflow", "; begin"},
        TErrorCase{"const K = Inf - Inf; begin end.", ceMathError, "Invalid floating point operation", "; begin"},
        TErrorCase{"const K = Inf * 0; begin end.", ceMathError, "Invalid floating point operation", "; begin"},
        TErrorCase{"const K = NaN / 0; begin end.", ceDivideByZero, "", "; begin"},
        TErrorCase{"const K = 1 + 2.5; begin end.", ceTypeMismatch, "", "2.5"},
        TErrorCase{"const K = 'ab' + 1; begin end.", ceTypeMismatch, "", "1;"},
        TErrorCase{"const K = 'ab' - 'a'; begin end.", ceTypeMismatch, "", "'a';"},
        TErrorCase{"const K = 'a' < 1; begin end.", ceTypeMismatch, "", "1;"},
        TErrorCase{"const K = 1 < 'a'; begin end.", ceTypeMismatch, "", "'a'"},
        TErrorCase{"const K = True + 1; begin end.", ceTypeMismatch, "", "1;"},
        TErrorCase{"const K = 1 + True; begin end.", ceTypeMismatch, "", "True"},
        TErrorCase{"const K = True and 1; begin end.", ceTypeMismatch, "", "1;"},
        TErrorCase{"const K = True < False; begin end.", ceTypeMismatch, "", "False"},
        TErrorCase{"type E = (A, B); const K = A < B; begin end.", ceTypeMismatch, "", "B;"},
        TErrorCase{"type E = (A); F = (B); const K = A = B; begin end.", ceTypeMismatch, "", "B;"},
        TErrorCase{"const K = CR < CR; begin end.", ceTypeMismatch, "", "CR;"},
        TErrorCase{"const K = 1.5 mod 2; begin end.", ceTypeMismatch, "", "2;"},
        TErrorCase{"const K = 1.5 shl 2; begin end.", ceTypeMismatch, "", "2;"},
        TErrorCase{"const K = Undefined + 1; begin end.", ceUnknownIdentifier, "UNDEFINED", "Undefined"},
        TErrorCase{"const K = Byte; begin end.", ceUnknownIdentifier, "BYTE", "Byte"},
        TErrorCase{"const K = 1 2; begin end.", ceSyntaxError, "", "2;"},
        TErrorCase{"const K = 1 e5; begin end.", ceSyntaxError, "", "e5"},
        TErrorCase{"const K = (1; begin end.", ceCloseRoundExpected, "", ";"},
        TErrorCase{"const K = not 1.5; begin end.", ceTypeMismatch, "", "1.5"},
        TErrorCase{"const K = -'a'; begin end.", ceTypeMismatch, "", "'a'"},
        TErrorCase{"const K = not 'a'; begin end.", ceTypeMismatch, "", "'a'"},
        TErrorCase{"const K = -True; begin end.", ceTypeMismatch, "", "True"},
        TErrorCase{"const K = -(2 > 1); begin end.", ceTypeMismatch, "", ");"},
        TErrorCase{"const K = not not 1; begin end.", ceSyntaxError, "", "not 1"},
        TErrorCase{"const K = ", ceUnexpectedEndOfFile, "", nullptr},
        TErrorCase{"const K = 1 +", ceUnexpectedEndOfFile, "", nullptr},
        TErrorCase{"const K = 1", ceUnexpectedEndOfFile, "", nullptr},
        TErrorCase{"const K = 99999999999999999999; begin end.", ceSyntaxError, "", "9"},
        TErrorCase{"const K = $; begin end.", ceSyntaxError, "", "$"}));

// Tries one depth well above the limit and one well below it. The limit itself can move between
// 100 and 300 without breaking the test, but it has to exist, and passing it must give an ordinary
// error.
TEST(ConstFold, ParenthesesNestOnlySoDeep) {
  const std::string T = "const K = " + std::string(300, '(') + "1" + std::string(300, ')') + "; begin end.";
  const TResult R = Compile(T);
  // Stops the test here if the text compiles, since the next line dereferences the first error.
  ASSERT_FALSE(R.Ok);
  EXPECT_EQ(R.Error()->Code, ceCustomError);
  const std::string Ok = "const K = " + std::string(100, '(') + "1" + std::string(100, ')') + "; begin end.";
  EXPECT_TRUE(Compile(Ok).Ok);
}

// The expression compiler folds with used-type numbers.
TEST(ConstFold, EvalConstOpOnUsedTypes) {
  // The checks run inside the uses handler, because there the compiler is in the middle of a
  // compilation and its type tables can be used. The text itself does not matter.
  Compile("begin end.", [](TKestPascalCompiler& C) {
    C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
      const TKestUsedTypeList& U = S->UsedTypes();
      // UseType turns an available-type number into its used-type number. The two numberings are
      // separate, so each value handed to EvalConstOp must be numbered after the list passed along
      // with it, here U.
      const uint32_t Int = static_cast<uint32_t>(S->UseType(ptLongInt));
      const uint32_t Chr = static_cast<uint32_t>(S->UseType(ptChar));
      TKeRVariant L{Int, I32(40)}, R{Int, I32(2)};
      // The result replaces the left operand: L holds 42 from here on, and the next comparison
      // works on that value, not on 40.
      EXPECT_TRUE(S->EvalConstOp(U, L, eoAdd, R, 0));
      EXPECT_EQ(L.Data, I32(42));
      EXPECT_TRUE(S->EvalConstOp(U, L, eoGT, R, 0));
      // A comparison changes the type as well as the data. The new type number must come from the
      // used-type list too, not be the plain ptBoolean.
      EXPECT_EQ(L.TypeNo, static_cast<uint32_t>(S->UseType(ptBoolean)));
      EXPECT_EQ(L.Data, I32(1));
      TKeRVariant A{Chr, "a"}, B{Chr, "b"};
      EXPECT_TRUE(S->EvalConstOp(U, A, eoAdd, B, 0));
      // Two characters add up to a string. The type is checked by its base type, because the test
      // has no used-type number for the string at hand.
      EXPECT_EQ(S->UsedType(A.TypeNo)->BaseType, btString);
      EXPECT_EQ(A.Data, "ab");
      // Message indexes start at 0, so the count before the failing call is also the index of the
      // message that call adds.
      const uint32_t Before = S->MessageCount();
      TKeRVariant X{Int, I32(1)}, Y{Chr, "a"};
      // The last argument is the source position to report; 77 is arbitrary and only has to come
      // back in the message.
      EXPECT_FALSE(S->EvalConstOp(U, X, eoAdd, Y, 77));
      EXPECT_EQ(S->MessageCount(), Before + 1);
      EXPECT_EQ(S->GetMessage(Before)->Code, ceTypeMismatch);
      EXPECT_EQ(S->GetMessage(Before)->Position, 77u);
      S->GetMessage(Before)->MessageType = mtHint;  // keep the compilation going
      return true;
    };
  });
}

TEST(ConstFold, AccessorsReadByWidthAndSignedness) {
  Compile("begin end.", [](TKestPascalCompiler& C) {
    C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
      const TKestTypeList& A = S->AvailableTypes();
      // Set back to true before each call that is expected to fail, so that a false left over from
      // the call before cannot pass for a new refusal.
      bool Ok = true;
      // The same byte $FF is read by its type: as a ShortInt it is -1 and gets sign-extended to
      // $FFFFFFFF, as a Byte it is 255.
      EXPECT_EQ(S->GetConstUInt(A, TKeRVariant{ptShortInt, "\xFF"}, Ok), 0xFFFFFFFFu);
      EXPECT_EQ(S->GetConstUInt(A, TKeRVariant{ptByte, "\xFF"}, Ok), 255u);
      // The bytes 00 80 are $8000 with the low byte first, which is -32768 in a signed 16-bit
      // type. The length is passed explicitly because the literal begins with a zero byte.
      EXPECT_EQ(S->GetConstInt(A, TKeRVariant{ptSmallInt, std::string("\x00\x80", 2)}, Ok), -32768);
      // All 32 bits are set, and LongWord is unsigned, so the real value is 4294967295 and not -1.
      EXPECT_EQ(S->GetConstReal(A, TKeRVariant{ptLongWord, I32(-1)}, Ok), 4294967295.0L);
      EXPECT_EQ(S->GetConstString(A, TKeRVariant{ptChar, "q"}, Ok), "q");
      EXPECT_TRUE(Ok);
      // A real is refused outright, not truncated to an integer.
      S->GetConstUInt(A, TKeRVariant{ptExtended, Ext(1)}, Ok);
      EXPECT_FALSE(Ok);
      Ok = true;
      // Refused because of the type, although the value 1 would fit into 32 bits.
      S->GetConstUInt(A, TKeRVariant{ptInt64, I64(1)}, Ok);
      EXPECT_FALSE(Ok);
      Ok = true;
      // Text is not parsed as a number, even when it looks like one.
      S->GetConstReal(A, TKeRVariant{ptString, "1"}, Ok);
      EXPECT_FALSE(Ok);
      Ok = true;
      // A Byte is not taken for a character, although both are one byte long.
      S->GetConstString(A, TKeRVariant{ptByte, "1"}, Ok);
      EXPECT_FALSE(Ok);
      TKeRVariant B{ptByte, "1"};
      // Overwrites type and data together: the one-byte Byte becomes a Boolean stored as a
      // four-byte 1, the same form that folded comparisons produce.
      S->SetConstBoolean(A, B, true);
      EXPECT_EQ(B.TypeNo, ptBoolean);
      EXPECT_EQ(B.Data, I32(1));
      return true;
    };
  });
}

}  // namespace
