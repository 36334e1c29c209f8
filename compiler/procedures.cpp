// Procedure and function declarations: the header with its parameters, the
// FORWARD, EXTERNAL and EXPORT forms, the local sections and the frame of the
// body (the prologue, the unused-variable and RESULT hints, the labels).
#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

// What a header says.
struct TUnitCompiler::THeader {
  bool IsFunction = false;
  std::string Name;
  uint32_t NamePos = 0;
  TKestProcedure* Forward = nullptr;  // the FORWARD declaration this one completes
  uint32_t ProcNo = 0;                // number of the procedure being declared
  bool HasParamList = false;
  bool HasResult = false;
  std::vector<TDeclParam> Params;  // used-type numbers
  int32_t Result = -1;             // used-type number
  std::string Decl;
};

TKestProcedure* TUnitCompiler::FindForwarded(const std::string& Name, uint32_t& ProcNo) const {
  // Procedure names are unique among the entries, so the first entry of the
  // name is the only candidate.
  const int64_t I = FCompiler.ProcIndex(Name);
  TKestProcedure* P = I < 0 ? nullptr : FCompiler.FProcs[static_cast<size_t>(I)]->AsProcedure();
  if (P == nullptr || !P->Forwarded) return nullptr;
  ProcNo = static_cast<uint32_t>(I);
  return P;
}

namespace {

std::string BuildDecl(int32_t Result, const std::vector<TDeclParam>& Params) {
  std::string D = std::to_string(Result);
  for (const TDeclParam& P : Params) D += std::string(" ") + P.Mode + P.Name + " " + std::to_string(P.TypeNo);
  return D;
}

bool IsFunctionDecl(const std::string& Decl) { return Decl.compare(0, 3, "-1 ") != 0 && Decl != "-1"; }

}  // namespace

bool TUnitCompiler::CheckParamName(const THeader& H, const std::string& Name) {
  bool Clash = Name == "RESULT" || Name == H.Name || FCompiler.IsDuplicate(Name);
  for (const TDeclParam& P : H.Params) Clash = Clash || P.Name == Name;
  if (H.Forward != nullptr) {
    for (const TKestProcVar& V : H.Forward->LocalVars) Clash = Clash || V.Name == Name;
  }
  if (Clash) Fail(ceDuplicateIdentifier, Name);
  return !Clash;
}

//   params := '(' [group {';' group}] ')'      group := [VAR] ident {',' ident} ':' type
bool TUnitCompiler::ReadParameters(THeader& H) {
  FParser.Next();
  if (FParser.TokenKind() == tkCloseRound) {
    FParser.Next();
    return true;
  }
  // Parameter numbers as OnUseVariable counts them: 0 is a function's result.
  uint32_t Index = H.IsFunction ? 1 : 0;
  for (;;) {
    char Mode = '@';
    if (FParser.TokenKind() == tkVar) {
      Mode = '!';
      FParser.Next();
    }
    const size_t GroupStart = H.Params.size();
    for (;;) {
      if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
      const std::string Name = FParser.TokenText();
      if (!CheckParamName(H, Name)) return false;
      if (FCompiler.FOnUseVariable)
        FCompiler.FOnUseVariable(&FCompiler, uvParameter, Index, static_cast<int32_t>(H.ProcNo), FParser.TokenPos());
      ++Index;
      H.Params.push_back(TDeclParam{Mode, Name, -1});
      FParser.Next();
      if (FParser.TokenKind() != tkComma) break;
      FParser.Next();
    }
    if (!Expect(tkColon, ceColonExpected)) return false;
    const int32_t Type = TTypeParser(FCompiler).ParseType("", FParser);
    if (Type < 0) return false;
    const int32_t Used = FCompiler.UseType(Type);
    for (size_t I = GroupStart; I < H.Params.size(); ++I) H.Params[I].TypeNo = Used;
    if (FParser.TokenKind() == tkCloseRound) {
      FParser.Next();
      return true;
    }
    if (!Expect(tkSemiColon, ceSemicolonExpected)) return false;
  }
}

//   header := (PROCEDURE | FUNCTION) ident [params] [':' type] ';'
// The result is required for a FUNCTION unless the header repeats a FORWARD
// declaration.
bool TUnitCompiler::ReadProcHeader(THeader& H) {
  H.IsFunction = FParser.TokenKind() == tkFunction;
  FParser.Next();
  if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
  H.Name = FParser.TokenText();
  H.NamePos = FParser.TokenPos();
  H.Forward = FindForwarded(H.Name, H.ProcNo);
  if (H.Forward == nullptr) {
    if (FCompiler.IsDuplicate(H.Name)) return Fail(ceDuplicateIdentifier, H.Name);
    H.ProcNo = FCompiler.ProcCount();
  }
  FParser.Next();
  if (FParser.TokenKind() == tkOpenRound) {
    H.HasParamList = true;
    if (!ReadParameters(H)) return false;
  }
  if (H.IsFunction) {
    if (FParser.TokenKind() == tkColon) {
      H.HasResult = true;
      FParser.Next();
      const int32_t Type = TTypeParser(FCompiler).ParseType("", FParser);
      if (Type < 0) return false;
      H.Result = FCompiler.UseType(Type);
    } else if (H.Forward == nullptr) {
      return Fail(ceColonExpected);
    }
  }
  H.Decl = BuildDecl(H.Result, H.Params);
  if (H.Forward != nullptr && !CheckForwardHeader(H, H.Forward)) return false;
  if (!Expect(tkSemiColon, ceSemicolonExpected)) return false;
  return true;
}

// A header completing a FORWARD declaration may be bare ("procedure P;");
// whatever it does state must agree with the first declaration, which stays
// in force: the kind, the parameters (count, names, modes, types) when it has
// a parameter list, the result when it has one.
bool TUnitCompiler::CheckForwardHeader(const THeader& H, const TKestProcedure* Proc) {
  int32_t Result;
  std::vector<TDeclParam> Params;
  bool Same = SplitDecl(Proc->Decl, Result, Params) && H.IsFunction == (Result != -1);
  if (Same && H.HasParamList) {
    Same = Params.size() == H.Params.size();
    for (size_t I = 0; Same && I < Params.size(); ++I)
      Same = Params[I].Mode == H.Params[I].Mode && Params[I].Name == H.Params[I].Name &&
             Params[I].TypeNo == H.Params[I].TypeNo;
  }
  if (Same && H.HasResult) Same = Result == H.Result;
  if (!Same) FailAt(ceDuplicateIdentifier, H.NamePos, H.Name);
  return Same;
}

//   external := EXTERNAL string ';'
// The host's OnExternalProc turns the declaration into a routine record.
bool TUnitCompiler::CompileExternal(THeader& H) {
  FParser.Next();
  if (FParser.TokenKind() != tkString) return Fail(ceStringExpected);
  const std::string& Quoted = FParser.TokenText();
  const std::string Text = Quoted.size() >= 2 ? Quoted.substr(1, Quoted.size() - 2) : std::string();
  FParser.Next();
  if (FParser.TokenKind() != tkSemiColon) return Fail(ceSemicolonExpected);
  const uint32_t Before = FCompiler.MessageCount();
  std::unique_ptr<TKestRegProc> R;
  if (FCompiler.FOnExternalProc) R = FCompiler.FOnExternalProc(&FCompiler, H.Name, H.Decl, Text);
  if (!R) {
    bool HostError = false;
    for (uint32_t I = Before; I < FCompiler.MessageCount(); ++I)
      HostError = HostError || FCompiler.GetMessage(I)->MessageType == mtError;
    if (!HostError) Fail(ceCustomError);
    return false;
  }
  if (R->ExportNameFlag && R->Name.size() > kMaxImportName) return Fail(ceCustomError, "Import name too long");
  FParser.Next();
  TKestExternalEntry* E;
  FCompiler.AddExternalEntry(E);
  E->RegProc = R.get();
  FCompiler.FRegProcs.push_back(std::move(R));
  return true;
}

// At BEGIN: the variable-name debug records, one PUSHTYPE per declared local
// (so the locals occupy the slots above the frame base), the body, then the
// hints and the labels.
bool TUnitCompiler::CompileProcBody(TProcCompiler& Body) {
  TKestProcedure* const Proc = Body.Proc;
  Body.WriteDebugVarNames();
  const size_t Declared = Proc->LocalVars.size();
  for (const TKestProcVar& V : Proc->LocalVars) {
    EmitByte(Proc->ByteCode, opPUSHTYPE);
    EmitLong(Proc->ByteCode, V.TypeNo);
  }
  if (!Body.CompileBlock(bmProcBody)) return false;
  for (size_t I = 0; I < Declared && I < Proc->LocalVars.size(); ++I) {
    const TKestProcVar& V = Proc->LocalVars[I];
    if (!V.Used) FCompiler.MakeHint("", chVariableNotUsed, V.Name)->Position = V.DeclarePos;
  }
  if (IsFunctionDecl(Proc->Decl) && !Proc->ResultUsed)
    FCompiler.MakeHint("", chVariableNotUsed, "RESULT")->Position = Proc->DeclarePos;
  return Body.ResolveLabels();
}

//   routine := header (EXTERNAL string ';' | FORWARD ';' | [EXPORT ';'] {locals} body)
//   locals  := VAR section | LABEL section
bool TUnitCompiler::CompileProcedure() {
  THeader H;
  if (!ReadProcHeader(H)) return false;
  TKestProcedure* Proc = H.Forward;
  if (Proc == nullptr) {
    if (FParser.TokenKind() == tkExternal) return CompileExternal(H);
    if (FParser.TokenKind() == tkForward) {
      FParser.Next();
      if (!Expect(tkSemiColon, ceSemicolonExpected)) return false;
      TKestProcedure* P = FCompiler.NewProcedure(H.Name);
      P->Decl = H.Decl;
      P->DeclarePos = H.NamePos;
      P->Forwarded = true;
      return true;
    }
    Proc = FCompiler.NewProcedure(H.Name);
    Proc->Decl = H.Decl;
    Proc->DeclarePos = H.NamePos;
  } else {
    Proc->Forwarded = false;  // its first declaration stays in force
  }
  if (FParser.TokenKind() == tkExport) {
    FParser.Next();
    if (!Expect(tkSemiColon, ceSemicolonExpected)) return false;
    Proc->ExportMode = 1;
  }
  TProcCompiler Body(FCompiler, H.ProcNo, Proc);
  for (;;) {
    bool Ok;
    switch (FParser.TokenKind()) {
      case tkVar: Ok = CompileVarSection(&Body); break;
      case tkLabel: Ok = CompileLabelSection(Body); break;
      case tkBegin: return CompileProcBody(Body);
      default: return Fail(ceBeginExpected);
    }
    if (!Ok) return false;
  }
}

}  // namespace kest
