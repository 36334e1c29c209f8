// The standard declarations a script's text can name.
#include <array>
#include <string_view>

#include "stdlib/decl_table.h"
#include "stdlib/kest_stdlib.h"

namespace kest {

using namespace detail;

namespace {

// FNV-1a over the upper-case spelling; never 0 (the mark of a free slot).
constexpr uint64_t NameHash(std::string_view Name) {
  uint64_t H = 14695981039346656037ull;
  for (char Ch : Name) {
    if (Ch >= 'a' && Ch <= 'z') Ch = static_cast<char>(Ch - 'a' + 'A');
    H = (H ^ static_cast<uint8_t>(Ch)) * 1099511628211ull;
  }
  return H != 0 ? H : 1;
}

// Calls Fn with every identifier the tokens of Source can spell: each run of
// letters, digits and underscores that starts with a letter or underscore,
// and where a number may end inside a run ("1e5abc", "$FFabc", "#13abc")
// every tail of it that starts with one.
template <typename TFn>
constexpr void ForEachSpellableName(std::string_view Source, TFn&& Fn) {
  for (size_t I = 0; I < Source.size();) {
    if (!IsIdentChar(Source[I])) {
      ++I;
      continue;
    }
    const size_t Start = I;
    while (I < Source.size() && IsIdentChar(Source[I])) ++I;
    const std::string_view Run = Source.substr(Start, I - Start);
    const char Before = Start > 0 ? Source[Start - 1] : ' ';
    if (IsIdentStart(Run[0]) && Before != '$' && Before != '#' && Before != '%' && Before != '&') {
      Fn(Run);
      continue;
    }
    for (size_t K = 0; K < Run.size(); ++K)
      if (IsIdentStart(Run[K])) Fn(Run.substr(K));
  }
}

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
    const uint64_t Hash = NameHash(Name);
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

}  // namespace

TKestNamedDeclarations::TKestNamedDeclarations(std::string_view Script,
                                               std::initializer_list<std::string_view> HostNames)
    : FNamed(kStdDeclCount + HostNames.size(), false) {
  FHostHashes.reserve(HostNames.size());
  for (std::string_view Name : HostNames) FHostHashes.push_back(NameHash(Name));
  MarkNamedBy(Script);
  // The compiler calls these on its own for s[i], s[i] := c and [a, b].
  if (Script.find('[') != std::string_view::npos) MarkNamedBy("StrGet StrSet setarraylength");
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

void TKestNamedDeclarations::MarkNamedBy(std::string_view Text) {
  constexpr size_t Mask = kNameSlotCount - 1;
  ForEachSpellableName(Text, [&](std::string_view Name) {
    const uint64_t Hash = NameHash(Name);
    // Every entry of that hash: two names may share one.
    for (size_t I = Hash & Mask; kStdNameSlots[I].Hash != 0; I = (I + 1) & Mask)
      if (kStdNameSlots[I].Hash == Hash) FNamed[kStdNameSlots[I].Index] = true;
    for (size_t I = 0; I < FHostHashes.size(); ++I)
      if (FHostHashes[I] == Hash) FNamed[kStdDeclCount + I] = true;
  });
}

bool TKestNamedDeclarations::HostNameNamed(size_t I) const {
  return kStdDeclCount + I < FNamed.size() && FNamed[kStdDeclCount + I];
}

}  // namespace kest
