// Prepared calls (plan.h).

#include "dll/plan.h"

#include <cstring>

#include "dll/marshal_internal.h"

namespace kest::dll {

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
  FState = psGeneral;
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
  TNativeType Types[kMaxArgs + 1];
  uint32_t K = 0;
  if (FResultKind == rkString && FHiddenFirst) Types[K++] = ntPointer;
  for (uint32_t I = 0; I < Count; ++I) {
    const TKeValue* V = Items[N - 1 - HasResult - I];
    if (!V) return false;
    const TNativeType Number = NumberForm(V->Base);
    TArg& A = FArgs[I];
    A.Base = V->Base;
    if (Flags[1 + I] != 0) {
      // A var Extended needs an aligned copy and a var String a character
      // pointer to read back: the marshaller's conversion records do that.
      if (Number == ntVoid || Number == ntLongDouble) return false;
      A.Kind = akCell;
      Types[K++] = ntPointer;
    } else if (Number != ntVoid) {
      A.Kind = Number == ntLongDouble ? akExtended : akNumber;
      Types[K++] = Number;
    } else if (V->Base == btString || V->Base == btPChar) {
      A.Kind = akChars;
      Types[K++] = ntPointer;
    } else {
      return false;
    }
  }
  if (FResultKind == rkString && !FHiddenFirst) Types[K++] = ntPointer;
  try {
    FFlags.assign(Flags);
  } catch (...) {
    return false;
  }
  if (!FSignature.Prepare(Convention, Types, K, ResultType)) return false;
  FConvention = Convention;
  FCount = Count;
  FHasResult = HasResult;
  FState = psPlanned;
  return true;
}

std::optional<bool> TCallPlan::Run(const TKeList& Stack, void* Address) {
  // The result on top, then the first parameter, the last deepest.
  auto* const* Items = reinterpret_cast<TKeValue* const*>(Stack.Data());
  const uint32_t N = Stack.Count();
  TKeValue* Result = FHasResult ? Items[N - 1] : nullptr;
  if (FHasResult && (!Result || Result->Base != FResultBase)) return std::nullopt;
  const uint32_t First = N - 1 - FHasResult;  // used only when there are parameters
  TNativeSlot Slots[kMaxArgs + 1];
  std::string Text;  // the String result, assigned by the routine
  uint32_t K = 0;
  if (FResultKind == rkString && FHiddenFirst) Slots[K++].Ptr = &Text;
  for (uint32_t I = 0; I < FCount; ++I, ++K) {
    TKeValue* V = Items[First - I];
    if (!V || V->Base != FArgs[I].Base) return std::nullopt;
    TNativeSlot& S = Slots[K];
    switch (FArgs[I].Kind) {
      case akNumber: std::memcpy(S.Bytes, V->Raw, 8); break;
      case akExtended: S.Ext = GetExtended(V); break;
      case akChars: S.Ptr = const_cast<char*>(CharsOf(V->Str)); break;
      case akCell: S.Ptr = V->Raw; break;
    }
  }
  if (FResultKind == rkString && !FHiddenFirst) Slots[K++].Ptr = &Text;
  // As in the marshaller: a routine that throws fails the call, and what it
  // left in the result is stored all the same.
  TNativeSlot Returned{};
  bool Called = true;
  try {
    FSignature.Call(Address, Slots, Returned);
  } catch (...) {
    Called = false;
  }
  switch (FResultKind) {
    case rkNone: return Called;
    case rkNumber: return StoreNumber(Result, Returned) && Called;
    case rkPChar: {
      const char* P = static_cast<const char*>(Returned.Ptr);
      return KeStrTryAssign(Result->Str, P ? std::string_view(P) : std::string_view()) && Called;
    }
    case rkString: return KeStrTryAssign(Result->Str, Text) && Called;
  }
  return false;
}

}  // namespace kest::dll
