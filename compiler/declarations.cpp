// TYPE, VAR, CONST and LABEL sections. Each starts on its keyword and leaves
// the current token on the first token after the section; a section ends at
// the first token after a declaration's ';' that is not an identifier.
#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

// A local variable may repeat a global variable's name (it hides it), not
// the name of a type, procedure, constant or another local.
bool TUnitCompiler::LocalClashes(const TKestProcedure* Proc, std::string_view Name) const {
  if (Name == "RESULT") return true;
  const uint32_t H = MakeHash(Name);
  if (FCompiler.TypeNamed(Name, H) || FCompiler.ProcNamed(Name, H) || FCompiler.ConstantNamed(Name, H)) return true;
  for (const TKestProcVar& V : Proc->LocalVars) {
    if (V.NameHash == H && V.Name == Name) return true;
  }
  return false;
}

bool TUnitCompiler::LabelClashes(const TProcCompiler& Body, std::string_view Name) const {
  const TKestProcedure* Proc = Body.Proc;
  if (Name == Proc->Name || FCompiler.IsDuplicate(Name)) return true;
  int32_t Result;
  std::vector<TDeclParam> Params;
  if (SplitDecl(Proc->Decl, Result, Params)) {
    for (const TDeclParam& P : Params) {
      if (P.Name == Name) return true;
    }
  }
  const uint32_t H = MakeHash(Name);
  for (const TKestProcVar& V : Proc->LocalVars) {
    if (V.NameHash == H && V.Name == Name) return true;
  }
  return Body.FindLabel(std::string(Name)) >= 0;
}

// The head of a type or constant declaration, «ident '='»: a new name (not
// clashing), then '=', both consumed. False after the message.
bool TUnitCompiler::ReadDeclaredName(std::string& Name) {
  if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
  Name = FParser.TokenText();
  if (FCompiler.IsDuplicate(Name)) return Fail(ceDuplicateIdentifier, Name);
  FParser.Next();
  if (!Expect(tkEqual, ceEqualExpected)) return false;
  return true;
}

//   types := TYPE ident '=' type ';' {ident '=' type ';'}
bool TUnitCompiler::CompileTypeSection() {
  FParser.Next();
  do {
    std::string Name;
    if (!ReadDeclaredName(Name)) return false;
    if (TTypeParser(FCompiler).ParseType(Name, FParser) < 0) return false;
    if (!Expect(tkSemiColon, ceSemicolonExpected)) return false;
  } while (FParser.TokenKind() == tkIdentifier);
  return true;
}

//   vars  := VAR group {group}
//   group := ident {',' ident} ':' type ';'
bool TUnitCompiler::CompileVarSection(TProcCompiler* Body) {
  TKestProcedure* const Proc = Body != nullptr ? Body->Proc : nullptr;
  FParser.Next();
  do {
    if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
    std::vector<std::string> Names;
    for (;;) {
      const std::string Name = FParser.TokenText();
      bool Clash = Proc != nullptr ? LocalClashes(Proc, Name) : FCompiler.IsDuplicate(Name);
      for (const std::string& N : Names) Clash = Clash || N == Name;
      if (Clash) return Fail(ceDuplicateIdentifier, Name);
      Names.push_back(Name);
      if (FCompiler.FOnUseVariable) {
        const uint32_t Index = static_cast<uint32_t>(Names.size() - 1);
        if (Proc != nullptr)
          FCompiler.FOnUseVariable(&FCompiler, uvLocal, static_cast<uint32_t>(Proc->LocalVars.size()) + Index,
                                   static_cast<int32_t>(Body->ProcNo), FParser.TokenPos());
        else
          FCompiler.FOnUseVariable(&FCompiler, uvGlobal, FCompiler.VarCount() + Index, -1, FParser.TokenPos());
      }
      FParser.Next();
      if (FParser.TokenKind() != tkComma) break;
      FParser.Next();
      if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
    }
    if (!Expect(tkColon, ceColonExpected)) return false;
    const int32_t Type = TTypeParser(FCompiler).ParseType("", FParser);
    if (Type < 0) return false;
    const uint32_t TypeNo = static_cast<uint32_t>(FCompiler.UseType(Type));
    const uint32_t DeclarePos = FParser.TokenPos();
    for (const std::string& Name : Names) {
      if (Proc != nullptr) {
        TKestProcVar V;
        V.Name = Name;
        V.NameHash = MakeHash(Name);
        V.TypeNo = TypeNo;
        V.DeclarePos = DeclarePos;
        Proc->LocalVars.push_back(std::move(V));
      } else {
        auto V = std::make_unique<TKestVar>();
        V->Name = Name;
        V->NameHash = MakeHash(Name);
        V->TypeNo = TypeNo;
        V->DeclarePos = DeclarePos;
        FCompiler.FVars.push_back(std::move(V));
      }
    }
    if (!Expect(tkSemiColon, ceSemicolonExpected)) return false;
  } while (FParser.TokenKind() == tkIdentifier);
  return true;
}

//   consts := CONST ident '=' constexpr ';' {ident '=' constexpr ';'}
bool TUnitCompiler::CompileConstSection() {
  FParser.Next();
  do {
    std::string Name;
    if (!ReadDeclaredName(Name)) return false;
    std::unique_ptr<TKeRVariant> Value = EvalConstExpr(tkSemiColon);
    if (!Value) return false;
    if (FParser.TokenKind() != tkSemiColon) return Fail(ceSemicolonExpected);
    FCompiler.NewConstant(Name, Value->TypeNo)->Value = std::move(*Value);
    FParser.Next();
  } while (FParser.TokenKind() == tkIdentifier);
  return true;
}

//   labels := LABEL ident {',' ident} ';'
bool TUnitCompiler::CompileLabelSection(TProcCompiler& Body) {
  FParser.Next();
  for (;;) {
    if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
    const std::string Name = FParser.TokenText();
    if (LabelClashes(Body, Name)) return Fail(ceDuplicateIdentifier, Name);
    Body.AddLabel(Name);
    FParser.Next();
    if (FParser.TokenKind() == tkSemiColon) {
      FParser.Next();
      return true;
    }
    if (!Expect(tkComma, ceCommaExpected)) return false;
  }
}

}  // namespace kest
