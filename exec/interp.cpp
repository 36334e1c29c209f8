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

namespace kest {

bool TKestExec::Fail(TKeException Code) {
  RaiseError(Code);
  return false;
}

bool TKestExec::ReadU32Field(uint32_t& V) {
  if (FCodeLen - FCurrentPosition < 4) return Fail(ErOutOfRange);
  V = ReadU32LE(FCode + FCurrentPosition);
  FCurrentPosition += 4;
  return true;
}

bool TKestExec::ReadByteField(uint8_t& V) {
  if (FCurrentPosition >= FCodeLen) return Fail(ErOutOfRange);
  V = FCode[FCurrentPosition++];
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
KE_HOT_INLINE TKeValue* TKestExec::ScratchConstant(TKeTypeRec* Type, const uint8_t* P, int Size) {
  TKeValue* S = &FScratch[FScratchUsed++];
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
KE_HOT_INLINE TKeException TKestExec::DecodeOperand(TKeValue*& Out, bool& IsTemporary) {
  const uint32_t P = FCurrentPosition;
  const uint32_t Left = FCodeLen - P;
  if (Left >= 5) [[likely]] {
    const uint32_t V = ReadU32LE(FCode + P + 1);
    if (FCode[P] == okVar) [[likely]] {
      FCurrentPosition = P + 5;
      IsTemporary = false;
      Out = nullptr;
      return RefValue(V, Out);
    }
    if (FCode[P] == okElemByVar || FCode[P] == okElem) {
      FCurrentPosition = P + 5;
      IsTemporary = false;
      Out = nullptr;
      return DecodeElement(FCode[P], V, Out);
    }
    if (FCode[P] == okConst && V < FTypes.size()) {
      TKeTypeRec* Type = FTypes[V].get();
      const int Size = kConstSize[Type->BaseType];
      if (Size > 0 && Left - 5 >= static_cast<uint32_t>(Size)) {
        Out = ScratchConstant(Type, FCode + P + 5, Size);
        FCurrentPosition = P + 5 + static_cast<uint32_t>(Size);
        IsTemporary = true;
        return ErNoError;
      }
    }
  }
  return DecodeSlow(Out, IsTemporary);
}

TKeException TKestExec::DecodeSlow(TKeValue*& Out, bool& IsTemporary) {
  Out = nullptr;
  IsTemporary = false;
  if (FCodeLen - FCurrentPosition < 5) {
    FCurrentPosition = FCodeLen;
    return ErOutOfRange;
  }
  const uint8_t Kind = FCode[FCurrentPosition];
  const uint32_t V = ReadU32LE(FCode + FCurrentPosition + 1);
  FCurrentPosition += 5;
  switch (Kind) {
    case okVar:
      return RefValue(V, Out);
    case okConst: {
      const TKeException E = DecodeConstant(V, Out);
      IsTemporary = Out != nullptr;
      return E;
    }
    case okElem:
    case okElemByVar:
      return DecodeElement(Kind, V, Out);
    default:
      // A kind above 3 names nothing: the instruction stops with a defined
      // error after its first field was consumed.
      return erInvalidOpcodeParameter;
  }
}

// Kind 1: u32 type number, then the constant's bytes. Numbers go into a
// scratch cell; strings into a new cell registered as a temporary.
TKeException TKestExec::DecodeConstant(uint32_t T, TKeValue*& Out) {
  if (T >= FTypes.size()) return erInvalidType;
  TKeTypeRec* Type = FTypes[T].get();
  const int Size = kConstSize[Type->BaseType];
  if (Size == kConstInvalid) return erInvalidType;
  const uint32_t Left = FCodeLen - FCurrentPosition;
  if (Size != kConstIsString) {
    if (Left < static_cast<uint32_t>(Size)) {
      FCurrentPosition = FCodeLen;
      return ErOutOfRange;
    }
    Out = ScratchConstant(Type, FCode + FCurrentPosition, Size);
    FCurrentPosition += static_cast<uint32_t>(Size);
    return ErNoError;
  }
  if (Left < 4) {
    FCurrentPosition = FCodeLen;
    return ErOutOfRange;
  }
  const uint32_t N = ReadU32LE(FCode + FCurrentPosition);
  FCurrentPosition += 4;
  if (N > Left - 4) {
    FCurrentPosition = FCodeLen;
    return ErOutOfRange;
  }
  TKeValue* S = CreateValue(Type);
  if (!S) return erOutOfMemory;
  FTemps[FTempCount++] = S;  // destroyed with the instruction, also when the copy fails
  const std::string_view Bytes(reinterpret_cast<const char*>(FCode + FCurrentPosition), N);
  FCurrentPosition += N;
  if (!KeStrTryAssign(S->Str, Bytes)) return erOutOfMemory;
  Out = S;
  return ErNoError;
}

// Kinds 2 and 3: an element of the record or array v references, taken
// through a Pointer and a Variant first.
TKeException TKestExec::DecodeElement(uint8_t Kind, uint32_t V, TKeValue*& Out) {
  if (FCodeLen - FCurrentPosition < 4) {
    FCurrentPosition = FCodeLen;
    return ErOutOfRange;
  }
  const uint32_t Second = ReadU32LE(FCode + FCurrentPosition);
  FCurrentPosition += 4;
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

TKeValue* TKestExec::DerefSlow(TKeValue* V) {
  TKeException E = ErNoError;
  TKeValue* R = DereferenceValue(V, E);
  if (!R) RaiseError(E);
  return R;
}

KE_HOT_INLINE TKeValue* TKestExec::ReadVariable(bool& IsTemporary, bool Dereference) {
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
KE_HOT_INLINE TKeValue* TKestExec::ReadVarOperand(bool Dereference) {
  bool Temp;
  TKeValue* V = ReadVariable(Temp, Dereference);
  if (V && Temp) [[unlikely]] {
    RaiseError(erInvalidOpcodeParameter);
    return nullptr;
  }
  return V;
}

void TKestExec::ReleaseTemps() {
  while (FTempCount) DestroyValue(FTemps[--FTempCount]);
  FScratchUsed = 0;
}

// ---- Stack ---------------------------------------------------------------------

void TKestExec::TruncateStack(uint32_t Height) {
  while (FStack.Count() > Height) DestroyValue(static_cast<TKeValue*>(FStack.Pop()));
}

// ---- Jumps ---------------------------------------------------------------------

KE_HOT_INLINE bool TKestExec::OpGoto() {
  uint32_t O;
  if (!ReadU32Field(O)) return false;
  if (static_cast<int32_t>(O) < 0 && !CountStep()) return false;
  JumpTo(FCurrentPosition + O);
  return true;
}

KE_HOT_INLINE bool TKestExec::OpCondGoto(bool JumpIfNonZero) {
  uint32_t O;
  if (!ReadU32Field(O)) return false;
  TKeValue* A = ReadVarOperand(true);
  if (!A) return false;
  if (!IsIntBase(A->Base)) return Fail(erInvalidType);
  if ((IntBits(A) != 0) == JumpIfNonZero) {
    if (static_cast<int32_t>(O) < 0 && !CountStep()) return false;
    JumpTo(FCurrentPosition + O);
  }
  return true;
}

bool TKestExec::OpSetFlag() {
  TKeValue* A = ReadVarOperand(true);
  if (!A) return false;
  uint8_t M;
  if (!ReadByteField(M)) return false;
  if (!IsIntBase(A->Base)) return Fail(erInvalidType);
  const bool NonZero = IntBits(A) != 0;
  FJumpFlag = M == 0 ? NonZero : !NonZero;
  return true;
}

bool TKestExec::OpFlagGoto() {
  uint32_t O;
  if (!ReadU32Field(O)) return false;
  if (FJumpFlag) {
    if (static_cast<int32_t>(O) < 0 && !CountStep()) return false;
    JumpTo(FCurrentPosition + O);
  }
  return true;
}

// ---- Data opcodes --------------------------------------------------------------

KE_HOT_INLINE bool TKestExec::OpAssign() {
  TKeValue* D = ReadVarOperand(false);
  if (!D) return false;
  if (D->Base == btPointer && !(D = D->Target)) return Fail(erNullPointerException);
  bool Temp;
  TKeValue* S = ReadVariable(Temp, false);
  if (!S) return false;
  if (S->Base == btPointer && !(S = S->Target)) return Fail(erNullPointerException);
  const TKeException E = AssignValue(FMemoryManager, D, S);
  if (E != ErNoError) [[unlikely]] return Fail(E);
  return true;
}

KE_HOT_INLINE bool TKestExec::OpCalc() {
  const uint32_t At = FCurrentPosition - 1;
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
  if (D->Base == btString && Op == coAdd && (!(FRunLineAlways || FOnRunLine) || !FAppendChains.empty()) &&
      AppendInPlace(At, D, S))
    return !std::exchange(FAppendRaised, false);
  return DoCalc(D, S, Op);
}

// `S := S + X` (appendsites.cpp): D (the temporary) += Src in D's own
// buffer, when the site's shape holds at run time; false: nothing was done
// and CALC goes the ordinary way.
bool TKestExec::AppendInPlace(uint32_t At, TKeValue* D, TKeValue* Src) {
  if (!FCurrProc || FCurrProc->ProcNo >= FAppendSites.size()) return false;
  const auto& Sites = FAppendSites[FCurrProc->ProcNo];
  auto It = std::lower_bound(Sites.begin(), Sites.end(), At,
                             [](const TKeAppendSite& A, uint32_t Pos) { return A.Position < Pos; });
  if (It == Sites.end() || It->Position != At) return false;
  if (It->Kind != akAppend) return AppendChain(*It, D, Src);
  if (FRunLineAlways || FOnRunLine) return false;  // not while something watches each instruction
  TKeValue* S = nullptr;
  if (RefValue(It->Target, S) != ErNoError) return false;
  if (S->Base == btPointer && !(S = S->Target)) return false;
  TKeStr* Shared = D->Str;
  if (S == D || S->Base != btString || !Shared || S->Str != Shared || Shared->RefCount != 1) return false;
  // The POPs before the ASSIGN remove numbers and strings only, not D.
  const uint32_t Count = FStack.Count();
  if (Count < It->Pops + 1) return false;
  for (uint32_t K = Count - It->Pops; K < Count; ++K) {
    const auto* V = static_cast<const TKeValue*>(FStack.Data()[K]);
    if (V == D || !(IsNumberBase(V->Base) || V->Base == btString)) return false;
  }
  // A chain's later operands: string or character cells other than S and D.
  uint64_t Spare = It->Extra;
  for (uint32_t K = 0; K < It->TempsCount; ++K) {
    const uint32_t Ref = FAppendTemps[It->TempsFrom + 2 * K];
    TKeValue* V = nullptr;
    if (RefValue(Ref, V) != ErNoError || V == S || V == D) return false;
    if (Ref >= kFirstStackRef && FCurrStackBase + (Ref - kStackRefBias) + FAppendTemps[It->TempsFrom + 2 * K + 1] >= Count)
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

KE_HOT_INLINE bool TKestExec::OpCompare() {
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

bool TKestExec::OpPush() {
  bool Temp;
  TKeValue* A = ReadVariable(Temp, true);
  if (!A) return false;
  TKeValue* V;
  if (Temp && !(A >= FScratch && A < FScratch + kMaxTemps)) {
    --FTempCount;  // the only temporary of this instruction: the stack takes it
    V = A;
  } else {
    // A copy of a variable, or of a numeric constant's scratch cell.
    if (FStack.Count() >= FMaxStackEntries) return Fail(erOutOfStackRange);
    if (!(V = CreateValue(A->Type))) return Fail(erOutOfMemory);
    const TKeException E = AssignValue(FMemoryManager, V, A);
    if (E != ErNoError) {
      DestroyValue(V);
      return Fail(E);
    }
  }
  return PushValue(V);
}

KE_HOT_INLINE bool TKestExec::OpPushVar() {
  TKeValue* A = ReadVarOperand(false);
  if (!A) return false;
  if (A->Base == btPointer && !(A = A->Target)) return Fail(erNullPointerException);
  ++A->RefCount;
  return PushValue(A);  // on failure DestroyValue takes the reference back
}

bool TKestExec::OpSetStackType() {
  uint32_t T, X;
  if (!ReadU32Field(T) || !ReadU32Field(X)) return false;
  const uint32_t I = FCurrStackBase + X;
  if (T >= FTypes.size()) return Fail(erInvalidType);
  if (I >= FStack.Count()) return Fail(erOutOfStackRange);
  auto* Old = static_cast<TKeValue*>(FStack.Data()[I]);
  if (Old->Base == btReturnInfo) return Fail(erInvalidType);
  TKeValue* New = CreateValue(FTypes[T].get());
  if (!New) return Fail(erOutOfMemory);
  FStack.Data()[I] = New;
  DestroyValue(Old);
  return true;
}

KE_HOT_INLINE bool TKestExec::OpPushType() {
  if (FCodeLen - FCurrentPosition < 4) {
    FCurrentPosition = FCodeLen;
    return Fail(erInvalidType);
  }
  const uint32_t T = ReadU32LE(FCode + FCurrentPosition);
  FCurrentPosition += 4;
  if (T >= FTypes.size()) return Fail(erInvalidType);
  if (FStack.Count() >= FMaxStackEntries) return Fail(erOutOfStackRange);
  TKeValue* V = NewTemp(FTypes[T].get());
  if (!V) return Fail(erOutOfMemory);
  return PushValue(V);
}

// SETPOINTER decodes s before it lets go of d's old target: s may lie inside
// that target (SETPOINTER P, P.[i] walks down a nested structure).
bool TKestExec::OpSetPointer() {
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

bool TKestExec::OpNot() {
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

bool TKestExec::OpMinus() {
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

bool TKestExec::OpCall() {
  uint32_t P;
  if (!ReadU32Field(P)) return false;
  return CallProc(P);
}

bool TKestExec::OpCallVar() {
  bool Temp;
  TKeValue* A = ReadVariable(Temp, true);
  if (!A) return false;
  if (A->Base != btU32 && A->Base != btS32) return Fail(ErTypeMismatch);
  const uint32_t P = A->U32;
  ReleaseTemps();  // a host routine may run a nested loop, which must find none
  if (P == FMainProc) return Fail(erOutOfProcRange);
  return CallProc(P);
}

bool TKestExec::CallProc(uint32_t ProcNo) {
  if (ProcNo >= FProcs.size()) return Fail(erOutOfProcRange);
  if (!CountStep()) return false;
  TKeProcRec* P = FProcs[ProcNo].get();
  return P->External ? CallExternal(P) : CallScript(P);
}

bool TKestExec::CallScript(TKeProcRec* P) {
  if (FStack.Count() >= FMaxStackEntries) return Fail(erOutOfStackRange);
  TKeValue* R = CreateValue(&FReturnInfoType);
  if (!R) return Fail(erOutOfMemory);
  R->Ret.Proc = FCurrProc;
  R->Ret.Position = FCurrentPosition;
  R->Ret.StackBase = FCurrStackBase;
  if (!PushValue(R)) return false;
  FCurrStackBase = FStack.Count() - 1;
  SetCurrProc(P);
  FCurrentPosition = 0;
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
bool TKestExec::CallExternal(TKeProcRec* P) {
  if (!P->ProcPtr) return Fail(erCouldNotCallProc);
  const uint32_t Height = FStack.Count();
  bool Ok = false;
  bool Threw = false;
  std::string What;
  FInHostCall = true;
  FRaiseDeferred = false;
  try {
    Ok = P->ProcPtr(this, P, &FGlobalVars, &FStack);
  } catch (const std::exception& X) {
    Threw = true;
    try {
      What = X.what();
    } catch (...) {
    }
  } catch (...) {
    Threw = true;
  }
  FInHostCall = false;
  if (Threw) {
    FRaiseDeferred = false;
    TruncateStack(Height);
    RaiseError(erException, What);
    return false;
  }
  if (FRaiseDeferred) {
    FRaiseDeferred = false;
    if (FExceptionCode != ErNoError && FStatus == isRunning) {
      const std::string Param = FExceptionParam;
      HandleException(FExceptionProcNo, FExceptionPos, FExceptionCode, Param);  // raises now
      return false;
    }
  }
  if (!Ok) return Fail(erCouldNotCallProc);
  return true;
}

// ---- RET -----------------------------------------------------------------------

bool TKestExec::OpRet() {
  const uint32_t RetPos = FCurrentPosition - 1;
  // A try statement of this activation with a finally block left runs it
  // first; the RET executes again when that block ends.
  if (FrameOfCurrentActivation() && LeaveFrames(RetPos, true)) return true;
  if (FCurrStackBase == kNone) {
    FStatus = isLoaded;  // the main procedure returned
    return true;
  }
  const uint32_t B = FCurrStackBase;
  if (B >= FStack.Count()) return Fail(erOutOfStackRange);
  auto* R = static_cast<TKeValue*>(FStack.Data()[B]);
  if (R->Base != btReturnInfo) return Fail(erOutOfStackRange);
  TruncateStack(B + 1);
  FStack.Pop();
  TKeProcRec* Caller = R->Ret.Proc;
  FCurrentPosition = R->Ret.Position;
  FCurrStackBase = R->Ret.StackBase;
  DestroyValue(R);
  SetCurrProc(Caller);
  if (!Caller) {
    // The boundary RunProc pushed: the called procedure is done.
    FReturnedToBoundary = true;
    FStatus = isPaused;
  }
  return true;
}

// ---- The loop ------------------------------------------------------------------

// Each opcode's handler, in opcode order (0 .. 20).
#define KE_HANDLERS(X)                                                                       \
  X(ASSIGN, OpAssign()) X(CALC, OpCalc()) X(PUSH, OpPush()) X(PUSHVAR, OpPushVar())        \
  X(POP, OpPop()) X(CALL, OpCall()) X(GOTO, OpGoto()) X(COND_GOTO, OpCondGoto(true))       \
  X(COND_NOT_GOTO, OpCondGoto(false)) X(RET, OpRet()) X(SETSTACKTYPE, OpSetStackType())    \
  X(PUSHTYPE, OpPushType()) X(COMPARE, OpCompare()) X(CALLVAR, OpCallVar())                \
  X(SETPOINTER, OpSetPointer()) X(NOT, OpNot()) X(MINUS, OpMinus()) X(SETFLAG, OpSetFlag()) \
  X(FLAGGOTO, OpFlagGoto()) X(PUSHTRY, OpPushTry()) X(ENDTRY, OpEndTry())

#if defined(__GNUC__)
// Dispatch through a table of label addresses: the compilers copy the
// indirect jump into every handler, so each opcode's successor is predicted
// on its own, where one shared switch jump mispredicts on nearly every
// instruction.
void TKestExec::InterpretLoop() {
  static void* const kDispatch[kOpcodeCount] = {
#define KE_LABEL_ADDR(Name, Call) &&L_##Name,
      KE_HANDLERS(KE_LABEL_ADDR)
#undef KE_LABEL_ADDR
  };
  bool Done;
  for (;;) {
    if (FStatus != isRunning) return;
    if (FCurrentPosition >= FCodeLen) [[unlikely]] {
      RaiseError(ErOutOfRange);  // a procedure leaves only through RET
      continue;
    }
    {
      const uint8_t Op = FCode[FCurrentPosition++];
      if (Op >= kOpcodeCount) [[unlikely]] {
        Done = Fail(erInvalidOpcode);
        goto L_Done;
      }
      goto* kDispatch[Op];
    }
#define KE_LABEL_CASE(Name, Call) \
  L_##Name:                       \
    Done = Call;                  \
    goto L_Done;
    KE_HANDLERS(KE_LABEL_CASE)
#undef KE_LABEL_CASE
  L_Done:
    FScratchUsed = 0;
    if (FTempCount) ReleaseTemps();
    if (Done && (FRunLineAlways || FOnRunLine)) RunLine();
  }
}
#else
void TKestExec::InterpretLoop() {
  while (FStatus == isRunning) SlowStep();
}
#endif

// One turn of the loop above, for the decoded loop's instructions that run
// through their opcode functions.
void TKestExec::SlowStep() {
  if (FCurrentPosition >= FCodeLen) [[unlikely]] {
    RaiseError(ErOutOfRange);  // a procedure leaves only through RET
    return;
  }
  bool Done;
  switch (FCode[FCurrentPosition++]) {
#define KE_SWITCH_CASE(Name, Call) \
  case op##Name:                   \
    Done = Call;                   \
    break;
    KE_HANDLERS(KE_SWITCH_CASE)
#undef KE_SWITCH_CASE
    default: Done = Fail(erInvalidOpcode); break;
  }
  FScratchUsed = 0;
  if (FTempCount) ReleaseTemps();
  if (Done && (FRunLineAlways || FOnRunLine)) RunLine();
}
#undef KE_HANDLERS

// Runs the loop from the current position, with one hook call before the
// first instruction. A C++ exception out of the engine's own code (an
// allocation that throws) or out of the per-instruction hook ends the
// instruction like any error: its temporaries are destroyed and the error is
// raised (erOutOfMemory, or erException with the exception's text).
void TKestExec::Interpret() {
  bool First = true;
  while (FStatus == isRunning) {
    try {
      if (First) {
        First = false;
        if (FRunLineAlways || FOnRunLine) RunLine();
      }
      if (FDecodedForm && !(FRunLineAlways || FOnRunLine))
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

}  // namespace kest
