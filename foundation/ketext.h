// Text helpers shared by the whole engine. Everything here is ASCII-only:
// bytes outside 'a'..'z' / 'A'..'Z' are never changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kest {

// Answers the bytes of S before its first space and removes them and that one
// space from S. Without a space: answers all of S and leaves S empty.
std::string GrabWord(std::string& S);

// The bytes of S before its first space, or all of S.
std::string FirstWord(std::string_view S);

std::string FastUpperCase(std::string_view S);
std::string FastLowerCase(std::string_view S);

// Decimal text of a signed 32-bit value.
std::string IntToStr(int32_t V);

// Signed 32-bit value of S, or Default when S is not entirely a number.
// Grammar: blank* ['+'|'-'] (digit+ | ('$'|'x'|'X'|"0x"|"0X") hexdigit+),
// and the value must fit 32 signed bits (a hexadecimal number may use all 32
// bits, as $FFFFFFFF = -1).
int32_t StrToIntDef(std::string_view S, int32_t Default);

// The engine's name hash: h := rol(h, 7) + byte, over all bytes, mod 2^32.
inline uint32_t MakeHash(std::string_view S) {
  uint32_t H = 0;
  for (unsigned char C : S) H = ((H << 7) | (H >> 25)) + C;
  return H;
}

}  // namespace kest
