// Typed entries for the Bind... operations: the code address of a plain
// function together with its native signature, read off the function's C++
// type. A member bound with its signature is checked at load time (the
// module's parameter count and by-reference flags) and at every call (each
// argument's and the result's base type, each object's class), so a
// crafted module never hands host code a value of another kind.
//
//   Cls->BindMethod(HostEntry(&StringsAppend), "APPEND");
//   Cls->BindVirtualMethod(VirtualEntry<int32_t(TStrings*, const char*)>(Cls, TStrings::vmtAdd), "ADD");
//
// Signature codes (a result code, ':', one code per parameter after the
// object; constructors leave out the class and the allocation request):
//   i int32_t  u uint32_t  w uint16_t  c char or uint8_t  x long double
//   d double   s const char* / char* (a string)  o an object (its class kept)
//   m TMethod (an event handler by value)  M TMethod* (by reference)
//   I int32_t* (a var Integer)  v no result
// A void function whose last parameter is std::string* returns a string
// (result code s) through that hidden reference; a const char* result is a
// PChar (result code p), copied by the engine.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "hostlib/kest_hostobject.h"

namespace kest {

struct TKestHostEntry {
  void* Code = nullptr;
  std::string Signature;             // empty: unchecked
  std::vector<TClass> ParamClasses;  // per parameter: its class for 'o', else null
};

namespace entrydetail {

template <class T>
struct Code;
template <>
struct Code<int32_t> {
  static constexpr char C = 'i';
};
template <>
struct Code<uint32_t> {
  static constexpr char C = 'u';
};
template <>
struct Code<uint16_t> {
  static constexpr char C = 'w';
};
template <>
struct Code<int16_t> {
  static constexpr char C = 'w';
};
template <>
struct Code<char> {
  static constexpr char C = 'c';
};
template <>
struct Code<uint8_t> {
  static constexpr char C = 'c';
};
template <>
struct Code<long double> {
  static constexpr char C = 'x';
};
template <>
struct Code<double> {
  static constexpr char C = 'd';
};
template <>
struct Code<const char*> {
  static constexpr char C = 's';
};
template <>
struct Code<char*> {
  static constexpr char C = 's';
};
template <>
struct Code<TMethod> {
  static constexpr char C = 'm';
};
template <>
struct Code<TMethod*> {
  static constexpr char C = 'M';
};
template <>
struct Code<int32_t*> {
  static constexpr char C = 'I';
};
template <>
struct Code<std::string*> {
  static constexpr char C = '?';
};  // only as the hidden result
template <>
struct Code<void> {
  static constexpr char C = 'v';
};

template <class T>
constexpr bool IsObject = std::is_pointer_v<T>&& std::is_base_of_v<TObject, std::remove_cv_t<std::remove_pointer_t<T>>>;

template <class T>
void Append(TKestHostEntry& E) {
  if constexpr (IsObject<T>) {
    E.Signature += 'o';
    E.ParamClasses.push_back(std::remove_cv_t<std::remove_pointer_t<T>>::StaticClass());
  } else {
    E.Signature += Code<T>::C;
    E.ParamClasses.push_back(nullptr);
  }
}

template <class R>
constexpr char ResultCode() {
  if constexpr (IsObject<R>)
    return 'o';
  else if constexpr (std::is_same_v<R, const char*>)
    return 'p';  // a PChar result, copied by the engine
  else
    return Code<R>::C;
}

template <class... A>
struct Last {
  using Type = void;
};
template <class T>
struct Last<T> {
  using Type = T;
};
template <class T, class U, class... A>
struct Last<T, U, A...> : Last<U, A...> {};

template <class R, class... A>
TKestHostEntry Make(void* Address) {
  TKestHostEntry E;
  E.Code = Address;
  E.Signature = std::string(1, ResultCode<R>()) + ":";
  (Append<A>(E), ...);
  // A trailing std::string* of a void function is its string result.
  if constexpr (std::is_void_v<R> && std::is_same_v<typename Last<A...>::Type, std::string*>) {
    E.Signature[0] = 's';
    E.Signature.pop_back();
    E.ParamClasses.pop_back();
  }
  return E;
}

template <class F>
struct Virtual;
template <class R, class Self, class... A>
struct Virtual<R(Self, A...)> {
  static TKestHostEntry Get(void* Address) { return Make<R, A...>(Address); }
};
template <class R, class... A>
struct Virtual<R(TClass, uint32_t, A...)> {
  static TKestHostEntry Get(void* Address) { return Make<R, A...>(Address); }
};

}  // namespace entrydetail

// A method or accessor: the object first, then the parameters.
template <class R, class Self, class... A>
TKestHostEntry HostEntry(R (*Function)(Self*, A...)) {
  return entrydetail::Make<R, A...>(reinterpret_cast<void*>(Function));
}

// A constructor: the class, the allocation request, then the parameters.
template <class R, class... A>
TKestHostEntry ConstructorEntry(R (*Function)(TClass, uint32_t, A...)) {
  return entrydetail::Make<R, A...>(reinterpret_cast<void*>(Function));
}

// Slot Slot of Class's virtual-method table, whose entries have the
// function type F (object first; a constructor: class, allocation request).
template <class F>
TKestHostEntry VirtualEntry(TClass Class, size_t Slot) {
  return entrydetail::Virtual<F>::Get(Class != nullptr ? Class->VirtualEntry(Slot) : nullptr);
}

}  // namespace kest
