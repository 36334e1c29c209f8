// The host variant and the open-array constant entry: the records through
// which script Variants reach native code.
//
// A THostVariant is 16 bytes: a 16-bit type code at offset 0 and the payload
// at offset 8. The engine builds one for every Variant argument, passes its
// address, and for a var argument or a Variant result reads it back after the
// call. Whoever fills a variant owns what its payload points to (a host
// string, an array); HostVariantClear releases it. Native code that replaces
// the content of a variant it was given clears it first (HostVariantSet*
// do), so nothing leaks and nothing is freed twice.
//
// Host strings are length-counted byte strings that are also zero-terminated:
// the pointer addresses the first byte, the 32-bit length sits just before it.
// They may hold zero bytes; plain C code may still read them as C strings.
// They are allocated with std::malloc (HostStringNew) and released with
// HostStringFree; a null host string is the empty string.
//
// Header only, no dependencies beyond the C++ library, so host code and
// native test libraries can include it without the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kest {

enum THostVarType : uint16_t {
  hvEmpty = 0,
  hvNull = 1,
  hvSmallint = 2,    // VSmallint
  hvInteger = 3,     // VInteger
  hvSingle = 4,      // VSingle
  hvDouble = 5,      // VDouble
  hvCurrency = 6,    // VCurrency: the amount times 10000, as a 64-bit integer
  hvDate = 7,        // VDate: days since 1899-12-30 as a double
  hvBoolean = 11,    // VBoolean: 0 false, any other value true (-1 by convention)
  hvVariant = 12,    // only as the element type of an array
  hvString = 256,    // VString: a host string
  hvArray = 0x2000,  // or-ed with the element type: VArray
};

struct THostVarArray;

struct THostVariant {
  uint16_t VType;
  uint16_t Reserved1;
  uint16_t Reserved2;
  uint16_t Reserved3;
  union {
    int16_t VSmallint;
    int32_t VInteger;
    float VSingle;
    double VDouble;
    int64_t VCurrency;
    double VDate;
    int16_t VBoolean;
    char* VString;
    THostVarArray* VArray;
    uint64_t VRaw;
  };
};
static_assert(sizeof(THostVariant) == 16 && offsetof(THostVariant, VRaw) == 8);

// Bounds of one dimension of a variant array.
struct THostVarBound {
  int32_t Low;
  uint32_t Count;
};

// A variant array: Dims dimensions (Bounds[0] .. Bounds[Dims-1]) and the
// elements, one after the other, each ElementSize bytes of the element type
// (2: int16_t, 3: int32_t, 4: float, 5, 7: double, 6: int64_t, 11: int16_t,
// 256: char* host string, 12: THostVariant). One allocation holds the header,
// the bounds and the elements; the elements start zeroed (empty variants,
// null strings).
struct THostVarArray {
  uint16_t ElementType;
  uint16_t Dims;
  uint32_t ElementSize;
  uint32_t Count;  // number of elements: the product of the dimensions' counts
  uint32_t Reserved;
  THostVarBound* Bounds;
  void* Data;
};

// Byte size of one element of an array of that element type; 0 for a type
// that cannot be an element.
inline uint32_t HostVarElementSize(uint16_t ElementType) {
  switch (ElementType) {
    case hvSmallint:
    case hvBoolean: return 2;
    case hvInteger:
    case hvSingle: return 4;
    case hvDouble:
    case hvCurrency:
    case hvDate: return 8;
    case hvString: return sizeof(char*);
    case hvVariant: return sizeof(THostVariant);
    default: return 0;
  }
}

// ---- Host strings ---------------------------------------------------------------

// A new host string holding Length bytes of Data (Data may be null when
// Length is 0). Null when memory runs out.
inline char* HostStringNew(const char* Data, uint32_t Length) {
  auto* Block = static_cast<char*>(std::malloc(sizeof(uint32_t) + size_t{Length} + 1));
  if (!Block) return nullptr;
  std::memcpy(Block, &Length, sizeof Length);
  if (Length) std::memcpy(Block + sizeof Length, Data, Length);
  Block[sizeof Length + Length] = 0;
  return Block + sizeof Length;
}
inline uint32_t HostStringLength(const char* S) {
  uint32_t Length = 0;
  if (S) std::memcpy(&Length, S - sizeof Length, sizeof Length);
  return Length;
}
inline void HostStringFree(char* S) {
  if (S) std::free(S - sizeof(uint32_t));
}

// ---- Arrays -----------------------------------------------------------------------

inline void HostVariantClear(THostVariant* V);

// A new array of ElementType with Dims dimensions, all elements zero; null
// when the element type is not allowed, Dims is 0 or memory runs out.
inline THostVarArray* HostVarArrayCreate(uint16_t ElementType, uint16_t Dims, const THostVarBound* Bounds) {
  const uint32_t Size = HostVarElementSize(ElementType);
  if (!Size || !Dims) return nullptr;
  uint64_t Count = 1;
  for (uint16_t I = 0; I < Dims; ++I) Count *= Bounds[I].Count;
  if (Count > (uint64_t{1} << 31) / Size) return nullptr;
  const size_t Head = sizeof(THostVarArray) + Dims * sizeof(THostVarBound);
  const size_t DataOffset = (Head + 15) & ~size_t{15};
  auto* Block = static_cast<unsigned char*>(std::calloc(1, DataOffset + Count * Size));
  if (!Block) return nullptr;
  auto* A = reinterpret_cast<THostVarArray*>(Block);
  A->ElementType = ElementType;
  A->Dims = Dims;
  A->ElementSize = Size;
  A->Count = static_cast<uint32_t>(Count);
  A->Bounds = reinterpret_cast<THostVarBound*>(Block + sizeof(THostVarArray));
  for (uint16_t I = 0; I < Dims; ++I) A->Bounds[I] = Bounds[I];
  A->Data = Block + DataOffset;
  return A;
}
inline void* HostVarArrayElement(THostVarArray* A, uint32_t Index) {
  return static_cast<unsigned char*>(A->Data) + size_t{Index} * A->ElementSize;
}
// Releases the array with the strings and variants it holds (null: nothing).
inline void HostVarArrayFree(THostVarArray* A) {
  if (!A) return;
  for (uint32_t I = 0; I < A->Count; ++I) {
    void* E = HostVarArrayElement(A, I);
    if (A->ElementType == hvString) {
      char* S;
      std::memcpy(&S, E, sizeof S);
      HostStringFree(S);
    } else if (A->ElementType == hvVariant) {
      HostVariantClear(static_cast<THostVariant*>(E));
    }
  }
  std::free(A);
}

// ---- Variants -----------------------------------------------------------------------

// Releases what V holds and leaves it empty. Nested variant arrays are
// released one level per element (arrays of variants holding arrays recurse
// once per level of nesting, which the engine bounds when it builds them).
inline void HostVariantClear(THostVariant* V) {
  if (V->VType == hvString)
    HostStringFree(V->VString);
  else if (V->VType & hvArray)
    HostVarArrayFree(V->VArray);
  V->VType = hvEmpty;
  V->VRaw = 0;
}
inline void HostVariantInit(THostVariant* V) { std::memset(static_cast<void*>(V), 0, sizeof *V); }
// V := a host string of the bytes (false, V left empty, when memory runs out).
inline bool HostVariantSetString(THostVariant* V, const char* Data, uint32_t Length) {
  HostVariantClear(V);
  char* S = HostStringNew(Data, Length);
  if (!S) return false;
  V->VType = hvString;
  V->VString = S;
  return true;
}
inline void HostVariantSetInteger(THostVariant* V, int32_t X) {
  HostVariantClear(V);
  V->VType = hvInteger;
  V->VInteger = X;
}
inline void HostVariantSetDouble(THostVariant* V, double X) {
  HostVariantClear(V);
  V->VType = hvDouble;
  V->VDouble = X;
}

// ---- Open arrays of Variant -----------------------------------------------------------

// One element of an open array of Variant as native code receives it. On
// 64-bit targets Value is pointer-sized (it carries pointers for every kind
// but oakInteger).
enum TOpenArrayKind : uint8_t {
  oakInteger = 0,   // Value: the number, sign-extended
  oakPChar = 6,     // Value: const char*, the characters of a PChar
  oakObject = 7,    // Value: the host object reference
  oakString = 11,   // Value: const char*, the characters of a String (never null)
  oakVariant = 13,  // Value: THostVariant* (an empty script variant: a null variant)
};

struct TOpenArrayConst {
  intptr_t Value;
  uint8_t Kind;
  uint8_t Reserved[sizeof(intptr_t) - 1];
};
static_assert(sizeof(TOpenArrayConst) == 2 * sizeof(intptr_t));

}  // namespace kest
