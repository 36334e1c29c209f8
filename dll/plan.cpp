// Prepared calls (plan.h).

#include "dll/plan.h"

#include <cstring>

#include "dll/marshal_internal.h"

namespace kest::dll {

// Calls a native routine with arguments taken straight from the script stack, working out the
// argument forms once and reusing them. The first usable call runs Make, which records the forms,
// flags and register positions or settles on the general path for good. Later calls with the same
// convention and flags go to Run, which checks the value types and then calls through
// CallRegisters or CallSlots. Run answers nothing only before the routine has been entered, so
// falling back to MarshalStackCallWith never calls it twice. The fallback keeps its own signature,
// FGeneral, leaving the planned FSignature untouched.
bool TCallPlan::StackCall(TKestExec* Caller, TKeList* Stack, void* Address, uint8_t Convention,
                          std::string_view Flags) {
  if (FState == psUnplanned && Caller && Stack && Address && !Flags.empty()) Make(*Stack, Convention, Flags);
  if (FState == psPlanned && Caller && Stack && Address && Convention == FConvention && SameFlags(Flags) &&
      Stack->Count() >= FCount + FHasResult)
    if (const std::optional<bool> Done = Run(*Stack, Address)) return *Done;
  return MarshalStackCallWith(Caller, Stack, std::nullopt, Address, Convention, Flags, 0, nullptr, &FGeneral);
}

bool TCallPlan::SameFlags(std::string_view Flags) const {
  if (Flags.size() != FFlags.size()) return false;
  for (size_t I = 0; I < Flags.size(); ++I)
    if (Flags[I] != FFlags[I]) return false;
  return true;
}

bool TCallPlan::Make(const TKeList& Stack, uint8_t Convention, std::string_view Flags) {
  // Set before any check, so each early return below leaves the plan general and StackCall does
  // not try to plan again.
  FState = psGeneral;
  // The first flag tells whether there is a result, the others are one per parameter, nonzero
  // meaning by reference. Flags of 1, 0, 1 give a result and two parameters, so the stack must
  // hold at least three entries.
  const bool HasResult = Flags[0] != 0;
  const auto Count = static_cast<uint32_t>(Flags.size() - 1);
  const uint32_t N = Stack.Count();
  if (!IsKnownConvention(Convention) || Count > kMaxArgs || N < Count + HasResult) return false;
  auto* const* Items = reinterpret_cast<TKeValue* const*>(Stack.Data());
  const TKeValue* Result = HasResult ? Items[N - 1] : nullptr;
  if (HasResult && !Result) return false;
  TNativeType ResultType = ntVoid;
  if (!Result) {
    FResultKind = rkNone;
  } else {
    ResultType = NumberForm(Result->Base);
    if (ResultType != ntVoid)
      FResultKind = rkNumber;
    else if (Result->Base == btPChar)
      FResultKind = rkPChar, ResultType = ntPointer;
    else if (Result->Base == btString)
      FResultKind = rkString;
    else
      return false;
    FResultBase = Result->Base;
  }
  FHiddenFirst = HiddenResultFirst(Convention);
  // One more than the parameters, for the hidden pointer of a String result.
  TNativeType Types[kMaxArgs + 1];
  uint32_t K = 0;
  if (FResultKind == rkString && FHiddenFirst) Types[K++] = ntPointer;
  for (uint32_t I = 0; I < Count; ++I) {
    // Parameters run downwards from below the result: with N = 5 and a result, parameter 0 is
    // Items[3] and parameter 1 is Items[2].
    const TKeValue* V = Items[N - 1 - HasResult - I];
    if (!V) return false;
    const TNativeType Number = NumberForm(V->Base);
    TArg& A = FArgs[I];
    A.Base = V->Base;
    if (Flags[1 + I] != 0) {
      // A var Extended needs an aligned copy and a var String a character
      // pointer to read back: the marshaller's conversion records do that.
      if (Number == ntVoid || Number == ntLongDouble) return false;
      // The routine gets the address of the value's own storage and writes there directly, so
      // nothing is copied back after the call.
      A.Kind = akCell;
      A.Type = ntPointer;
    } else if (Number != ntVoid) {
      A.Kind = Number == ntLongDouble ? akExtended : akNumber;
      A.Type = Number;
    } else if (V->Base == btString || V->Base == btPChar) {
      A.Kind = akChars;
      A.Type = ntPointer;
    } else {
      return false;
    }
    Types[K++] = A.Type;
  }
  if (FResultKind == rkString && !FHiddenFirst) Types[K++] = ntPointer;
  try {
    // The copy may allocate; a failure here leaves the plan general instead of letting the
    // exception out.
    FFlags.assign(Flags);
  } catch (...) {
    return false;
  }
  if (!FSignature.Prepare(Convention, Types, K, ResultType)) return false;
  FRegisters = FitsRegisters(Convention, Types, K, ResultType);
  if (FRegisters) {
    // Each class of word is numbered on its own, in argument order.
    uint8_t Ints = 0, Sses = 0;
    if (FResultKind == rkString && FHiddenFirst) FTextWord = Ints++;
    for (uint32_t I = 0; I < Count; ++I) {
      TArg& A = FArgs[I];
      // For an integer, a double and a pointer the words are integer 0, vector 0 and integer 1. A
      // hidden String pointer placed first takes integer 0 and moves the integer parameters up by
      // one.
      A.Word = (A.Type == ntFloat || A.Type == ntDouble) ? Sses++ : Ints++;
    }
    if (FResultKind == rkString && !FHiddenFirst) FTextWord = Ints++;
  }
  FResultType = ResultType;
  FConvention = Convention;
  FCount = Count;
  FHasResult = HasResult;
  // Set last, when every field that Run relies on is filled in.
  FState = psPlanned;
  return true;
}

std::optional<bool> TCallPlan::Run(const TKeList& Stack, void* Address) {
  // The result on top, then the first parameter, the last deepest.
  auto* const* Items = reinterpret_cast<TKeValue* const*>(Stack.Data());
  const uint32_t N = Stack.Count();
  TKeValue* Result = FHasResult ? Items[N - 1] : nullptr;
  if (FHasResult && (!Result || Result->Base != FResultBase)) return std::nullopt;
  // With the result as the only entry this wraps around, which does no harm because the parameter
  // loops then run zero times.
  const uint32_t First = N - 1 - FHasResult;  // used only when there are parameters
  for (uint32_t I = 0; I < FCount; ++I) {
    const TKeValue* V = Items[First - I];
    // The recorded forms hold only for the types seen when planning; another type sends this call
    // to the general path and keeps the plan.
    if (!V || V->Base != FArgs[I].Base) return std::nullopt;
  }
  std::string Text;  // the String result, assigned by the routine
  // As in the marshaller: a routine that throws fails the call, and what it
  // left in the result is stored all the same.
  TNativeSlot Returned{};
  bool Called = true;
  try {
    if (FRegisters)
      CallRegisters(Items, First, &Text, Address, Returned);
    else
      CallSlots(Items, First, &Text, Address, Returned);
  } catch (...) {
    Called = false;
  }
  switch (FResultKind) {
    case rkNone: return Called;
    // The store stands before Called so that it also happens after a throw; swapping the operands
    // would skip it.
    case rkNumber: return StoreNumber(Result, Returned) && Called;
    case rkPChar: {
      const char* P = static_cast<const char*>(Returned.Ptr);
      // A null pointer from the routine becomes an empty string.
      return KeStrTryAssign(Result->Str, P ? std::string_view(P) : std::string_view()) && Called;
    }
    case rkString: return KeStrTryAssign(Result->Str, Text) && Called;
  }
  return false;
}

void TCallPlan::CallRegisters(TKeValue* const* Items, uint32_t First, std::string* Text, void* Address,
                              TNativeSlot& Returned) const {
  TRegisterWords W;
  if (FResultKind == rkString) W.Ints[FTextWord] = reinterpret_cast<uintptr_t>(Text);
  for (uint32_t I = 0; I < FCount; ++I) {
    TKeValue* V = Items[First - I];
    const TArg& A = FArgs[I];
    uint64_t& Int = W.Ints[A.Word];
    switch (A.Type) {
      case ntU8: Int = V->U8; break;
      // Sign extension fills the whole register: -1 becomes a word with all 64 bits set.
      case ntS8: Int = static_cast<uint64_t>(int64_t{V->S8}); break;
      case ntU16: Int = V->U16; break;
      case ntS16: Int = static_cast<uint64_t>(int64_t{V->S16}); break;
      case ntU32: Int = V->U32; break;
      case ntS32: Int = static_cast<uint64_t>(int64_t{V->S32}); break;
      case ntS64: Int = static_cast<uint64_t>(V->S64); break;
      case ntFloat: W.Sses[A.Word] = FloatWord(V->F32); break;
      case ntDouble: W.Sses[A.Word] = V->F64; break;
      default:  // pointers
        Int = A.Kind == akCell ? reinterpret_cast<uintptr_t>(V->Raw) : reinterpret_cast<uintptr_t>(CharsOf(V->Str));
        break;
    }
  }
  // The result is read from the register class of its type. A routine without a result also takes
  // the integer branch, and Run ignores the word.
  if (FResultType == ntFloat || FResultType == ntDouble)
    Returned.F64 = CallForSse(Address, W);
  else
    Returned.U64 = CallForInt(Address, W);
}

void TCallPlan::CallSlots(TKeValue* const* Items, uint32_t First, std::string* Text, void* Address,
                          TNativeSlot& Returned) const {
  TNativeSlot Slots[kMaxArgs + 1];
  uint32_t K = 0;
  // Slots must follow the order in which Make listed the types, the hidden pointer included,
  // because the signature pairs them by position.
  if (FResultKind == rkString && FHiddenFirst) Slots[K++].Ptr = Text;
  for (uint32_t I = 0; I < FCount; ++I, ++K) {
    TKeValue* V = Items[First - I];
    TNativeSlot& S = Slots[K];
    switch (FArgs[I].Kind) {
      // Eight bytes are copied whatever the number's width; the call reads only as many as the
      // prepared type has.
      case akNumber: std::memcpy(S.Bytes, V->Raw, 8); break;
      case akExtended: S.Ext = GetExtended(V); break;
      case akChars: S.Ptr = const_cast<char*>(CharsOf(V->Str)); break;
      case akCell: S.Ptr = V->Raw; break;
    }
  }
  if (FResultKind == rkString && !FHiddenFirst) Slots[K++].Ptr = Text;
  FSignature.Call(Address, Slots, Returned);
}

}  // namespace kest::dll
