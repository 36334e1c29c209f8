// Host parameter access: how host routines read their arguments from, and
// store results into, the executor's stack list. A value of a kind an
// accessor does not handle reads as 0 or "" and is left unchanged by a store;
// a missing entry (no list, an index past the end, an empty slot) counts as
// such a value.
#include "exec/kest_exec.h"

namespace kest {

namespace {

TKeValue* Entry(TKeList* Stack, uint32_t Index) {
  return Stack ? static_cast<TKeValue*>(Stack->GetItem(Index)) : nullptr;
}

uint8_t BaseOf(const TKeValue* V) { return V && V->Type ? V->Type->BaseType : kBtNone; }

}  // namespace

uint32_t GetUInt(TKeList* Stack, uint32_t Index) {
  const TKeValue* V = Entry(Stack, Index);
  switch (BaseOf(V)) {
    case btU8: return V->U8;
    case btS8: return static_cast<uint32_t>(static_cast<int32_t>(V->S8));
    case btU16: return V->U16;
    case btS16: return static_cast<uint32_t>(static_cast<int32_t>(V->S16));
    case btU32:
    case btS32: return V->U32;
    case btS64: return static_cast<uint32_t>(static_cast<uint64_t>(V->S64));
    case btString: {
      const std::string_view S = KeStrView(V->Str);
      return S.size() == 1 ? static_cast<uint8_t>(S[0]) : 0;
    }
    default: return 0;
  }
}

int32_t GetInt(TKeList* Stack, uint32_t Index) { return static_cast<int32_t>(GetUInt(Stack, Index)); }

void SetInt(TKeList* Stack, uint32_t Index, int32_t Value) {
  TKeValue* V = Entry(Stack, Index);
  const uint32_t U = static_cast<uint32_t>(Value);
  switch (BaseOf(V)) {
    case btU8:
    case btS8: V->U8 = static_cast<uint8_t>(U); break;
    case btU16:
    case btS16: V->U16 = static_cast<uint16_t>(U); break;
    case btU32:
    case btS32: V->U32 = U; break;
    case btS64: V->S64 = Value; break;
    case btString: {
      const char C = static_cast<char>(U & 0xFF);
      KeStrAssign(V->Str, std::string_view(&C, 1));
      break;
    }
    default: break;
  }
}

long double GetReal(TKeList* Stack, uint32_t Index) {
  const TKeValue* V = Entry(Stack, Index);
  switch (BaseOf(V)) {
    case btSingle: return V->F32;
    case btDouble: return V->F64;
    case btExtended: return GetExtended(V);
    default: return 0;
  }
}

void SetReal(TKeList* Stack, uint32_t Index, long double Value) {
  TKeValue* V = Entry(Stack, Index);
  switch (BaseOf(V)) {
    case btSingle: V->F32 = static_cast<float>(Value); break;
    case btDouble: V->F64 = static_cast<double>(Value); break;
    case btExtended: SetExtended(V, Value); break;
    default: break;
  }
}

std::string GetString(TKeList* Stack, uint32_t Index) {
  const TKeValue* V = Entry(Stack, Index);
  return BaseOf(V) == btString ? std::string(KeStrView(V->Str)) : std::string();
}

void SetString(TKeList* Stack, uint32_t Index, std::string_view Value) {
  TKeValue* V = Entry(Stack, Index);
  if (BaseOf(V) == btString) KeStrAssign(V->Str, Value);
}

}  // namespace kest
