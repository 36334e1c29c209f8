/*
 * Hashes a text's names into a sorted vector that Contains searches by halving.
 */
#include "foundation/spellable.h"

#include <algorithm>

namespace kest {

TKestSpelledNames::TKestSpelledNames(std::string_view Source) {
  ForEachSpellableName(Source, [&](std::string_view Name) { FHashes.push_back(SpellingHash(Name)); });
  // unique drops only adjacent repeats, so the sort must come first.
  std::sort(FHashes.begin(), FHashes.end());
  FHashes.erase(std::unique(FHashes.begin(), FHashes.end()), FHashes.end());
}

bool TKestSpelledNames::Contains(uint64_t Hash) const {
  return std::binary_search(FHashes.begin(), FHashes.end(), Hash);
}

}  // namespace kest
