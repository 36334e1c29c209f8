// Script values and the variant memory manager.
//
// Every piece of script data at run time is a value: a fixed-size cell handed
// out by TKeVariantMemoryManager, referenced by address from lists (globals,
// stack), from element blocks (records, arrays), from Variant holders and from
// Pointer values. A value never moves while it exists.
//
// Sharing: RefCount counts the *additional* holders (0 = exactly one owner).
// DestroyValue drops one additional holder, or frees the value when there is
// none. Records and arrays are values, not references: assignment copies them
// deeply.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "exec/kest_errors.h"
#include "format/format.h"

class TKeList;
struct TKeTypeRec;
struct TKeProcRec;
struct TKeValue;

// ---- Reference-counted byte strings ---------------------------------------
// The payload of String and PChar values. Null is the empty string; a live
// TKeStr always has Length > 0. The bytes follow the header; a zero byte is
// kept after them so hosts may hand Data() to C code.
struct TKeStr {
  uint32_t RefCount;  // additional holders, as for values
  uint32_t Length;
  uint32_t Capacity;  // bytes available after the header, excluding the final zero
  char* Data() { return reinterpret_cast<char*>(this + 1); }
  const char* Data() const { return reinterpret_cast<const char*>(this + 1); }
};

// A new string with the bytes of S (null for an empty S). Throws
// std::bad_alloc on exhaustion; a string longer than 4 GiB - 1 is a
// std::length_error.
TKeStr* KeStrNew(std::string_view S);
inline TKeStr* KeStrAddRef(TKeStr* S) {
  if (S) ++S->RefCount;
  return S;
}
void KeStrRelease(TKeStr* S);
inline std::string_view KeStrView(const TKeStr* S) {
  return S ? std::string_view(S->Data(), S->Length) : std::string_view();
}
// Slot := S (the old string released). Reuses the slot's buffer when it is
// unshared and large enough.
void KeStrAssign(TKeStr*& Slot, std::string_view S);
// Slot := Slot + S, in place when the slot's string is unshared.
void KeStrAppend(TKeStr*& Slot, std::string_view S);

// ---- Loaded types (owned by the executor, one per module type) -------------
struct TKeRecordType {
  // The flattened field list: no Record among them.
  std::vector<TKeTypeRec*> Fields;
};

struct TKeTypeRec {
  uint8_t BaseType = 0;             // TKeBaseType
  TKeRecordType* RecordType = nullptr;  // Record: its flattened fields (owned)
  uint32_t ElementTypeNo = 0;       // Array: element type number
  TKeTypeRec* ElementType = nullptr;  // Array: the element type itself
  std::string ExportName;
  uint32_t ExportNameHash = 0;

  TKeTypeRec() = default;
  explicit TKeTypeRec(uint8_t Base) : BaseType(Base) {}
  ~TKeTypeRec() { delete RecordType; }
  TKeTypeRec(const TKeTypeRec&) = delete;
  TKeTypeRec& operator=(const TKeTypeRec&) = delete;
};

// ---- Value cells ------------------------------------------------------------
// Mode 0: Value is being destroyed (Dest is null). Mode 1: Value is assigned
// to Dest and the routine must fill Dest's payload. Answers success.
using TKeResourceProc = bool (*)(uint8_t Mode, TKeValue* Value, TKeValue* Dest);

// Element block of a Record or Array: a count and that many value references
// in one allocation.
struct TKeElemBlock {
  uint32_t Count;
  uint32_t Reserved;  // keeps the references pointer-aligned
  TKeValue** Items() { return reinterpret_cast<TKeValue**>(this + 1); }
  TKeValue* const* Items() const { return reinterpret_cast<TKeValue* const*>(this + 1); }
};
static_assert(sizeof(TKeElemBlock) % alignof(TKeValue*) == 0);

constexpr uint8_t kBtNone = 0xFF;  // Base of a typeless cell (empty Variant content)

struct TKeValue {
  TKeTypeRec* Type;   // null for the content of a Variant that holds nothing
  uint32_t RefCount;  // additional holders
  uint8_t Base;       // == Type ? Type->BaseType : kBtNone (kept in step by SetValueType)
  union {
    uint8_t U8;
    int8_t S8;
    uint16_t U16;
    int16_t S16;
    uint32_t U32;
    int32_t S32;
    int64_t S64;
    float F32;
    double F64;
    unsigned char Ext[16];  // Extended: the first 10 bytes of a long double
    TKeStr* Str;            // String, PChar
    TKeElemBlock* Block;    // Record, Array (null: array of length 0)
    TKeValue* Target;       // Pointer (null: empty)
    TKeValue* Content;      // Variant: always present; typeless when empty
    struct {
      void* Data;
      void* Data2;
      TKeResourceProc ResourceProc;
    } Res;                  // ResourcePointer
    struct {
      TKeProcRec* Proc;     // null: the boundary of a RunProc call
      uint32_t Position;
      uint32_t StackBase;
    } Ret;                  // ReturnInfo
    unsigned char Raw[24];
  };
};

inline void SetValueType(TKeValue* V, TKeTypeRec* T) {
  V->Type = T;
  V->Base = T ? T->BaseType : kBtNone;
}

// Extended values: the 10 significant bytes of the x87 format.
static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "Extended needs the 80-bit x87 long double");
inline long double GetExtended(const TKeValue* V) {
  long double R = 0;
  std::memcpy(&R, V->Ext, 10);
  return R;
}
inline void SetExtended(TKeValue* V, long double X) { std::memcpy(V->Ext, &X, 10); }

// ---- The memory manager ------------------------------------------------------
// Pages of 50 slots. A slot is a pointer-sized link followed by a value cell:
// while the slot is free the link holds the index of the next free slot of the
// page (-1 ends the chain); while it is in use it holds the page's address, so
// a value finds its page just before itself. Pages with a free slot form the
// free-page list; a page is returned to the heap as soon as its last value is
// freed.
class TKeVariantMemoryManager {
 public:
  static constexpr uint32_t kSlotsPerPage = 50;

  TKeVariantMemoryManager() = default;
  // Releases every page; strings and element blocks still owned by live cells
  // are released too (their values are not destroyed one by one).
  ~TKeVariantMemoryManager();
  TKeVariantMemoryManager(const TKeVariantMemoryManager&) = delete;
  TKeVariantMemoryManager& operator=(const TKeVariantMemoryManager&) = delete;

  // A free cell (contents undefined), or null when no page can be allocated.
  TKeValue* NewSlot();
  // Returns a cell to its page. A cell whose link does not name a live page
  // of this manager is ignored (a cheap guard against double frees).
  void FreeSlot(TKeValue* V);

  // Introspection (tests, benchmarks).
  uint32_t PageCount() const;
  uint32_t FreePageCount() const;
  uint32_t LiveCount() const;

  struct TPage;  // defined in memory.cpp

 private:
  TPage* FFreePages = nullptr;  // first page that has a free slot
  TPage* FAllPages = nullptr;   // first page of all pages
};

// ---- Value operations ---------------------------------------------------------
// None of these raise: they answer a result and leave raising to the caller
// (the executor's wrappers in kest_exec.h raise the error).

// A new value of Type: numbers 0, strings empty, references none; a Variant
// with a typeless content; a Record with one fresh value per flattened field.
// Null for no type or when a cell cannot be had (nothing is left allocated).
TKeValue* CreateValue(TKeVariantMemoryManager& MM, TKeTypeRec* Type);

// Drops one additional holder, or releases what the value owns and frees it.
// Long pointer chains and deep nesting are released without native recursion.
void DestroyValue(TKeVariantMemoryManager& MM, TKeValue* V);

// Releases what V owns (as DestroyValue, without freeing the cell), then
// makes V a fresh value of Type (null: typeless). RefCount is never changed.
// Answers false when the fields of a Record cannot be created; V is then left
// typeless.
bool ChangeValueType(TKeVariantMemoryManager& MM, TKeValue* V, TKeTypeRec* Type);

// Dest := Src with conversion. ErNoError on success; otherwise the error
// (ErTypeMismatch for a conversion, erOutOfMemory when a value cannot be
// created) and Dest keeps its old value. Src may live inside Dest.
TKeException AssignValue(TKeVariantMemoryManager& MM, TKeValue* Dest, TKeValue* Src);

// Deep copy of a Record or Array (Src may be a Variant holding one). Elements
// are created with Dest's own element or field types and converted; records
// need equal field counts. On failure Dest keeps its old value.
TKeException CopyArrayValue(TKeVariantMemoryManager& MM, TKeValue* Dest, TKeValue* Src);

// Element count of an Array value; 0 without block and for other types.
uint32_t GetArrayLength(const TKeValue* V);
// Changes the length of an Array value (other types: nothing, true).
// Surviving elements keep their identity. False when new elements cannot be
// created: the array then keeps its elements below the old length.
bool SetArrayLength(TKeVariantMemoryManager& MM, TKeValue* V, uint32_t N);

// Destroys every value of List, the last first, and deletes List.
void DestroyValueList(TKeVariantMemoryManager& MM, TKeList* List);

// ---- Conversions ---------------------------------------------------------------
// Each clears Ok on failure (and leaves it alone on success). A Variant source
// converts its content; a Variant without content converts to 0 / "".
int32_t ValueToInt(const TKeValue* V, bool& Ok);
uint32_t ValueToUInt(const TKeValue* V, bool& Ok);
int64_t ValueToInt64(const TKeValue* V, bool& Ok);
long double ValueToReal(const TKeValue* V, bool& Ok);
std::string ValueToString(const TKeValue* V, bool& Ok);
// As ValueToString without copying: the view stays valid while V is unchanged;
// Scratch backs the one-character string of a U8/S8 source.
std::string_view ValueToStringView(const TKeValue* V, char& Scratch, bool& Ok);

// The value a Pointer refers to, then a Variant's content; null when the
// pointer is empty (Code := erNullPointerException) or the variant holds
// nothing (Code := erNullVariantError). Other values pass through.
TKeValue* DereferenceValue(TKeValue* V, TKeException& Code);
