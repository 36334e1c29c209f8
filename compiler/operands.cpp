// Operands: the type of a node, its encoding, temporaries, and the
// preparation that makes any node encodable for one instruction
// (PrepareOperand) and undoes it afterwards (FinishOperand).
#include <cassert>

#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

namespace {

int32_t ResultWord(const std::string* Decl) {
  int32_t R = -1;
  if (Decl == nullptr || !DeclTypeAt(*Decl, -1, R)) return -1;
  return R;
}

// Replaces Node by a node of Kind on the temporary at Address that keeps the
// original as its inner node (FinishOperand restores it).
void ReplaceByTemp(TKestValueNode& Node, uint8_t Kind, uint32_t Address) {
  auto Original = std::make_unique<TKestValueNode>(std::move(Node));
  Node = TKestValueNode();
  Node.Kind = Kind;
  Node.Address = Address;
  Node.Position = Original->Position;
  Node.Inner = std::move(Original);
}

bool IsIndexVariable(const TKestPascalCompiler& C, const TKestValueNode& I, int32_t Type) {
  const uint8_t B = UsedBase(C, Type);
  return I.Kind == vkVariable && I.Selectors.empty() && (I.Modifiers & kPrefixModifiers) == 0 && B >= btU8 &&
         B <= btS32;
}

}  // namespace

int32_t TProcCompiler::TypeOf(const TKestValueNode& Node) {
  if (Node.Modifiers & vmTypeSet) return static_cast<int32_t>(Node.TypeNo);
  switch (Node.Kind) {
    case vkVariable:
    case vkVarRef:
    case vkTemp:
    case vkTempCopy:
    case vkArrayTemp: {
      if (!Node.Selectors.empty()) return static_cast<int32_t>(Node.Selectors.back().TypeNo);
      const uint32_t A = Node.Address;
      if (A <= kMaxGlobalAddress)
        return A < FCompiler.FVars.size() ? static_cast<int32_t>(FCompiler.FVars[A]->TypeNo) : -1;
      if (A >= kFirstLocalAddress) {
        const uint32_t I = A - kFirstLocalAddress;
        return I < Proc->LocalVars.size() ? static_cast<int32_t>(Proc->LocalVars[I].TypeNo) : -1;
      }
      // Below the frame: a function's result (k = 1), then the parameters.
      return FrameSlotType(kStackRefBias - A);
    }
    case vkConstant: return static_cast<int32_t>(Node.Constant.TypeNo);
    case vkCall: return ResultWord(ProcDecl(Node.ProcNo));
    case vkProcVarCall: {
      const int32_t T = TypeOf(*Node.Inner);
      const TKestType* PT = T < 0 ? nullptr : FCompiler.UsedType(static_cast<uint32_t>(T));
      return PT != nullptr && PT->ProcType() != nullptr ? ResultWord(&PT->ProcType()->Decl) : -1;
    }
    case vkArrayCtor: return FCompiler.UseType(ptVariantArray);
    case vkCast:
    case vkEval: return static_cast<int32_t>(Node.ResultType);
    default: return -1;
  }
}

int32_t TProcCompiler::FrameSlotType(uint32_t K) {
  if (!FFrameTypesRead) {
    DeclFrameTypes(Proc->Decl, FFrameTypes);
    FFrameTypesRead = true;
  }
  return K < FFrameTypes.size() ? FFrameTypes[K] : -1;
}

bool TProcCompiler::WriteOperand(const TKestValueNode& Node, bool AllowConstant) {
  std::string& Code = Proc->ByteCode;
  if (Node.IsVariableLike()) {
    if (Node.Selectors.empty()) {
      EmitByte(Code, okVar);
      EmitLong(Code, Node.Address);
      return true;
    }
    const TKestSelector& S = Node.Selectors[0];
    if (S.Kind == skPointer) {
      EmitByte(Code, okVar);
      EmitLong(Code, S.Index->Address);
      return true;
    }
    if (Node.Selectors.size() != 1) return false;
    if (S.Kind == skVarIndex) {
      if (!S.Index || !S.Index->IsVariableLike() || !S.Index->Selectors.empty()) return false;
      EmitByte(Code, okElemByVar);
      EmitLong(Code, Node.Address);
      EmitLong(Code, S.Index->Address);
      return true;
    }
    EmitByte(Code, okElem);
    EmitLong(Code, Node.Address);
    EmitLong(Code, S.Value);
    return true;
  }
  if (Node.Kind != vkConstant || !AllowConstant) return false;
  const uint8_t B = UsedBase(FCompiler, static_cast<int32_t>(Node.Constant.TypeNo));
  const int W = B == btProcType ? 4 : ConstDataWidth(B);  // a procedural value is a U32 in the module
  if (W == kConstInvalid) return false;
  EmitByte(Code, okConst);
  EmitLong(Code, Node.Constant.TypeNo);
  if (W == kConstIsString) {
    EmitLong(Code, static_cast<uint32_t>(Node.Constant.Data.size()));
    Code += Node.Constant.Data;
  } else {
    Code += FitConstData(Node.Constant.Data, W);
  }
  return true;
}

std::unique_ptr<TKestValueNode> TProcCompiler::AllocTemp(uint32_t TypeNo, bool NoPush) {
  TKestProcVar V;
  V.TypeNo = TypeNo;
  V.DeclarePos = FParser.TokenPos();
  Proc->LocalVars.push_back(std::move(V));
  if (!NoPush) {
    EmitByte(Proc->ByteCode, opPUSHTYPE);
    EmitLong(Proc->ByteCode, TypeNo);
  }
  TKestNodePtr N = NewNode(vkTemp, FParser.TokenPos());
  N->Address = LocalRef(static_cast<uint32_t>(Proc->LocalVars.size()));
  return N;
}

void TProcCompiler::ReleaseTemp(std::unique_ptr<TKestValueNode> Node) {
  // Temporaries are released strictly in reverse order of allocation.
  assert(Node && Node->Address == LocalRef(static_cast<uint32_t>(Proc->LocalVars.size())));
  (void)Node;
  Proc->LocalVars.pop_back();
  EmitByte(Proc->ByteCode, opPOP);
}

bool TProcCompiler::PrepareOperand(TKestValueNode& Node, int32_t DestType) {
  switch (Node.Kind) {
    case vkArrayCtor: return PrepareArrayCtor(Node, DestType);
    case vkEval:
    case vkCall:
    case vkProcVarCall:
    case vkCast: return PrepareComputed(Node);
    default: break;
  }
  if (!Node.IsVariableLike()) return true;
  // A nested record field is only a run of its parent's slots: no single
  // operand holds it (whole-record uses go through EmitAssign).
  if (IsNestedRecordField(Node)) return FailAt(ceTypeMismatch, Node.Position);
  if (NeedsPointer(Node) && !PrepareSelectors(Node)) return false;
  if (Node.Modifiers & kPrefixModifiers) return PrepareModifiedCopy(Node);
  return true;
}

// One field, constant index or plain index variable is encoded directly;
// any other selector chain is resolved into a Pointer temporary.
bool TProcCompiler::NeedsPointer(const TKestValueNode& Node) {
  if (!Node.IsVariableLike() || Node.Selectors.empty() || Node.Selectors[0].Kind == skPointer) return false;
  const TKestSelector& S = Node.Selectors[0];
  return Node.Selectors.size() != 1 ||
         (S.Kind == skVarIndex && !IsIndexVariable(FCompiler, *S.Index, TypeOf(*S.Index)));
}

void TProcCompiler::FinishOperand(TKestValueNode& Node) {
  if ((Node.Kind == vkTempCopy || Node.Kind == vkArrayTemp) && Node.Inner) {
    TKestNodePtr Temp = NewNode(vkTemp, Node.Position);
    Temp->Address = Node.Address;
    TKestNodePtr Original = std::move(Node.Inner);
    ReleaseTemp(std::move(Temp));
    Node = std::move(*Original);
  }
  if (Node.IsVariableLike() && Node.Selectors.size() == 1 && Node.Selectors[0].Kind == skPointer) {
    ReleaseTemp(std::move(Node.Selectors[0].Index));
    Node.Selectors = std::move(Node.SavedSelectors);
    Node.SavedSelectors.clear();
  }
}

// [a, b, c]: an array temporary of the destination's type (a Variant array
// when the destination is no array), its length set, each element assigned.
bool TProcCompiler::PrepareArrayCtor(TKestValueNode& Node, int32_t DestType) {
  if (DestType < 0) return FailAt(ceTypeMismatch, Node.Position);
  if (UsedBase(FCompiler, DestType) != btArray) DestType = FCompiler.UseType(ptVariantArray);
  const int32_t SetLength = FindProc("SETARRAYLENGTH");
  if (SetLength < 0) return FailAt(ceUnknownIdentifier, Node.Position, "SETARRAYLENGTH");
  const uint32_t Element = static_cast<uint32_t>(FCompiler.UsedType(static_cast<uint32_t>(DestType))->Ext);
  TKestNodePtr A = AllocTemp(static_cast<uint32_t>(DestType));
  TKestNodePtr N = AllocTemp(static_cast<uint32_t>(FCompiler.FindUsedBaseType(btS32)));
  TKestNodePtr Count = NewConstantNode(static_cast<uint32_t>(FCompiler.FindUsedBaseType(btS32)),
                                       FCompiler.Int32Bytes(static_cast<int32_t>(Node.Operands.size())), Node.Position);
  EmitByte(Proc->ByteCode, opASSIGN);
  WriteOperand(*N, false);
  WriteOperand(*Count, true);
  EmitByte(Proc->ByteCode, opPUSHVAR);
  WriteOperand(*A, false);
  EmitByte(Proc->ByteCode, opCALL);
  EmitLong(Proc->ByteCode, static_cast<uint32_t>(SetLength));
  EmitByte(Proc->ByteCode, opPOP);
  ReleaseTemp(std::move(N));
  for (size_t I = 0; I < Node.Operands.size(); ++I) {
    TKestNodePtr Elem = NewNode(vkTemp, Node.Operands[I]->Position);
    Elem->Address = A->Address;
    TKestSelector S;
    S.Kind = skConstIndex;
    S.Value = static_cast<uint32_t>(I);
    S.TypeNo = Element;
    Elem->Selectors.push_back(std::move(S));
    if (!EmitAssign(*Node.Operands[I], *Elem)) return false;
  }
  ReplaceByTemp(Node, vkArrayTemp, A->Address);
  return true;
}

// A call, evaluation or cast computed into a temporary of its type; the
// node's NOT/minus prefix is applied by that assignment, once.
bool TProcCompiler::PrepareComputed(TKestValueNode& Node) {
  const int32_t T = TypeOf(Node);
  if (T < 0) return FailAt(ceNoResult, Node.Position);
  TKestNodePtr Temp = AllocTemp(static_cast<uint32_t>(T));
  if (!EmitAssign(Node, *Temp)) return false;
  ReplaceByTemp(Node, vkTempCopy, Temp->Address);
  return true;
}

// The selector chain resolved into a Pointer temporary P: SETPOINTER P to
// the base variable, then one step per selector.
bool TProcCompiler::PrepareSelectors(TKestValueNode& Node) {
  TKestNodePtr P = AllocTemp(static_cast<uint32_t>(FCompiler.FindUsedBaseType(btPointer)));
  std::string& Code = Proc->ByteCode;
  EmitByte(Code, opSETPOINTER);
  WriteOperand(*P, false);
  EmitByte(Code, okVar);
  EmitLong(Code, Node.Address);
  for (TKestSelector& S : Node.Selectors) {
    if (S.Kind != skVarIndex) {
      EmitByte(Code, opSETPOINTER);
      WriteOperand(*P, false);
      EmitByte(Code, okElem);
      EmitLong(Code, P->Address);
      EmitLong(Code, S.Value);
      continue;
    }
    TKestNodePtr I = AllocTemp(static_cast<uint32_t>(FCompiler.FindUsedBaseType(btU32)));
    if (!EmitAssign(*S.Index, *I)) return false;
    EmitByte(Code, opSETPOINTER);
    WriteOperand(*P, false);
    EmitByte(Code, okElemByVar);
    EmitLong(Code, P->Address);
    EmitLong(Code, I->Address);
    ReleaseTemp(std::move(I));
  }
  TKestSelector Pointer;
  Pointer.Kind = skPointer;
  Pointer.TypeNo = Node.Selectors.back().TypeNo;
  Pointer.Index = std::move(P);
  Node.SavedSelectors = std::move(Node.Selectors);
  Node.Selectors.clear();
  Node.Selectors.push_back(std::move(Pointer));
  return true;
}

// A variable read with NOT or minus: the prefix acts on a copy, never on
// the variable itself.
bool TProcCompiler::PrepareModifiedCopy(TKestValueNode& Node) {
  const int32_t T = TypeOf(Node);
  if (T < 0) return InternalError("00014");
  TKestNodePtr Temp = AllocTemp(static_cast<uint32_t>(T));
  EmitByte(Proc->ByteCode, opASSIGN);
  WriteOperand(*Temp, false);
  if (!WriteOperand(Node, false)) return InternalError("00014");
  EmitByte(Proc->ByteCode, (Node.Modifiers & vmNot) ? opNOT : opMINUS);
  WriteOperand(*Temp, false);
  ReplaceByTemp(Node, vkTempCopy, Temp->Address);
  return true;
}

}  // namespace kest
