// Prepared calls: what a bound routine's calls have in common, decided once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dll/native.h"
#include "exec/kest_exec.h"

namespace kest::dll {

// The call plan of one bound routine. The first call with a given convention
// and flags text fixes, from the values it brings, the native form of every
// argument and of the result and prepares the platform signature; every
// later call whose values have the same base types runs from the plan: the
// argument words are read straight from the values on the stack, the routine
// is called and the result stored, with nothing allocated and nothing parsed.
//
// Planned forms: numbers by value, String and PChar by value (their
// characters), numbers other than Extended by reference (their cell), and
// no result, a number, a PChar or a String (the hidden reference). Any other
// argument or result (records, arrays, variants, host objects, var Strings,
// var Extendeds) and any call whose types differ from the plan's go through
// the general marshaller, with the same answers and write-back.
//
// A plan is not changed once made, so a routine re-entered from its own
// callback finds the plan it is running from.
class TCallPlan {
 public:
  TCallPlan() = default;
  TCallPlan(const TCallPlan&) = delete;
  TCallPlan& operator=(const TCallPlan&) = delete;

  // MarshalStackCall without Self, skipped entries or object marshalling,
  // through the plan when it fits.
  bool StackCall(TKestExec* Caller, TKeList* Stack, void* Address, uint8_t Convention, std::string_view Flags);

 private:
  enum TArgKind : uint8_t {
    akNumber,    // the value's payload word
    akExtended,  // a long double made from the value's 10 bytes
    akChars,     // the characters of a String or PChar
    akCell,      // a var number: the address of the value's payload
  };
  enum TResultKind : uint8_t { rkNone, rkNumber, rkPChar, rkString };
  enum TState : uint8_t { psUnplanned, psPlanned, psGeneral };
  // The most arguments a plan takes; routines with more use the marshaller.
  static constexpr uint32_t kMaxArgs = 12;

  struct TArg {
    uint8_t Base;
    TArgKind Kind;
    TNativeType Type;  // the native form
    uint8_t Word;      // register calls: the index of its integer or vector word
  };

  // Makes the plan from this call's values (Flags not empty); false when
  // they need the general marshaller, which then takes every call.
  bool Make(const TKeList& Stack, uint8_t Convention, std::string_view Flags);
  // The call from the plan (the stack holds the entries Flags ask for): no
  // answer when a value's type is not the plan's (nothing was called), else
  // MarshalCall's answer.
  std::optional<bool> Run(const TKeList& Stack, void* Address);
  // The routine called with the arguments of Params (in declaration order,
  // each found at First - I of Items) and the hidden String result Text.
  void CallRegisters(TKeValue* const* Items, uint32_t First, std::string* Text, void* Address,
                     TNativeSlot& Returned) const;
  void CallSlots(TKeValue* const* Items, uint32_t First, std::string* Text, void* Address, TNativeSlot& Returned) const;
  bool SameFlags(std::string_view Flags) const;

  TState FState = psUnplanned;
  uint8_t FConvention = 0;
  uint8_t FResultBase = 0;
  TResultKind FResultKind = rkNone;
  bool FHiddenFirst = false;
  bool FHasResult = false;
  bool FRegisters = false;  // made as a register call
  uint8_t FTextWord = 0;    // register calls: the integer word of the hidden String result
  uint32_t FCount = 0;
  std::string FFlags;
  TArg FArgs[kMaxArgs] = {};
  TNativeType FResultType = ntVoid;
  TNativeSignature FSignature;
  // The general marshaller's signature, for the calls the plan does not take.
  TNativeSignature FGeneral;
};

}  // namespace kest::dll
