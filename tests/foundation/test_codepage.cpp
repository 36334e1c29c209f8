/*
 * Checks the conversion of Windows-1251 bytes to UTF-8 and the test for well-formed UTF-8, both on
 * raw byte escapes.
 */
#include <gtest/gtest.h>

#include "foundation/codepage.h"

using namespace kest;

namespace {

TEST(Codepage, Cp1251ToUtf8) {
  EXPECT_EQ(Cp1251ToUtf8("No Error"), "No Error");
  // "Неверный тип"
  EXPECT_EQ(Cp1251ToUtf8("\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF2\xE8\xEF"),
            "\xD0\x9D\xD0\xB5\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBD\xD1\x8B\xD0\xB9 \xD1\x82\xD0\xB8\xD0\xBF");
  EXPECT_EQ(Cp1251ToUtf8("\xA8\xB8"), "\xD0\x81\xD1\x91");  // Ё ё
  EXPECT_EQ(Cp1251ToUtf8("\x88"), "\xE2\x82\xAC");          // €
  // A byte with no character becomes U+FFFD, so the conversion neither fails nor drops it.
  EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");          // undefined byte
  // The explicit length keeps the zero byte, which must not end the conversion.
  EXPECT_EQ(Cp1251ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Codepage, IsValidUtf8) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("\xD0\x9D\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xCD\xE5"));      // Windows-1251 bytes
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));      // cut short
}

}  // namespace
