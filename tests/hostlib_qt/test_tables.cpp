// Every member the visual tables declare to the compiler is bound at run
// time, or published by its host class: no module that uses one fails to
// load.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "classes/kest_class_import.h"
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_class_tables.h"
#include "classes/tables/kest_visual_tables.h"
#include "compiler/kest_compiler.h"
#include "hostlib/qt/kest_forms.h"
#include "stdlib/kest_stdlib.h"

namespace kest {
namespace {

std::vector<std::string> GMissing;
std::set<std::string> GVisual;

bool Uses(TKestPascalCompiler* C, const std::string&) {
  RegisterStandardDeclarations(*C);
  auto* I = new TKestCompileTimeClassesImporter(C, true);
  DeclareCoreClasses(I);
  DeclareUtilityClasses(I);
  const size_t FirstVisual = I->ClassCount();
  DeclareGraphicsClasses(I);
  DeclareControlClasses(I);
  DeclareStandardControls(I);
  DeclareFormClasses(I);
  TKestRuntimeClassImporter R;
  BindCoreClasses(&R);
  BindUtilityClasses(&R);
  BindGraphicsClasses(&R);
  BindControlClasses(&R);
  BindStandardControls(&R);
  BindFormClasses(&R);
  for (size_t K = FirstVisual; K < I->ClassCount(); ++K) {
    const TKestCompileTimeClass* Class = I->Class(K);
    GVisual.insert(Class->Name());
    const TKestRuntimeClass* Bound = R.FindClass(Class->Name());
    if (Bound == nullptr) {
      GMissing.push_back(Class->Name() + " (class)");
      continue;
    }
    for (size_t J = 0; J < Class->ItemCount(); ++J) {
      const TKestCompileTimeClassItem* Item = Class->Item(J);
      // Members are imported from the class they were declared on.
      const TKestRuntimeClass* Owner = R.FindClass(Item->Owner->Name());
      if (Owner == nullptr || Owner->FindItem(Item->Name) != nullptr) continue;
      if (Item->Kind == ckProperty && Owner->HostClass()->FindProp(Item->Name) != nullptr) continue;
      GMissing.push_back(Item->Owner->Name() + "." + Item->Name);
    }
  }
  return true;
}

TEST(VisualTables, EveryDeclaredMemberIsBoundOrPublished) {
  TKestPascalCompiler C;
  C.FOnUses = Uses;
  ASSERT_TRUE(C.Compile("begin end."));
  EXPECT_EQ(GVisual.size(), 32u);  // graphics 5, controls 4, standard controls 18, forms 5
  std::string List;
  for (const std::string& M : GMissing) List += M + "\n";
  EXPECT_TRUE(GMissing.empty()) << List;
}

}  // namespace
}  // namespace kest
