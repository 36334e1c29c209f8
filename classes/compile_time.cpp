// Class descriptions: the importer, classes, their members from header texts,
// and host object variables.
#include "classes/kest_class_import.h"

#include "foundation/ketext.h"
#include "foundation/tokenizer.h"

namespace kest {

// ---- TKestCompileTimeClassesImporter -----------------------------------------

TKestCompileTimeClassesImporter::TKestCompileTimeClassesImporter(TKestPascalCompiler* Compiler, bool FreeWithCompiler)
    : FCompiler(Compiler) {
  // A null Compiler is accepted: classes can still be described, but no script type is declared
  // for them.
  if (FreeWithCompiler && Compiler != nullptr) Compiler->AddClassImporter(this);
}

TKestCompileTimeClassesImporter::~TKestCompileTimeClassesImporter() { Clear(); }

// The importer owns the new class and the caller gets a borrowed pointer, valid until Clear. Names
// are not checked for duplicates here.
TKestCompileTimeClass* TKestCompileTimeClassesImporter::AddClass(TKestCompileTimeClass* Ancestor,
                                                                 std::string_view HostClassName) {
  FClasses.push_back(std::make_unique<TKestCompileTimeClass>(this, Ancestor, HostClassName));
  TKestCompileTimeClass* C = FClasses.back().get();
  if (FCompiler != nullptr) {
    // When AddType returns null, the class stays in the list and is still returned, only without a
    // script type bound to it.
    if (TKestType* T = FCompiler->AddType(C->Name(), btClass)) {
      T->Exported = true;
      // The adapter receives the bare pointer C. Growth of FClasses does not move the object,
      // because the vector holds unique_ptrs.
      T->SetClassAdapter(new TKestHostClass(FCompiler, C));
    }
  }
  return C;
}

// The search ignores case because class names are stored in upper case. If two classes share a
// name, the one added first is found.
TKestCompileTimeClass* TKestCompileTimeClassesImporter::LookupClass(std::string_view Name) const {
  const std::string U = FastUpperCase(Name);
  const uint32_t H = MakeHash(U);
  for (const auto& C : FClasses) {
    if (C->NameHash() == H && C->Name() == U) return C.get();
  }
  return nullptr;
}

void TKestCompileTimeClassesImporter::Clear() {
  while (!FClasses.empty()) FClasses.pop_back();
}

// ---- TKestCompileTimeClass -----------------------------------------------------

TKestCompileTimeClass::TKestCompileTimeClass(TKestCompileTimeClassesImporter* Owner, TKestCompileTimeClass* Ancestor,
                                             std::string_view HostClassName)
    : FAncestor(Ancestor),
      FHostClass(HostClassName),
      FName(FastUpperCase(HostClassName)),
      FNameHash(MakeHash(FName)),
      FOwner(Owner) {}

namespace {

// Available-type number of a type name, -1 when unknown.
int32_t TypeNumber(TKestPascalCompiler* C, std::string_view Name) { return C != nullptr ? C->FindType(Name) : -1; }

}  // namespace

// The header is parsed completely before an item is made, so a false return leaves FItems
// unchanged.
bool TKestCompileTimeClass::AddMethod(std::string_view Header) {
  TKestPascalCompiler* C = FOwner != nullptr ? FOwner->Compiler() : nullptr;
  TKePascalParser P;
  TKeParserError Err;
  if (!P.SetText(Header, Err)) return false;
  const TKeTokenKind First = P.TokenKind();
  if (First != tkFunction && First != tkProcedure && First != tkConstructor) return false;
  P.Next();
  if (P.TokenKind() != tkIdentifier) return false;
  const std::string Name = P.TokenText();
  P.Next();
  std::string Params;
  if (P.TokenKind() == tkOpenRound) {
    P.Next();
    // Without a compiler no type name is known: only "()" reads.
    if (C == nullptr ? P.TokenKind() != tkCloseRound : !C->ReadParameterGroups(P, Params)) return false;
    P.Next();
  }
  // A procedure keeps -1, which marks "no result" in the declaration.
  int32_t Result = -1;
  if (First == tkFunction) {
    if (P.TokenKind() != tkColon) return false;
    P.Next();
    if (P.TokenKind() != tkIdentifier) return false;
    Result = TypeNumber(C, P.TokenText());
    if (Result < 0) return false;
  } else if (First == tkConstructor) {
    // A constructor returns its own class, so FName must already be a compiler type. AddClass
    // declares it before handing the class out.
    Result = TypeNumber(C, FName);
    if (Result < 0) return false;
  }
  auto Item = std::make_unique<TClassItem>();
  Item->Owner = this;
  Item->Name = Name;
  Item->NameHash = MakeHash(Name);
  Item->Kind = First == tkConstructor ? ckConstructor : ckMethod;
  // The result number comes first and Params follows with no separator added: a function of type 5
  // without parameters gives "5", a procedure "-1".
  Item->Decl = std::to_string(Result) + Params;
  FItems.push_back(std::move(Item));
  return true;
}

// Types is a list of type names turned into numbers in the same order: two names numbered 4 and 9
// give "4 9".
void TKestCompileTimeClass::AddProperty(std::string_view Name, std::string_view Types, uint8_t Access) {
  TKestPascalCompiler* C = FOwner != nullptr ? FOwner->Compiler() : nullptr;
  std::string Rest(Types);
  std::string Decl;
  while (!Rest.empty()) {
    const std::string Word = GrabWord(Rest);
    const int32_t T = TypeNumber(C, FastUpperCase(Word));
    // One unknown name drops the whole property without a report. With no compiler every name is
    // unknown.
    if (T < 0) return;
    if (!Decl.empty()) Decl += ' ';
    Decl += std::to_string(T);
  }
  if (Decl.empty()) return;
  auto Item = std::make_unique<TClassItem>();
  Item->Owner = this;
  Item->Name = FastUpperCase(Name);
  Item->NameHash = MakeHash(Item->Name);
  Item->Kind = ckProperty;
  Item->Decl = Decl;
  Item->Access = Access;
  FItems.push_back(std::move(Item));
}

// Name is compared exactly as given, without upper-casing. Kind must match too, so a method and a
// property may share a name.
TKestCompileTimeClass::TClassItem* TKestCompileTimeClass::FindItem(std::string_view Name, uint8_t Kind) const {
  const uint32_t H = MakeHash(Name);
  for (const TKestCompileTimeClass* C = this; C != nullptr; C = C->FAncestor) {
    // Going backwards lets a later item hide an earlier one of the same name and kind, and the
    // class's own items hide inherited ones.
    for (size_t I = C->FItems.size(); I-- > 0;) {
      TClassItem* Item = C->FItems[I].get();
      if (Item->Kind == Kind && Item->NameHash == H && Item->Name == Name) return Item;
    }
  }
  return nullptr;
}

// Only this class's own items are reset; those of its ancestors keep their numbers.
void TKestCompileTimeClass::ResetProcNumbers() {
  for (auto& Item : FItems) {
    Item->ProcNo = kNone;
    Item->WriteProcNo = kNone;
  }
}

// ---- Host object variables -------------------------------------------------------

bool AddHostObjectVar(TKestPascalCompiler* Compiler, std::string_view Name, std::string_view TypeName) {
  if (Compiler == nullptr) return false;
  TKestVar* V = Compiler->AddVariableByTypeName(Name, TypeName);
  if (V == nullptr) return false;
  Compiler->SetVarExportName(V, FastUpperCase(Name));
  V->Used = true;
  return true;
}

}  // namespace kest
