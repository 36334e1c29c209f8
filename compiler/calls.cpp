// Calls: reading the argument list of a declaration, and emitting a call
// (CALL or CALLVAR) with its result slot, value and var arguments.
//
// On entry to the callee the stack holds, from the top: the reference to
// the result slot (functions only), the first argument, ..., the last
// argument. Everything a call needs besides that (pointer temporaries of
// var arguments and of the destination, the procedural variable's copy) is
// prepared before the first argument is pushed and released after the
// argument slots are popped, so the arguments stay contiguous.
#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

//   arguments := ['(' argument {',' argument} ')']
// Args may hold leading arguments already (the object of a method, the
// class of a constructor); they take the first parameters.
bool TProcCompiler::ReadCallArgs(const std::string& Decl, bool DirectCall, std::vector<TKestCallArg>& Args) {
  int32_t Result;
  std::vector<TDeclParam> Params;
  if (!SplitDecl(Decl, Result, Params)) return Fail(ceTypeMismatch);
  for (size_t I = 0; I < Args.size() && I < Params.size(); ++I) Args[I].FormalType = Params[I].TypeNo;
  const size_t First = Args.size();
  if (First >= Params.size()) {
    if (FParser.TokenKind() != tkOpenRound) return true;
    FParser.Next();
    if (!Expect(tkCloseRound, ceCloseRoundExpected)) return false;
    return true;
  }
  if (!Expect(tkOpenRound, ceOpenRoundExpected)) return false;
  for (size_t I = First; I < Params.size(); ++I) {
    if (I > First) {
      if (!Expect(tkComma, ceCommaExpected)) return false;
    }
    TKestCallArg A;
    A.Position = FParser.TokenPos();
    A.FormalType = Params[I].TypeNo;
    if (Params[I].Mode == '!') {
      if (!ReadVarArg(A.FormalType, DirectCall, A)) return false;
    } else {
      A.Node = ReadExpression(tkCloseRound);
      if (!A.Node) return false;
    }
    Args.push_back(std::move(A));
  }
  if (!Expect(tkCloseRound, ceCloseRoundExpected)) return false;
  return true;
}

// A var argument is a variable in the strict sense: a global, parameter,
// RESULT or local, with record and array selectors. A string character, a
// property or a call through '^' reads through a call and is refused.
bool TProcCompiler::ReadVarArg(int32_t FormalType, bool DirectCall, TKestCallArg& Arg) {
  if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
  const std::string Name = FParser.TokenText();
  Arg.Node = ReadDesignator(dmVariable);
  if (!Arg.Node) return false;
  if (Arg.Node->Kind != vkVariable) return FailAt(ceVariableExpected, Arg.Position, Name);
  // A nested record field has no value of its own to pass by reference
  // (record_fields.cpp).
  if (IsNestedRecordField(*Arg.Node)) return FailAt(ceVariableExpected, Arg.Position, Name);
  if (FormalType >= 0) {
    const int32_t T = TypeOf(*Arg.Node);
    if (T != FormalType && !(DirectCall && UsedBase(FCompiler, T) == btArray))
      return FailAt(ceTypeMismatch, Arg.Position);
  }
  Arg.Node->Kind = vkVarRef;
  return true;
}

bool TProcCompiler::EmitCall(uint8_t Modifiers, uint32_t CalleeNo, std::vector<TKestCallArg>& Args,
                             TKestValueNode* Dest, int32_t SetType) {
  const std::string* Decl = ProcDecl(CalleeNo);
  int32_t Result = -1;
  std::vector<TDeclParam> Params;
  if (Decl == nullptr || !SplitDecl(*Decl, Result, Params)) return InternalError("00015");
  return EmitCallBody(Modifiers, Result, Args, Dest, nullptr, CalleeNo, SetType);
}

bool TProcCompiler::EmitProcVarCall(TKestValueNode& ProcVar, std::vector<TKestCallArg>& Args, TKestValueNode* Dest) {
  const int32_t T = TypeOf(ProcVar);
  const TKestType* Type = T < 0 ? nullptr : FCompiler.UsedType(static_cast<uint32_t>(T));
  int32_t Result = -1;
  std::vector<TDeclParam> Params;
  if (Type == nullptr || Type->ProcType() == nullptr || !SplitDecl(Type->ProcType()->Decl, Result, Params))
    return FailAt(ceTypeMismatch, ProcVar.Position);
  return EmitCallBody(0, Result, Args, Dest, &ProcVar, kNone, -1);
}

bool TProcCompiler::EmitCallBody(uint8_t Modifiers, int32_t Result, std::vector<TKestCallArg>& Args,
                                 TKestValueNode* Dest, TKestValueNode* ProcVar, uint32_t CalleeNo, int32_t SetType) {
  const bool TypeSet = (Modifiers & vmTypeSet) != 0;
  const uint32_t Pos = Dest != nullptr ? Dest->Position : FParser.TokenPos();
  const bool Dropped = (Modifiers & vmConstructor) != 0;  // a constructor call as a statement
  if ((TypeSet && Dest == nullptr && !Dropped) || (!TypeSet && Result == -1 && Dest != nullptr))
    return FailAt(ceNoResult, Pos);
  const bool HasResult = TypeSet || Result != -1;
  const int32_t SlotType = TypeSet && SetType >= 0 ? SetType : Result;

  // 1. The result slot: the destination itself when it has the result's
  // type, else a temporary allocated before any argument.
  TKestNodePtr ResultTemp;
  TKestValueNode* Slot = nullptr;
  bool DestPrepared = false;
  if (HasResult) {
    if (Dest != nullptr && TypeOf(*Dest) == SlotType && (Dest->Modifiers & kPrefixModifiers) == 0) {
      if (!PrepareOperand(*Dest)) return false;
      DestPrepared = true;
      Slot = Dest;
    } else {
      if (SlotType < 0) return FailAt(ceNoResult, Pos);
      ResultTemp = AllocTemp(static_cast<uint32_t>(SlotType));
      Slot = ResultTemp.get();
    }
  }
  // 2. The procedural variable and the var arguments' addresses.
  if (ProcVar != nullptr && !PrepareOperand(*ProcVar)) return false;
  for (size_t I = Args.size(); I-- > 0;) {
    if (Args[I].Node->Kind == vkVarRef && !PrepareOperand(*Args[I].Node)) return false;
  }
  // 3. Arguments from the last to the first.
  std::vector<TKestNodePtr> Slots;
  for (size_t I = Args.size(); I-- > 0;) {
    TKestValueNode& A = *Args[I].Node;
    if (A.Kind == vkVarRef) {
      const int32_t T = TypeOf(A);
      Slots.push_back(AllocTemp(static_cast<uint32_t>(T < 0 ? 0 : T), true));
      EmitByte(Proc->ByteCode, opPUSHVAR);
      if (!WriteOperand(A, false)) return InternalError("00015");
      continue;
    }
    const int32_t Formal = Args[I].FormalType >= 0 ? Args[I].FormalType : TypeOf(A);
    if (Formal < 0) return FailAt(ceTypeMismatch, Args[I].Position);
    Slots.push_back(AllocTemp(static_cast<uint32_t>(Formal)));
    Slots.back()->Position = Args[I].Position;  // where a refused value is reported
    if (!EmitAssign(A, *Slots.back())) return false;
  }
  // 4.-6. The result reference, the call, the reference dropped.
  if (HasResult) {
    EmitByte(Proc->ByteCode, opPUSHVAR);
    if (!WriteOperand(*Slot, false)) return InternalError("00015");
  }
  if (ProcVar != nullptr) {
    EmitByte(Proc->ByteCode, opCALLVAR);
    if (!WriteOperand(*ProcVar, true)) return InternalError("00015");
  } else {
    EmitByte(Proc->ByteCode, opCALL);
    EmitLong(Proc->ByteCode, CalleeNo);
  }
  if (HasResult) EmitByte(Proc->ByteCode, opPOP);
  // 7. Argument slots, then the preparations, in reverse order.
  while (!Slots.empty()) {
    ReleaseTemp(std::move(Slots.back()));
    Slots.pop_back();
  }
  for (TKestCallArg& A : Args) {
    if (A.Node->Kind == vkVarRef) FinishOperand(*A.Node);
  }
  if (ProcVar != nullptr) FinishOperand(*ProcVar);
  if (DestPrepared) FinishOperand(*Dest);
  // 8. A result temporary is converted into the destination or dropped.
  if (ResultTemp) {
    if (Dest != nullptr && !EmitAssign(*ResultTemp, *Dest)) return false;
    ReleaseTemp(std::move(ResultTemp));
  }
  return true;
}

}  // namespace kest
