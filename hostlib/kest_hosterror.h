// Errors of the host class library, and the guard that keeps them from
// crossing a plain-call boundary.
//
// The library reports every failure by throwing one of the exception classes
// below (the names and texts are those users of such a class library know:
// EStringListError "List index out of bounds (5)", EReadError "Stream read
// error", ...). Member functions may throw; nothing else in the library does.
//
// Code that is reached through a plain C call (a virtual-method table entry
// called by the engine's call marshaller, an event handler) must not let an
// exception unwind through the caller's frames. Such code runs its body under
// GuardHostCall: an exception is caught, kept as the thread's pending host
// error, and the call answers a zero result. The caller takes the error with
// TakeHostCallError right after the call and turns it into its own failure.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace kest {

// The root of the library's exceptions. Message() is the text; ClassName()
// the exception's class name as scripts and hosts show it.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
  std::string Message() const { return what(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }
};

#define KEST_HOST_EXCEPTION(Name, Base)                               \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

KEST_HOST_EXCEPTION(EAbstractError, Exception);         // an abstract method was called
KEST_HOST_EXCEPTION(EInvalidCast, Exception);           // checked class conversion failed
KEST_HOST_EXCEPTION(EConvertError, Exception);          // Assign between unrelated classes, bad number text
KEST_HOST_EXCEPTION(EInvalidOperation, Exception);      // an operation the object's state does not allow
KEST_HOST_EXCEPTION(EPropertyError, Exception);         // unknown or read-only published property
KEST_HOST_EXCEPTION(EPropertyConvertError, Exception);  // published property used with the wrong kind
KEST_HOST_EXCEPTION(EListError, Exception);             // index out of bounds in a list
KEST_HOST_EXCEPTION(EStringListError, EListError);      // TStrings / TStringList
KEST_HOST_EXCEPTION(EBitsError, Exception);             // TBits index out of range
KEST_HOST_EXCEPTION(EComponentError, Exception);        // component names, ownership
KEST_HOST_EXCEPTION(EStreamError, Exception);           // streams
KEST_HOST_EXCEPTION(EFCreateError, EStreamError);       // a file cannot be created
KEST_HOST_EXCEPTION(EFOpenError, EStreamError);         // a file cannot be opened
KEST_HOST_EXCEPTION(EReadError, EStreamError);          // ReadBuffer got fewer bytes than asked
KEST_HOST_EXCEPTION(EWriteError, EStreamError);         // WriteBuffer wrote fewer bytes than asked
KEST_HOST_EXCEPTION(EResNotFound, Exception);           // no such resource (there are none here)
KEST_HOST_EXCEPTION(EParserError, Exception);           // TParser syntax error, "... on line N"

// The text "ClassName: Message" for any exception the library or the C++
// run-time library throws (std::bad_alloc becomes "EOutOfMemory: Out of
// memory"); for diagnostics at a boundary.
std::string DescribeException(const std::exception_ptr& E);

// Stores E as the calling thread's pending host error (replacing an older one).
void SetHostCallError(std::exception_ptr E) noexcept;
// Answers the pending host error and clears it; null when there is none.
std::exception_ptr TakeHostCallError() noexcept;

// Runs Body and answers its result. An exception leaving Body is kept as the
// pending host error and the answer is a value-initialised result (0, false,
// nullptr). Use it for every body that a plain C call reaches.
template <class F>
auto GuardHostCall(F&& Body) noexcept -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  try {
    if constexpr (std::is_void_v<R>) {
      Body();
    } else {
      return Body();
    }
  } catch (...) {
    SetHostCallError(std::current_exception());
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace kest
