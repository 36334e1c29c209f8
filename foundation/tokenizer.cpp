// The tokenizer: one pass over the text, one token per step.
//
// The scanner works on the parser's copy of the text, cut at its first zero
// byte and followed by one, so "end of text" and "zero byte" are the same
// case everywhere and no read needs a bounds check. Keywords and punctuation
// carry no text; only identifiers and literals allocate (and short ones fit
// the string's inline buffer).

#include "foundation/tokenizer.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace kest {

namespace {

constexpr TKeKeyword kKeywords[kKeywordCount] = {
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

constexpr size_t kMaxKeywordLength = 20;  // longest word a table entry may hold

constexpr bool KeywordTableIsSorted() {
  for (uint32_t I = 0; I < kKeywordCount; ++I) {
    if (std::string_view(kKeywords[I].Word).size() > kMaxKeywordLength) return false;
    if (I > 0 && !(std::string_view(kKeywords[I - 1].Word) < std::string_view(kKeywords[I].Word))) return false;
  }
  return true;
}
static_assert(KeywordTableIsSorted(), "the keyword table must be sorted, strictly ascending");

// The keywords hashed by length and three of their bytes into an open-address
// table (linear probing): a lookup is a few byte compares, no search.
constexpr uint32_t kKeywordSlots = 256;

constexpr uint32_t KeywordSlot(std::string_view W) {
  const auto Byte = [W](size_t I) { return static_cast<uint32_t>(static_cast<unsigned char>(W[I])); };
  return (static_cast<uint32_t>(W.size()) * 37u + Byte(0) * 11u + Byte(W.size() - 1) * 5u + Byte(1)) &
         (kKeywordSlots - 1);
}

struct TKeywordSlots {
  uint8_t Entry[kKeywordSlots] = {};   // keyword index + 1, 0 empty
  uint8_t Length[kKeywordSlots] = {};  // that keyword's length
};

constexpr TKeywordSlots BuildKeywordSlots() {
  TKeywordSlots T;
  for (uint32_t I = 0; I < kKeywordCount; ++I) {
    uint32_t S = KeywordSlot(kKeywords[I].Word);
    while (T.Entry[S] != 0) S = (S + 1) & (kKeywordSlots - 1);
    T.Entry[S] = static_cast<uint8_t>(I + 1);
    T.Length[S] = static_cast<uint8_t>(std::string_view(kKeywords[I].Word).size());
  }
  return T;
}
constexpr TKeywordSlots kKeywordSlotTable = BuildKeywordSlots();

// Byte classes for the scanner's hot loops.
enum : uint8_t { ccDigit = 1, ccLetter = 2, ccBlank = 4 };
struct TCharClasses {
  uint8_t Of[256] = {};
  bool Lower[256] = {};  // 'a' .. 'z'
};
constexpr TCharClasses BuildCharClasses() {
  TCharClasses T;
  for (int C = '0'; C <= '9'; ++C) T.Of[C] = ccDigit;
  for (int C = 'A'; C <= 'Z'; ++C) {
    T.Of[C] = T.Of[C + 32] = ccLetter;
    T.Lower[C + 32] = true;
  }
  T.Of[static_cast<int>('_')] = ccLetter;
  for (const char C : {'\t', '\n', '\r', ' '}) T.Of[static_cast<int>(C)] = ccBlank;
  return T;
}
constexpr TCharClasses kCharClasses = BuildCharClasses();

inline bool IsDigit(unsigned char C) { return C >= '0' && C <= '9'; }
inline bool IsLetter(unsigned char C) { return kCharClasses.Of[C] == ccLetter; }
inline bool IsIdentChar(unsigned char C) { return (kCharClasses.Of[C] & (ccDigit | ccLetter)) != 0; }
inline bool IsBlank(unsigned char C) { return kCharClasses.Of[C] == ccBlank; }
inline int HexDigitValue(unsigned char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}
inline unsigned char UpCase(unsigned char C) {
  return static_cast<unsigned char>(C - (kCharClasses.Lower[C] ? 32 : 0));
}

// Decimal digit run as a value; false when it exceeds Limit.
bool DecimalFits(std::string_view Digits, uint64_t Limit, uint64_t& Value) {
  uint64_t V = 0;
  for (unsigned char C : Digits) {
    const uint64_t D = C - '0';
    if (V > (Limit - D) / 10) return false;
    V = V * 10 + D;
  }
  Value = V;
  return true;
}

// Hexadecimal digit run as a 64-bit value; false past 64 bits.
bool HexFits(std::string_view Digits, uint64_t& Value) {
  uint64_t V = 0;
  for (unsigned char C : Digits) {
    if (V >> 60) return false;
    V = (V << 4) | static_cast<uint64_t>(HexDigitValue(C));
  }
  Value = V;
  return true;
}

// One scanned token: its kind and length, or a lexical error.
struct TScanResult {
  TKeTokenKind Kind;
  uint32_t Length;
  TKeParserErrorKind Error;
};

// The scanner for one text of Length bytes, none of them zero, followed by a
// zero byte (a std::string's terminator): At(I) is the byte at offset I, zero
// at the end. No scanning rule reads past that zero: each stops at it.
class TScanner {
 public:
  // Kinds false: words are not told from keywords (every word scans as an
  // identifier), enough for the pass that only looks for lexical errors.
  TScanner(const unsigned char* Text, uint32_t Length, bool Kinds = true)
      : FText(Text), FLength(Length), FKinds(Kinds) {}

  unsigned char At(uint32_t I) const { return FText[I]; }
  // The offset of the first byte at or after P that is not tab, LF, CR or
  // space (the run the scanner would give as one white-space token).
  uint32_t SkipBlanks(uint32_t P) const {
    while (IsBlank(FText[P])) ++P;
    return P;
  }
  const char* Chars(uint32_t I) const { return reinterpret_cast<const char*>(FText) + I; }

  TScanResult Scan(uint32_t P) const;

 private:
  static TScanResult Token(TKeTokenKind Kind, uint32_t Length) { return {Kind, Length, peNone}; }
  static TScanResult Fail(TKeParserErrorKind Error) { return {tkEOF, 0, Error}; }

  uint32_t RunOf(uint32_t I, bool (*Pred)(unsigned char)) const {
    while (Pred(At(I))) ++I;
    return I;
  }
  uint32_t HexRun(uint32_t I) const {
    while (HexDigitValue(At(I)) >= 0) ++I;
    return I;
  }

  TScanResult ScanWord(uint32_t P) const;
  TScanResult ScanNumber(uint32_t P) const;
  TScanResult ScanHex(uint32_t P) const;
  TScanResult ScanCharCode(uint32_t P) const;
  TScanResult ScanString(uint32_t P) const;
  TScanResult ScanBraceComment(uint32_t P) const;
  TScanResult ScanRoundComment(uint32_t P) const;
  TScanResult ScanLineComment(uint32_t P) const;

  const unsigned char* FText;
  uint32_t FLength;
  bool FKinds;
};

TScanResult TScanner::Scan(uint32_t P) const {
  const unsigned char C = At(P);
  switch (C) {
    case 0: return Token(tkEOF, 0);
    case '\t':
    case '\n':
    case '\r':
    case ' ': {
      uint32_t I = P + 1;
      while (IsBlank(At(I))) ++I;
      return Token(tkWhiteSpace, I - P);
    }
    case 0xEF:  // a UTF-8 byte-order mark at the very start is white space
      if (P == 0 && At(1) == 0xBB && At(2) == 0xBF) return Token(tkWhiteSpace, 3);
      return Fail(peInvalidChar);
    case '$': return ScanHex(P);
    case '#': return ScanCharCode(P);
    case '\'': return ScanString(P);
    case '{': return ScanBraceComment(P);
    case '(':
      if (At(P + 1) == '*') return ScanRoundComment(P);
      return Token(tkOpenRound, 1);
    case '/':
      if (At(P + 1) == '/') return ScanLineComment(P);
      return Token(tkDivide, 1);
    case ':': return At(P + 1) == '=' ? Token(tkAssignment, 2) : Token(tkColon, 1);
    case '<':
      if (At(P + 1) == '=') return Token(tkLessEqual, 2);
      if (At(P + 1) == '>') return Token(tkNotEqual, 2);
      return Token(tkLess, 1);
    case '>': return At(P + 1) == '=' ? Token(tkGreaterEqual, 2) : Token(tkGreater, 1);
    case ')': return Token(tkCloseRound, 1);
    case '[': return Token(tkOpenBlock, 1);
    case ']': return Token(tkCloseBlock, 1);
    case ',': return Token(tkComma, 1);
    case '.': return Token(tkPeriod, 1);
    case ';': return Token(tkSemiColon, 1);
    case '=': return Token(tkEqual, 1);
    case '+': return Token(tkPlus, 1);
    case '-': return Token(tkMinus, 1);
    case '*': return Token(tkMultiply, 1);
    case '@': return Token(tkAddressOf, 1);
    case '^': return Token(tkDereference, 1);
    default: break;
  }
  if (IsLetter(C)) return ScanWord(P);
  if (IsDigit(C)) return ScanNumber(P);
  return Fail(peInvalidChar);
}

// Kind of the word at P; the caller builds the upper-cased text.
TScanResult TScanner::ScanWord(uint32_t P) const {
  const uint32_t End = RunOf(P + 1, IsIdentChar);
  const uint32_t Len = End - P;
  if (!FKinds || Len > kMaxKeywordLength) return Token(tkIdentifier, Len);
  char Upper[kMaxKeywordLength];
  for (uint32_t I = 0; I < Len; ++I) Upper[I] = static_cast<char>(UpCase(FText[P + I]));
  return Token(KeywordKind(std::string_view(Upper, Len)), Len);
}

// digit+ ['.' digit*]: the one '.' belongs to the number only right after a
// digit, so "1..2" is "1." "." "2". The integer's value must fit 64 signed bits.
TScanResult TScanner::ScanNumber(uint32_t P) const {
  uint32_t I = RunOf(P, IsDigit);
  if (At(I) == '.') return Token(tkRealNumber, RunOf(I + 1, IsDigit) - P);
  uint64_t Value;
  if (!DecimalFits(std::string_view(Chars(P), I - P), std::numeric_limits<int64_t>::max(), Value))
    return Fail(peNumberError);
  return Token(tkIntegerNumber, I - P);
}

// '$' hexdigit+, at most 64 bits of value.
TScanResult TScanner::ScanHex(uint32_t P) const {
  const uint32_t End = HexRun(P + 1);
  uint64_t Value;
  if (End == P + 1 || !HexFits(std::string_view(Chars(P + 1), End - P - 1), Value)) return Fail(peNumberError);
  return Token(tkHexInt, End - P);
}

// '#' digit+ not followed by a letter or '_', or '#$' hexdigit+.
TScanResult TScanner::ScanCharCode(uint32_t P) const {
  if (At(P + 1) == '$') {
    const uint32_t End = HexRun(P + 2);
    if (End == P + 2) return Fail(peCharError);
    return Token(tkChar, End - P);
  }
  const uint32_t End = RunOf(P + 1, IsDigit);
  if (End == P + 1 || IsLetter(At(End))) return Fail(peCharError);
  return Token(tkChar, End - P);
}

// A string must close on its own line.
TScanResult TScanner::ScanString(uint32_t P) const {
  for (uint32_t I = P + 1;; ++I) {
    const unsigned char C = At(I);
    if (C == '\'') return Token(tkString, I + 1 - P);
    if (C == 0 || C == '\r' || C == '\n') return Fail(peStringError);
  }
}

TScanResult TScanner::ScanBraceComment(uint32_t P) const {
  const void* Close = std::memchr(FText + P, '}', FLength - P);
  if (!Close) return Fail(peCommentError);
  return Token(tkComment, static_cast<uint32_t>(static_cast<const unsigned char*>(Close) - FText) + 1 - P);
}

// The search for "*)" starts at the opening '*', so "(*)" is a whole comment.
TScanResult TScanner::ScanRoundComment(uint32_t P) const {
  for (uint32_t I = P + 1; I < FLength; ++I)
    if (FText[I] == '*' && At(I + 1) == ')') return Token(tkComment, I + 2 - P);
  return Fail(peCommentError);
}

// Runs through the first CR or LF and one more CR or LF right after it.
TScanResult TScanner::ScanLineComment(uint32_t P) const {
  for (uint32_t I = P + 2; I < FLength; ++I) {
    if (FText[I] == '\r' || FText[I] == '\n') {
      const uint32_t End = (At(I + 1) == '\r' || At(I + 1) == '\n') ? I + 2 : I + 1;
      return Token(tkComment, End - P);
    }
  }
  return Fail(peCommentError);
}

// Estimated decimal exponent of the first significant digit of a number
// "digits[.digits][e[sign]digits]" (already checked), saturated; used only to
// tell overflow from underflow.
int64_t DecimalMagnitude(std::string_view S) {
  int64_t Lead = 0;  // position of the first nonzero digit relative to the point
  bool Seen = false, AfterPoint = false;
  int64_t IntDigits = 0, FracZeros = 0;
  size_t I = 0;
  for (; I < S.size() && S[I] != 'e' && S[I] != 'E'; ++I) {
    if (S[I] == '.') {
      AfterPoint = true;
      continue;
    }
    if (!Seen && S[I] == '0') {
      if (AfterPoint) ++FracZeros;
      continue;
    }
    Seen = true;
    if (!AfterPoint && IntDigits < 100000) ++IntDigits;
  }
  if (!Seen) return std::numeric_limits<int32_t>::min();
  Lead = IntDigits > 0 ? IntDigits - 1 : -(FracZeros + 1);
  int64_t Exp = 0;
  if (I < S.size()) {
    ++I;
    const bool Negative = I < S.size() && S[I] == '-';
    if (I < S.size() && (S[I] == '-' || S[I] == '+')) ++I;
    for (; I < S.size(); ++I)
      if (Exp < 100000000) Exp = Exp * 10 + (S[I] - '0');
    if (Negative) Exp = -Exp;
  }
  return Lead + Exp;
}

// from_chars for an unsigned number that has passed the grammar check;
// out-of-range values become infinity or zero.
long double ConvertUnsigned(std::string_view S) {
  long double V = 0;
  const auto R = std::from_chars(S.data(), S.data() + S.size(), V, std::chars_format::general);
  if (R.ec == std::errc::result_out_of_range)
    return DecimalMagnitude(S) > 0 ? std::numeric_limits<long double>::infinity() : 0.0L;
  return V;
}

bool EqualsNoCase(std::string_view S, std::string_view Upper) {
  if (S.size() != Upper.size()) return false;
  for (size_t I = 0; I < S.size(); ++I)
    if (UpCase(static_cast<unsigned char>(S[I])) != static_cast<unsigned char>(Upper[I])) return false;
  return true;
}

// digit+ ['.' digit*] | '.' digit+, then [('e'|'E') ['+'|'-'] digit+], nothing else.
bool IsDecimalReal(std::string_view S) {
  size_t I = 0, Digits = 0;
  while (I < S.size() && IsDigit(S[I])) ++I, ++Digits;
  if (I < S.size() && S[I] == '.') {
    ++I;
    while (I < S.size() && IsDigit(S[I])) ++I, ++Digits;
  }
  if (Digits == 0) return false;
  if (I < S.size() && (S[I] == 'e' || S[I] == 'E')) {
    ++I;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) ++I;
    const size_t ExpStart = I;
    while (I < S.size() && IsDigit(S[I])) ++I;
    if (I == ExpStart) return false;
  }
  return I == S.size();
}

const std::string kEmptyText;

}  // namespace

// ---- keyword table ----

TKeTokenKind KeywordKind(std::string_view Word) {
  if (Word.size() < 2 || Word.size() > kMaxKeywordLength) return tkIdentifier;
  for (uint32_t S = KeywordSlot(Word);; S = (S + 1) & (kKeywordSlots - 1)) {
    const uint8_t E = kKeywordSlotTable.Entry[S];
    if (E == 0) return tkIdentifier;
    if (kKeywordSlotTable.Length[S] != Word.size()) continue;
    const char* K = kKeywords[E - 1].Word;
    size_t I = 0;
    while (I < Word.size() && K[I] == Word[I]) ++I;
    if (I == Word.size()) return kKeywords[E - 1].Kind;
  }
}

const TKeKeyword* KeywordTable() { return kKeywords; }

// ---- parser ----

TKePascalParser::TKePascalParser() = default;
TKePascalParser::~TKePascalParser() = default;

namespace {

bool HasText(TKeTokenKind K) {
  switch (K) {
    case tkIdentifier:
    case tkIntegerNumber:
    case tkRealNumber:
    case tkString:
    case tkChar:
    case tkHexInt: return true;
    default: return false;
  }
}

}  // namespace

const std::string& TKePascalParser::TokenText() const {
  if (FCurrent < 0 || !HasText(FKind)) return kEmptyText;
  if (!FTokenTextMade) {
    FTokenText.resize(FLength);
    const auto* From = reinterpret_cast<const unsigned char*>(FText.data()) + FPos;
    char* To = FTokenText.data();
    if (FKind == tkIdentifier)
      for (uint32_t I = 0; I < FLength; ++I) To[I] = static_cast<char>(UpCase(From[I]));
    else
      std::memcpy(To, From, FLength);
    FTokenTextMade = true;
  }
  return FTokenText;
}

void TKePascalParser::ClearTokens() {
  FText.clear();
  FText.shrink_to_fit();
  FCurrent = -1;
  FKind = tkEOF;
  FPos = FLength = 0;
  FTokenTextMade = false;
  FHasTokens = false;
}

// The text was checked by SetText: scanning it again finds no error.
void TKePascalParser::ScanFrom(uint32_t P) {
  const TScanner Scanner(reinterpret_cast<const unsigned char*>(FText.c_str()), static_cast<uint32_t>(FText.size()));
  for (;;) {
    P = Scanner.SkipBlanks(P);
    const TScanResult R = Scanner.Scan(P);
    if (R.Kind != tkComment && R.Kind != tkWhiteSpace) {
      FKind = R.Kind;
      FPos = P;
      FLength = R.Length;
      FTokenTextMade = false;
      return;
    }
    P += R.Length;
  }
}

void TKePascalParser::Next() {
  if (FCurrent < 0) return;
  if (FKind == tkEOF) {
    FCurrent = -1;
    FTokenTextMade = false;
    return;
  }
  ScanFrom(FPos + FLength);
  ++FCurrent;
}

bool TKePascalParser::SetText(std::string_view Text, TKeParserError& Error) {
  ClearTokens();
  Error = TKeParserError{};
  const void* Zero = std::memchr(Text.data(), 0, Text.size());
  const size_t Length = Zero ? static_cast<const char*>(Zero) - Text.data() : Text.size();
  if (Length > std::numeric_limits<uint32_t>::max()) {  // positions are 32-bit
    Error = TKeParserError{peInvalidChar, 0};
    return false;
  }
  FText.assign(Text.data(), Length);
  const TScanner Scanner(reinterpret_cast<const unsigned char*>(FText.c_str()), static_cast<uint32_t>(Length), false);
  for (uint32_t P = 0;;) {
    P = Scanner.SkipBlanks(P);
    const TScanResult R = Scanner.Scan(P);
    if (R.Error != peNone) {
      ClearTokens();
      Error = TKeParserError{R.Error, P};
      return false;
    }
    if (R.Kind == tkEOF) break;
    P += R.Length;
  }
  ScanFrom(0);
  FCurrent = 0;
  FHasTokens = true;
  return true;
}

std::vector<TKeToken> TKePascalParser::Tokens() const {
  std::vector<TKeToken> Out;
  TKePascalParser Walk;
  TKeParserError Ignored;
  if (!FHasTokens || !Walk.SetText(FText, Ignored)) return Out;
  for (; Walk.CurrentIndex() >= 0; Walk.Next())
    Out.push_back(TKeToken{Walk.TokenPos(), Walk.TokenKind(), Walk.TokenText()});
  return Out;
}

// ---- literal values ----

bool IntegerLiteralValue(std::string_view Text, int64_t& Value) {
  uint64_t V;
  if (!Text.empty() && Text[0] == '$') {
    const std::string_view Digits = Text.substr(1);
    if (Digits.empty()) return false;
    for (unsigned char C : Digits)
      if (HexDigitValue(C) < 0) return false;
    if (!HexFits(Digits, V)) return false;
  } else {
    if (Text.empty()) return false;
    for (unsigned char C : Text)
      if (!IsDigit(C)) return false;
    if (!DecimalFits(Text, std::numeric_limits<int64_t>::max(), V)) return false;
  }
  Value = static_cast<int64_t>(V);  // the bit pattern: $FFFFFFFFFFFFFFFF is -1
  return true;
}

bool CharLiteralCode(std::string_view Text, uint8_t& Code) {
  if (Text.size() < 2 || Text[0] != '#') return false;
  const bool Hex = Text[1] == '$';
  const std::string_view Digits = Text.substr(Hex ? 2 : 1);
  if (Digits.empty()) return false;
  unsigned V = 0;  // kept modulo 256: the low 8 bits of the whole number
  for (unsigned char C : Digits) {
    const int D = Hex ? HexDigitValue(C) : (IsDigit(C) ? C - '0' : -1);
    if (D < 0) return false;
    V = (V * (Hex ? 16u : 10u) + static_cast<unsigned>(D)) & 0xFFu;
  }
  Code = static_cast<uint8_t>(V);
  return true;
}

bool RealLiteralValue(std::string_view Text, long double& Value) {
  if (Text.empty() || !IsDigit(Text[0]) || !IsDecimalReal(Text)) return false;
  for (unsigned char C : Text)
    if (C == 'e' || C == 'E') return false;
  Value = ConvertUnsigned(Text);
  return true;
}

bool TextToExtended(std::string_view S, long double& Value) {
  auto IsBlank = [](char C) { return C == ' ' || C == '\t'; };
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  bool Negative = false;
  if (!S.empty() && (S[0] == '+' || S[0] == '-')) {
    Negative = S[0] == '-';
    S.remove_prefix(1);
  }
  long double V;
  if (EqualsNoCase(S, "INF") || EqualsNoCase(S, "INFINITY"))
    V = std::numeric_limits<long double>::infinity();
  else if (EqualsNoCase(S, "NAN"))
    V = std::numeric_limits<long double>::quiet_NaN();
  else if (IsDecimalReal(S))
    V = ConvertUnsigned(S);
  else
    return false;
  Value = Negative ? -V : V;
  return true;
}

}  // namespace kest
