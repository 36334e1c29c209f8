// String routines, called directly on a hand-built stack.
#include <climits>

#include "tests/stdlib/stdlib_fixture.h"

using namespace kest;

namespace {

using StdStrings = StdlibTest;

// Checks the string routines byte for byte, above all where positions, counts and lengths leave
// the string. Positions start at 1, numbers are signed 32-bit, and a string may contain zero
// bytes. Bad arguments are met in different ways: some ranges are clipped, STRGET and STRSET raise
// erCustomError, and a value of the wrong kind can make a routine answer false. Routines with a
// var string change the passed value in place, so the tables for them build a new string for each
// row.
struct TIntCase {
  const char* Text;
  bool Valid;
  // Ignored when Valid is false; the routine's fallback is expected instead.
  int32_t Value;
};

// A decimal text is blanks, an optional sign and digits, checked by value and not by length, so 42
// behind twenty zeros is still 42. A hexadecimal text has the prefix $, x or 0x in either case, no
// sign, and one to eight digits taken as a 32-bit pattern: $80000000 is INT_MIN. A ninth digit is
// refused even where the value is just 1.
const TIntCase kIntCases[] = {
    {"", false, 0},
    {"12abc", false, 0},
    {"12 ", false, 0},  // nothing may follow the digits
    {"\t5", false, 0},  // only byte 32 is a blank
    {"   ", false, 0},
    {"+", false, 0},
    {"-", false, 0},
    {"0", true, 0},
    {"+7", true, 7},
    {" -12", true, -12},
    {"0000000000000000000042", true, 42},
    {"2147483647", true, INT_MAX},
    {"2147483648", false, 0},  // overflow
    {"-2147483648", true, INT_MIN},
    {"-2147483649", false, 0},
    {"99999999999999999999", false, 0},
    {"$FF", true, 255},
    {"  $ff", true, 255},
    {"0x1F", true, 31},
    {"0X1f", true, 31},
    {"x1F", true, 31},
    {"X10", true, 16},
    {"$FFFFFFFF", true, -1},  // eight digits: the 32-bit pattern
    {"$80000000", true, INT_MIN},
    {"$000000001", false, 0},  // nine digits
    {"$", false, 0},
    {"0x", false, 0},
    {"-$1", false, 0},  // no sign before a prefix
    {"+0x1", false, 0},
    {"$1G", false, 0},
    {"1.0", false, 0},
};

TEST_F(StdStrings, StrToIntReadsTheIntegerSyntaxOrGivesMinusOne) {
  for (const TIntCase& C : kIntCases) {
    EXPECT_EQ(IntFn("STRTOINT", {Str(C.Text)}), C.Valid ? C.Value : -1) << '"' << C.Text << '"';
    // For STRTOINT a valid -1 and a failure look alike. With 7 as the default they differ:
    // $FFFFFFFF must still give -1.
    EXPECT_EQ(IntFn("STRTOINTDEF", {Str(C.Text), S32(7)}), C.Valid ? C.Value : 7) << '"' << C.Text << '"';
  }
}

TEST_F(StdStrings, IntToStrIsSignedDecimal) {
  EXPECT_EQ(StrFn("INTTOSTR", {S32(-5)}), "-5");
  EXPECT_EQ(StrFn("INTTOSTR", {S32(0)}), "0");
  // INT_MIN has no positive counterpart in 32 bits, so a conversion that negates the number first
  // would overflow.
  EXPECT_EQ(StrFn("INTTOSTR", {S32(INT_MIN)}), "-2147483648");
  EXPECT_EQ(StrFn("INTTOSTR", {S32(INT_MAX)}), "2147483647");
  // A Byte argument is read zero-extended.
  EXPECT_EQ(StrFn("INTTOSTR", {U8(200)}), "200");
}

TEST_F(StdStrings, CopyClipsItsRangeWithoutOverflow) {
  // A From below 1 is moved to 1 and Count stays as it is, so -5 with 2 gives ab and not an empty
  // string. For 2 with INT_MAX the sum of both overflows 32 bits, so the end has to be clipped
  // without forming it there.
  struct {
    int32_t From, Count;
    const char* Expected;
  } const Cases[] = {
      {0, 2, "ab"},
      {1, 2, "ab"},
      {-5, 2, "ab"},
      {3, 1, "c"},
      {4, 1, ""},
      {2, 0, ""},
      {1, -1, ""},
      {2, INT_MAX, "bc"},
      {INT_MIN, INT_MAX, "abc"},
      {INT_MAX, INT_MAX, ""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(StrFn("COPY", {Str("abc"), S32(C.From), S32(C.Count)}), C.Expected) << C.From << ", " << C.Count;
}

TEST_F(StdStrings, PosFindsTheFirstOccurrence) {
  // An empty text counts as not found, whereas std::string::find would report a match at the
  // start.
  EXPECT_EQ(IntFn("POS", {Str(""), Str("abc")}), 0);
  EXPECT_EQ(IntFn("POS", {Str("x"), Str("abc")}), 0);
  EXPECT_EQ(IntFn("POS", {Str("bc"), Str("abcbc")}), 2);
  EXPECT_EQ(IntFn("POS", {Str("abc"), Str("abc")}), 1);
  EXPECT_EQ(IntFn("POS", {Str("abcd"), Str("abc")}), 0);
  // The explicit lengths keep the zero bytes in the strings; the search must neither stop at them
  // nor skip them.
  EXPECT_EQ(IntFn("POS", {Str(std::string_view("\0b", 2)), Str(std::string_view("a\0b", 3))}), 2);
}

TEST_F(StdStrings, DeleteRemovesOnlyInsideTheString) {
  // Unlike COPY, a From outside the string is not moved: 0 and 7 leave all six bytes. Only the
  // count is clipped, so 6 with 5 removes just the f.
  struct {
    int32_t From, Count;
    const char* Expected;
  } const Cases[] = {
      {0, 1, "abcdef"}, {2, 0, "abcdef"}, {2, -1, "abcdef"}, {7, 1, "abcdef"},
      {2, 2, "adef"},   {6, 5, "abcde"},  {2, INT_MAX, "a"}, {1, 6, ""},
  };
  for (const auto& C : Cases) {
    TKeValue* S = Str("abcdef");
    EXPECT_TRUE(Call("DELETE", {S, S32(C.From), S32(C.Count)})) << C.From;
    EXPECT_EQ(Text(S), C.Expected) << C.From << ", " << C.Count;
  }
}

TEST_F(StdStrings, InsertClipsItsPosition) {
  // The position names the byte before which the text goes, so 3 gives abXc. Larger values than 4
  // append like 4, and values below 1 insert at the front like 1.
  struct {
    int32_t Pos;
    const char* Expected;
  } const Cases[] = {{100, "abcX"}, {4, "abcX"}, {3, "abXc"}, {1, "Xabc"}, {0, "Xabc"}, {INT_MIN, "Xabc"}};
  for (const auto& C : Cases) {
    TKeValue* S = Str("abc");
    EXPECT_TRUE(Call("INSERT", {Str("X"), S, S32(C.Pos)}));
    EXPECT_EQ(Text(S), C.Expected) << C.Pos;
  }
}

TEST_F(StdStrings, VarStringRoutinesRefuseOtherKinds) {
  // Answering false makes the call fail with erCouldNotCallProc.
  EXPECT_FALSE(Call("DELETE", {S32(1), S32(1), S32(1)}));
  // A PChar or a Variant is refused although it may hold text, because these routines need a real
  // string variable to change or index.
  EXPECT_FALSE(Call("DELETE", {PChar("abc"), S32(1), S32(1)}));
  EXPECT_FALSE(Call("INSERT", {Str("x"), Var(), S32(1)}));
  EXPECT_FALSE(Call("SETLENGTH", {S32(0), S32(3)}));
  EXPECT_FALSE(Call("STRGET", {VarOf(Str("abc")), S32(1)}, U8(0)));
  // Answering false raises nothing by itself. Call clears the error state first, so this looks at
  // the STRGET call just above.
  EXPECT_EQ(Code(), ErNoError);
}

TEST_F(StdStrings, StrGetReadsAByteOrRaisesOutOfStringRange) {
  TKeValue* R = U8(0);
  EXPECT_TRUE(Call("STRGET", {Str("ab\xE9"), S32(3)}, R));
  // The byte has to come back unsigned; 0xE9 lies above 127.
  EXPECT_EQ(R->U8, 0xE9);
  EXPECT_EQ(Code(), ErNoError);
  for (int32_t I : {0, 4, -1, INT_MIN}) {
    EXPECT_TRUE(Call("STRGET", {Str("abc"), S32(I)}, R)) << I;
    EXPECT_TRUE(RaisedCustom("Out Of String Range")) << I;
  }
  // An empty string has no valid index, as 1 is already past its end.
  EXPECT_TRUE(Call("STRGET", {Str(""), S32(1)}, R));
  EXPECT_TRUE(RaisedCustom("Out Of String Range"));
}

TEST_F(StdStrings, StrSetReplacesAByteOrRaises) {
  TKeValue* S = Str("abc");
  EXPECT_TRUE(Call("STRSET", {U8('Z'), S32(3), S}));
  EXPECT_EQ(Text(S), "abZ");
  EXPECT_EQ(Code(), ErNoError);

  for (int32_t I : {0, 4}) {
    EXPECT_TRUE(Call("STRSET", {U8('Z'), S32(I), S})) << I;
    EXPECT_TRUE(RaisedCustom("Out Of String Range")) << I;
    // S still has the Z from the first call, so a write by the failing call would show.
    EXPECT_EQ(Text(S), "abZ");
  }
  // The wrong kind is reported differently here: STRSET raises an error and answers true, where
  // DELETE and SETLENGTH answer false.
  EXPECT_TRUE(Call("STRSET", {U8('Z'), S32(1), S32(0)}));
  EXPECT_TRUE(RaisedCustom("Invalid Type"));
}

TEST_F(StdStrings, StrSetLeavesOtherHoldersOfTheBytesAlone) {
  TKeValue* A = Str("abc");
  TKeValue* B = Make(TString);
  ASSERT_EQ(AssignValue(E.MemoryManager(), B, A), ErNoError);  // B shares A's bytes
  // The routine has to give B bytes of its own before it writes, or the change would show in A as
  // well.
  EXPECT_TRUE(Call("STRSET", {U8('x'), S32(1), B}));
  EXPECT_EQ(Text(B), "xbc");
  EXPECT_EQ(Text(A), "abc");
}

TEST_F(StdStrings, CaseChangeIsAsciiOnly) {
  // In ASCII { follows z and @ precedes A, so a letter range that is one too wide would change
  // them. The bytes E4 and C4 are letters in Latin-1 and must stay.
  EXPECT_EQ(StrFn("UPPERCASE", {Str("aBz\xE4{")}), "ABZ\xE4{");
  EXPECT_EQ(StrFn("LOWERCASE", {Str("AbZ\xC4@")}), "abz\xC4@");
}

TEST_F(StdStrings, TrimRemovesOnlyBlanks) {
  EXPECT_EQ(StrFn("TRIM", {Str("  a b  ")}), "a b");
  // The tabs at both ends stop the trimming, so the blanks behind them are kept too.
  EXPECT_EQ(StrFn("TRIM", {Str("\t a \t")}), "\t a \t");
  EXPECT_EQ(StrFn("TRIM", {Str("   ")}), "");
  EXPECT_EQ(StrFn("TRIM", {Str("")}), "");
}

TEST_F(StdStrings, LengthCountsBytes) {
  EXPECT_EQ(IntFn("LENGTH", {Str(std::string_view("a\0b", 3))}), 3);
  EXPECT_EQ(IntFn("LENGTH", {Str("")}), 0);
  // A PChar reads as the empty string.
  EXPECT_EQ(IntFn("LENGTH", {PChar("abc")}), 0);
}

TEST_F(StdStrings, SetLengthKeepsThePrefixAndZeroFills) {
  // A negative length counts as 0. Growing abc to 5 adds two zero bytes, which is why Expected is
  // a std::string with a given length: a C string would end at the first of them.
  struct {
    int32_t L;
    std::string Expected;
  } const Cases[] = {{1, "a"}, {3, "abc"}, {0, ""}, {-1, ""}, {INT_MIN, ""}, {5, std::string("abc\0\0", 5)}};
  for (const auto& C : Cases) {
    TKeValue* S = Str("abc");
    EXPECT_TRUE(Call("SETLENGTH", {S, S32(C.L)}));
    EXPECT_EQ(Text(S), C.Expected) << C.L;
  }
}

TEST_F(StdStrings, PaddingAddsNothingToALongEnoughString) {
  // Width is the total length wanted, not the number of bytes to add: hello padded to 8 gets three
  // blanks. A smaller or negative width returns the text uncut, and for INT_MIN subtracting the
  // length in 32 bits would overflow.
  struct {
    const char* Name;
    const char* S;
    int32_t Width;
    const char* Expected;
  } const Cases[] = {
      {"PADL", "hello", 3, "hello"}, {"PADL", "hello", 8, "   hello"}, {"PADL", "x", -1, "x"},
      {"PADR", "hello", 3, "hello"}, {"PADR", "hello", 8, "hello   "}, {"PADR", "", 2, "  "},
      {"PADZ", "hello", 5, "hello"}, {"PADZ", "42", 5, "00042"},       {"PADZ", "42", INT_MIN, "42"},
  };
  for (const auto& C : Cases) EXPECT_EQ(StrFn(C.Name, {Str(C.S), S32(C.Width)}), C.Expected) << C.Name << C.Width;
}

TEST_F(StdStrings, ReplicateRepeatsAByte) {
  // The two names share one set of checks because they have to behave alike.
  for (const char* Name : {"REPLICATE", "STRINGOFCHAR"}) {
    EXPECT_EQ(StrFn(Name, {U8('x'), S32(3)}), "xxx");
    EXPECT_EQ(StrFn(Name, {U8('x'), S32(0)}), "");
    EXPECT_EQ(StrFn(Name, {U8('x'), S32(-1)}), "");
    EXPECT_EQ(StrFn(Name, {U8('x'), S32(INT_MIN)}), "");
    // A one-character string is a Char argument too.
    EXPECT_EQ(StrFn(Name, {Str("y"), S32(2)}), "yy");
  }
}

TEST_F(StdStrings, AResultSlotOfAnotherKindIsLeftAlone) {
  TKeValue* R = S32(9);
  // The string result has no place in an S32 slot: the call still answers true, and the 9 stays.
  EXPECT_TRUE(Call("COPY", {Str("abc"), S32(1), S32(2)}, R));
  EXPECT_EQ(R->S32, 9);
}

}  // namespace
