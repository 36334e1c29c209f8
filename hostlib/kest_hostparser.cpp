// TParser: the tokenizer of the library's text form of objects.
#include <charconv>

#include "hostlib/hostlib_internal.h"
#include "hostlib/kest_hostbits.h"
#include "hostlib/kest_hoststreams.h"

namespace kest {
namespace {

// Turns the text of a stream into tokens. The constructor pulls the rest of the stream into
// FBuffer and scans the first token; each NextToken then moves FPos on and records the new token's
// kind and its bounds in FBuffer. The Token and Check methods interpret that current token without
// advancing, while TokenComponentIdent and HexToBinary read on past its end. Failures raise
// EParserError with the line counted in FSourceLine, and the destructor sets the stream back to
// the source position reached.
bool IsIdentStart(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsIdentChar(char C) { return IsIdentStart(C) || IsDigit(C); }
// Answers -1 for anything but a hex digit, which callers use as their end or error test.
int HexValue(char C) {
  if (IsDigit(C)) return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

}  // namespace

TClass TParser::StaticClass() {
  static const TClassRec Rec("TParser", TObject::StaticClass(), nullptr, {});
  return &Rec;
}

TParser::TParser(TStream* Stream) : FStream(Stream) {
  // The origin has to be taken before the reads below move the position; StreamArg also stops a
  // null stream here, before Read is called on it.
  FOrigin = StreamArg(Stream).Position();
  char Chunk[65536];
  for (int32_t N; (N = Stream->Read(Chunk, sizeof Chunk)) > 0;) FBuffer.append(Chunk, static_cast<size_t>(N));
  NextToken();
}

TParser::~TParser() {
  // Give back what was not consumed; the stream may be gone already.
  if (TObject* S = LiveInstance(FStream, TStream::StaticClass())) {
    // An exception leaving a destructor would end the program, so a failing seek is swallowed.
    try {
      static_cast<TStream*>(S)->SetPosition(SourcePos());
    } catch (...) {}
  }
}

void TParser::SkipBlanks() {
  while (FPos < FBuffer.size()) {
    char C = FBuffer[FPos];
    // The cast keeps bytes from 0x80 up out of the blanks where char is signed. A zero byte is no
    // blank either, because it ends the input.
    if (C == '\0' || static_cast<unsigned char>(C) > ' ') return;
    if (C == '\n') ++FSourceLine;
    ++FPos;
  }
}

char TParser::NextToken() {
  SkipBlanks();
  FTokenStart = FPos;
  const size_t End = FBuffer.size();
  size_t P = FPos;
  char Result;
  // The position stays on the zero byte or at the end, so further calls answer toEOF again.
  if (P >= End || FBuffer[P] == '\0') {
    Result = toEOF;
  } else if (char C = FBuffer[P]; IsIdentStart(C)) {
    while (P < End && IsIdentChar(FBuffer[P])) ++P;
    Result = toSymbol;
  } else if (C == '#' || C == '\'') {
    // Adjacent quoted pieces and # codes join into one value: 'It''s'#33 gives It's! as a single
    // token.
    FStringValue.clear();
    for (;;) {
      if (P < End && FBuffer[P] == '#') {
        ++P;
        unsigned Code = 0;
        while (P < End && IsDigit(FBuffer[P])) Code = (Code * 10 + static_cast<unsigned>(FBuffer[P++] - '0')) & 0xFFFF;
        // Only the low byte of the code is kept: #321 is 256 + 65 and gives the letter A.
        FStringValue += static_cast<char>(Code & 0xFF);
      } else if (P < End && FBuffer[P] == '\'') {
        ++P;
        for (;;) {
          // A constant cannot run over a line end. No token holds a newline, which is why counting
          // lines in SkipBlanks alone is enough.
          if (P >= End || FBuffer[P] == '\0' || FBuffer[P] == '\n' || FBuffer[P] == '\r') {
            FPos = P;
            Error(peInvalidString);
          }
          if (FBuffer[P] == '\'') {
            ++P;
            // A quote followed by another is a literal quote: the second one falls through to the
            // append below. A single quote ends the piece.
            if (P >= End || FBuffer[P] != '\'') break;
          }
          FStringValue += FBuffer[P++];
        }
      } else {
        break;
      }
    }
    Result = toString;
  } else if (C == '$') {
    ++P;
    while (P < End && HexValue(FBuffer[P]) >= 0) ++P;
    Result = toInteger;
  } else if (C == '-' || IsDigit(C)) {
    ++P;
    while (P < End && IsDigit(FBuffer[P])) ++P;
    Result = toInteger;
    // One of these characters after the digits makes the token a float: 12 stays toInteger, 1.5e-3
    // becomes toFloat. The scan is loose, so 1-2 is one token too, and TokenFloat refuses it.
    while (P < End && (IsDigit(FBuffer[P]) || FBuffer[P] == '.' || FBuffer[P] == 'e' || FBuffer[P] == 'E' ||
                       FBuffer[P] == '+' || FBuffer[P] == '-')) {
      ++P;
      Result = toFloat;
    }
  } else {
    ++P;
    Result = C;
  }
  FTokenEnd = P;
  FPos = P;
  FToken = Result;
  return Result;
}

std::string TParser::TokenString() const {
  if (FToken == toString) return FStringValue;
  return FBuffer.substr(FTokenStart, FTokenEnd - FTokenStart);
}

// Hex goes through uint32_t, so $FFFFFFFF gives -1, while decimal text must fit int32_t itself.
int32_t TParser::TokenInt() const {
  std::string S = TokenString();
  int32_t Value = 0;
  std::from_chars_result R{};
  if (!S.empty() && S[0] == '$') {
    uint32_t U = 0;
    R = std::from_chars(S.data() + 1, S.data() + S.size(), U, 16);
    Value = static_cast<int32_t>(U);
    if (S.size() == 1) R.ec = std::errc::invalid_argument;
  } else {
    R = std::from_chars(S.data(), S.data() + S.size(), Value);
  }
  // The end pointer must reach the end of the text; otherwise 1.5 would pass as 1.
  if (R.ec != std::errc() || R.ptr != S.data() + S.size())
    throw EConvertError("'" + S + "' is not a valid integer value");
  return Value;
}

long double TParser::TokenFloat() const {
  std::string S = TokenString();
  long double Value = 0;
  auto R = std::from_chars(S.data(), S.data() + S.size(), Value);
  if (S.empty() || R.ec != std::errc() || R.ptr != S.data() + S.size())
    throw EConvertError("'" + S + "' is not a valid floating point value");
  return Value;
}

// The kind is tested first because TokenString drops the quotes, and a string constant would
// otherwise match a keyword.
bool TParser::TokenSymbolIs(std::string_view S) const { return FToken == toSymbol && SameText(S, TokenString()); }

// Widens the current symbol over dotted parts, so A.B.C becomes one token. Blanks around the dots
// are not skipped, and each dot must be followed directly by an identifier.
std::string TParser::TokenComponentIdent() {
  CheckToken(toSymbol);
  size_t P = FTokenEnd;
  while (P < FBuffer.size() && FBuffer[P] == '.') {
    ++P;
    if (P >= FBuffer.size() || !IsIdentStart(FBuffer[P])) Error(peIdentifierExpected);
    while (P < FBuffer.size() && IsIdentChar(FBuffer[P])) ++P;
  }
  FTokenEnd = FPos = P;
  return TokenString();
}

void TParser::CheckToken(char T) const {
  if (FToken == T) return;
  // The cases need no break, since Error and ErrorStr leave by throwing.
  switch (T) {
    case toSymbol: Error(peIdentifierExpected);
    case toString: Error(peStringExpected);
    case toInteger:
    case toFloat: Error(peNumberExpected);
    default: ErrorStr(std::string("'") + T + "' expected");
  }
}

void TParser::CheckTokenSymbol(std::string_view S) const {
  if (!TokenSymbolIs(S)) ErrorStr(std::string(S) + " expected");
}

void TParser::Error(int32_t Ident) const {
  // The order must follow the pe codes from peIdentifierExpected to peLineTooLong, as the code is
  // the index.
  static const char* const kMessages[] = {"Identifier expected",     "String expected",      "Number expected",
                                          "Invalid string constant", "Invalid binary value", "Line too long"};
  if (Ident >= peIdentifierExpected && Ident <= peLineTooLong) ErrorStr(kMessages[Ident - peIdentifierExpected]);
  ErrorStr("Parser error " + std::to_string(Ident));
}

void TParser::ErrorStr(const std::string& Message) const {
  throw EParserError(Message + " on line " + std::to_string(FSourceLine));
}

// Call it while the token before the digits is current. Digits come in adjacent pairs with blanks
// allowed between pairs: 4B gives 4 * 16 + 11 = 75. Nothing is written until the closing brace is
// found, and that brace is then the current token.
void TParser::HexToBinary(TStream* Stream) {
  StreamArg(Stream);
  FPos = FTokenEnd;
  std::string Bytes;
  for (;;) {
    SkipBlanks();
    if (FPos < FBuffer.size() && FBuffer[FPos] == '}') break;
    // At the end of the buffer both digits become -1, so a missing brace raises the error instead
    // of looping.
    int Hi = FPos < FBuffer.size() ? HexValue(FBuffer[FPos]) : -1;
    int Lo = FPos + 1 < FBuffer.size() ? HexValue(FBuffer[FPos + 1]) : -1;
    if (Hi < 0 || Lo < 0) Error(peInvalidBinary);
    Bytes += static_cast<char>(Hi * 16 + Lo);
    FPos += 2;
  }
  // WriteBuffer takes an int32_t count, hence pieces of at most 2^30 bytes.
  for (size_t Done = 0; Done < Bytes.size();) {
    size_t Part = std::min<size_t>(Bytes.size() - Done, 1u << 30);
    Stream->WriteBuffer(Bytes.data() + Done, static_cast<int32_t>(Part));
    Done += Part;
  }
  NextToken();
}

}  // namespace kest
