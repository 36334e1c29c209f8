// TBits (a growable array of bits) and TParser (the tokenizer of the
// library's text form of objects, over a stream).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/kest_hostobject.h"

namespace kest {

class TStream;

class TBits : public TObject {
 public:
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  int32_t Size() const { return FSize; }
  // New bits are false. EBitsError "Bits index out of range" below 0.
  void SetSize(int32_t Value);
  // EBitsError "Bits index out of range" outside 0 .. Size-1.
  bool Bits(int32_t Index) const;
  // Setting a bit at or beyond Size grows the array to Index + 1; a negative
  // Index raises EBitsError.
  void SetBits(int32_t Index, bool Value);
  // The index of the first false bit; Size when every bit is set.
  int32_t OpenBit() const;

 private:
  std::vector<uint64_t> FWords;
  int32_t FSize = 0;
};

// Token kinds of TParser::Token besides single characters ('=', '(' ...).
enum : char { toEOF = 0, toSymbol = 1, toString = 2, toInteger = 3, toFloat = 4 };

// Reads the stream's contents from its position at creation. Tokens:
//   symbol   a letter or '_', then letters, digits, '_';
//   string   quoted pieces 'it''s' and character codes #13, joined: 'a'#10'b';
//   integer  digits with an optional leading '-', or '$' and hex digits;
//   float    an integer followed by any of digits . e E + - ;
//   anything else is a one-character token; the end is toEOF.
// Blanks and control characters separate tokens; SourceLine counts line feeds
// before the current token (from 1). Syntax errors raise EParserError
// "MESSAGE on line N". Destroying the parser leaves the stream positioned at
// the start of the current token, when the stream still exists.
class TParser : public TObject {
 public:
  // Message numbers for Error(Ident).
  enum : int32_t {
    peIdentifierExpected = 1,
    peStringExpected,
    peNumberExpected,
    peInvalidString,
    peInvalidBinary,
    peLineTooLong,
  };

  explicit TParser(TStream* Stream);
  ~TParser() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // Advances to the next token and answers its kind.
  char NextToken();
  char Token() const { return FToken; }
  int32_t SourceLine() const { return FSourceLine; }
  // The stream offset of the current token.
  int64_t SourcePos() const { return FOrigin + static_cast<int64_t>(FTokenStart); }

  // The token's text; for a string token its value.
  std::string TokenString() const;
  // EConvertError for a value that does not fit 32 bits.
  int32_t TokenInt() const;
  long double TokenFloat() const;
  // True for a symbol equal to S (ASCII case-insensitive).
  bool TokenSymbolIs(std::string_view S) const;
  // A symbol, with '.'-joined symbols that follow directly: "Form1.Button1".
  std::string TokenComponentIdent();

  // EParserError unless the token is T ("Identifier expected", "String
  // expected", "Number expected", "'=' expected").
  void CheckToken(char T) const;
  // EParserError "S expected" unless TokenSymbolIs(S).
  void CheckTokenSymbol(std::string_view S) const;
  // Raise EParserError with the text of message Ident (an unknown number
  // gives "Parser error N") or with Message, and the line.
  [[noreturn]] void Error(int32_t Ident) const;
  [[noreturn]] void ErrorStr(const std::string& Message) const;
  // Decodes hex digit pairs after the current token up to '}' into Stream,
  // then reads the next token ('}'). EParserError "Invalid binary value".
  void HexToBinary(TStream* Stream);

 private:
  void SkipBlanks();

  TStream* FStream;
  int64_t FOrigin = 0;
  std::string FBuffer;
  size_t FPos = 0;         // where scanning continues
  size_t FTokenStart = 0;  // the current token's first byte
  size_t FTokenEnd = 0;
  std::string FStringValue;
  int32_t FSourceLine = 1;
  char FToken = toEOF;
};

}  // namespace kest
