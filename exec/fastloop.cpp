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
#include "exec/fastform.h"
#include "exec/interp_ops.h"
#include "format/arith.h"

namespace kest::detail {

// An element of a record or array, as DecodeElement finds it; null where
// DecodeElement would fail.
TKeValue* TKeInterp::FastElement(const TKeFastOperand& O) {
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

KE_HOT_INLINE TKeValue* TKeInterp::FastOperand(const TKeFastOperand& O) {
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

void TKeInterp::FastLoop() {
#if defined(__GNUC__)
  static void* const kSteps[fsStepCount] = {
#define KE_STEP_LABEL(Name) &&L_##Name,
      KE_FAST_STEPS(KE_STEP_LABEL)
#undef KE_STEP_LABEL
  };
#endif
  const TKeFastProc* F = nullptr;
  const TKeFastInsn* I = nullptr;
  TKeValue* D;
  TKeValue* S;
  TKeValue* R;
L_Resync:
  for (;;) {
    if (Exec.FStatus != isRunning || Exec.FRunLineAlways || Exec.FOnRunLine) return;
    F = Exec.FCurrProc && Exec.FCurrProc->ProcNo < Exec.FForms->FastProcs.size() ? Exec.FForms->FastProcs[Exec.FCurrProc->ProcNo].get() : nullptr;
    const uint32_t X = F && Exec.FCurrentPosition < F->IndexAt.size() ? F->IndexAt[Exec.FCurrentPosition] : kNone;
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
    Exec.FCurrentPosition = I->Pos;
    SlowStep();
    goto L_Resync;

  KE_STEP(fsAssign) :
    if (!(D = FastOperand(I->A)) || (D->Base == btPointer && !(D = D->Target))) goto L_Slow;
    if (!(S = FastOperand(I->B)) || (S->Base == btPointer && !(S = S->Target))) goto L_Slow;
    if (D->Base == S->Base && IsNumberBase(D->Base)) [[likely]] {
      if (D != S) std::memcpy(D->Ext, S->Ext, sizeof(D->Ext));
    } else if (S->Base == btVariant && S->Content && S->Content->Base == D->Base && IsNumberBase(D->Base)) {
      std::memcpy(D->Ext, S->Content->Ext, sizeof(D->Ext));  // a number out of a Variant of its type
    } else if (D->Base == btVariant && IsNumberBase(S->Base) && (R = D->Content) && R->Type == S->Type &&
               R->RefCount == 0) {
      std::memcpy(R->Ext, S->Ext, sizeof(R->Ext));  // a Variant that holds that type already keeps its cell
    } else {
      Exec.FCurrentPosition = I->Next;
      const TKeException E = AssignValue(Exec.FMemoryManager, D, S);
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
    Exec.FCurrentPosition = I->Next;
    if (!(D->Base == btString && I->Op == coAdd && AppendInPlace(I->Pos, D, S)) && !DoCalc(D, S, I->Op))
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
      Exec.FCurrentPosition = I->Next;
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
      Exec.FCurrentPosition = I->Next;
      if (!CountStep()) goto L_Resync;
    }
    if (FrameOfCurrentActivation() || I->TargetIndex == kNone) [[unlikely]] {
      Exec.FCurrentPosition = I->Next;
      JumpTo(I->Target);
      goto L_Resync;
    }
    I = &F->Insns[I->TargetIndex];
    KE_NEXT;

  KE_STEP(fsTemp) : {
    // The temporaries are 32-bit numbers in Temp; the sequence only reads
    // until its use, whose write comes after every check has passed.
    const TKeFastInsn* const After = I + I->Span;
    const TKeFastInsn* const Use = I + I->UseAt;
    const uint32_t Top = Exec.FStack.Count();
    if (Top > Exec.FMaxStackEntries - I->Depth || Exec.FCurrStackBase + (I[1].A.Ref - kStackRefBias) != Top)
      goto L_Slow;
    uint32_t Temp[kMaxGroupTemps];
    for (const TKeFastInsn* J = I; J < Use; ++J) {
      switch (J->Step) {
        case fsPushType:
          Temp[J->TA] = 0;
          break;
        case fsAssign:
          if (J->TB != kNotTemp) {
            Temp[J->TA] = Temp[J->TB];  // both 32 bits
            break;
          }
          if (!(S = FastOperand(J->B)) || (S->Base == btPointer && !(S = S->Target))) goto L_Slow;
          if (S->Base == J->Type->BaseType) {
            Temp[J->TA] = S->U32;
          } else {
            TKeValue T{};
            SetValueType(&T, J->Type);
            if (AssignValue(Exec.FMemoryManager, &T, S) != ErNoError) goto L_Slow;
            Temp[J->TA] = T.U32;
          }
          break;
        case fsCalc: {
          uint32_t B;
          if (J->TB != kNotTemp) {
            B = Temp[J->TB];
          } else {
            if (!(S = Through(FastOperand(J->B))) || (S->Base != btS32 && S->Base != btU32)) goto L_Slow;
            B = S->U32;
          }
          if (!IntArith32(J->Op, J->Type->BaseType == btU32, Temp[J->TA], B, Temp[J->TA])) goto L_Slow;
          break;
        }
        default:  // the POP of a temporary
          break;
      }
    }
    // A temporary as a value, for the shared operations.
    auto Cell = [&](TKeValue& V, uint8_t T, TKeTypeRec* Type) {
      SetValueType(&V, Type);
      V.U32 = Temp[T];
    };
    TKeValue T{};
    switch (Use->Step) {
      case fsAssign:
        if (!(D = FastOperand(Use->A)) || (D->Base == btPointer && !(D = D->Target))) goto L_Slow;
        if (D->Base == Use->Type->BaseType) {
          D->U32 = Temp[Use->TB];
        } else {
          Cell(T, Use->TB, Use->Type);
          if (AssignValue(Exec.FMemoryManager, D, &T) != ErNoError) goto L_Slow;  // D is as it was
        }
        break;
      case fsCalc: {
        uint32_t X;
        Cell(T, Use->TB, Use->Type);
        if (!(D = Through(FastOperand(Use->A))) || !IsInt32Pair(D, &T) ||
            !IntArith32(Use->Op, D->Base == btU32, D->U32, T.U32, X))
          goto L_Slow;
        D->U32 = X;
        break;
      }
      default: {  // COMPARE
        TKeException E = ErNoError;
        TKeValue U{};
        if (!(D = Through(FastOperand(Use->A))) || !IsIntBase(D->Base)) goto L_Slow;
        if (Use->TB != kNotTemp) {
          Cell(T, Use->TB, Use->Type);
          S = &T;
        } else if (!(S = FastOperand(Use->B)) || !(S = CompareOperand(S, E))) {
          goto L_Slow;
        }
        if (Use->TC != kNotTemp) {
          Cell(U, Use->TC, Use->Type);
          R = &U;
        } else if (!(R = FastOperand(Use->C)) || !(R = CompareOperand(R, E))) {
          goto L_Slow;
        }
        if (S->Base != R->Base || (S->Base != btS32 && S->Base != btU32)) goto L_Slow;
        StoreBool(D, CompareInt32(S, R, Use->Op));
        if (I->FuseNext) {
          I = After;  // the conditional jump reads D
          goto L_Decide;
        }
      }
    }
    I = After;
    KE_NEXT;
  }

  KE_STEP(fsElemRef) : {
    // I[1]: SETPOINTER p, a; I[3]: ASSIGN i, y; I[4]: SETPOINTER p, p.[i].
    const uint32_t Top = Exec.FStack.Count();
    if (Top + 1 >= Exec.FMaxStackEntries || Exec.FCurrStackBase + (I[1].A.Ref - kStackRefBias) != Top ||
        Exec.FCurrStackBase + (I[3].A.Ref - kStackRefBias) != Top + 1)
      goto L_Slow;
    if (!(S = FastOperand(I[1].B)) || (S->Base != btArray && S->Base != btRecord)) goto L_Slow;
    if (!(R = FastOperand(I[3].B)) || (R->Base == btPointer && !(R = R->Target))) goto L_Slow;
    uint64_t N;
    if (R->Base == I[2].Type->BaseType) {
      if (!IndexOf(R, N)) goto L_Slow;
    } else {
      TKeValue X{};
      SetValueType(&X, I[2].Type);
      if (AssignValue(Exec.FMemoryManager, &X, R) != ErNoError || !IndexOf(&X, N)) goto L_Slow;
    }
    if (!S->Block || N >= S->Block->Count || !(D = CreateValue(I->Type))) goto L_Slow;
    R = S->Block->Items()[N];
    ++R->RefCount;
    D->Target = R;
    Exec.FCurrentPosition = I->Next;
    if (!PushValue(D)) goto L_Resync;
    I += I->Span;
    KE_NEXT;
  }

  KE_STEP(fsPushType) :
    if (Exec.FStack.Count() >= Exec.FMaxStackEntries) goto L_Slow;
    Exec.FCurrentPosition = I->Next;
    if (!(D = NewTemp(I->Type))) {
      RaiseError(erOutOfMemory);
      goto L_Resync;
    }
    if (!PushValue(D)) goto L_Resync;
    ++I;
    KE_NEXT;

  KE_STEP(fsPop) :
    Exec.FCurrentPosition = I->Next;
    if (!OpPop()) goto L_Resync;
    ++I;
    KE_NEXT;

  KE_STEP(fsFlagGoto) :
    if (Exec.FJumpFlag) goto L_Jump;
    ++I;
    KE_NEXT;

  KE_STEP(fsSetFlag) :
    if (!(D = Through(FastOperand(I->A))) || !IsIntBase(D->Base)) goto L_Slow;
    Exec.FJumpFlag = (IntBits(D) != 0) == (I->Op == 0);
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
    Exec.FCurrentPosition = I->Next;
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
    Exec.FCurrentPosition = I->Next;
    const bool Done = CallProc(I->Target);
    if (Done && (Exec.FRunLineAlways || Exec.FOnRunLine)) Exec.RunLine();  // a host routine set a hook
    goto L_Resync;
  }

  KE_STEP(fsRet) :
    Exec.FCurrentPosition = I->Next;
    if (OpRet() && (Exec.FRunLineAlways || Exec.FOnRunLine)) Exec.RunLine();
    goto L_Resync;

#if !defined(__GNUC__)
    default: goto L_Slow;
  }
#endif
}

}  // namespace kest::detail

#undef KE_NEXT
#undef KE_STEP
