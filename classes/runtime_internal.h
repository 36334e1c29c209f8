// What the run-time class import's files share; not part of the interface.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "classes/kest_class_runtime.h"
#include "dll/kest_dll.h"

namespace kest {

// The per-executor state of class import, one executor resource: the
// objects its constructors made and the events it set to its own bridge
// pairs. Made on first need.
struct TKestClassState {
  TKestExec* Exec = nullptr;
  // The objects its constructors made, in order of making; the guard tells
  // when one dies by other hands (with its owner, by host code), so an
  // address a later object reuses is never taken for it.
  struct TCreated {
    uint64_t Order;
    std::unique_ptr<TLifeGuard> Guard;
  };
  std::unordered_map<TObject*, TCreated> Created;
  uint64_t NextOrder = 0;
  // An event of Object set to a bridge pair of this executor, through the
  // accessors Read / Write (event accessor calls) or the published Prop.
  struct TInstalled {
    TObject* Object;
    TClass Class;  // the class the accessors belong to
    void* Read;
    void* Write;
    const TPropInfo* Prop;
  };
  // Keyed by object, write accessor and published property.
  std::map<std::tuple<TObject*, void*, const TPropInfo*>, TInstalled> Installed;
  // A handler run by the bridge ended with an error: the class call that
  // fired the event fails when the host returns.
  bool HandlerFailed = false;
};

// The state of Exec; made and registered as a resource when Make is set
// (null when it cannot be made).
TKestClassState* ClassState(TKestExec& Exec, bool Make);
// Records an object a constructor made.
void RecordCreated(TKestExec& Exec, TObject* Object);
// Forgets an object the script freed.
void ForgetCreated(TKestExec& Exec, TObject* Object);
// Records that Exec set an event of Object to one of its bridge pairs.
void RecordInstalled(TKestExec& Exec, const TKestClassState::TInstalled& Event);

// Takes this executor's bridge pairs off every event recorded in S that
// still holds one, and forgets the records. Releasing is a binding being
// released (no longer among the executor's resources, still one of its
// pairs), or null. Runs when the first of the state and the bindings is
// released, so no pair outlives its binding.
void ResetInstalledEvents(TKestClassState& S, const TKestEventBinding* Releasing);
// Whether Method is a bridge pair of Exec (or of the binding Releasing).
bool IsOwnBridgePair(TKestExec& Exec, const TMethod& Method, const TKestEventBinding* Releasing);

// The marshalling record of host objects in class calls.
const TKestMarshal& ObjectMarshal();
// The marshalling record of event accessor calls: ResourcePointer values
// carry a method pointer (Res.Data = Code, Res.Data2 = Data).
const TKestMarshal& MethodMarshal();

// What the calls of one bound member decide once, when the module is
// loaded. Members belong to the importer, which may serve several
// executors; a binding belongs to one procedure entry of one executor's
// module and lives as long as that module (TKestMemberBindings).
struct TKestMemberBinding {
  const TKestRuntimeClass* Class = nullptr;  // the class the member was bound on
  // Its calls set their argument words straight from the values when the
  // convention passes them in registers (the marshaller takes the rest).
  uint8_t Convention = cvRegister;
  bool Registers = false;
  bool IsFree = false;     // the method Free (nil allowed, always counts as freeing)
  bool FreesSelf = false;  // Free or rfFreesSelf
  uint32_t Count = 0;      // accessors: the word count of the declaration
};

// A new binding owned by Exec's list of them (made on first need, one
// executor resource, released with the module); null when Exec is null.
TKestMemberBinding* NewMemberBinding(TKestExec* Exec);

// Binding of the call routines' procedure records: methods, constructors
// and accessors have Ext1 = the TKestRuntimeClassItem, Ext2 = their
// TKestMemberBinding; published properties Ext1 = the TPropInfo, Ext2 = the
// binding; nil, cast and compare Ext2 = the importer. The import
// declaration's remainder (flags, or the 4-byte count) stays in ExportDecl.

// The call routines.
bool ClassMethodCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool ClassConstructorCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool ClassAccessorReadCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool ClassAccessorWriteCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool ClassEventReadCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool ClassEventWriteCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool ClassPublishedReadCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool ClassPublishedWriteCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool ClassNilCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool ClassCastCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool ClassCompareCall(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);

// A member's call with the argument registers set straight from the values
// (Self first; the convention's words pass in registers, which the caller
// has checked): numbers other than Extended by value or by reference,
// String, PChar and host objects by value; no result, a number, a PChar, a
// String (the hidden reference) or an object. No answer, nothing called,
// when a value or the result needs the marshaller or the words do not fit
// the registers; else whether the result could be stored. Exceptions of the
// routine pass through (the result then holds what it left).
std::optional<bool> DirectMemberCall(void* Self, void* Code, uint8_t Convention, std::span<const TKestArg> Args,
                                     TKeValue* Result);

// The class record named by a module type's export name (the class the
// compiler gave the value), or null.
TClass ClassOfType(const TKestRuntimeClassImporter& Importer, const TKeTypeRec* Type);

// The object a stack value holds when it is a live instance of Class
// (Self: nil refused); nil answers true with Object null when AllowNil.
bool CheckObject(TKeValue* V, TClass Class, bool AllowNil, TObject*& Object);
// Every ResourcePointer among the Count parameters from Stack position From
// downwards holds a live instance of the class its type names, or nil where
// NilParams has the parameter's bit.
bool CheckObjectArgs(const TKestRuntimeClassImporter& Importer, TKeList* Stack, uint32_t From, uint32_t Count,
                     uint32_t NilParams);

// Stores an object reference into a ResourcePointer value (nil clears it).
// False, and V unchanged, when V is none or cannot be marked as holding an
// object (it lives outside a memory manager, or the manager has no room for
// one more routine).
bool StoreObject(TKeValue* V, TObject* Object);

}  // namespace kest
