// The decoded loop: runs the decoded form of the running procedure while
// nothing watches each instruction.
//
// A decoded step handles the common case of its instruction and nothing
// else. Before it changes anything it checks that the case holds (every
// operand resolves, no Pointer or Variant on the way is empty, the types are
// the ones the step knows); when one does not, the instruction runs through
// its opcode function from its own position, which decodes it again and
// raises what it must. Where a step calls shared code that may raise (the
// general assignment and arithmetic, allocation, the budgets), the position
// is first set where the opcode function would have it, so every error
// carries the same position. After anything that may have moved control
// (calls, returns, raised errors, try frames, Stop and Pause from a host
// routine, a hook set from one) the loop finds its place again from the
// executor's position.

#include <utility>

#include "exec/fastform.h"
#include "exec/interp_ops.h"
#include "format/arith.h"

namespace kest {

// An element of a record or array, as DecodeElement finds it; null where
// DecodeElement would fail.
TKeValue* TKestExec::FastElement(const TKeFastOperand& O) {
  TKeValue* C = nullptr;
  if (RefValue(O.Ref, C) != ErNoError || !C) return nullptr;
  if (C->Base == btPointer && C->Target && (C->Target->Base == btRecord || C->Target->Base == btArray)) {
    C = C->Target;
  } else if (C->Base == btPointer || C->Base == btVariant) {
    TKeException E = ErNoError;
    if (!(C = DereferenceValue(C, E))) return nullptr;
  }
  if (C->Base != btRecord && C->Base != btArray) return nullptr;
  uint64_t N = O.Second;
  if (O.Kind == fkElemByVar) {
    TKeValue* W = nullptr;
    if (RefValue(O.Second, W) != ErNoError || !IndexOf(W, N)) return nullptr;
  }
  if (!C->Block || N >= C->Block->Count) return nullptr;
  return C->Block->Items()[N];
}

KE_HOT_INLINE TKeValue* TKestExec::FastOperand(const TKeFastOperand& O) {
  if (O.Kind == fkVar) [[likely]] {
    TKeValue* V = nullptr;
    return RefValue(O.Ref, V) == ErNoError ? V : nullptr;
  }
  if (O.Kind == fkConst) return O.Const;
  return FastElement(O);
}

namespace {

// Through a Pointer and a Variant, as the opcode functions read operands
// that are dereferenced; null where they would raise.
KE_HOT_INLINE TKeValue* Through(TKeValue* V) {
  if (V && (V->Base == btPointer || V->Base == btVariant)) {
    TKeException E = ErNoError;
    return DereferenceValue(V, E);
  }
  return V;
}

}  // namespace

#if defined(__GNUC__)
#define KE_NEXT goto* kSteps[I->Step]
#define KE_STEP(Name) L_##Name
#else
#define KE_NEXT goto L_Switch
#define KE_STEP(Name) case Name
#endif

void TKestExec::FastLoop() {
#if defined(__GNUC__)
  static void* const kSteps[fsStepCount] = {&&L_fsSlow,     &&L_fsAssign,      &&L_fsCalc,
                                            &&L_fsCompare,  &&L_fsGoto,        &&L_fsCondGoto,
                                            &&L_fsCondNotGoto, &&L_fsPushType, &&L_fsPop,
                                            &&L_fsNot,      &&L_fsSetFlag,     &&L_fsFlagGoto,
                                            &&L_fsPushVar,  &&L_fsSetPointer,  &&L_fsCall,
                                            &&L_fsRet};
#endif
  const TKeFastProc* F = nullptr;
  const TKeFastInsn* I = nullptr;
  TKeValue* D;
  TKeValue* S;
  TKeValue* R;
L_Resync:
  for (;;) {
    if (FStatus != isRunning || FRunLineAlways || FOnRunLine) return;
    F = FCurrProc && FCurrProc->ProcNo < FFastProcs.size() ? FFastProcs[FCurrProc->ProcNo].get() : nullptr;
    const uint32_t X = F && FCurrentPosition < F->IndexAt.size() ? F->IndexAt[FCurrentPosition] : kNone;
    if (X != kNone) {
      I = &F->Insns[X];
      break;
    }
    SlowStep();
  }
  KE_NEXT;
#if !defined(__GNUC__)
L_Switch:
  switch (I->Step) {
#endif

  KE_STEP(fsSlow) :
L_Slow:
    FCurrentPosition = I->Pos;
    SlowStep();
    goto L_Resync;

  KE_STEP(fsAssign) :
    if (!(D = FastOperand(I->A)) || (D->Base == btPointer && !(D = D->Target))) goto L_Slow;
    if (!(S = FastOperand(I->B)) || (S->Base == btPointer && !(S = S->Target))) goto L_Slow;
    if (D->Base == S->Base && IsNumberBase(D->Base)) [[likely]] {
      if (D != S) std::memcpy(D->Ext, S->Ext, sizeof(D->Ext));
    } else {
      FCurrentPosition = I->Next;
      const TKeException E = AssignValue(FMemoryManager, D, S);
      if (E != ErNoError) {
        RaiseError(E);
        goto L_Resync;
      }
    }
    ++I;
    KE_NEXT;

  KE_STEP(fsCalc) :
    if (!(D = Through(FastOperand(I->A))) || !(S = Through(FastOperand(I->B)))) goto L_Slow;
    if (IsInt32Pair(D, S) && I->Op <= kLastCalcOp) {
      uint32_t X;
      if (IntArith32(I->Op, D->Base == btU32, D->U32, S->U32, X)) [[likely]] {
        D->U32 = X;
        ++I;
        KE_NEXT;
      }
    }
    FCurrentPosition = I->Next;
    if (D->Base == btString && I->Op == coAdd && AppendInPlace(I->Pos, D, S) ? std::exchange(FAppendRaised, false)
                                                                               : !DoCalc(D, S, I->Op))
      goto L_Resync;
    ++I;
    KE_NEXT;

  KE_STEP(fsCompare) : {
    TKeException E = ErNoError;
    if (!(D = Through(FastOperand(I->A))) || !(S = FastOperand(I->B)) || !(S = CompareOperand(S, E)) ||
        !(R = FastOperand(I->C)) || !(R = CompareOperand(R, E)))
      goto L_Slow;
    if (S->Base == R->Base && (S->Base == btS32 || S->Base == btU32) && IsIntBase(D->Base) && I->Op <= cmEQ)
        [[likely]] {
      StoreBool(D, CompareInt32(S, R, I->Op));
      if (I->FuseNext) {
        ++I;  // the conditional jump reads the same variable: D
        goto L_Decide;
      }
    } else {
      FCurrentPosition = I->Next;
      if (!DoBooleanCalc(S, R, D, I->Op)) goto L_Resync;
    }
    ++I;
    KE_NEXT;
  }

  KE_STEP(fsCondGoto) :
  KE_STEP(fsCondNotGoto) :
    if (!(D = Through(FastOperand(I->A))) || !IsIntBase(D->Base)) goto L_Slow;
  L_Decide:
    if ((IntBits(D) != 0) != (I->Step == fsCondGoto)) {
      ++I;
      KE_NEXT;
    }
    // taken: on as GOTO
  KE_STEP(fsGoto) :
  L_Jump:
    if (I->Backward) {
      FCurrentPosition = I->Next;
      if (!CountStep()) goto L_Resync;
    }
    if (FrameOfCurrentActivation() || I->TargetIndex == kNone) [[unlikely]] {
      FCurrentPosition = I->Next;
      JumpTo(I->Target);
      goto L_Resync;
    }
    I = &F->Insns[I->TargetIndex];
    KE_NEXT;

  KE_STEP(fsPushType) :
    if (FStack.Count() >= FMaxStackEntries) goto L_Slow;
    FCurrentPosition = I->Next;
    if (!(D = NewTemp(I->Type))) {
      RaiseError(erOutOfMemory);
      goto L_Resync;
    }
    if (!PushValue(D)) goto L_Resync;
    ++I;
    KE_NEXT;

  KE_STEP(fsPop) :
    FCurrentPosition = I->Next;
    if (!OpPop()) goto L_Resync;
    ++I;
    KE_NEXT;

  KE_STEP(fsFlagGoto) :
    if (FJumpFlag) goto L_Jump;
    ++I;
    KE_NEXT;

  KE_STEP(fsSetFlag) :
    if (!(D = Through(FastOperand(I->A))) || !IsIntBase(D->Base)) goto L_Slow;
    FJumpFlag = (IntBits(D) != 0) == (I->Op == 0);
    ++I;
    KE_NEXT;

  KE_STEP(fsNot) :
    if (!(D = FastOperand(I->A)) || (D->Base == btPointer && !(D = D->Target))) goto L_Slow;
    switch (D->Base) {
      case btU8:
      case btS8: D->U8 = D->U8 == 0; break;
      case btU16:
      case btS16: D->U16 = D->U16 == 0; break;
      case btU32:
      case btS32: D->U32 = D->U32 == 0; break;
      case btS64: D->S64 = D->S64 == 0; break;
      default: goto L_Slow;
    }
    ++I;
    KE_NEXT;

  KE_STEP(fsPushVar) :
    if (!(D = FastOperand(I->A)) || (D->Base == btPointer && !(D = D->Target))) goto L_Slow;
    FCurrentPosition = I->Next;
    ++D->RefCount;
    if (!PushValue(D)) goto L_Resync;  // DestroyValue took the reference back
    ++I;
    KE_NEXT;

  KE_STEP(fsSetPointer) : {
    if (!(D = FastOperand(I->A)) || D->Base != btPointer || !(S = FastOperand(I->B))) goto L_Slow;
    TKeValue* Old = D->Target;  // s was found before d lets go of it: s may lie inside
    ++S->RefCount;
    D->Target = S;
    DestroyValue(Old);  // may free D itself
    ++I;
    KE_NEXT;
  }

  KE_STEP(fsCall) : {
    FCurrentPosition = I->Next;
    const bool Done = CallProc(I->Target);
    if (Done && (FRunLineAlways || FOnRunLine)) RunLine();  // a host routine set a hook
    goto L_Resync;
  }

  KE_STEP(fsRet) :
    FCurrentPosition = I->Next;
    if (OpRet() && (FRunLineAlways || FOnRunLine)) RunLine();
    goto L_Resync;

#if !defined(__GNUC__)
    default: goto L_Slow;
  }
#endif
}

}  // namespace kest

#undef KE_NEXT
#undef KE_STEP
