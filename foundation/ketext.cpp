/*
 * Cuts words from strings, folds ASCII case and converts between text and 32-bit integers. Nothing
 * is kept between calls; GrabWord alone changes its argument, so repeated calls walk a string word
 * by word.
 */
#include "foundation/ketext.h"

namespace kest {

std::string GrabWord(std::string& S) {
  size_t Space = S.find(' ');
  if (Space == std::string::npos) {
    std::string Word;
    Word.swap(S);
    return Word;
  }
  std::string Word = S.substr(0, Space);
  // Only one space goes: "a  b" gives "a", then an empty word, then "b".
  S.erase(0, Space + 1);
  return Word;
}

std::string FirstWord(std::string_view S) {
  size_t Space = S.find(' ');
  return std::string(Space == std::string_view::npos ? S : S.substr(0, Space));
}

std::string FastUpperCase(std::string_view S) {
  std::string R(S);
  for (char& C : R)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return R;
}

std::string FastLowerCase(std::string_view S) {
  std::string R(S);
  for (char& C : R)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return R;
}

std::string IntToStr(int32_t V) { return std::to_string(V); }

namespace {

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

int32_t StrToIntDef(std::string_view S, int32_t Default) {
  size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
    Negative = S[I] == '-';
    ++I;
  }
  bool Hex = false;
  if (I < S.size() && (S[I] == '$' || S[I] == 'x' || S[I] == 'X')) {
    Hex = true;
    ++I;
  } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
    Hex = true;
    I += 2;
  }
  // A sign or prefix with no digits after it, such as "-" or "0x", is no number.
  if (I >= S.size()) return Default;
  uint64_t Magnitude = 0;
  for (; I < S.size(); ++I) {
    int D = Hex ? HexDigit(S[I]) : (S[I] >= '0' && S[I] <= '9' ? S[I] - '0' : -1);
    if (D < 0) return Default;
    Magnitude = Magnitude * (Hex ? 16 : 10) + static_cast<uint64_t>(D);
    // Testing after each digit keeps Magnitude below 2^36 even before the test, so it cannot wrap
    // 64 bits however long S is.
    if (Magnitude > 0xFFFFFFFFull) return Default;
  }
  if (Hex) {
    // Hexadecimal numbers name the 32 bits directly: $FFFFFFFF is -1.
    uint32_t Bits = static_cast<uint32_t>(Magnitude);
    // "-$1" becomes 0xFFFFFFFF, which is -1; unsigned subtraction wraps by definition.
    if (Negative) Bits = 0u - Bits;
    return static_cast<int32_t>(Bits);
  }
  if (Negative) {
    // The negative side reaches one further: "-2147483648" is accepted, while the same digits
    // without the minus give Default.
    if (Magnitude > 0x80000000ull) return Default;
    return static_cast<int32_t>(0u - static_cast<uint32_t>(Magnitude));
  }
  if (Magnitude > 0x7FFFFFFFull) return Default;
  return static_cast<int32_t>(Magnitude);
}

}  // namespace kest
