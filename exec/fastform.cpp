// Building the decoded form at load time. An instruction whose operands do
// not fit the decoded steps (string constants, a constant where a variable
// must be, an unknown type) stays fsSlow: its opcode function decodes it
// when it runs, and raises what it must. The walk stops at the first
// instruction it cannot decode; from there on the procedure runs the
// ordinary way.
#include <cstring>

#include "exec/codewalk.h"
#include "exec/fastform.h"
#include "exec/interp_ops.h"
#include "foundation/ketext.h"

namespace kest::detail {

struct TKeFastBuilder {
  const std::vector<uint8_t>& Code;
  const std::vector<std::unique_ptr<TKeTypeRec>>& Types;
  TKeFastProc& Out;

  // Decodes the operand at P; false when the decoded steps cannot use it
  // (AsVariable: a constant is refused there).
  bool Operand(uint32_t P, bool AsVariable, TKeFastOperand& O) {
    const uint8_t Kind = Code[P];
    O.Ref = ReadU32LE(Code.data() + P + 1);
    switch (Kind) {
      case okVar: O.Kind = fkVar; return true;
      case okElem:
      case okElemByVar:
        O.Kind = Kind == okElem ? fkElem : fkElemByVar;
        O.Second = ReadU32LE(Code.data() + P + 5);
        return true;
      case okConst: {
        if (AsVariable || O.Ref >= Types.size()) return false;
        TKeTypeRec* T = Types[O.Ref].get();
        const int Size = ConstPayloadSize(T->BaseType);
        if (Size <= 0) return false;
        auto V = std::make_unique<TKeValue>();
        SetValueType(V.get(), T);
        V->RefCount = 0;
        std::memset(V->Ext, 0, sizeof(V->Ext));
        std::memcpy(V->Ext, Code.data() + P + 5, static_cast<size_t>(Size));
        O.Kind = fkConst;
        O.Const = V.get();
        Out.Consts.push_back(std::move(V));
        return true;
      }
      default: return false;
    }
  }

  uint32_t OperandLength(uint32_t P) const {
    if (Code[P] == okVar) return 5;
    if (Code[P] == okElem || Code[P] == okElemByVar) return 9;
    const uint32_t T = ReadU32LE(Code.data() + P + 1);
    return 5 + static_cast<uint32_t>(ConstPayloadSize(Types[T]->BaseType));
  }

  // The step for the instruction at P (fully decodable, Length bytes).
  void Decode(uint32_t P, TKeFastInsn& I) {
    const uint8_t* C = Code.data();
    auto Jump = [&](uint32_t OffsetAt) {
      const uint32_t O = ReadU32LE(C + OffsetAt);
      I.Target = I.Next + O;
      I.Backward = static_cast<int32_t>(O) < 0;
    };
    switch (C[P]) {
      case opASSIGN: {
        if (!Operand(P + 1, true, I.A)) return;
        if (!Operand(P + 1 + OperandLength(P + 1), false, I.B)) return;
        I.Step = fsAssign;
        return;
      }
      case opCALC:
      case opCOMPARE: {
        I.Op = C[P + 1];
        uint32_t At = P + 2;
        if (!Operand(At, true, I.A)) return;
        At += OperandLength(At);
        if (!Operand(At, false, I.B)) return;
        if (C[P] == opCALC) {
          I.Step = fsCalc;
          return;
        }
        At += OperandLength(At);
        if (!Operand(At, false, I.C)) return;
        I.Step = fsCompare;
        return;
      }
      case opGOTO:
        Jump(P + 1);
        I.Step = fsGoto;
        return;
      case opCOND_GOTO:
      case opCOND_NOT_GOTO:
        if (!Operand(P + 5, true, I.A)) return;
        Jump(P + 1);
        I.Step = C[P] == opCOND_GOTO ? fsCondGoto : fsCondNotGoto;
        return;
      case opPUSHTYPE: {
        const uint32_t T = ReadU32LE(C + P + 1);
        if (T >= Types.size()) return;
        I.Type = Types[T].get();
        I.Step = fsPushType;
        return;
      }
      case opPOP: I.Step = fsPop; return;
      case opRET: I.Step = fsRet; return;
      case opCALL:
        I.Target = ReadU32LE(C + P + 1);
        I.Step = fsCall;
        return;
      case opNOT:
      case opPUSHVAR:
        if (!Operand(P + 1, true, I.A)) return;
        I.Step = C[P] == opNOT ? fsNot : fsPushVar;
        return;
      case opSETPOINTER:
        if (!Operand(P + 1, true, I.A) || !Operand(P + 1 + OperandLength(P + 1), true, I.B)) return;
        I.Step = fsSetPointer;
        return;
      case opSETFLAG:
        if (!Operand(P + 1, true, I.A)) return;
        I.Op = C[P + 1 + OperandLength(P + 1)];
        I.Step = fsSetFlag;
        return;
      case opFLAGGOTO:
        Jump(P + 1);
        I.Step = fsFlagGoto;
        return;
      default: return;
    }
  }
};

namespace {

bool IsStackVar(const TKeFastOperand& O) { return O.Kind == fkVar && O.Ref >= kFirstStackRef; }
bool IsVar(const TKeFastOperand& O, uint32_t Ref) { return O.Kind == fkVar && O.Ref == Ref; }
// Whether operand O can read the variable Ref (itself, or through an
// element of it or an index held by it).
bool Reads(const TKeFastOperand& O, uint32_t Ref) {
  return (O.Kind != fkConst && O.Ref == Ref) || (O.Kind == fkElemByVar && O.Second == Ref);
}

// fsTemp at K (see fastform.h); false when the instructions there do not
// have its shape. Temporary j is the stack slot of reference R0 + j.
bool MatchTemp(std::vector<TKeFastInsn>& Insns, size_t K) {
  auto Is32 = [](const TKeTypeRec* T) { return T->BaseType == btS32 || T->BaseType == btU32; };
  if (!Is32(Insns[K].Type) || K + 1 >= Insns.size() || Insns[K + 1].Step != fsAssign || !IsStackVar(Insns[K + 1].A))
    return false;
  const uint32_t R0 = Insns[K + 1].A.Ref;
  TKeTypeRec* Types[kMaxGroupTemps];
  uint32_t Depth = 0, MaxDepth = 0;
  size_t UseAt = 0;
  // The temporary O is, or kNotTemp; Clash: O reaches into a temporary
  // otherwise (as a container or an index), which the step does not take.
  bool Clash = false;
  auto TempOf = [&](const TKeFastOperand& O) -> uint8_t {
    const bool In = O.Kind != fkConst && O.Ref >= R0 && O.Ref - R0 < Depth;
    if (O.Kind == fkVar) return In ? static_cast<uint8_t>(O.Ref - R0) : kNotTemp;
    if (In || (O.Kind == fkElemByVar && O.Second >= R0 && O.Second - R0 < Depth)) Clash = true;
    return kNotTemp;
  };
  for (size_t J = K; J < Insns.size(); ++J) {
    TKeFastInsn& I = Insns[J];
    if (UseAt && I.Step != fsPop) return false;  // after the use only its POPs
    switch (I.Step) {
      case fsPushType:
        if (!Is32(I.Type) || Depth == kMaxGroupTemps) return false;
        Types[Depth] = I.Type;
        I.TA = static_cast<uint8_t>(Depth++);
        if (Depth > MaxDepth) MaxDepth = Depth;
        break;
      case fsAssign:
      case fsCalc: {
        I.TA = TempOf(I.A);
        I.TB = TempOf(I.B);
        if (I.Step == fsCalc && I.Op > kLastCalcOp) return false;
        if (I.TA != kNotTemp) {
          I.Type = Types[I.TA];
        } else {
          if (I.TB == kNotTemp) return false;  // neither reads nor writes a temporary
          I.Type = Types[I.TB];
          UseAt = J;
        }
        break;
      }
      case fsCompare:
        if (I.Op > cmEQ || TempOf(I.A) != kNotTemp) return false;
        I.TB = TempOf(I.B);
        I.TC = TempOf(I.C);
        if (I.TB == kNotTemp && I.TC == kNotTemp) return false;
        if (I.TB != kNotTemp && I.TC != kNotTemp && Types[I.TB]->BaseType != Types[I.TC]->BaseType) return false;
        // The type of the temporaries it reads (both of one base type).
        I.Type = Types[I.TB != kNotTemp ? I.TB : I.TC];
        UseAt = J;
        break;
      case fsPop:
        if (Depth == 0) return false;
        if (--Depth == 0) {
          if (!UseAt || UseAt - K > 255 || J + 1 - K > 255) return false;
          TKeFastInsn& P = Insns[K];
          P.Depth = static_cast<uint8_t>(MaxDepth);
          P.UseAt = static_cast<uint8_t>(UseAt - K);
          P.Span = static_cast<uint8_t>(J + 1 - K);
          // A COMPARE whose result the conditional jump after the POPs tests:
          // the jump is decided at once.
          const TKeFastInsn& U = Insns[UseAt];
          if (U.Step == fsCompare && J + 1 < Insns.size() && U.A.Kind == fkVar) {
            const TKeFastInsn& G = Insns[J + 1];
            P.FuseNext = (G.Step == fsCondGoto || G.Step == fsCondNotGoto) && IsVar(G.A, U.A.Ref);
            P.FlagTail = J + 3 < Insns.size() && G.Step == fsSetFlag && IsVar(G.A, U.A.Ref) &&
                         Insns[J + 2].Step == fsPop && Insns[J + 3].Step == fsFlagGoto;
          }
          P.Step = fsTemp;
          return true;
        }
        break;
      default: return false;
    }
    if (Clash) return false;
  }
  return false;
}

// fsElemRef at K (see fastform.h).
bool MatchElemRef(std::vector<TKeFastInsn>& Insns, size_t K) {
  if (K + 5 >= Insns.size()) return false;
  const TKeFastInsn* I = &Insns[K];
  if (I[0].Step != fsPushType || I[0].Type->BaseType != btPointer) return false;
  if (I[1].Step != fsSetPointer || !IsStackVar(I[1].A) || I[1].B.Kind != fkVar) return false;
  const uint32_t P = I[1].A.Ref;
  if (I[1].B.Ref == P || I[2].Step != fsPushType || !IsIntBase(I[2].Type->BaseType)) return false;
  if (I[3].Step != fsAssign || !IsStackVar(I[3].A) || I[3].A.Ref == P) return false;
  const uint32_t Q = I[3].A.Ref;
  if (Reads(I[3].B, P) || Reads(I[3].B, Q)) return false;
  // An index expression: CALCs on the index temporary, 32 bits wide.
  size_t N = 0;
  const bool Wide = I[2].Type->BaseType == btS32 || I[2].Type->BaseType == btU32;
  while (K + 6 + N < Insns.size() && N < 200 && Wide && I[4 + N].Step == fsCalc && IsVar(I[4 + N].A, Q) &&
         I[4 + N].Op <= kLastCalcOp && !Reads(I[4 + N].B, P) && !Reads(I[4 + N].B, Q))
    ++N;
  const TKeFastInsn& Walk = I[4 + N];
  if (K + 5 + N >= Insns.size() || Walk.Step != fsSetPointer || !IsVar(Walk.A, P) || Walk.B.Kind != fkElemByVar ||
      Walk.B.Ref != P || Walk.B.Second != Q || I[5 + N].Step != fsPop)
    return false;
  Insns[K].Depth = static_cast<uint8_t>(N);
  Insns[K].Span = static_cast<uint8_t>(6 + N);
  if (K + 6 + N < Insns.size()) {
    const TKeFastInsn& Field = I[6 + N];
    Insns[K].ToField = Field.Step == fsSetPointer && IsVar(Field.A, P) && Field.B.Kind == fkElem && Field.B.Ref == P;
    if (Insns[K].ToField) ++Insns[K].Span;
  }
  Insns[K].Step = fsElemRef;
  return true;
}

// The 32-bit temporary a PUSHTYPE at K makes, filled by an ASSIGN and
// changed by CALCs that do not read it: the count of those instructions
// (0: not such a sequence), the temporary's slot in T.
size_t MatchIntTemp(const std::vector<TKeFastInsn>& Insns, size_t K, uint32_t& T) {
  const TKeFastInsn* I = &Insns[K];
  if (I[0].Type->BaseType != btS32 && I[0].Type->BaseType != btU32) return 0;
  if (K + 1 >= Insns.size() || I[1].Step != fsAssign || !IsStackVar(I[1].A)) return 0;
  T = I[1].A.Ref;
  if (Reads(I[1].B, T)) return 0;
  size_t N = 2;
  while (K + N < Insns.size() && N < 200 && I[N].Step == fsCalc && IsVar(I[N].A, T) && I[N].Op <= kLastCalcOp &&
         !Reads(I[N].B, T))
    ++N;
  return N;
}

// fsArg at K (see fastform.h).
bool MatchArg(std::vector<TKeFastInsn>& Insns, size_t K) {
  uint32_t T;
  const size_t N = MatchIntTemp(Insns, K, T);
  if (N == 0) return false;
  Insns[K].Span = static_cast<uint8_t>(N);
  Insns[K].Step = fsArg;
  return true;
}

// fsNotTest at K (see fastform.h).
bool MatchNotTest(std::vector<TKeFastInsn>& Insns, size_t K) {
  if (K + 8 >= Insns.size()) return false;
  const TKeFastInsn* I = &Insns[K];
  if (!IsIntBase(I[0].Type->BaseType) || I[1].Step != fsPushType || !IsIntBase(I[1].Type->BaseType)) return false;
  if (I[2].Step != fsAssign || !IsStackVar(I[2].A)) return false;
  const uint32_t T = I[2].A.Ref, B = T - 1;
  if (Reads(I[2].B, T) || Reads(I[2].B, B) || I[3].Step != fsNot || !IsVar(I[3].A, T) || I[4].Step != fsAssign ||
      !IsVar(I[4].A, B) || !IsVar(I[4].B, T) || I[5].Step != fsPop || I[6].Step != fsSetFlag || !IsVar(I[6].A, B) ||
      I[7].Step != fsPop || I[8].Step != fsFlagGoto)
    return false;
  Insns[K].Span = 9;
  Insns[K].Step = fsNotTest;
  return true;
}

// fsTest at K (see fastform.h).
bool MatchTest(std::vector<TKeFastInsn>& Insns, size_t K) {
  if (K + 4 >= Insns.size() || !IsIntBase(Insns[K].Type->BaseType)) return false;
  const TKeFastInsn* I = &Insns[K];
  if (I[1].Step != fsCompare || !IsStackVar(I[1].A) || I[1].Op > cmEQ) return false;
  const uint32_t T = I[1].A.Ref;
  if (Reads(I[1].B, T) || Reads(I[1].C, T) || I[2].Step != fsSetFlag || !IsVar(I[2].A, T) || I[3].Step != fsPop ||
      I[4].Step != fsFlagGoto)
    return false;
  Insns[K].Span = 5;
  Insns[K].Step = fsTest;
  return true;
}

// Whether a PUSHVAR's operand stays clear of the stack slots from Slot on
// (those the call's sequence pushes).
bool BelowSlot(const TKeFastInsn& I, uint32_t Slot) {
  return I.Step == fsPushVar && !(IsStackVar(I.A) && I.A.Ref >= Slot) &&
         !(I.A.Kind == fkElemByVar && I.A.Second >= Slot && I.A.Second >= kFirstStackRef);
}

// Which standard routine, if any, a procedure is bound to.
using TBuiltinOf = std::vector<TKeBuiltin>;

// fsStrGet at K (see fastform.h).
bool MatchStrGet(std::vector<TKeFastInsn>& Insns, size_t K, const TBuiltinOf& Builtin) {
  const TKeFastInsn* I = &Insns[K];
  uint32_t T;
  const size_t N = MatchIntTemp(Insns, K, T);
  if (N == 0) return false;
  if (K + N + 5 >= Insns.size()) return false;
  const TKeFastInsn* Tail = I + N;
  // The string and the result: neither the index slot nor the entries above it.
  if (!BelowSlot(Tail[0], T) || !BelowSlot(Tail[1], T) || Tail[2].Step != fsCall || Tail[2].Target >= Builtin.size() ||
      Builtin[Tail[2].Target] != kbStrGet || Tail[3].Step != fsPop || Tail[4].Step != fsPop || Tail[5].Step != fsPop)
    return false;
  Insns[K].Depth = static_cast<uint8_t>(N - 2);
  Insns[K].Span = static_cast<uint8_t>(N + 6);
  Insns[K].Step = fsStrGet;
  return true;
}

// fsStrLen at K (see fastform.h).
bool MatchStrLen(std::vector<TKeFastInsn>& Insns, size_t K, const TBuiltinOf& Builtin) {
  const TKeFastInsn* I = &Insns[K];
  if (I[0].Type->BaseType != btString || K + 5 >= Insns.size() || I[1].Step != fsAssign || !IsStackVar(I[1].A))
    return false;
  const uint32_t T = I[1].A.Ref;
  if (Reads(I[1].B, T) || !BelowSlot(I[2], T) || I[3].Step != fsCall || I[3].Target >= Builtin.size() ||
      Builtin[I[3].Target] != kbLength || I[4].Step != fsPop || I[5].Step != fsPop)
    return false;
  Insns[K].Span = 6;
  Insns[K].Step = fsStrLen;
  return true;
}

// fsArrLen at K (see fastform.h), a PUSHVAR.
bool MatchArrLen(std::vector<TKeFastInsn>& Insns, size_t K, const TBuiltinOf& Builtin) {
  const TKeFastInsn* I = &Insns[K];
  if (K + 4 >= Insns.size() || I[1].Step != fsPushVar || I[2].Step != fsCall || I[2].Target >= Builtin.size() ||
      Builtin[I[2].Target] != kbGetArrayLength || I[3].Step != fsPop || I[4].Step != fsPop)
    return false;
  Insns[K].Span = 5;
  Insns[K].Step = fsArrLen;
  return true;
}

}  // namespace

void TKeInterp::BuildFastForm() {
  Exec.FForms->FastProcs.clear();
  Exec.FForms->FastProcs.resize(Exec.FProcs.size());
  // The imports bound to the standard library's routines the decoded loop
  // runs itself (a host's routine of such a name is not one).
  TBuiltinOf Builtin(Exec.FProcs.size(), kbNone);
  for (const auto& P : Exec.FProcs) {
    if (!P->External || !P->ProcPtr) continue;
    const TRegisteredProc* R = FindRegisteredProc(P->Name, MakeHash(P->Name));
    if (R && R->ProcPtr == P->ProcPtr && R->Ext1 == P->Ext1 && R->Ext2 == P->Ext2) Builtin[P->ProcNo] = R->Builtin;
  }
  for (const auto& P : Exec.FProcs) {
    if (P->External) continue;
    auto F = std::make_unique<TKeFastProc>();
    const TWalker W(P->Code, Exec.FTypes);
    TKeFastBuilder B{P->Code, Exec.FTypes, *F};
    const auto Len = static_cast<uint32_t>(P->Code.size());
    F->IndexAt.assign(Len + 1, kNone);
    uint32_t At = 0;
    for (uint32_t N; At < Len && (N = W.Length(At)); At += N) {
      TKeFastInsn I;
      I.Pos = At;
      I.Next = At + N;
      B.Decode(At, I);
      F->IndexAt[At] = static_cast<uint32_t>(F->Insns.size());
      F->Insns.push_back(I);
    }
    // The end of the decoded code: its opcode function decodes (or rejects)
    // what stands there.
    TKeFastInsn End;
    End.Pos = At;
    F->IndexAt[At] = static_cast<uint32_t>(F->Insns.size());
    F->Insns.push_back(End);
    for (size_t K = 0; K < F->Insns.size(); ++K) {
      TKeFastInsn& I = F->Insns[K];
      const bool IsJump = (I.Step >= fsGoto && I.Step <= fsCondNotGoto) || I.Step == fsFlagGoto;
      if (IsJump && I.Target <= Len) I.TargetIndex = F->IndexAt[I.Target];
      if (I.Step == fsCompare && K + 1 < F->Insns.size()) {
        const TKeFastInsn& J = F->Insns[K + 1];
        I.FuseNext = (J.Step == fsCondGoto || J.Step == fsCondNotGoto) && I.A.Kind == fkVar && J.A.Kind == fkVar &&
                     I.A.Ref == J.A.Ref;
      }
    }
    // The sequences one step takes. The instructions inside one keep their
    // own steps, for a jump into the middle and for the way back when the
    // step's case does not hold.
    for (size_t K = 0; K < F->Insns.size(); ++K)
      if ((F->Insns[K].Step == fsPushVar && MatchArrLen(F->Insns, K, Builtin)) ||
          (F->Insns[K].Step == fsPushType &&
           (MatchElemRef(F->Insns, K) || MatchStrGet(F->Insns, K, Builtin) || MatchStrLen(F->Insns, K, Builtin) ||
            MatchTest(F->Insns, K) || MatchNotTest(F->Insns, K) || MatchTemp(F->Insns, K) || MatchArg(F->Insns, K))))
        K += F->Insns[K].Span - 1;
    Exec.FForms->FastProcs[P->ProcNo] = std::move(F);
  }
}

}  // namespace kest::detail
