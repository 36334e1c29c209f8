// The standard class tables: groups of host classes with the types and
// constants their members need, each with a compile-time half (Declare...,
// on a compile-time importer inside the compiler's OnUses for SYSTEM) and a
// run-time half (Bind..., on a run-time importer, once per host).
//
// Hosts call the groups in this order on both sides: core, utility, then
// the visual groups. A member whose declaration names a type that no
// earlier group declared is left out silently, so scripts that use it get an
// unknown identifier.
//
// A host may leave out the groups a script cannot name: a group's
// declarations matter to a script only through the names it declares at the
// top level (types, enumeration values, constants, classes), and a group
// needs only the groups before it. TKestGroupNames learns those names of
// each group (declaring nothing) and finds the last group a script's text
// names; declaring every group up to that one compiles the script exactly as
// declaring all of them does.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kest {

class TKestCompileTimeClassesImporter;
class TKestRuntimeClassImporter;
class TKestSpelledNames;

class TKestGroupNames {
 public:
  using TDeclare = void (*)(TKestCompileTimeClassesImporter*);
  // Learns the names Declare declares (without declaring anything) as those
  // of group number Group.
  void AddGroup(TDeclare Declare, uint32_t Group);
  // One name of group Group (any case).
  void AddName(std::string_view Name, uint32_t Group);
  // 1 + the highest group that declares a name the text spells, 0 when it
  // names none. Names are compared by a hash of their upper-case spelling: a
  // collision only declares a group more.
  uint32_t GroupsNamedBy(const TKestSpelledNames& Spelled) const;

 private:
  // Open addressing on the hash (0 marks a free slot); each hash holds the
  // highest group that names it.
  void Insert(uint64_t Hash, uint32_t Group);
  std::vector<std::pair<uint64_t, uint32_t>> FSlots = std::vector<std::pair<uint64_t, uint32_t>>(1024);
  size_t FUsed = 0;
};

// While a probe is set on an importer (SetTableProbe), the tables hand their
// names to it instead of declaring anything.
struct TKestTableProbe {
  TKestGroupNames* Names = nullptr;
  uint32_t Group = 0;
};

// TObject, TPersistent, TComponent; the type TRect; the component-state
// constants csLoading .. csFixups (distinct bits).
void DeclareCoreClasses(TKestCompileTimeClassesImporter* Importer);
void BindCoreClasses(TKestRuntimeClassImporter* Importer);

// TStream, TStrings, TStringList, TBits, THandleStream, TCustomMemoryStream,
// TMemoryStream, TFileStream, TResourceStream, TParser; their enumerations,
// event types and constants (soFrom*, fm*, to*, ss*, the date constants).
void DeclareUtilityClasses(TKestCompileTimeClassesImporter* Importer);
void BindUtilityClasses(TKestRuntimeClassImporter* Importer);

}  // namespace kest
