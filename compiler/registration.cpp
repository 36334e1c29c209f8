// The registration interface: what a host declares inside OnUses. Every
// operation works only while a compilation runs (the symbol tables exist).

#include "compiler/compiler_internal.h"
#include "compiler/unit_compiler.h"
#include "foundation/ketext.h"

namespace kest {

using namespace kestc;

// Turns host declarations into entries appended to the compiler's type, constant, variable and
// procedure tables. Each table owns its entries through unique pointers, so the raw pointer handed
// back stays good while the table grows. A type's AvailableNo is its index in FAvailableTypes,
// taken just before the push; FindType returns that number and the Add methods for constants and
// variables take it, so types must be registered before whatever names them. Failure is reported
// by nullptr or -1 rather than by a compiler message.
TKestType* TKestPascalCompiler::NewType(std::string_view Name, uint8_t BaseType, uint32_t DeclarePos) {
  auto T = std::make_unique<TKestType>();
  T->Name = FastUpperCase(Name);
  T->NameHash = MakeHash(T->Name);
  T->BaseType = BaseType;
  T->DeclarePos = DeclarePos;
  T->AvailableNo = static_cast<uint32_t>(FAvailableTypes.size());
  FAvailableTypes.push_back(std::move(T));
  return FAvailableTypes.back().get();
}

namespace {

// Base types a host may create directly. Aliases need a target and come only
// from a declaration text; 0 and the unassigned codes are no types at all.
bool IsRegistrableBaseType(uint8_t Code) {
  return (Code >= btU8 && Code <= kLastBaseType) || Code == btClass || Code == btEnum || Code == btProcType ||
         Code == btChar;
}

}  // namespace

// The kNone position marks a type that has no place in the script text.
TKestType* TKestPascalCompiler::AddType(std::string_view Name, uint8_t BaseType) {
  if (!FTablesActive || !IsRegistrableBaseType(BaseType)) return nullptr;
  return NewType(Name, BaseType, kNone);
}

TKestType* TKestPascalCompiler::AddTypeByDecl(std::string_view Name, std::string_view Decl) {
  if (!FTablesActive) return nullptr;
  TKePascalParser P;
  TKeParserError Err;
  if (!P.SetText(Decl, Err)) return nullptr;
  // The parsed type is known by number only; a negative one means the text was refused and must
  // not reach the unsigned cast.
  const int32_t No = kestc::TTypeParser(*this).ParseType(Name, P);
  return No < 0 ? nullptr : AvailableType(static_cast<uint32_t>(No));
}

// header := (PROCEDURE | FUNCTION) ident ['(' [group {';' group}] ')'] [':' typename]
// group  := [CONST | VAR] ident {',' ident} ':' typename
// The result is read for FUNCTION only; whatever follows is not examined.
TKestRegProc* TKestPascalCompiler::AddFunction(std::string_view Header) {
  // The entry is built only after the whole header has passed, so a refused header leaves
  // FRegProcs as it was.
  if (!FTablesActive) return nullptr;
  TKePascalParser P;
  TKeParserError Err;
  if (!P.SetText(Header, Err)) return nullptr;
  const bool IsFunction = P.TokenKind() == tkFunction;
  if (!IsFunction && P.TokenKind() != tkProcedure) return nullptr;
  P.Next();
  if (P.TokenKind() != tkIdentifier || P.TokenText().size() > kMaxImportName) return nullptr;
  const std::string Name = P.TokenText();
  P.Next();

  std::string Params;
  if (P.TokenKind() == tkOpenRound) {
    P.Next();
    if (!ReadParameterGroups(P, Params)) return nullptr;
    P.Next();
  }

  // -1 stands for no result. An unknown result type must therefore be refused below, or the
  // function would be recorded as a procedure.
  int32_t Result = -1;
  if (IsFunction) {
    if (P.TokenKind() != tkColon) return nullptr;
    P.Next();
    if (P.TokenKind() != tkIdentifier) return nullptr;
    Result = FindType(P.TokenText());
    if (Result < 0) return nullptr;
  }

  auto R = std::make_unique<TKestRegProc>();
  R->Name = Name;
  R->NameHash = MakeHash(Name);
  // The result number comes first, then the parameter text: a function returning type 5 gives "5"
  // followed by Params, a procedure "-1" followed by Params.
  R->Decl = std::to_string(Result) + Params;
  R->ExportNameFlag = true;
  FRegProcs.push_back(std::move(R));
  return FRegProcs.back().get();
}

bool TKestPascalCompiler::ReadParameterGroups(TKePascalParser& Parser, std::string& Params) {
  return kestc::TTypeParser(*this).ReadParameterGroups(Parser, Params);
}

// Checks neither the tables nor TypeNo, which is the caller's duty, and sets only the type of
// Value, not its data.
TKestConstant* TKestPascalCompiler::NewConstant(std::string_view Name, uint32_t TypeNo) {
  auto C = std::make_unique<TKestConstant>();
  C->Name = FastUpperCase(Name);
  C->NameHash = MakeHash(C->Name);
  C->Value.TypeNo = TypeNo;
  FConstants.push_back(std::move(C));
  return FConstants.back().get();
}

// The constant takes the type an alias stands for, so that folding sees the
// real base type (a colour registered as "Integer" folds as a LONGINT).
TKestConstant* TKestPascalCompiler::AddConstant(std::string_view Name, int32_t TypeNo) {
  if (!FTablesActive || TypeNo < 0 || static_cast<uint32_t>(TypeNo) >= FAvailableTypes.size()) return nullptr;
  TKestType* T = ResolveAlias(FAvailableTypes[TypeNo].get());
  // Tested on the resolved type, so an alias of a type that cannot hold constant data is refused
  // too.
  if (ConstDataWidth(T->BaseType) == kConstInvalid) return nullptr;
  return NewConstant(Name, T->AvailableNo);
}

// An unknown type name gives -1, which AddConstant answers with nullptr.
TKestConstant* TKestPascalCompiler::AddConstantByTypeName(std::string_view Name, std::string_view TypeName) {
  return AddConstant(Name, FindType(TypeName));
}

TKestVar* TKestPascalCompiler::AddVariable(std::string_view Name, int32_t TypeNo) {
  if (!FTablesActive || TypeNo < 0 || static_cast<uint32_t>(TypeNo) >= FAvailableTypes.size()) return nullptr;
  auto V = std::make_unique<TKestVar>();
  V->Name = FastUpperCase(Name);
  V->NameHash = MakeHash(V->Name);
  // The variable stores the number UseType returns, not the index into FAvailableTypes that was
  // passed in.
  V->TypeNo = static_cast<uint32_t>(UseType(TypeNo));
  // A host variable has no place in the script, so an unused-variable hint from FinishCompile
  // points at position 0.
  V->DeclarePos = 0;
  FVars.push_back(std::move(V));
  return FVars.back().get();
}

TKestVar* TKestPascalCompiler::AddVariableByTypeName(std::string_view Name, std::string_view TypeName) {
  return AddVariable(Name, FindType(TypeName));
}

// Accepts null, so the result of a failed AddVariable can be passed straight on. The export name
// keeps its letter case, unlike Name.
void TKestPascalCompiler::SetVarExportName(TKestVar* Var, std::string_view Name) {
  if (Var != nullptr) Var->ExportName = std::string(Name);
}

int32_t TKestPascalCompiler::FindType(std::string_view Name) const {
  if (!FTablesActive) return -1;
  const int64_t I = TypeIndex(FastUpperCase(Name));
  return I < 0 ? -1 : static_cast<int32_t>(FAvailableTypes[static_cast<size_t>(I)]->AvailableNo);
}

TKestConstant* TKestPascalCompiler::FindConstant(std::string_view Name) const {
  const int64_t I = ConstantIndex(Name);
  return I < 0 ? nullptr : FConstants[static_cast<size_t>(I)].get();
}

void TKestPascalCompiler::AddClassImporter(TKestOwnedObject* Obj) {
  if (Obj != nullptr) FOwnedObjects.emplace_back(Obj);
}

// The cast keeps the bit pattern of a negative value: -2 is appended as 0xFFFFFFFE.
std::string TKestPascalCompiler::Int32Bytes(int32_t V) {
  std::string S;
  AppendU32(S, static_cast<uint32_t>(V));
  return S;
}

// Builds ten bytes: the mantissa's low half, its high half, then the sign and exponent word low
// byte first, so 0x3FFF ends the string as FF 3F.
std::string TKestPascalCompiler::ExtendedBytes(uint32_t MantissaLow, uint32_t MantissaHigh, uint16_t SignExponent) {
  std::string S;
  AppendU32(S, MantissaLow);
  AppendU32(S, MantissaHigh);
  AppendU8(S, static_cast<uint8_t>(SignExponent & 0xFF));
  AppendU8(S, static_cast<uint8_t>(SignExponent >> 8));
  return S;
}

// Entry is cleared first, so it is null whenever -1 is returned. The result is an index into
// FProcs, which external entries share with script procedures; loops over that table must skip
// entries whose AsProcedure is null.
int32_t TKestPascalCompiler::AddExternalEntry(TKestExternalEntry*& Entry) {
  Entry = nullptr;
  if (!FTablesActive) return -1;
  auto E = std::make_unique<TKestExternalEntry>();
  Entry = E.get();
  FProcs.push_back(std::move(E));
  return static_cast<int32_t>(FProcs.size() - 1);
}

TKestProcedure* TKestPascalCompiler::NewProcedure(std::string_view Name) {
  if (!FTablesActive) return nullptr;
  auto P = std::make_unique<TKestProcedure>();
  P->Name = FastUpperCase(Name);
  P->NameHash = MakeHash(P->Name);
  // The position is that of the parser's current token, so the moment of the call decides where
  // later errors about this procedure point.
  P->DeclarePos = FParser.TokenPos();
  TKestProcedure* Raw = P.get();
  FProcs.push_back(std::move(P));
  return Raw;
}

}  // namespace kest
