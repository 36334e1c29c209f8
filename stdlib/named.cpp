// The standard declarations a script's text can name.
#include <array>
#include <string_view>

#include "foundation/spellable.h"
#include "stdlib/decl_table.h"
#include "stdlib/kest_stdlib.h"

namespace kest {

using namespace detail;

namespace {

// The standard names, hashed when the program is built: open addressing on
// the hash (0 marks a free slot), each slot with the number of its
// declaration. A routine is named by its name, a type by its name and the
// values of its enumeration.
struct TNameSlot {
  uint64_t Hash = 0;
  uint32_t Index = 0;
};
constexpr size_t kNameSlotCount = 512;

constexpr std::array<TNameSlot, kNameSlotCount> kStdNameSlots = [] {
  std::array<TNameSlot, kNameSlotCount> Slots{};
  size_t Used = 0;
  auto Add = [&](std::string_view Name, uint32_t Index) {
    if (2 * ++Used > kNameSlotCount) throw "the table of standard names is too small";
    const uint64_t Hash = SpellingHash(Name);
    size_t I = Hash & (kNameSlotCount - 1);
    while (Slots[I].Hash != 0) I = (I + 1) & (kNameSlotCount - 1);
    Slots[I] = {Hash, Index};
  };
  for (uint32_t I = 0; I < kStdDeclCount; ++I) {
    const TStdDecl& D = kStdDecls[I];
    if (D.Kind != sdType) {
      Add(kStdHeaders[I].Name, I);
      continue;
    }
    Add(D.Text, I);
    if (D.TypeDecl == nullptr) {
      for (const char* Name : kExceptionNames) Add(Name, I);
      continue;
    }
    ForEachSpellableName(D.TypeDecl, [&](std::string_view V) { Add(V, I); });
  }
  return Slots;
}();

// The routines the compiler calls on its own for s[i], s[i] := c and [a, b].
constexpr uint64_t kCompilerCalls[] = {SpellingHash("StrGet"), SpellingHash("StrSet"), SpellingHash("setarraylength")};

}  // namespace

TKestNamedDeclarations::TKestNamedDeclarations(std::string_view Script,
                                               std::initializer_list<std::string_view> HostNames)
    : TKestNamedDeclarations(Script, TKestSpelledNames(Script), HostNames) {}

TKestNamedDeclarations::TKestNamedDeclarations(std::string_view Script, const TKestSpelledNames& Spelled,
                                               std::initializer_list<std::string_view> HostNames)
    : FNamed(kStdDeclCount + HostNames.size(), false) {
  size_t HostIndex = kStdDeclCount;
  for (std::string_view Name : HostNames) FNamed[HostIndex++] = Spelled.Spells(Name);
  for (uint64_t Hash : Spelled.Hashes()) MarkNamed(Hash);
  if (Script.find('[') != std::string_view::npos)
    for (uint64_t Hash : kCompilerCalls) MarkNamed(Hash);
  // A routine brings the types of its header (RaiseException: TKeException).
  for (uint32_t I = 0; I < kStdDeclCount; ++I) {
    if (!FNamed[I] || kStdDecls[I].Kind == sdType) continue;
    const TStdHeader& H = kStdHeaders[I];
    for (uint32_t T = 0; T < kStdDeclCount; ++T) {
      if (kStdDecls[T].Kind != sdType) continue;
      bool Needed = SameWord(H.Result, kStdDecls[T].Text);
      for (size_t P = 0; P < H.ParamCount; ++P) Needed = Needed || SameWord(H.Params[P].Type, kStdDecls[T].Text);
      if (Needed) FNamed[T] = true;
    }
  }
}

void TKestNamedDeclarations::MarkNamed(uint64_t Hash) {
  // Every entry of that hash: two names may share one.
  constexpr size_t Mask = kNameSlotCount - 1;
  for (size_t I = Hash & Mask; kStdNameSlots[I].Hash != 0; I = (I + 1) & Mask)
    if (kStdNameSlots[I].Hash == Hash) FNamed[kStdNameSlots[I].Index] = true;
}

bool TKestNamedDeclarations::HostNameNamed(size_t I) const {
  return kStdDeclCount + I < FNamed.size() && FNamed[kStdDeclCount + I];
}

}  // namespace kest
