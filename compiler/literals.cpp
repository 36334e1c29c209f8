// Literal values and constant bytes shared by constant folding and the
// expression compiler.
#include <cstring>
#include <limits>

#include "compiler/compiler_internal.h"

namespace kest {

namespace kestc {

// Converts literal tokens and numeric values to the raw bytes in which constants are held, and
// Extended bytes back to a value. ReadStringRun advances the parser to the first token that is
// neither string nor character; the other functions work on their arguments alone.
static_assert(std::numeric_limits<long double>::digits == 64,
              "Extended constants are the 80-bit x87 format held in long double");

std::string ReadStringRun(TKePascalParser& Parser) {
  std::string S;
  bool AfterString = false;
  for (;;) {
    const TKeTokenKind K = Parser.TokenKind();
    if (K == tkString) {
      const std::string& T = Parser.TokenText();
      // Two string tokens in a row come from a doubled quote: 'it''s'.
      if (AfterString) S += '\'';
      // Strips the enclosing quotes, so 'it''s' arrives as two tokens and gives it's.
      if (T.size() >= 2) S.append(T, 1, T.size() - 2);
      AfterString = true;
    } else if (K == tkChar) {
      uint8_t Code = 0;
      if (CharLiteralCode(Parser.TokenText(), Code)) S += static_cast<char>(Code);
      // A character code breaks the adjacency: 'a'#13'b' gets no quote added.
      AfterString = false;
    } else {
      return S;
    }
    Parser.Next();
  }
}

bool IntegerLiteralBytes(std::string_view Text, std::string& Data, bool& Is64) {
  int64_t V;
  if (!IntegerLiteralValue(Text, V)) return false;
  const uint64_t U = static_cast<uint64_t>(V);
  Data.clear();
  // Unsigned test: 4294967295 stays at 4 bytes, while any negative V takes 8.
  Is64 = (U >> 32) != 0;
  AppendU32(Data, static_cast<uint32_t>(U));
  if (Is64) AppendU32(Data, static_cast<uint32_t>(U >> 32));
  return true;
}

std::string ExtendedToBytes(long double V) {
  char B[sizeof(long double)] = {};
  std::memcpy(B, &V, sizeof V);
  // Only 10 bytes carry the value; the rest of a long double is padding.
  return std::string(B, 10);
}

long double BytesToExtended(std::string_view Data) {
  char B[sizeof(long double)] = {};
  // Short input leaves the missing high bytes zero; bytes past the tenth are ignored.
  std::memcpy(B, Data.data(), Data.size() < 10 ? Data.size() : 10);
  long double V;
  std::memcpy(&V, B, sizeof V);
  return V;
}

}  // namespace kestc

}  // namespace kest
