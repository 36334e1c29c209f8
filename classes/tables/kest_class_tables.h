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
// needs only the groups before it. ScriptIdentifiers collects the names a
// script's text can use; a group declared while a TKestTableProbe is set on
// the importer declares nothing and tells whether it declares one of them.
// Declaring every group up to the last one hit compiles the script exactly as
// declaring all of them does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kest {

class TKestCompileTimeClassesImporter;
class TKestRuntimeClassImporter;

struct TKestNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view S) const { return std::hash<std::string_view>{}(S); }
};
// Upper-case identifiers.
using TKestNameSet = std::unordered_set<std::string, TKestNameHash, std::equal_to<>>;

// Every identifier a script's tokens can spell, upper case (ASCII): each run
// of letters, digits and underscores, and where a number may end inside such
// a run ("1e5abc", "$FFabc", "#13abc") every tail of it that starts with a
// letter or underscore. Comments and strings count too; more names only
// declare more.
TKestNameSet ScriptIdentifiers(std::string_view Source);

struct TKestTableProbe {
  const TKestNameSet* Names = nullptr;
  bool Hit = false;  // set by a group that declares one of Names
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
