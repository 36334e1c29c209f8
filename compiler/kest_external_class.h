// TKestExternalClass: the adapter through which the compiler sees one
// imported host class.
//
// A class type (base type btClass) holds its adapter in Ext and owns it: the
// adapter is deleted together with the type at the end of the compilation.
// The expression compiler asks the adapter for constructors, methods and
// properties by name and for the numbers of the procedures that perform them;
// the module writer asks which type holds the class's values in the module.
//
// This base class answers "none" everywhere (every Find fails, GetValueType
// answers kNone), so a class type with a bare adapter offers scripts no
// members. Host-class import derives from it and overrides all thirteen
// operations.
//
// Conventions of every operation:
//   - Names passed to the Find operations are upper-case identifiers.
//   - Type numbers passed in are used-type numbers (the module's type
//     numbers); GetValueType answers an available-type number.
//   - A procedure number answered is the number of an entry in the compiler's
//     procedure table; an adapter creates it on first request and answers the
//     same number afterwards.
//   - TKestClassMember is an opaque handle: the Find operations hand it out,
//     the other operations take it back; the compiler never looks inside.
#pragma once

#include <cstdint>
#include <string>

namespace kest {

class TKestPascalCompiler;

using TKestClassMember = void*;

class TKestExternalClass {
 public:
  explicit TKestExternalClass(TKestPascalCompiler* Compiler) : FCompiler(Compiler) {}
  virtual ~TKestExternalClass();
  TKestExternalClass(const TKestExternalClass&) = delete;
  TKestExternalClass& operator=(const TKestExternalClass&) = delete;

  TKestPascalCompiler* Compiler() const { return FCompiler; }

  // Slot 0: available-type number of the type that holds values of this class
  // in the module; kNone (4294967295) when there is none.
  virtual uint32_t GetValueType();
  // Slots 1, 2: a constructor of that name; the procedure that calls it.
  virtual bool FindConstructor(const std::string& Name, TKestClassMember& Member);
  virtual bool GetConstructorProc(TKestClassMember Member, uint32_t& ProcNo);
  // Slots 3, 4: a method of that name; the procedure that calls it.
  virtual bool FindMethod(const std::string& Name, TKestClassMember& Member);
  virtual bool GetMethodProc(TKestClassMember Member, uint32_t& ProcNo);
  // Slot 5: a property of that name.
  virtual bool FindProperty(const std::string& Name, TKestClassMember& Member);
  // Slot 6: the property's type list: its available-type number, then one per
  // index parameter, separated by single blanks ("T" or "T I").
  virtual bool GetPropertyTypes(TKestClassMember Member, std::string& Types);
  // Slots 7, 8: the procedures that read and write the property.
  virtual bool GetPropertyReadProc(TKestClassMember Member, uint32_t& ProcNo);
  virtual bool GetPropertyWriteProc(TKestClassMember Member, uint32_t& ProcNo);
  // Slot 9: whether a value of Other may stand where this class is expected.
  virtual bool AcceptsClass(TKestExternalClass* Other);
  // Slot 10: the helper that sets a class variable of type TypeNo to nil.
  virtual bool GetNilProc(uint32_t TypeNo, uint32_t& ProcNo);
  // Slot 11: the checked cast helper from SourceTypeNo to TargetTypeNo.
  virtual bool GetCastProc(uint32_t SourceTypeNo, uint32_t TargetTypeNo, uint32_t& ProcNo);
  // Slot 12: the helper that compares an object of this class with a value of
  // type OtherTypeNo.
  virtual bool GetCompareProc(uint32_t OtherTypeNo, uint32_t& ProcNo);

 protected:
  TKestPascalCompiler* FCompiler;  // the compiler that owns the class type
};

}  // namespace kest
