// The standard declarations a script's text can name.
#include <string_view>

#include "stdlib/decl_table.h"
#include "stdlib/kest_stdlib.h"

namespace kest {

using namespace detail;

namespace {

// FNV-1a over the upper-case spelling; never 0 (the mark of a free slot).
uint64_t NameHash(std::string_view Name) {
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
void ForEachSpellableName(std::string_view Source, TFn&& Fn) {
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

}  // namespace

TKestNamedDeclarations::TKestNamedDeclarations(std::string_view Script,
                                               std::initializer_list<std::string_view> HostNames)
    : FNamed(kStdDeclCount + HostNames.size(), false) {
  for (uint32_t I = 0; I < kStdDeclCount; ++I) {
    const TStdDecl& D = kStdDecls[I];
    if (D.Kind != sdType) {
      Add(kStdHeaders[I].Name, I);
      continue;
    }
    // A type: its name and the values of its enumeration.
    Add(D.Text, I);
    if (D.TypeDecl == nullptr) {
      for (const char* Name : kExceptionNames) Add(Name, I);
      continue;
    }
    ForEachSpellableName(D.TypeDecl, [this, I](std::string_view V) { Add(V, I); });
  }
  uint32_t Host = kStdDeclCount;
  for (std::string_view Name : HostNames) Add(Name, Host++);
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

void TKestNamedDeclarations::Add(std::string_view Name, uint32_t Index) {
  if (2 * (FUsed + 1) > FSlots.size()) {
    std::vector<std::pair<uint64_t, uint32_t>> Old(FSlots.size() * 2);
    Old.swap(FSlots);
    FUsed = 0;
    for (const auto& [H, X] : Old)
      if (H != 0) Insert(H, X);
  }
  Insert(NameHash(Name), Index);
}

void TKestNamedDeclarations::Insert(uint64_t Hash, uint32_t Index) {
  ++FUsed;
  const size_t Mask = FSlots.size() - 1;
  size_t I = Hash & Mask;
  while (FSlots[I].first != 0) I = (I + 1) & Mask;
  FSlots[I] = {Hash, Index};
}

void TKestNamedDeclarations::MarkNamedBy(std::string_view Text) {
  const size_t Mask = FSlots.size() - 1;
  ForEachSpellableName(Text, [&](std::string_view Name) {
    const uint64_t Hash = NameHash(Name);
    // Every entry of that hash: two names may share one.
    for (size_t I = Hash & Mask; FSlots[I].first != 0; I = (I + 1) & Mask)
      if (FSlots[I].first == Hash) FNamed[FSlots[I].second] = true;
  });
}

bool TKestNamedDeclarations::HostNameNamed(size_t I) const {
  return kStdDeclCount + I < FNamed.size() && FNamed[kStdDeclCount + I];
}

}  // namespace kest
