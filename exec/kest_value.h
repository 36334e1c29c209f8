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

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "exec/kest_errors.h"
#include "format/format.h"

namespace kest {

class TKeList;
struct TKeTypeRec;
struct TKeProcRec;
struct TKeValue;

// ---- Reference-counted byte strings ---------------------------------------
// The payload of String and PChar values. Null is the empty string; a live
// TKeStr always has Length > 0. The bytes follow the header; a zero byte is
// kept after them so hosts may hand Data() to C code.
//
// Strings are shared between values by RefCount (assignment of one String
// value to another only adds a reference). Whoever writes into Data() must
// own the string alone (RefCount 0); KeStrAssign and KeStrAppend take care of
// that themselves.
struct TKeStr {
  uint32_t RefCount;  // additional holders, as for values
  uint32_t Length;
  uint32_t Capacity;  // bytes available after the header, excluding the final zero
  uint32_t Charged;   // 1 when its bytes were counted by a memory budget (KeStrSetBudget)
  char* Data() { return reinterpret_cast<char*>(this + 1); }
  const char* Data() const { return reinterpret_cast<const char*>(this + 1); }
};
// Longest string a TKeStr can hold: every length stays a non-negative
// Longint for the scripts that read it.
constexpr uint64_t kMaxStrLength = 0x7FFFFFFFu;

// Bytes held by the values of one memory manager: its pages, element blocks
// and, while its executor runs, the strings made on that thread. A charge
// that would pass Limit is refused and marks the budget Exceeded; the
// allocation then fails as if the heap were exhausted.
struct TKeMemoryBudget {
  uint64_t InUse = 0;
  uint64_t Limit = 0;  // 0: none
  bool Exceeded = false;

  bool Fits(uint64_t N) const { return Limit == 0 || (N <= Limit && InUse <= Limit - N); }
  bool TryCharge(uint64_t N) {
    if (!Fits(N)) [[unlikely]] {
      Exceeded = true;
      return false;
    }
    InUse += N;
    return true;
  }
  void Uncharge(uint64_t N) { InUse = N < InUse ? InUse - N : 0; }
};

// The budget that strings made on this thread are charged to (null: none);
// answers the one it replaces. An executor sets its own while it runs.
TKeMemoryBudget* KeStrSetBudget(TKeMemoryBudget* Budget);
// Takes a charged string's bytes off the thread's budget (KeStrRelease).
void KeStrUncharge(const TKeStr* S);

// A new string with the bytes of S (null for an empty S). Throws
// std::bad_alloc on exhaustion (or a refused budget charge); a string longer
// than kMaxStrLength is a std::length_error.
TKeStr* KeStrNew(std::string_view S);
inline TKeStr* KeStrAddRef(TKeStr* S) {
  if (S) ++S->RefCount;
  return S;
}
// Drops one holder of S (null: nothing); the last holder frees it.
inline void KeStrRelease(TKeStr* S) {
  if (!S) return;
  if (S->RefCount) {
    --S->RefCount;
    return;
  }
  if (S->Charged) KeStrUncharge(S);
  std::free(S);
}
inline std::string_view KeStrView(const TKeStr* S) {
  return S ? std::string_view(S->Data(), S->Length) : std::string_view();
}
// Slot := S (the old string released). Reuses the slot's buffer when it is
// unshared and large enough. S may view the slot's own bytes. Throws as
// KeStrNew; the slot is then unchanged.
void KeStrAssign(TKeStr*& Slot, std::string_view S);
// Slot := Slot + S, in place when the slot's string is unshared (the buffer
// grows geometrically). S may view the slot's own bytes. Throws as KeStrNew;
// the slot is then unchanged.
void KeStrAppend(TKeStr*& Slot, std::string_view S);
// The same three without exceptions: false on exhaustion or when the result
// would be longer than kMaxStrLength; the slot is then unchanged.
bool KeStrTryNew(std::string_view S, TKeStr*& Result);
bool KeStrTryAssign(TKeStr*& Slot, std::string_view S);
// Spare: bytes more that a later append will need, made room for now when
// the buffer grows (an append that cannot also make that room fails).
bool KeStrTryAppend(TKeStr*& Slot, std::string_view S, uint64_t Spare = 0);

// ---- Loaded types (owned by the executor, one per module type) -------------
struct TKeRecordType {
  // The flattened field list: no Record among them.
  std::vector<TKeTypeRec*> Fields;
};

struct TKeTypeRec {
  uint8_t BaseType = 0;                 // TKeBaseType
  TKeRecordType* RecordType = nullptr;  // Record: its flattened fields (owned)
  uint32_t ElementTypeNo = 0;           // Array: element type number
  TKeTypeRec* ElementType = nullptr;    // Array: the element type itself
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
// to Dest and the routine must fill Dest's payload and routine
// (SetResourceProc). Answers success.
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
  // A ResourcePointer's routine: 1 + its index in the routine table of the
  // cell's memory manager, 0 for none; 0 in every other value. Read and
  // written through GetResourceProc and SetResourceProc only.
  uint8_t ProcIndex;
  // The memory manager's: 1 + the cell's index in its page while the cell is
  // live, 0 while it is free (and in values outside any manager). Nothing
  // else writes it; copying a whole cell over a live one is not allowed.
  uint16_t Slot;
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
    } Res;  // ResourcePointer (its routine: ProcIndex)
    struct {
      TKeProcRec* Proc;  // null: the boundary of a RunProc call
      uint32_t Position;
      uint32_t StackBase;
    } Ret;  // ReturnInfo
    unsigned char Raw[16];
  };
};
static_assert(sizeof(TKeValue) == 32, "a cell is a 16-byte header and a 16-byte payload");

inline void SetValueType(TKeValue* V, TKeTypeRec* T) {
  V->Type = T;
  V->Base = T ? T->BaseType : kBtNone;
}

// Extended values: the 10 significant bytes of the x87 format.
static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64, "Extended needs the 80-bit x87 long double");
inline long double GetExtended(const TKeValue* V) {
  long double R = 0;
  std::memcpy(&R, V->Ext, 10);
  return R;
}
inline void SetExtended(TKeValue* V, long double X) { std::memcpy(V->Ext, &X, 10); }

// ---- The memory manager ------------------------------------------------------
// Values live in pages: a header followed by an array of cells. An ordinary
// page has 50 cells; a run page holds the cells of many values made at once
// (the elements of an array, the fields of a wide record) next to each other,
// up to kMaxRunSlots cells. A live cell knows its index in its page (Slot),
// so it finds its page header in constant time; a free cell has Slot 0 and
// its payload holds the index of the next free cell of the page (-1 ends the
// chain). Pages with a free cell form the free-page list; a page is returned
// to the heap as soon as its last value is freed. NewSlot and FreeSlot are
// constant time and touch the heap only when a page is created or emptied.
//
// The page limit counts ordinary pages: a run page counts as many as its
// cells would fill (ceil(cells / 50)).
class TKeVariantMemoryManager {
 public:
  static constexpr uint32_t kSlotsPerPage = 50;
  // Cells of one run page (256 KB): long arrays take several; a shrinking
  // array gives its cells back page by page.
  static constexpr uint32_t kMaxRunSlots = 8192;

  TKeVariantMemoryManager() = default;
  // Releases every page; strings and element blocks still owned by live cells
  // are released too (their values are not destroyed one by one, and no
  // ResourceProc is called: the types and hosts they belong to may be gone).
  ~TKeVariantMemoryManager();
  TKeVariantMemoryManager(const TKeVariantMemoryManager&) = delete;
  TKeVariantMemoryManager& operator=(const TKeVariantMemoryManager&) = delete;

  // A typeless cell with RefCount 0 (payload undefined), or null when no page
  // can be allocated.
  inline TKeValue* NewSlot();
  // Returns a cell to its page and marks it typeless. A freed cell (Slot 0),
  // a value outside any manager (Slot 0) and a cell of another manager are
  // ignored: a cheap guard against double frees (a cell whose page is
  // already gone cannot be detected).
  inline void FreeSlot(TKeValue* V);
  // True when V is a cell handed out by this manager and not yet freed (the
  // same check FreeSlot makes).
  inline bool IsLiveCell(const TKeValue* V) const;

  // A run page of Cells cells (kSlotsPerPage .. kMaxRunSlots) at the head of
  // the free-page list: the next Cells calls of NewSlot hand out its cells,
  // from the highest address down, unless a cell is freed on a full page in
  // between. False (and nothing changed, the budget not marked) when the page
  // limit or the budget has no room for it or the heap refuses it: NewSlot
  // then serves from the ordinary pages as before.
  bool AddRun(uint32_t Cells);

  // At most MaxPages pages at a time (0: no limit). NewSlot answers null when
  // it would need one more page. For hosts that bound script memory, and for
  // tests of allocation failure.
  void SetPageLimit(uint32_t MaxPages) { FPageLimit = MaxPages; }
  // What the values of this manager hold (pages, element blocks, strings
  // charged to it) and the limit on it.
  TKeMemoryBudget& Budget() { return FBudget; }
  const TKeMemoryBudget& Budget() const { return FBudget; }

  // The routines of this manager's ResourcePointer values. A cell keeps the
  // number of its own (ProcIndex) instead of the routine's address, so that
  // every payload fits in 16 bytes. A routine once entered stays for the
  // manager's life; hosts use a handful.
  static constexpr uint32_t kMaxResourceProcs = 255;
  // Proc's number (1 ..), entered when it is new; 0 when the table is full.
  inline uint8_t ResourceProcIndex(TKeResourceProc Proc);
  // The routine numbered Index; null for 0 and for numbers not handed out.
  TKeResourceProc ResourceProcAt(uint8_t Index) const { return FResourceProcs[Index]; }
  // The manager a live cell belongs to; null for a free cell and for a
  // value outside any manager.
  static inline TKeVariantMemoryManager* OwnerOf(const TKeValue* V);

  // Introspection (tests, benchmarks). PageCount counts as the page limit
  // does; FreePageCount (pages on the free-page list) and LiveCount walk the
  // pages.
  uint32_t PageCount() const;
  uint32_t FreePageCount() const;
  uint32_t LiveCount() const;
  // The free-page list's head (tests): null when every page is full.
  const void* FirstFreePage() const { return FFreePages; }
  // The page V lives on (tests), or null when V is not a live cell.
  const void* PageOf(const TKeValue* V) const;
  // Heap bytes of a page of N cells (what the budget is charged for it).
  static constexpr uint64_t PageBytes(uint32_t N);

  struct TPage;

 private:
  TPage* AddPage(uint32_t Slots, bool Quiet);  // a fresh page at the head of both lists, or null
  void ReleasePage(TPage* P);                  // unlinks an empty page and frees it
  void PushFreePage(TPage* P);                 // P at the head of the free-page list
  void UnlinkFreePage(TPage* P);
  static TPage* LinkedPage(const TKeValue* V, uint32_t& Index);

  // The ordinary page released last, kept for the next AddPage: a stack
  // that goes up and down across a page boundary (a loop's temporaries, a
  // recursion) does not allocate and free a page each time. Likewise the
  // full-size run page released last: an array made and dropped in a loop
  // reuses its memory instead of the heap handing it back to the system and
  // faulting it in again. Neither is one of this manager's pages (Owner
  // null) nor counted by PageCount or the budget.
  TPage* FSparePage = nullptr;
  TPage* FSpareRun = nullptr;
  TPage* FFreePages = nullptr;  // first page that has a free slot
  TPage* FAllPages = nullptr;   // first page of all pages
  uint32_t FPageCount = 0;      // in ordinary pages, as the limit counts
  uint32_t FPageLimit = 0;
  TKeMemoryBudget FBudget;
  // Entry 0 stays null (no routine), as do the entries not handed out.
  TKeResourceProc FResourceProcs[kMaxResourceProcs + 1] = {};
  uint32_t FResourceProcCount = 0;
};

struct TKeVariantMemoryManager::TPage {
  uint32_t UsedCount;
  int32_t FirstFree;  // slot index, -1 = none
  uint32_t SlotCount;
  uint32_t Units;  // what the page counts as for the page limit
  TPage* PrevPage;
  TPage* NextPage;
  TPage* PrevFreePage;
  TPage* NextFreePage;
  TKeVariantMemoryManager* Owner;
  // SlotCount cells follow the header.
  TKeValue* Slots() { return reinterpret_cast<TKeValue*>(this + 1); }
  const TKeValue* Slots() const { return reinterpret_cast<const TKeValue*>(this + 1); }
};
static_assert(std::is_standard_layout_v<TKeVariantMemoryManager::TPage>);
static_assert(sizeof(TKeVariantMemoryManager::TPage) % alignof(TKeValue) == 0);
static_assert(TKeVariantMemoryManager::kMaxRunSlots <= UINT16_MAX);

constexpr uint64_t TKeVariantMemoryManager::PageBytes(uint32_t N) {
  return sizeof(TPage) + uint64_t(N) * sizeof(TKeValue);
}

inline TKeVariantMemoryManager::TPage* TKeVariantMemoryManager::LinkedPage(const TKeValue* V, uint32_t& Index) {
  // A live cell's Slot is 1 + its index: the page header sits that many
  // cells before it. A free cell's Slot is 0. The address is worked out as
  // a number: to the compiler V may be a lone value, outside of which no
  // pointer may step.
  const uint32_t S = V->Slot;
  if (S == 0) return nullptr;
  Index = S - 1;
  return reinterpret_cast<TPage*>(reinterpret_cast<uintptr_t>(V) - uintptr_t{Index} * sizeof(TKeValue) - sizeof(TPage));
}

inline bool TKeVariantMemoryManager::IsLiveCell(const TKeValue* V) const {
  uint32_t Index;
  const TPage* P = V ? LinkedPage(V, Index) : nullptr;
  return P && P->Owner == this && Index < P->SlotCount;
}

inline TKeVariantMemoryManager* TKeVariantMemoryManager::OwnerOf(const TKeValue* V) {
  uint32_t Index;
  TPage* P = V ? LinkedPage(V, Index) : nullptr;
  return P ? P->Owner : nullptr;
}

inline uint8_t TKeVariantMemoryManager::ResourceProcIndex(TKeResourceProc Proc) {
  for (uint32_t I = 1; I <= FResourceProcCount; ++I)
    if (FResourceProcs[I] == Proc) return static_cast<uint8_t>(I);
  if (FResourceProcCount == kMaxResourceProcs) return 0;
  FResourceProcs[++FResourceProcCount] = Proc;
  return static_cast<uint8_t>(FResourceProcCount);
}

inline TKeValue* TKeVariantMemoryManager::NewSlot() {
  TPage* P = FFreePages;
  if (!P && !(P = AddPage(kSlotsPerPage, false))) return nullptr;
  const auto Index = static_cast<uint32_t>(P->FirstFree);
  TKeValue* V = P->Slots() + Index;
  P->FirstFree = V->S32;
  V->Type = nullptr;
  V->RefCount = 0;
  V->Base = kBtNone;
  V->ProcIndex = 0;
  V->Slot = static_cast<uint16_t>(Index + 1);
  if (++P->UsedCount == P->SlotCount) UnlinkFreePage(P);
  return V;
}

inline void TKeVariantMemoryManager::FreeSlot(TKeValue* V) {
  uint32_t Index;
  TPage* P = V ? LinkedPage(V, Index) : nullptr;
  if (!P || P->Owner != this) return;
  V->Slot = 0;
  V->Base = kBtNone;
  V->S32 = P->FirstFree;
  P->FirstFree = static_cast<int32_t>(Index);
  if (--P->UsedCount == 0)
    ReleasePage(P);
  else if (P->UsedCount == P->SlotCount - 1)
    PushFreePage(P);  // it was full, so it was on no free list
}

// ---- Routines of ResourcePointer values ---------------------------------------
// The routine of a ResourcePointer value: null for none, for other values and
// for values outside any memory manager.
inline TKeResourceProc GetResourceProc(const TKeValue* V) {
  if (!V || V->ProcIndex == 0) return nullptr;
  const TKeVariantMemoryManager* MM = TKeVariantMemoryManager::OwnerOf(V);
  return MM ? MM->ResourceProcAt(V->ProcIndex) : nullptr;
}

// Makes Proc (null: none) the routine of V. False, and V unchanged, when V
// is no ResourcePointer, or when Proc is not null and V is no live cell of a
// memory manager or its manager's table is full.
inline bool SetResourceProc(TKeValue* V, TKeResourceProc Proc) {
  if (!V || V->Base != btResourcePointer) return false;
  uint8_t Index = 0;
  if (Proc) {
    TKeVariantMemoryManager* MM = TKeVariantMemoryManager::OwnerOf(V);
    if (!MM || (Index = MM->ResourceProcIndex(Proc)) == 0) return false;
  }
  V->ProcIndex = Index;
  return true;
}

// ---- Value operations ---------------------------------------------------------
// None of these raise: they answer a result and leave raising to the caller
// (the executor's wrappers in kest_exec.h raise the error). None recurses on
// the native stack once per link of a pointer chain or per level of nesting
// when releasing; copying recurses once per level of the copied value.

// A new value of Type: numbers 0, strings empty, references none; a Variant
// with a typeless content; a Record with one fresh value per flattened field.
// Null for no type, for a base type that is not a value type (above S64), or
// when a cell cannot be had (nothing is left allocated).
inline TKeValue* CreateValue(TKeVariantMemoryManager& MM, TKeTypeRec* Type);

// Drops one additional holder, or releases what the value owns and frees it:
// strings, element blocks with their elements, a Pointer's target and a
// Variant's content (each by the same rule); a ResourcePointer first calls
// its ResourceProc(0, V, null). Null does nothing; so does a stale second destroy
// of a freed cell whose page still exists (a freed cell reads as typeless).
// V must be a cell of MM: never pass a value that lives outside the manager,
// such as a scratch constant (what its payload refers to would be released).
// Long pointer chains and deep nesting are released without native recursion.
inline void DestroyValue(TKeVariantMemoryManager& MM, TKeValue* V);

// Releases what V owns (as DestroyValue, without freeing the cell), then
// makes V a fresh value of Type (null: typeless). RefCount is never changed.
// Answers false when the fields of a Record or the content of a Variant
// cannot be created, or Type is not a value type; V is then left typeless.
bool ChangeValueType(TKeVariantMemoryManager& MM, TKeValue* V, TKeTypeRec* Type);

// Dest := Src with conversion, by Dest's base type:
//   U8/S8, U16/S16: low bits of ValueToInt; U32/S32: ValueToInt;
//   S64: ValueToInt64; Single/Double/Extended: ValueToReal rounded to the
//   destination's precision; String/PChar: ValueToString (a String source is
//   shared by reference count); Record/Array: CopyArrayValue;
//   ResourcePointer: Src (a Variant's content) must be a ResourcePointer; its
//   ResourceProc(1, Src, Dest) fills Dest, or without one Dest's Data, Data2
//   and ResourceProc are cleared; Variant: a copy of Src (of a Variant's
//   content) becomes Dest's content; Pointer, ReturnInfo, typeless: failure.
// ErNoError on success; otherwise the error (ErTypeMismatch for a conversion,
// erOutOfMemory when a value, block or string cannot be allocated) and Dest
// keeps its old value. Src may live inside Dest.
inline TKeException AssignValue(TKeVariantMemoryManager& MM, TKeValue* Dest, TKeValue* Src);

// Deep copy of a Record or Array (Src may be a Variant holding one). Elements
// are created with Dest's own element or field types and converted; records
// need equal field counts. On failure Dest keeps its old value. Src may live
// inside Dest: the new elements are built before the old ones are released.
TKeException CopyArrayValue(TKeVariantMemoryManager& MM, TKeValue* Dest, TKeValue* Src);

// Element count of an Array value; 0 without block and for other types.
uint32_t GetArrayLength(const TKeValue* V);
// Changes the length of an Array value (other types: nothing, true). New
// elements are fresh values of the element type. Surviving elements keep
// their identity. False when the block or the new elements cannot be
// allocated: the array is then left as it was.
bool SetArrayLength(TKeVariantMemoryManager& MM, TKeValue* V, uint32_t N);

// Destroys every value of List, the last first, and deletes List (null:
// nothing).
void DestroyValueList(TKeVariantMemoryManager& MM, TKeList* List);

// ---- Conversions ---------------------------------------------------------------
// Each clears Ok on failure (and leaves it alone on success); a failure
// answers 0 or "". A Variant source converts its content; a Variant without
// content converts to 0 / "". Accepted sources:
//   ValueToInt, ValueToUInt: U8, U16 zero-extended; S8, S16 sign-extended;
//     U32, S32; the low 32 bits of S64; a String of exactly one byte (its code).
//   ValueToInt64: as ValueToInt, but U32 zero-extended, S32 sign-extended and
//     S64 whole.
//   ValueToReal: the integer types (S64 included) and the three float types.
//   ValueToString: String, PChar; U8 and S8 give the one-byte string.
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
// nothing (Code := erNullVariantError). Other values pass through. One
// level each: a Pointer to a Pointer answers the inner Pointer. Code is left
// alone on success; a null V answers null with erNullPointerException.
TKeValue* DereferenceValue(TKeValue* V, TKeException& Code);

// ---- Inline fast paths of the value operations ---------------------------------
// The interpreter creates, assigns and destroys numbers on almost every
// instruction (PUSHTYPE, ASSIGN, POP, CALL's ReturnInfo): those cases are
// decided here without a call; everything else goes to the full routines in
// values.cpp.

// Numbers of U8 .. Extended and S64: the payload is the whole value.
constexpr bool IsNumberBase(uint8_t B) { return (B >= btU8 && B <= btExtended) || B == btS64; }
// Base types whose fresh value is all zero bits and owns nothing yet.
constexpr bool IsFlatNewBase(uint8_t B) { return B <= kLastBaseType && B != btVariant && B != btRecord; }

TKeValue* CreateValueSlow(TKeVariantMemoryManager& MM, TKeTypeRec* Type);
void DestroyValueSlow(TKeVariantMemoryManager& MM, TKeValue* V);
TKeException AssignValueSlow(TKeVariantMemoryManager& MM, TKeValue* Dest, TKeValue* Src);

inline TKeValue* CreateValue(TKeVariantMemoryManager& MM, TKeTypeRec* Type) {
  if (Type && IsFlatNewBase(Type->BaseType)) [[likely]] {
    TKeValue* V = MM.NewSlot();
    if (!V) return nullptr;
    V->Type = Type;
    V->Base = Type->BaseType;
    std::memset(V->Raw, 0, sizeof(V->Raw));
    return V;
  }
  return CreateValueSlow(MM, Type);
}

inline void DestroyValue(TKeVariantMemoryManager& MM, TKeValue* V) {
  if (!V) return;
  if (V->RefCount) {
    --V->RefCount;
    return;
  }
  // A cell freed before reads as typeless and goes the slow way, which
  // ignores it.
  if (IsNumberBase(V->Base) || V->Base == btReturnInfo) [[likely]] {
    MM.FreeSlot(V);
    return;
  }
  if (V->Base == btString || V->Base == btPChar) {
    KeStrRelease(V->Str);
    V->Str = nullptr;
    MM.FreeSlot(V);
    return;
  }
  if (V->Base == btPointer && (!V->Target || V->Target->RefCount)) {
    // A pointer to a value held elsewhere too (the element a SETPOINTER
    // temporary walks to): its target only loses this holder.
    if (V->Target) --V->Target->RefCount;
    V->Target = nullptr;
    MM.FreeSlot(V);
    return;
  }
  DestroyValueSlow(MM, V);
}

inline TKeException AssignValue(TKeVariantMemoryManager& MM, TKeValue* Dest, TKeValue* Src) {
  if (Dest && Src && Dest->Base == Src->Base && IsNumberBase(Dest->Base)) [[likely]] {
    if (Dest != Src) std::memcpy(Dest->Ext, Src->Ext, sizeof(Dest->Ext));
    return ErNoError;
  }
  if (Dest && Src && Dest->Base >= btU8 && Dest->Base <= btS32 && Src->Base >= btU8 && Src->Base <= btS32) {
    // Between integer types up to 32 bits: ValueToUInt's extension of the
    // source, cut to the destination's width.
    uint32_t X;
    switch (Src->Base) {
      case btU8: X = Src->U8; break;
      case btS8: X = static_cast<uint32_t>(static_cast<int32_t>(Src->S8)); break;
      case btU16: X = Src->U16; break;
      case btS16: X = static_cast<uint32_t>(static_cast<int32_t>(Src->S16)); break;
      default: X = Src->U32; break;
    }
    switch (Dest->Base) {
      case btU8:
      case btS8: Dest->U8 = static_cast<uint8_t>(X); break;
      case btU16:
      case btS16: Dest->U16 = static_cast<uint16_t>(X); break;
      default: Dest->U32 = X; break;
    }
    return ErNoError;
  }
  return AssignValueSlow(MM, Dest, Src);
}

}  // namespace kest
