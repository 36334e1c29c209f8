// Value-tree helpers: construction, deep copies and variable identity.
#include "compiler/expr_tree.h"

namespace kest {

namespace {

// Moves N's children into Pending; answers whether it had any.
bool TakeChildren(TKestValueNode& N, std::vector<TKestNodePtr>& Pending) {
  // Pending usually holds nodes from earlier calls, so the answer comes from its growth, not from
  // whether it is empty.
  const size_t Before = Pending.size();
  // Moving a pointer out leaves null behind, so a second call on the same node finds nothing. The
  // destructor relies on this.
  for (auto* List : {&N.Selectors, &N.SavedSelectors})
    for (TKestSelector& S : *List)
      if (S.Index) Pending.push_back(std::move(S.Index));
  for (TKestCallArg& A : N.Args)
    if (A.Node) Pending.push_back(std::move(A.Node));
  for (TKestNodePtr& O : N.Operands)
    if (O) Pending.push_back(std::move(O));
  if (N.Inner) Pending.push_back(std::move(N.Inner));
  return Pending.size() != Before;
}

}  // namespace

TKestValueNode::~TKestValueNode() {
  std::vector<TKestNodePtr> Pending;
  // A leaf, or a node already stripped by the loop below, stops here. That keeps the destructor
  // calls made inside the loop one level deep.
  if (!TakeChildren(*this, Pending)) return;
  while (!Pending.empty()) {
    TKestNodePtr N = std::move(Pending.back());
    Pending.pop_back();
    // N's children must move to Pending before N goes out of scope. Otherwise N's own destructor
    // would have to free them, and a chain like a + b + c + d would nest one destructor call per
    // operator.
    TakeChildren(*N, Pending);
  }  // each node dies childless
}

namespace kestc {

TKestNodePtr NewNode(uint8_t Kind, uint32_t Position) {
  auto N = std::make_unique<TKestValueNode>();
  N->Kind = Kind;
  N->Position = Position;
  return N;
}

TKestNodePtr NewConstantNode(uint32_t TypeNo, std::string Data, uint32_t Position) {
  TKestNodePtr N = NewNode(vkConstant, Position);
  N->Constant.TypeNo = TypeNo;
  N->Constant.Data = std::move(Data);
  return N;
}

TKestNodePtr NewEvalNode(TKestNodePtr Left, uint8_t Op, TKestNodePtr Right, uint32_t ResultType) {
  // Left's position is read before Left is moved into Operands, so the evaluation is placed at its
  // left operand.
  TKestNodePtr N = NewNode(vkEval, Left->Position);
  N->Op = Op;
  N->ResultType = ResultType;
  N->Operands.push_back(std::move(Left));
  N->Operands.push_back(std::move(Right));
  return N;
}

namespace {

TKestSelector CloneSelector(const TKestSelector& S) {
  TKestSelector C;
  C.Kind = S.Kind;
  C.TypeNo = S.TypeNo;
  C.Value = S.Value;
  // CloneSelector and CloneNode call each other, so an index expression is copied with its whole
  // subtree and the two trees share no node.
  if (S.Index) C.Index = CloneNode(*S.Index);
  return C;
}

}  // namespace

TKestNodePtr CloneNode(const TKestValueNode& Node) {
  auto C = std::make_unique<TKestValueNode>();
  C->Kind = Node.Kind;
  C->Modifiers = Node.Modifiers;
  C->TypeNo = Node.TypeNo;
  C->Position = Node.Position;
  C->Address = Node.Address;
  C->ProcNo = Node.ProcNo;
  C->ResultType = Node.ResultType;
  C->Op = Node.Op;
  C->Constant = Node.Constant;
  for (const TKestSelector& S : Node.Selectors) C->Selectors.push_back(CloneSelector(S));
  for (const TKestSelector& S : Node.SavedSelectors) C->SavedSelectors.push_back(CloneSelector(S));
  for (const TKestCallArg& A : Node.Args) {
    TKestCallArg Copy;
    Copy.Node = A.Node ? CloneNode(*A.Node) : nullptr;
    Copy.FormalType = A.FormalType;
    Copy.Position = A.Position;
    C->Args.push_back(std::move(Copy));
  }
  // A null operand is copied as null rather than skipped, because operands are known by position:
  // 0 is left, 1 is right.
  for (const TKestNodePtr& O : Node.Operands) C->Operands.push_back(O ? CloneNode(*O) : nullptr);
  if (Node.Inner) C->Inner = CloneNode(*Node.Inner);
  return C;
}

bool SameVariable(const TKestValueNode& A, const TKestValueNode& B) {
  if (A.Kind != B.Kind || A.Address != B.Address || A.Selectors.size() != B.Selectors.size()) return false;
  for (size_t I = 0; I < A.Selectors.size(); ++I) {
    const TKestSelector& X = A.Selectors[I];
    const TKestSelector& Y = B.Selectors[I];
    if (X.Kind != Y.Kind || X.Value != Y.Value) return false;
    if ((X.Index == nullptr) != (Y.Index == nullptr)) return false;
    // An index node must itself be variable-like. For a[i] and a[i] the two i nodes are compared
    // by the same rules, while a[i + 1] never matches, not even itself, because an evaluation is
    // not variable-like. Modifiers are compared here since a[i] and a[-i] differ only there. The
    // outermost nodes' modifiers are not compared.
    if (X.Index &&
        (X.Index->Modifiers != Y.Index->Modifiers || !X.Index->IsVariableLike() || !SameVariable(*X.Index, *Y.Index)))
      return false;
  }
  return true;
}

}  // namespace kestc

}  // namespace kest
