// The shared registration routine of the compile-time tables.
#include "classes/tables/tables_internal.h"

#include "foundation/ketext.h"

namespace kest {

namespace {

// Bytes a constant of that type occupies: 1 for Byte and Char, else 4.
size_t ConstantWidth(const TKestPascalCompiler* C, const TKestConstant* K) {
  const TKestType* T = C->AvailableType(K->Value.TypeNo);
  return T != nullptr && (T->BaseType == btU8 || T->BaseType == btS8 || T->BaseType == btChar) ? 1 : 4;
}

}  // namespace

void DeclareTable(TKestCompileTimeClassesImporter* Importer, std::initializer_list<TTableType> Types,
                  std::initializer_list<TTableConstant> Constants, std::initializer_list<TTableClass> Classes) {
  TKestPascalCompiler* C = Importer->Compiler();
  if (C == nullptr) return;
  for (const TTableType& T : Types) C->AddTypeByDecl(T.Name, T.Decl);
  for (const TTableConstant& K : Constants) {
    TKestConstant* R = C->AddConstantByTypeName(K.Name, K.TypeName);
    if (R == nullptr) continue;
    const auto V = static_cast<uint32_t>(K.Value);
    for (size_t I = 0; I < ConstantWidth(C, R); ++I) R->Value.Data += static_cast<char>((V >> (8 * I)) & 0xFF);
  }
  for (const TTableClass& K : Classes) {
    TKestCompileTimeClass* Ancestor = K.Ancestor != nullptr ? Importer->LookupClass(K.Ancestor) : nullptr;
    TKestCompileTimeClass* Class = Importer->AddClass(Ancestor, K.Name);
    for (const char* M : K.Methods) Class->AddMethod(M);
    for (const TTableProperty& P : K.Properties) Class->AddProperty(P.Name, P.Types, P.Access);
  }
}

}  // namespace kest
