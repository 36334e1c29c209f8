// Variants, dynamic arrays and Assigned.
#include "stdlib/stdlib_internal.h"

namespace kest {

namespace {

// The TVarType ordinals scripts see (vtNull ... vtRecord).
enum TStdVarType : int32_t {
  vtNull = 0,
  vtString = 1,
  vtU64 = 2,
  vtS32 = 3,
  vtU32 = 4,
  vtS16 = 5,
  vtU16 = 6,
  vtS8 = 7,
  vtU8 = 8,
  vtSingle = 9,
  vtDouble = 10,
  vtExtended = 11,
  vtResourcePointer = 12,
  vtArray = 13,
  vtRecord = 14,
};

int32_t VarTypeOf(uint8_t Base) {
  switch (Base) {
    case btString:
    case btPChar: return vtString;
    case btS64: return vtU64;
    case btS32: return vtS32;
    case btU32: return vtU32;
    case btS16: return vtS16;
    case btU16: return vtU16;
    case btS8: return vtS8;
    case btU8: return vtU8;
    case btSingle: return vtSingle;
    case btDouble: return vtDouble;
    case btExtended: return vtExtended;
    case btResourcePointer: return vtResourcePointer;
    case btArray: return vtArray;
    case btRecord: return vtRecord;
    default: return vtNull;  // no content, and every other type
  }
}

// The Array a var argument names: the value itself or a Variant's content;
// null for anything else (a Variant without content included).
TKeValue* ArrayArg(const TStdCall& C, uint32_t Index) {
  TKeValue* V = C.Value(Index);
  if (V && V->Base == btVariant) V = V->Content;
  return V && V->Base == btArray ? V : nullptr;
}

// VarGetType(x: Variant): TVarType
bool VarGetType(const TStdCall& C) {
  const TKeValue* X = C.Value(C.FuncArg(0));
  if (!X || X->Base != btVariant) return false;
  SetInt(C.Stack, C.Result(), VarTypeOf(X->Content ? X->Content->Base : kBtNone));
  return true;
}

// Null: Variant -- the result variant holds nothing.
bool Null(const TStdCall& C) {
  TKeValue* R = C.Value(C.Result());
  if (!R || R->Base != btVariant || !R->Content) return false;
  return ChangeValueType(C.Caller->MemoryManager(), R->Content, nullptr);
}

}  // namespace

// Assigned(I) (!ASSIGNED): 1 when the argument's payload is not empty.
bool StdAssigned(const TStdCall& C) {
  const TKeValue* V = C.Value(C.FuncArg(0));
  if (!V) return false;
  bool Set;
  switch (V->Base) {
    case btU8:
    case btS8: Set = V->U8 != 0; break;
    case btU16:
    case btS16: Set = V->U16 != 0; break;
    case btU32:
    case btS32: Set = V->U32 != 0; break;
    case btString:
    case btPChar: Set = V->Str != nullptr; break;
    case btArray: Set = GetArrayLength(V) > 0; break;
    case btPointer: Set = V->Target != nullptr; break;
    case btResourcePointer: Set = GetResourceProc(V) != nullptr; break;
    default: return false;
  }
  SetInt(C.Stack, C.Result(), Set ? 1 : 0);
  return true;
}

bool StdVariantProc(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  if (!Stack) return false;
  const TStdCall C{Caller, Stack};
  switch (reinterpret_cast<uintptr_t>(Proc->Ext1)) {
    case 0: return VarGetType(C);
    case 1: return Null(C);
    default: return false;
  }
}

// getarraylength(var V): integer
bool StdGetArrayLengthProc(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList* Stack) {
  if (!Stack) return false;
  const TStdCall C{Caller, Stack};
  const TKeValue* A = ArrayArg(C, C.FuncArg(0));
  if (!A) return false;
  SetInt(Stack, C.Result(), static_cast<int32_t>(GetArrayLength(A)));
  return true;
}

// setarraylength(var V; LENGTH: INTEGER) -- a negative length counts as 0.
bool StdSetArrayLengthProc(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList* Stack) {
  if (!Stack) return false;
  const TStdCall C{Caller, Stack};
  TKeValue* A = ArrayArg(C, C.ProcArg(0));
  if (!A) return false;
  const int32_t N = GetInt(Stack, C.ProcArg(1));
  if (!SetArrayLength(Caller->MemoryManager(), A, N > 0 ? static_cast<uint32_t>(N) : 0))
    Caller->RaiseError(erOutOfMemory);
  return true;
}

}  // namespace kest
