#include "apps/kest3/system_unit.h"

#include <iterator>

#include "apps/shared/kest_importtest.h"
#include "classes/kest_class_import.h"
#include "classes/tables/kest_class_tables.h"
#include "classes/tables/kest_visual_tables.h"
#include "compiler/kest_compiler.h"
#include "foundation/spellable.h"
#include "stdlib/kest_stdlib.h"

using namespace kest;

namespace {

// The class groups in the order they build on each other.
void (*const kClassGroups[])(TKestCompileTimeClassesImporter*) = {
    kest::DeclareCoreClasses,    kest::DeclareUtilityClasses,   kest::DeclareGraphicsClasses,
    kest::DeclareControlClasses, kest::DeclareStandardControls, kest::DeclareFormClasses,
};
constexpr size_t kGroupCount = std::size(kClassGroups);

// How many groups (from the first) the script needs: up to the last one that
// declares a name the script spells. The Application variable is of the
// last group's class TApplication.
size_t GroupsNeeded(const TKestSpelledNames& Spelled) {
  TKestGroupNames Names;
  for (uint32_t G = 0; G < kGroupCount; ++G) Names.AddGroup(kClassGroups[G], G);
  Names.AddName("Application", kGroupCount - 1);
  return Names.GroupsNamedBy(Spelled);
}

}  // namespace

bool DeclareRunnerSystem(TKestPascalCompiler* C, const std::string& Name, const std::string* Script) {
  if (Name != "SYSTEM") {
    C->MakeError("", ceUnknownIdentifier, Name);
    return false;
  }
  // "uses System" asks a second time: everything is declared already.
  if (C->FindConstant("NAN") != nullptr) return true;
  // Declarations the script cannot name change nothing in its module: with
  // its text, only those it can name are made.
  const std::string_view Text = Script != nullptr ? std::string_view(*Script) : std::string_view();
  const TKestSpelledNames Spelled(Text);
  const TKestNamedDeclarations Named(Text, Spelled, {"Writeln", "Readln", "ImportTest"});
  auto Wanted = [&](size_t HostName) { return Script == nullptr || Named.HostNameNamed(HostName); };
  if (!(Script != nullptr ? RegisterStandardDeclarations(*C, Named) : RegisterStandardDeclarations(*C))) return false;
  if (Wanted(0)) C->AddFunction("procedure Writeln(s: string);");
  if (Wanted(1)) C->AddFunction("function Readln(question: string): string;");
  if (Wanted(2)) kest::DeclareImportTest(*C);
  auto* Classes = new kest::TKestCompileTimeClassesImporter(C, true);  // the compiler frees it
  // So are the class groups (but for TApplication, the Application
  // variable's class).
  const size_t Needed = Script != nullptr ? GroupsNeeded(Spelled) : kGroupCount;
  for (size_t I = 0; I < Needed; ++I) kClassGroups[I](Classes);
  if (Needed < kGroupCount) Classes->AddClass(nullptr, "TApplication");
  struct {
    const char* Name;
    uint32_t Low, High;
    uint16_t SignExponent;
  } const Floats[] = {
      {"NaN", 0, 0xC0000000u, 0x7FFF},
      {"Infinity", 0, 0x80000000u, 0x7FFF},
      {"NegInfinity", 0, 0x80000000u, 0xFFFF},
  };
  for (const auto& F : Floats)
    if (TKestConstant* K = C->AddConstantByTypeName(F.Name, "EXTENDED"))
      K->Value.Data = TKestPascalCompiler::ExtendedBytes(F.Low, F.High, F.SignExponent);
  // The application object, as the desktop hosts offer it (filled when the
  // script uses the visual classes).
  kest::AddHostObjectVar(C, "Application", "TApplication");
  return true;
}
