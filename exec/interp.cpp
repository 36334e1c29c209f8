// The interpreter loop: fetch an opcode of the running procedure, decode its
// operands, execute it, call the per-instruction hook, repeat while running.
//
// Every opcode is one member function answering whether the instruction
// completed; a failure has been raised (RaiseError) before it answers false,
// and nothing the instruction decoded is touched afterwards, since raising may
// have unwound the stack. Operand constants are temporaries owned by the
// instruction (FTemps, FScratch); the loop destroys them after every
// instruction, however it ended.
//
// Hot path: operand kind 0, numeric constants and elements, same-type ASSIGN,
// CALC and COMPARE of 32-bit integers, PUSHTYPE and POP of numbers, the
// jumps, CALL and RET of script procedures. The frequent opcodes are inlined
// into the loop, which dispatches through a label table where the compiler
// has one.
// None of them allocates beyond the cells PUSHTYPE and a call's ReturnInfo
// take from the memory manager: numeric
// constants are decoded into scratch cells (a string constant needs a cell
// and its bytes), same-type strings are shared.
#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <utility>

#include "exec/interp_ops.h"
#include "format/arith.h"

// ---- Fields and operands -----------------------------------------------------

namespace kest::detail {

bool TKeInterp::Fail(TKeException Code) {
  RaiseError(Code);
  return false;
}

bool TKeInterp::ReadU32Field(uint32_t& V) {
  if (Exec.FCodeLen - Exec.FCurrentPosition < 4) return Fail(ErOutOfRange);
  V = ReadU32LE(Exec.FCode + Exec.FCurrentPosition);
  Exec.FCurrentPosition += 4;
  return true;
}

bool TKeInterp::ReadByteField(uint8_t& V) {
  if (Exec.FCurrentPosition >= Exec.FCodeLen) return Fail(ErOutOfRange);
  V = Exec.FCode[Exec.FCurrentPosition++];
  return true;
}

// Payload bytes of a constant by base type (ConstPayloadSize, as a table).
const std::array<int8_t, 256> kConstSize = [] {
  std::array<int8_t, 256> A{};
  for (int B = 0; B < 256; ++B) A[B] = static_cast<int8_t>(ConstPayloadSize(static_cast<uint8_t>(B)));
  return A;
}();

// A numeric constant of Type from the Size bytes at P, in the next scratch
// cell.
KE_HOT_INLINE TKeValue* TKeInterp::ScratchConstant(TKeTypeRec* Type, const uint8_t* P, int Size) {
  TKeValue* S = &Exec.FScratch[Exec.FScratchUsed++];
  SetValueType(S, Type);
  S->RefCount = 0;
  std::memset(S->Ext, 0, sizeof(S->Ext));
  switch (Size) {  // fixed-size copies compile to single moves
    case 1: std::memcpy(S->Ext, P, 1); break;
    case 2: std::memcpy(S->Ext, P, 2); break;
    case 4: std::memcpy(S->Ext, P, 4); break;
    case 8: std::memcpy(S->Ext, P, 8); break;
    default: std::memcpy(S->Ext, P, 10); break;
  }
  return S;
}

// Kind 0 and numeric constants are decoded inline; everything else (and
// every failure) goes through DecodeSlow.
KE_HOT_INLINE TKeException TKeInterp::DecodeOperand(TKeValue*& Out, bool& IsTemporary) {
  const uint32_t P = Exec.FCurrentPosition;
  const uint32_t Left = Exec.FCodeLen - P;
  if (Left >= 5) [[likely]] {
    const uint32_t V = ReadU32LE(Exec.FCode + P + 1);
    if (Exec.FCode[P] == okVar) [[likely]] {
      Exec.FCurrentPosition = P + 5;
      IsTemporary = false;
      Out = nullptr;
      return RefValue(V, Out);
    }
    if (Exec.FCode[P] == okElemByVar || Exec.FCode[P] == okElem) {
      Exec.FCurrentPosition = P + 5;
      IsTemporary = false;
      Out = nullptr;
      return DecodeElement(Exec.FCode[P], V, Out);
    }
    if (Exec.FCode[P] == okConst && V < Exec.FTypes.size()) {
      TKeTypeRec* Type = Exec.FTypes[V].get();
      const int Size = kConstSize[Type->BaseType];
      if (Size > 0 && Left - 5 >= static_cast<uint32_t>(Size)) {
        Out = ScratchConstant(Type, Exec.FCode + P + 5, Size);
        Exec.FCurrentPosition = P + 5 + static_cast<uint32_t>(Size);
        IsTemporary = true;
        return ErNoError;
      }
    }
  }
  return DecodeSlow(Out, IsTemporary);
}

TKeException TKeInterp::DecodeSlow(TKeValue*& Out, bool& IsTemporary) {
  Out = nullptr;
  IsTemporary = false;
  if (Exec.FCodeLen - Exec.FCurrentPosition < 5) {
    Exec.FCurrentPosition = Exec.FCodeLen;
    return ErOutOfRange;
  }
  const uint8_t Kind = Exec.FCode[Exec.FCurrentPosition];
  const uint32_t V = ReadU32LE(Exec.FCode + Exec.FCurrentPosition + 1);
  Exec.FCurrentPosition += 5;
  switch (Kind) {
    case okVar: return RefValue(V, Out);
    case okConst: {
      const TKeException E = DecodeConstant(V, Out);
      IsTemporary = Out != nullptr;
      return E;
    }
    case okElem:
    case okElemByVar: return DecodeElement(Kind, V, Out);
    default:
      // A kind above 3 names nothing: the instruction stops with a defined
      // error after its first field was consumed.
      return erInvalidOpcodeParameter;
  }
}

// Kind 1: u32 type number, then the constant's bytes. Numbers go into a
// scratch cell; strings into a new cell registered as a temporary.
TKeException TKeInterp::DecodeConstant(uint32_t T, TKeValue*& Out) {
  if (T >= Exec.FTypes.size()) return erInvalidType;
  TKeTypeRec* Type = Exec.FTypes[T].get();
  const int Size = kConstSize[Type->BaseType];
  if (Size == kConstInvalid) return erInvalidType;
  const uint32_t Left = Exec.FCodeLen - Exec.FCurrentPosition;
  if (Size != kConstIsString) {
    if (Left < static_cast<uint32_t>(Size)) {
      Exec.FCurrentPosition = Exec.FCodeLen;
      return ErOutOfRange;
    }
    Out = ScratchConstant(Type, Exec.FCode + Exec.FCurrentPosition, Size);
    Exec.FCurrentPosition += static_cast<uint32_t>(Size);
    return ErNoError;
  }
  if (Left < 4) {
    Exec.FCurrentPosition = Exec.FCodeLen;
    return ErOutOfRange;
  }
  const uint32_t N = ReadU32LE(Exec.FCode + Exec.FCurrentPosition);
  Exec.FCurrentPosition += 4;
  if (N > Left - 4) {
    Exec.FCurrentPosition = Exec.FCodeLen;
    return ErOutOfRange;
  }
  TKeValue* S = CreateValue(Type);
  if (!S) return erOutOfMemory;
  Exec.FTemps[Exec.FTempCount++] = S;  // destroyed with the instruction, also when the copy fails
  const std::string_view Bytes(reinterpret_cast<const char*>(Exec.FCode + Exec.FCurrentPosition), N);
  Exec.FCurrentPosition += N;
  if (!KeStrTryAssign(S->Str, Bytes)) return erOutOfMemory;
  Out = S;
  return ErNoError;
}

// Kinds 2 and 3: an element of the record or array v references, taken
// through a Pointer and a Variant first.
TKeException TKeInterp::DecodeElement(uint8_t Kind, uint32_t V, TKeValue*& Out) {
  if (Exec.FCodeLen - Exec.FCurrentPosition < 4) {
    Exec.FCurrentPosition = Exec.FCodeLen;
    return ErOutOfRange;
  }
  const uint32_t Second = ReadU32LE(Exec.FCode + Exec.FCurrentPosition);
  Exec.FCurrentPosition += 4;
  TKeValue* C = nullptr;
  TKeException E = RefValue(V, C);
  if (E != ErNoError) return E;
  if (C && C->Base == btPointer && C->Target && (C->Target->Base == btRecord || C->Target->Base == btArray))
    C = C->Target;  // the usual way down a nested structure, without the general step
  else if ((!C || C->Base == btPointer || C->Base == btVariant) && !(C = DereferenceValue(C, E)))
    return E;
  if (C->Base != btRecord && C->Base != btArray) return erInvalidType;
  uint64_t N = Second;
  if (Kind == okElemByVar) {
    TKeValue* W = nullptr;
    if ((E = RefValue(Second, W)) != ErNoError) return E;
    if (!IndexOf(W, N)) return erInvalidType;
  }
  const uint32_t Count = C->Block ? C->Block->Count : 0;
  if (N >= Count) return erOutofRecordRange;
  Out = C->Block->Items()[N];
  return ErNoError;
}

TKeValue* TKeInterp::DerefSlow(TKeValue* V) {
  TKeException E = ErNoError;
  TKeValue* R = DereferenceValue(V, E);
  if (!R) RaiseError(E);
  return R;
}

KE_HOT_INLINE TKeValue* TKeInterp::ReadVariable(bool& IsTemporary, bool Dereference) {
  TKeValue* V;
  const TKeException E = DecodeOperand(V, IsTemporary);
  if (E != ErNoError) [[unlikely]] {
    RaiseError(E);
    return nullptr;
  }
  if (Dereference && (V->Base == btPointer || V->Base == btVariant)) return DerefSlow(V);
  return V;
}

// An operand that must name a variable: a constant stops the instruction.
KE_HOT_INLINE TKeValue* TKeInterp::ReadVarOperand(bool Dereference) {
  bool Temp;
  TKeValue* V = ReadVariable(Temp, Dereference);
  if (V && Temp) [[unlikely]] {
    RaiseError(erInvalidOpcodeParameter);
    return nullptr;
  }
  return V;
}

void TKeInterp::ReleaseTemps() {
  while (Exec.FTempCount) DestroyValue(Exec.FTemps[--Exec.FTempCount]);
  Exec.FScratchUsed = 0;
}

// ---- Stack ---------------------------------------------------------------------

void TKeInterp::TruncateStack(uint32_t Height) {
  while (Exec.FStack.Count() > Height) DestroyValue(static_cast<TKeValue*>(Exec.FStack.Pop()));
}

// ---- Jumps ---------------------------------------------------------------------

KE_HOT_INLINE bool TKeInterp::OpGoto() {
  uint32_t O;
  if (!ReadU32Field(O)) return false;
  if (static_cast<int32_t>(O) < 0 && !CountStep()) return false;
  JumpTo(Exec.FCurrentPosition + O);
  return true;
}

KE_HOT_INLINE bool TKeInterp::OpCondGoto(bool JumpIfNonZero) {
  uint32_t O;
  if (!ReadU32Field(O)) return false;
  TKeValue* A = ReadVarOperand(true);
  if (!A) return false;
  if (!IsIntBase(A->Base)) return Fail(erInvalidType);
  if ((IntBits(A) != 0) == JumpIfNonZero) {
    if (static_cast<int32_t>(O) < 0 && !CountStep()) return false;
    JumpTo(Exec.FCurrentPosition + O);
  }
  return true;
}

bool TKeInterp::OpSetFlag() {
  TKeValue* A = ReadVarOperand(true);
  if (!A) return false;
  uint8_t M;
  if (!ReadByteField(M)) return false;
  if (!IsIntBase(A->Base)) return Fail(erInvalidType);
  const bool NonZero = IntBits(A) != 0;
  Exec.FJumpFlag = M == 0 ? NonZero : !NonZero;
  return true;
}

bool TKeInterp::OpFlagGoto() {
  uint32_t O;
  if (!ReadU32Field(O)) return false;
  if (Exec.FJumpFlag) {
    if (static_cast<int32_t>(O) < 0 && !CountStep()) return false;
    JumpTo(Exec.FCurrentPosition + O);
  }
  return true;
}

// ---- Data opcodes --------------------------------------------------------------

KE_HOT_INLINE bool TKeInterp::OpAssign() {
  TKeValue* D = ReadVarOperand(false);
  if (!D) return false;
  if (D->Base == btPointer && !(D = D->Target)) return Fail(erNullPointerException);
  bool Temp;
  TKeValue* S = ReadVariable(Temp, false);
  if (!S) return false;
  if (S->Base == btPointer && !(S = S->Target)) return Fail(erNullPointerException);
  const TKeException E = AssignValue(Exec.FMemoryManager, D, S);
  if (E != ErNoError) [[unlikely]]
    return Fail(E);
  return true;
}

KE_HOT_INLINE bool TKeInterp::OpCalc() {
  const uint32_t At = Exec.FCurrentPosition - 1;
  uint8_t Op;
  if (!ReadByteField(Op)) return false;
  TKeValue* D = ReadVarOperand(true);
  if (!D) return false;
  bool Temp;
  TKeValue* S = ReadVariable(Temp, true);
  if (!S) return false;
  if (IsInt32Pair(D, S) && Op <= kLastCalcOp) {
    // 32-bit integers: the common loop arithmetic, wrapped. A zero divisor is
    // DoCalc's to raise.
    uint32_t R;
    if (kest::IntArith32(Op, D->Base == btU32, D->U32, S->U32, R)) {
      D->U32 = R;
      return true;
    }
  }
  if (D->Base == btString && Op == coAdd &&
      (!(Exec.FRunLineAlways || Exec.FOnRunLine) || !Exec.FForms->AppendChains.empty()) && AppendInPlace(At, D, S))
    return !std::exchange(Exec.FForms->AppendRaised, false);
  return DoCalc(D, S, Op);
}

// `S := S + X` (appendsites.cpp): D (the temporary) += Src in D's own
// buffer, when the site's shape holds at run time; false: nothing was done
// and CALC goes the ordinary way.
bool TKeInterp::AppendInPlace(uint32_t At, TKeValue* D, TKeValue* Src) {
  if (!Exec.FCurrProc || Exec.FCurrProc->ProcNo >= Exec.FForms->AppendSites.size()) return false;
  const auto& Sites = Exec.FForms->AppendSites[Exec.FCurrProc->ProcNo];
  auto It = std::lower_bound(Sites.begin(), Sites.end(), At,
                             [](const TKeAppendSite& A, uint32_t Pos) { return A.Position < Pos; });
  if (It == Sites.end() || It->Position != At) return false;
  if (It->Kind != akAppend) return AppendChain(*It, D, Src);
  if (Exec.FRunLineAlways || Exec.FOnRunLine) return false;  // not while something watches each instruction
  TKeValue* S = nullptr;
  if (RefValue(It->Target, S) != ErNoError) return false;
  if (S->Base == btPointer && !(S = S->Target)) return false;
  TKeStr* Shared = D->Str;
  if (S == D || S->Base != btString || !Shared || S->Str != Shared || Shared->RefCount != 1) return false;
  // The POPs before the ASSIGN remove numbers and strings only, not D.
  const uint32_t Count = Exec.FStack.Count();
  if (Count < It->Pops + 1) return false;
  for (uint32_t K = Count - It->Pops; K < Count; ++K) {
    const auto* V = static_cast<const TKeValue*>(Exec.FStack.Data()[K]);
    if (V == D || !(IsNumberBase(V->Base) || V->Base == btString)) return false;
  }
  // A chain's later operands: string or character cells other than S and D.
  uint64_t Spare = It->Extra;
  for (uint32_t K = 0; K < It->TempsCount; ++K) {
    const uint32_t Ref = Exec.FForms->AppendTemps[It->TempsFrom + 2 * K];
    TKeValue* V = nullptr;
    if (RefValue(Ref, V) != ErNoError || V == S || V == D) return false;
    if (Ref >= kFirstStackRef &&
        Exec.FCurrStackBase + (Ref - kStackRefBias) + Exec.FForms->AppendTemps[It->TempsFrom + 2 * K + 1] >= Count)
      return false;
    if (V->Base == btString || V->Base == btPChar)
      Spare += V->Str ? V->Str->Length : 0;
    else if (V->Base == btU8 || V->Base == btS8)
      Spare += 1;
    else
      return false;
  }
  bool Ok = true;
  char Scratch;
  const std::string_view Tail = ValueToStringView(Src, Scratch, Ok);  // before S lets go: Src may be S
  if (!Ok) return false;
  S->Str = nullptr;
  --Shared->RefCount;
  if (KeStrTryAppend(D->Str, Tail, Spare)) return true;
  S->Str = KeStrAddRef(D->Str);  // unchanged by the failure: as it was
  return false;
}

KE_HOT_INLINE bool TKeInterp::OpCompare() {
  uint8_t Op;
  if (!ReadByteField(Op)) return false;
  TKeValue* D = ReadVarOperand(true);
  if (!D) return false;
  bool Temp;
  TKeException E = ErNoError;
  TKeValue* L = ReadVariable(Temp, false);
  if (!L) return false;
  if (!(L = CompareOperand(L, E))) return Fail(E);
  TKeValue* R = ReadVariable(Temp, false);
  if (!R) return false;
  if (!(R = CompareOperand(R, E))) return Fail(E);
  if (L->Base == R->Base && (L->Base == btS32 || L->Base == btU32) && IsIntBase(D->Base) && Op <= cmEQ) {
    StoreBool(D, CompareInt32(L, R, Op));
    return true;
  }
  return DoBooleanCalc(L, R, D, Op);
}

bool TKeInterp::OpPush() {
  bool Temp;
  TKeValue* A = ReadVariable(Temp, true);
  if (!A) return false;
  TKeValue* V;
  if (Temp && !(A >= Exec.FScratch && A < Exec.FScratch + TKestExec::kMaxTemps)) {
    --Exec.FTempCount;  // the only temporary of this instruction: the stack takes it
    V = A;
  } else {
    // A copy of a variable, or of a numeric constant's scratch cell.
    if (Exec.FStack.Count() >= Exec.FMaxStackEntries) return Fail(erOutOfStackRange);
    if (!(V = CreateValue(A->Type))) return Fail(erOutOfMemory);
    const TKeException E = AssignValue(Exec.FMemoryManager, V, A);
    if (E != ErNoError) {
      DestroyValue(V);
      return Fail(E);
    }
  }
  return PushValue(V);
}

KE_HOT_INLINE bool TKeInterp::OpPushVar() {
  TKeValue* A = ReadVarOperand(false);
  if (!A) return false;
  if (A->Base == btPointer && !(A = A->Target)) return Fail(erNullPointerException);
  ++A->RefCount;
  return PushValue(A);  // on failure DestroyValue takes the reference back
}

bool TKeInterp::OpSetStackType() {
  uint32_t T, X;
  if (!ReadU32Field(T) || !ReadU32Field(X)) return false;
  const uint32_t I = Exec.FCurrStackBase + X;
  if (T >= Exec.FTypes.size()) return Fail(erInvalidType);
  if (I >= Exec.FStack.Count()) return Fail(erOutOfStackRange);
  auto* Old = static_cast<TKeValue*>(Exec.FStack.Data()[I]);
  if (Old->Base == btReturnInfo) return Fail(erInvalidType);
  TKeValue* New = CreateValue(Exec.FTypes[T].get());
  if (!New) return Fail(erOutOfMemory);
  Exec.FStack.Data()[I] = New;
  DestroyValue(Old);
  return true;
}

KE_HOT_INLINE bool TKeInterp::OpPushType() {
  if (Exec.FCodeLen - Exec.FCurrentPosition < 4) {
    Exec.FCurrentPosition = Exec.FCodeLen;
    return Fail(erInvalidType);
  }
  const uint32_t T = ReadU32LE(Exec.FCode + Exec.FCurrentPosition);
  Exec.FCurrentPosition += 4;
  if (T >= Exec.FTypes.size()) return Fail(erInvalidType);
  if (Exec.FStack.Count() >= Exec.FMaxStackEntries) return Fail(erOutOfStackRange);
  TKeValue* V = NewTemp(Exec.FTypes[T].get());
  if (!V) return Fail(erOutOfMemory);
  return PushValue(V);
}

// SETPOINTER decodes s before it lets go of d's old target: s may lie inside
// that target (SETPOINTER P, P.[i] walks down a nested structure).
bool TKeInterp::OpSetPointer() {
  TKeValue* D = ReadVarOperand(false);
  if (!D) return false;
  if (D->Base != btPointer) return Fail(erInvalidOpcodeParameter);
  TKeValue* S;
  bool Temp;
  TKeException E = DecodeOperand(S, Temp);
  if (E == ErNoError && Temp) E = erInvalidOpcodeParameter;
  TKeValue* Old = D->Target;
  if (E != ErNoError) {
    D->Target = nullptr;  // a failed decode leaves d empty
    DestroyValue(Old);
    return Fail(E);
  }
  ++S->RefCount;
  D->Target = S;
  DestroyValue(Old);  // may free D itself when D lived inside Old; D is not touched again
  return true;
}

bool TKeInterp::OpNot() {
  TKeValue* A = ReadVarOperand(false);
  if (!A) return false;
  if (A->Base == btPointer && !(A = A->Target)) return Fail(erNullPointerException);
  switch (A->Base) {
    case btU8:
    case btS8: A->U8 = A->U8 == 0; return true;
    case btU16:
    case btS16: A->U16 = A->U16 == 0; return true;
    case btU32:
    case btS32: A->U32 = A->U32 == 0; return true;
    case btS64: A->S64 = A->S64 == 0; return true;
    default: return Fail(ErTypeMismatch);
  }
}

bool TKeInterp::OpMinus() {
  TKeValue* A = ReadVarOperand(false);
  if (!A) return false;
  if (A->Base == btPointer && !(A = A->Target)) return Fail(erNullPointerException);
  switch (A->Base) {
    case btU8:
    case btS8: A->U8 = static_cast<uint8_t>(0u - A->U8); return true;
    case btU16:
    case btS16: A->U16 = static_cast<uint16_t>(0u - A->U16); return true;
    case btU32:
    case btS32: A->U32 = 0u - A->U32; return true;
    case btS64: A->S64 = static_cast<int64_t>(0ull - static_cast<uint64_t>(A->S64)); return true;
    case btSingle: A->F32 = -A->F32; return true;
    case btDouble: A->F64 = -A->F64; return true;
    case btExtended: SetExtended(A, -GetExtended(A)); return true;
    default: return Fail(ErTypeMismatch);
  }
}

// ---- Calls ---------------------------------------------------------------------

bool TKeInterp::OpCall() {
  uint32_t P;
  if (!ReadU32Field(P)) return false;
  return CallProc(P);
}

bool TKeInterp::OpCallVar() {
  bool Temp;
  TKeValue* A = ReadVariable(Temp, true);
  if (!A) return false;
  if (A->Base != btU32 && A->Base != btS32) return Fail(ErTypeMismatch);
  const uint32_t P = A->U32;
  ReleaseTemps();  // a host routine may run a nested loop, which must find none
  if (P == Exec.FMainProc) return Fail(erOutOfProcRange);
  return CallProc(P);
}

bool TKeInterp::CallProc(uint32_t ProcNo) {
  if (ProcNo >= Exec.FProcs.size()) return Fail(erOutOfProcRange);
  if (!CountStep()) return false;
  TKeProcRec* P = Exec.FProcs[ProcNo].get();
  return P->External ? CallExternal(P) : CallScript(P);
}

bool TKeInterp::CallScript(TKeProcRec* P) {
  if (Exec.FStack.Count() >= Exec.FMaxStackEntries) return Fail(erOutOfStackRange);
  TKeValue* R = NewTemp(&Exec.FReturnInfoType);
  if (!R) return Fail(erOutOfMemory);
  R->Ret.Proc = Exec.FCurrProc;
  R->Ret.Position = Exec.FCurrentPosition;
  R->Ret.StackBase = Exec.FCurrStackBase;
  if (!PushValue(R)) return false;
  Exec.FCurrStackBase = Exec.FStack.Count() - 1;
  SetCurrProc(P);
  Exec.FCurrentPosition = 0;
  return true;
}

// Calls a bound host routine with the stack as its argument list.
//
// While it runs, an error it raises is only recorded (HandleException); the
// raise completes here, after it returned, by recording the same error again,
// so that the stack entries it was given stay valid for the whole call. Each call raises at most once: the
// routine's own error, else erCouldNotCallProc for a false answer.
//
// A C++ exception thrown by the routine does not pass through the executor:
// it is caught here and raised as erException with the exception's what()
// text as parameter (an empty parameter for exceptions not derived from
// std::exception). Entries the routine pushed before throwing are destroyed,
// so the stack is again as the caller built it.
bool TKeInterp::CallExternal(TKeProcRec* P) {
  if (!P->ProcPtr) return Fail(erCouldNotCallProc);
  const uint32_t Height = Exec.FStack.Count();
  bool Ok;
  Exec.FInHostCall = true;
  Exec.FRaiseDeferred = false;
  try {
    Ok = P->ProcPtr(&Exec, P, &Exec.FGlobalVars, &Exec.FStack);
  } catch (const std::exception& X) {
    return HostThrew(Height, X.what());
  } catch (...) {
    return HostThrew(Height, "");
  }
  Exec.FInHostCall = false;
  if (Exec.FRaiseDeferred) {
    Exec.FRaiseDeferred = false;
    if (Exec.FExceptionCode != ErNoError && Exec.FStatus == isRunning) {
      const std::string Param = Exec.FExceptionParam;
      Exec.HandleException(Exec.FExceptionProcNo, Exec.FExceptionPos, Exec.FExceptionCode, Param);  // raises now
      return false;
    }
  }
  if (!Ok) return Fail(erCouldNotCallProc);
  return true;
}

// The host routine threw: what it pushed goes, and the exception's text is
// the error's parameter.
bool TKeInterp::HostThrew(uint32_t Height, const char* What) {
  Exec.FInHostCall = false;
  Exec.FRaiseDeferred = false;
  TruncateStack(Height);
  RaiseError(erException, What);
  return false;
}

// ---- RET -----------------------------------------------------------------------

bool TKeInterp::OpRet() {
  const uint32_t RetPos = Exec.FCurrentPosition - 1;
  // A try statement of this activation with a finally block left runs it
  // first; the RET executes again when that block ends.
  if (FrameOfCurrentActivation() && LeaveFrames(RetPos, true)) return true;
  if (Exec.FCurrStackBase == kNone) {
    Exec.FStatus = isLoaded;  // the main procedure returned
    return true;
  }
  const uint32_t B = Exec.FCurrStackBase;
  if (B >= Exec.FStack.Count()) return Fail(erOutOfStackRange);
  auto* R = static_cast<TKeValue*>(Exec.FStack.Data()[B]);
  if (R->Base != btReturnInfo) return Fail(erOutOfStackRange);
  while (Exec.FStack.Count() > B + 1) ReleaseTemp(static_cast<TKeValue*>(Exec.FStack.Pop()));
  Exec.FStack.Pop();
  TKeProcRec* Caller = R->Ret.Proc;
  Exec.FCurrentPosition = R->Ret.Position;
  Exec.FCurrStackBase = R->Ret.StackBase;
  ReleaseTemp(R);
  SetCurrProc(Caller);
  if (!Caller) {
    // The boundary RunProc pushed: the called procedure is done.
    Exec.FReturnedToBoundary = true;
    Exec.FStatus = isPaused;
  }
  return true;
}

// ---- The loop ------------------------------------------------------------------

// Each opcode's handler, in opcode order.
#define KE_HANDLERS(X)                                                                                                \
  X(ASSIGN, OpAssign())                                                                                               \
  X(CALC, OpCalc()) X(PUSH, OpPush()) X(PUSHVAR, OpPushVar()) X(POP, OpPop()) X(CALL, OpCall()) X(GOTO, OpGoto())     \
      X(COND_GOTO, OpCondGoto(true)) X(COND_NOT_GOTO, OpCondGoto(false)) X(RET, OpRet())                              \
          X(SETSTACKTYPE, OpSetStackType()) X(PUSHTYPE, OpPushType()) X(COMPARE, OpCompare()) X(CALLVAR, OpCallVar()) \
              X(SETPOINTER, OpSetPointer()) X(NOT, OpNot()) X(MINUS, OpMinus()) X(SETFLAG, OpSetFlag())               \
                  X(FLAGGOTO, OpFlagGoto()) X(PUSHTRY, OpPushTry()) X(ENDTRY, OpEndTry())

// The handlers above stand in opcode order, each opcode once: a list out of
// step with the opcode table does not compile.
constexpr uint8_t kHandlerOpcodes[] = {
#define KE_HANDLER_OPCODE(Name, Call) op##Name,
    KE_HANDLERS(KE_HANDLER_OPCODE)
#undef KE_HANDLER_OPCODE
};
static_assert(sizeof(kHandlerOpcodes) == kOpcodeCount, "one handler per opcode");
constexpr bool HandlersInOpcodeOrder() {
  for (uint8_t I = 0; I < kOpcodeCount; ++I)
    if (kHandlerOpcodes[I] != I) return false;
  return true;
}
static_assert(HandlersInOpcodeOrder(), "the handlers stand in opcode order");

#if defined(__GNUC__)
// Dispatch through a table of label addresses: the compilers copy the
// indirect jump into every handler, so each opcode's successor is predicted
// on its own, where one shared switch jump mispredicts on nearly every
// instruction.
void TKeInterp::InterpretLoop() {
  static void* const kDispatch[kOpcodeCount] = {
#define KE_LABEL_ADDR(Name, Call) &&L_##Name,
      KE_HANDLERS(KE_LABEL_ADDR)
#undef KE_LABEL_ADDR
  };
  bool Done;
  for (;;) {
    if (Exec.FStatus != isRunning) return;
    if (Exec.FCurrentPosition >= Exec.FCodeLen) [[unlikely]] {
      RaiseError(ErOutOfRange);  // a procedure leaves only through RET
      continue;
    }
    {
      const uint8_t Op = Exec.FCode[Exec.FCurrentPosition++];
      if (Op >= kOpcodeCount) [[unlikely]] {
        Done = Fail(erInvalidOpcode);
        goto L_Done;
      }
      goto* kDispatch[Op];
    }
#define KE_LABEL_CASE(Name, Call) \
  L_##Name : Done = Call;         \
  goto L_Done;
    KE_HANDLERS(KE_LABEL_CASE)
#undef KE_LABEL_CASE
  L_Done:
    Exec.FScratchUsed = 0;
    if (Exec.FTempCount) ReleaseTemps();
    if (Done && (Exec.FRunLineAlways || Exec.FOnRunLine)) Exec.RunLine();
  }
}
#else
void TKeInterp::InterpretLoop() {
  while (Exec.FStatus == isRunning) SlowStep();
}
#endif

// One turn of the loop above, for the decoded loop's instructions that run
// through their opcode functions.
void TKeInterp::SlowStep() {
  if (Exec.FCurrentPosition >= Exec.FCodeLen) [[unlikely]] {
    RaiseError(ErOutOfRange);  // a procedure leaves only through RET
    return;
  }
  bool Done;
  switch (Exec.FCode[Exec.FCurrentPosition++]) {
#define KE_SWITCH_CASE(Name, Call) \
  case op##Name: Done = Call; break;
    KE_HANDLERS(KE_SWITCH_CASE)
#undef KE_SWITCH_CASE
    default: Done = Fail(erInvalidOpcode); break;
  }
  Exec.FScratchUsed = 0;
  if (Exec.FTempCount) ReleaseTemps();
  if (Done && (Exec.FRunLineAlways || Exec.FOnRunLine)) Exec.RunLine();
}
#undef KE_HANDLERS

// Runs the loop from the current position, with one hook call before the
// first instruction. A C++ exception out of the engine's own code (an
// allocation that throws) or out of the per-instruction hook ends the
// instruction like any error: its temporaries are destroyed and the error is
// raised (erOutOfMemory, or erException with the exception's text).
void TKeInterp::Interpret() {
  bool First = true;
  while (Exec.FStatus == isRunning) {
    try {
      if (First) {
        First = false;
        if (Exec.FRunLineAlways || Exec.FOnRunLine) Exec.RunLine();
      }
      if (Exec.FDecodedForm && !(Exec.FRunLineAlways || Exec.FOnRunLine))
        FastLoop();  // returns when a hook is set, to go on here instruction by instruction
      else
        InterpretLoop();
    } catch (const std::bad_alloc&) {
      ReleaseTemps();
      RaiseError(erOutOfMemory);
    } catch (const std::exception& X) {
      ReleaseTemps();
      RaiseError(erException, X.what());
    } catch (...) {
      ReleaseTemps();
      RaiseError(erException);
    }
  }
  ReleaseSpares();
}

}  // namespace kest::detail
