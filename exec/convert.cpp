// Conversions of a value to the machine's working types, used by assignment,
// CALC and COMPARE. Each accepts a fixed set of source base types and clears
// Ok for any other.
#include "exec/kest_value.h"

namespace kest {

namespace {

// The value a conversion reads: V itself, or a Variant's content. Null when
// there is nothing to convert: a missing value (Ok cleared) or an empty
// Variant, which converts to 0 or "" without failing.
inline const TKeValue* Source(const TKeValue* V, bool& Ok) {
  if (!V) {
    Ok = false;
    return nullptr;
  }
  if (V->Base != btVariant) return V;
  const TKeValue* C = V->Content;
  return C && C->Base != kBtNone ? C : nullptr;
}

// The 32-bit integer rules shared by ValueToInt, ValueToUInt and the narrow
// sources of ValueToInt64: the answer's bits.
inline uint32_t Bits32(const TKeValue* V, bool& Ok) {
  switch (V->Base) {
    case btU8: return V->U8;
    case btS8: return static_cast<uint32_t>(static_cast<int32_t>(V->S8));
    case btU16: return V->U16;
    case btS16: return static_cast<uint32_t>(static_cast<int32_t>(V->S16));
    case btU32:
    case btS32: return V->U32;
    case btS64: return static_cast<uint32_t>(static_cast<uint64_t>(V->S64));
    case btString:
      if (V->Str && V->Str->Length == 1) return static_cast<unsigned char>(V->Str->Data()[0]);
      break;
    default: break;
  }
  Ok = false;
  return 0;
}

}  // namespace

uint32_t ValueToUInt(const TKeValue* V, bool& Ok) {
  V = Source(V, Ok);
  return V ? Bits32(V, Ok) : 0;
}

int32_t ValueToInt(const TKeValue* V, bool& Ok) { return static_cast<int32_t>(ValueToUInt(V, Ok)); }

int64_t ValueToInt64(const TKeValue* V, bool& Ok) {
  V = Source(V, Ok);
  if (!V) return 0;
  switch (V->Base) {
    case btU32: return V->U32;
    case btS32: return V->S32;
    case btS64: return V->S64;
    default: return static_cast<int32_t>(Bits32(V, Ok));
  }
}

long double ValueToReal(const TKeValue* V, bool& Ok) {
  V = Source(V, Ok);
  if (!V) return 0;
  switch (V->Base) {
    case btU8: return V->U8;
    case btS8: return V->S8;
    case btU16: return V->U16;
    case btS16: return V->S16;
    case btU32: return V->U32;
    case btS32: return V->S32;
    case btS64: return static_cast<long double>(V->S64);  // exact: 64 mantissa bits
    case btSingle: return V->F32;
    case btDouble: return V->F64;
    case btExtended: return GetExtended(V);
    default: Ok = false; return 0;
  }
}

std::string_view ValueToStringView(const TKeValue* V, char& Scratch, bool& Ok) {
  V = Source(V, Ok);
  if (!V) return {};
  switch (V->Base) {
    case btString:
    case btPChar: return KeStrView(V->Str);
    case btU8:
    case btS8: Scratch = static_cast<char>(V->U8); return std::string_view(&Scratch, 1);
    default: Ok = false; return {};
  }
}

std::string ValueToString(const TKeValue* V, bool& Ok) {
  char Scratch;
  return std::string(ValueToStringView(V, Scratch, Ok));
}

}  // namespace kest
