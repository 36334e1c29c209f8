// The shared registration routine of the compile-time tables.
#include "classes/tables/tables_internal.h"

#include "classes/tables/kest_class_tables.h"
#include "foundation/ketext.h"
#include "foundation/spellable.h"

namespace kest {

namespace {

// Bytes a constant of that type occupies: 1 for Byte and Char, else 4.
size_t ConstantWidth(const TKestPascalCompiler* C, const TKestConstant* K) {
  // A type that cannot be found counts as 4 bytes wide, like the types not listed here.
  const TKestType* T = C->AvailableType(K->Value.TypeNo);
  return T != nullptr && (T->BaseType == btU8 || T->BaseType == btS8 || T->BaseType == btChar) ? 1 : 4;
}

// The names a type declaration introduces: the values of an enumeration
// ("(alNone, alTop)", "set of (ssShift, ssAlt)", or one inside a record). The
// parentheses of a procedural type hold parameters, no names.
void AddDeclaredNames(TKestGroupNames& Names, std::string_view Decl, uint32_t Group) {
  // Takes the first word to rule out procedural types, then scans the whole text while counting
  // parentheses. In "set of (ssShift, ssAlt)" the words set and of stand at depth 0 and are
  // skipped; ssShift and ssAlt stand at depth 1 and are added.
  size_t I = Decl.find_first_not_of(" \t");
  if (I == std::string_view::npos) return;
  size_t End = I;
  while (End < Decl.size() && detail::IsSpellingChar(Decl[End])) ++End;
  // For a text that opens with a parenthesis the first word is empty and matches neither keyword,
  // so the scan goes on.
  const uint64_t First = SpellingHash(Decl.substr(I, End - I));
  if (First == SpellingHash("PROCEDURE") || First == SpellingHash("FUNCTION")) return;
  int Depth = 0;
  for (I = 0; I < Decl.size();) {
    const char Ch = Decl[I];
    if (!detail::IsSpellingStart(Ch)) {
      Depth += Ch == '(' ? 1 : Ch == ')' ? -1 : 0;
      ++I;
      continue;
    }
    End = I;
    while (End < Decl.size() && detail::IsSpellingChar(Decl[End])) ++End;
    if (Depth > 0) Names.AddName(Decl.substr(I, End - I), Group);
    I = End;
  }
}

// Enters the names of types, enumeration values, constants and classes under the probe's group.
// Methods and properties are not entered.
void AddTableNames(const TKestTableProbe& Probe, std::initializer_list<TTableType> Types,
                   std::initializer_list<TTableConstant> Constants, std::initializer_list<TTableClass> Classes) {
  for (const TTableType& T : Types) {
    Probe.Names->AddName(T.Name, Probe.Group);
    AddDeclaredNames(*Probe.Names, T.Decl, Probe.Group);
  }
  for (const TTableConstant& K : Constants) Probe.Names->AddName(K.Name, Probe.Group);
  for (const TTableClass& K : Classes) Probe.Names->AddName(K.Name, Probe.Group);
}

}  // namespace

void TKestGroupNames::AddName(std::string_view Name, uint32_t Group) { Insert(SpellingHash(Name), Group); }

// Open addressing with linear probing. A hash of 0 marks a free slot, and the mask works only
// while the table's size is a power of two, which doubling preserves.
void TKestGroupNames::Insert(uint64_t Hash, uint32_t Group) {
  // At least half of the slots stay free, so each probing loop meets an empty one and ends. With
  // 16 slots the eighth name still fits (2 * 8 = 16), while an insert with eight in use doubles
  // the table to 32.
  if (2 * (FUsed + 1) > FSlots.size()) {
    std::vector<std::pair<uint64_t, uint32_t>> Old(FSlots.size() * 2);
    Old.swap(FSlots);
    // The count restarts because the reinsertion below counts each entry again.
    FUsed = 0;
    for (const auto& [H, G] : Old)
      if (H != 0) Insert(H, G);
  }
  const size_t Mask = FSlots.size() - 1;
  for (size_t I = Hash & Mask;; I = (I + 1) & Mask) {
    auto& [H, G] = FSlots[I];
    if (H == Hash) {
      // A name found in several groups keeps the highest, since GroupsNamedBy has to reach that
      // far.
      if (Group > G) G = Group;
      return;
    }
    if (H == 0) {
      H = Hash;
      G = Group;
      ++FUsed;
      return;
    }
  }
}

// Runs the declaring routine on an importer without a compiler. The probe makes DeclareTable
// collect names and declare nothing; it lives on the stack, just long enough for this one call.
void TKestGroupNames::AddGroup(TDeclare Declare, uint32_t Group) {
  TKestCompileTimeClassesImporter Probing(nullptr, false);
  TKestTableProbe Probe{this, Group};
  Probing.SetTableProbe(&Probe);
  Declare(&Probing);
}

// The result is a count of leading groups, not a set: if the script spells names of groups 1 and 3
// the answer is 4, meaning groups 0 to 3. It is 0 when no name is known.
uint32_t TKestGroupNames::GroupsNamedBy(const TKestSpelledNames& Spelled) const {
  uint32_t Needed = 0;
  const size_t Mask = FSlots.size() - 1;
  for (uint64_t Hash : Spelled.Hashes()) {
    for (size_t I = Hash & Mask; FSlots[I].first != 0; I = (I + 1) & Mask) {
      if (FSlots[I].first != Hash) continue;
      if (FSlots[I].second + 1 > Needed) Needed = FSlots[I].second + 1;
      break;
    }
  }
  return Needed;
}

void DeclareTable(TKestCompileTimeClassesImporter* Importer, std::initializer_list<TTableType> Types,
                  std::initializer_list<TTableConstant> Constants, std::initializer_list<TTableClass> Classes) {
  // The probe is tested before the compiler because a probing importer has none.
  if (const TKestTableProbe* Probe = Importer->TableProbe()) {
    if (Probe->Names != nullptr) AddTableNames(*Probe, Types, Constants, Classes);
    return;
  }
  TKestPascalCompiler* C = Importer->Compiler();
  if (C == nullptr) return;
  // Types go first so that the constants and class members after them can use their names.
  for (const TTableType& T : Types) C->AddTypeByDecl(T.Name, T.Decl);
  for (const TTableConstant& K : Constants) {
    TKestConstant* R = C->AddConstantByTypeName(K.Name, K.TypeName);
    if (R == nullptr) continue;
    const auto V = static_cast<uint32_t>(K.Value);
    // Appends the value lowest byte first. With a width of 4, 258 is stored as 02 01 00 00; with a
    // width of 1, 128 is the single byte 80 in hexadecimal.
    for (size_t I = 0; I < ConstantWidth(C, R); ++I) R->Value.Data += static_cast<char>((V >> (8 * I)) & 0xFF);
  }
  for (const TTableClass& K : Classes) {
    // The ancestor has to be declared already, by an earlier row of this table or by an earlier
    // call.
    TKestCompileTimeClass* Ancestor = K.Ancestor != nullptr ? Importer->LookupClass(K.Ancestor) : nullptr;
    TKestCompileTimeClass* Class = Importer->AddClass(Ancestor, K.Name);
    for (const char* M : K.Methods) Class->AddMethod(M);
    for (const TTableProperty& P : K.Properties) Class->AddProperty(P.Name, P.Types, P.Access);
  }
}

}  // namespace kest
