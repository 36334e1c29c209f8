// Precedence resolution of an expression's flat item list: constant
// prefixes folded, then three left-to-right passes (multiplicative,
// additive, relational), each operator either folded on two constants or
// turned into an evaluation node whose result type ResultTypeOf decides.
#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

bool TProcCompiler::ResolvePrecedence(std::vector<TExprItem>& Items) {
  for (TExprItem& I : Items) {
    if (I.Node && I.Node->Kind == vkConstant && (I.Node->Modifiers & kPrefixModifiers) != 0 && !FoldPrefix(*I.Node))
      return false;
  }
  if (!CombineLevels(Items, [&](TExprItem& L, uint8_t Op, TExprItem& R) { return CombineItems(L, Op, R); }))
    return false;
  if (Items.size() != 1) return InternalError("0001B");
  return true;
}

// Left := Left Op Right, folded when both are constants.
bool TProcCompiler::CombineItems(TExprItem& Left, uint8_t Op, TExprItem& Right) {
  TKestValueNode& L = *Left.Node;
  TKestValueNode& R = *Right.Node;
  if (L.Kind == vkConstant && R.Kind == vkConstant)
    return FCompiler.EvalConstOp(FCompiler.FUsedTypes, L.Constant, Op, R.Constant, R.Position);
  if ((Op == eoEQ || Op == eoNE) && L.Kind != vkProcAddress && R.Kind != vkProcAddress &&
      UsedBase(FCompiler, TypeOf(L)) == btClass)
    return MakeClassCompare(Left, Op, Right);
  if ((Op == eoEQ || Op == eoNE) && L.Kind == vkNil && UsedBase(FCompiler, TypeOf(R)) == btClass) {
    std::swap(Left.Node, Right.Node);  // «nil = o» compares as «o = nil»
    return MakeClassCompare(Left, Op, Right);
  }
  const int32_t T = ResultTypeOf(L, Op, R);
  if (T < 0) return FailAt(ceTypeMismatch, R.Position);
  WarnBooleanConstant(L, Op, R);
  Left.Node = NewEvalNode(std::move(Left.Node), Op, std::move(Right.Node), static_cast<uint32_t>(T));
  return true;
}

// «object = value» through the class adapter's comparison procedure; <>
// negates its result.
bool TProcCompiler::MakeClassCompare(TExprItem& Left, uint8_t Op, TExprItem& Right) {
  const int32_t LT = TypeOf(*Left.Node);
  const int32_t RT = TypeOf(*Right.Node);
  TKestExternalClass* Adapter = FCompiler.UsedType(static_cast<uint32_t>(LT))->ClassAdapter();
  uint32_t Callee = kNone;
  if (Adapter == nullptr || !Adapter->GetCompareProc(RT < 0 ? kNone : static_cast<uint32_t>(RT), Callee) ||
      FCompiler.ProcEntry(Callee) == nullptr)
    // The adapter offers no comparison: say so rather than fail silently.
    return FailAt(ceTypeMismatch, Right.Node->Position);
  TKestNodePtr Call = NewNode(vkCall, Left.Node->Position);
  Call->ProcNo = Callee;
  if (Op == eoNE) Call->Modifiers = vmNot;
  // The operands' own types, or the helper's parameter types where it
  // declares them (a nil operand has no type of its own).
  int32_t Types[2] = {LT, RT};
  int32_t Result;
  std::vector<TDeclParam> Params;
  if (SplitDecl(*ProcDecl(Callee), Result, Params) && Params.size() == 2) {
    Types[0] = Params[0].TypeNo;
    Types[1] = Params[1].TypeNo;
  }
  TKestNodePtr* Nodes[2] = {&Left.Node, &Right.Node};
  for (int I = 0; I < 2; ++I) {
    TKestCallArg A;
    A.Position = (*Nodes[I])->Position;
    A.FormalType = Types[I];
    A.Node = std::move(*Nodes[I]);
    Call->Args.push_back(std::move(A));
  }
  Left.Node = std::move(Call);
  return true;
}

// NOT (logical) or MINUS applied to a constant at its type's width.
bool TProcCompiler::FoldPrefix(TKestValueNode& Node) {
  const uint8_t B = UsedBase(FCompiler, static_cast<int32_t>(Node.Constant.TypeNo));
  const int W = ConstDataWidth(B);
  std::string& D = Node.Constant.Data;
  if (W <= 0) return FailAt(ceTypeMismatch, Node.Position);
  D = FitConstData(D, W);
  ApplyConstPrefix((Node.Modifiers & vmNot) != 0, B, D);
  Node.Modifiers &= static_cast<uint8_t>(~kPrefixModifiers);
  return true;
}

int32_t TProcCompiler::ResultTypeOf(const TKestValueNode& Left, uint8_t Op, const TKestValueNode& Right) {
  const int32_t L = TypeOf(Left);
  const int32_t R = TypeOf(Right);
  if (L < 0 || R < 0) return -1;
  const uint8_t LB = UsedBase(FCompiler, L), RB = UsedBase(FCompiler, R);
  const bool LInt = FCompiler.IsIntegerType(LB), RInt = FCompiler.IsIntegerType(RB);
  const bool BothNum = FCompiler.IsNumericType(LB) && FCompiler.IsNumericType(RB);
  const int32_t RealSide = FCompiler.IsRealType(LB) ? L : R;
  const int32_t Boolean = static_cast<int32_t>(UsedBooleanType());
  const bool LStr = LB == btString, RStr = RB == btString;
  switch (Op) {
    case eoAdd:
      if (LInt && RInt) return L;
      if (BothNum) return RealSide;
      if (LStr && (RB == btChar || RStr || RB == btU8)) return L;
      if ((LB == btChar || LB == btU8) && RStr) return R;
      if (LB == btChar && RB == btChar) return FCompiler.FindUsedBaseType(btString);
      return -1;
    case eoSub:
    case eoMul:
    case eoDiv:
      if (LInt && RInt) return L;
      return BothNum ? RealSide : -1;
    case eoMod:
    case eoShl:
    case eoShr: return LInt && RInt ? L : -1;
    case eoAnd:
    case eoOr:
    case eoXor:
      if (LInt && RInt) return L;
      return L == Boolean && R == Boolean ? Boolean : -1;
    default: break;
  }
  const bool Ordered = Op == eoGE || Op == eoLE || Op == eoGT || Op == eoLT;
  if (LB == btVariant || RB == btVariant) return Boolean;
  if (BothNum) return Boolean;
  if ((LStr || LB == btChar) && (RStr || RB == btChar) && !(LB == btChar && RB == btChar)) return Boolean;
  if (!Ordered && LB == btChar && RB == btChar) return Boolean;
  if (!Ordered && LB == btEnum && L == R) return Boolean;
  return -1;
}

// AND / OR with exactly one Boolean constant: compiled as written, with a
// warning at the constant.
void TProcCompiler::WarnBooleanConstant(const TKestValueNode& Left, uint8_t Op, const TKestValueNode& Right) {
  if (Op != eoAnd && Op != eoOr) return;
  const uint32_t Boolean = UsedBooleanType();
  const bool LC = Left.Kind == vkConstant && Left.Constant.TypeNo == Boolean;
  const bool RC = Right.Kind == vkConstant && Right.Constant.TypeNo == Boolean;
  if (LC == RC) return;
  const TKestValueNode& C = LC ? Left : Right;
  const bool True = C.Constant.Data.find_first_not_of('\0') != std::string::npos;
  const char* Text;
  TKestWarningCode Code = cwIsNotNeeded;
  if (Op == eoAnd && True) {
    Text = LC ? "\"True and\"" : "\"and True\"";
  } else if (Op == eoAnd) {
    Code = cwConstantResult;
    Text = "False";
  } else if (!True) {
    Text = LC ? "\"False or\"" : "\"or False\"";
  } else {
    Code = cwConstantResult;
    Text = "True";
  }
  FCompiler.MakeWarning("", Code, Text)->Position = C.Position;
}

}  // namespace kest
