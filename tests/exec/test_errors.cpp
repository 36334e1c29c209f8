// Run-time error texts: every code's text in both catalogues, byte for byte,
// and the names scripts spell.

#include <gtest/gtest.h>

#include <string>

#include "exec/kest_errors.h"

using namespace kest;

namespace {

// Checks the run-time error texts against fixed expectations, once for each code and then for odd
// parameters and codes. A table row pairs a code with its default and English text, and the first
// test feeds "Zq" as the parameter to both catalogues and compares. The second test probes how a
// parameter is cut and what codes outside the table give, and the third checks the names by
// position. The table and the name list must each hold kLastException + 1 entries in code order,
// so a new code needs an entry at the same index in both.
struct TErrorCase {
  uint8_t Code;
  const char* Text;     // defined text (Windows-1251), the parameter shown as "Zq"
  const char* English;  // English catalogue
};

// A row's index must equal its code, so rows cannot be reordered or left out. A hex escape takes
// in every hex digit that follows it, so a letter from A to F right after one needs a literal
// break. Rows without "Zq" show that those texts ignore the parameter.
const TErrorCase kErrorCases[] = {
    {ErNoError, "No Error", "No Error"},
    {erCannotImport, "\xCD\xE5 \xEC\xEE\xE3\xF3 \xE8\xEC\xEF\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xE0\xF2\xFC Zq",
     "Cannot import Zq"},
    {erInvalidType, "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF2\xE8\xEF", "Invalid type"},
    {ErInternalError, "\xC2\xED\xF3\xF2\xF0\xE5\xED\xED\xFF\xFF \xEE\xF8\xE8\xE1\xEA\xE0", "Internal error"},
    {erInvalidHeader, "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xE7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA", "Invalid header"},
    {erInvalidOpcode, "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xEA\xEE\xE4 \xEE\xEF\xE5\xF0\xE0\xF6\xE8\xE8",
     "Invalid opcode"},
    {erInvalidOpcodeParameter,
     "\xCD\xE5 \xE2\xE5\xF0\xED\xFB\xE9 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 \xEA\xEE\xE4\xE0 "
     "\xEE\xEF\xE5\xF0\xE0\xF6\xE8\xE8",
     "Invalid opcode parameter"},
    {erNoMainProc, "\xCD\xE5\xF2 \xEF\xF0\xEE\xF6\xE5\xE4\xF3\xF0\xFB Main", "No Main procedure"},
    {erOutOfGlobalVarsRange,
     "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED \xE2\xE8\xE4\xE8\xEC\xEE\xF1\xF2\xE8 "
     "\xC3\xEB\xEE\xE1\xE0\xEB\xFC\xED\xFB\xF5 \xCF\xE5\xF0\xE5\xEC\xE5\xED\xED\xFB\xF5",
     "Out of global variables range"},
    {erOutOfProcRange,
     "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED \xE2\xE8\xE4\xE8\xEC\xEE\xF1\xF2\xE8 "
     "\xEF\xF0\xEE\xF6\xE5\xE4\xF3\xF0",
     "Out of procedure range"},
    {ErOutOfRange, "\xC2\xED\xE5 \xE4\xE5\xE0\xEF\xE0\xE7\xEE\xED\xE0", "Out of range"},
    {erOutOfStackRange, "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xE3\xF0\xE0\xED\xE8\xF6\xFB \xF1\xF2\xE5\xEA\xE0",
     "Out of stack range"},
    {ErTypeMismatch, "\xCD\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xE2\xE8\xE5 \xF2\xE8\xEF\xEE\xE2", "Type mismatch"},
    {erUnexpectedEof, "\xCD\xE5\xEE\xE6\xE8\xE4\xE0\xED\xED\xFB\xE9 \xEA\xEE\xED\xE5\xF6 \xF4\xE0\xE9\xEB\xE0",
     "Unexpected end of file"},
    {erVersionError, "\xCE\xF8\xE8\xE1\xEE\xF7\xED\xE0\xFF \xE2\xE5\xF0\xF1\xE8\xFF", "Wrong version"},
    {ErDivideByZero, "\xC4\xE5\xEB\xE5\xED\xE8\xE5 \xED\xE0 \xED\xEE\xEB\xFC", "Division by zero"},
    {ErMathError, "\xCC\xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0", "Math error"},
    {erCouldNotCallProc,
     "\xCD\xE5 \xEC\xEE\xE3\xF3 \xE2\xFB\xE7\xFB\xE2\xE0\xF2\xFC \xEF\xF0\xEE\xF6\xE5\xE4\xF3\xF0\xF3",
     "Could not call procedure"},
    {erOutofRecordRange,
     "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xEF\xF0\xE5\xE4\xE5\xEB\xFB \xEF\xEE\xEB\xE5\xE9 \xE7\xE0\xEF\xE8\xF1\xE8",
     "Out of record range"},
    {erOutOfMemory, "\xCD\xE5 \xF5\xE2\xE0\xF2\xE0\xE5\xF2 \xEF\xE0\xEC\xFF\xF2\xE8", "Out of memory"},
    {erException, "Exception: Zq", "Exception: Zq"},
    {erNullPointerException, "Null Pointer Exception", "Null Pointer Exception"},
    {erNullVariantError, "Null variant error", "Null variant error"},
    {erCustomError, "Zq", "Zq"},
    {erLimitExceeded, "Limit exceeded: Zq", "Limit exceeded: Zq"},
};

TEST(ErrorCatalogue, EveryCodeHasItsExactTextInBothCatalogues) {
  // Fatal on purpose: with a row missing, the index comparisons below would fail for every later
  // code.
  ASSERT_EQ(std::size(kErrorCases), size_t{kLastException} + 1);
  for (size_t I = 0; I < std::size(kErrorCases); ++I) {
    const TErrorCase& C = kErrorCases[I];
    // The cast makes the trace print a number, since a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << "code " << int(C.Code));
    EXPECT_EQ(C.Code, I);
    EXPECT_EQ(ErrorToString(C.Code, "Zq"), C.Text);
    // Naming lgDefault must give the same text as leaving the catalogue out.
    EXPECT_EQ(ErrorToString(C.Code, "Zq", kest::lgDefault), C.Text);
    EXPECT_EQ(ErrorToString(C.Code, "Zq", kest::lgEnglish), C.English);
  }
}

TEST(ErrorCatalogue, EnglishFollowsTheSameParameterRules) {
  // The explicit length 9 keeps the zero byte and "rest" in the string; converting the bare
  // literal would already stop at the zero.
  EXPECT_EQ(ErrorToString(erCannotImport, std::string("NAME\0rest", 9), kest::lgEnglish), "Cannot import NAME");
  // A tab ends the parameter too, while the colon stays in it.
  EXPECT_EQ(ErrorToString(erCannotImport, "dll:x\ty", kest::lgEnglish), "Cannot import dll:x");
  // 129 is 128 + 1 and gives the text of code 1, so the high bit does not count.
  EXPECT_EQ(ErrorToString(129, "W", kest::lgEnglish), "Cannot import W");
  EXPECT_EQ(ErrorToString(erCustomError, "", kest::lgEnglish), "");
  // Codes run from 0 to 24, so 25 is the first one without a text.
  EXPECT_EQ(ErrorToString(25, "x", kest::lgEnglish), "Unknown error");
  EXPECT_EQ(ErrorToString(127, "", kest::lgEnglish), "Unknown error");
}

// Spelling counts down to the case of each letter, because the names are compared as characters.
// The code after the last one must give an empty string, not a null pointer.
TEST(ErrorCatalogue, NamesAreTheEnumeratorsInCodeOrder) {
  const char* const Names[] = {
      "ErNoError",
      "erCannotImport",
      "erInvalidType",
      "ErInternalError",
      "erInvalidHeader",
      "erInvalidOpcode",
      "erInvalidOpcodeParameter",
      "erNoMainProc",
      "erOutOfGlobalVarsRange",
      "erOutOfProcRange",
      "ErOutOfRange",
      "erOutOfStackRange",
      "ErTypeMismatch",
      "erUnexpectedEof",
      "erVersionError",
      "ErDivideByZero",
      "ErMathError",
      "erCouldNotCallProc",
      "erOutofRecordRange",
      "erOutOfMemory",
      "erException",
      "erNullPointerException",
      "erNullVariantError",
      "erCustomError",
      "erLimitExceeded",
  };
  ASSERT_EQ(std::size(Names), size_t{kLastException} + 1);
  for (size_t I = 0; I < std::size(Names); ++I) EXPECT_STREQ(ExceptionName(static_cast<uint8_t>(I)), Names[I]);
  EXPECT_STREQ(ExceptionName(kLastException + 1), "");
}

}  // namespace
