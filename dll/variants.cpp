// Host variants: script Variants as native code sees them, and back.

#include <algorithm>
#include <cstring>

#include "dll/marshal_internal.h"

namespace kest::dll {

namespace {

// Type records for values the write-back creates when the module has no
// type of that base type. They are constants and outlive every executor.
struct TBuiltinTypes {
  TKeTypeRec U8{btU8}, S16{btS16}, S32{btS32}, Single{btSingle}, Double{btDouble}, String{btString};
  TKeTypeRec Variant{btVariant};
  TKeTypeRec VariantArray{btArray};
  TBuiltinTypes() { VariantArray.ElementType = &Variant; }
};
const TBuiltinTypes& Builtins() {
  static TBuiltinTypes T;
  return T;
}

TKeTypeRec* BuiltinType(uint8_t Base) {
  const TBuiltinTypes& B = Builtins();
  const TKeTypeRec* T = nullptr;
  switch (Base) {
    case btU8: T = &B.U8; break;
    case btS16: T = &B.S16; break;
    case btS32: T = &B.S32; break;
    case btSingle: T = &B.Single; break;
    case btDouble: T = &B.Double; break;
    case btString: T = &B.String; break;
    default: break;
  }
  return const_cast<TKeTypeRec*>(T);
}

// The module's first type of that base type, else the built-in one.
TKeTypeRec* TypeFor(TKestExec* Exec, uint8_t Base) {
  uint32_t Index;
  if (TKeTypeRec* T = Exec ? Exec->FindBaseType(Base, 0, Index) : nullptr) return T;
  return BuiltinType(Base);
}

// The module's first array of Variant, else the built-in one.
TKeTypeRec* VariantArrayType(TKestExec* Exec) {
  uint32_t Index = 0;
  while (TKeTypeRec* T = Exec ? Exec->FindBaseType(btArray, Index, Index) : nullptr) {
    if (T->ElementType && T->ElementType->BaseType == btVariant) return T;
    ++Index;
  }
  return const_cast<TKeTypeRec*>(&Builtins().VariantArray);
}

bool NewHostString(std::string_view S, char*& Out) {
  Out = HostStringNew(S.data(), static_cast<uint32_t>(S.size()));
  return Out != nullptr;
}

// The element type code of a variant array made from an array of that base
// type (0: none).
uint16_t ArrayElementCode(uint8_t Base) {
  switch (Base) {
    case btU8:
    case btS8:
    case btS16: return hvSmallint;
    case btU16:
    case btU32:
    case btS32: return hvInteger;
    case btSingle: return hvSingle;
    case btDouble:
    case btExtended: return hvDouble;
    case btString:
    case btPChar: return hvString;
    case btVariant: return hvVariant;
    default: return 0;
  }
}

bool MakeVariant(TKeValue* V, THostVariant& Out, uint32_t Depth);

// One element, converted by the element type of its array.
bool MakeElement(TKeValue* E, uint16_t Code, void* Slot, uint32_t Depth) {
  bool Ok = true;
  switch (Code) {
    case hvSmallint: {
      const auto X = static_cast<int16_t>(ValueToInt(E, Ok));
      std::memcpy(Slot, &X, sizeof X);
      return Ok;
    }
    case hvInteger: {
      const int32_t X = ValueToInt(E, Ok);
      std::memcpy(Slot, &X, sizeof X);
      return Ok;
    }
    case hvSingle: {
      const auto X = static_cast<float>(ValueToReal(E, Ok));
      std::memcpy(Slot, &X, sizeof X);
      return Ok;
    }
    case hvDouble: {
      const auto X = static_cast<double>(ValueToReal(E, Ok));
      std::memcpy(Slot, &X, sizeof X);
      return Ok;
    }
    case hvString: {
      char Scratch;
      const std::string_view S = ValueToStringView(E, Scratch, Ok);
      char* H = nullptr;
      if (!Ok || !NewHostString(S, H)) return false;
      std::memcpy(Slot, &H, sizeof H);
      return true;
    }
    case hvVariant: return MakeVariant(E, *static_cast<THostVariant*>(Slot), Depth + 1);
    default: return false;
  }
}

bool MakeArray(TKeValue* A, THostVariant& Out, uint32_t Depth) {
  const uint32_t Count = GetArrayLength(A);
  if (Count == 0) return true;  // an array without elements: an empty variant
  const TKeTypeRec* ElemType = A->Type ? A->Type->ElementType : nullptr;
  const uint16_t Code = ElemType ? ArrayElementCode(ElemType->BaseType) : 0;
  if (!Code) return false;
  const THostVarBound Bound{0, Count};
  THostVarArray* H = HostVarArrayCreate(Code, 1, &Bound);
  if (!H) return false;
  // Owned by Out from here on, so a failure below releases what was made.
  Out.VType = static_cast<uint16_t>(hvArray | Code);
  Out.VArray = H;
  TKeValue* const* Items = A->Block->Items();
  for (uint32_t I = 0; I < Count; ++I)
    if (!MakeElement(Items[I], Code, HostVarArrayElement(H, I), Depth)) return false;
  return true;
}

bool MakeVariant(TKeValue* V, THostVariant& Out, uint32_t Depth) {
  HostVariantClear(&Out);
  if (!V || Depth > kMaxImageDepth) return false;
  if (V->Base == btVariant) {
    V = V->Content;
    if (!V || V->Base == kBtNone) {
      Out.VType = hvNull;
      return true;
    }
  }
  bool Ok = true;
  switch (V->Base) {
    case btU8:
    case btS8:
    case btU16:
    case btS16:
    case btU32:  // as a signed 32-bit number
    case btS32:
      Out.VType = hvInteger;
      Out.VInteger = ValueToInt(V, Ok);
      return Ok;
    case btSingle:
    case btDouble:
    case btExtended:
      Out.VType = hvDouble;
      Out.VDouble = static_cast<double>(ValueToReal(V, Ok));
      return Ok;
    case btString:
    case btPChar:
      if (!NewHostString(KeStrView(V->Str), Out.VString)) return false;
      Out.VType = hvString;
      return true;
    case btArray: return MakeArray(V, Out, Depth);
    default: return false;
  }
}

bool Retype(TKestExec* Exec, TKeValue* V, TKeTypeRec* T) { return T && ChangeValueType(Exec->MemoryManager(), V, T); }

bool ReadInto(TKestExec* Exec, const THostVariant& HV, TKeValue* Content, uint32_t Depth);

// A one-dimensional variant array becomes an array of Variant, element by
// element; other arrays leave the value as it was.
bool ReadArray(TKestExec* Exec, const THostVarArray* A, TKeValue* Content, uint32_t Depth) {
  if (!A || A->Dims != 1 || Depth > kMaxImageDepth) return true;
  const uint32_t Count = std::min(A->Bounds[0].Count, A->Count);
  if (!Retype(Exec, Content, VariantArrayType(Exec))) return false;
  if (!SetArrayLength(Exec->MemoryManager(), Content, Count)) return false;
  for (uint32_t I = 0; I < Count; ++I) {
    const void* E = HostVarArrayElement(const_cast<THostVarArray*>(A), I);
    TKeValue* Item = Content->Block->Items()[I];
    if (!Item || Item->Base != btVariant || !Item->Content) return false;
    if (A->ElementType == hvVariant) {
      if (!ReadInto(Exec, *static_cast<const THostVariant*>(E), Item->Content, Depth + 1)) return false;
      continue;
    }
    // A typed element reads as a variant of the element type holding it
    // (the bytes are borrowed, not owned).
    THostVariant T{};
    T.VType = A->ElementType;
    std::memcpy(&T.VRaw, E, std::min<uint32_t>(A->ElementSize, sizeof T.VRaw));
    if (!ReadInto(Exec, T, Item->Content, Depth + 1)) return false;
  }
  return true;
}

bool ReadInto(TKestExec* Exec, const THostVariant& HV, TKeValue* Content, uint32_t Depth) {
  switch (HV.VType) {
    case hvEmpty:
    case hvNull: return ChangeValueType(Exec->MemoryManager(), Content, nullptr);
    case hvSmallint:
      if (!Retype(Exec, Content, TypeFor(Exec, btS16))) return false;
      Content->S16 = HV.VSmallint;
      return true;
    case hvInteger:
      if (!Retype(Exec, Content, TypeFor(Exec, btS32))) return false;
      Content->S32 = HV.VInteger;
      return true;
    case hvSingle:
      if (!Retype(Exec, Content, TypeFor(Exec, btSingle))) return false;
      Content->F32 = HV.VSingle;
      return true;
    case hvDouble:
    case hvDate:
    case hvCurrency:
      if (!Retype(Exec, Content, TypeFor(Exec, btDouble))) return false;
      // Currency is a 64-bit integer scaled by 10000.
      Content->F64 = HV.VType == hvCurrency ? static_cast<double>(HV.VCurrency) / 10000.0 : HV.VDouble;
      return true;
    case hvBoolean:
      if (!Retype(Exec, Content, TypeFor(Exec, btU8))) return false;
      Content->U8 = HV.VBoolean != 0;
      return true;
    case hvString:
      if (!Retype(Exec, Content, TypeFor(Exec, btString))) return false;
      return KeStrTryAssign(Content->Str, std::string_view(HV.VString, HostStringLength(HV.VString)));
    default:
      if (HV.VType & hvArray) return ReadArray(Exec, HV.VArray, Content, Depth);
      return true;  // a type code without a script form: unchanged
  }
}

}  // namespace

bool MakeHostVariant(TKeValue* V, THostVariant& Out) {
  if (MakeVariant(V, Out, 0)) return true;
  HostVariantClear(&Out);
  return false;
}

bool ReadHostVariant(TKestExec* Exec, const THostVariant& HV, TKeValue* V) {
  if (!V || V->Base != btVariant || !V->Content) return false;
  return ReadInto(Exec, HV, V->Content, 0);
}

}  // namespace kest::dll
