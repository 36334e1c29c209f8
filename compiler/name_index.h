// Hashed name look-ups over the symbol tables, which only grow at their end
// while a compilation runs: each answers what the front-to-back scan of the
// table would (or, for a last-wins table, the back-to-front scan), in
// constant time instead of a pass over the table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kest {

struct TKestProcedure;

namespace kestc {

class TNameIndex {
 public:
  explicit TNameIndex(bool LastWins = false) : FLastWins(LastWins) {}

  // The index of the first (LastWins: last) entry of the table's Count
  // entries whose name is Name, -1 when none. NameOf(I) gives entry I's name
  // (false: the entry has none). Entries are indexed as Find first sees them,
  // so an entry's name must be set before the next Find after its append; a
  // table found shorter than indexed is indexed afresh.
  template <class TNameOf>
  int64_t Find(std::string_view Name, size_t Count, TNameOf&& NameOf) {
    if (Count < FCovered) Clear();
    if (FCovered == Count) {
      const auto It = FIndex.find(Name);
      return It == FIndex.end() ? -1 : static_cast<int64_t>(It->second);
    }
    std::string N;
    for (; FCovered < Count; ++FCovered) {
      if (!NameOf(FCovered, N)) continue;
      if (FLastWins)
        FIndex.insert_or_assign(N, FCovered);
      else
        FIndex.try_emplace(N, FCovered);
    }
    const auto It = FIndex.find(Name);
    return It == FIndex.end() ? -1 : static_cast<int64_t>(It->second);
  }
  void Clear() {
    FIndex.clear();
    FCovered = 0;
  }

 private:
  struct THash {
    using is_transparent = void;
    // Names are short upper-case identifiers: FNV-1a (xor, then multiply,
    // per byte) spreads them well and costs less than the general string
    // hash.
    size_t operator()(std::string_view S) const {
      uint64_t H = 0xcbf29ce484222325ull;
      for (const unsigned char C : S) H = (H ^ C) * 0x100000001b3ull;
      return static_cast<size_t>(H ^ (H >> 29));
    }
  };
  std::unordered_map<std::string, size_t, THash, std::equal_to<>> FIndex;
  size_t FCovered = 0;
  bool FLastWins;
};

// The compiler's indexes, one per table (labels: one per procedure).
struct TNameIndexes {
  TNameIndex Types, Procs, RegProcs, Vars;
  TNameIndex Constants{true};  // a later constant of a name hides an earlier one
  std::unordered_map<const TKestProcedure*, TNameIndex> Labels;

  void Clear() {
    Types.Clear();
    Procs.Clear();
    RegProcs.Clear();
    Vars.Clear();
    Constants.Clear();
    Labels.clear();
  }
};

}  // namespace kestc

}  // namespace kest
