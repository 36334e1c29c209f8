// The shared registration routine of the compile-time tables.
#include "classes/tables/tables_internal.h"

#include <algorithm>

#include "classes/tables/kest_class_tables.h"
#include "foundation/ketext.h"

namespace kest {

namespace {

// Bytes a constant of that type occupies: 1 for Byte and Char, else 4.
size_t ConstantWidth(const TKestPascalCompiler* C, const TKestConstant* K) {
  const TKestType* T = C->AvailableType(K->Value.TypeNo);
  return T != nullptr && (T->BaseType == btU8 || T->BaseType == btS8 || T->BaseType == btChar) ? 1 : 4;
}

bool IsIdentStart(char Ch) { return (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z') || Ch == '_'; }
bool IsIdentChar(char Ch) { return IsIdentStart(Ch) || (Ch >= '0' && Ch <= '9'); }

bool NameIn(const TKestNameSet& Names, std::string_view Name) {
  char Buf[64];
  if (Name.size() > sizeof Buf) return Names.find(FastUpperCase(Name)) != Names.end();
  for (size_t I = 0; I < Name.size(); ++I) Buf[I] = Name[I] >= 'a' && Name[I] <= 'z' ? char(Name[I] - 32) : Name[I];
  return Names.find(std::string_view(Buf, Name.size())) != Names.end();
}

// Whether a type declaration introduces one of Names: the values of an
// enumeration ("(alNone, alTop)", "set of (ssShift, ssAlt)", or one inside a
// record). The parentheses of a procedural type hold parameters, no names.
bool DeclaresNameIn(const TKestNameSet& Names, std::string_view Decl) {
  const size_t First = Decl.find_first_not_of(" \t");
  if (First == std::string_view::npos) return false;
  std::string_view Word = Decl.substr(First);
  Word = Word.substr(0, std::find_if_not(Word.begin(), Word.end(), IsIdentChar) - Word.begin());
  const std::string Upper = FastUpperCase(Word);
  if (Upper == "PROCEDURE" || Upper == "FUNCTION") return false;
  int Depth = 0;
  for (size_t I = 0; I < Decl.size();) {
    const char Ch = Decl[I];
    if (Ch == '(') ++Depth;
    if (Ch == ')') --Depth;
    if (!IsIdentStart(Ch)) {
      ++I;
      continue;
    }
    size_t End = I;
    while (End < Decl.size() && IsIdentChar(Decl[End])) ++End;
    if (Depth > 0 && NameIn(Names, Decl.substr(I, End - I))) return true;
    I = End;
  }
  return false;
}

// Whether the table declares one of Names.
bool TableDeclaresNameIn(const TKestNameSet& Names, std::initializer_list<TTableType> Types,
                         std::initializer_list<TTableConstant> Constants, std::initializer_list<TTableClass> Classes) {
  for (const TTableType& T : Types)
    if (NameIn(Names, T.Name) || DeclaresNameIn(Names, T.Decl)) return true;
  for (const TTableConstant& K : Constants)
    if (NameIn(Names, K.Name)) return true;
  for (const TTableClass& K : Classes)
    if (NameIn(Names, K.Name)) return true;
  return false;
}

}  // namespace

TKestNameSet ScriptIdentifiers(std::string_view Source) {
  TKestNameSet Names;
  std::string Run;
  for (size_t I = 0; I < Source.size();) {
    if (!IsIdentChar(Source[I])) {
      ++I;
      continue;
    }
    const size_t Start = I;
    while (I < Source.size() && IsIdentChar(Source[I])) ++I;
    Run = FastUpperCase(Source.substr(Start, I - Start));
    const char Before = Start > 0 ? Source[Start - 1] : ' ';
    const bool NumberFirst = !IsIdentStart(Run[0]) || Before == '$' || Before == '#' || Before == '%' || Before == '&';
    if (!NumberFirst) {
      Names.insert(Run);
      continue;
    }
    for (size_t K = 0; K < Run.size(); ++K)
      if (IsIdentStart(Run[K])) Names.emplace(Run, K);
  }
  return Names;
}

void DeclareTable(TKestCompileTimeClassesImporter* Importer, std::initializer_list<TTableType> Types,
                  std::initializer_list<TTableConstant> Constants, std::initializer_list<TTableClass> Classes) {
  if (TKestTableProbe* Probe = Importer->TableProbe()) {
    if (Probe->Names != nullptr && TableDeclaresNameIn(*Probe->Names, Types, Constants, Classes)) Probe->Hit = true;
    return;
  }
  TKestPascalCompiler* C = Importer->Compiler();
  if (C == nullptr) return;
  for (const TTableType& T : Types) C->AddTypeByDecl(T.Name, T.Decl);
  for (const TTableConstant& K : Constants) {
    TKestConstant* R = C->AddConstantByTypeName(K.Name, K.TypeName);
    if (R == nullptr) continue;
    const auto V = static_cast<uint32_t>(K.Value);
    for (size_t I = 0; I < ConstantWidth(C, R); ++I) R->Value.Data += static_cast<char>((V >> (8 * I)) & 0xFF);
  }
  for (const TTableClass& K : Classes) {
    TKestCompileTimeClass* Ancestor = K.Ancestor != nullptr ? Importer->LookupClass(K.Ancestor) : nullptr;
    TKestCompileTimeClass* Class = Importer->AddClass(Ancestor, K.Name);
    for (const char* M : K.Methods) Class->AddMethod(M);
    for (const TTableProperty& P : K.Properties) Class->AddProperty(P.Name, P.Types, P.Access);
  }
}

}  // namespace kest
