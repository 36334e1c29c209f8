// Helpers shared by the class tables: the compile-time halves are data
// (class, ancestor, method headers, properties) registered by one routine.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "classes/kest_class_import.h"

namespace kest {

struct TTableProperty {
  const char* Name;
  const char* Types;  // type name, then one per index parameter
  uint8_t Access;     // paReadWrite, paReadOnly
};

struct TTableClass {
  const char* Name;
  const char* Ancestor;  // null for a root class
  std::initializer_list<const char*> Methods;
  std::initializer_list<TTableProperty> Properties;
};

struct TTableConstant {
  const char* Name;
  const char* TypeName;  // Byte, Char, Integer or Longint
  int32_t Value;
};

struct TTableType {
  const char* Name;
  const char* Decl;
};

// Registers each type with AddTypeByDecl, each constant in its type's
// width, then each class (its ancestor found with LookupClass) with its
// methods and properties; members naming unknown types are left out.
void DeclareTable(TKestCompileTimeClassesImporter* Importer, std::initializer_list<TTableType> Types,
                  std::initializer_list<TTableConstant> Constants, std::initializer_list<TTableClass> Classes);

}  // namespace kest
