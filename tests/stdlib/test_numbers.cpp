// Floating-point routines, called directly on a hand-built stack.
#include <clocale>
#include <cmath>
#include <limits>
#include <numbers>

#include "tests/stdlib/stdlib_fixture.h"

using namespace kest;

namespace {

using StdNumbers = StdlibTest;

// Checks the numeric routines at the edges of their ranges: halves, the 32-bit limits, infinities,
// NaN, and texts beyond the range of Extended. A fault arrives as erCustomError with the text
// Floating Point Exception, whereas a text that is not a number quietly gives 0. Where a fault is
// expected, the result slot starts with a marker (-777 or -7), so a routine that stores something
// before it raises is noticed. The expected digits and limits assume that long double is the
// 80-bit extended format.
constexpr long double kInf = std::numeric_limits<long double>::infinity();
const long double kNaN = std::numeric_limits<long double>::quiet_NaN();

struct TIntegralCase {
  long double E;
  bool Fits;
  // Counts only when Fits is true; the rows that fault leave it 0.
  int32_t Value;
};

// Calls Name on E with an S32 result slot; answers the result, or checks
// the fault and answers the slot's untouched value.
int32_t Integral(StdlibTest& T, const char* Name, long double E, bool Fits) {
  // No case expects -777, so finding it afterwards shows that the slot was not written.
  TKeValue* R = T.S32(-777);
  // The answer is true for a fault too, because the error is reported through the error state;
  // false is kept for arguments that a routine refuses.
  EXPECT_TRUE(T.Call(Name, {T.Ext(E)}, R));
  if (Fits) {
    EXPECT_EQ(T.E.ExceptionCode(), ErNoError) << Name << ' ' << static_cast<double>(E);
  } else {
    EXPECT_EQ(T.E.ExceptionCode(), erCustomError) << Name << ' ' << static_cast<double>(E);
    EXPECT_EQ(T.E.ExceptionParam(), "Floating Point Exception");
  }
  return R->S32;
}

TEST_F(StdNumbers, RoundGoesHalfToEvenAndFaultsOutside32Bits) {
  // The limits apply to the rounded value. 2147483647.5 is a tie whose even neighbour is
  // 2147483648, one too large, so it faults. The tie -2147483648.5 goes to the even -2147483648
  // and fits, while -2147483648.6 goes to -2147483649 and faults. The lowest value is written as
  // -2147483647 - 1 because 2147483648 is no int literal.
  const TIntegralCase Cases[] = {
      {2.5L, true, 2},
      {3.5L, true, 4},
      {-2.5L, true, -2},
      {-3.5L, true, -4},
      {0.5L, true, 0},
      {-0.5L, true, 0},
      {1.5L, true, 2},
      {2.4999L, true, 2},
      {2.5000001L, true, 3},
      {-2.7L, true, -3},
      {2147483647.4L, true, 2147483647},
      {-2147483648.5L, true, -2147483647 - 1},
      {2147483647.5L, false, 0},
      {-2147483648.6L, false, 0},
      {1e10L, false, 0},
      {kInf, false, 0},
      {-kInf, false, 0},
      {kNaN, false, 0},
  };
  for (const auto& C : Cases) {
    const int32_t R = Integral(*this, "ROUND", C.E, C.Fits);
    EXPECT_EQ(R, C.Fits ? C.Value : -777) << static_cast<double>(C.E);
  }
}

TEST_F(StdNumbers, TruncAndIntCutTowardZeroAndFaultOutside32Bits) {
  // Here the fraction is cut before the range is checked: 2147483647.9 becomes 2147483647 and
  // fits, 2147483648.0 does not.
  const TIntegralCase Cases[] = {
      {-2.7L, true, -2},
      {2.7L, true, 2},
      {-0.9L, true, 0},
      {2147483647.9L, true, 2147483647},
      {-2147483648.9L, true, -2147483647 - 1},
      {2147483648.0L, false, 0},
      {-2147483649.0L, false, 0},
      {1e30L, false, 0},
      {kInf, false, 0},
      {kNaN, false, 0},
  };
  // INT gives a LONGINT, just as TRUNC does, so one table serves both.
  for (const char* Name : {"TRUNC", "INT"})
    for (const auto& C : Cases) {
      const int32_t R = Integral(*this, Name, C.E, C.Fits);
      EXPECT_EQ(R, C.Fits ? C.Value : -777) << Name << ' ' << static_cast<double>(C.E);
    }
}

TEST_F(StdNumbers, FunctionsRaiseFloatingPointExceptionOnAFault) {
  // An infinite argument is a fault for SIN and COS, but SQRT accepts the positive one and ABS the
  // negative one. Minus zero does not count as negative for SQRT; it compares equal to 0.0, so
  // that row is about the absence of a fault.
  struct {
    const char* Name;
    long double E;
    bool Fault;
    long double Result;
  } const Cases[] = {
      {"SQRT", 4.0L, false, 2.0L}, {"SQRT", -1.0L, true, 0},    {"SQRT", -0.0L, false, -0.0L},
      {"SQRT", kInf, false, kInf}, {"SQRT", -kInf, true, 0},    {"SIN", 0.0L, false, 0.0L},
      {"SIN", kInf, true, 0},      {"COS", 0.0L, false, 1.0L},  {"COS", -kInf, true, 0},
      {"ABS", -2.5L, false, 2.5L}, {"ABS", -kInf, false, kInf},
  };
  for (const auto& C : Cases) {
    TKeValue* R = Ext(-7.0L);
    EXPECT_TRUE(Call(C.Name, {Ext(C.E)}, R));
    if (C.Fault) {
      EXPECT_TRUE(RaisedCustom("Floating Point Exception")) << C.Name << ' ' << static_cast<double>(C.E);
      EXPECT_EQ(Real(R), -7.0L) << "a fault stores nothing";
    } else {
      EXPECT_EQ(Code(), ErNoError) << C.Name << ' ' << static_cast<double>(C.E);
      EXPECT_EQ(Real(R), C.Result) << C.Name;
    }
  }
  // A NaN argument passes through quietly.
  TKeValue* R = Ext(0);
  EXPECT_TRUE(Call("SQRT", {Ext(kNaN)}, R));
  EXPECT_EQ(Code(), ErNoError);
  // A NaN is not equal even to itself, so EXPECT_EQ could not be used here.
  EXPECT_TRUE(std::isnan(Real(R)));
}

TEST_F(StdNumbers, FunctionsComputeInExtendedPrecision) {
  TKeValue* R = Ext(0);
  EXPECT_TRUE(Call("SQRT", {Ext(2.0L)}, R));
  EXPECT_EQ(Real(R), std::sqrt(2.0L));
  // Fails if the root is computed in double and then widened, since the bits beyond double
  // precision would be missing.
  EXPECT_NE(Real(R), static_cast<long double>(std::sqrt(2.0)));
  EXPECT_TRUE(Call("PI", {}, R));
  EXPECT_EQ(Real(R), std::numbers::pi_v<long double>);
  // A Double result slot gets the value rounded to its precision.
  TKeValue* D = Dbl(0);
  EXPECT_TRUE(Call("PI", {}, D));
  EXPECT_EQ(D->F64, std::numbers::pi);
}

TEST_F(StdNumbers, StrToFloatAcceptsPlainDecimalNumbersOnly) {
  // Blanks and one sign may come first, digits are needed on at least one side of the point, an
  // exponent needs digits of its own, and nothing may follow. The C function strtold would also
  // take a leading tab, INF, nan and 0x10, which have to give 0 here.
  struct {
    const char* Text;
    long double Value;  // 0 for a text that is not a number
  } const Cases[] = {
      {"3.14", 3.14L},
      {"  -2.5e3", -2500.0L},
      {"+1E+2", 100.0L},
      {".5", 0.5L},
      {"5.", 5.0L},
      {"0", 0.0L},
      {"1e-99999", 0.0L},
      {"12345678901234567890", 12345678901234567890.0L},
      {"", 0},
      {"abc", 0},
      {"1e", 0},
      {"1e+", 0},
      {"1,5", 0},
      {"1.5 ", 0},
      {"\t1", 0},
      {".", 0},
      {"-", 0},
      {"1.2.3", 0},
      {"INF", 0},
      {"nan", 0},
      {"0x10", 0},
      {"$10", 0},
      {"e5", 0},
  };
  for (const auto& C : Cases) {
    TKeValue* R = Ext(-7.0L);
    EXPECT_TRUE(Call("STRTOFLOAT", {Str(C.Text)}, R));
    // A text that is not a number raises nothing; the -7 in the slot is overwritten with 0.
    EXPECT_EQ(Code(), ErNoError) << C.Text;
    EXPECT_EQ(Real(R), C.Value) << '"' << C.Text << '"';
  }
}

TEST_F(StdNumbers, StrToFloatOfANumberBeyondExtendedIsAFault) {
  // Too large however it is written: exponent, many digits, a fraction
  // scaled up, a sign.
  const std::string Huge[] = {"1e99999", "1" + std::string(5000, '0'), "0.01e4935", "-9e99999999999999999999"};
  for (const std::string& Text : Huge) {
    TKeValue* R = Ext(-7.0L);
    EXPECT_TRUE(Call("STRTOFLOAT", {Str(Text)}, R)) << Text;
    EXPECT_TRUE(RaisedCustom("Floating Point Exception")) << Text;
    EXPECT_EQ(Real(R), -7.0L) << Text;
  }
}

TEST_F(StdNumbers, StrToFloatOfANumberBelowExtendedIsZero) {
  // 123e-5000 is 1.23e-4998, far below the smallest denormal of about 3.6e-4951. 0e99999 has an
  // exponent that would be too large for another digit, but zero stays zero.
  const std::string Tiny[] = {"1e-99999", "123e-5000", "0." + std::string(5000, '0') + "1", "0e99999",
                              "1e-99999999999999999999"};
  for (const std::string& Text : Tiny) {
    TKeValue* R = Ext(-7.0L);
    EXPECT_TRUE(Call("STRTOFLOAT", {Str(Text)}, R)) << Text;
    EXPECT_EQ(Code(), ErNoError) << Text;
    EXPECT_EQ(Real(R), 0.0L) << Text;
  }
}

TEST_F(StdNumbers, FloatToStrHasExactlyTwelveDecimals) {
  // Large values are written out in full, without an exponent. A negative value that rounds to
  // zero keeps its minus sign.
  struct {
    long double E;
    const char* Text;
  } const Cases[] = {
      {3.14L, "3.140000000000"},
      {-0.5L, "-0.500000000000"},
      {0.0L, "0.000000000000"},
      {1e20L, "100000000000000000000.000000000000"},
      {2.0L / 3.0L, "0.666666666667"},
      {1.0L / 8192.0L, "0.000122070312"},  // 0.0001220703125: a tie goes to even
      {-1e-20L, "-0.000000000000"},
      {kInf, "INF"},
      {-kInf, "-INF"},
      {kNaN, "NAN"},
  };
  for (const auto& C : Cases) EXPECT_EQ(StrFn("FLOATTOSTR", {Ext(C.E)}), C.Text) << static_cast<double>(C.E);

  // The largest Extended has 4933 integer digits.
  const std::string Max = StrFn("FLOATTOSTR", {Ext(std::numeric_limits<long double>::max())});
  // 4933 integer digits, the point and 12 decimals make 4946 characters, so the result cannot be
  // built in a small fixed buffer.
  EXPECT_EQ(Max.size(), 4933u + 13u);
  EXPECT_EQ(Max.substr(0, 6), "118973");
}

TEST_F(StdNumbers, TextConversionIgnoresTheLocale) {
  // Any installed locale with a decimal comma will do; without one the
  // check still runs under "C".
  const char* Saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the text that the pointer refers
  // to.
  const std::string Restore = Saved ? Saved : "C";
  // For a locale that is not installed, setlocale answers null and changes nothing, so the loop
  // ends at the first one that took effect.
  for (const char* Name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "ru_RU.CP1251"})
    if (std::setlocale(LC_NUMERIC, Name)) break;
  EXPECT_EQ(StrFn("FLOATTOSTR", {Ext(-1.25L)}), "-1.250000000000");
  TKeValue* R = Ext(0);
  EXPECT_TRUE(Call("STRTOFLOAT", {Str("1.25")}, R));
  EXPECT_EQ(Real(R), 1.25L);
  // The locale belongs to the whole process and would otherwise carry over into later tests. The
  // checks above are EXPECT and not ASSERT, so a failed one still gets here.
  std::setlocale(LC_NUMERIC, Restore.c_str());
}

}  // namespace
