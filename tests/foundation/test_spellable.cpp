// Which names a script's text can spell: the standard library, the class
// groups and the runner's own names all leave out declarations by this one
// answer, so a name it misses is an unknown identifier in a script that
// compiles with everything declared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/spellable.h"

using namespace kest;

namespace {

std::vector<std::string> NamesOf(std::string_view Source) {
  std::vector<std::string> Out;
  ForEachSpellableName(Source, [&](std::string_view Name) { Out.emplace_back(Name); });
  return Out;
}

TEST(Spellable, EveryNameATokenCanSpell) {
  using V = std::vector<std::string>;
  struct {
    const char* Source;
    V Names;
  } const Cases[] = {
      {"F.Align := alClient;", V{"F", "Align", "alClient"}},
      {"x_1 _y", V{"x_1", "_y"}},
      // A number's tail: the exponent, hex digits and a character code may
      // end inside the run, so each tail from a letter on counts.
      {"1e5ab", V{"e5ab", "ab", "b"}},
      {"$FFab", V{"FFab", "Fab", "ab", "b"}},
      {"#13ab", V{"ab", "b"}},
      {"%10ab", V{"ab", "b"}},
      {"&Tx", V{"Tx", "x"}},
      {"12", V{}},
      // Comments and strings spell names too.
      {"{ tform } 'Str' (* c *) // d\n", V{"tform", "Str", "c", "d"}},
      {"\xC6"
       "ab\xC6",
       V{"ab"}},
      {"a+b", V{"a", "b"}},
      {"", V{}},
  };
  for (const auto& C : Cases) EXPECT_EQ(NamesOf(C.Source), C.Names) << C.Source;
}

TEST(Spellable, SpelledNamesAnswerInAnyCaseOnce) {
  const TKestSpelledNames Spelled("TForm tform TFORM alClient 1e5abc");
  for (const char* Name : {"TForm", "tForm", "ALCLIENT", "abc", "bc", "e5abc"})
    EXPECT_TRUE(Spelled.Spells(Name)) << Name;
  for (const char* Name : {"TFormX", "Form", "alClient2", "1e5abc", "", "a"})
    EXPECT_FALSE(Spelled.Spells(Name)) << Name;
  // Each name once, whatever its case, however often it is spelled.
  EXPECT_EQ(Spelled.Hashes().size(), 6u);
  EXPECT_TRUE(TKestSpelledNames().Hashes().empty());
  EXPECT_FALSE(TKestSpelledNames("").Spells("A"));
  // Hash 0 marks free slots in the callers' tables.
  EXPECT_NE(SpellingHash(""), 0u);
}

}  // namespace
