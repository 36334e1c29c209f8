// The names a script's text can spell, for hosts that declare only what a
// script can name.
//
// Every identifier the text's tokens can spell counts: each run of letters,
// digits and underscores that starts with a letter or underscore (after '&'
// too: "&begin" spells BEGIN), and where a number may end inside a run
// ("1e5abc", "$FFabc", "#13abc") every tail of it that starts with a letter
// or underscore. Comments and strings count as well: a name too many only
// declares more. Names are compared by a hash of their upper-case spelling.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kest {

namespace detail {
constexpr bool IsSpellingStart(char Ch) { return (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z') || Ch == '_'; }
constexpr bool IsSpellingChar(char Ch) { return IsSpellingStart(Ch) || (Ch >= '0' && Ch <= '9'); }
}  // namespace detail

// FNV-1a over the upper-case (ASCII) spelling; never 0, so tables may mark a
// free slot with 0.
constexpr uint64_t SpellingHash(std::string_view Name) {
  uint64_t H = 14695981039346656037ull;
  for (char Ch : Name) {
    if (Ch >= 'a' && Ch <= 'z') Ch = static_cast<char>(Ch - 'a' + 'A');
    H = (H ^ static_cast<uint8_t>(Ch)) * 1099511628211ull;
  }
  return H != 0 ? H : 1;
}

// Calls Fn with every name Source can spell, in text order, repeats included.
// Usable when the program is built (for tables of declared names).
template <typename TFn>
constexpr void ForEachSpellableName(std::string_view Source, TFn&& Fn) {
  using detail::IsSpellingChar;
  using detail::IsSpellingStart;
  for (size_t I = 0; I < Source.size();) {
    if (!IsSpellingChar(Source[I])) {
      ++I;
      continue;
    }
    const size_t Start = I;
    while (I < Source.size() && IsSpellingChar(Source[I])) ++I;
    const std::string_view Run = Source.substr(Start, I - Start);
    const char Before = Start > 0 ? Source[Start - 1] : ' ';
    // After '$', '#', '%' or '&' (or from a digit on) the run may hold a
    // number's tail: every tail counts, the whole run among them.
    if (IsSpellingStart(Run[0]) && Before != '$' && Before != '#' && Before != '%' && Before != '&') {
      Fn(Run);
      continue;
    }
    for (size_t K = 0; K < Run.size(); ++K)
      if (IsSpellingStart(Run[K])) Fn(Run.substr(K));
  }
}

// The distinct names a text can spell, scanned once and then asked by each
// part that leaves out declarations (the standard library, the class
// groups, the host's own names).
class TKestSpelledNames {
 public:
  TKestSpelledNames() = default;
  explicit TKestSpelledNames(std::string_view Source);
  // The hashes (SpellingHash) of the names, each once, ascending.
  const std::vector<uint64_t>& Hashes() const { return FHashes; }
  bool Spells(std::string_view Name) const { return Contains(SpellingHash(Name)); }
  bool Contains(uint64_t Hash) const;

 private:
  std::vector<uint64_t> FHashes;
};

}  // namespace kest
