// Tokenizer: token kinds, positions and texts; the keyword table; lexical
// errors and their offsets; literal value conversion.

#include "foundation/tokenizer.h"

#include "foundation/ketext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

using namespace kest;

namespace {

// One expected or scanned token. Equality covers kind, offset and text together, so a token with
// the right text at the wrong place still fails.
struct TTok {
  TKeTokenKind Kind;
  uint32_t Pos;
  std::string Text;
  bool operator==(const TTok& O) const { return Kind == O.Kind && Pos == O.Pos && Text == O.Text; }
};

// Lets gtest print a readable token when two lists differ; the kind appears as its number.
std::ostream& operator<<(std::ostream& Os, const TTok& T) {
  return Os << "{" << int(T.Kind) << " @" << T.Pos << " '" << T.Text << "'}";
}

// Tokenizes Text and walks it with the cursor, as the compiler does.
std::vector<TTok> Scan(std::string_view Text) {
  TKePascalParser P;
  TKeParserError Err;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns a vector. After a refused text the cursor has no token, so Scan returns
  // an empty list.
  EXPECT_TRUE(P.SetText(Text, Err)) << "error kind " << int(Err.Kind) << " at " << Err.Position;
  EXPECT_EQ(Err.Kind, peNone);
  std::vector<TTok> Out;
  // The loop tests the index and not the kind: TokenKind() is tkEOF both on the closing token and
  // past it. The index turns negative only after the closing token, so that token is in the result
  // too.
  while (P.CurrentIndex() >= 0) {
    Out.push_back({P.TokenKind(), P.TokenPos(), P.TokenText()});
    P.Next();
  }
  return Out;
}

// Text is a std::string so that a case can hold a zero byte; Name labels the failure.
struct TScanCase {
  const char* Name;
  std::string Text;
  std::vector<TTok> Tokens;
};

// Positions are byte offsets from 0, and tkEOF sits where scanning ended: "Begin x:=1; End." has
// 16 bytes, so it is at 16. A byte-order mark counts, which puts the word after it at 3. Keywords
// and punctuation carry no text, identifiers come in upper case, and literals keep their source
// form with quotes, '#' or '$'. Operators take the longest match, so ">>=" is ">" and then ">=".
const TScanCase kScanCases[] = {
    {"Empty", "", {{tkEOF, 0, ""}}},
    {"Statement",
     "Begin x:=1; End.",
     {{tkBegin, 0, ""},
      {tkIdentifier, 6, "X"},
      {tkAssignment, 7, ""},
      {tkIntegerNumber, 9, "1"},
      {tkSemiColon, 10, ""},
      {tkEnd, 12, ""},
      {tkPeriod, 15, ""},
      {tkEOF, 16, ""}}},
    {"Punctuation",
     ";,.:()[]:= =<>>>=<<=+-/*@^",
     {{tkSemiColon, 0, ""},     {tkComma, 1, ""},      {tkPeriod, 2, ""},     {tkColon, 3, ""},
      {tkOpenRound, 4, ""},     {tkCloseRound, 5, ""}, {tkOpenBlock, 6, ""},  {tkCloseBlock, 7, ""},
      {tkAssignment, 8, ""},    {tkEqual, 11, ""},     {tkNotEqual, 12, ""},  {tkGreater, 14, ""},
      {tkGreaterEqual, 15, ""}, {tkLess, 17, ""},      {tkLessEqual, 18, ""}, {tkPlus, 20, ""},
      {tkMinus, 21, ""},        {tkDivide, 22, ""},    {tkMultiply, 23, ""},  {tkAddressOf, 24, ""},
      {tkDereference, 25, ""},  {tkEOF, 26, ""}}},
    {"ColonLessGreaterAlone",
     ": < > (",
     {{tkColon, 0, ""}, {tkLess, 2, ""}, {tkGreater, 4, ""}, {tkOpenRound, 6, ""}, {tkEOF, 7, ""}}},
    {"Identifiers",
     "beginx _a1 endX abcdefghijklmnopqrstuvwxyz0",
     {{tkIdentifier, 0, "BEGINX"},
      {tkIdentifier, 7, "_A1"},
      {tkIdentifier, 11, "ENDX"},
      {tkIdentifier, 16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0"},
      {tkEOF, 43, ""}}},
    {"Literals",
     "$FF #13#10 #$41 'abc' 3.14 7. 42",
     {{tkHexInt, 0, "$FF"},
      {tkChar, 4, "#13"},
      {tkChar, 7, "#10"},
      {tkChar, 11, "#$41"},
      {tkString, 16, "'abc'"},
      {tkRealNumber, 22, "3.14"},
      {tkRealNumber, 27, "7."},
      {tkIntegerNumber, 30, "42"},
      {tkEOF, 32, ""}}},
    {"OneDotOnlyRightAfterDigits",
     "1..2 1.5.3 1e5",
     {{tkRealNumber, 0, "1."},
      {tkPeriod, 2, ""},
      {tkIntegerNumber, 3, "2"},
      {tkRealNumber, 5, "1.5"},
      {tkPeriod, 8, ""},
      {tkIntegerNumber, 9, "3"},
      {tkIntegerNumber, 11, "1"},
      {tkIdentifier, 12, "E5"},
      {tkEOF, 14, ""}}},
    {"DoubledQuoteIsTwoStrings",
     "'it''s' '' 'a{b}'",
     {{tkString, 0, "'it'"}, {tkString, 4, "'s'"}, {tkString, 8, "''"}, {tkString, 11, "'a{b}'"}, {tkEOF, 17, ""}}},
    {"Comments",
     "a{c}b(*)c(* x *)d{ { }e(* { *)f",
     {{tkIdentifier, 0, "A"},
      {tkIdentifier, 4, "B"},
      {tkIdentifier, 8, "C"},
      {tkIdentifier, 16, "D"},
      {tkIdentifier, 22, "E"},
      {tkIdentifier, 30, "F"},
      {tkEOF, 31, ""}}},
    {"LineComments",
     "a//x\nb//y\r\nc//z\n\n\nd// (* {\r",
     {{tkIdentifier, 0, "A"},
      {tkIdentifier, 5, "B"},
      {tkIdentifier, 11, "C"},
      {tkIdentifier, 18, "D"},
      {tkEOF, 27, ""}}},
    {"DivideIsNotAComment", "a/b", {{tkIdentifier, 0, "A"}, {tkDivide, 1, ""}, {tkIdentifier, 2, "B"}, {tkEOF, 3, ""}}},
    {"WhiteSpace", "\t\r\n x \n", {{tkIdentifier, 4, "X"}, {tkEOF, 7, ""}}},
    {"ZeroByteEndsTheText", std::string("a \0 !'", 6), {{tkIdentifier, 0, "A"}, {tkEOF, 2, ""}}},
    {"ByteOrderMark",
     "\xEF\xBB\xBF"
     "begin",
     {{tkBegin, 3, ""}, {tkEOF, 8, ""}}},
    {"ByteOrderMarkAlone", "\xEF\xBB\xBF", {{tkEOF, 3, ""}}},
    {"CyrillicInsideStringsAndComments",
     "'\xCF\xF0\xE8' {\xCF} (*\xD0\x90*) //\xFF\n",
     {{tkString, 0, "'\xCF\xF0\xE8'"}, {tkEOF, 21, ""}}},
    {"NumberLimits",
     "9223372036854775807 $FFFFFFFFFFFFFFFF $00000000000000000001 00000000000000000000001",
     {{tkIntegerNumber, 0, "9223372036854775807"},
      {tkHexInt, 20, "$FFFFFFFFFFFFFFFF"},
      {tkHexInt, 38, "$00000000000000000001"},
      {tkIntegerNumber, 60, "00000000000000000000001"},
      {tkEOF, 83, ""}}},
};

TEST(Tokenizer, ScansTokensWithPositionsAndTexts) {
  for (const TScanCase& C : kScanCases) {
    SCOPED_TRACE(C.Name);
    std::vector<TTok> Got = Scan(C.Text);
    // Whole lists are compared, so a missing or an extra token fails as well.
    EXPECT_EQ(Got, C.Tokens);
  }
}

// A text that must be refused, with the error kind and the offset expected for it.
struct TErrorCase {
  std::string Text;
  TKeParserErrorKind Kind;
  uint32_t Pos;
};

// Pos is where the faulty token starts, not where the scan gave up: "x 'ab\ncd'" reports the quote
// at 2, not the line break at 5. A line comment needs a line end, so one that runs into the end of
// the text is an error, and a zero byte inside a string leaves that string open.
const TErrorCase kErrorCases[] = {
    {"'abc", peStringError, 0},
    {"x 'ab\ncd'", peStringError, 2},
    {"x 'ab\rcd'", peStringError, 2},
    {std::string("'ab\0'", 5), peStringError, 0},
    {"{ open", peCommentError, 0},
    {"x (* open *", peCommentError, 2},
    {"(**", peCommentError, 0},
    {"x // last line", peCommentError, 2},
    {"#65x", peCharError, 0},
    {"a #65_", peCharError, 2},
    {"#", peCharError, 0},
    {"x #;", peCharError, 2},
    {"#$", peCharError, 0},
    {"#$G", peCharError, 0},
    {"$", peNumberError, 0},
    {"x $g", peNumberError, 2},
    {"9223372036854775808", peNumberError, 0},
    {"a 99999999999999999999", peNumberError, 2},
    {"$10000000000000000", peNumberError, 0},
    {"a ! b", peInvalidChar, 2},
    {"\xC0", peInvalidChar, 0},           // a Cyrillic letter in Windows-1251
    {"x\xD0\x90", peInvalidChar, 1},      // and in UTF-8
    {"x\xEF\xBB\xBF", peInvalidChar, 1},  // a byte-order mark only counts at the start
    {"\xEF\xBB", peInvalidChar, 0},
    {"a}", peInvalidChar, 1},
    {"\x01", peInvalidChar, 0},
    {"\x7F", peInvalidChar, 0},
    {"\x0B", peInvalidChar, 0},
};

TEST(Tokenizer, LexicalErrorsReportKindAndTokenStart) {
  for (const TErrorCase& C : kErrorCases) {
    SCOPED_TRACE(C.Text);
    TKePascalParser P;
    TKeParserError Err;
    // A good text goes in first, so that the checks for emptiness below prove the failed call
    // dropped the earlier tokens. On a new parser they would hold anyway.
    ASSERT_TRUE(P.SetText("begin end.", Err));
    EXPECT_FALSE(P.SetText(C.Text, Err));
    EXPECT_EQ(Err.Kind, C.Kind);
    EXPECT_EQ(Err.Position, C.Pos);
    // A failed text leaves nothing behind.
    EXPECT_TRUE(P.Tokens().empty());
    // With no tokens the cursor reads as past the end, so a caller that goes on after an error
    // sees tkEOF and not a stale token.
    EXPECT_EQ(P.CurrentIndex(), -1);
    EXPECT_EQ(P.TokenKind(), tkEOF);
  }
}

TEST(Tokenizer, RoundCommentCloseSearchStartsAtItsStar) {
  // "(*)" then more text: the comment's '*' and ')' are its own closing pair.
  EXPECT_EQ(Scan("(*)x"), (std::vector<TTok>{{tkIdentifier, 3, "X"}, {tkEOF, 4, ""}}));
  // The pair also closes when the text ends right there. "(**" has no ')' and is listed in
  // kErrorCases as an open comment.
  EXPECT_EQ(Scan("(*)"), (std::vector<TTok>{{tkEOF, 3, ""}}));
}

TEST(Tokenizer, EveryInvalidAsciiByteIsRefused) {
  // Printable characters that start no token. The "a " in front moves the error to offset 2, which
  // shows that it names the byte and not the start of the text.
  for (char C : std::string("!\"%&?\\`|}~")) {
    TKePascalParser P;
    TKeParserError Err;
    EXPECT_FALSE(P.SetText(std::string("a ") + C, Err)) << C;
    EXPECT_EQ(Err.Kind, peInvalidChar) << C;
    EXPECT_EQ(Err.Position, 2u) << C;
  }
  // None of these bytes may begin a token. Where char is signed they are negative, so this also
  // covers any lookup that uses the byte as an index.
  for (int B = 128; B < 256; ++B) {
    if (B == 0xEF) continue;  // may start a byte-order mark
    TKePascalParser P;
    TKeParserError Err;
    EXPECT_FALSE(P.SetText(std::string(1, char(B)), Err)) << B;
    EXPECT_EQ(Err.Kind, peInvalidChar) << B;
  }
}

// The reserved words and their kinds, in ascending byte order.
const TKeKeyword kExpectedKeywords[] = {
    {"AND", tkAnd},
    {"ARRAY", tkArray},
    {"AS", tkAs},
    {"BEGIN", tkBegin},
    {"BREAK", tkBreak},
    {"CASE", tkCase},
    {"CHR", tkChr},
    {"CLASS", tkClass},
    {"CONST", tkConst},
    {"CONSTRUCTOR", tkConstructor},
    {"CONTINUE", tkContinue},
    {"DESTRUCTOR", tkDestructor},
    {"DIV", tkDiv},
    {"DO", tkDo},
    {"DOWNTO", tkDownTo},
    {"ELSE", tkElse},
    {"END", tkEnd},
    {"EXCEPT", tkExcept},
    {"EXIT", tkExit},
    {"EXPORT", tkExport},
    {"EXTERNAL", tkExternal},
    {"FINALLY", tkFinally},
    {"FOR", tkFor},
    {"FORWARD", tkForward},
    {"FUNCTION", tkFunction},
    {"GOTO", tkGoto},
    {"IF", tkIf},
    {"IN", tkIn},
    {"INHERITED", tkInherited},
    {"IS", tkIs},
    {"LABEL", tkLabel},
    {"MOD", tkMod},
    {"NOT", tkNot},
    {"OF", tkOf},
    {"OR", tkOr},
    {"ORD", tkOrd},
    {"OVERRIDE", tkOverride},
    {"PRIVATE", tkPrivate},
    {"PROCEDURE", tkProcedure},
    {"PROGRAM", tkProgram},
    {"PROPERTY", tkProperty},
    {"PROTECTED", tkProtected},
    {"PUBLIC", tkPublic},
    {"PUBLISHED", tkPublished},
    {"RECORD", tkRecord},
    {"REPEAT", tkRepeat},
    {"SET", tkSet},
    {"SHL", tkShl},
    {"SHR", tkShr},
    {"THEN", tkThen},
    {"TO", tkTo},
    {"TRY", tkTry},
    {"TYPE", tkType},
    {"UNIT", tkUnit},
    {"UNTIL", tkUntil},
    {"USES", tkUses},
    {"VAR", tkVar},
    {"VIRTUAL", tkVirtual},
    {"WHILE", tkWhile},
    {"WITH", tkWith},
    {"XOR", tkXor},
};

// Lowers the letters at even indices, "BEGIN" to "bEgIn". The input must be all A to Z, since the
// arithmetic does not check: '_' would turn into byte 127.
std::string MixCase(std::string S) {
  for (size_t I = 0; I < S.size(); I += 2) S[I] = char(S[I] - 'A' + 'a');
  return S;
}

TEST(Keywords, TableHoldsEveryReservedWordInOrder) {
  // Must stop the test on a mismatch, because the loop below reads both arrays by the same index.
  ASSERT_EQ(std::size(kExpectedKeywords), size_t{kKeywordCount});
  const TKeKeyword* T = KeywordTable();
  for (uint32_t I = 0; I < kKeywordCount; ++I) {
    EXPECT_STREQ(T[I].Word, kExpectedKeywords[I].Word);
    EXPECT_EQ(T[I].Kind, kExpectedKeywords[I].Kind) << T[I].Word;
    if (I > 0) {
      // Strictly less, so a duplicate word fails too. The string_views compare the characters; the
      // bare pointers would compare addresses.
      EXPECT_LT(std::string_view(T[I - 1].Word), std::string_view(T[I].Word));
    }
  }
  // The keyword kinds are exactly 30..90, each once.
  std::vector<int> Seen(kLastTokenKind + 1, 0);
  for (const TKeKeyword& K : kExpectedKeywords) ++Seen[K.Kind];
  // Kinds 30 to 90 are 61 values and the list has 61 words, so one word for each kind leaves no
  // word with a kind outside the range.
  for (int K = tkAnd; K <= tkOrd; ++K) EXPECT_EQ(Seen[K], 1) << K;
}

TEST(Keywords, EveryWordIsFoundInAnyLetterCase) {
  for (const TKeKeyword& K : kExpectedKeywords) {
    const std::string Word = K.Word;
    // KeywordKind expects upper case: "begin" is among the non-keywords below. Text in other case
    // is therefore tested through Scan, which has to convert it first.
    EXPECT_EQ(KeywordKind(Word), K.Kind) << Word;
    for (const std::string& Form : {Word, MixCase(Word), FastLowerCase(Word)}) {
      const std::vector<TTok> Got = Scan(Form);
      // The keyword and tkEOF. ASSERT keeps Got[0] below from reading an empty list.
      ASSERT_EQ(Got.size(), 2u) << Form;
      EXPECT_EQ(Got[0], (TTok{K.Kind, 0, ""})) << Form;
    }
    // A keyword with anything attached is an identifier.
    EXPECT_EQ(Scan(Word + "_")[0], (TTok{tkIdentifier, 0, Word + "_"}));
    // Compared with this word's own kind and not with tkIdentifier, because a shortened word can
    // be a keyword itself: "ORD" becomes "OR".
    EXPECT_NE(KeywordKind(Word.substr(0, Word.size() - 1)), K.Kind);
  }
  // The last four share length, first, second and last byte with a keyword.
  for (const char* NotKeyword :
       {"", "A", "ZZZ", "ANDX", "WRITELN", "RESULT", "begin", "TRUE", "BEXIN", "ELXE", "PROCEXURE", "CONSTRUCTAR"})
    EXPECT_EQ(KeywordKind(NotKeyword), tkIdentifier) << NotKeyword;
}

TEST(Parser, CursorMovesForwardAndStopsPastTheEnd) {
  TKePascalParser P;
  EXPECT_EQ(P.TokenKind(), tkEOF);  // a new parser has no current token
  EXPECT_EQ(P.CurrentIndex(), -1);
  // Starts with a stale error, to show that a successful SetText resets both fields.
  TKeParserError Err{peCharError, 9};
  ASSERT_TRUE(P.SetText("x 1", Err));
  EXPECT_EQ(Err.Kind, peNone);
  EXPECT_EQ(Err.Position, 0u);
  EXPECT_EQ(P.CurrentIndex(), 0);
  EXPECT_EQ(P.TokenText(), "X");
  P.Next();
  EXPECT_EQ(P.TokenKind(), tkIntegerNumber);
  EXPECT_EQ(P.TokenPos(), 2u);
  P.Next();
  EXPECT_EQ(P.TokenKind(), tkEOF);
  // The closing token still has a position, the length of the text. One step further there is no
  // token and the position reads 0.
  EXPECT_EQ(P.TokenPos(), 3u);
  P.Next();  // past the end
  EXPECT_EQ(P.CurrentIndex(), -1);
  EXPECT_EQ(P.TokenKind(), tkEOF);
  EXPECT_EQ(P.TokenPos(), 0u);
  EXPECT_EQ(P.TokenText(), "");
  // Another step must leave the index at -1; a plain increment would bring the cursor back to the
  // first token.
  P.Next();
  EXPECT_EQ(P.CurrentIndex(), -1);

  ASSERT_TRUE(P.SetText("y", Err));  // a new text restarts the cursor
  EXPECT_EQ(P.TokenText(), "Y");
  P.ClearTokens();
  EXPECT_TRUE(P.Tokens().empty());
  EXPECT_EQ(P.TokenKind(), tkEOF);
}

// Decimal literals end at INT64_MAX, while hex may use all 64 bits and is read as two's
// complement, so $8000000000000000 is INT64_MIN. $FFFFFFFF stays positive here, unlike in
// StrToIntDef, which gives -1. A sign is not part of a literal.
TEST(Literals, IntegerValues) {
  struct TCase {
    const char* Text;
    bool Ok;
    int64_t Value;
  };
  const TCase Cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"2147483648", true, 2147483648LL},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"$FF", true, 255},
      {"$ff", true, 255},
      {"$FFFFFFFF", true, 0xFFFFFFFFLL},
      {"$8000000000000000", true, INT64_MIN},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"$000000000000000001", true, 1},
      {"$10000000000000000", false, 0},
      {"$", false, 0},
      {"", false, 0},
      {"1.5", false, 0},
      {"-1", false, 0},
      {"$G", false, 0},
  };
  for (const TCase& C : Cases) {
    // An arbitrary start value: a refused literal must leave the output as it was.
    int64_t V = 12345;
    EXPECT_EQ(IntegerLiteralValue(C.Text, V), C.Ok) << C.Text;
    EXPECT_EQ(V, C.Ok ? C.Value : 12345) << C.Text;
  }
}

// Large codes wrap and are not refused: 300 - 256 = 44. The 23-digit case does not fit in 64 bits,
// so the value has to be reduced while the digits are read; 10^23 is a multiple of 256, which
// makes one less end in 0xFF.
TEST(Literals, CharCodesAreTheLowEightBits) {
  struct TCase {
    const char* Text;
    bool Ok;
    uint8_t Code;
  };
  const TCase Cases[] = {
      {"#65", true, 65},
      {"#$41", true, 65},
      {"#0", true, 0},
      {"#255", true, 255},
      {"#300", true, 44},
      {"#$1FF", true, 0xFF},
      {"#$ff", true, 0xFF},
      {"#000000000000000000000065", true, 65},
      {"#99999999999999999999999", true, 0xFF},  // (10^23 - 1) mod 256
      {"#", false, 0},
      {"#$", false, 0},
      {"65", false, 0},
      {"#6x", false, 0},
      {"", false, 0},
  };
  for (const TCase& C : Cases) {
    uint8_t Code = 7;
    EXPECT_EQ(CharLiteralCode(C.Text, Code), C.Ok) << C.Text;
    EXPECT_EQ(Code, C.Ok ? C.Code : 7) << C.Text;
  }
}

// A value out of range still succeeds, as infinity or as zero; only bad syntax returns false.
TEST(Literals, RealValuesAreCorrectlyRounded) {
  struct TCase {
    std::string Text;
    long double Value;
  };
  const TCase Cases[] = {
      {"3.14", 3.14L},
      {"7.", 7.0L},
      {"0.1", 0.1L},
      {"1.5", 1.5L},
      {"12", 12.0L},
      {"123456789012345678901234567890.5", 123456789012345678901234567890.5L},
      {std::string(5000, '9') + ".", HUGE_VALL},    // beyond the range: infinity
      {"0." + std::string(5000, '0') + "1", 0.0L},  // below it: zero
  };
  for (const TCase& C : Cases) {
    long double V = -1;
    // The message shows 20 characters, since two of the texts are over 5000 long.
    EXPECT_TRUE(RealLiteralValue(C.Text, V)) << C.Text.substr(0, 20);
    EXPECT_EQ(V, C.Value) << C.Text.substr(0, 20);
  }
  // An exponent or a leading dot is refused here although TextToExtended takes both, which fits
  // the scanner: it splits "1e5" into a number and an identifier.
  for (const char* Bad : {"", ".5", "1.5e3", "1,5", "1.2.3", "-1.0", "x"}) {
    long double V = -1;
    EXPECT_FALSE(RealLiteralValue(Bad, V)) << Bad;
    EXPECT_EQ(V, -1.0L) << Bad;
  }
}

// The wider grammar for text converted to a number: spaces and tabs around it, a sign, digits on
// just one side of the dot, an exponent, infinity and NaN.
TEST(Literals, TextToExtendedGrammar) {
  struct TCase {
    const char* Text;
    long double Value;
  };
  const TCase Good[] = {
      {"1.5", 1.5L},     {" -1.5e3 ", -1500.0L}, {"+.5", 0.5L},          {"2E+2", 200.0L},     {"7.", 7.0L},
      {"\t42\t", 42.0L}, {"1e-99999", 0.0L},     {"1e99999", HUGE_VALL}, {"-inf", -HUGE_VALL}, {"Infinity", HUGE_VALL},
  };
  for (const TCase& C : Good) {
    long double V = -1;
    EXPECT_TRUE(TextToExtended(C.Text, V)) << C.Text;
    EXPECT_EQ(V, C.Value) << C.Text;
  }
  long double N = 0;
  EXPECT_TRUE(TextToExtended("NaN", N));
  // NaN differs from itself, so it cannot go in the table above, which compares with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(N));
  // "0x10" and "nan(1)" are forms that the C function strtold accepts, so the conversion must not
  // simply pass the text on to it. An exponent mark needs at least one digit after it.
  for (const char* Bad : {"", " ", ".", "1e", "1e+", "1,5", "--1", "0x10", "1.5x", "nan(1)", "in"}) {
    long double V = -1;
    EXPECT_FALSE(TextToExtended(Bad, V)) << Bad;
    EXPECT_EQ(V, -1.0L) << Bad;
  }
}

// A host may run under a locale whose decimal separator is ','; literal
// conversion must not follow it.
TEST(Literals, ConversionIgnoresTheProcessLocale) {
  const char* Old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that Old points to.
  const std::string Saved = Old ? Old : "C";
  const char* Set = nullptr;
  // The first installed locale wins. A failed setlocale returns null and changes nothing, so the
  // skip below has nothing to restore.
  for (const char* Name : {"ru_RU.UTF-8", "ru_RU.CP1251", "de_DE.UTF-8", "fr_FR.UTF-8"})
    if ((Set = std::setlocale(LC_NUMERIC, Name))) break;
  if (!Set) GTEST_SKIP() << "no locale with a decimal comma installed";
  long double V = 0;
  EXPECT_TRUE(RealLiteralValue("3.14", V));
  // A conversion that followed the locale would stop at the '.' and give 3.
  EXPECT_EQ(V, 3.14L);
  EXPECT_FALSE(TextToExtended("3,14", V));
  // The locale belongs to the whole process, so it must be put back for later tests. The checks
  // above use EXPECT so that a failure still reaches this line.
  std::setlocale(LC_NUMERIC, Saved.c_str());
}

}  // namespace
