// Type expressions: procedural types, enumerations, arrays, records and type
// names. The same code reads the script's TYPE sections and the declaration
// texts hosts pass to AddTypeByDecl; only the script's own parser reports.
#include "compiler/compiler_internal.h"
#include "compiler/unit_compiler.h"

namespace kest {

using namespace kestc;

// Types declared by the script remember where; host declarations have no
// source position.
uint32_t TTypeParser::DeclarePosIn(const TKePascalParser& Parser) const {
  return &Parser == &FParser ? FParser.TokenPos() : kNone;
}

//   type := procedural | '(' enum ')' | ARRAY OF type | RECORD fields END | typename
int32_t TTypeParser::ParseType(std::string_view Name, TKePascalParser& Parser) {
  const TNestingGuard Nesting(*this, Parser);
  if (!Nesting.Entered()) return -1;
  int32_t No;
  switch (Parser.TokenKind()) {
    case tkProcedure:
    case tkFunction: No = ParseProcType(Name, Parser); break;
    case tkOpenRound: No = ParseEnumType(Name, Parser); break;
    case tkArray: No = ParseArrayType(Name, Parser); break;
    case tkRecord: No = ParseRecordType(Name, Parser); break;
    case tkIdentifier: No = ParseTypeName(Name, Parser); break;
    default:
      ParseFail(Parser, ceIdentifierExpected);
      No = -1;
      break;
  }
  return No;
}

// One parameter group of a routine header, appended to Params as
// " <mode><NAME> <type>" per name.
bool TTypeParser::ReadParameterGroup(TKePascalParser& Parser, std::string& Params) {
  char Mode = '@';
  if (Parser.TokenKind() == tkConst) {
    Parser.Next();
  } else if (Parser.TokenKind() == tkVar) {
    Mode = '!';
    Parser.Next();
  }
  std::vector<std::string> Names;
  for (;;) {
    if (Parser.TokenKind() != tkIdentifier) return ParseFail(Parser, ceIdentifierExpected);
    Names.push_back(Parser.TokenText());
    Parser.Next();
    if (Parser.TokenKind() != tkComma) break;
    Parser.Next();
  }
  if (!ParseExpect(Parser, tkColon, ceColonExpected)) return false;
  if (Parser.TokenKind() != tkIdentifier) return ParseFail(Parser, ceIdentifierExpected);
  const int32_t T = FCompiler.FindType(Parser.TokenText());
  if (T < 0) return ParseFail(Parser, ceUnknownIdentifier, Parser.TokenText());
  Parser.Next();
  for (const std::string& N : Names) Params += std::string(" ") + Mode + N + " " + std::to_string(T);
  return true;
}

//   groups := [group {';' group}] ')'
// "()" is an empty list, as in procedure declarations; a ';' must be
// followed by another group.
bool TTypeParser::ReadParameterGroups(TKePascalParser& Parser, std::string& Params) {
  while (Parser.TokenKind() != tkCloseRound) {
    if (!ReadParameterGroup(Parser, Params)) return false;
    if (Parser.TokenKind() == tkCloseRound) break;
    if (!ParseExpect(Parser, tkSemiColon, ceSemicolonExpected)) return false;
    if (Parser.TokenKind() == tkCloseRound) return ParseFail(Parser, ceIdentifierExpected);
  }
  return true;
}

//   procedural := (PROCEDURE | FUNCTION) ['(' [group {';' group}] ')'] [':' typename]
//   group      := [CONST | VAR] ident {',' ident} ':' typename
// The result is read for FUNCTION only. Type names are not resolved here (an
// alias keeps its own number; UseType resolves it later).
int32_t TTypeParser::ParseProcType(std::string_view Name, TKePascalParser& Parser) {
  const bool IsFunction = Parser.TokenKind() == tkFunction;
  Parser.Next();
  std::string Params;
  if (Parser.TokenKind() == tkOpenRound) {
    Parser.Next();
    if (!ReadParameterGroups(Parser, Params)) return -1;
    Parser.Next();  // ')'
  }
  int32_t Result = -1;
  if (IsFunction) {
    if (!ParseExpect(Parser, tkColon, ceColonExpected)) return -1;
    if (Parser.TokenKind() != tkIdentifier) return ParseFail(Parser, ceIdentifierExpected), -1;
    Result = FCompiler.FindType(Parser.TokenText());
    if (Result < 0) return ParseFail(Parser, ceUnknownIdentifier, Parser.TokenText()), -1;
    Parser.Next();
  }
  TKestType* T = FCompiler.NewType(Name, btProcType, DeclarePosIn(Parser));
  T->SetProcType(std::make_unique<TKestProceduralType>(TKestProceduralType{std::to_string(Result) + Params}));
  return static_cast<int32_t>(T->AvailableNo);
}

//   enum := '(' ident {',' ident} ')'
// Each value becomes a constant of the new type holding its ordinal.
int32_t TTypeParser::ParseEnumType(std::string_view Name, TKePascalParser& Parser) {
  TKestType* T = FCompiler.NewType(Name, btEnum, DeclarePosIn(Parser));
  Parser.Next();
  int32_t Ordinal = 0;
  for (;;) {
    if (Parser.TokenKind() != tkIdentifier) return ParseFail(Parser, ceIdentifierExpected), -1;
    const std::string Value = Parser.TokenText();
    if (FCompiler.IsDuplicate(Value)) return ParseFail(Parser, ceDuplicateIdentifier, Value), -1;
    FCompiler.NewConstant(Value, T->AvailableNo)->Value.Data = FCompiler.Int32Bytes(Ordinal);
    Parser.Next();
    if (Parser.TokenKind() == tkCloseRound) break;
    if (!ParseExpect(Parser, tkComma, ceCloseRoundExpected)) return -1;
    ++Ordinal;
  }
  Parser.Next();
  T->Ext = static_cast<uintptr_t>(Ordinal);
  return static_cast<int32_t>(T->AvailableNo);
}

// An existing anonymous array type of element Element (available-type
// number) for an array written in place: first a used one whose element is
// the element's used-type number, then one not yet used. -1 when there is
// none, -2 after an internal error.
int32_t TTypeParser::FindReusableArray(int32_t Element, TKePascalParser& Parser) {
  const TKestType* E = FCompiler.FAvailableTypes[Element].get();
  if (E->Used) {
    for (const TKestType* T : FCompiler.FUsedTypes) {
      if (T->BaseType != btArray || !T->Name.empty() || T->Ext != E->UsedNo) continue;
      if (FCompiler.AvailableType(T->AvailableNo) != T) return ParseFail(Parser, ceInternalError, "0001C"), -2;
      return static_cast<int32_t>(T->AvailableNo);
    }
  }
  for (const auto& T : FCompiler.FAvailableTypes) {
    if (T->BaseType == btArray && !T->Used && T->Name.empty() && T->Ext == static_cast<uint32_t>(Element))
      return static_cast<int32_t>(T->AvailableNo);
  }
  return -1;
}

//   array := ARRAY OF type
// A named array type is always new; arrays written in place share one
// anonymous type per element type.
int32_t TTypeParser::ParseArrayType(std::string_view Name, TKePascalParser& Parser) {
  Parser.Next();
  if (!ParseExpect(Parser, tkOf, ceOfExpected)) return -1;
  const int32_t Element = ParseType("", Parser);
  if (Element < 0) return ParseFail(Parser, ceUnknownIdentifier, ""), -1;
  if (Name.empty()) {
    const int32_t Found = FindReusableArray(Element, Parser);
    if (Found != -1) return Found < 0 ? -1 : Found;
  }
  TKestType* T = FCompiler.NewType(Name, btArray, DeclarePosIn(Parser));
  T->Ext = static_cast<uintptr_t>(Element);
  return static_cast<int32_t>(T->AvailableNo);
}

//   record := RECORD field {field} END      field := ident ':' type ';'
// One name per field. Fields are laid out flat: a field's first slot is the
// sum of the slot counts before it.
int32_t TTypeParser::ParseRecordType(std::string_view Name, TKePascalParser& Parser) {
  Parser.Next();
  if (Parser.TokenKind() != tkIdentifier) return ParseFail(Parser, ceIdentifierExpected), -1;
  std::vector<TKestRecordType> Fields;
  uint64_t Slots = 0;
  while (Parser.TokenKind() != tkEnd) {
    if (Parser.TokenKind() != tkIdentifier) return ParseFail(Parser, ceIdentifierExpected), -1;
    TKestRecordType F;
    F.Name = Parser.TokenText();
    F.NameHash = MakeHash(F.Name);
    for (const TKestRecordType& Earlier : Fields) {
      if (Earlier.NameHash == F.NameHash && Earlier.Name == F.Name)
        return ParseFail(Parser, ceDuplicateIdentifier, F.Name), -1;
    }
    Parser.Next();
    if (!ParseExpect(Parser, tkColon, ceColonExpected)) return -1;
    const int32_t FieldType = ParseType("", Parser);
    if (FieldType < 0) return ParseFail(Parser, ceUnknownIdentifier, Parser.TokenText()), -1;
    if (Parser.TokenKind() != tkSemiColon) return ParseFail(Parser, ceSemicolonExpected), -1;
    F.FieldType = static_cast<uint32_t>(FieldType);
    F.FirstSlot = static_cast<uint32_t>(Slots);
    Slots += FCompiler.FAvailableTypes[FieldType]->SlotCount;
    if (Slots > kMaxRecordSlots) return ParseFail(Parser, ceCustomError, "Record type too large"), -1;
    Fields.push_back(std::move(F));
    Parser.Next();
  }
  Parser.Next();
  TKestType* T = FCompiler.NewType(Name, btRecord, DeclarePosIn(Parser));
  T->RecordFields = std::move(Fields);
  T->SlotCount = static_cast<uint32_t>(Slots);
  return static_cast<int32_t>(T->AvailableNo);
}

//   typename := ident
// With a Name the result is a new alias of the named type (never of an
// alias); without one, the named type itself.
int32_t TTypeParser::ParseTypeName(std::string_view Name, TKePascalParser& Parser) {
  const int32_t No = FCompiler.FindType(Parser.TokenText());
  if (No < 0) return ParseFail(Parser, ceUnknownType, Parser.TokenText()), -1;
  TKestType* Target = FCompiler.ResolveAlias(FCompiler.FAvailableTypes[No].get());
  Parser.Next();
  if (Name.empty()) return static_cast<int32_t>(Target->AvailableNo);
  TKestType* A = FCompiler.NewType(Name, btAlias, DeclarePosIn(Parser));
  A->SetAliasOf(Target);
  A->SlotCount = 0;
  return static_cast<int32_t>(A->AvailableNo);
}

}  // namespace kest
