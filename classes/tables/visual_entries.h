// Plain-call entries made from member functions, for the run-time halves
// of the visual tables: Entry<&TControl::Show> is a function
// void (TControl* Self) in the marshaller's native forms (kest_class_runtime.h),
// running the member under GuardHostCall.
//
// Native forms: bool and enumerations travel as uint32_t, strings by value
// as const char* (null reads as ""), a string result through the hidden
// std::string* after the arguments, objects as pointers. A read accessor is
// the getter's entry (index arguments are its parameters); a write accessor
// of a plain property is the setter's entry (the value its one parameter).
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "classes/kest_class_entry.h"
#include "classes/tables/entries.h"
#include "hostlib/kest_hostobject.h"

namespace kest {
namespace visualentry {

template <class T>
struct NativeOf {
  using type = T;
};
template <>
struct NativeOf<bool> {
  using type = uint32_t;
};
template <>
struct NativeOf<std::string> {
  using type = const char*;
};
template <class T>
requires std::is_enum_v<T>
struct NativeOf<T> {
  using type = uint32_t;
};
template <class T>
using Native = typename NativeOf<std::remove_cvref_t<T>>::type;

// A native argument as the member's parameter type.
template <class P, class N>
decltype(auto) FromNative(N V) {
  using T = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<T, std::string>) {
    return std::string(V != nullptr ? V : "");
  } else if constexpr (std::is_same_v<T, bool>) {
    return V != 0;
  } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<TObject, std::remove_pointer_t<T>>) {
    // Objects a member expects must be of its class (nil passes as nil).
    using O = std::remove_const_t<std::remove_pointer_t<T>>;
    return static_cast<T>(CheckedCast(const_cast<O*>(V), O::StaticClass()));
  } else {
    return static_cast<T>(V);
  }
}

template <class M>
struct Member;
template <class C, class R, class... P>
struct Member<R (C::*)(P...)> {
  using Class = C;
  using Result = R;
  using Params = std::tuple<P...>;
};
template <class C, class R, class... P>
struct Member<R (C::*)(P...) const> : Member<R (C::*)(P...)> {};

template <auto F, class Params = typename Member<decltype(F)>::Params>
struct Entry;

template <auto F, class... P>
struct Entry<F, std::tuple<P...>> {
  using C = typename Member<decltype(F)>::Class;
  using R = std::remove_cvref_t<typename Member<decltype(F)>::Result>;

  static Native<R> CallValue(C* Self, Native<P>... Args) {
    return GuardHostCall([&]() -> Native<R> {
      if constexpr (std::is_pointer_v<R>) {
        return (Self->*F)(FromNative<P>(Args)...);
      } else {
        return static_cast<Native<R>>((Self->*F)(FromNative<P>(Args)...));
      }
    });
  }
  static void CallVoid(C* Self, Native<P>... Args) {
    GuardHostCall([&] { (Self->*F)(FromNative<P>(Args)...); });
  }
  static void CallString(C* Self, Native<P>... Args, std::string* Out) {
    GuardHostCall([&] { *Out = (Self->*F)(FromNative<P>(Args)...); });
  }
};

}  // namespace visualentry

// The entry of member function F, with its native signature (checked at
// load time and at every call).
template <auto F>
TKestHostEntry Entry() {
  using E = visualentry::Entry<F>;
  if constexpr (std::is_void_v<typename E::R>) {
    return HostEntry(&E::CallVoid);
  } else if constexpr (std::is_same_v<typename E::R, std::string>) {
    return HostEntry(&E::CallString);
  } else {
    return HostEntry(&E::CallValue);
  }
}

// The same without a signature, for results no signature code describes
// (a record): the call marshaller refuses those calls itself.
template <auto F>
void* UncheckedEntry() {
  return reinterpret_cast<void*>(&visualentry::Entry<F>::CallValue);
}

// Event accessors of a control event slot: void (Object, TMethod* Handler)
// and void (Object, TMethod Handler).
template <class C, auto Get, auto Set>
struct EventEntries {
  static void Read(C* Self, TMethod* R) { *R = (Self->*Get)(); }
  static void Write(C* Self, TMethod V) { (Self->*Set)(V); }
};

// A plain constructor: an instance of the class the script named, in its
// default state.
inline TObject* NewInstanceEntry(TClass Class, uint32_t) {
  return GuardHostCall([&]() -> TObject* { return Class->NewInstance(); });
}

}  // namespace kest
