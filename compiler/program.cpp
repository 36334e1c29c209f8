// The top-level walk of a script: the PROGRAM or UNIT header, the uses
// clause, the sections and routines, the main block and the final checks
// before the module is written.
#include <exception>

#include "compiler/compiler_internal.h"
#include "compiler/module_writer.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

// The top level, with state S: 0 at the start, 1 after a PROGRAM or UNIT
// header, 2 after any section.
//   program := [(PROGRAM | UNIT) ident ';'] [USES ...] {section | routine}
//              (BEGIN ... END '.' | END '.' | end of text)
bool TUnitCompiler::CompileMain() {
  // "!MAIN" is made before the host declares anything, so it is always
  // procedure 0 whatever OnUses adds to the procedure table.
  TKestProcedure* Main = FCompiler.NewProcedure("!MAIN");
  const uint32_t MainNo = FCompiler.ProcCount() - 1;
  // The main program's labels are declared at the top level, its block
  // comes last.
  TProcCompiler MainBody(FCompiler, MainNo, Main);
  if (!CallOnUses("SYSTEM")) return false;

  int State = 0;
  for (;;) {
    bool Ok = true;
    switch (FParser.TokenKind()) {
      case tkEOF:
        if (FCompiler.FAllowNoEnd) return FinishCompile(MainBody, false);
        return Fail(ceUnexpectedEndOfFile);
      case tkProgram:
      case tkUnit:
        if (State != 0 || (FParser.TokenKind() == tkUnit && !FCompiler.FAllowUnit)) return Fail(ceBeginExpected);
        if (FParser.TokenKind() == tkUnit) FCompiler.FIsUnit = true;
        Ok = CompileProgramHeader();
        State = 1;
        break;
      case tkUses:
        if (State >= 2) return Fail(ceBeginExpected);
        Ok = CompileUses();
        State = 2;
        break;
      case tkProcedure:
      case tkFunction:
        Ok = CompileProcedure();
        State = 2;
        break;
      case tkLabel:
        Ok = CompileLabelSection(MainBody);
        State = 2;
        break;
      case tkVar:
        Ok = CompileVarSection(nullptr);
        State = 2;
        break;
      case tkConst:
        Ok = CompileConstSection();
        State = 2;
        break;
      case tkType:
        Ok = CompileTypeSection();
        State = 2;
        break;
      case tkBegin:
        if (!MainBody.CompileBlock(bmMainBlock)) return false;
        return FinishCompile(MainBody, true);
      case tkEnd:
        if (!FCompiler.FAllowNoBegin && !FCompiler.FIsUnit) return Fail(ceBeginExpected);
        FParser.Next();
        if (FParser.TokenKind() != tkPeriod) return Fail(cePeriodExpected);
        return FinishCompile(MainBody, false);
      default: return Fail(ceBeginExpected);
    }
    if (!Ok) return false;
  }
}

//   header := (PROGRAM | UNIT) ident ';'
bool TUnitCompiler::CompileProgramHeader() {
  FParser.Next();
  if (!Expect(tkIdentifier, ceIdentifierExpected)) return false;
  if (!Expect(tkSemiColon, ceSemicolonExpected)) return false;
  return true;
}

//   uses := USES ident {',' ident} ';'
bool TUnitCompiler::CompileUses() {
  FParser.Next();
  std::vector<std::string> Names;
  for (;;) {
    if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
    const std::string Name = FParser.TokenText();
    for (const std::string& N : Names) {
      if (N == Name) return Fail(ceDuplicateIdentifier, Name);
    }
    Names.push_back(Name);
    // Called on the name's token, so a host's own message points at it.
    if (!CallOnUses(Name)) return false;
    FParser.Next();
    if (FParser.TokenKind() == tkSemiColon) {
      FParser.Next();
      return true;
    }
    if (!Expect(tkComma, ceSemicolonExpected)) return false;
  }
}

namespace {

bool ErrorSince(const TKestPascalCompiler& C, uint32_t First) {
  for (uint32_t I = First; I < C.MessageCount(); ++I) {
    if (C.GetMessage(I)->MessageType == mtError) return true;
  }
  return false;
}

}  // namespace

bool TUnitCompiler::CallOnUses(const std::string& Name) {
  if (!FCompiler.FOnUses) return true;
  const uint32_t Before = FCompiler.MessageCount();
  bool Ok;
  try {
    Ok = FCompiler.FOnUses(&FCompiler, Name);
  } catch (const std::exception& E) {
    return Fail(ceCustomError, E.what());
  }
  // A refusal always comes with a text, so a host never shows a bare failure.
  if (!Ok && !ErrorSince(FCompiler, Before)) Fail(ceUnknownIdentifier, Name);
  return Ok;
}

bool TUnitCompiler::CheckProcedures() {
  for (auto& E : FCompiler.FProcs) {
    TKestProcedure* P = E->AsProcedure();
    if (P == nullptr) continue;
    if (!FCompiler.FOnCheckProcedure) continue;
    const uint32_t Before = FCompiler.MessageCount();
    if (FCompiler.FOnCheckProcedure(&FCompiler, P, FCompiler.DeclWithTypeNames(P->Decl))) continue;
    if (!ErrorSince(FCompiler, Before))
      FailAt(ceCustomError, P->DeclarePos, "Procedure '" + P->Name + "' was refused by the host");
    return false;
  }
  return true;
}

// After the main block (or the end of a text that may lack one): labels of
// the main program, unresolved FORWARDs, the host's procedure check, hints
// for unused globals, then the module.
bool TUnitCompiler::FinishCompile(TProcCompiler& Main, bool MainCompiled) {
  // Without a main block "!MAIN" would have no RET and could not run.
  if (!MainCompiled) EmitByte(Main.Proc->ByteCode, opRET);
  if (!Main.ResolveLabels()) return false;
  for (auto& E : FCompiler.FProcs) {
    TKestProcedure* P = E->AsProcedure();
    if (P == nullptr) continue;
    if (P->Forwarded) return FailAt(ceUnresolvedDeclaration, P->DeclarePos, P->Name);
  }
  if (!CheckProcedures()) return false;
  for (auto& V : FCompiler.FVars) {
    if (!V->Used) FCompiler.MakeHint("", chVariableNotUsed, V->Name)->Position = V->DeclarePos;
  }
  TModuleWriter(FCompiler).WriteModule();
  return true;
}

}  // namespace kest
