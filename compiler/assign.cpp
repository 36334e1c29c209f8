// Assignment: EmitAssign computes a tree into a destination, carrying every
// operation out in the destination's type («D := L; D := D op R»), plus the
// compatibility rules and the assignment-or-call statement.
#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

//   statement := designator ':=' expression | call
bool TProcCompiler::CompileAssignOrCall() {
  WriteStatementPos();
  const std::string Name = FParser.TokenText();
  const uint32_t Pos = FParser.TokenPos();
  TKestNodePtr T = ReadDesignator(dmStatement);
  if (!T) return false;
  switch (T->Kind) {
    case vkCall:
      if ((T->Modifiers & (vmTypeSet | vmConstructor)) == vmTypeSet) return FailAt(ceNoResult, Pos);
      return EmitCall(T->Modifiers, T->ProcNo, T->Args, nullptr);
    case vkProcVarCall: return EmitProcVarCall(*T->Inner, T->Args, nullptr);
    case vkVariable:
    case vkVarRef: {
      if (!Expect(tkAssignment, ceAssignmentExpected)) return false;
      TKestNodePtr V = ReadExpression(tkSemiColon, true);
      return V && EmitAssign(*V, *T);
    }
    default:
      // A bare cast (or anything else that is neither a variable nor a
      // call) does nothing as a statement.
      return FailAt(ceVariableExpected, Pos, Name);
  }
}

bool TProcCompiler::IsAssignable(int32_t DestType, int32_t SourceType) {
  const TKestType* D = DestType < 0 ? nullptr : FCompiler.UsedType(static_cast<uint32_t>(DestType));
  const TKestType* S = SourceType < 0 ? nullptr : FCompiler.UsedType(static_cast<uint32_t>(SourceType));
  if (D == nullptr || S == nullptr) return false;
  const uint8_t DB = D->BaseType, SB = S->BaseType;
  if (DB == btProcType) return DestType == SourceType || SB == btVariant;
  if (DB == btVariant || SB == btVariant) return true;
  if (FCompiler.IsIntegerType(DB) && FCompiler.IsIntegerType(SB)) return true;
  if (FCompiler.IsRealType(DB) && FCompiler.IsNumericType(SB)) return true;
  if (DB == btString) return SB == btString || SB == btChar;
  if (DB == btArray || DB == btRecord || DB == btChar || DB == btEnum) return SB == DB;
  if (DB == btClass && SB == btClass)
    return D->ClassAdapter() != nullptr && D->ClassAdapter()->AcceptsClass(S->ClassAdapter());
  return false;
}

bool TProcCompiler::CheckAssignable(TKestValueNode& Dest, TKestValueNode& Source) {
  if (Dest.Modifiers & vmNoTypeCheck) return true;
  const int32_t DT = TypeOf(Dest);
  if (UsedBase(FCompiler, DT) == btChar && Source.Kind == vkConstant && Source.Constant.Data.size() == 1 &&
      UsedBase(FCompiler, static_cast<int32_t>(Source.Constant.TypeNo)) == btString)
    Source.Constant.TypeNo = static_cast<uint32_t>(FCompiler.UseType(ptChar));
  if (IsAssignable(DT, TypeOf(Source))) return true;
  return FailAt(ceTypeMismatch, Source.Position);
}

// A source computed in several steps on its destination (D := L; D := D op
// R; NOT D) would address a destination element reached through a pointer
// once per step, evaluating its index expressions (calls included) again
// each time: such a value is built in a temporary and stored once.
static bool ComputedInSteps(const TKestValueNode& Source) {
  const bool Prefixed = (Source.Modifiers & kPrefixModifiers) != 0;
  switch (Source.Kind) {
    case vkEval: return Source.Op < kFirstCompareOperator || Prefixed;
    case vkCall:
    case vkProcVarCall:
    case vkCast: return Prefixed;
    default: return false;
  }
}

// Source into a temporary of Dest's type, then the temporary into Dest.
bool TProcCompiler::EmitAssignThroughTemp(TKestValueNode& Source, TKestValueNode& Dest) {
  const int32_t T = TypeOf(Dest);
  if (T < 0) return InternalError("00013");
  TKestNodePtr Temp = AllocTemp(static_cast<uint32_t>(T));
  Temp->Modifiers |= Dest.Modifiers & vmNoTypeCheck;
  if (!EmitAssign(Source, *Temp) || !EmitAssign(*Temp, Dest)) return false;
  ReleaseTemp(std::move(Temp));
  return true;
}

bool TProcCompiler::EmitAssign(TKestValueNode& Source, TKestValueNode& Dest) {
  // A record field of a record type has no value of its own at run time
  // (record_fields.cpp).
  if (IsNestedRecordField(Dest) || IsNestedRecordField(Source)) return EmitAssignRecordSlots(Source, Dest);
  if (ComputedInSteps(Source) && NeedsPointer(Dest)) {
    return EmitAssignThroughTemp(Source, Dest);
  }
  switch (Source.Kind) {
    case vkCast: return EmitAssignCast(Source, Dest);
    case vkNil: return EmitAssignNil(Source, Dest);
    case vkProcAddress: return EmitAssignProcAddress(Source, Dest);
    case vkCall:
    case vkProcVarCall: return EmitAssignCall(Source, Dest);
    case vkEval: return EmitAssignEval(Source, Dest);
    default: return EmitAssignPlain(Source, Dest);
  }
}

// A cast's operand is computed without type check into the destination (of
// the cast's type) or into a temporary of that type; a prefix in front of
// the cast applies to the converted value.
bool TProcCompiler::EmitAssignCast(TKestValueNode& Source, TKestValueNode& Dest) {
  TKestValueNode& Inner = *Source.Inner;
  if (TypeOf(Dest) == static_cast<int32_t>(Source.ResultType)) {
    const uint8_t Saved = Dest.Modifiers;
    Dest.Modifiers |= vmNoTypeCheck;
    const bool Ok = EmitAssign(Inner, Dest);
    Dest.Modifiers = Saved;
    if (!Ok) return false;
  } else {
    TKestNodePtr T = AllocTemp(Source.ResultType);
    T->Modifiers |= vmNoTypeCheck;
    T->Position = Source.Position;
    if (!EmitAssign(Inner, *T) || !EmitAssign(*T, Dest)) return false;
    ReleaseTemp(std::move(T));
  }
  return EmitModifierOn(Dest, Source.Modifiers);
}

// o := nil through the class adapter's nil procedure, o by reference.
bool TProcCompiler::EmitAssignNil(TKestValueNode& Source, TKestValueNode& Dest) {
  const int32_t T = TypeOf(Dest);
  const TKestType* Type = T < 0 ? nullptr : FCompiler.UsedType(static_cast<uint32_t>(T));
  uint32_t Callee = kNone;
  if ((Dest.Kind != vkVariable && Dest.Kind != vkTemp) || Type == nullptr || Type->ClassAdapter() == nullptr ||
      !Type->ClassAdapter()->GetNilProc(static_cast<uint32_t>(T), Callee) || ProcDecl(Callee) == nullptr)
    return FailAt(ceTypeMismatch, Source.Position);
  std::vector<TKestCallArg> Args(1);
  Args[0].Node = CloneNode(Dest);
  Args[0].Node->Kind = vkVarRef;
  Args[0].FormalType = T;
  Args[0].Position = Dest.Position;
  return EmitCall(0, Callee, Args, nullptr);
}

// P := @Q stores Q's procedure number; Q's declaration must match P's type.
bool TProcCompiler::EmitAssignProcAddress(TKestValueNode& Source, TKestValueNode& Dest) {
  const int32_t T = TypeOf(Dest);
  if (T < 0 || !FCompiler.ProcTypeMatches(static_cast<uint32_t>(T), Source.ProcNo))
    return FailAt(ceTypeMismatch, Source.Position);
  TKestNodePtr C = NewConstantNode(static_cast<uint32_t>(T), FCompiler.Int32Bytes(static_cast<int32_t>(Source.ProcNo)),
                                   Source.Position);
  if (!PrepareOperand(Dest)) return false;
  EmitByte(Proc->ByteCode, opASSIGN);
  if (!WriteOperand(Dest, false)) return InternalError("00013");
  if (!WriteOperand(*C, true)) return InternalError("00014");
  FinishOperand(Dest);
  return true;
}

bool TProcCompiler::EmitAssignCall(TKestValueNode& Source, TKestValueNode& Dest) {
  if (!CheckAssignable(Dest, Source)) return false;
  const bool Ok = Source.Kind == vkCall
                      ? EmitCall(Source.Modifiers, Source.ProcNo, Source.Args, &Dest,
                                 (Source.Modifiers & vmTypeSet) ? static_cast<int32_t>(Source.TypeNo) : -1)
                      : EmitProcVarCall(*Source.Inner, Source.Args, &Dest);
  return Ok && EmitModifierOn(Dest, Source.Modifiers);
}

// Walks the tree with a work list: an operator chain of any length is one
// left spine of evaluation nodes.
bool TProcCompiler::MentionsVariable(const TKestValueNode& Tree, const TKestValueNode& Var) {
  std::vector<const TKestValueNode*>& Pending = FPendingNodes;
  Pending.assign(1, &Tree);
  while (!Pending.empty()) {
    const TKestValueNode& N = *Pending.back();
    Pending.pop_back();
    if ((N.Kind == vkVariable || N.Kind == vkVarRef || N.Kind == vkTemp) && N.Address == Var.Address) return true;
    for (const TKestSelector& S : N.Selectors)
      if (S.Index) Pending.push_back(S.Index.get());
    for (const TKestNodePtr& O : N.Operands)
      if (O) Pending.push_back(O.get());
    for (const TKestCallArg& A : N.Args)
      if (A.Node) Pending.push_back(A.Node.get());
    if (N.Inner) Pending.push_back(N.Inner.get());
  }
  return false;
}

bool TProcCompiler::EmitAssignEval(TKestValueNode& Source, TKestValueNode& Dest) {
  const bool DestIsVariable = Dest.Kind == vkVariable || Dest.Kind == vkVarRef || Dest.Kind == vkTemp;
  if (DestIsVariable && MentionsVariable(Source, Dest)) {
    // The destination is overwritten by the first operand before the
    // others are read: build the value in a temporary.
    return EmitAssignThroughTemp(Source, Dest);
  }
  const bool Ok = Source.Op < kFirstCompareOperator ? EmitArithmetic(Source, Dest) : EmitRelational(Source, Dest);
  return Ok && EmitModifierOn(Dest, Source.Modifiers);
}

// D := L; D := D op R, with R computed into a temporary of D's type first
// when it is itself computed. A chain «a + b - c ...» is a left spine of
// arithmetic nodes: D takes the innermost left operand, then one CALC per
// node on the way up (with the node's own prefix, from parentheses), so
// neither the native stack nor the time grows faster than the chain. Below
// the top, each spine node would reach this point through EmitAssign with
// the same D, and EmitAssign's two detours cannot apply there: D needs no
// pointer (or the top would have gone through a temporary), and no subtree
// mentions D when the whole tree does not.
bool TProcCompiler::EmitArithmetic(TKestValueNode& Source, TKestValueNode& Dest) {
  std::vector<TKestValueNode*> Spine{&Source};
  TKestValueNode* Leftmost = Source.Operands[0].get();
  while (Leftmost->Kind == vkEval && Leftmost->Op < kFirstCompareOperator) {
    Spine.push_back(Leftmost);
    Leftmost = Leftmost->Operands[0].get();
  }
  if (!EmitAssign(*Leftmost, Dest)) return false;
  for (size_t I = Spine.size(); I-- > 0;) {
    TKestValueNode& Node = *Spine[I];
    if (!EmitCalcStep(Node.Op, *Node.Operands[1], Dest)) return false;
    // The top node's prefix is applied by EmitAssignEval.
    if (I > 0 && !EmitModifierOn(Dest, Node.Modifiers)) return false;
  }
  return true;
}

// D := D op R.
bool TProcCompiler::EmitCalcStep(uint8_t Op, TKestValueNode& R, TKestValueNode& Dest) {
  const int32_t DT = TypeOf(Dest);
  std::string& Code = Proc->ByteCode;
  if (R.Kind == vkEval || R.Kind == vkCall || R.Kind == vkProcVarCall || R.Kind == vkCast) {
    TKestNodePtr T = AllocTemp(static_cast<uint32_t>(DT));
    T->Modifiers |= Dest.Modifiers & vmNoTypeCheck;
    if (!EmitAssign(R, *T) || !PrepareOperand(Dest)) return false;
    EmitByte(Code, opCALC);
    EmitByte(Code, Op);
    if (!WriteOperand(Dest, false)) return InternalError("00001");
    if (!WriteOperand(*T, false)) return InternalError("00002");
    FinishOperand(Dest);
    ReleaseTemp(std::move(T));
    return true;
  }
  if (!PrepareOperand(Dest) || !PrepareOperand(R, DT)) return false;
  EmitByte(Code, opCALC);
  EmitByte(Code, Op);
  if (!WriteOperand(Dest, false)) return InternalError("00005");
  if (!WriteOperand(R, true)) return InternalError("00006");
  FinishOperand(R);
  FinishOperand(Dest);
  return true;
}

namespace {

// The codes of a comparison's four operand sites, by the right operand's
// kind: an evaluation, a call, anything else.
struct TCompareCodes {
  const char* Result;
  const char* Left;
  const char* Right;
  const char* Retyped;
};
constexpr TCompareCodes kCompareEval{"00007", "00008", "00009", "0000A"};
constexpr TCompareCodes kCompareCall{"0000B", "0000C", "0000D", "0000E"};
constexpr TCompareCodes kCompareOther{"0000F", "00010", "00011", "00012"};

}  // namespace

// B := L cmp R. B is the destination when it is a Boolean; otherwise a
// Boolean temporary whose value then goes into a local Variant destination,
// whose slot is retyped to S32 for it. Any other destination is refused.
bool TProcCompiler::EmitRelational(TKestValueNode& Source, TKestValueNode& Dest) {
  TKestValueNode& L = *Source.Operands[0];
  TKestValueNode& R = *Source.Operands[1];
  const uint32_t Boolean = UsedBooleanType();
  const bool Direct = TypeOf(Dest) == static_cast<int32_t>(Boolean);
  const uint32_t Slot = Dest.Address - kStackRefBias;  // 1-based local slot when Dest is a local
  if (!Direct) {
    const bool VariantLocal = Dest.Kind == vkVariable && Dest.Selectors.empty() && Dest.Address >= kFirstLocalAddress &&
                              Slot - 1 < Proc->LocalVars.size() && !Proc->LocalVars[Slot - 1].Name.empty() &&
                              UsedBase(FCompiler, static_cast<int32_t>(Proc->LocalVars[Slot - 1].TypeNo)) == btVariant;
    if (!VariantLocal) return FailAt(ceTypeMismatch, Dest.Position);
  }
  TKestNodePtr BTemp;
  if (!Direct) BTemp = AllocTemp(Boolean);
  TKestValueNode& B = Direct ? Dest : *BTemp;
  TKestNodePtr T;
  const TCompareCodes* Codes = &kCompareOther;
  if (R.Kind == vkEval) {
    Codes = &kCompareEval;
    T = AllocTemp(R.ResultType);
    if (!EmitAssign(R, *T)) return false;
  } else if (R.Kind == vkCall) {
    Codes = &kCompareCall;
    const int32_t RT = TypeOf(R);
    if (RT < 0) return FailAt(ceNoResult, R.Position);
    T = AllocTemp(static_cast<uint32_t>(RT));
    if (!EmitCall(R.Modifiers, R.ProcNo, R.Args, T.get(),
                  (R.Modifiers & vmTypeSet) ? static_cast<int32_t>(R.TypeNo) : -1) ||
        !EmitModifierOn(*T, R.Modifiers))
      return false;
  }
  if (!PrepareOperand(B)) return false;
  if (!T && !PrepareOperand(R)) return false;
  if (!PrepareOperand(L)) return false;
  std::string& Code = Proc->ByteCode;
  EmitByte(Code, opCOMPARE);
  EmitByte(Code, static_cast<uint8_t>(Source.Op - kFirstCompareOperator));
  if (!WriteOperand(B, false)) return InternalError(Codes->Result);
  if (!WriteOperand(L, true)) return InternalError(Codes->Left);
  if (!WriteOperand(T ? *T : R, true)) return InternalError(Codes->Right);
  FinishOperand(L);
  if (!T) FinishOperand(R);
  FinishOperand(B);
  if (T) ReleaseTemp(std::move(T));
  if (Direct) return true;
  const uint32_t S32 = static_cast<uint32_t>(FCompiler.FindUsedBaseType(btS32));
  Proc->LocalVars[Slot - 1].TypeNo = S32;
  EmitByte(Code, opSETSTACKTYPE);
  EmitLong(Code, S32);
  EmitLong(Code, Slot);
  EmitByte(Code, opASSIGN);
  if (!WriteOperand(Dest, false)) return InternalError(Codes->Retyped);
  WriteOperand(B, false);
  ReleaseTemp(std::move(BTemp));
  return true;
}

bool TProcCompiler::EmitAssignPlain(TKestValueNode& Source, TKestValueNode& Dest) {
  if (SameVariable(Source, Dest)) return EmitModifierOn(Dest, Source.Modifiers);
  if (!CheckAssignable(Dest, Source)) return false;
  if (!PrepareOperand(Source, TypeOf(Dest)) || !PrepareOperand(Dest)) return false;
  EmitByte(Proc->ByteCode, opASSIGN);
  if (!WriteOperand(Dest, false)) return InternalError("00013");
  if (!WriteOperand(Source, true)) return InternalError("00014");
  FinishOperand(Dest);
  FinishOperand(Source);
  return true;
}

// NOT D or MINUS D for a prefix of the source; D itself is written (through
// its pointer temporary for a computed element, so the element changes).
bool TProcCompiler::EmitModifierOn(TKestValueNode& Dest, uint8_t Modifiers) {
  if ((Modifiers & kPrefixModifiers) == 0) return true;
  const uint8_t Saved = Dest.Modifiers;
  Dest.Modifiers &= static_cast<uint8_t>(~kPrefixModifiers);
  bool Ok = PrepareOperand(Dest);
  if (Ok) {
    EmitByte(Proc->ByteCode, (Modifiers & vmNot) ? opNOT : opMINUS);
    Ok = WriteOperand(Dest, false) || InternalError("00013");
    FinishOperand(Dest);
  }
  Dest.Modifiers = Saved;
  return Ok;
}

}  // namespace kest
