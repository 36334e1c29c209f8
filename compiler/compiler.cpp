// The compiler driver: the object's lifecycle, Compile with its top-level
// walk, the uses clause and the final checks before the module is written.
#include <exception>

#include "compiler/compiler_internal.h"
#include "compiler/name_index.h"
#include "compiler/unit_compiler.h"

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

void TKestPascalCompiler::CreateTables() {
  FTablesActive = true;
  FNesting = 0;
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
  if (!CreatePredeclared()) return false;
  kestc::TUnitCompiler Unit(*this);
  if (!Unit.CompileMain()) return false;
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

}  // namespace kest
