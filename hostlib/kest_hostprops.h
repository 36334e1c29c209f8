// Building published-property tables from member functions, for the authors
// of host classes (in a .cpp, next to the class record):
//
//   constexpr TPropInfo kProps[] = {
//       OrdProp<TComponent, &TComponent::Tag, &TComponent::SetTag>("Tag", "Longint"),
//       StrProp<TComponent, &TComponent::Name, &TComponent::SetName>("Name", "string"),
//       MethodProp<TStringList, &TStringList::OnChange, &TStringList::SetOnChange>("OnChange", "TNotifyEvent"),
//   };
//
// Get is a member function without parameters; Set, when given, a member
// function of one parameter (nullptr, the default, makes the property
// read-only). Ordinal values convert with static_cast (bool, enumerations and
// integers); an object property's ObjectClass is the getter's result class, and
// SetObjectProp checks every value against it before the setter runs.
#pragma once

#include <type_traits>

#include "hostlib/kest_hostobject.h"

namespace kest {
namespace propdetail {
template <class M>
struct SetterArg;
template <class C, class A>
struct SetterArg<void (C::*)(A)> {
  using type = std::remove_cvref_t<A>;
};
template <class M>
struct GetterResult;
template <class C, class R>
struct GetterResult<R (C::*)() const> {
  using type = std::remove_cvref_t<R>;
};
template <class C, class R>
struct GetterResult<R (C::*)()> {
  using type = std::remove_cvref_t<R>;
};
template <auto Set>
constexpr bool HasSetter = !std::is_same_v<decltype(Set), std::nullptr_t>;
}  // namespace propdetail

template <class C, auto Get, auto Set = nullptr>
constexpr TPropInfo OrdProp(const char* Name, const char* TypeName) {
  TPropInfo P{.Name = Name, .Kind = pkOrdinal, .TypeName = TypeName};
  P.GetOrd = [](TObject* O) -> int64_t { return static_cast<int64_t>((static_cast<C*>(O)->*Get)()); };
  if constexpr (propdetail::HasSetter<Set>) {
    P.SetOrd = [](TObject* O, int64_t V) {
      using A = typename propdetail::SetterArg<decltype(Set)>::type;
      (static_cast<C*>(O)->*Set)(static_cast<A>(V));
    };
  }
  return P;
}

template <class C, auto Get, auto Set = nullptr>
constexpr TPropInfo FloatProp(const char* Name, const char* TypeName) {
  TPropInfo P{.Name = Name, .Kind = pkFloat, .TypeName = TypeName};
  P.GetFloat = [](TObject* O) -> long double { return static_cast<long double>((static_cast<C*>(O)->*Get)()); };
  if constexpr (propdetail::HasSetter<Set>) {
    P.SetFloat = [](TObject* O, long double V) {
      using A = typename propdetail::SetterArg<decltype(Set)>::type;
      (static_cast<C*>(O)->*Set)(static_cast<A>(V));
    };
  }
  return P;
}

template <class C, auto Get, auto Set = nullptr>
constexpr TPropInfo StrProp(const char* Name, const char* TypeName) {
  TPropInfo P{.Name = Name, .Kind = pkString, .TypeName = TypeName};
  P.GetStr = [](TObject* O) -> std::string { return (static_cast<C*>(O)->*Get)(); };
  if constexpr (propdetail::HasSetter<Set>) {
    P.SetStr = [](TObject* O, const std::string& V) { (static_cast<C*>(O)->*Set)(V); };
  }
  return P;
}

template <class C, auto Get, auto Set = nullptr>
constexpr TPropInfo ObjProp(const char* Name, const char* TypeName) {
  using T = std::remove_pointer_t<typename propdetail::GetterResult<decltype(Get)>::type>;
  TPropInfo P{.Name = Name, .Kind = pkObject, .TypeName = TypeName, .ObjectClass = &T::StaticClass};
  P.GetObj = [](TObject* O) -> TObject* { return (static_cast<C*>(O)->*Get)(); };
  if constexpr (propdetail::HasSetter<Set>) {
    P.SetObj = [](TObject* O, TObject* V) { (static_cast<C*>(O)->*Set)(static_cast<T*>(V)); };
  }
  return P;
}

template <class C, auto Get, auto Set = nullptr>
constexpr TPropInfo MethodProp(const char* Name, const char* TypeName) {
  TPropInfo P{.Name = Name, .Kind = pkMethod, .TypeName = TypeName};
  P.GetMethod = [](TObject* O) -> TMethod { return (static_cast<C*>(O)->*Get)(); };
  if constexpr (propdetail::HasSetter<Set>) {
    P.SetMethod = [](TObject* O, const TMethod& V) { (static_cast<C*>(O)->*Set)(V); };
  }
  return P;
}

}  // namespace kest
