// The call routines of bound class members: methods, constructors, property
// and event accessors, published properties, and the nil, cast and compare
// helpers. Each reads its arguments from the stack list (the result at n-1),
// checks the stack's height and every object it is given, calls the host
// (with the argument registers set straight from the values where they
// suffice, else through the marshaller) and answers false, making the call fail with
// erCouldNotCallProc, whenever anything is amiss: nothing a module or a host
// exception does gets past it.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "classes/runtime_internal.h"

namespace kest {

namespace {

TKeValue* At(TKeList* Stack, uint32_t Index) { return static_cast<TKeValue*>(Stack->GetItem(Index)); }

const TKestRuntimeClassItem* ItemOf(const TKeProcRec* P) { return static_cast<const TKestRuntimeClassItem*>(P->Ext1); }
const TKestMemberBinding* BindingOf(const TKeProcRec* P) { return static_cast<const TKestMemberBinding*>(P->Ext2); }
const TKestRuntimeClass* ClassOf(const TKeProcRec* P) {
  const TKestMemberBinding* B = BindingOf(P);
  return B != nullptr ? B->Class : nullptr;
}

// A ResourcePointer the host wrote through a reference is marked as a host
// object only when it holds one.
void Normalize(TKeValue* V) {
  if (V == nullptr || V->Base != btResourcePointer) return;
  const TKeResourceProc Proc = GetResourceProc(V);
  if (V->Res.Data == nullptr || Proc == nullptr || Proc == &HostObjectProc)
    StoreObject(V, static_cast<TObject*>(V->Res.Data));
}

TKeTypeRec* FixedType(uint8_t Base) {
  static TKeTypeRec U32{btU32}, Res{btResourcePointer};
  return Base == btU32 ? &U32 : &Res;
}

// A value that lives outside the memory manager, for arguments the call
// routines make themselves (never destroyed: the marshaller only reads and
// writes payloads).
TKeValue LocalValue(uint8_t Base) {
  TKeValue V{};
  SetValueType(&V, FixedType(Base));
  return V;
}

// Runs Body, turning any exception into a failed call.
template <class F>
bool Guarded(TKestExec* Caller, F&& Body) noexcept {
  try {
    // Only a handler that fails during this call counts. The state found
    // here stays: the executor is running, so nothing releases it.
    TKestClassState* S = ClassState(*Caller, false);
    if (S != nullptr) S->HandlerFailed = false;
    const bool Called = Body();
    const bool HostFailed = TakeHostCallError() != nullptr;
    if (S == nullptr) S = ClassState(*Caller, false);  // made during the call
    const bool HandlerFailed = S != nullptr && S->HandlerFailed;
    if (S != nullptr) S->HandlerFailed = false;
    return Called && !HostFailed && !HandlerFailed;
  } catch (...) {
    TakeHostCallError();
    return false;
  }
}

// The arguments of one call, held inline up to a count no bound member
// exceeds (a crafted accessor may still declare 256 words).
class TArgList {
 public:
  void Push(TKeValue* V, bool ByRef) {
    if (FCount < kInline) {
      FInline[FCount++] = {V, ByRef};
      return;
    }
    if (FMore.empty()) FMore.assign(FInline, FInline + kInline);
    FMore.push_back({V, ByRef});
    ++FCount;
  }
  std::span<const TKestArg> Span() const {
    return FCount <= kInline ? std::span<const TKestArg>(FInline, FCount) : std::span<const TKestArg>(FMore);
  }

 private:
  static constexpr uint32_t kInline = 8;
  TKestArg FInline[kInline];
  std::vector<TKestArg> FMore;
  uint32_t FCount = 0;
};

// A member's call: directly when every word fits the registers, else through
// the marshaller (Marshal converts its host objects or method pointers).
bool CallMember(TKestExec* Caller, const TKestMemberBinding& B, void* Self, void* Code, uint8_t Convention,
                const TArgList& Args, TKeValue* Result, const TKestMarshal& Marshal = ObjectMarshal()) {
  return Guarded(Caller, [&] {
    if (B.Registers && Convention == B.Convention && &Marshal == &ObjectMarshal())
      if (const std::optional<bool> Done = DirectMemberCall(Self, Code, Convention, Args.Span(), Result)) return *Done;
    return MarshalCall(Caller, Self, Code, Convention, Args.Span(), Result, &Marshal);
  });
}

// Index arguments of an accessor, from Stack position From downwards.
void AppendIndexArgs(TArgList& Args, TKeList* Stack, uint32_t From, uint32_t Count) {
  for (uint32_t I = 0; I < Count; ++I) Args.Push(At(Stack, From - I), false);
}

// Clamps a buffer routine's count (parameter 2, below the buffer) to the
// length of the string passed as the buffer (parameter 1). The string is the
// one the caller passed (a value argument shares it), so the bytes read land
// in the caller's variable.
bool ClampBuffer(TKeList* Stack, uint32_t BufferIndex) {
  TKeValue* Buffer = At(Stack, BufferIndex);
  TKeValue* Count = BufferIndex > 0 ? At(Stack, BufferIndex - 1) : nullptr;
  if (Buffer == nullptr || Count == nullptr || Buffer->Base != btString ||
      (Count->Base != btS32 && Count->Base != btU32))
    return false;
  const int64_t Length = Buffer->Str != nullptr ? Buffer->Str->Length : 0;
  const int64_t Want = Count->Base == btS32 ? Count->S32 : Count->U32;
  Count->S32 = static_cast<int32_t>(std::clamp<int64_t>(Want, 0, Length));
  return true;
}

// A value of the kind a signature code names (kest_class_entry.h).
bool ValueFits(char C, TKeValue* V, TClass Class, bool AllowNil) {
  if (V == nullptr) return false;
  switch (C) {
    case 'i':
    case 'u':
    case 'I': return V->Base == btU32 || V->Base == btS32;
    case 'w': return V->Base == btU16 || V->Base == btS16;
    case 'c': return V->Base == btU8 || V->Base == btS8;
    case 'x': return V->Base == btExtended;
    case 'd': return V->Base == btDouble;
    case 's': return V->Base == btString || V->Base == btPChar;
    case 'o': {
      TObject* O;
      return CheckObject(V, Class, AllowNil, O);
    }
    default: return false;
  }
}

// Count arguments from Stack position From downwards against the codes of
// Sig from parameter FirstParam on; a member bound without signature has
// only its objects checked (against the classes their types name).
bool ArgsFit(const std::string& Sig, const std::vector<TClass>& Classes, size_t FirstParam, TKeList* Stack,
             uint32_t From, uint32_t Count, uint32_t NilParams, const TKestRuntimeClassImporter& Importer) {
  if (Sig.size() < 2) return CheckObjectArgs(Importer, Stack, From, Count, NilParams);
  if (Sig.size() - 2 < FirstParam + Count || Classes.size() < FirstParam + Count) return false;
  for (uint32_t I = 0; I < Count; ++I) {
    if (I > From) return false;
    const bool AllowNil = I < 32 && (NilParams >> I & 1) != 0;
    if (!ValueFits(Sig[2 + FirstParam + I], At(Stack, From - I), Classes[FirstParam + I], AllowNil)) return false;
  }
  return true;
}

// The result value fits the signature's result code (any object class).
bool ResultFits(const std::string& Sig, TKeValue* R) {
  if (Sig.size() < 2) return true;
  if (R == nullptr) return false;
  switch (Sig[0]) {
    case 'o': return R->Base == btResourcePointer;
    case 's': return R->Base == btString;  // through the hidden std::string*
    case 'p': return R->Base == btPChar;   // a returned const char*
    default: return ValueFits(Sig[0], R, nullptr, false);
  }
}

// A member that destroys objects or moves one to another owner leaves the
// host's protected objects alone.
bool MayRun(const TKestRuntimeClassItem& Item, const TKestMemberBinding& B, const TKestRuntimeClassImporter& Importer,
            TObject* Self, TKeValue* First) {
  const bool FreesSelf = B.FreesSelf;
  if ((FreesSelf || (Item.Flags & rfFreesOwned) != 0) && !Importer.MayFree(Self, !FreesSelf)) return false;
  return (Item.Flags & rfMovesOwned) == 0 || Importer.MayFree(GetHostObject(First), false);
}

}  // namespace

bool ClassMethodCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  const TKestRuntimeClassItem* Item = ItemOf(Proc);
  const TKestMemberBinding* B = BindingOf(Proc);
  const TKestRuntimeClass* Class = ClassOf(Proc);
  const std::string& D = Proc->ExportDecl;
  if (Item == nullptr || Class == nullptr || Stack == nullptr || D.size() < 2) return false;
  const std::string_view Flags(D.data() + 1, D.size() - 1);
  const bool HasResult = Flags[0] != 0;
  const uint32_t Params = static_cast<uint32_t>(Flags.size() - 1);
  const uint32_t N = Stack->Count();
  if (N < Params + 1 + (HasResult ? 1 : 0)) return false;
  const uint32_t SelfIndex = N - 1 - (HasResult ? 1 : 0);
  TObject* Self;
  const bool IsFree = B->IsFree;
  if (!CheckObject(At(Stack, SelfIndex), Class->HostClass(), IsFree, Self)) return false;
  if (IsFree && Self == nullptr) return true;  // Free on nil does nothing
  TKeValue* Result = HasResult ? At(Stack, N - 1) : nullptr;
  if ((HasResult && Result == nullptr) ||
      !ArgsFit(Item->Signature, Item->ParamClasses, 0, Stack, SelfIndex - 1, Params, Item->NilParams,
               *Class->Importer()) ||
      (HasResult && !ResultFits(Item->Signature, Result)))
    return false;
  if ((Item->Flags & rfBuffer) && (Params < 2 || !ClampBuffer(Stack, SelfIndex - 1))) return false;
  if (!MayRun(*Item, *B, *Class->Importer(), Self, Params > 0 ? At(Stack, SelfIndex - 1) : nullptr)) return false;
  void* Code = Item->Kind == rkVirtualMethod ? Self->ClassType()->VirtualEntry(Item->Target)
                                             : reinterpret_cast<void*>(Item->Target);
  if (Code == nullptr) return false;
  if (IsFree) ForgetCreated(*Caller, Self);
  TArgList Args;
  for (uint32_t I = 0; I < Params; ++I) Args.Push(At(Stack, SelfIndex - 1 - I), Flags[1 + I] != 0);
  const bool Ok = CallMember(Caller, *B, Self, Code, static_cast<uint8_t>(D[0]), Args, Result);
  for (uint32_t I = 0; I < Params; ++I)
    if (Flags[1 + I] != 0) Normalize(At(Stack, SelfIndex - 1 - I));
  Normalize(Result);
  return Ok;
}

// The class instantiated is the one the script named (the type number below
// the result), which must be the bound class or a descendant.
bool ClassConstructorCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  const TKestRuntimeClassItem* Item = ItemOf(Proc);
  const TKestMemberBinding* B = BindingOf(Proc);
  const TKestRuntimeClass* Class = ClassOf(Proc);
  const std::string& D = Proc->ExportDecl;
  if (Item == nullptr || Class == nullptr || Stack == nullptr || D.size() < 2 || D[1] == 0) return false;
  const std::string_view Flags(D.data() + 1, D.size() - 1);
  const uint32_t Params = static_cast<uint32_t>(Flags.size() - 1);
  const uint32_t N = Stack->Count();
  if (N < Params + 2) return false;
  TKeValue* Result = At(Stack, N - 1);
  TKeValue* TypeNo = At(Stack, N - 2);
  if (Result == nullptr || Result->Base != btResourcePointer || TypeNo == nullptr || TypeNo->Base != btU32)
    return false;
  const TKeTypeRec* T = Caller->GetType(TypeNo->U32);
  const TKestRuntimeClass* Target = T != nullptr ? Class->Importer()->FindClass(T->ExportName) : nullptr;
  if (Target == nullptr || Target->HostClass() == nullptr || !Target->HostClass()->InheritsFrom(Class->HostClass()))
    return false;
  if (!ArgsFit(Item->Signature, Item->ParamClasses, 0, Stack, N - 3, Params, Item->NilParams, *Class->Importer()))
    return false;
  void* Code = Item->Kind == rkVirtualConstructor ? Target->HostClass()->VirtualEntry(Item->Target)
                                                  : reinterpret_cast<void*>(Item->Target);
  if (Code == nullptr) return false;
  TKeValue Allocate = LocalValue(btU32);
  Allocate.U32 = 1;
  TArgList Args;
  Args.Push(&Allocate, false);
  for (uint32_t I = 0; I < Params; ++I) Args.Push(At(Stack, N - 3 - I), Flags[1 + I] != 0);
  StoreObject(Result, nullptr);
  const bool Ok = CallMember(Caller, *B, const_cast<TClassRec*>(Target->HostClass()), Code, static_cast<uint8_t>(D[0]),
                             Args, Result);
  auto* Made = static_cast<TObject*>(Result->Res.Data);
  if (Made != nullptr) RecordCreated(*Caller, Made);
  for (uint32_t I = 0; I < Params; ++I)
    if (Flags[1 + I] != 0) Normalize(At(Stack, N - 3 - I));
  return Ok && Made != nullptr;
}

// Read: object at n-2, result at n-1, index arguments from n-3 down; the
// accessor answers the value (T (Object, index...)).
bool ClassAccessorReadCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  const TKestRuntimeClassItem* Item = ItemOf(Proc);
  const TKestMemberBinding* B = BindingOf(Proc);
  const TKestRuntimeClass* Class = ClassOf(Proc);
  if (Item == nullptr || Class == nullptr || Stack == nullptr || Item->Target == 0) return false;
  const uint32_t K = B->Count;
  const uint32_t N = Stack->Count();
  if (N < K + 1) return false;
  TObject* Self;
  if (!CheckObject(At(Stack, N - 2), Class->HostClass(), false, Self)) return false;
  TKeValue* Result = At(Stack, N - 1);
  if (!ArgsFit(Item->Signature, Item->ParamClasses, 0, Stack, N - 3, K - 1, 0, *Class->Importer()) ||
      !ResultFits(Item->Signature, Result))
    return false;
  TArgList Args;
  AppendIndexArgs(Args, Stack, N - 3, K - 1);
  const bool Ok = CallMember(Caller, *B, Self, reinterpret_cast<void*>(Item->Target), cvRegister, Args, Result);
  Normalize(Result);
  return Ok;
}

// Write: object at n-1, the new value at n-1-K, index arguments from n-2
// down; the accessor takes (Object, Value, index...).
bool ClassAccessorWriteCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  const TKestRuntimeClassItem* Item = ItemOf(Proc);
  const TKestMemberBinding* B = BindingOf(Proc);
  const TKestRuntimeClass* Class = ClassOf(Proc);
  if (Item == nullptr || Class == nullptr || Stack == nullptr || Item->WriteTarget == 0) return false;
  const uint32_t K = B->Count;
  const uint32_t N = Stack->Count();
  if (N < K + 1) return false;
  TObject* Self;
  if (!CheckObject(At(Stack, N - 1), Class->HostClass(), false, Self)) return false;
  // The index arguments, then the value (nil allowed).
  if (Item->WriteSignature.size() >= 2) {
    if (Item->WriteSignature.size() - 2 != K || Item->WriteParamClasses.size() != K ||
        !ValueFits(Item->WriteSignature[2], At(Stack, N - 1 - K), Item->WriteParamClasses[0], true) ||
        !ArgsFit(Item->WriteSignature, Item->WriteParamClasses, 1, Stack, N - 2, K - 1, 0, *Class->Importer()))
      return false;
  } else if (!CheckObjectArgs(*Class->Importer(), Stack, N - 2, K, K <= 32 ? 1u << (K - 1) : 0)) {
    return false;
  }
  // Owner := X moves Self.
  if ((Item->Flags & rfMovesOwned) != 0 && !Class->Importer()->MayFree(Self, false)) return false;
  TArgList Args;
  Args.Push(At(Stack, N - 1 - K), false);
  AppendIndexArgs(Args, Stack, N - 2, K - 1);
  return CallMember(Caller, *B, Self, reinterpret_cast<void*>(Item->WriteTarget), cvRegister, Args, nullptr);
}

bool ClassEventReadCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  const TKestRuntimeClassItem* Item = ItemOf(Proc);
  const TKestMemberBinding* B = BindingOf(Proc);
  const TKestRuntimeClass* Class = ClassOf(Proc);
  if (Item == nullptr || Class == nullptr || Stack == nullptr || Item->Target == 0) return false;
  const uint32_t K = B->Count;
  const uint32_t N = Stack->Count();
  if (N < K + 1) return false;
  TKeValue* Result = At(Stack, N - 1);
  TObject* Self;
  if (Result == nullptr || Result->Base != btU32 || !CheckObject(At(Stack, N - 2), Class->HostClass(), false, Self))
    return false;
  if (!ArgsFit(Item->Signature, Item->ParamClasses, 1, Stack, N - 3, K - 1, 0, *Class->Importer())) return false;
  TKeValue Handler = LocalValue(btResourcePointer);
  TArgList Args;
  Args.Push(&Handler, true);
  AppendIndexArgs(Args, Stack, N - 3, K - 1);
  const bool Ok =
      CallMember(Caller, *B, Self, reinterpret_cast<void*>(Item->Target), cvRegister, Args, nullptr, MethodMarshal());
  if (Ok) Result->U32 = MethodToProcNo(*Caller, TMethod{Handler.Res.Data, Handler.Res.Data2});
  return Ok;
}

bool ClassEventWriteCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  const TKestRuntimeClassItem* Item = ItemOf(Proc);
  const TKestMemberBinding* B = BindingOf(Proc);
  const TKestRuntimeClass* Class = ClassOf(Proc);
  if (Item == nullptr || Class == nullptr || Stack == nullptr || Item->WriteTarget == 0) return false;
  const uint32_t K = B->Count;
  const uint32_t N = Stack->Count();
  if (N < K + 1) return false;
  TKeValue* Value = At(Stack, N - 1 - K);
  TObject* Self;
  if (Value == nullptr || Value->Base != btU32 || !CheckObject(At(Stack, N - 1), Class->HostClass(), false, Self))
    return false;
  if (!ArgsFit(Item->WriteSignature, Item->WriteParamClasses, 1, Stack, N - 2, K - 1, 0, *Class->Importer()))
    return false;
  const std::string* Signature = Class->Importer()->EventSignature(Item->EventType);
  TMethod M;
  if (Signature == nullptr || !ProcNoToMethod(*Caller, Value->U32, *Signature, M)) return false;
  TKeValue Handler = LocalValue(btResourcePointer);
  Handler.Res.Data = M.Code;
  Handler.Res.Data2 = M.Data;
  TArgList Args;
  Args.Push(&Handler, false);
  AppendIndexArgs(Args, Stack, N - 2, K - 1);
  const bool Ok = CallMember(Caller, *B, Self, reinterpret_cast<void*>(Item->WriteTarget), cvRegister, Args, nullptr,
                             MethodMarshal());
  if (Ok && M.Assigned() && K == 1)
    RecordInstalled(*Caller, {Self, Class->HostClass(), reinterpret_cast<void*>(Item->Target),
                              reinterpret_cast<void*>(Item->WriteTarget), nullptr});
  return Ok;
}

// ---- Published properties ---------------------------------------------------------------

namespace {

const TPropInfo* PropOf(const TKeProcRec* P) { return static_cast<const TPropInfo*>(P->Ext1); }

// The script value's base type decides the access.
bool ReadPublished(TKestExec& Exec, TObject* Self, const TPropInfo& Prop, TKeValue* R) {
  if (Prop.IsMethod() && R->Base == btU32) {
    R->U32 = MethodToProcNo(Exec, GetMethodProp(Self, Prop));
    return true;
  }
  switch (R->Base) {
    case btU8:
    case btS8: R->U8 = static_cast<uint8_t>(GetOrdProp(Self, Prop)); return true;
    case btU16:
    case btS16: R->U16 = static_cast<uint16_t>(GetOrdProp(Self, Prop)); return true;
    case btU32:
    case btS32: R->U32 = static_cast<uint32_t>(GetOrdProp(Self, Prop)); return true;
    case btSingle: R->F32 = static_cast<float>(GetFloatProp(Self, Prop)); return true;
    case btDouble: R->F64 = static_cast<double>(GetFloatProp(Self, Prop)); return true;
    case btExtended: SetExtended(R, GetFloatProp(Self, Prop)); return true;
    case btString:
    case btPChar: return KeStrTryAssign(R->Str, GetStrProp(Self, Prop));
    case btResourcePointer: return StoreObject(R, GetObjectProp(Self, Prop));
    default: return false;
  }
}

bool WritePublished(TKestExec& Exec, const TKestRuntimeClass& Class, TObject* Self, const TPropInfo& Prop,
                    TKeValue* V) {
  if (Prop.IsMethod() && V->Base == btU32) {
    const std::string* Signature = Class.Importer()->EventSignature(Prop.TypeName != nullptr ? Prop.TypeName : "");
    TMethod M;
    if (Signature == nullptr || !ProcNoToMethod(Exec, V->U32, *Signature, M)) return false;
    SetMethodProp(Self, Prop, M);
    if (M.Assigned()) RecordInstalled(Exec, {Self, Class.HostClass(), nullptr, nullptr, &Prop});
    return true;
  }
  switch (V->Base) {
    case btU8: SetOrdProp(Self, Prop, V->U8); return true;
    case btS8: SetOrdProp(Self, Prop, V->S8); return true;
    case btU16: SetOrdProp(Self, Prop, V->U16); return true;
    case btS16: SetOrdProp(Self, Prop, V->S16); return true;
    case btU32: SetOrdProp(Self, Prop, V->U32); return true;
    case btS32: SetOrdProp(Self, Prop, V->S32); return true;
    case btSingle: SetFloatProp(Self, Prop, V->F32); return true;
    case btDouble: SetFloatProp(Self, Prop, V->F64); return true;
    case btExtended: SetFloatProp(Self, Prop, GetExtended(V)); return true;
    case btString:
    case btPChar: SetStrProp(Self, Prop, std::string(KeStrView(V->Str))); return true;
    case btResourcePointer: {
      TObject* O;
      if (!CheckObject(V, Prop.ObjectClass != nullptr ? Prop.ObjectClass() : TObject::StaticClass(), true, O))
        return false;
      SetObjectProp(Self, Prop, O);
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool ClassPublishedReadCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  const TPropInfo* Prop = PropOf(Proc);
  const TKestRuntimeClass* Class = ClassOf(Proc);
  if (Prop == nullptr || Class == nullptr || Stack == nullptr || Stack->Count() < 2) return false;
  TObject* Self;
  TKeValue* R = At(Stack, Stack->Count() - 1);
  if (R == nullptr || !CheckObject(At(Stack, Stack->Count() - 2), Class->HostClass(), false, Self)) return false;
  return Guarded(Caller, [&] { return ReadPublished(*Caller, Self, *Prop, R); });
}

bool ClassPublishedWriteCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  const TPropInfo* Prop = PropOf(Proc);
  const TKestRuntimeClass* Class = ClassOf(Proc);
  if (Prop == nullptr || Class == nullptr || Stack == nullptr || Stack->Count() < 2) return false;
  TObject* Self;
  TKeValue* V = At(Stack, Stack->Count() - 2);
  if (V == nullptr || !CheckObject(At(Stack, Stack->Count() - 1), Class->HostClass(), false, Self)) return false;
  return Guarded(Caller, [&] { return WritePublished(*Caller, *Class, Self, *Prop, V); });
}

// ---- nil, cast, compare ------------------------------------------------------------------------

bool ClassNilCall(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  TKeValue* V = Stack != nullptr && Stack->Count() >= 1 ? At(Stack, Stack->Count() - 1) : nullptr;
  if (V == nullptr || V->Base != btResourcePointer) return false;
  StoreObject(V, nullptr);
  return true;
}

// Target type number at n-3, the source at n-2, the result at n-1.
bool ClassCastCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  const auto* Importer = static_cast<const TKestRuntimeClassImporter*>(Proc->Ext2);
  if (Importer == nullptr || Stack == nullptr || Stack->Count() < 3) return false;
  const uint32_t N = Stack->Count();
  TKeValue* TypeNo = At(Stack, N - 3);
  TKeValue* Source = At(Stack, N - 2);
  TKeValue* Result = At(Stack, N - 1);
  if (TypeNo == nullptr || TypeNo->Base != btU32 || Source == nullptr || Source->Base != btResourcePointer ||
      Result == nullptr || Result->Base != btResourcePointer)
    return false;
  if (Source->Res.Data == nullptr) {
    StoreObject(Result, nullptr);
    return true;
  }
  const TClass Target = ClassOfType(*Importer, Caller->GetType(TypeNo->U32));
  TObject* O;
  if (Target == nullptr || !CheckObject(Source, Target, false, O)) return false;
  return StoreObject(Result, O);
}

// Two values are the same object when both are nil or both hold the same
// object.
bool ClassCompareCall(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  if (Stack == nullptr || Stack->Count() < 3) return false;
  const uint32_t N = Stack->Count();
  TKeValue* A = At(Stack, N - 3);
  TKeValue* B = At(Stack, N - 2);
  TKeValue* R = At(Stack, N - 1);
  if (A == nullptr || B == nullptr || R == nullptr || A->Base != btResourcePointer || B->Base != btResourcePointer ||
      R->Base != btU32)
    return false;
  const bool Equal = A->Res.Data == B->Res.Data && (A->Res.Data == nullptr || GetResourceProc(A) == GetResourceProc(B));
  R->U32 = Equal ? 1 : 0;
  return true;
}

}  // namespace kest
