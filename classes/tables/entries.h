// Helpers of the plain-call entries the run-time tables bind: every entry
// runs its body under GuardHostCall (a host exception becomes the pending
// host error, which fails the script's call) and takes the marshaller's
// native forms (kest_class_runtime.h, dll/kest_dll.h).
#pragma once

#include <string>

#include "classes/kest_class_entry.h"
#include "hostlib/kest_hosterror.h"
#include "hostlib/kest_hostobject.h"

namespace kest {

inline std::string Str(const char* S) { return S != nullptr ? std::string(S) : std::string(); }

// An object argument that the routine behind needs: nil raises
// EInvalidOperation instead of reaching it.
template <class T>
T* Need(T* Object) {
  if (Object == nullptr) throw EInvalidOperation("Object expected");
  return Object;
}

// The address of a plain function, for bindings without a signature.
template <class F>
void* Code(F* Function) {
  return reinterpret_cast<void*>(Function);
}

// The code of slot Slot in Class's virtual-method table.
inline void* SlotCode(TClass Class, size_t Slot) { return Class->VirtualEntry(Slot); }

}  // namespace kest
