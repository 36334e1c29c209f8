// Designators: an identifier resolved in the lookup order RESULT,
// parameter, local, global, type, procedure, constant, followed by its
// selectors (record fields, array indexes, string characters), class
// members and calls through procedural variables.
#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

// The result points at the entry's own declaration, not a copy. It is null for an unknown number
// and for an external entry that has no registered routine attached.
const std::string* TProcCompiler::ProcDecl(uint32_t Callee) const {
  const TKestProcEntry* E = FCompiler.ProcEntry(Callee);
  if (E == nullptr) return nullptr;
  if (const TKestProcedure* P = E->AsProcedure()) return &P->Decl;
  const TKestRegProc* R = E->AsExternal()->RegProc;
  return R != nullptr ? &R->Decl : nullptr;
}

// Script procedures and referenced routines first; a registered routine
// found only in the routine table becomes a new external entry now.
int32_t TProcCompiler::FindProc(const std::string& Name) {
  if (const int64_t I = FCompiler.ProcIndex(Name); I >= 0) return static_cast<int32_t>(I);
  if (const int64_t I = FCompiler.RegProcIndex(Name); I >= 0) {
    const auto& R = FCompiler.FRegProcs[static_cast<size_t>(I)];
    FCompiler.UseDeclTypes(R->Decl);
    TKestExternalEntry* E;
    const int32_t No = FCompiler.AddExternalEntry(E);
    // E has no value until AddExternalEntry succeeds, so it is touched only then. A negative
    // number goes back to the caller, which reads it as not found.
    if (No >= 0) E->RegProc = R.get();
    return No;
  }
  return -1;
}

//   designator := identifier selectors
std::unique_ptr<TKestValueNode> TProcCompiler::ReadDesignator(TDesignatorMode Mode) {
  if (FParser.TokenKind() != tkIdentifier) {
    Fail(ceIdentifierExpected);
    return nullptr;
  }
  const std::string Name = FParser.TokenText();
  // Saved before anything is consumed, because the call and constant branches build their nodes
  // after FParser.Next has moved past the name.
  const uint32_t Pos = FParser.TokenPos();
  bool Found = false;
  TKestNodePtr N = ReadNamedVariable(Mode, Found);
  if (!Found) {
    if (const int32_t TypeNo = FCompiler.FindType(Name); TypeNo >= 0) {
      if (Mode == dmVariable) {
        Fail(ceVariableExpected, Name);
        return nullptr;
      }
      // The type's name is still the current token here, whereas the call and constant branches
      // step over theirs first.
      N = ReadTypeDesignator(TypeNo);
    } else if (const int32_t Callee = FindProc(Name); Callee >= 0) {
      if (Mode == dmVariable) {
        Fail(ceVariableExpected, Name);
        return nullptr;
      }
      FParser.Next();
      N = NewNode(vkCall, Pos);
      N->ProcNo = static_cast<uint32_t>(Callee);
      if (!ReadCallArgs(*ProcDecl(N->ProcNo), true, N->Args)) return nullptr;
      // A direct call returns before the selector loop, so a '[', '.' or '^' behind its arguments
      // is left unread.
      return N;
    } else if (const TKestConstant* C = FCompiler.FindConstant(Name)) {
      // Stricter than the type and procedure branches: a constant is refused in dmStatement as
      // well as in dmVariable.
      if (Mode != dmValue) {
        Fail(ceVariableExpected, Name);
        return nullptr;
      }
      FParser.Next();
      // The constant's type number is converted with UseType because nodes carry numbers of the
      // used-type list, the one UsedType reads.
      return NewConstantNode(static_cast<uint32_t>(FCompiler.UseType(static_cast<int32_t>(C->Value.TypeNo))),
                             C->Value.Data, Pos);
    } else {
      Fail(ceUnknownIdentifier, Name);
      return nullptr;
    }
  }
  if (!N) return nullptr;
  // Each pass takes selectors, then a member, then one call through '^', and the loop ends when a
  // pass changes nothing. For V[2]^(5) the first pass adds the index and wraps the variable in a
  // vkProcVarCall node; another pass then looks for anything that follows the call.
  for (;;) {
    bool Changed = false;
    if (N->IsVariableLike()) {
      if (!ReadSelectors(N, Mode, Changed)) return nullptr;
      if (N->Kind == vkCall) return N;  // a string character: nothing follows
    }
    if (!ReadMember(N, Mode, Changed)) return nullptr;
    if (FParser.TokenKind() == tkDereference) {
      const int32_t T = TypeOf(*N);
      if (UsedBase(FCompiler, T) != btProcType) {
        Fail(ceTypeMismatch);
        return nullptr;
      }
      FParser.Next();
      // T and the position are taken from N before it moves into Inner. N is empty afterwards, so
      // the parameter list is looked up through T.
      TKestNodePtr Call = NewNode(vkProcVarCall, N->Position);
      Call->Inner = std::move(N);
      if (!ReadCallArgs(FCompiler.UsedType(static_cast<uint32_t>(T))->ProcType()->Decl, false, Call->Args))
        return nullptr;
      N = std::move(Call);
      Changed = true;
    }
    if (!Changed) return N;
  }
}

// RESULT, a parameter, a local or a global variable named by the current
// token (consumed when found).
std::unique_ptr<TKestValueNode> TProcCompiler::ReadNamedVariable(TDesignatorMode, bool& Found) {
  const std::string Name = FParser.TokenText();
  const uint32_t Pos = FParser.TokenPos();
  const uint32_t H = MakeHash(Name);
  int32_t Result = -1;
  const int64_t ParamNo = FindDeclParam(Proc->Decl, Name, Result);
  auto Use = [&](uint8_t Kind, uint32_t No) {
    if (FCompiler.FOnUseVariable) FCompiler.FOnUseVariable(&FCompiler, Kind, No, static_cast<int32_t>(ProcNo), Pos);
  };
  auto Variable = [&](uint32_t Address) {
    // Found is set where the name is consumed. When nothing matches, the parser therefore still
    // stands on the name for the type, procedure and constant lookups in ReadDesignator.
    Found = true;
    FParser.Next();
    TKestNodePtr N = NewNode(vkVariable, Pos);
    N->Address = Address;
    return N;
  };
  if (Name == "RESULT") {
    if (Result == -1) {
      // Found is set although no node is returned, so ReadDesignator stops at this message instead
      // of searching on for RESULT and reporting a second error.
      Found = true;
      Fail(ceUnknownIdentifier, Name);
      return nullptr;
    }
    Proc->ResultUsed = true;
    Use(uvParameter, 0);
    return Variable(kResultAddress);
  }
  // A result takes the first place and shifts the parameters by one. The third parameter (ParamNo
  // 2) is ParamRef(4) in a function and ParamRef(3) in a procedure; the callback gets 3 and 2 for
  // it, number 0 being the result when there is one.
  const uint32_t First = Result == -1 ? 1 : 2;  // the first parameter's distance below the frame
  if (ParamNo >= 0) {
    Use(uvParameter, static_cast<uint32_t>(ParamNo) + (Result == -1 ? 0 : 1));
    return Variable(ParamRef(First + static_cast<uint32_t>(ParamNo)));
  }
  for (size_t I = 0; I < Proc->LocalVars.size(); ++I) {
    TKestProcVar& V = Proc->LocalVars[I];
    // Unnamed locals can never match. The hash only saves string comparisons; the names must still
    // be compared because two of them can share a hash.
    if (V.Name.empty() || V.NameHash != H || V.Name != Name) continue;
    V.Used = true;
    Use(uvLocal, static_cast<uint32_t>(I));
    // Local addresses count from 1 while the callback counts from 0: the first local is reported
    // as 0 and addressed as LocalRef(1).
    return Variable(LocalRef(static_cast<uint32_t>(I) + 1));
  }
  if (const int64_t I = FCompiler.GlobalIndex(Name); I >= 0) {
    FCompiler.FVars[static_cast<size_t>(I)]->Used = true;
    Use(uvGlobal, static_cast<uint32_t>(I));
    return Variable(static_cast<uint32_t>(I));
  }
  return nullptr;
}

//   selectors := {'[' expression ']' | '.' field}
// on a variable whose type is not a class; a string index ends them.
bool TProcCompiler::ReadSelectors(TKestNodePtr& Node, TDesignatorMode Mode, bool& Changed) {
  for (;;) {
    // Looked up again on every pass, since each selector added changes the type that the next '['
    // or '.' applies to.
    const int32_t T = TypeOf(*Node);
    const TKestType* Type = T < 0 ? nullptr : FCompiler.UsedType(static_cast<uint32_t>(T));
    const uint8_t B = Type != nullptr ? Type->BaseType : 0;
    const TKeTokenKind K = FParser.TokenKind();
    if (K == tkOpenBlock && B == btString && Node->Kind == vkVariable) {
      Changed = true;
      // This return bypasses the collapse at the end of the loop, so field runs are merged here
      // before the node becomes a call argument.
      CollapseFieldRuns(*Node);
      return ReadStringIndex(Node, Mode);
    }
    if (K == tkOpenBlock && B == btArray) {
      TKestNodePtr Index = ReadIndex();
      if (!Index) return false;
      TKestSelector S;
      S.TypeNo = static_cast<uint32_t>(Type->Ext);
      if (Index->Kind == vkConstant) {
        bool Ok = true;
        const TKestType* IT = FCompiler.UsedType(Index->Constant.TypeNo);
        S.Kind = skConstIndex;
        // GetConstUInt refuses S64 and would yield 0, so the low four bytes are read directly.
        // Narrower signed values are sign-extended: an S8 constant of -1 becomes 4294967295.
        S.Value = IT->BaseType == btS64 ? ReadU32LE(reinterpret_cast<const uint8_t*>(Index->Constant.Data.data()))
                                        : FCompiler.GetConstUInt(FCompiler.FUsedTypes, Index->Constant, Ok);
      } else {
        S.Kind = skVarIndex;
        S.Index = std::move(Index);
      }
      Node->Selectors.push_back(std::move(S));
      Changed = true;
      continue;
    }
    if (K == tkPeriod && B == btRecord) {
      FParser.Next();
      // Without an identifier after the '.', Field stays empty and ends in the same error as an
      // unknown field.
      const std::string Field = FParser.TokenKind() == tkIdentifier ? FParser.TokenText() : std::string();
      const uint32_t H = MakeHash(Field);
      const TKestRecordType* F = nullptr;
      for (const TKestRecordType& R : Type->RecordFields) {
        if (R.NameHash == H && R.Name == Field) {
          F = &R;
          break;
        }
      }
      if (F == nullptr || Field.empty()) return Fail(ceUnknownIdentifier);
      FParser.Next();
      TKestSelector S;
      S.Kind = skField;
      S.TypeNo = F->FieldType;
      S.Value = F->FirstSlot;
      Node->Selectors.push_back(std::move(S));
      Changed = true;
      continue;
    }
    // A class keeps its '[' or '.' for ReadMember, which ReadDesignator calls next. On other types
    // reaching this point neither can follow, so the designator should have ended.
    if ((K == tkOpenBlock || K == tkPeriod) && B != btClass) return Fail(ceSemicolonExpected);
    CollapseFieldRuns(*Node);
    return true;
  }
}

// A run of field selectors addresses one slot of the flattened record: the
// sum of the fields' first slots.
void TProcCompiler::CollapseFieldRuns(TKestValueNode& Node) {
  std::vector<TKestSelector> Out;
  for (TKestSelector& S : Node.Selectors) {
    // Only neighbouring fields merge: first slots 3 and 2 become one selector with value 5 and the
    // inner field's type, while an index between them keeps them apart. A merged list passes
    // through unchanged, so repeated calls on one node do no harm.
    if (S.Kind == skField && !Out.empty() && Out.back().Kind == skField) {
      Out.back().Value += S.Value;
      Out.back().TypeNo = S.TypeNo;
    } else {
      Out.push_back(std::move(S));
    }
  }
  Node.Selectors = std::move(Out);
}

//   index := '[' expression ']'
// With the parser on '['; the expression must be of an integer type.
TKestNodePtr TProcCompiler::ReadIndex() {
  FParser.Next();
  TKestNodePtr Index = ReadExpression(tkCloseBlock);
  if (!Index) return nullptr;
  if (!FCompiler.IsIntegerType(UsedBase(FCompiler, TypeOf(*Index)))) {
    FailAt(ceTypeMismatch, Index->Position);
    return nullptr;
  }
  if (!Expect(tkCloseBlock, ceCloseBlockExpected)) return nullptr;
  return Index;
}

//   string-index := index [':=' expression]
// s[i] reads through StrGet; in a statement, s[i] := c is a call of StrSet.
bool TProcCompiler::ReadStringIndex(TKestNodePtr& Node, TDesignatorMode Mode) {
  TKestNodePtr Index = ReadIndex();
  if (!Index) return false;
  // The variable's node is reused as the argument, keeping its address and selectors; only its
  // kind changes.
  Node->Kind = vkVarRef;
  // Outside a statement a ':=' is left for the caller, and the index counts as a read.
  const bool Store = Mode == dmStatement && FParser.TokenKind() == tkAssignment;
  const int32_t Callee = FindProc(Store ? "STRSET" : "STRGET");
  if (Callee < 0) return Fail(ceUnknownIdentifier, Store ? "STRSET" : "StrGet");
  std::vector<TKestNodePtr> Parts;
  if (Store) {
    FParser.Next();
    TKestNodePtr Value = ReadExpression(tkSemiColon, true);
    if (!Value) return false;
    const uint8_t VB = UsedBase(FCompiler, TypeOf(*Value));
    // A one-character string constant is retyped as Char with its data unchanged, so 'x' is
    // accepted while 'xy' and an empty string are refused.
    if (Value->Kind == vkConstant && VB == btString && Value->Constant.Data.size() == 1)
      Value->Constant.TypeNo = static_cast<uint32_t>(FCompiler.UseType(ptChar));
    else if (VB != btChar)
      return FailAt(ceTypeMismatch, Value->Position);
    // Parts must follow the callee's parameter order, as they are paired by position below: value,
    // index, string for a store, but string, index for a read.
    Parts.push_back(std::move(Value));
    Parts.push_back(std::move(Index));
    Parts.push_back(std::move(Node));
  } else {
    Parts.push_back(std::move(Node));
    Parts.push_back(std::move(Index));
  }
  int32_t Result;
  std::vector<TDeclParam> Params;
  // FindProc prefers a script procedure of the same name, whose parameters may differ. Equal
  // counts are what allow the loop below to index Params by I.
  if (!SplitDecl(*ProcDecl(static_cast<uint32_t>(Callee)), Result, Params) || Params.size() != Parts.size())
    return FailAt(ceTypeMismatch, Parts.back()->Position);
  // The call takes the position of the string variable, which must be read before the loop moves
  // the nodes out of Parts.
  Node = NewNode(vkCall, Parts[Store ? 2 : 0]->Position);
  Node->ProcNo = static_cast<uint32_t>(Callee);
  for (size_t I = 0; I < Parts.size(); ++I) {
    TKestCallArg A;
    A.Position = Parts[I]->Position;
    A.FormalType = Params[I].TypeNo;
    A.Node = std::move(Parts[I]);
    Node->Args.push_back(std::move(A));
  }
  return true;
}

}  // namespace kest
