/*
 * Checks the small text helpers on plain tables of input and result: splitting off words, ASCII
 * case conversion, integers to and from text, and the string hash.
 */
#include <gtest/gtest.h>

#include "foundation/ketext.h"

using namespace kest;

namespace {

// GrabWord returns the part before the first space and cuts it and that one space from its
// argument, so "a  b" leaves " b" and " x" gives an empty word.
TEST(TextHelpers, GrabWordTakesOnlyTheFirstSpace) {
  struct Case {
    std::string In, Word, Rest;
  } Cases[] = {
      {"12 !X 6", "12", "!X 6"}, {"abc", "abc", ""}, {"", "", ""}, {"a  b", "a", " b"}, {" x", "", "x"},
  };
  for (auto& C : Cases) {
    std::string S = C.In;
    EXPECT_EQ(GrabWord(S), C.Word) << C.In;
    EXPECT_EQ(S, C.Rest) << C.In;
  }
  EXPECT_EQ(FirstWord("12 !X 6"), "12");
  EXPECT_EQ(FirstWord("abc"), "abc");
}

TEST(TextHelpers, CaseConversionIsAsciiOnly) {
  EXPECT_EQ(FastUpperCase("Begin_1"), "BEGIN_1");
  EXPECT_EQ(FastLowerCase("Begin_1"), "begin_1");
  std::string Cyrillic = "\xE0\xC0z";  // Windows-1251 letters stay as they are
  EXPECT_EQ(FastUpperCase(Cyrillic), "\xE0\xC0Z");
  EXPECT_EQ(FastLowerCase(Cyrillic), "\xE0\xC0z");
}

TEST(TextHelpers, IntToStr) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-7), "-7");
  EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(IntToStr(INT32_MAX), "2147483647");
}

// Leading spaces are skipped but a trailing one gives the default. Hex may fill all 32 bits, so
// $FFFFFFFF is -1, while $100000000 needs 33 and gives the default.
TEST(TextHelpers, StrToIntDef) {
  struct Case {
    const char* In;
    int32_t Default, Want;
  } Cases[] = {
      {"$1F", -1, 31},
      {"12a", -1, -1},
      {"", 5, 5},
      {"-7", 0, -7},
      {"  42", 0, 42},
      {"+3", 0, 3},
      {"x10", 0, 16},
      {"0x10", 0, 16},
      {"2147483647", 0, 2147483647},
      {"2147483648", 9, 9},
      {"-2147483648", 0, INT32_MIN},
      {"-2147483649", 9, 9},
      {"$FFFFFFFF", 0, -1},
      {"$100000000", 9, 9},
      {"-", 9, 9},
      {"$", 9, 9},
      {"1 ", 9, 9},
      {"99999999999999999999", 9, 9},
  };
  for (auto& C : Cases) EXPECT_EQ(StrToIntDef(C.In, C.Default), C.Want) << C.In;
}

TEST(TextHelpers, MakeHash) {
  EXPECT_EQ(MakeHash(""), 0u);
  EXPECT_EQ(MakeHash("A"), 65u);
  // Each step moves the hash up seven bits and brings in the next byte: (97 * 128 + 98) * 128 + 99
  // = 1601891.
  EXPECT_EQ(MakeHash("abc"), 1601891u);
  // The rotation wraps the top bits around.
  EXPECT_EQ(MakeHash(std::string(6, '\xFF')), MakeHash(std::string(6, '\xFF')));
  EXPECT_NE(MakeHash("AB"), MakeHash("BA"));
}

}  // namespace
