// Script values: creation, release, retyping, assignment, arrays.
//
// Release never recurses on the native stack: cells whose last holder went
// away and that still own other cells (records, arrays, pointers, variants)
// are queued on a work list threaded through their Type field, which a dying
// cell no longer needs (its cached Base still says what it owns). The queue
// needs no allocation, so releasing can never fail half-way.
#include <cstdlib>

#include "exec/kest_value.h"
#include "foundation/kelist.h"

namespace kest {

namespace {

constexpr bool IsPlainNumber(uint8_t B) { return B >= btU8 && B <= btExtended; }

// Heap bytes of an element block of N items.
uint64_t BlockBytes(uint64_t N) { return sizeof(TKeElemBlock) + N * sizeof(TKeValue*); }

// Element blocks are charged to the manager's budget by their item count.
TKeElemBlock* AllocBlock(TKeVariantMemoryManager& MM, uint32_t N) {
  if (!MM.Budget().TryCharge(BlockBytes(N))) return nullptr;
  auto* B = static_cast<TKeElemBlock*>(std::malloc(BlockBytes(N)));
  if (!B) {
    MM.Budget().Uncharge(BlockBytes(N));
    return nullptr;
  }
  B->Count = N;
  B->Reserved = 0;
  return B;
}

// Frees a block that was charged for Charged items.
void FreeBlock(TKeVariantMemoryManager& MM, TKeElemBlock* B, uint32_t Charged) {
  MM.Budget().Uncharge(BlockBytes(Charged));
  std::free(B);
}

// Resizes a block (null: a new one) from Old to N items; null (B untouched)
// on failure.
TKeElemBlock* ResizeBlock(TKeVariantMemoryManager& MM, TKeElemBlock* B, uint32_t Old, uint32_t N) {
  const uint64_t From = B ? BlockBytes(Old) : 0;
  if (BlockBytes(N) > From && !MM.Budget().TryCharge(BlockBytes(N) - From)) return nullptr;
  auto* R = static_cast<TKeElemBlock*>(std::realloc(B, BlockBytes(N)));
  if (!R) {
    if (BlockBytes(N) > From) MM.Budget().Uncharge(BlockBytes(N) - From);
    return nullptr;
  }
  if (BlockBytes(N) < From) MM.Budget().Uncharge(From - BlockBytes(N));
  return R;
}

// Cells a fresh value of Type takes: its own, a Variant's content, one per
// field of a record (two for a Variant field).
uint32_t CellsOf(const TKeTypeRec* Type) {
  if (!Type) return 1;
  if (Type->BaseType == btVariant) return 2;
  if (Type->BaseType != btRecord || !Type->RecordType) return 1;
  uint64_t N = 1;
  for (const TKeTypeRec* F : Type->RecordType->Fields) N += F && F->BaseType == btVariant ? 2 : 1;
  return N > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(N);
}

// A wide record's fields (50 cells or more) are made in a run of their own.
void AddRunForFields(TKeVariantMemoryManager& MM, const TKeTypeRec* Type) {
  if (!Type || Type->BaseType != btRecord) return;
  const uint32_t Cells = CellsOf(Type) - 1;
  if (Cells >= TKeVariantMemoryManager::kSlotsPerPage) MM.AddRun(Cells);
}

// Places values made one after another (the elements of an array) in runs
// of consecutive cells: Next() before each value. A run that cannot be had
// leaves the values to the ordinary pages.
class TRuns {
 public:
  using TMM = TKeVariantMemoryManager;
  TRuns(TMM& MM, uint32_t Values, uint32_t CellsEach)
      : FMM(MM),
        FLeft(Values),
        FCells(CellsEach),
        FPerRun(CellsEach <= TMM::kMaxRunSlots ? TMM::kMaxRunSlots / CellsEach : 0) {}
  void Next() {
    if (FInRun == 0 && FPerRun != 0) {
      FInRun = FLeft < FPerRun ? FLeft : FPerRun;
      if (FInRun * FCells >= TMM::kSlotsPerPage) FMM.AddRun(FInRun * FCells);
    }
    if (FInRun) --FInRun;
    if (FLeft) --FLeft;
  }

 private:
  TMM& FMM;
  uint32_t FLeft;
  uint32_t FCells;
  uint32_t FPerRun;
  uint32_t FInRun = 0;
};

class TReleaser {
 public:
  explicit TReleaser(TKeVariantMemoryManager& MM) : FMM(MM) {}
  ~TReleaser() { Run(); }

  // One holder of V goes away: count down, or release V (now, or queued when
  // it owns cells).
  void Drop(TKeValue* V) {
    if (!V) return;
    if (V->RefCount) {
      --V->RefCount;
      return;
    }
    switch (V->Base) {
      case btRecord:
      case btArray:
      case btPointer:
      case btVariant:
        V->Type = reinterpret_cast<TKeTypeRec*>(FPending);
        FPending = V;
        return;
      default: ReleaseOwned(V); FMM.FreeSlot(V);
    }
  }

  // Releases what V's payload owns; the cells it owns are dropped. V's
  // payload no longer refers to them afterwards.
  void ReleaseOwned(TKeValue* V) {
    switch (V->Base) {
      case btString:
      case btPChar:
        KeStrRelease(V->Str);
        V->Str = nullptr;
        break;
      case btRecord:
      case btArray:
        if (TKeElemBlock* B = V->Block) {
          V->Block = nullptr;
          DropBlock(B);
        }
        break;
      case btPointer: {
        TKeValue* T = V->Target;
        V->Target = nullptr;
        Drop(T);
        break;
      }
      case btVariant: {
        TKeValue* C = V->Content;
        V->Content = nullptr;
        Drop(C);
        break;
      }
      case btResourcePointer:
        if (const TKeResourceProc Proc = GetResourceProc(V)) Proc(0, V, nullptr);
        V->ProcIndex = 0;
        break;
      default: break;
    }
  }

  // Drops every element of a detached block and frees it.
  void DropBlock(TKeElemBlock* B) {
    TKeValue** Items = B->Items();
    for (uint32_t I = B->Count; I-- > 0;) Drop(Items[I]);
    FreeBlock(FMM, B, B->Count);
  }

  void Run() {
    while (FPending) {
      TKeValue* V = FPending;
      FPending = reinterpret_cast<TKeValue*>(V->Type);
      V->Type = nullptr;
      ReleaseOwned(V);
      FMM.FreeSlot(V);
    }
  }

 private:
  TKeVariantMemoryManager& FMM;
  TKeValue* FPending = nullptr;
};

// Frees a block of fresh elements whose first Done items (from the top) were
// made: indexes Count-Done .. Count-1.
void DiscardPartialBlock(TKeVariantMemoryManager& MM, TKeElemBlock* B, uint32_t Done) {
  TReleaser R(MM);
  TKeValue** Items = B->Items();
  for (uint32_t I = B->Count - Done; I < B->Count; ++I) R.Drop(Items[I]);
  FreeBlock(MM, B, B->Count);
}

// CreateValue without a run of its own (below).
TKeValue* MakeValue(TKeVariantMemoryManager& MM, TKeTypeRec* Type);

// Fills a fresh Record cell's block, one new value per flattened field, from
// the last field to the first; nothing stays allocated on failure. OwnRun:
// the fields of a wide record take a run of their own (not when the record
// is made inside a run already).
bool InitRecord(TKeVariantMemoryManager& MM, TKeValue* V, TKeTypeRec* Type, bool OwnRun) {
  static const std::vector<TKeTypeRec*> NoFields;
  const auto& Fields = Type->RecordType ? Type->RecordType->Fields : NoFields;
  if (Fields.size() > UINT32_MAX) return false;
  const auto N = static_cast<uint32_t>(Fields.size());
  TKeElemBlock* B = AllocBlock(MM, N);
  if (!B) return false;
  if (OwnRun) AddRunForFields(MM, Type);
  for (uint32_t I = N; I-- > 0;) {
    TKeValue* E = MakeValue(MM, Fields[I]);
    if (!E) {
      DiscardPartialBlock(MM, B, N - 1 - I);
      return false;
    }
    B->Items()[I] = E;
  }
  V->Block = B;
  return true;
}

// Makes a cell that owns nothing a fresh value of Type (null: typeless).
// On failure the cell is typeless and owns nothing. OwnRun as for InitRecord.
bool InitAs(TKeVariantMemoryManager& MM, TKeValue* V, TKeTypeRec* Type, bool OwnRun = false) {
  SetValueType(V, Type);
  V->ProcIndex = 0;
  std::memset(V->Raw, 0, sizeof(V->Raw));
  if (!Type) return true;
  switch (Type->BaseType) {
    case btVariant: {
      TKeValue* C = MM.NewSlot();
      if (!C) break;
      std::memset(C->Raw, 0, sizeof(C->Raw));
      V->Content = C;
      return true;
    }
    case btRecord:
      if (InitRecord(MM, V, Type, OwnRun)) return true;
      break;
    default:
      if (Type->BaseType <= kLastBaseType) return true;
      break;
  }
  SetValueType(V, nullptr);
  return false;
}

// CreateValue without a run of its own: inside a run the fields of a record
// take the run's next cells.
TKeValue* MakeValue(TKeVariantMemoryManager& MM, TKeTypeRec* Type) {
  if (!Type) return nullptr;
  TKeValue* V = MM.NewSlot();
  if (!V) return nullptr;
  const uint8_t B = Type->BaseType;
  if (IsFlatNewBase(B)) {  // the common case: nothing to build
    V->Type = Type;
    V->Base = B;
    std::memset(V->Raw, 0, sizeof(V->Raw));
    return V;
  }
  if (!InitAs(MM, V, Type)) {
    MM.FreeSlot(V);
    return nullptr;
  }
  return V;
}

// Single and Double are stored rounded to their own precision.
TKeException AssignReal(TKeValue* Dest, const TKeValue* Src) {
  bool Ok = true;
  const long double X = ValueToReal(Src, Ok);
  if (!Ok) return ErTypeMismatch;
  switch (Dest->Base) {
    case btSingle: Dest->F32 = static_cast<float>(X); break;
    case btDouble: Dest->F64 = static_cast<double>(X); break;
    default: SetExtended(Dest, X); break;
  }
  return ErNoError;
}

TKeException AssignString(TKeValue* Dest, TKeValue* Src) {
  const TKeValue* S = Src->Base == btVariant ? Src->Content : Src;
  if (S && (S->Base == btString || S->Base == btPChar)) {
    if (Dest->Str != S->Str) {  // share, never copy
      TKeStr* Old = Dest->Str;
      Dest->Str = KeStrAddRef(S->Str);
      KeStrRelease(Old);
    }
    return ErNoError;
  }
  bool Ok = true;
  char Scratch;
  const std::string_view View = ValueToStringView(Src, Scratch, Ok);
  if (!Ok) return ErTypeMismatch;
  return KeStrTryAssign(Dest->Str, View) ? ErNoError : erOutOfMemory;
}

TKeException AssignResource(TKeValue* Dest, TKeValue* Src) {
  TKeValue* S = Src->Base == btVariant ? Src->Content : Src;
  if (!S || S->Base != btResourcePointer) return ErTypeMismatch;
  if (const TKeResourceProc Proc = GetResourceProc(S)) return Proc(1, S, Dest) ? ErNoError : ErTypeMismatch;
  Dest->Res.Data = nullptr;
  Dest->Res.Data2 = nullptr;
  Dest->ProcIndex = 0;
  return ErNoError;
}

// Contents of these types are assigned in place when the type stays: the
// assignment cannot fail and reads the source before it writes.
constexpr bool AssignsInPlace(uint8_t B) { return IsPlainNumber(B) || B == btS64 || B == btString || B == btPChar; }

TKeException AssignVariant(TKeVariantMemoryManager& MM, TKeValue* Dest, TKeValue* Src) {
  TKeValue* S = Src->Base == btVariant ? Src->Content : Src;
  TKeValue* Old = Dest->Content;
  if (S == Old) return ErNoError;  // v := v
  TKeTypeRec* T = S ? S->Type : nullptr;
  if (Old && T && Old->Type == T && Old->RefCount == 0 && AssignsInPlace(T->BaseType)) return AssignValue(MM, Old, S);
  // Build the new content apart: S may live inside the old content.
  TKeValue* New = MM.NewSlot();
  if (!New) return erOutOfMemory;
  if (!InitAs(MM, New, T)) {
    MM.FreeSlot(New);
    return erOutOfMemory;
  }
  if (T) {
    const TKeException E = AssignValue(MM, New, S);
    if (E != ErNoError) {
      DestroyValue(MM, New);
      return E;
    }
  }
  Dest->Content = New;
  DestroyValue(MM, Old);
  return ErNoError;
}

}  // namespace

TKeValue* CreateValueSlow(TKeVariantMemoryManager& MM, TKeTypeRec* Type) {
  if (Type && Type->BaseType == btRecord) {
    const uint32_t Cells = CellsOf(Type);
    if (Cells >= TKeVariantMemoryManager::kSlotsPerPage) MM.AddRun(Cells);  // the record with its fields
  }
  return MakeValue(MM, Type);
}

void DestroyValueSlow(TKeVariantMemoryManager& MM, TKeValue* V) {
  // A cell freed before (while its page lives) reads as typeless, owns
  // nothing and is ignored by FreeSlot: a stale second destroy does no harm.
  if (!V) return;
  if (V->RefCount) {
    --V->RefCount;
    return;
  }
  if (IsPlainNumber(V->Base) || V->Base == btS64) {
    MM.FreeSlot(V);
    return;
  }
  TReleaser R(MM);
  R.Drop(V);
}

bool ChangeValueType(TKeVariantMemoryManager& MM, TKeValue* V, TKeTypeRec* Type) {
  if (!V) return false;
  {
    TReleaser R(MM);
    R.ReleaseOwned(V);
  }
  return InitAs(MM, V, Type, true);
}

TKeException AssignValueSlow(TKeVariantMemoryManager& MM, TKeValue* Dest, TKeValue* Src) {
  if (!Dest || !Src) return ErTypeMismatch;
  const uint8_t DB = Dest->Base;
  if (DB == Src->Base && (IsPlainNumber(DB) || DB == btS64)) {
    if (Dest != Src) std::memcpy(Dest->Ext, Src->Ext, sizeof(Dest->Ext));
    return ErNoError;
  }
  bool Ok = true;
  switch (DB) {
    case btU8:
    case btS8: {
      const uint32_t X = ValueToUInt(Src, Ok);
      if (!Ok) return ErTypeMismatch;
      Dest->U8 = static_cast<uint8_t>(X);
      return ErNoError;
    }
    case btU16:
    case btS16: {
      const uint32_t X = ValueToUInt(Src, Ok);
      if (!Ok) return ErTypeMismatch;
      Dest->U16 = static_cast<uint16_t>(X);
      return ErNoError;
    }
    case btU32:
    case btS32: {
      const uint32_t X = ValueToUInt(Src, Ok);
      if (!Ok) return ErTypeMismatch;
      Dest->U32 = X;
      return ErNoError;
    }
    case btS64: {
      const int64_t X = ValueToInt64(Src, Ok);
      if (!Ok) return ErTypeMismatch;
      Dest->S64 = X;
      return ErNoError;
    }
    case btSingle:
    case btDouble:
    case btExtended: return AssignReal(Dest, Src);
    case btString:
    case btPChar: return AssignString(Dest, Src);
    case btRecord:
    case btArray: return CopyArrayValue(MM, Dest, Src);
    case btResourcePointer: return AssignResource(Dest, Src);
    case btVariant: return AssignVariant(MM, Dest, Src);
    default:  // Pointer, ReturnInfo, typeless
      return ErTypeMismatch;
  }
}

namespace {

TKeException CopyElements(TKeVariantMemoryManager& MM, TKeTypeRec* Type, TKeValue* S, TKeElemBlock*& Out, bool OwnRun);

// A new value of Type holding a copy of Src (null with Err set on failure).
// A record is built as the copy at once, without fresh fields that the copy
// would replace.
TKeValue* NewCopy(TKeVariantMemoryManager& MM, TKeTypeRec* Type, TKeValue* Src, TKeException& Err) {
  if (Type && Type->BaseType == btRecord) {
    // The cell first: a run made for it goes with it on failure.
    TKeValue* E = MM.NewSlot();
    if (!E) {
      Err = erOutOfMemory;
      return nullptr;
    }
    TKeValue* S = Src;
    if (S->Base == btVariant && S->Content && (S->Content->Base == btRecord || S->Content->Base == btArray))
      S = S->Content;
    TKeElemBlock* B = nullptr;
    Err = S->Base == btRecord || S->Base == btArray ? CopyElements(MM, Type, S, B, false) : ErTypeMismatch;
    if (Err != ErNoError) {
      MM.FreeSlot(E);
      return nullptr;
    }
    SetValueType(E, Type);
    std::memset(E->Raw, 0, sizeof(E->Raw));
    E->Block = B;
    return E;
  }
  TKeValue* E = MakeValue(MM, Type);
  Err = E ? AssignValue(MM, E, Src) : erOutOfMemory;
  if (Err == ErNoError) return E;
  DestroyValue(MM, E);
  return nullptr;
}

// The elements of S (a Record or an Array) copied for a value of Type: a new
// block (null for an empty array). Elements are created with Type's own
// element or field types and converted; records need equal field counts.
// The copies sit next to each other: an array's elements in runs, a wide
// record's fields in a run of their own when OwnRun.
TKeException CopyElements(TKeVariantMemoryManager& MM, TKeTypeRec* Type, TKeValue* S, TKeElemBlock*& Out, bool OwnRun) {
  const bool IsRecord = Type->BaseType == btRecord;
  const uint32_t N = S->Block ? S->Block->Count : 0;
  const std::vector<TKeTypeRec*>* Fields = nullptr;
  TKeTypeRec* ElemType = nullptr;
  if (IsRecord) {
    Fields = Type->RecordType ? &Type->RecordType->Fields : nullptr;
    if ((Fields ? Fields->size() : 0) != N) return ErTypeMismatch;
  } else {
    ElemType = Type->ElementType;
    if (!ElemType && N) return ErTypeMismatch;
  }
  Out = nullptr;
  if (!N && !IsRecord) return ErNoError;  // a record always has a block; an empty array has none
  TKeElemBlock* New = AllocBlock(MM, N);
  if (!New) return erOutOfMemory;
  TKeValue* const* From = N ? S->Block->Items() : nullptr;
  if (IsRecord && OwnRun) AddRunForFields(MM, Type);
  TRuns Runs(MM, IsRecord ? 0 : N, CellsOf(ElemType));
  for (uint32_t I = N; I-- > 0;) {
    Runs.Next();
    TKeException Err = ErNoError;
    TKeValue* E = NewCopy(MM, IsRecord ? (*Fields)[I] : ElemType, From[I], Err);
    if (!E) {
      DiscardPartialBlock(MM, New, N - 1 - I);
      return Err;
    }
    New->Items()[I] = E;
  }
  Out = New;
  return ErNoError;
}

}  // namespace

TKeException CopyArrayValue(TKeVariantMemoryManager& MM, TKeValue* Dest, TKeValue* Src) {
  if (!Dest || !Src) return ErTypeMismatch;
  TKeValue* S = Src;
  if (S->Base == btVariant && S->Content && (S->Content->Base == btRecord || S->Content->Base == btArray))
    S = S->Content;
  if (S->Base != btRecord && S->Base != btArray) return ErTypeMismatch;
  if (Dest->Base != btRecord && Dest->Base != btArray) return ErTypeMismatch;
  if (Dest == S) return ErNoError;

  TKeElemBlock* New = nullptr;
  const TKeException Err = CopyElements(MM, Dest->Type, S, New, true);
  if (Err != ErNoError) return Err;
  // Only now release the old elements: S may be one of them.
  TKeElemBlock* Old = Dest->Block;
  Dest->Block = New;
  if (Old) TReleaser(MM).DropBlock(Old);
  return ErNoError;
}

uint32_t GetArrayLength(const TKeValue* V) { return V && V->Base == btArray && V->Block ? V->Block->Count : 0; }

bool SetArrayLength(TKeVariantMemoryManager& MM, TKeValue* V, uint32_t N) {
  if (!V || V->Base != btArray) return true;
  TKeElemBlock* B = V->Block;
  const uint32_t C = B ? B->Count : 0;
  if (N == C) return true;
  if (N < C) {
    // The array stops claiming the elements before they go (a release
    // routine called on the way sees it consistent).
    B->Count = N;
    if (N == 0) V->Block = nullptr;
    {
      TReleaser R(MM);
      TKeValue** Items = B->Items();
      for (uint32_t I = C; I-- > N;) R.Drop(Items[I]);
    }
    if (N == 0) {
      FreeBlock(MM, B, C);
    } else if (TKeElemBlock* Smaller = ResizeBlock(MM, B, C, N)) {
      V->Block = Smaller;  // a failed shrink keeps the larger block
    } else {
      MM.Budget().Uncharge(BlockBytes(C) - BlockBytes(N));  // counted by its items, as everywhere
    }
    return true;
  }
  TKeTypeRec* ElemType = V->Type ? V->Type->ElementType : nullptr;
  if (!ElemType) return false;
  // The new elements need a cell each besides the block: a length the budget
  // cannot hold fails before anything is allocated.
  if (!MM.Budget().Fits(uint64_t(N - C) * (sizeof(TKeValue*) + sizeof(TKeValue)))) {
    MM.Budget().Exceeded = true;
    return false;
  }
  TKeElemBlock* Grown = ResizeBlock(MM, B, C, N);
  if (!Grown) return false;  // B is untouched
  if (!B) {
    Grown->Count = 0;
    Grown->Reserved = 0;
  }
  V->Block = Grown;
  TKeValue** Items = Grown->Items();
  TRuns Runs(MM, N - C, CellsOf(ElemType));
  for (uint32_t I = N; I-- > C;) {
    Runs.Next();
    TKeValue* E = MakeValue(MM, ElemType);
    if (!E) {
      TReleaser R(MM);
      for (uint32_t J = I + 1; J < N; ++J) R.Drop(Items[J]);
      if (C == 0) {
        FreeBlock(MM, Grown, N);
        V->Block = nullptr;
      } else if (TKeElemBlock* Back = ResizeBlock(MM, Grown, N, C)) {
        V->Block = Back;
      } else {
        MM.Budget().Uncharge(BlockBytes(N) - BlockBytes(C));
      }
      return false;
    }
    Items[I] = E;
  }
  Grown->Count = N;
  return true;
}

void DestroyValueList(TKeVariantMemoryManager& MM, TKeList* List) {
  if (!List) return;
  for (uint32_t I = List->Count(); I-- > 0;) DestroyValue(MM, static_cast<TKeValue*>(List->GetItem(I)));
  delete List;
}

TKeValue* DereferenceValue(TKeValue* V, TKeException& Code) {
  if (V && V->Base == btPointer) V = V->Target;
  if (!V) {
    Code = erNullPointerException;
    return nullptr;
  }
  if (V->Base != btVariant) return V;
  TKeValue* C = V->Content;
  if (!C) {
    Code = erNullPointerException;
    return nullptr;
  }
  if (C->Base == kBtNone) {
    Code = erNullVariantError;
    return nullptr;
  }
  return C;
}

}  // namespace kest
