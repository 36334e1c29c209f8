// Internals of the call marshaller: the argument list under construction,
// the conversion records that live for one call, and the converters of
// record images, open arrays and host variants.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dll/kest_dll.h"
#include "dll/native.h"
#include "hostlib/kest_hostvariant.h"

namespace kest::dll {

// Where an empty script string points native code: a zero byte, never null
// (C routines such as strlen read what they are given).
inline const char* CharsOf(const TKeStr* S) { return S ? S->Data() : ""; }

// The native form of a number by base type (ntVoid: not a number).
TNativeType NumberForm(uint8_t Base);
// Stores a returned number into R by R's base type; false for a base that is
// not a number.
bool StoreNumber(TKeValue* R, const TNativeSlot& Returned);

// A growable array whose first N entries live inside the object: a call
// with few arguments allocates nothing.
template <class T, uint32_t N>
class TInlineList {
 public:
  TInlineList() = default;
  TInlineList(const TInlineList&) = delete;
  TInlineList& operator=(const TInlineList&) = delete;
  uint32_t Count() const { return FCount; }
  T* Data() { return FHeap.empty() ? FInline : FHeap.data(); }
  T& operator[](uint32_t I) { return Data()[I]; }
  void Push(const T& X) {
    if (FCount == N && FHeap.empty()) FHeap.assign(FInline, FInline + N);
    if (FCount >= N)
      FHeap.push_back(X);
    else
      FInline[FCount] = X;
    ++FCount;
  }

 private:
  T FInline[N];
  std::vector<T> FHeap;
  uint32_t FCount = 0;
};

// One conversion record: what an argument was turned into, kept until the
// call is over and then written back (by-reference arguments) and released.
struct TConversion {
  enum TKind : uint8_t {
    ckImage,        // a record image (Bytes)
    ckHostVariant,  // a host variant (Variant)
    ckOpenArray,    // an open array's element buffer (Bytes)
    ckString,       // a var String's character pointer (Chars, Passed)
    ckExtended,     // a var Extended (Ext)
  };
  TKind Kind;
  bool ByRef = false;
  TKeValue* Value = nullptr;
  long double Ext = 0;
  THostVariant Variant{};
  std::vector<unsigned char> Bytes;
  // Images: the byte counts of ResourcePointer fields, in field order.
  std::vector<uint8_t> ResourceSizes;
  // Open arrays: the element base type and count; var Strings: the pointer
  // passed and the one the routine left.
  uint8_t ElementBase = 0;
  uint32_t Count = 0;
  char* Chars = nullptr;
  const char* Passed = nullptr;

  explicit TConversion(TKind K) : Kind(K) {}
  ~TConversion() { HostVariantClear(&Variant); }
  TConversion(const TConversion&) = delete;
  TConversion& operator=(const TConversion&) = delete;
};

// How the routine's result comes back.
enum TResultForm : uint8_t {
  rfNone,
  rfValue,        // returned by value (integers, floats, S64)
  rfPChar,        // returned const char*, copied
  rfString,       // hidden std::string*
  rfVariant,      // hidden THostVariant*
  rfObjectValue,  // returned void*, through TKestMarshal::Result
  rfObjectRef,    // hidden reference made by TKestMarshal::ByRef
};

// The state of one MarshalCall: the native argument list, the conversion
// records and the string references held for the call. Releases everything
// when destroyed.
class TMarshaller {
 public:
  TMarshaller(TKestExec* Exec, const TKestMarshal* Marshal) : FExec(Exec), FMarshal(Marshal) {}
  ~TMarshaller();
  TMarshaller(const TMarshaller&) = delete;
  TMarshaller& operator=(const TMarshaller&) = delete;

  // Decides the result's native form; false for a type that cannot be
  // returned.
  bool PrepareResult(TKeValue* Result);
  bool HasHiddenResult() const { return FForm == rfString || FForm == rfVariant || FForm == rfObjectRef; }
  bool PlaceHiddenResult();
  void PlaceWord(void* P) { Push(ntPointer).Ptr = P; }
  // Appends the native form of one argument; false when it cannot be passed.
  bool PlaceArgument(const TKestArg& Arg);
  // Calls the routine, through Signature when given (prepared for this
  // call's forms if it is not already). A C++ exception the routine throws
  // is caught (false).
  bool Call(uint8_t Convention, void* Address, TNativeSignature* Signature);
  // Stores the result and writes back the conversion records (last first);
  // false when a value could not be stored.
  bool Finish();

  // ---- Used by the converters (images.cpp, variants.cpp) ----
  TKestExec* Exec() const { return FExec; }
  const TKestMarshal* Marshal() const { return FMarshal; }
  // Holds one more reference to S until the call is over.
  void HoldString(TKeStr* S);
  // A host variant holding null that open arrays of Variant point to.
  THostVariant* NullVariant() { return &FNullVariant; }
  TConversion& NewConversion(TConversion::TKind Kind, TKeValue* Value, bool ByRef);

 private:
  TNativeSlot& Push(TNativeType T);
  bool PlaceByValue(TKeValue* V);
  bool PlaceByRef(TKeValue* V);
  bool PlaceResource(TKeValue* V);
  bool PlaceConverted(TKeValue* V, bool ByRef);
  bool StoreResult();
  bool WriteBack(TConversion& C);

  TKestExec* FExec;
  const TKestMarshal* FMarshal;
  TInlineList<TNativeType, 16> FTypes;
  TInlineList<TNativeSlot, 16> FSlots;
  std::vector<std::unique_ptr<TConversion>> FConversions;
  std::vector<TKeStr*> FHeldStrings;
  THostVariant FNullVariant{hvNull, 0, 0, 0, {}};
  TKeValue* FResult = nullptr;
  TResultForm FForm = rfNone;
  TNativeType FResultType = ntVoid;
  TNativeSlot FReturned{};
  std::string FResultString;
  THostVariant FResultVariant{};
};

// MarshalCall and MarshalStackCall keeping the prepared signature in
// Signature (null: prepared for this call alone).
bool MarshalCallWith(TKestExec* Caller, std::optional<void*> Self, void* Address, uint8_t Convention,
                     std::span<const TKestArg> Args, TKeValue* Result, const TKestMarshal* Marshal,
                     TNativeSignature* Signature);
bool MarshalStackCallWith(TKestExec* Caller, TKeList* Stack, std::optional<void*> Self, void* Address,
                          uint8_t Convention, std::string_view Flags, uint32_t Skip, const TKestMarshal* Marshal,
                          TNativeSignature* Signature);

// ---- Record images (images.cpp) ---------------------------------------------------

// Appends the packed image of Record's fields to C.Bytes. False when a field
// cannot be laid out (a ResourcePointer without conversion, nesting deeper
// than kMaxImageDepth, a pointer cycle).
bool BuildImage(TMarshaller& M, TConversion& C, TKeValue* Record);
// Copies the image back into the record's fields (var records).
bool WriteBackImage(TMarshaller& M, TConversion& C);

// ---- Open arrays (images.cpp) -------------------------------------------------------

// Fills C.Bytes with the elements of Array in their native layout; false for
// an element type that cannot be passed.
bool BuildOpenArray(TMarshaller& M, TConversion& C, TKeValue* Array);
// Copies numeric elements back (var open arrays).
bool WriteBackOpenArray(TMarshaller& M, TConversion& C);

// ---- Host variants (variants.cpp) ---------------------------------------------------

// Out := the host variant of V (of a Variant: its content). False for a type
// that has none; Out is then empty. Out owns what it points to.
bool MakeHostVariant(TKeValue* V, THostVariant& Out);
// The script Variant V takes the host variant's value (by its type code).
// False when a value could not be stored.
bool ReadHostVariant(TKestExec* Exec, const THostVariant& HV, TKeValue* V);

// Records, arrays and variants nest; deeper than this an argument fails
// (a Pointer field may even point back at its own record).
constexpr uint32_t kMaxImageDepth = 64;

}  // namespace kest::dll
