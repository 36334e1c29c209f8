// Record images and open arrays: script records and arrays laid out as
// native code reads them, and copied back for var arguments.

#include <algorithm>
#include <cstring>

#include "dll/marshal_internal.h"

namespace kest::dll {

namespace {

// Bytes of a number's image: its payload as a module stores it (the x87
// format's 10 significant bytes for Extended); 0 for every other type.
uint32_t ImageWidth(uint8_t Base) {
  const int N = ConstPayloadSize(Base);
  return N > 0 ? static_cast<uint32_t>(N) : 0;
}

void AppendBytes(std::vector<unsigned char>& To, const void* P, size_t N) {
  const auto* B = static_cast<const unsigned char*>(P);
  To.insert(To.end(), B, B + N);
}

void AppendPointer(std::vector<unsigned char>& To, const void* P) { AppendBytes(To, &P, sizeof P); }

TKeValue* const* ElementsOf(const TKeValue* V, uint32_t& Count) {
  Count = V->Block ? V->Block->Count : 0;
  return V->Block ? V->Block->Items() : nullptr;
}

//   image(number) := its bytes;  image(string) := character pointer;
//   image(record | array) := image(element)*;  image(pointer) := image(target)
//     | zero pointer (nil);  image(object) := the marshal record's bytes;
//   image(variant | other) := nothing
bool AppendImage(TMarshaller& M, TConversion& C, TKeValue* V, uint32_t Depth) {
  if (!V || Depth > kMaxImageDepth) return false;
  if (const uint32_t W = ImageWidth(V->Base)) {
    AppendBytes(C.Bytes, V->Raw, W);
    return true;
  }
  switch (V->Base) {
    case btString:
    case btPChar:
      M.HoldString(V->Str);  // the pointer stays valid whatever the call does
      AppendPointer(C.Bytes, CharsOf(V->Str));
      return true;
    case btRecord:
    case btArray: {
      uint32_t Count;
      TKeValue* const* Items = ElementsOf(V, Count);
      for (uint32_t I = 0; I < Count; ++I)
        if (!AppendImage(M, C, Items[I], Depth + 1)) return false;
      return true;
    }
    case btPointer:
      if (!V->Target) {
        AppendPointer(C.Bytes, nullptr);
        return true;
      }
      return AppendImage(M, C, V->Target, Depth + 1);
    case btResourcePointer: {
      const TKestMarshal* Mr = M.Marshal();
      if (!Mr || !Mr->ByValue) return false;
      unsigned char Bytes[kMaxMarshalBytes] = {};
      const uint32_t N = Mr->ByValue(*Mr, V, Bytes);
      if (N == 0 || N > kMaxMarshalBytes) return false;
      AppendBytes(C.Bytes, Bytes, N);
      C.ResourceSizes.push_back(static_cast<uint8_t>(N));
      return true;
    }
    default: return true;  // Variant and the rest take no room
  }
}

// The read side of AppendImage. Pos advances over the image; once it is used
// up nothing more is copied (a callback may have grown the record).
class TImageReader {
 public:
  TImageReader(TMarshaller& M, TConversion& C) : FM(M), FC(C) {}

  bool Read(TKeValue* V, uint32_t Depth) {
    if (!V || Depth > kMaxImageDepth) return true;
    if (const uint32_t W = ImageWidth(V->Base)) {
      if (Room() < W) return true;
      std::memcpy(V->Raw, At(), W);
      FPos += W;
      return true;
    }
    switch (V->Base) {
      case btString:
      case btPChar: {
        const char* P;
        if (!ReadPointer(P)) return true;
        if (P == CharsOf(V->Str)) return true;  // left as it was
        return KeStrTryAssign(V->Str, P ? std::string_view(P) : std::string_view());
      }
      case btRecord:
      case btArray: {
        uint32_t Count;
        TKeValue* const* Items = ElementsOf(V, Count);
        for (uint32_t I = 0; I < Count; ++I)
          if (!Read(Items[I], Depth + 1)) return false;
        return true;
      }
      case btPointer:
        if (!V->Target) {
          FPos += sizeof(void*);
          return true;
        }
        return Read(V->Target, Depth + 1);
      case btResourcePointer: return ReadResource(V);
      default: return true;
    }
  }

 private:
  size_t Room() const { return FPos < FC.Bytes.size() ? FC.Bytes.size() - FPos : 0; }
  const unsigned char* At() const { return FC.Bytes.data() + FPos; }
  template <class T>
  bool ReadPointer(T*& P) {
    if (Room() < sizeof P) return false;
    std::memcpy(&P, At(), sizeof P);
    FPos += sizeof P;
    return true;
  }
  // A field of pointer size comes back through the marshal record's result
  // conversion; a field of any other size is skipped.
  bool ReadResource(TKeValue* V) {
    if (FResource >= FC.ResourceSizes.size()) return true;
    const uint32_t N = FC.ResourceSizes[FResource++];
    if (N != sizeof(void*)) {
      FPos += N;
      return true;
    }
    void* Word;
    if (!ReadPointer(Word)) return true;
    const TKestMarshal* Mr = FM.Marshal();
    return Mr && Mr->Result && Mr->Result(*Mr, V, Word);
  }

  TMarshaller& FM;
  TConversion& FC;
  size_t FPos = 0;
  size_t FResource = 0;
};

// Bytes per element of an open array (0: the element type cannot be passed).
uint32_t OpenArrayStride(uint8_t Base) {
  switch (Base) {
    case btU8:
    case btS8: return 1;
    case btU16:
    case btS16: return 2;
    case btU32:
    case btS32:
    case btSingle: return 4;
    case btDouble: return 8;
    case btExtended: return sizeof(long double);
    case btString:
    case btPChar: return sizeof(char*);
    case btVariant: return sizeof(TOpenArrayConst);
    default: return 0;
  }
}

bool IsNumberElement(uint8_t Base) { return Base >= btU8 && Base <= btExtended; }

// One Variant element as an open-array constant (all zero when its content
// has no such form).
void MakeArrayConst(TMarshaller& M, TKeValue* E, TOpenArrayConst& Out) {
  TKeValue* V = E->Base == btVariant ? E->Content : E;
  if (!V || V->Base == kBtNone) {
    Out.Kind = oakVariant;
    Out.Value = reinterpret_cast<intptr_t>(M.NullVariant());
    return;
  }
  switch (V->Base) {
    case btU8: Out.Value = V->U8; break;
    case btS8: Out.Value = V->S8; break;
    case btU16: Out.Value = V->U16; break;
    case btS16: Out.Value = V->S16; break;
    case btU32: Out.Value = V->U32; break;
    case btS32: Out.Value = V->S32; break;
    case btString:
    case btPChar:
      M.HoldString(V->Str);
      Out.Kind = V->Base == btString ? oakString : oakPChar;
      Out.Value = reinterpret_cast<intptr_t>(CharsOf(V->Str));
      break;
    case btResourcePointer: {
      const TKestMarshal* Mr = M.Marshal();
      unsigned char Bytes[kMaxMarshalBytes] = {};
      if (Mr && Mr->ByValue && Mr->ByValue(*Mr, V, Bytes) == sizeof(intptr_t)) {
        Out.Kind = oakObject;
        std::memcpy(&Out.Value, Bytes, sizeof Out.Value);
      }
      break;
    }
    default: break;
  }
}

}  // namespace

bool BuildImage(TMarshaller& M, TConversion& C, TKeValue* Record) { return AppendImage(M, C, Record, 0); }

bool WriteBackImage(TMarshaller& M, TConversion& C) { return TImageReader(M, C).Read(C.Value, 0); }

bool BuildOpenArray(TMarshaller& M, TConversion& C, TKeValue* Array) {
  const TKeTypeRec* ElemType = Array->Type ? Array->Type->ElementType : nullptr;
  if (!ElemType) return false;
  const uint8_t Base = ElemType->BaseType;
  const uint32_t Stride = OpenArrayStride(Base);
  if (!Stride) return false;
  uint32_t Count;
  TKeValue* const* Items = ElementsOf(Array, Count);
  if (Count > static_cast<uint32_t>(INT32_MAX)) return false;  // high would not fit its 32 bits
  C.ElementBase = Base;
  C.Count = Count;
  // Never empty, so the element pointer is never null.
  C.Bytes.assign(std::max<size_t>(size_t{Count} * Stride, sizeof(long double)), 0);
  unsigned char* P = C.Bytes.data();
  for (uint32_t I = 0; I < Count; ++I, P += Stride) {
    TKeValue* E = Items[I];
    if (!E || (E->Base != Base)) return false;
    if (IsNumberElement(Base)) {
      std::memcpy(P, E->Raw, Base == btExtended ? 10 : Stride);
    } else if (Base == btVariant) {
      TOpenArrayConst K{};
      MakeArrayConst(M, E, K);
      std::memcpy(P, &K, sizeof K);
    } else {  // String, PChar
      M.HoldString(E->Str);
      const char* Chars = CharsOf(E->Str);
      std::memcpy(P, &Chars, sizeof Chars);
    }
  }
  return true;
}

bool WriteBackOpenArray(TMarshaller&, TConversion& C) {
  if (!IsNumberElement(C.ElementBase)) return true;  // strings and variants are not read back
  const uint32_t Stride = OpenArrayStride(C.ElementBase);
  uint32_t Count;
  TKeValue* const* Items = ElementsOf(C.Value, Count);
  Count = std::min(Count, C.Count);
  const unsigned char* P = C.Bytes.data();
  for (uint32_t I = 0; I < Count; ++I, P += Stride)
    if (Items[I] && Items[I]->Base == C.ElementBase)
      std::memcpy(Items[I]->Raw, P, C.ElementBase == btExtended ? 10 : Stride);
  return true;
}

}  // namespace kest::dll
