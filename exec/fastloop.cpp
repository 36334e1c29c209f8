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

namespace {

// The bits of a 32-bit temporary of Type as a value, for the shared
// operations.
KE_HOT_INLINE void AsCell(TKeValue& V, const TKeTypeRec* Type, uint32_t Bits) {
  V.Type = const_cast<TKeTypeRec*>(Type);
  V.Base = Type->BaseType;
  V.U32 = Bits;
}

}  // namespace

// y, converted as ASSIGN converts it, into a 32-bit temporary of Type.
KE_HOT_INLINE bool TKeInterp::TempLoad(const TKeFastOperand& O, const TKeTypeRec* Type, uint32_t& Out) {
  TKeValue* Y = FastOperand(O);
  if (!Y || (Y->Base == btPointer && !(Y = Y->Target))) return false;
  if (Y->Base == Type->BaseType) {
    Out = Y->U32;
    return true;
  }
  TKeValue T{};
  AsCell(T, Type, 0);
  if (AssignValue(Exec.FMemoryManager, &T, Y) != ErNoError) return false;
  Out = T.U32;
  return true;
}

// A CALC source for a 32-bit temporary: a 32-bit integer, through a Pointer
// and a Variant.
KE_HOT_INLINE bool TKeInterp::TempOperand(const TKeFastOperand& O, uint32_t& Out) {
  const TKeValue* Z = Through(FastOperand(O));
  if (!Z || (Z->Base != btS32 && Z->Base != btU32)) return false;
  Out = Z->U32;
  return true;
}

// The use that ends an fsTemp sequence, with its temporaries in Temp: as
// FastTemp answers.
KE_HOT_INLINE int TKeInterp::TempUse(const TKeFastInsn* I, const uint32_t* Temp, TKeValue*& D) {
  const TKeFastInsn* const Use = I + I->UseAt;
  uint32_t Z;
  TKeValue T{};
  switch (Use->Step) {
    case fsAssign:
      if (!(D = FastOperand(Use->A)) || (D->Base == btPointer && !(D = D->Target))) return 0;
      if (D->Base == Use->Type->BaseType) {
        D->U32 = Temp[Use->TB];
        return 1;
      }
      AsCell(T, Use->Type, Temp[Use->TB]);
      return AssignValue(Exec.FMemoryManager, D, &T) == ErNoError ? 1 : 0;  // failed: D is as it was
    case fsCalc: {
      AsCell(T, Use->Type, Temp[Use->TB]);
      if (!(D = Through(FastOperand(Use->A))) || !IsInt32Pair(D, &T) ||
          !IntArith32(Use->Op, D->Base == btU32, D->U32, T.U32, Z))
        return 0;
      D->U32 = Z;
      return 1;
    }
    default: {  // COMPARE
      TKeException E = ErNoError;
      TKeValue U{};
      TKeValue* L = &T;
      TKeValue* R = &U;
      if (!(D = Through(FastOperand(Use->A))) || !IsIntBase(D->Base)) return 0;
      if (Use->TB != kNotTemp)
        AsCell(T, Use->Type, Temp[Use->TB]);
      else if (!(L = FastOperand(Use->B)) || !(L = CompareOperand(L, E)))
        return 0;
      if (Use->TC != kNotTemp)
        AsCell(U, Use->Type, Temp[Use->TC]);
      else if (!(R = FastOperand(Use->C)) || !(R = CompareOperand(R, E)))
        return 0;
      if (L->Base != R->Base || (L->Base != btS32 && L->Base != btU32)) return 0;
      StoreBool(D, CompareInt32(L, R, Use->Op));
      // FuseNext: the conditional jump after the sequence reads D; FlagTail:
      // SETFLAG does.
      return I->FuseNext ? 2 : I->FlagTail ? 3 : 1;
    }
  }
}

// ASSIGN t, y, then the CALCs [J, End) on t: the value of a 32-bit
// temporary of Type, or false.
KE_HOT_INLINE bool TKeInterp::LeafValue(const TKeFastOperand& Y, const TKeTypeRec* Type, const TKeFastInsn* J,
                                        const TKeFastInsn* End, uint32_t& Acc) {
  uint32_t Z;
  if (!TempLoad(Y, Type, Acc)) return false;
  const bool Unsigned = Type->BaseType == btU32;
  for (; J < End; ++J)
    if (!TempOperand(J->B, Z) || !IntArith32(J->Op, Unsigned, Acc, Z, Acc)) return false;
  return true;
}

// fsTemp (fastform.h) with nested temporaries: 0 when the step's case does
// not hold (nothing was written), else done; 2: the conditional jump after
// the sequence tests D, the COMPARE's result; 3: the SETFLAG after it does. The temporaries are 32-bit
// numbers in Temp; the sequence only reads until its use, whose write comes
// after every check. (One temporary the loop takes itself.)
int TKeInterp::FastTemp(const TKeFastInsn* I, TKeValue*& D) {
  const TKeFastInsn* const Use = I + I->UseAt;
  const uint32_t Top = Exec.FStack.Count();
  if (Top > Exec.FMaxStackEntries - I->Depth || Exec.FCurrStackBase + (I[1].A.Ref - kStackRefBias) != Top) return 0;
  uint32_t Temp[kMaxGroupTemps];
  uint32_t Z;
  if (!TempLoad(I[1].B, I->Type, Temp[0])) return 0;
  for (const TKeFastInsn* J = I + 2; J < Use; ++J) {
    if (J->Step == fsCalc) {
      if (J->TB != kNotTemp)
        Z = Temp[J->TB];
      else if (!TempOperand(J->B, Z))
        return 0;
      if (!IntArith32(J->Op, J->Type->BaseType == btU32, Temp[J->TA], Z, Temp[J->TA])) return 0;
    } else if (J->Step == fsAssign) {
      if (J->TB != kNotTemp)
        Temp[J->TA] = Temp[J->TB];  // both 32 bits
      else if (!TempLoad(J->B, J->Type, Temp[J->TA]))
        return 0;
    } else if (J->Step == fsPushType) {
      Temp[J->TA] = 0;
    }  // else the POP of a temporary
  }
  return TempUse(I, Temp, D);
}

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
    F = Exec.FCurrProc && Exec.FCurrProc->ProcNo < Exec.FForms->FastProcs.size()
            ? Exec.FForms->FastProcs[Exec.FCurrProc->ProcNo].get()
            : nullptr;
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

    KE_STEP(fsSlow) : L_Slow : Exec.FCurrentPosition = I->Pos;
    SlowStep();
    goto L_Resync;

    KE_STEP(fsAssign) : if (!(D = FastOperand(I->A)) || (D->Base == btPointer && !(D = D->Target))) goto L_Slow;
    if (!(S = FastOperand(I->B)) || (S->Base == btPointer && !(S = S->Target))) goto L_Slow;
    if (D->Base == S->Base && IsNumberBase(D->Base)) [[likely]] {
      if (D != S) std::memcpy(D->Ext, S->Ext, sizeof(D->Ext));
    } else if (S->Base == btVariant && S->Content && S->Content->Base == D->Base && IsNumberBase(D->Base)) {
      std::memcpy(D->Ext, S->Content->Ext, sizeof(D->Ext));  // a number out of a Variant of its type
    } else if (D->Base == btVariant && IsNumberBase(S->Base) && (R = D->Content) && R->RefCount == 0 &&
               (R->Type == S->Type || IsNumberBase(R->Base) || R->Base == kBtNone)) {
      // A Variant that holds a number, or nothing, alone: its cell takes the
      // new number and its type.
      SetValueType(R, S->Type);
      std::memcpy(R->Ext, S->Ext, sizeof(R->Ext));
    } else if (D->Base == btString && S->Base == btString) {
      if (D->Str != S->Str) {  // shared, as AssignValue does
        TKeStr* Old = D->Str;
        D->Str = KeStrAddRef(S->Str);
        KeStrRelease(Old);
      }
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

    KE_STEP(fsCalc) : if (!(D = Through(FastOperand(I->A))) || !(S = Through(FastOperand(I->B)))) goto L_Slow;
    if (IsInt32Pair(D, S) && I->Op <= kLastCalcOp) {
      uint32_t X;
      if (IntArith32(I->Op, D->Base == btU32, D->U32, S->U32, X)) [[likely]] {
        D->U32 = X;
        ++I;
        KE_NEXT;
      }
    }
    Exec.FCurrentPosition = I->Next;
    if (D->Base == btString && I->Op == coAdd && AppendInPlace(I->Pos, D, S)
            ? std::exchange(Exec.FForms->AppendRaised, false)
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
        Exec.FCurrentPosition = I->Next;
        if (!DoBooleanCalc(S, R, D, I->Op)) goto L_Resync;
      }
      ++I;
      KE_NEXT;
    }

    KE_STEP(fsCondGoto)
        : KE_STEP(fsCondNotGoto) : if (!(D = Through(FastOperand(I->A))) || !IsIntBase(D->Base)) goto L_Slow;
  L_Decide:
    if ((IntBits(D) != 0) != (I->Step == fsCondGoto)) {
      ++I;
      KE_NEXT;
    }
    // taken: on as GOTO
    KE_STEP(fsGoto) : L_Jump : if (I->Backward) {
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
      int Done;
      if (I->Depth == 1) {
        // One temporary: its ASSIGN and CALCs, then the use.
        uint32_t Acc;
        if (!FreshTop(I[1].A.Ref) || !LeafValue(I[1].B, I->Type, I + 2, I + I->UseAt, Acc)) goto L_Slow;
        Done = TempUse(I, &Acc, D);
      } else {
        Done = FastTemp(I, D);
      }
      if (!Done) goto L_Slow;
      I += I->Span;
      if (Done == 2) goto L_Decide;
      if (Done == 3) {
        // SETFLAG d; POP; FLAGGOTO.
        Exec.FJumpFlag = (IntBits(D) != 0) == (I->Op == 0);
        Exec.FCurrentPosition = I[1].Next;
        if (!OpPop()) goto L_Resync;
        I += 2;
        if (Exec.FJumpFlag) goto L_Jump;
        ++I;
      }
      KE_NEXT;
    }

    KE_STEP(fsElemRef) : {
      // I[1]: SETPOINTER p, a; I[3]: ASSIGN i, y; I[4 ..]: CALC i op z; then
      // SETPOINTER p, p.[i].
      const uint32_t Top = Exec.FStack.Count();
      if (Top + 1 >= Exec.FMaxStackEntries || Exec.FCurrStackBase + (I[1].A.Ref - kStackRefBias) != Top ||
          Exec.FCurrStackBase + (I[3].A.Ref - kStackRefBias) != Top + 1)
        goto L_Slow;
      if (!(S = FastOperand(I[1].B)) || (S->Base != btArray && S->Base != btRecord)) goto L_Slow;
      uint64_t N;
      if (I->Depth) {
        // A 32-bit index expression.
        uint32_t Acc;
        if (!LeafValue(I[3].B, I[2].Type, I + 4, I + 4 + I->Depth, Acc)) goto L_Slow;
        N = I[2].Type->BaseType == btU32 ? Acc : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Acc)));
      } else if (!(R = FastOperand(I[3].B)) || (R->Base == btPointer && !(R = R->Target))) {
        goto L_Slow;
      } else if (R->Base == I[2].Type->BaseType) {
        if (!IndexOf(R, N)) goto L_Slow;
      } else {
        TKeValue X{};
        SetValueType(&X, I[2].Type);
        if (AssignValue(Exec.FMemoryManager, &X, R) != ErNoError || !IndexOf(&X, N)) goto L_Slow;
      }
      if (!S->Block || N >= S->Block->Count) goto L_Slow;
      R = S->Block->Items()[N];
      if (I->ToField) {
        const uint32_t Field = I[I->Span - 1].B.Second;
        if ((R->Base != btRecord && R->Base != btArray) || !R->Block || Field >= R->Block->Count) goto L_Slow;
        R = R->Block->Items()[Field];
      }
      if (!(D = NewTemp(I->Type))) goto L_Slow;
      ++R->RefCount;
      D->Target = R;
      Exec.FCurrentPosition = I->Next;
      if (!PushValue(D)) goto L_Resync;
      I += I->Span;
      KE_NEXT;
    }

    KE_STEP(fsNotTest) : {
      // I[2]: ASSIGN t, y; NOT t; then b := t tested by SETFLAG b, I[6].
      const uint32_t Top = Exec.FStack.Count();
      if (Top + 1 >= Exec.FMaxStackEntries || Exec.FCurrStackBase + (I[2].A.Ref - kStackRefBias) != Top + 1 ||
          !(S = FastOperand(I[2].B)) || (S->Base == btPointer && !(S = S->Target)))
        goto L_Slow;
      TKeValue T{};
      SetValueType(&T, I[1].Type);
      if (AssignValue(Exec.FMemoryManager, &T, S) != ErNoError) goto L_Slow;
      // NOT t is 1 where t is 0; b takes that 0 or 1 at its width.
      Exec.FJumpFlag = (IntBits(&T) == 0) == (I[6].Op == 0);
      I += 8;
      if (Exec.FJumpFlag) goto L_Jump;
      ++I;
      KE_NEXT;
    }

    KE_STEP(fsArg) : {
      // The value computed into the fresh slot, pushed at once.
      uint32_t Acc;
      if (!FreshTop(I[1].A.Ref) || !LeafValue(I[1].B, I->Type, I + 2, I + I->Span, Acc)) goto L_Slow;
      Exec.FCurrentPosition = I->Next;
      if (!(D = NewTemp(I->Type))) {
        RaiseError(erOutOfMemory);
        goto L_Resync;
      }
      D->U32 = Acc;
      if (!PushValue(D)) goto L_Resync;
      I += I->Span;
      KE_NEXT;
    }

    KE_STEP(fsStrGet) : {
      // I[1]: ASSIGN i, y and Depth CALCs on i; then PUSHVAR s; PUSHVAR d;
      // CALL; three POPs. The call's step is counted as CALL counts it; the
      // one that reaches a budget's check takes the instructions.
      const TKeFastInsn* const Tail = I + 2 + I->Depth;
      uint32_t Acc;
      if (!FreshTop(I[1].A.Ref) || Exec.FStack.Count() + 3 > Exec.FMaxStackEntries || Exec.FStepCountdown <= 1 ||
          !LeafValue(I[1].B, I->Type, I + 2, Tail, Acc))
        goto L_Slow;
      if (!(S = FastOperand(Tail[0].A)) || (S->Base == btPointer && !(S = S->Target)) || S->Base != btString)
        goto L_Slow;
      if (!(D = FastOperand(Tail[1].A)) || (D->Base == btPointer && !(D = D->Target)) ||
          (D->Base != btU8 && D->Base != btS8))
        goto L_Slow;
      const int64_t At = I->Type->BaseType == btU32 ? static_cast<int64_t>(Acc)
                                                     : static_cast<int64_t>(static_cast<int32_t>(Acc));
      const std::string_view Text = KeStrView(S->Str);
      if (At < 1 || At > static_cast<int64_t>(Text.size())) goto L_Slow;
      --Exec.FStepCountdown;
      D->U8 = static_cast<uint8_t>(Text[static_cast<size_t>(At - 1)]);
      I += I->Span;
      KE_NEXT;
    }

    KE_STEP(fsStrLen) : {
      // I[1]: ASSIGN t, s; I[2]: PUSHVAR d; then CALL and two POPs.
      if (!FreshTop(I[1].A.Ref) || Exec.FStack.Count() + 2 > Exec.FMaxStackEntries || Exec.FStepCountdown <= 1 ||
          !(S = FastOperand(I[1].B)) || (S->Base == btPointer && !(S = S->Target)) || S->Base != btString ||
          !(D = FastOperand(I[2].A)) || (D->Base == btPointer && !(D = D->Target)) ||
          (D->Base != btS32 && D->Base != btU32))
        goto L_Slow;
      --Exec.FStepCountdown;
      D->U32 = static_cast<uint32_t>(KeStrView(S->Str).size());
      I += I->Span;
      KE_NEXT;
    }

    KE_STEP(fsArrLen) : {
      // PUSHVAR a; I[1]: PUSHVAR d; then CALL and two POPs.
      if (Exec.FStack.Count() + 2 > Exec.FMaxStackEntries || Exec.FStepCountdown <= 1 || !(S = FastOperand(I->A)) ||
          (S->Base == btPointer && !(S = S->Target)) || S->Base != btArray || !(D = FastOperand(I[1].A)) ||
          (D->Base == btPointer && !(D = D->Target)) || (D->Base != btS32 && D->Base != btU32))
        goto L_Slow;
      --Exec.FStepCountdown;
      D->U32 = GetArrayLength(S);
      I += I->Span;
      KE_NEXT;
    }

    KE_STEP(fsPushType) : if (Exec.FStack.Count() >= Exec.FMaxStackEntries) goto L_Slow;
    Exec.FCurrentPosition = I->Next;
    if (!(D = NewTemp(I->Type))) {
      RaiseError(erOutOfMemory);
      goto L_Resync;
    }
    if (!PushValue(D)) goto L_Resync;
    ++I;
    KE_NEXT;

    KE_STEP(fsPop) : Exec.FCurrentPosition = I->Next;
    if (!OpPop()) goto L_Resync;
    ++I;
    KE_NEXT;

    KE_STEP(fsFlagGoto) : if (Exec.FJumpFlag) goto L_Jump;
    ++I;
    KE_NEXT;

    KE_STEP(fsSetFlag) : if (!(D = Through(FastOperand(I->A))) || !IsIntBase(D->Base)) goto L_Slow;
    Exec.FJumpFlag = (IntBits(D) != 0) == (I->Op == 0);
    ++I;
    KE_NEXT;

    KE_STEP(fsNot) : if (!(D = FastOperand(I->A)) || (D->Base == btPointer && !(D = D->Target))) goto L_Slow;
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

    KE_STEP(fsPushVar) : if (!(D = FastOperand(I->A)) || (D->Base == btPointer && !(D = D->Target))) goto L_Slow;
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
      if (Old && Old->RefCount)
        --Old->RefCount;  // held elsewhere too: the structure walked down
      else
        DestroyValue(Old);  // may free D itself
      ++I;
      KE_NEXT;
    }

    KE_STEP(fsCall) : {
      Exec.FCurrentPosition = I->Next;
      TKeProcRec* P;
      if (I->Target < Exec.FProcs.size() && !(P = Exec.FProcs[I->Target].get())->External) {
        // A script procedure: on at its first instruction.
        if (!CountStep() || !CallScript(P)) goto L_Resync;
        F = Exec.FForms->FastProcs[P->ProcNo].get();
        I = F->Insns.data();
        KE_NEXT;
      }
      if (I->Target >= Exec.FProcs.size()) {
        CallProc(I->Target);  // raises erOutOfProcRange
        goto L_Resync;
      }
      // A host routine: called at once. When it returns with the run going on
      // where it was (no error raised, no Stop or Pause, no hook set, no nested
      // run left anything moved), the loop goes on at the next step without
      // finding its place again.
      TKeProcRec* const Here = Exec.FCurrProc;
      if (!CountStep() || !CallExternal(P)) goto L_Resync;
      if (Exec.FRunLineAlways || Exec.FOnRunLine) [[unlikely]] {
        Exec.RunLine();  // a host routine set a hook
        goto L_Resync;
      }
      if (Exec.FStatus != isRunning || Exec.FCurrProc != Here || Exec.FCurrentPosition != I->Next) [[unlikely]]
        goto L_Resync;
      ++I;
      KE_NEXT;
    }

    KE_STEP(fsRet) : {
      Exec.FCurrentPosition = I->Next;
      const bool Returned = Exec.FCurrStackBase != kNone && !FrameOfCurrentActivation();
      if (!OpRet()) goto L_Resync;
      TKeProcRec* P = Exec.FCurrProc;
      if (Returned && P && Exec.FStatus == isRunning) {
        // Back in the caller, after its CALL.
        F = Exec.FForms->FastProcs[P->ProcNo].get();
        const uint32_t X = Exec.FCurrentPosition < F->IndexAt.size() ? F->IndexAt[Exec.FCurrentPosition] : kNone;
        if (X != kNone) {
          I = &F->Insns[X];
          KE_NEXT;
        }
      }
      goto L_Resync;
    }

    KE_STEP(fsTest) : {
      // I[1]: COMPARE t: l cmp r; I[2]: SETFLAG t; I[4]: FLAGGOTO.
      TKeException E = ErNoError;
      if (Exec.FStack.Count() >= Exec.FMaxStackEntries ||
          Exec.FCurrStackBase + (I[1].A.Ref - kStackRefBias) != Exec.FStack.Count() || !(S = FastOperand(I[1].B)) ||
          !(S = CompareOperand(S, E)) || !(R = FastOperand(I[1].C)) || !(R = CompareOperand(R, E)) ||
          S->Base != R->Base || (S->Base != btS32 && S->Base != btU32))
        goto L_Slow;
      Exec.FJumpFlag = CompareInt32(S, R, I[1].Op) == (I[2].Op == 0);
      I += 4;
      if (Exec.FJumpFlag) goto L_Jump;
      ++I;
      KE_NEXT;
    }

#if !defined(__GNUC__)
    default: goto L_Slow;
  }
#endif
}

}  // namespace kest::detail

#undef KE_NEXT
#undef KE_STEP
