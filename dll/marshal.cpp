// The call marshaller: script values in, native call, results and var
// arguments back.

#include <cstring>

#include "dll/marshal_internal.h"

namespace kest {

using namespace dll;

namespace dll {

// Signed bytes and words are sign-extended, unsigned ones zero-extended, as
// the C ABI expects (libffi does it by the type).
TNativeType NumberForm(uint8_t Base) {
  // ntVoid doubles as the answer "not a number": PrepareResult and PlaceByValue ask here first and
  // turn to their own switch over strings, records and the like only when they get it. A base type
  // added here therefore bypasses those switches.
  switch (Base) {
    case btU8: return ntU8;
    case btS8: return ntS8;
    case btU16: return ntU16;
    case btS16: return ntS16;
    case btU32: return ntU32;
    case btS32: return ntS32;
    case btSingle: return ntFloat;
    case btDouble: return ntDouble;
    case btExtended: return ntLongDouble;
    case btS64: return ntS64;
    default: return ntVoid;
  }
}

// Reads the union member of R's own width, so R->Base must still be the type from which
// PrepareResult chose the return form. Extended goes through SetExtended because its cell payload
// is 10 bytes, not a whole long double.
bool StoreNumber(TKeValue* R, const TNativeSlot& Returned) {
  switch (R->Base) {
    case btU8: R->U8 = Returned.U8; break;
    case btS8: R->S8 = Returned.S8; break;
    case btU16: R->U16 = Returned.U16; break;
    case btS16: R->S16 = Returned.S16; break;
    case btU32: R->U32 = Returned.U32; break;
    case btS32: R->S32 = Returned.S32; break;
    case btSingle: R->F32 = Returned.F32; break;
    case btDouble: R->F64 = Returned.F64; break;
    case btExtended: SetExtended(R, Returned.Ext); break;
    case btS64: R->S64 = Returned.S64; break;
    default: return false;
  }
  return true;
}

// Runs on each way out of MarshalCallWith, exceptions included, so failing paths need no cleanup
// of their own. Each HoldString is matched by one release, also when one string was held several
// times.
TMarshaller::~TMarshaller() {
  for (TKeStr* S : FHeldStrings) KeStrRelease(S);
  HostVariantClear(&FResultVariant);
}

TNativeSlot& TMarshaller::Push(TNativeType T) {
  FTypes.Push(T);
  FSlots.Push(TNativeSlot{});
  return FSlots[FSlots.Count() - 1];
}

// Takes a reference of its own, so characters whose address lies inside an image or open array
// outlive a reassignment of the script's string during the call.
void TMarshaller::HoldString(TKeStr* S) {
  if (!S) return;
  FHeldStrings.push_back(KeStrAddRef(S));
}

// Each record is allocated separately, so it stays put when FConversions grows. Native code is
// handed addresses inside it (&C.Ext, &C.Chars, &C.Variant), which must hold until the write-back.
TConversion& TMarshaller::NewConversion(TConversion::TKind Kind, TKeValue* Value, bool ByRef) {
  FConversions.push_back(std::make_unique<TConversion>(Kind));
  TConversion& C = *FConversions.back();
  C.Value = Value;
  C.ByRef = ByRef;
  return C;
}

// Must run before any placing: PlaceHiddenResult and StoreResult act on FForm, and Call passes on
// FResultType. Forms that travel through a hidden reference keep ntVoid, since the routine then
// returns nothing in the native sense.
bool TMarshaller::PrepareResult(TKeValue* Result) {
  FResult = Result;
  if (!Result) {
    FForm = rfNone;
    FResultType = ntVoid;
    return true;
  }
  const TNativeType Number = NumberForm(Result->Base);
  if (Number != ntVoid) {
    FForm = rfValue;
    FResultType = Number;
    return true;
  }
  FResultType = ntVoid;
  switch (Result->Base) {
    case btPChar:
      FForm = rfPChar;
      FResultType = ntPointer;
      return true;
    case btString: FForm = rfString; return true;
    case btVariant: FForm = rfVariant; return true;
    case btResourcePointer:
      // The routine needed later is checked now, so a result that could not be taken back is
      // refused before native code has run.
      if (!FMarshal) return false;
      if (FMarshal->ResultByValue) {
        if (!FMarshal->Result) return false;
        FForm = rfObjectValue;
        FResultType = ntPointer;
      } else {
        if (!FMarshal->ByRef) return false;
        FForm = rfObjectRef;
      }
      return true;
    default: return false;
  }
}

// Adds one pointer word for the three reference forms and nothing for the others, so
// MarshalCallWith can call it without looking at the form.
bool TMarshaller::PlaceHiddenResult() {
  switch (FForm) {
    case rfString: PlaceWord(&FResultString); return true;
    case rfVariant: PlaceWord(&FResultVariant); return true;
    case rfObjectRef: {
      void* Word = nullptr;
      if (!FMarshal->ByRef(*FMarshal, FResult, Word)) return false;
      PlaceWord(Word);
      return true;
    }
    default: return true;
  }
}

bool TMarshaller::PlaceArgument(const TKestArg& Arg) {
  if (!Arg.Value) return false;
  return Arg.ByRef ? PlaceByRef(Arg.Value) : PlaceByValue(Arg.Value);
}

bool TMarshaller::PlaceByValue(TKeValue* V) {
  const TNativeType Number = NumberForm(V->Base);
  if (Number != ntVoid) {
    TNativeSlot& S = Push(Number);
    // The long double is rebuilt from its cell. Every other number is copied as 8 raw bytes
    // whatever its width; the type pushed with the slot says how many count, so for a U8 only the
    // first byte matters.
    if (Number == ntLongDouble)
      S.Ext = GetExtended(V);
    else
      std::memcpy(S.Bytes, V->Raw, 8);
    return true;
  }
  switch (V->Base) {
    case btString:
    case btPChar: PlaceWord(const_cast<char*>(CharsOf(V->Str))); return true;
    case btRecord:
    case btArray:
    case btVariant: return PlaceConverted(V, false);
    case btResourcePointer: return PlaceResource(V);
    default: return false;
  }
}

// Records, arrays and variants travel through a conversion record, which
// writes them back after the call when they were passed by reference.
bool TMarshaller::PlaceConverted(TKeValue* V, bool ByRef) {
  switch (V->Base) {
    case btRecord: {
      TConversion& C = NewConversion(TConversion::ckImage, V, ByRef);
      if (!BuildImage(*this, C, V)) return false;
      // The address is taken only after BuildImage is done, because appending to Bytes can move
      // the buffer.
      PlaceWord(C.Bytes.data());
      return true;
    }
    case btArray: {
      TConversion& C = NewConversion(TConversion::ckOpenArray, V, ByRef);
      if (!BuildOpenArray(*this, C, V)) return false;
      PlaceWord(C.Bytes.data());
      // One script array becomes two native arguments. Three elements give a high of 2, an empty
      // array gives -1; BuildOpenArray has refused counts above INT32_MAX, so the cast keeps the
      // value.
      Push(ntS32).S32 = static_cast<int32_t>(C.Count) - 1;
      return true;
    }
    case btVariant: {
      TConversion& C = NewConversion(TConversion::ckHostVariant, V, ByRef);
      if (!MakeHostVariant(V, C.Variant)) return false;
      PlaceWord(&C.Variant);
      return true;
    }
    default: return false;
  }
}

// 1 to 8 bytes travel as one integer word, 9 to 16 as two.
bool TMarshaller::PlaceResource(TKeValue* V) {
  if (!FMarshal || !FMarshal->ByValue) return false;
  unsigned char Bytes[kMaxMarshalBytes] = {};
  const uint32_t N = FMarshal->ByValue(*FMarshal, V, Bytes);
  if (N == 0 || N > kMaxMarshalBytes) return false;
  // Either way it is a single slot: 8 bytes go as ntU64, 12 or 16 as one ntWords2 entry holding
  // both words.
  TNativeSlot& S = Push(N <= 8 ? ntU64 : ntWords2);
  std::memcpy(S.Bytes, Bytes, N);
  return true;
}

// Numbers of up to 8 bytes pass the address of the script's own cell, so the routine changes the
// value directly and no conversion record is needed. The remaining types pass a temporary or a
// word from the marshal record. PChar has no by-reference form and fails.
bool TMarshaller::PlaceByRef(TKeValue* V) {
  switch (V->Base) {
    case btU8:
    case btS8:
    case btU16:
    case btS16:
    case btU32:
    case btS32:
    case btSingle:
    case btDouble:
    case btS64:
      // The payload sits at a pointer-aligned offset of its cell: aligned
      // for every type up to 8 bytes.
      PlaceWord(V->Raw);
      return true;
    case btExtended: {
      // A long double needs 16-byte alignment, which cells do not have.
      TConversion& C = NewConversion(TConversion::ckExtended, V, true);
      C.Ext = GetExtended(V);
      PlaceWord(&C.Ext);
      return true;
    }
    case btString: {
      TConversion& C = NewConversion(TConversion::ckString, V, true);
      // Passed keeps the original pointer while the routine sees only Chars; WriteBack compares
      // the two to learn whether another string was stored.
      C.Passed = CharsOf(V->Str);
      C.Chars = const_cast<char*>(C.Passed);
      PlaceWord(&C.Chars);
      return true;
    }
    case btRecord:
    case btArray:
    case btVariant: return PlaceConverted(V, true);
    case btResourcePointer: {
      if (!FMarshal || !FMarshal->ByRef) return false;
      void* Word = nullptr;
      // No conversion record is made: what the routine does through Word is final, and Finish has
      // nothing to read back for this argument.
      if (!FMarshal->ByRef(*FMarshal, V, Word)) return false;
      PlaceWord(Word);
      return true;
    }
    default: return false;
  }
}

// With a Signature, the prepared description lives in the caller's object and can serve later
// calls; without one, CallNative gets the types afresh. An exception from the routine stops here
// and becomes false, which lets MarshalCallWith go on to Finish.
bool TMarshaller::Call(uint8_t Convention, void* Address, TNativeSignature* Signature) {
  try {
    if (!Signature)
      return CallNative(Convention, Address, FTypes.Data(), FSlots.Data(), FSlots.Count(), FResultType, FReturned);
    if (!Signature->Prepare(Convention, FTypes.Data(), FTypes.Count(), FResultType)) return false;
    Signature->Call(Address, FSlots.Data(), FReturned);
    return true;
  } catch (...) {
    return false;
  }
}

bool TMarshaller::StoreResult() {
  TKeValue* R = FResult;
  switch (FForm) {
    case rfNone:
    // The routine has already written an object result through the hidden word.
    case rfObjectRef: return true;
    case rfValue: return StoreNumber(R, FReturned);
    case rfPChar: {
      // A null pointer is mapped to an empty view first, as a string_view must not be built from
      // null.
      const char* P = static_cast<const char*>(FReturned.Ptr);
      return KeStrTryAssign(R->Str, P ? std::string_view(P) : std::string_view());
    }
    case rfString: return KeStrTryAssign(R->Str, FResultString);
    case rfVariant: return ReadHostVariant(FExec, FResultVariant, R);
    case rfObjectValue: return FMarshal->Result(*FMarshal, R, FReturned.Ptr);
  }
  return false;
}

bool TMarshaller::WriteBack(TConversion& C) {
  if (!C.ByRef) return true;  // by value: nothing comes back
  switch (C.Kind) {
    case TConversion::ckExtended: SetExtended(C.Value, C.Ext); return true;
    case TConversion::ckString:
      // Only a pointer the routine replaced is read; the engine neither
      // frees nor keeps it.
      if (C.Chars == C.Passed) return true;
      return KeStrTryAssign(C.Value->Str, C.Chars ? std::string_view(C.Chars) : std::string_view());
    case TConversion::ckImage: return WriteBackImage(*this, C);
    case TConversion::ckOpenArray: return WriteBackOpenArray(*this, C);
    case TConversion::ckHostVariant: return ReadHostVariant(FExec, C.Variant, C.Value);
  }
  return false;
}

bool TMarshaller::Finish() {
  bool Ok = StoreResult();
  // WriteBack stands before "&& Ok" so that it runs even after an earlier failure; one value that
  // cannot be stored does not cost the others theirs. The order is last to first: if one string is
  // passed as two var arguments and both are changed, the text from the earlier argument is stored
  // last and remains.
  for (size_t I = FConversions.size(); I-- > 0;) Ok = WriteBack(*FConversions[I]) && Ok;
  return Ok;
}

// The order of placing is the native argument order. With Self, a String result and one argument,
// cvCdecl gives Self, result reference, argument; cvRegister gives Self, argument, result
// reference. Signature may be null; otherwise it is the caller's and outlives this call.
bool MarshalCallWith(TKestExec* Caller, std::optional<void*> Self, void* Address, uint8_t Convention,
                     std::span<const TKestArg> Args, TKeValue* Result, const TKestMarshal* Marshal,
                     TNativeSignature* Signature) {
  if (!Caller || !Address || !IsKnownConvention(Convention)) return false;
  // Conversions may allocate, and a marshalling record's routines are host
  // code: whatever they throw ends the call here, every temporary released.
  try {
    TMarshaller M(Caller, Marshal);
    if (!M.PrepareResult(Result)) return false;
    const bool ResultFirst = HiddenResultFirst(Convention);
    if (Self) M.PlaceWord(*Self);
    if (ResultFirst && !M.PlaceHiddenResult()) return false;
    for (const TKestArg& A : Args)
      if (!M.PlaceArgument(A)) return false;
    if (!ResultFirst && !M.PlaceHiddenResult()) return false;
    const bool Called = M.Call(Convention, Address, Signature);
    // The records are written back even when the routine failed: what it
    // stored before throwing is kept.
    const bool Stored = M.Finish();
    return Called && Stored;
  } catch (...) {
    return false;
  }
}

bool MarshalStackCallWith(TKestExec* Caller, TKeList* Stack, std::optional<void*> Self, void* Address,
                          uint8_t Convention, std::string_view Flags, uint32_t Skip, const TKestMarshal* Marshal,
                          TNativeSignature* Signature) {
  if (Flags.empty() || !Stack) return false;
  const uint32_t N = Stack->Count();
  const bool HasResult = Flags[0] != 0;
  const uint64_t Params = Flags.size() - 1;
  // Summed in 64 bits, so a huge Skip cannot wrap around and pass the depth check. With 5 entries,
  // a result, Skip 1 and two parameters, Below is 2: the result is entry 4, entry 3 is skipped,
  // the parameters are entries 2 and 1, and entry 0 is left alone.
  const uint64_t Below = uint64_t{HasResult} + Skip;  // entries above the first parameter
  if (uint64_t{N} < Below + Params) return false;
  TInlineList<TKestArg, 16> Args;
  for (uint32_t I = 0; I < Params; ++I) {
    auto* V = static_cast<TKeValue*>(Stack->GetItem(N - 1 - static_cast<uint32_t>(Below) - I));
    // Flags are compared as byte values, so the digit '0' would count as by reference. A null V is
    // let through here and refused by PlaceArgument.
    Args.Push(TKestArg{V, Flags[1 + I] != 0});
  }
  TKeValue* Result = HasResult ? static_cast<TKeValue*>(Stack->GetItem(N - 1)) : nullptr;
  // Has to be refused here, because MarshalCallWith takes a null Result to mean a routine without
  // one.
  if (HasResult && !Result) return false;
  return MarshalCallWith(Caller, Self, Address, Convention, std::span<const TKestArg>(Args.Data(), Args.Count()),
                         Result, Marshal, Signature);
}

}  // namespace dll

bool MarshalCall(TKestExec* Caller, std::optional<void*> Self, void* Address, uint8_t Convention,
                 std::span<const TKestArg> Args, TKeValue* Result, const TKestMarshal* Marshal) {
  // No signature is kept: the call is described anew each time.
  return MarshalCallWith(Caller, Self, Address, Convention, Args, Result, Marshal, nullptr);
}

bool MarshalStackCall(TKestExec* Caller, TKeList* Stack, std::optional<void*> Self, void* Address, uint8_t Convention,
                      std::string_view Flags, uint32_t Skip, const TKestMarshal* Marshal) {
  return MarshalStackCallWith(Caller, Stack, Self, Address, Convention, Flags, Skip, Marshal, nullptr);
}

}  // namespace kest
