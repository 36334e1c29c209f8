// The standard class tables: groups of host classes with the types and
// constants their members need, each with a compile-time half (Declare...,
// on a compile-time importer inside the compiler's OnUses for SYSTEM) and a
// run-time half (Bind..., on a run-time importer, once per host).
//
// Hosts call the groups in this order on both sides: core, utility, then
// the visual groups. A member whose declaration names a type that no
// earlier group declared is left out silently, so scripts that use it get an
// unknown identifier.
#pragma once

namespace kest {

class TKestCompileTimeClassesImporter;
class TKestRuntimeClassImporter;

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
