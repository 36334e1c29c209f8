// The compiler driver: the object's lifecycle, Compile with its top-level
// walk, the uses clause and the final checks before the module is written.
#include <exception>

#include "compiler/compiler_internal.h"
#include "compiler/name_index.h"
#include "compiler/kest_compiler.h"

namespace kest {

using namespace kestc;

// Frees the symbol tables on every way out of Compile, a host exception
// passing through included; a compilation that did not succeed also leaves
// no module and no debug information behind.
struct TKestPascalCompiler::TTablesGuard {
  explicit TTablesGuard(TKestPascalCompiler& C) : FCompiler(C) {}
  ~TTablesGuard() {
    FCompiler.FreeTables();
    if (!FCommitted) {
      FCompiler.FOutput.clear();
      FCompiler.FDebugOutput.clear();
    }
  }
  void Commit() { FCommitted = true; }

  TKestPascalCompiler& FCompiler;
  bool FCommitted = false;
};

TKestPascalCompiler::TKestPascalCompiler() : FIndexes(std::make_unique<kestc::TNameIndexes>()) {}

TKestPascalCompiler::~TKestPascalCompiler() {
  FreeTables();
  Reset();
}

bool TKestPascalCompiler::GetOutput(std::string& Data) const {
  if (FOutput.empty()) return false;
  Data = FOutput;
  return true;
}

bool TKestPascalCompiler::GetDebugOutput(std::string& Data) const {
  if (FDebugOutput.empty()) return false;
  Data = FDebugOutput;
  return true;
}

void TKestPascalCompiler::Reset() {
  if (FTablesActive) return;  // the tables and class importers are in use
  FDebugOutput.clear();
  FOutput.clear();
  FParser.ClearTokens();
  FMessages.Clear();
  while (!FOwnedObjects.empty()) FOwnedObjects.pop_back();  // last first
}

TKestPascalCompilerMessage* TKestPascalCompiler::MakeError(std::string_view UnitName, TKestErrorCode Code,
                                                           std::string_view Param) {
  return FMessages.MakeError(UnitName, Code, Param);
}

TKestPascalCompilerMessage* TKestPascalCompiler::MakeWarning(std::string_view UnitName, TKestWarningCode Code,
                                                             std::string_view Param) {
  return FMessages.MakeWarning(UnitName, Code, Param);
}

TKestPascalCompilerMessage* TKestPascalCompiler::MakeHint(std::string_view UnitName, TKestHintCode Code,
                                                          std::string_view Param) {
  return FMessages.MakeHint(UnitName, Code, Param);
}

bool TKestPascalCompiler::Fail(TKestErrorCode Code, std::string_view Param) {
  MakeError("", Code, Param);
  return false;
}

bool TKestPascalCompiler::FailAt(TKestErrorCode Code, uint32_t Pos, std::string_view Param) {
  MakeError("", Code, Param)->Position = Pos;
  return false;
}

bool TKestPascalCompiler::Expect(TKeTokenKind Kind, TKestErrorCode Code) { return ParseExpect(FParser, Kind, Code); }

void TKestPascalCompiler::CreateTables() {
  FTablesActive = true;
  FNesting = 0;
  FBlockEnds = 0;
}

void TKestPascalCompiler::FreeTables() {
  // Procedures first (external entries only point into FRegProcs), types
  // last (a class adapter may still be asked about types while it dies).
  FIndexes->Clear();
  FProcs.clear();
  FRegProcs.clear();
  FConstants.clear();
  FVars.clear();
  FUsedTypes.clear();
  FAvailableTypes.clear();
  FContinueFixups = nullptr;
  FBreakFixups = nullptr;
  FTablesActive = false;
}

namespace {

TKestErrorCode LexicalErrorCode(TKeParserErrorKind Kind) {
  switch (Kind) {
    case peCommentError: return ceCommentError;
    case peStringError: return ceStringError;
    case peCharError: return ceCharError;
    default: return ceSyntaxError;
  }
}

}  // namespace

// Compile:
//   tokenize; create the tables and the predeclared symbols; OnUses("SYSTEM");
//   walk the top level; on success check, hint and write the module.
bool TKestPascalCompiler::Compile(std::string_view Text) {
  if (FTablesActive) return false;  // called from inside its own compilation
  FIsUnit = false;
  Reset();
  TKeParserError Err;
  if (!FParser.SetText(Text, Err)) return FailAt(LexicalErrorCode(Err.Kind), Err.Position);
  TTablesGuard Guard(*this);
  CreateTables();
  if (!CreatePredeclared() || !CompileMain()) return false;
  Guard.Commit();
  return true;
}

// The predeclared types 0 to 17, in this order (their numbers are fixed), and
// the routine behind the built-in ASSIGNED.
bool TKestPascalCompiler::CreatePredeclared() {
  NewType("BYTE", btU8, kNone);
  if (AddTypeByDecl("BOOLEAN", "(False, True)") == nullptr) return false;
  FBooleanType = ptBoolean;
  NewType("CHAR", btChar, kNone);
  NewType("SHORTINT", btS8, kNone);
  NewType("WORD", btU16, kNone);
  NewType("SMALLINT", btS16, kNone);
  TKestType* LongInt = NewType("LONGINT", btS32, kNone);
  TKestType* Integer = NewType("INTEGER", btAlias, kNone);
  Integer->SetAliasOf(LongInt);
  Integer->SlotCount = 0;
  TKestType* LongWord = NewType("LONGWORD", btU32, kNone);
  TKestType* Cardinal = NewType("CARDINAL", btAlias, kNone);
  Cardinal->SetAliasOf(LongWord);
  Cardinal->SlotCount = 0;
  NewType("STRING", btString, kNone);
  NewType("PCHAR", btString, kNone)->Ext = 1;
  NewType("SINGLE", btSingle, kNone);
  NewType("DOUBLE", btDouble, kNone);
  NewType("EXTENDED", btExtended, kNone);
  NewType("VARIANT", btVariant, kNone);
  NewType("TVARIANTARRAY", btArray, kNone)->Ext = ptVariant;
  NewType("INT64", btS64, kNone);

  TKestRegProc* Assigned = AddFunction("function Assigned(I: Longint): Boolean;");
  if (Assigned == nullptr) return false;
  // The '!' keeps scripts from naming it; the expression compiler calls it
  // for the built-in ASSIGNED.
  Assigned->Name = "!ASSIGNED";
  Assigned->NameHash = MakeHash(Assigned->Name);
  return true;
}

TKestProcedure* TKestPascalCompiler::MainProc(uint32_t& ProcNo) const {
  for (uint32_t I = 0; I < FProcs.size(); ++I) {
    TKestProcedure* P = FProcs[I]->AsProcedure();
    if (P != nullptr && P->Name == "!MAIN") {
      ProcNo = I;
      return P;
    }
  }
  ProcNo = kNone;
  return nullptr;
}

// The top level, with state S: 0 at the start, 1 after a PROGRAM or UNIT
// header, 2 after any section.
//   program := [(PROGRAM | UNIT) ident ';'] [USES ...] {section | routine}
//              (BEGIN ... END '.' | END '.' | end of text)
bool TKestPascalCompiler::CompileMain() {
  // "!MAIN" is made before the host declares anything, so it is always
  // procedure 0 whatever OnUses adds to the procedure table.
  TKestProcedure* Main = NewProcedure("!MAIN");
  const uint32_t MainNo = ProcCount() - 1;
  if (!CallOnUses("SYSTEM")) return false;

  int State = 0;
  for (;;) {
    bool Ok = true;
    switch (FParser.TokenKind()) {
      case tkEOF:
        if (FAllowNoEnd) return FinishCompile(false);
        return Fail(ceUnexpectedEndOfFile);
      case tkProgram:
      case tkUnit:
        if (State != 0 || (FParser.TokenKind() == tkUnit && !FAllowUnit)) return Fail(ceBeginExpected);
        if (FParser.TokenKind() == tkUnit) FIsUnit = true;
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
        Ok = CompileLabelSection(Main);
        State = 2;
        break;
      case tkVar:
        Ok = CompileVarSection(nullptr, MainNo);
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
        if (!CompileBlock(bmMainBlock, MainNo, Main)) return false;
        return FinishCompile(true);
      case tkEnd:
        if (!FAllowNoBegin && !FIsUnit) return Fail(ceBeginExpected);
        FParser.Next();
        if (FParser.TokenKind() != tkPeriod) return Fail(cePeriodExpected);
        return FinishCompile(false);
      default:
        return Fail(ceBeginExpected);
    }
    if (!Ok) return false;
  }
}

//   header := (PROGRAM | UNIT) ident ';'
bool TKestPascalCompiler::CompileProgramHeader() {
  FParser.Next();
  if (!Expect(tkIdentifier, ceIdentifierExpected)) return false;
  if (!Expect(tkSemiColon, ceSemicolonExpected)) return false;
  return true;
}

//   uses := USES ident {',' ident} ';'
bool TKestPascalCompiler::CompileUses() {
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

bool TKestPascalCompiler::CallOnUses(const std::string& Name) {
  if (!FOnUses) return true;
  const uint32_t Before = MessageCount();
  bool Ok;
  try {
    Ok = FOnUses(this, Name);
  } catch (const std::exception& E) {
    return Fail(ceCustomError, E.what());
  }
  // A refusal always comes with a text, so a host never shows a bare failure.
  if (!Ok && !ErrorSince(*this, Before)) Fail(ceUnknownIdentifier, Name);
  return Ok;
}

bool TKestPascalCompiler::CheckProcedures() {
  for (auto& E : FProcs) {
    TKestProcedure* P = E->AsProcedure();
    if (P == nullptr) continue;
    if (!FOnCheckProcedure) continue;
    const uint32_t Before = MessageCount();
    if (FOnCheckProcedure(this, P, DeclWithTypeNames(P->Decl))) continue;
    if (!ErrorSince(*this, Before))
      FailAt(ceCustomError, P->DeclarePos, "Procedure '" + P->Name + "' was refused by the host");
    return false;
  }
  return true;
}

// After the main block (or the end of a text that may lack one): labels of
// the main program, unresolved FORWARDs, the host's procedure check, hints
// for unused globals, then the module.
bool TKestPascalCompiler::FinishCompile(bool MainCompiled) {
  uint32_t MainNo;
  TKestProcedure* Main = MainProc(MainNo);
  // Without a main block "!MAIN" would have no RET and could not run.
  if (!MainCompiled) EmitByte(Main->ByteCode, opRET);
  if (!ResolveLabels(Main)) return false;
  for (auto& E : FProcs) {
    TKestProcedure* P = E->AsProcedure();
    if (P == nullptr) continue;
    if (P->Forwarded) return FailAt(ceUnresolvedDeclaration, P->DeclarePos, P->Name);
  }
  if (!CheckProcedures()) return false;
  for (auto& V : FVars) {
    if (!V->Used) MakeHint("", chVariableNotUsed, V->Name)->Position = V->DeclarePos;
  }
  WriteModule();
  return true;
}

}  // namespace kest
