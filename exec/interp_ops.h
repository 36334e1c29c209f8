// The interpreter's shared pieces: operand helpers and the small opcodes
// that both the instruction-by-instruction loop (interp.cpp) and the decoded
// form (fastloop.cpp) run, so each operation has one implementation.
#pragma once

#include <new>

#include "exec/exec_internal.h"
#include "format/arith.h"

// The operand decoders are the innermost code of every instruction: they are
// forced inline into the opcode functions.
#define KE_HOT_INLINE [[gnu::always_inline]] inline

namespace kest::detail {

constexpr bool IsIntBase(uint8_t B) { return B >= btU8 && B <= btS32; }

// The 32-bit form of an integer value of U8 .. S32 (zero-extended).
inline uint32_t IntBits(const TKeValue* V) {
  switch (V->Base) {
    case btU8:
    case btS8: return V->U8;
    case btU16:
    case btS16: return V->U16;
    default: return V->U32;
  }
}

// Stores 0 or 1 into an integer value of U8 .. S32 at its width: the 32-bit
// store covers the narrower payloads, which are read only in their low bytes.
inline void StoreBool(TKeValue* V, bool T) {
  V->U32 = 0;
  V->U8 = T ? 1 : 0;
}

// Index held by an operand-kind-3 index variable, as an unsigned 64-bit
// number (signed types sign-extended, so a negative index is out of range).
inline bool IndexOf(const TKeValue* W, uint64_t& N) {
  switch (W->Base) {
    case btU8: N = W->U8; return true;
    case btS8: N = static_cast<uint64_t>(static_cast<int64_t>(W->S8)); return true;
    case btU16: N = W->U16; return true;
    case btS16: N = static_cast<uint64_t>(static_cast<int64_t>(W->S16)); return true;
    case btU32: N = W->U32; return true;
    case btS32: N = static_cast<uint64_t>(static_cast<int64_t>(W->S32)); return true;
    case btS64: N = static_cast<uint64_t>(W->S64); return true;
    default: return false;
  }
}

// COMPARE reads l and r through their own Pointer and Variant; a Variant
// without a value stays typeless, which the comparison itself handles.
inline TKeValue* CompareOperand(TKeValue* V, TKeException& E) {
  if (V->Base == btPointer && !(V = V->Target)) {
    E = erNullPointerException;
    return nullptr;
  }
  if (V->Base == btVariant && !(V = V->Content)) {
    E = erNullPointerException;
    return nullptr;
  }
  return V;
}

// CALC's common case: a 32-bit destination and a 32-bit source, whose bits
// are the operand whatever its signedness.
inline bool IsInt32Pair(const TKeValue* D, const TKeValue* S) {
  return (D->Base == btS32 || D->Base == btU32) && (S->Base == btS32 || S->Base == btU32);
}

// The comparison of two 32-bit integers of the same type (S32 or U32).
inline bool CompareInt32(const TKeValue* L, const TKeValue* R, uint8_t Op) {
  const bool Signed = L->Base == btS32;
  const int64_t A = Signed ? L->S32 : static_cast<int64_t>(L->U32);
  const int64_t B = Signed ? R->S32 : static_cast<int64_t>(R->U32);
  return kest::CompareNumbers(Op, A, B);
}

// Pushes V, which the stack then owns. A full stack or a failed allocation
// destroys V and raises.
KE_HOT_INLINE bool TKeInterp::PushValue(TKeValue* V) {
  const uint32_t Before = Exec.FStack.Count();
  if (Before >= Exec.FMaxStackEntries) {
    DestroyValue(V);
    return Fail(erOutOfStackRange);
  }
  try {
    Exec.FStack.Push(V);
  } catch (const std::bad_alloc&) {
    if (Exec.FStack.Count() > Before) return true;  // stored: only the list's compaction failed
    DestroyValue(V);
    return Fail(erOutOfMemory);
  }
  return true;
}

// A cell a POP can keep for the next PUSHTYPE: a number, a string (its
// bytes lose this holder), or a Pointer temporary whose target is held
// elsewhere too (the element it walked to), which only loses this holder.
KE_HOT_INLINE bool IsSpareable(TKeValue* V) {
  if (V->RefCount) return false;
  if (IsNumberBase(V->Base) || V->Base == btReturnInfo) return true;
  if (V->Base == btString || V->Base == btPChar) {
    KeStrRelease(V->Str);
    V->Str = nullptr;
    return true;
  }
  if (V->Base != btPointer || (V->Target && !V->Target->RefCount)) return false;
  if (V->Target) --V->Target->RefCount;
  return true;
}

// PUSHTYPE's fresh value, and CALL's ReturnInfo, may take such a cell.
constexpr bool IsSpareBase(uint8_t B) {
  return IsNumberBase(B) || B == btString || B == btPChar || B == btPointer || B == btReturnInfo;
}

KE_HOT_INLINE bool TKeInterp::OpPop() {
  const uint32_t N = Exec.FStack.Count();
  // The ReturnInfo of the running activation, and everything below it, is
  // not this activation's to remove (FCurrStackBase + 1 is 0 in main).
  if (N == 0 || N - 1 < Exec.FCurrStackBase + 1) return Fail(erOutOfStackRange);
  ReleaseTemp(static_cast<TKeValue*>(Exec.FStack.Pop()));
  return true;
}

// Releases a value the running loop removed from the stack: a shared one
// loses a holder; an expression's temporary, with nothing else to release,
// leaves its cell for the next one.
KE_HOT_INLINE void TKeInterp::ReleaseTemp(TKeValue* V) {
  if (V->RefCount) {
    --V->RefCount;
  } else if (IsSpareable(V)) [[likely]] {
    V->Base = kBtNone;
    if (Exec.FSpareCount < TKestExec::kSpareCells)
      Exec.FSpare[Exec.FSpareCount++] = V;
    else
      Exec.FMemoryManager.FreeSlot(V);
  } else {
    DestroyValue(V);
  }
}

// A fresh value of Type for PUSHTYPE: a number, a string or a Pointer takes
// a cell a POP left.
KE_HOT_INLINE TKeValue* TKeInterp::NewTemp(TKeTypeRec* Type) {
  if (Exec.FSpareCount && IsSpareBase(Type->BaseType)) [[likely]] {
    TKeValue* V = Exec.FSpare[--Exec.FSpareCount];
    V->Type = Type;
    V->Base = Type->BaseType;
    std::memset(V->Raw, 0, sizeof(V->Raw));
    return V;
  }
  return CreateValue(Type);
}

// Whether stack reference Ref names the slot a PUSHTYPE would make now, and
// the stack has room for it.
KE_HOT_INLINE bool TKeInterp::FreshTop(uint32_t Ref) const {
  const uint32_t Top = Exec.FStack.Count();
  return Top < Exec.FMaxStackEntries && Exec.FCurrStackBase + (Ref - kStackRefBias) == Top;
}

// The value variable reference V names: a global, or a stack slot relative
// to the running activation.
KE_HOT_INLINE TKeException TKeInterp::RefValue(uint32_t V, TKeValue*& Out) {
  if (V < kFirstStackRef) {
    if (V >= Exec.FGlobalVars.Count()) return erOutOfGlobalVarsRange;
    Out = static_cast<TKeValue*>(Exec.FGlobalVars.Data()[V]);
    return ErNoError;
  }
  const uint32_t I = Exec.FCurrStackBase + (V - kStackRefBias);
  if (I >= Exec.FStack.Count()) return erOutOfStackRange;
  Out = static_cast<TKeValue*>(Exec.FStack.Data()[I]);
  return ErNoError;
}

}  // namespace kest::detail
