// Compile-time class import: how a host describes its classes to the
// compiler.
//
// A host creates a TKestCompileTimeClassesImporter inside the compiler's
// OnUses callback (normally with FreeWithCompiler true, so the compiler frees
// it), registers each class with AddClass (ancestors first), and adds the
// class's constructors and methods as Pascal header texts (AddMethod) and its
// properties by name and type names (AddProperty). Every class becomes a
// compiler type of base type btClass whose adapter is a TKestHostClass; the
// expression compiler asks that adapter for members, and every member a
// script uses becomes one external procedure entry whose import declaration
// starts with "class:" (bound at run time by kest_class_runtime.h).
//
// Nothing here runs host code or needs the host class library: a host class
// is known by its name only. So `check` and `build` hosts never start a GUI.
//
// Import declarations written into the module (byte for byte):
//   method / constructor  "class:" CLASS "|" MEMBER "|" 00 R P1..Pn
//                         R = 01 with a result, P = 01 for a var parameter
//   property read         "class:" CLASS "|" NAME "|"  K (u32, little-endian)
//   property write        "class:" CLASS "|" NAME "@|" K
//                         K = 1 + number of index parameters
//   nil / cast / compare  "class:-"  "class:+"  "class:*"
// CLASS is the class the member was registered on (perhaps an ancestor of
// the class the script named).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/kest_compiler.h"
#include "compiler/kest_external_class.h"

namespace kest {

class TKestCompileTimeClass;
class TKestCompileTimeClassesImporter;
struct TKestTableProbe;

// Member kinds and property access.
enum TKestClassItemKind : uint8_t { ckMethod = 0, ckProperty = 1, ckConstructor = 2 };
enum TKestPropertyAccess : uint8_t { paReadWrite = 0, paReadOnly = 1, paWriteOnly = 2 };

// One member registered on a class.
struct TKestCompileTimeClassItem {
  TKestCompileTimeClass* Owner = nullptr;  // the class it was registered on
  std::string Name;                        // upper case
  uint32_t NameHash = 0;
  uint8_t Kind = ckMethod;
  // Methods and constructors: the declaration string in available-type
  // numbers ("T @ANAME S"); properties: the type list ("T" or "T I").
  std::string Decl;
  uint8_t Access = paReadWrite;  // properties only
  // Procedure numbers of the current compilation, kNone until made (reset
  // when the compilation that made them ends).
  uint32_t ProcNo = kNone;       // method, constructor or property reader
  uint32_t WriteProcNo = kNone;  // property writer
};

// One host class as the compiler sees it.
class TKestCompileTimeClass {
 public:
  using TClassItem = TKestCompileTimeClassItem;

  TKestCompileTimeClass(TKestCompileTimeClassesImporter* Owner, TKestCompileTimeClass* Ancestor,
                        std::string_view HostClassName);
  TKestCompileTimeClass(const TKestCompileTimeClass&) = delete;
  TKestCompileTimeClass& operator=(const TKestCompileTimeClass&) = delete;

  // Registers a constructor or method from its header:
  //   header := (CONSTRUCTOR | PROCEDURE | FUNCTION) ident
  //             ['(' [group {';' group}] ')'] [':' typename] ...
  //   group  := [CONST | VAR] ident {',' ident} ':' typename
  // A function needs its result type; a constructor's result is the class
  // itself; anything after the header ("; virtual;") is ignored. False, with
  // nothing registered, when the text does not parse or names an unknown
  // type.
  bool AddMethod(std::string_view Header);
  // Registers a property: Types is the property's type name followed by one
  // type name per index parameter, separated by blanks ("TCOMPONENT
  // INTEGER"). Nothing is registered when a type name is unknown.
  void AddProperty(std::string_view Name, std::string_view Types, uint8_t Access);

  // The member of that kind and (upper-case) name, searched from this class
  // through its ancestors, the latest registration first; null when none.
  TClassItem* FindItem(std::string_view Name, uint8_t Kind) const;

  TKestCompileTimeClass* Ancestor() const { return FAncestor; }
  const std::string& Name() const { return FName; }
  uint32_t NameHash() const { return FNameHash; }
  const std::string& HostClassName() const { return FHostClass; }
  TKestCompileTimeClassesImporter* Importer() const { return FOwner; }
  size_t ItemCount() const { return FItems.size(); }
  TClassItem* Item(size_t I) const { return I < FItems.size() ? FItems[I].get() : nullptr; }
  // Forgets every procedure number cached in the items.
  void ResetProcNumbers();

 private:
  TKestCompileTimeClass* FAncestor;
  std::string FHostClass;  // the host class reference: its name as the host spells it
  std::string FName;       // upper case
  uint32_t FNameHash;
  std::vector<std::unique_ptr<TClassItem>> FItems;
  TKestCompileTimeClassesImporter* FOwner;
};

// The registered classes of one compiler.
class TKestCompileTimeClassesImporter : public TKestOwnedObject {
 public:
  // With FreeWithCompiler the importer hands itself to the compiler
  // (AddClassImporter), which frees it at its next Reset or destruction;
  // otherwise the host owns it and must keep it alive while the compiler
  // uses the classes (until Compile returns).
  TKestCompileTimeClassesImporter(TKestPascalCompiler* Compiler, bool FreeWithCompiler);
  ~TKestCompileTimeClassesImporter() override;
  TKestCompileTimeClassesImporter(const TKestCompileTimeClassesImporter&) = delete;
  TKestCompileTimeClassesImporter& operator=(const TKestCompileTimeClassesImporter&) = delete;

  // Registers a class (Ancestor null for a root class) and declares its
  // compiler type: base type btClass, exported, a TKestHostClass adapter.
  // Only inside OnUses. No check for an existing class of the same name.
  // Answers the description (owned by the importer).
  TKestCompileTimeClass* AddClass(TKestCompileTimeClass* Ancestor, std::string_view HostClassName);
  // The first class of that name (case-insensitive), or null.
  TKestCompileTimeClass* LookupClass(std::string_view Name) const;
  // Frees every class description, the last first.
  void Clear();

  TKestPascalCompiler* Compiler() const { return FCompiler; }
  // While a probe is set, the standard tables (classes/tables/) declare
  // nothing and only tell the probe whether a script can name anything they
  // declare (kest_class_tables.h).
  void SetTableProbe(TKestTableProbe* Probe) { FProbe = Probe; }
  TKestTableProbe* TableProbe() const { return FProbe; }
  size_t ClassCount() const { return FClasses.size(); }
  TKestCompileTimeClass* Class(size_t I) const { return I < FClasses.size() ? FClasses[I].get() : nullptr; }

 private:
  std::vector<std::unique_ptr<TKestCompileTimeClass>> FClasses;
  TKestPascalCompiler* FCompiler;
  TKestTableProbe* FProbe = nullptr;
};

// The class adapter over a TKestCompileTimeClass (the Ext of its compiler
// type; the compiler frees it with the type, which also forgets the
// procedure numbers the compilation cached in the class's items).
class TKestHostClass : public TKestExternalClass {
 public:
  TKestHostClass(TKestPascalCompiler* Compiler, TKestCompileTimeClass* Class);
  ~TKestHostClass() override;

  uint32_t GetValueType() override;
  bool FindConstructor(const std::string& Name, TKestClassMember& Member) override;
  bool GetConstructorProc(TKestClassMember Member, uint32_t& ProcNo) override;
  bool FindMethod(const std::string& Name, TKestClassMember& Member) override;
  bool GetMethodProc(TKestClassMember Member, uint32_t& ProcNo) override;
  bool FindProperty(const std::string& Name, TKestClassMember& Member) override;
  bool GetPropertyTypes(TKestClassMember Member, std::string& Types) override;
  bool GetPropertyReadProc(TKestClassMember Member, uint32_t& ProcNo) override;
  bool GetPropertyWriteProc(TKestClassMember Member, uint32_t& ProcNo) override;
  bool AcceptsClass(TKestExternalClass* Other) override;
  // The nil helper "class:-": declaration "-1 !VARNO T", T the type of the
  // first variable it is made for.
  bool GetNilProc(uint32_t TypeNo, uint32_t& ProcNo) override;
  // The checked cast "class:+": "-1 !VARTO S !TYPENO U32"; only to another
  // host class.
  bool GetCastProc(uint32_t SourceTypeNo, uint32_t TargetTypeNo, uint32_t& ProcNo) override;
  // The comparison "class:*": "BOOLEAN !K TOBJECT !J TOBJECT"; the other
  // operand is a host class or the nil literal (OtherTypeNo kNone).
  bool GetCompareProc(uint32_t OtherTypeNo, uint32_t& ProcNo) override;

  TKestCompileTimeClass* Class() const { return FClass; }

 private:
  // A new external entry with an empty import name, Decl and ImportDecl;
  // answers its number (kNone outside a compilation).
  uint32_t MakeEntry(const std::string& Decl, const std::string& ImportDecl);

  TKestCompileTimeClass* FClass;  // not owned
  uint32_t FCompareProcNo = kNone;
  uint32_t FCastProcNo = kNone;
  uint32_t FNilProcNo = kNone;
};

// Declares the global variable Name of class TypeName through which the host
// hands an object to the script: exported under the upper-case name and
// marked used. False when the type is unknown.
bool AddHostObjectVar(TKestPascalCompiler* Compiler, std::string_view Name, std::string_view TypeName);

}  // namespace kest
