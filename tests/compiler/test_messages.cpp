// Compiler messages: every code's text, the line format, the fallbacks, and
// the list's position rule.

#include "compiler/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/tokenizer.h"

using namespace kest;

namespace {

// One expected text, without the "[Error] : " part that Prefix supplies. Type and Code together
// form the key, since codes are counted from zero within each type. When adding a text, remember
// that a hex escape swallows every hex digit after it: a letter from A to F directly behind one
// needs the literal to be split there.
struct TTextCase {
  uint8_t Type;
  uint8_t Code;
  const char* Text;  // Windows-1251 bytes, the parameter shown as "Zq"
};

// Every code of every message type, with the parameter "Zq".
const TTextCase kTexts[] = {
    {mtError, ceUnknownIdentifier,
     "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0 'Zq'"},
    {mtError, ceIdentifierExpected,
     "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0"},
    {mtError, ceCommentError, "\xCE\xF8\xE8\xE1\xEA\xE0 \xCA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xFF"},
    {mtError, ceStringError, "\xD1\xF2\xF0\xEE\xEA\xEE\xE2\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0"},
    {mtError, ceCharError, "\xD1\xE8\xEC\xE2\xEE\xEB\xFC\xED\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0"},
    {mtError, ceSyntaxError, "\xD1\xE8\xED\xF2\xE0\xEA\xF1\xE8\xF7\xE5\xF1\xEA\xE0 \xEE\xF8\xE8\xE1\xEA\xE0"},
    {mtError, ceUnexpectedEndOfFile,
     "\xCD\xE5\xEE\xE6\xE8\xE4\xE0\xED\xED\xFB\xE9 \xEA\xEE\xED\xE5\xF6 \xF4\xE0\xE9\xEB\xE0"},
    {mtError, ceSemicolonExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ; >"},
    {mtError, ceBeginExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF  < BEGIN >"},
    {mtError, cePeriodExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < . >"},
    {mtError, ceDuplicateIdentifier,
     "\xC4\xF3\xE1\xEB\xE8\xF0\xF3\xFE\xF9\xE8\xE9 \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0 'Zq'"},
    {mtError, ceColonExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < : >"},
    {mtError, ceUnknownType, "\xCD\xE5 \xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xF2\xE8\xEF 'Zq'"},
    {mtError, ceCloseRoundExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ) >"},
    {mtError, ceTypeMismatch, "\xCD\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xF2\xE8\xEF\xEE\xE2"},
    {mtError, ceInternalError, "\xC2\xED\xF3\xF2\xF0\xE5\xED\xED\xFF\xFF \xEE\xF8\xE8\xE1\xEA\xE0 (Zq)"},
    {mtError, ceAssignmentExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xEF\xF0\xE8\xF1\xE2\xEE\xE5\xED\xE8\xE5"},
    {mtError, ceThenExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < THEN >"},
    {mtError, ceDoExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < DO >"},
    {mtError, ceNoResult, "\xCD\xE5 \xF0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xE0"},
    {mtError, ceOpenRoundExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ( >"},
    {mtError, ceCommaExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < , >"},
    {mtError, ceToExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < TO >"},
    {mtError, ceEqualExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < = >"},
    {mtError, ceOfExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < OF >"},
    {mtError, ceCloseBlockExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ] >"},
    {mtError, ceVariableExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xEF\xE5\xF0\xE5\xEC\xE5\xED\xED\xE0\xFF"},
    {mtError, ceStringExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xF1\xF2\xF0\xEE\xEA\xE0"},
    {mtError, ceEndExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < END >"},
    {mtError, ceLabelNotSet, "\xCC\xE5\xF2\xEA\xE0 'Zq' \xED\xE5 \xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xE0"},
    {mtError, ceNotInLoop, "\xC2\xED\xE5 \xF6\xE8\xEA\xEB\xE0 (Not in a loop)"},
    {mtError, ceInvalidJump,
     "\xCD\xE5\xE4\xE5\xE9\xF1\xF2\xE2\xE8\xF2\xE5\xEB\xFC\xED\xFB\xE9 \xEF\xE5\xF0\xE5\xF5\xEE\xE4"},
    {mtError, ceOpenBlockExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < [ >"},
    {mtError, ceWriteOnlyProperty, "Write-only property"},
    {mtError, ceReadOnlyProperty, "Read-only property"},
    {mtError, ceClassTypeExpected, "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xF2\xE8\xEF \xEA\xEB\xE0\xF1\xF1\xE0"},
    {mtError, ceCustomError, "Zq"},
    {mtError, ceDivideByZero, "\xC4\xE5\xEB\xE5\xED\xE8\xE5 \xED\xE0 \xED\xEE\xEB\xFC"},
    {mtError, ceMathError, "\xCC\xE0\xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0"},
    {mtError, ceUnresolvedDeclaration,
     "\xCD\xE5\xF0\xE0\xE7\xF0\xE5\xF8\xE5\xED\xED\xEE\xE5 \xEE\xE1\xFA\xFF\xE2\xEB\xE5\xED\xE8\xE5 Zq"},
    {mtWarning, cwConstantResult, "Calculation always evaluates to Zq"},
    {mtWarning, cwIsNotNeeded, "Zq is not needed"},
    {mtWarning, cwCustomWarning, "Zq"},
    {mtHint, chVariableNotUsed,
     "\xCF\xE5\xF0\xE5\xEC\xE5\xED\xED\xE0\xFF 'Zq' \xED\xE8\xE3\xE4\xE5 \xED\xE5 "
     "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF"},
    {mtHint, chFunctionNotUsed,
     "\xD4\xF3\xED\xEA\xF6\xE8\xFF 'Zq' \xED\xE8\xE3\xE4\xE5 \xED\xE5 "
     "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF"},
    {mtHint, chCustomHint, "Zq"},
};

// Builds a record without a message list or parser. Only these four fields are set, so the tests
// on formatted lines do not depend on a position. Note the argument order: the parameter comes
// before the unit, while the list's Make methods take the unit first.
TKestPascalCompilerMessage Msg(uint8_t Type, uint8_t Code, std::string Param = "", std::string Unit = "") {
  TKestPascalCompilerMessage M;
  M.MessageType = Type;
  M.Code = Code;
  M.Param = std::move(Param);
  M.UnitName = std::move(Unit);
  return M;
}

// The line start for a message with an empty unit name, which is why a blank stands before the
// colon; with unit U1 it reads "[Error] U1: ". Any type other than error or warning gets the hint
// form, so pass only the three known types.
std::string Prefix(uint8_t Type) {
  return Type == mtError ? "[Error] : " : Type == mtWarning ? "[Warning] : " : "[Hint] : ";
}

TEST(MessageToString, EveryCodeHasItsExactText) {
  // Codes start at zero, so each type contributes its last code plus one: 40 errors, 3 warnings
  // and 3 hints make 46 rows. A new code without a row fails here. Only the number of rows is
  // compared, so keep exactly one row for each code.
  EXPECT_EQ(std::size(kTexts), size_t{kLastErrorCode + 1 + kLastWarningCode + 1 + kLastHintCode + 1});
  for (const TTextCase& C : kTexts) {
    // The casts matter because a uint8_t is streamed as a character, not as a number. The trace
    // names the row, as the expectations below do not stop the loop.
    SCOPED_TRACE(testing::Message() << "type " << int(C.Type) << " code " << int(C.Code));
    // The whole line and the bare text come from two functions; checking both against the same row
    // keeps them in step.
    EXPECT_EQ(MessageToString(Msg(C.Type, C.Code, "Zq")), Prefix(C.Type) + C.Text);
    EXPECT_EQ(MessageText(C.Type, C.Code, "Zq"), C.Text);
  }
}

// A text that has no place for the parameter must drop it, not append it. One Russian text and one
// that is English even in the default language are tried.
TEST(MessageToString, ParameterlessTextsIgnoreParam) {
  EXPECT_EQ(MessageToString(Msg(mtError, ceSemicolonExpected, "junk")),
            "[Error] : \xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ; >");
  EXPECT_EQ(MessageToString(Msg(mtError, ceWriteOnlyProperty, "junk")), "[Error] : Write-only property");
}

TEST(MessageToString, LineFormatAndFallbacks) {
  struct TCase {
    TKestPascalCompilerMessage M;
    std::string Line;
  };
  // The type is judged first: an unknown one gives the bare "Unknown message", with no prefix and
  // no unit, even if the code is valid for another type. A known type with an unknown code keeps
  // its prefix, but the fallback differs: errors and hints have a text, warnings leave it empty.
  // Error 40 and warning 3 are the first values past the defined codes, so they move when a code
  // is added.
  const TCase Cases[] = {
      {Msg(7, 0, "x"), "Unknown message"},
      {Msg(3, ceCustomError, "x", "U1"), "Unknown message"},
      {Msg(255, 0), "Unknown message"},
      {Msg(mtError, ceUnknownType, "FOO"),
       "[Error] : \xCD\xE5 \xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xF2\xE8\xEF 'FOO'"},
      {Msg(mtError, ceCustomError, "Invalid External"), "[Error] : Invalid External"},
      {Msg(mtError, ceCustomError, ""), "[Error] : "},
      {Msg(mtHint, 9, "x"), "[Hint] : Unknown hint"},
      {Msg(mtHint, 255), "[Hint] : Unknown hint"},
      {Msg(mtError, 40, "x"), "[Error] : \xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0"},
      {Msg(mtError, 255), "[Error] : \xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0"},
      {Msg(mtWarning, 3, "x"), "[Warning] : "},
      {Msg(mtWarning, cwConstantResult, "True", "U1"), "[Warning] U1: Calculation always evaluates to True"},
      {Msg(mtWarning, cwIsNotNeeded, "\"and True\""), "[Warning] : \"and True\" is not needed"},
      {Msg(mtHint, chVariableNotUsed, "X"),
       "[Hint] : \xCF\xE5\xF0\xE5\xEC\xE5\xED\xED\xE0\xFF 'X' \xED\xE8\xE3\xE4\xE5 \xED\xE5 "
       "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF"},
      // Param bytes pass through untouched, a zero byte included.
      {Msg(mtError, ceCustomError, std::string("a\0\xC0", 3)), std::string("[Error] : a\0\xC0", 13)},
  };
  // std::string compares by length, so the bytes after an embedded zero count too. That case needs
  // explicit lengths: 10 characters of prefix and 3 of parameter give 13, where a plain literal
  // would end at the zero.
  for (const TCase& C : Cases) EXPECT_EQ(MessageToString(C.M), C.Line);
}

bool IsAscii(const std::string& S) {
  // The bytes are read as unsigned because plain char may be signed; 0xC0 would then be -64 and
  // never reach the limit.
  for (unsigned char C : S)
    if (C >= 0x80) return false;
  return true;
}

// Searches again one character after each hit, so overlapping matches count: "aa" occurs twice in
// "aaa". The marker "Zq" cannot overlap itself, so for it this is the plain number of appearances.
size_t Occurrences(const std::string& S, const std::string& Part) {
  size_t N = 0;
  for (size_t At = S.find(Part); At != std::string::npos; At = S.find(Part, At + 1)) ++N;
  return N;
}

// Every code has an English text: ASCII, never the Russian one, showing the
// parameter exactly where the defined text shows it.
TEST(EnglishCatalogue, EveryCodeHasAnAsciiTextWithTheSameParameter) {
  for (const TTextCase& C : kTexts) {
    SCOPED_TRACE(testing::Message() << "type " << int(C.Type) << " code " << int(C.Code));
    const std::string English = MessageText(C.Type, C.Code, "Zq", kest::lgEnglish);
    EXPECT_TRUE(IsAscii(English)) << English;
    // Compares how often the parameter appears, not where, because word order may differ between
    // the languages. Zero must match zero as well, so an English text may not show a parameter
    // that the default text hides.
    EXPECT_EQ(Occurrences(English, "Zq"), Occurrences(C.Text, "Zq")) << English;
    // The custom messages consist of the parameter alone and are exempt. Any other text must be
    // longer than the marker, which catches an empty entry: for a text without a parameter, the
    // two checks above would accept one.
    if (English != "Zq") {
      EXPECT_GT(English.size(), std::string("Zq").size()) << English;
    }
    // Texts that are ASCII in the default language, such as "Write-only property", may be the same
    // in both.
    if (!IsAscii(C.Text)) {
      EXPECT_NE(English, C.Text);
    }
    // The prefix is not translated; only the text after it depends on the language.
    EXPECT_EQ(MessageToString(Msg(C.Type, C.Code, "Zq"), kest::lgEnglish), Prefix(C.Type) + English);
  }
}

TEST(EnglishCatalogue, LinesAndFallbacks) {
  struct TCase {
    TKestPascalCompilerMessage M;
    std::string Line;
  };
  // The same fallback rules as in the default language: an unknown type gives the bare line, an
  // unknown warning an empty text, and unknown errors and hints their own wording. The unit name
  // is placed the same way too.
  const TCase Cases[] = {
      {Msg(7, 0, "x"), "Unknown message"},
      {Msg(mtError, ceUnknownType, "FOO"), "[Error] : Unknown type 'FOO'"},
      {Msg(mtError, ceSemicolonExpected, "junk"), "[Error] : < ; > expected"},
      {Msg(mtError, ceLabelNotSet, "L1", "U1"), "[Error] U1: Label 'L1' is not set"},
      {Msg(mtError, ceCustomError, "Invalid External"), "[Error] : Invalid External"},
      {Msg(mtError, 40, "x"), "[Error] : Unknown error"},
      {Msg(mtWarning, cwConstantResult, "True"), "[Warning] : Calculation always evaluates to True"},
      {Msg(mtWarning, 3, "x"), "[Warning] : "},
      {Msg(mtHint, chVariableNotUsed, "X"), "[Hint] : Variable 'X' is never used"},
      {Msg(mtHint, 9, "x"), "[Hint] : Unknown hint"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(MessageToString(C.M, kest::lgEnglish), C.Line);
}

TEST(EnglishCatalogue, LanguageNames) {
  struct {
    const char* Name;
    bool Known;
    kest::TKestLanguage Language;
  } const Cases[] = {
      {"en", true, kest::lgEnglish}, {"EN", true, kest::lgEnglish},     {"ru", true, kest::lgDefault},
      {"", true, kest::lgDefault},   {"de", false, kest::lgDefault},    {"english", false, kest::lgDefault},
      {"e", false, kest::lgDefault}, {"en_US", false, kest::lgDefault},
  };
  for (const auto& C : Cases) {
    // A known name starts from the language it must not end with, so a call that answers true
    // without storing anything is noticed: "ru" starts as English and has to become the default.
    // An unknown name starts as English and has to stay so; the Language column is not used for
    // it.
    kest::TKestLanguage L =
        C.Known ? (C.Language == kest::lgEnglish ? kest::lgDefault : kest::lgEnglish) : kest::lgEnglish;
    const kest::TKestLanguage Before = L;
    EXPECT_EQ(kest::LanguageFromName(C.Name, L), C.Known) << C.Name;
    EXPECT_EQ(L, C.Known ? C.Language : Before) << C.Name;
  }
}

// The Make methods return the stored record itself, and the three types share one sequence of
// indexes in the order of the calls.
TEST(MessageList, MakeRecordsTypeCodeParamUnitInOrder) {
  TKestMessageList L;
  TKestPascalCompilerMessage* E = L.MakeError("", ceUnknownIdentifier, "FOO");
  TKestPascalCompilerMessage* W = L.MakeWarning("U1", cwConstantResult, "True");
  TKestPascalCompilerMessage* H = L.MakeHint("", chVariableNotUsed, "X");
  ASSERT_EQ(L.Count(), 3u);
  EXPECT_EQ(L.GetMessage(0), E);
  EXPECT_EQ(L.GetMessage(1), W);
  EXPECT_EQ(L.GetMessage(2), H);
  // An index equal to the count answers null, and so does the largest one, which is what Count() -
  // 1 gives on an empty list.
  EXPECT_EQ(L.GetMessage(3), nullptr);
  EXPECT_EQ(L.GetMessage(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(E->MessageType, mtError);
  EXPECT_EQ(E->Code, ceUnknownIdentifier);
  EXPECT_EQ(E->Param, "FOO");
  EXPECT_EQ(W->MessageType, mtWarning);
  EXPECT_EQ(W->UnitName, "U1");
  EXPECT_EQ(H->MessageType, mtHint);
  EXPECT_EQ(H->Code, chVariableNotUsed);
  EXPECT_EQ(MessageToString(*W), "[Warning] U1: Calculation always evaluates to True");
}

// Callers keep the returned pointer and write through it later, so adding messages must not move
// earlier records. A container that relocates its elements as it grows would leave First dangling
// during the thousand additions.
TEST(MessageList, RecordsStayInPlaceUntilClear) {
  TKestMessageList L;
  TKestPascalCompilerMessage* First = L.MakeError("", ceSyntaxError, "");
  First->Position = 42;  // the compiler overwrites positions after the call
  for (int I = 0; I < 1000; ++I) L.MakeHint("", chCustomHint, "h");
  EXPECT_EQ(L.GetMessage(0), First);
  EXPECT_EQ(First->Position, 42u);
  // Clear ends the life of the returned pointers: First must not be read after it.
  L.Clear();
  EXPECT_EQ(L.Count(), 0u);
  EXPECT_EQ(L.GetMessage(0), nullptr);
}

TEST(MessageList, PositionIsTheStartOfTheParsersCurrentToken) {
  TKePascalParser P;
  TKeParserError Err;
  // The offsets used below count from zero in this text: "begin" is at 0, "x" at 6 and ":=" at 8.
  ASSERT_TRUE(P.SetText("begin x := 1 end.", Err));
  // The list reads the parser's position each time a message is made, so the parser has to outlive
  // its use by the list; here it is declared first and destroyed last.
  TKestMessageList L(&P);
  // After SetText the parser already stands on the first token, so two calls of Next reach the
  // third.
  EXPECT_EQ(L.MakeError("", ceSyntaxError, "")->Position, 0u);
  P.Next();
  P.Next();  // third token, ":="
  EXPECT_EQ(L.MakeError("", ceSyntaxError, "")->Position, 8u);
  EXPECT_EQ(L.MakeWarning("", cwCustomWarning, "w")->Position, 8u);
  EXPECT_EQ(L.MakeHint("", chCustomHint, "h")->Position, 8u);
  while (P.CurrentIndex() >= 0) P.Next();  // past the end
  // Once the parser has run out of tokens, the position falls back to 0; it is not the length of
  // the text, which would be 17.
  EXPECT_EQ(L.MakeError("", ceUnexpectedEndOfFile, "")->Position, 0u);

  // Without a parser, messages can still be made and get position 0.
  TKestMessageList NoSource;
  EXPECT_EQ(NoSource.MakeError("", ceSyntaxError, "")->Position, 0u);
  // A source set later affects the messages made from then on. The parser is the one that ran past
  // its end above; SetText starts it afresh.
  NoSource.SetPositionSource(&P);
  ASSERT_TRUE(P.SetText("  x", Err));
  // The position is that of the token, not of the text's start: the two leading blanks are
  // skipped, which gives 2.
  EXPECT_EQ(NoSource.MakeError("", ceSyntaxError, "")->Position, 2u);
}

}  // namespace
