// TKePascalParser: the script tokenizer.
//
// SetText checks a whole source text for lexical errors in one pass; callers
// then walk its tokens with a forward-only cursor (TokenKind / TokenPos /
// TokenText, Next). The tokens are scanned again as the cursor reaches them,
// so a parser holds its text and one token, never a list of them: its memory
// is the size of the text, whatever the number of tokens. The compiler keeps one parser for the script; the registration
// interface and class import create short-lived ones for declaration texts.
//
// Positions are 0-based byte offsets into the text given to SetText.
//
// Scanning rules, by the first byte of a token:
//   0 byte or end of text   the text ends there (tkEOF at that offset)
//   EF BB BF at offset 0    a UTF-8 byte-order mark: white space
//   tab LF CR space         white space (not stored)
//   letter or '_'           identifier or keyword: [A-Za-z_][A-Za-z0-9_]*,
//                           upper-cased (ASCII), keywords looked up in a table
//   digit                   digit+ ['.' digit*]   (at most one '.', no exponent,
//                           no sign: "1..2" is "1." "." "2")
//   '$'                     '$' hexdigit+
//   '#'                     '#' digit+ (not followed by a letter or '_')
//                           | '#$' hexdigit+
//   '''                     a string closed by ''' on the same line; a doubled
//                           quote gives two adjacent string tokens
//   '{'                     comment up to the next '}'
//   '(*'                    comment up to the next "*)" ("(*)" is complete)
//   '//'                    comment through the next CR or LF (plus one more
//                           CR or LF right after it); the line break is required
//   punctuation             ; , . : ( ) [ ] := = <> > >= < <= + - / * @ ^
//   anything else           peInvalidChar
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

enum TKeTokenKind : uint8_t {
  tkComment = 0,     // never stored
  tkWhiteSpace = 1,  // never stored
  tkEOF = 2,
  tkIdentifier = 3,
  tkSemiColon = 4,
  tkComma = 5,
  tkPeriod = 6,
  tkColon = 7,
  tkOpenRound = 8,
  tkCloseRound = 9,
  tkOpenBlock = 10,
  tkCloseBlock = 11,
  tkAssignment = 12,
  tkEqual = 13,
  tkNotEqual = 14,
  tkGreater = 15,
  tkGreaterEqual = 16,
  tkLess = 17,
  tkLessEqual = 18,
  tkPlus = 19,
  tkMinus = 20,
  tkDivide = 21,
  tkMultiply = 22,
  tkIntegerNumber = 23,
  tkRealNumber = 24,
  tkString = 25,
  tkChar = 26,
  tkHexInt = 27,
  tkAddressOf = 28,
  tkDereference = 29,
  tkAnd = 30,
  tkArray = 31,
  tkBegin = 32,
  tkCase = 33,
  tkConst = 34,
  tkDiv = 35,
  tkDo = 36,
  tkDownTo = 37,
  tkElse = 38,
  tkEnd = 39,
  tkFor = 40,
  tkFunction = 41,
  tkIf = 42,
  tkIn = 43,
  tkMod = 44,
  tkNot = 45,
  tkOf = 46,
  tkOr = 47,
  tkProcedure = 48,
  tkProgram = 49,
  tkRepeat = 50,
  tkRecord = 51,
  tkSet = 52,
  tkShl = 53,
  tkShr = 54,
  tkThen = 55,
  tkTo = 56,
  tkType = 57,
  tkUntil = 58,
  tkUses = 59,
  tkVar = 60,
  tkWhile = 61,
  tkWith = 62,
  tkXor = 63,
  tkExit = 64,
  tkBreak = 65,
  tkClass = 66,
  tkConstructor = 67,
  tkDestructor = 68,
  tkInherited = 69,
  tkPrivate = 70,
  tkPublic = 71,
  tkPublished = 72,
  tkProtected = 73,
  tkProperty = 74,
  tkVirtual = 75,
  tkOverride = 76,
  tkAs = 77,
  tkIs = 78,
  tkUnit = 79,
  tkContinue = 80,
  tkTry = 81,
  tkExcept = 82,
  tkFinally = 83,
  tkExternal = 84,
  tkForward = 85,
  tkExport = 86,
  tkLabel = 87,
  tkGoto = 88,
  tkChr = 89,
  tkOrd = 90,
};
constexpr uint8_t kLastTokenKind = tkOrd;

// One token. Text is set only for these kinds:
//   tkIdentifier                      the identifier, upper-cased (ASCII)
//   tkIntegerNumber, tkRealNumber,
//   tkString, tkChar, tkHexInt        the source bytes exactly as written
//                                     (a string keeps its quotes, a character
//                                     code its '#')
// and is empty for every other kind (keywords and punctuation carry no text).
struct TKeToken {
  uint32_t Position = 0;  // offset of the token's first byte
  TKeTokenKind Kind = tkEOF;
  std::string Text;
};

enum TKeParserErrorKind : uint8_t {
  peNone = 0,
  peCommentError = 1,  // '{', '(*' or '//' comment not closed
  peStringError = 2,   // string not closed before CR, LF or the end of text
  peCharError = 3,     // '#' or '#$' without digits; '#nnn' followed by a letter or '_'
  peInvalidChar = 4,   // a byte that starts no token
  // '$' without hexadecimal digits, or an integer literal whose value needs
  // more than 64 bits (decimal above 9223372036854775807, hexadecimal above
  // $FFFFFFFFFFFFFFFF). The compiler reports it as a syntax error.
  peNumberError = 5,
};

struct TKeParserError {
  TKeParserErrorKind Kind = peNone;
  uint32_t Position = 0;  // offset where the failing token starts
};

class TKePascalParser {
 public:
  TKePascalParser();  // no tokens, no current token
  ~TKePascalParser();
  TKePascalParser(const TKePascalParser&) = delete;
  TKePascalParser& operator=(const TKePascalParser&) = delete;

  // Replaces the tokens with those of Text. Text is read up to its first
  // zero byte or its end (the parser keeps its own copy). Texts of 4 GiB or
  // more are not supported (positions are 32-bit): SetText fails with
  // peInvalidChar at 0.
  // Success: the tokens end with one tkEOF token whose Position is the length
  // of the scanned text, the first token is current, Error is {peNone, 0},
  // result true.
  // Failure: Error holds the kind and the offset of the failing token, there
  // are no tokens, no token is current, result false.
  bool SetText(std::string_view Text, TKeParserError& Error);

  // Makes the following token current; after the last one (tkEOF) the
  // parser is past the end.
  void Next();

  // The current token's fields. Past the end (or with no tokens): tkEOF,
  // position 0, empty text.
  TKeTokenKind TokenKind() const { return FCurrent >= 0 ? FKind : tkEOF; }
  uint32_t TokenPos() const { return FCurrent >= 0 ? FPos : 0; }
  // The reference stays valid until the next Next, SetText or ClearTokens.
  const std::string& TokenText() const;

  // Disposes every token; no token is current.
  void ClearTokens();

  // Every token of the text, for tests and tools (scanned afresh).
  std::vector<TKeToken> Tokens() const;
  // Index of the current token in Tokens(), -1 none.
  int32_t CurrentIndex() const { return FCurrent; }

 private:
  // Makes the token that starts at or after offset P (past white space and
  // comments) current.
  void ScanFrom(uint32_t P);

  std::string FText;        // the scanned text (up to its first zero byte)
  bool FHasTokens = false;  // SetText succeeded (the text may be empty)
  int32_t FCurrent = -1;    // index of the current token, -1 none
  TKeTokenKind FKind = tkEOF;
  uint32_t FPos = 0;  // the current token's offset and length
  uint32_t FLength = 0;
  // TokenText of the current token, made when first asked for.
  mutable std::string FTokenText;
  mutable bool FTokenTextMade = false;
};

// Keyword lookup: the kind of the reserved word Word (exact, upper-case
// bytes), or tkIdentifier when Word is no reserved word. A hashed lookup
// (length and three bytes of the word) into the table of 61 words.
TKeTokenKind KeywordKind(std::string_view Word);

// The reserved words in table order (ascending bytes), for tests and tools.
struct TKeKeyword {
  const char* Word;
  TKeTokenKind Kind;
};
constexpr uint32_t kKeywordCount = 61;
const TKeKeyword* KeywordTable();

// ---- Literal values (independent of the process locale) ----

// Value of a tkIntegerNumber ("123") or tkHexInt ("$7F") token text as a
// signed 64-bit number. A hexadecimal literal may use all 64 bits
// ($FFFFFFFFFFFFFFFF is -1); a decimal one must not exceed 9223372036854775807.
// Answers false (Value untouched) when Text is no such literal or does not
// fit; the tokenizer never produces such a token.
bool IntegerLiteralValue(std::string_view Text, int64_t& Value);

// The character code of a tkChar token text ("#65", "#$41"): the low 8 bits
// of its number, which may have any number of digits. Answers false (Code
// untouched) when Text is no character literal.
bool CharLiteralCode(std::string_view Text, uint8_t& Code);

// Value of a tkRealNumber token text ("3.14", "7.") as Extended (long double),
// correctly rounded, with '.' as the decimal point whatever the locale.
// Answers false (Value untouched) when Text is no such literal.
bool RealLiteralValue(std::string_view Text, long double& Value);

// Locale-independent text to Extended for other readers of numbers:
//   blank* ['+'|'-'] (digit+ ['.' digit*] | '.' digit+) [('e'|'E') ['+'|'-'] digit+] blank*
// also "INF", "INFINITY" and "NAN" in any letter case after the sign.
// Too large magnitudes give an infinity, too small ones zero. Answers false
// (Value untouched) when S does not match the grammar as a whole.
bool TextToExtended(std::string_view S, long double& Value);

}  // namespace kest
