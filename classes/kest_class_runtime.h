// Run-time class import: binding a module's "class:" entries to host code.
//
// A host builds one TKestRuntimeClassImporter (once, before any executor
// uses it; it must outlive them), adds its classes (AddClass with the host
// class record) and binds their members (Bind...). For each executor it
// calls RegisterClassImporter before LoadData; the loader then offers every
// "class:" import to ClassImportHandler, which binds it to one of the call
// routines below. After loading, SetHostObject stores the host's objects
// into the variables declared with AddHostObjectVar.
//
// Host objects in scripts. A value of a class type is a ResourcePointer
// whose Res.Data is the object and whose ResourceProc is HostObjectProc
// while it holds one (nil: both null). Objects are never owned by a script
// value. Every call checks that Self and every object argument is a live
// object (hostlib's registry) and an instance of the class the member or
// parameter names; nil is accepted only for object parameters, never for
// Self. Host exceptions never cross a call routine: each one answers false
// (erCouldNotCallProc) instead.
//
// Objects a script creates. Each executor records the objects its
// constructors made; Clear frees those still alive and without owner (a
// component with an owner dies with it). A host that keeps such an object
// takes it over with AdoptHostObject.
//
// Events. An event is a (Code, Data) method pointer. A script procedure set
// as a handler becomes a bridge pair: Code a native entry (a closure made
// for the event's native signature) and Data its TKestEventBinding, a
// resource of the executor. When the host fires the event, the bridge runs
// the procedure with RunProc, the arguments converted to script values and
// by-reference ones copied back at the host's width. Clear resets every
// event this executor set to a bridge pair of its own, before the bindings
// are released.
//
// Event types are named ("TNotifyEvent"); each has a native signature, a
// string of parameter codes after an optional result code and ':':
//   o object (TObject*)   i int32_t   u uint32_t   w uint16_t   c char (1 byte)
//   b bool (1 byte)       e enumeration (uint8_t)  s const char*
//   d double              x long double
// An upper-case letter is a pointer to that type (a var parameter). The
// result is "v" (none) or one of i u b. "v:o" is TNotifyEvent,
// "u:wiB" a Boolean function of (Word; Longint; var Boolean).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classes/kest_class_entry.h"
#include "exec/kest_exec.h"
#include "hostlib/kest_hostobject.h"

namespace kest {

enum TKestRuntimeItemKind : uint8_t {
  rkMethod = 0,
  rkVirtualMethod = 1,
  rkPropertyAccessors = 3,
  rkConstructor = 4,
  rkVirtualConstructor = 5,
  rkEventAccessors = 6,
};

// Flags of a member.
enum : uint8_t {
  // Parameter 1 is a byte buffer (a String) and parameter 2 its count: the
  // count is clamped to the buffer's length, and the bytes are read into or
  // written from the string the caller passed.
  rfBuffer = 1,
  // The member destroys Self (TForm.Release; Free always counts as one).
  rfFreesSelf = 2,
  // The member destroys the components Self owns (DestroyComponents).
  rfFreesOwned = 4,
  // Parameter 1 is a component whose owner the member changes
  // (InsertComponent, RemoveComponent); of a property, Self (Owner).
  rfMovesOwned = 8,
};

class TKestRuntimeClass;
class TKestRuntimeClassImporter;

// One bound member.
struct TKestRuntimeClassItem {
  std::string Name;  // upper case, as the import declarations spell it
  uint32_t NameHash = 0;
  uint8_t Kind = rkMethod;
  // rkMethod, rkConstructor: the code; rkVirtualMethod, rkVirtualConstructor:
  // the slot; accessors: the read accessor (0: none).
  uintptr_t Target = 0;
  uintptr_t WriteTarget = 0;  // accessors: the write accessor (0: none)
  uint8_t Flags = 0;
  // Bit I set: object parameter I (from 0) accepts nil. Object parameters
  // refuse nil otherwise (the routines behind them need an object).
  uint32_t NilParams = 0;
  std::string EventType;
  // Bound from a TKestHostEntry: the native signature and the class of each
  // object parameter (kest_class_entry.h). Empty: only objects are checked.
  std::string Signature;
  std::vector<TClass> ParamClasses;
  std::string WriteSignature;             // accessors: the write accessor's
  std::vector<TClass> WriteParamClasses;  // rkEventAccessors: the event type's name
};

class TKestRuntimeClass {
 public:
  using TClassItem = TKestRuntimeClassItem;

  TKestRuntimeClass(TKestRuntimeClassImporter* Owner, TClass HostClass);
  TKestRuntimeClass(const TKestRuntimeClass&) = delete;
  TKestRuntimeClass& operator=(const TKestRuntimeClass&) = delete;

  // Each appends one member (the later of two same-named ones wins) and
  // answers it (owned by the class). The forms with a TKestHostEntry also
  // record its signature, which loading and every call then check.
  TClassItem* BindMethod(void* Code, std::string_view Name);
  TClassItem* BindMethod(const TKestHostEntry& Entry, std::string_view Name);
  TClassItem* BindVirtualMethod(const TKestHostEntry& Entry, std::string_view Name);
  TClassItem* BindAbstractMethod(TClass ImplementingClass, const TKestHostEntry& Entry, std::string_view Name);
  TClassItem* BindConstructor(const TKestHostEntry& Entry, std::string_view Name);
  TClassItem* BindVirtualConstructor(const TKestHostEntry& Entry, std::string_view Name);
  TClassItem* BindPropertyAccessors(const TKestHostEntry& Read, const TKestHostEntry& Write, std::string_view Name);
  TClassItem* BindEventAccessors(const TKestHostEntry& Read, const TKestHostEntry& Write, std::string_view Name,
                                 std::string_view EventType = "TNotifyEvent");
  // Code is an entry of this class's virtual-method table (the slot holding
  // it is bound); null when the table does not hold it (nothing is bound, so
  // a module using the member fails to load).
  TClassItem* BindVirtualMethod(void* Code, std::string_view Name);
  // For a method abstract in this class: the slot of Code in the table of
  // ImplementingClass, a descendant that implements it.
  TClassItem* BindAbstractMethod(TClass ImplementingClass, void* Code, std::string_view Name);
  TClassItem* BindConstructor(void* Code, std::string_view Name);
  TClassItem* BindVirtualConstructor(void* Code, std::string_view Name);
  // Read accessor: T (Object, index...), the value answered in the
  // marshaller's result form (a string through a hidden std::string* after
  // the index arguments); write accessor: void (Object, T Value, index...).
  TClassItem* BindPropertyAccessors(void* ReadProc, void* WriteProc, std::string_view Name);
  // Read accessor: void (Object, TMethod* Handler, index...); write
  // accessor: void (Object, TMethod Handler, index...) (the pair by value).
  TClassItem* BindEventAccessors(void* ReadProc, void* WriteProc, std::string_view Name,
                                 std::string_view EventType = "TNotifyEvent");

  // The member of that name, the latest binding first; null when none.
  const TClassItem* FindItem(std::string_view Name) const;

  const std::string& Name() const { return FName; }
  uint32_t NameHash() const { return FNameHash; }
  TClass HostClass() const { return FHostClass; }
  TKestRuntimeClassImporter* Importer() const { return FOwner; }

 private:
  TClassItem* Append(std::string_view Name, uint8_t Kind, uintptr_t Target, uintptr_t WriteTarget);
  TClassItem* BindSlot(TClass Table, void* Code, std::string_view Name, uint8_t Kind);

  std::string FName;  // upper case
  uint32_t FNameHash;
  std::vector<std::unique_ptr<TClassItem>> FItems;
  TClass FHostClass;
  TKestRuntimeClassImporter* FOwner;
};

class TKestRuntimeClassImporter {
 public:
  TKestRuntimeClassImporter();
  ~TKestRuntimeClassImporter();
  TKestRuntimeClassImporter(const TKestRuntimeClassImporter&) = delete;
  TKestRuntimeClassImporter& operator=(const TKestRuntimeClassImporter&) = delete;

  // Appends a class (its name from the host class record).
  TKestRuntimeClass* AddClass(TClass HostClass);
  // The class of that (upper-case) name, the last registered first; null.
  TKestRuntimeClass* FindClass(std::string_view Name) const;
  void Clear();

  // Declares the native signature of an event type (see above); a later
  // declaration of the name replaces the earlier. TNotifyEvent, THelpEvent
  // and TGetStrProc are declared from the start.
  void AddEventType(std::string_view Name, std::string_view Signature);
  // The signature of an event type (case-insensitive), or null.
  const std::string* EventSignature(std::string_view Name) const;

  size_t ClassCount() const { return FClasses.size(); }

  // Host objects that scripts may use but never destroy: a script's Free or
  // Release of a protected object, or of one that owns it (its owner chain,
  // as it stands at the call), and DestroyComponents of such an owner fail
  // with erCouldNotCallProc; so do InsertComponent, RemoveComponent and
  // Owner := of such an object (its owner chain stays as the host made it).
  // The host unprotects an object before it frees it
  // itself (a dead one is ignored). A part of another host object (PartOf:
  // a control's Font, a memo's Lines) counts as protected in the same way.
  void ProtectObject(const TObject* Object);
  void UnprotectObject(const TObject* Object);
  bool IsProtected(const TObject* Object) const;
  // Whether a script may free Object (OwnedOnly: only the components it
  // owns) without taking a protected object with it.
  bool MayFree(const TObject* Object, bool OwnedOnly) const;

 private:
  std::vector<std::unique_ptr<TKestRuntimeClass>> FClasses;
  std::vector<const TObject*> FProtected;                        // a handful, in order of protection
  std::vector<std::pair<std::string, std::string>> FEventTypes;  // upper-case name, signature
};

// ---- Per executor --------------------------------------------------------------

// Registers ClassImportHandler for "class:" imports (before LoadData).
void RegisterClassImporter(TKestExec& Exec, TKestRuntimeClassImporter& Importer);
bool ClassImportHandler(TKestExec* Caller, TKeProcRec* Proc, void* Tag);

// The ResourceProc of a value that holds a host object: copying copies the
// reference, releasing does nothing.
bool HostObjectProc(uint8_t Mode, TKeValue* Value, TKeValue* Dest);

// Stores Object (null: nil) into Value, a variable found with GetVar /
// GetVarNo. A null Value, or one that is not a ResourcePointer cell of an
// executor's memory, is left alone (false).
bool SetHostObject(TKeValue* Value, TObject* Object);
// The object a value holds, or null (nil, or not a host object value).
TObject* GetHostObject(const TKeValue* Value);

// Takes an object the executor's constructors made off its list, so Clear
// leaves it alone; the host now owns it. False when the executor did not
// make it (or it was already taken).
bool AdoptHostObject(TKestExec& Exec, TObject* Object);

// ---- Event bridge ------------------------------------------------------------------

// One per executor and script procedure used as a handler.
struct TKestEventBinding;

// The method pointer for script procedure ProcNo as a handler of an event
// with that native signature: (null, null) for 0; for a procedure that is
// not a script procedure of the loaded module (out of range, external, the
// main procedure) or whose declaration does not match the signature, false.
bool ProcNoToMethod(TKestExec& Exec, uint32_t ProcNo, std::string_view Signature, TMethod& Method);
// The script procedure a handler runs, when it is a bridge pair of this
// executor; otherwise 0 (no handler, host code, another executor's handler).
uint32_t MethodToProcNo(TKestExec& Exec, const TMethod& Method);
// The binding of ProcNo for that signature (made and registered as a
// resource on first use), or null when no native entry can be made.
TKestEventBinding* GetEventBinding(TKestExec& Exec, uint32_t ProcNo, std::string_view Signature);
// Resource release routine of a binding.
void FreeEventBinding(TKestExec* Caller, void* Data);

}  // namespace kest
