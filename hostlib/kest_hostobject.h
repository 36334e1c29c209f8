// The object model of the host class library: class records, objects that
// know their class, checked conversion, published properties, explicit
// virtual-method tables, method pointers and the registry of live objects.
//
// Class records. Every class has one TClassRec, reached through the class's
// static StaticClass() and through TObject::ClassType() of any instance. A
// record holds
//   - Name: the class's name as declared ("TStringList");
//   - Parent: the ancestor's record (null for TObject);
//   - Allocate: the instance factory used for a constructor's "allocate"
//     request: it creates a new instance of exactly this class in its default
//     state (a component without owner); null when the class has no default
//     construction (TFileStream needs a file name);
//   - Props: the published properties declared on this class (inherited ones
//     are found through Parent);
//   - Vmt: the explicit virtual-method table, an array of code addresses.
//
// Virtual-method tables. A class's table starts as a copy of its parent's,
// entries the class overrides are replaced and new slots are appended, so a
// descendant keeps every slot number of its ancestors ("the entry at slot n of
// the object's class's table" is the method as that class implements it). An
// entry is never null: a method that is abstract in a class holds
// AbstractMethodStub, which fails cleanly (EAbstractError "Abstract Error",
// kept as the pending host error; the call answers 0).
// Each entry is a plain function called with the object first and then the
// method's parameters in declaration order, in the native forms the engine's
// call marshaller produces:
//   Integer, Longint          int32_t           Word      uint16_t
//   Boolean (argument)        uint32_t (0 or 1) Char      char
//   Boolean (result)          uint32_t (0 or 1; never a C++ bool, whose upper
//                             result bits are undefined)
//   string or PChar by value  const char* (zero-terminated; null reads as "")
//   string buffer (Read)      char* (the script's string data, Count bytes)
//   var Integer               int32_t*
//   an object                 the object pointer (TObject* or a descendant)
//   PChar result              const char*, owned by the object (see the class)
// Virtual constructors take the class record, then a uint32_t "allocate"
// request (1), then their parameters, and answer the new object. Entries run
// their body under GuardHostCall (kest_hosterror.h): they never throw. Object
// arguments are trusted: the caller checks them (IsLiveInstance) first.
// Each class names its slots (TStrings::vmtAdd ...) in its header.
//
// Live objects. Every TObject registers itself when constructed and
// unregisters when destroyed, so a caller holding a pointer of unknown origin
// (a script value) asks IsLiveInstance(P, C) before using it. A deferred
// destruction (an object that will be deleted later from an event loop) calls
// MarkDead at once: the object no longer counts as live although its memory
// is still there. A freed object's address may be reused by a new object; the
// registry then answers for the new one (always an object of the class asked).
//
// Method pointers and events. A TMethod is a (Code, Data) pair; an event is a
// property of that kind, and "no handler" is Code == null. The library fires
// an event as a plain C call, Data first, then the event's parameters in
// declaration order; by-reference parameters are passed as pointers to
// variables of the host's own width (a Boolean is a 1-byte bool, an enumeration
// a 1-byte value unless stated, an Integer an int32_t). For TNotifyEvent,
// procedure(Sender: TObject) of object:
//     reinterpret_cast<void (*)(void* Data, TObject* Sender)>(M.Code)(M.Data, Sender)
// The engine's event bridge supplies such Code addresses (libffi closures
// whose Data is its binding), so a script procedure can be a handler. A
// handler may free the object that fired it: the library checks that with a
// TLifeGuard after every event and touches nothing of a freed object.
// Handlers must not throw (the bridge catches what a script does).
//
// The library is single-threaded, like the engine.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/kest_hosterror.h"

namespace kest {

class TObject;
class TClassRec;
using TClass = const TClassRec*;

// A method pointer: code address and the object (or binding) it runs for.
struct TMethod {
  void* Code = nullptr;
  void* Data = nullptr;
  bool Assigned() const { return Code != nullptr; }
  friend bool operator==(const TMethod&, const TMethod&) = default;
};
using TNotifyEvent = TMethod;  // procedure(Sender: TObject) of object

// Fires a TNotifyEvent (nothing when unassigned).
inline void CallNotifyEvent(const TMethod& Event, TObject* Sender) {
  if (Event.Code) reinterpret_cast<void (*)(void*, TObject*)>(Event.Code)(Event.Data, Sender);
}

// Kinds of published properties.
enum TPropKind : uint8_t { pkOrdinal, pkFloat, pkString, pkObject, pkMethod };

// One published property. Exactly the getter (and setter, null for a
// read-only property) of its kind is set. Ordinal values travel as int64_t
// (Booleans 0/1, enumerations by ordinal); floats as long double.
struct TPropInfo {
  const char* Name = nullptr;  // as declared ("Sorted")
  TPropKind Kind = pkOrdinal;
  const char* TypeName = nullptr;     // "Boolean", "TDuplicates", "TNotifyEvent", "TStrings"
  TClass (*ObjectClass)() = nullptr;  // pkObject: the class every value must be an instance of
  int64_t (*GetOrd)(TObject*) = nullptr;
  void (*SetOrd)(TObject*, int64_t) = nullptr;
  long double (*GetFloat)(TObject*) = nullptr;
  void (*SetFloat)(TObject*, long double) = nullptr;
  std::string (*GetStr)(TObject*) = nullptr;
  void (*SetStr)(TObject*, const std::string&) = nullptr;
  TObject* (*GetObj)(TObject*) = nullptr;
  void (*SetObj)(TObject*, TObject*) = nullptr;
  TMethod (*GetMethod)(TObject*) = nullptr;
  void (*SetMethod)(TObject*, const TMethod&) = nullptr;

  bool IsMethod() const { return Kind == pkMethod; }
  bool IsReadOnly() const;
};

// An override or a new slot of a class's virtual-method table.
struct TVmtEntry {
  size_t Slot;
  void* Code;
};

// Converts a plain function's address to a table entry.
template <class F>
void* CodeAddress(F* Function) {
  return reinterpret_cast<void*>(Function);
}

// The entry of every abstract slot: records EAbstractError as the pending host
// error and answers 0. Whatever arguments a caller passes are ignored (the
// calling convention leaves them to the caller); C++ code that calls table
// entries itself calls this one through its own type (compare the entry with
// CodeAddress(&AbstractMethodStub) first), since calling it through another
// function type is undefined behaviour in C++.
extern "C" uintptr_t AbstractMethodStub();

class TClassRec {
 public:
  // Builds the record: Vmt is the parent's table with Entries applied (a slot
  // beyond the end grows the table; gaps hold AbstractMethodStub).
  TClassRec(const char* Name, TClass Parent, TObject* (*Factory)(), std::span<const TPropInfo> Props,
            const std::vector<TVmtEntry>& Entries = {});
  TClassRec(const TClassRec&) = delete;
  TClassRec& operator=(const TClassRec&) = delete;

  const char* Name() const { return FName; }
  TClass Parent() const { return FParent; }
  TObject* (*Allocate() const)() { return FAllocate; }
  std::span<const TPropInfo> OwnProps() const { return FProps; }

  // True when this class is C or descends from it (C null: false).
  bool InheritsFrom(TClass C) const;
  // A new instance of this class (Allocate); EInvalidOperation
  // "Cannot create an instance of TX" when the class has no factory.
  TObject* NewInstance() const;

  // The virtual-method table. Entry answers null only for a slot out of range.
  size_t VirtualCount() const { return FVmt.size(); }
  void* VirtualEntry(size_t Slot) const { return Slot < FVmt.size() ? FVmt[Slot] : nullptr; }
  const void* const* VmtData() const { return FVmt.data(); }
  // The first slot holding Code, or -1.
  int32_t SlotOf(const void* Code) const;

  // The published property of that name (ASCII case-insensitive), searched
  // from this class up through its ancestors; null when there is none.
  const TPropInfo* FindProp(std::string_view Name) const;
  // Every published property, ancestors' first.
  std::vector<const TPropInfo*> AllProps() const;

 private:
  const char* FName;
  TClass FParent;
  TObject* (*FAllocate)();
  std::span<const TPropInfo> FProps;
  std::vector<void*> FVmt;
};

// Keeps track of whether an object is destroyed while code that fired one of
// its events still runs. Lives on the stack only.
class TLifeGuard {
 public:
  explicit TLifeGuard(const TObject* Object);
  ~TLifeGuard();
  TLifeGuard(const TLifeGuard&) = delete;
  TLifeGuard& operator=(const TLifeGuard&) = delete;
  bool Alive() const { return FObject != nullptr; }

 private:
  friend class TObject;
  const TObject* FObject;
  TLifeGuard* FNext;
};

class TObject {
 public:
  TObject();
  virtual ~TObject();
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  static TClass StaticClass();
  virtual TClass ClassType() const { return StaticClass(); }
  const char* ClassName() const { return ClassType()->Name(); }
  bool InheritsFrom(TClass C) const { return ClassType()->InheritsFrom(C); }

  // The object this one is a part of: the holder created it as its own (a
  // control's Font, a memo's Lines), hands it out through a property and
  // destroys it itself, so nobody else may. Null for a stand-alone object.
  TObject* PartOf() const { return FPartOf; }
  void SetPartOf(TObject* Holder) { FPartOf = Holder; }

 private:
  friend class TLifeGuard;
  mutable TLifeGuard* FGuards = nullptr;
  TObject* FPartOf = nullptr;
};

// The Allocate factory of a class with a default constructor.
template <class T>
TObject* AllocateInstance() {
  return new T();
}

// Destroys Object; nil does nothing (a script's Free on nil). A part of
// another object is its holder's to destroy (callers check PartOf first).
inline void FreeObject(TObject* Object) { delete Object; }

// --- the live registry -----------------------------------------------------

// True when P is the address of a constructed, not yet destroyed (and not
// MarkDead) TObject.
bool IsLiveObject(const void* P);
// True when P is a live object that is an instance of C or a descendant.
bool IsLiveInstance(const void* P, TClass C);
// P as a live instance of C, or null.
TObject* LiveInstance(const void* P, TClass C);
// Takes Object out of the live set now; its destruction follows later.
void MarkDead(TObject* Object);
// Number of live objects (for leak checks in tests and hosts).
size_t LiveObjectCount();

// --- checked conversion ----------------------------------------------------

// Object converted to C: nil stays nil; an object that is not an instance of C
// (or not live) raises EInvalidCast "Invalid class typecast".
TObject* CheckedCast(TObject* Object, TClass C);
template <class T>
T* CheckedCast(TObject* Object) {
  return static_cast<T*>(CheckedCast(Object, T::StaticClass()));
}

// --- published properties ----------------------------------------------------

// Typed access to a published property of Object. Each raises
// EPropertyConvertError when the property is not of a fitting kind and
// EPropertyError when a read-only property is written.
// GetOrdProp also reads an object property (the reference as an integer);
// SetObjectProp accepts nil or a live instance of the property's ObjectClass
// (else EInvalidCast).
int64_t GetOrdProp(TObject* Object, const TPropInfo& Prop);
void SetOrdProp(TObject* Object, const TPropInfo& Prop, int64_t Value);
long double GetFloatProp(TObject* Object, const TPropInfo& Prop);
void SetFloatProp(TObject* Object, const TPropInfo& Prop, long double Value);
std::string GetStrProp(TObject* Object, const TPropInfo& Prop);
void SetStrProp(TObject* Object, const TPropInfo& Prop, const std::string& Value);
TObject* GetObjectProp(TObject* Object, const TPropInfo& Prop);
void SetObjectProp(TObject* Object, const TPropInfo& Prop, TObject* Value);
TMethod GetMethodProp(TObject* Object, const TPropInfo& Prop);
void SetMethodProp(TObject* Object, const TPropInfo& Prop, const TMethod& Value);

// ASCII case-insensitive equality and ordering (the library's name rule and
// the default string-list order).
bool SameText(std::string_view A, std::string_view B);
int CompareText(std::string_view A, std::string_view B);

}  // namespace kest
