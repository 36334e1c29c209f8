// TKestHostClass: the compiler's adapter over one class description. Every
// member a script uses becomes one external procedure entry with an empty
// import name and a "class:" import declaration.
#include <memory>

#include "classes/kest_class_import.h"
#include "foundation/ketext.h"

namespace kest {

namespace {

using TClassItem = TKestCompileTimeClass::TClassItem;

TClassItem* ItemOf(TKestClassMember Member) { return static_cast<TClassItem*>(Member); }

std::string U32Bytes(uint32_t V) {
  std::string S(4, '\0');
  for (int I = 0; I < 4; ++I) S[static_cast<size_t>(I)] = static_cast<char>((V >> (8 * I)) & 0xFF);
  return S;
}

// Words of a blank-separated list.
uint32_t WordCount(const std::string& S) {
  std::string Rest = S;
  uint32_t N = 0;
  while (!Rest.empty()) {
    GrabWord(Rest);
    ++N;
  }
  return N;
}

// "class:" CLASS "|" MEMBER "|" 00 R P1..Pn for a method or constructor
// whose declaration (either numbering) is Decl.
std::string CallImportDecl(const TClassItem& Item) {
  std::string D = "class:" + Item.Owner->Name() + "|" + Item.Name + "|";
  D += '\0';
  std::string Rest = Item.Decl;
  D += GrabWord(Rest) == "-1" ? '\0' : '\1';
  while (!Rest.empty()) {
    const std::string Mode = GrabWord(Rest);
    GrabWord(Rest);  // the type
    D += !Mode.empty() && Mode[0] == '!' ? '\1' : '\0';
  }
  return D;
}

std::string PropertyImportDecl(const TClassItem& Item, bool Write) {
  return "class:" + Item.Owner->Name() + "|" + Item.Name + (Write ? "@|" : "|") + U32Bytes(WordCount(Item.Decl));
}

bool IsHostClassType(TKestPascalCompiler* C, uint32_t UsedTypeNo) {
  const TKestType* T = C->UsedType(UsedTypeNo);
  return T != nullptr && T->BaseType == btClass && dynamic_cast<TKestHostClass*>(T->ClassAdapter()) != nullptr;
}

}  // namespace

TKestHostClass::TKestHostClass(TKestPascalCompiler* Compiler, TKestCompileTimeClass* Class)
    : TKestExternalClass(Compiler), FClass(Class) {}

// The compilation that made the cached procedure numbers is over (the
// compiler frees its types last): a reused description must not hand them to
// the next one.
TKestHostClass::~TKestHostClass() {
  if (FClass != nullptr) FClass->ResetProcNumbers();
}

uint32_t TKestHostClass::MakeEntry(const std::string& Decl, const std::string& ImportDecl) {
  TKestExternalEntry* Entry = nullptr;
  const int32_t No = FCompiler->AddExternalEntry(Entry);
  if (No < 0 || Entry == nullptr) return kNone;
  TKestRegProc* R = FCompiler->AddFunction("procedure a;");
  if (R == nullptr) return kNone;
  R->Name.clear();
  R->NameHash = 0;
  R->Decl = Decl;
  R->ImportDecl = ImportDecl;
  Entry->RegProc = R;
  return static_cast<uint32_t>(No);
}

uint32_t TKestHostClass::GetValueType() {
  int32_t T = FCompiler->FindType("!KESTClass");
  if (T < 0) {
    const TKestType* New = FCompiler->AddType("!KESTClass", btResourcePointer);
    if (New == nullptr) return kNone;
    T = static_cast<int32_t>(New->AvailableNo);
  }
  return static_cast<uint32_t>(T);
}

bool TKestHostClass::FindConstructor(const std::string& Name, TKestClassMember& Member) {
  Member = FClass->FindItem(Name, ckConstructor);
  return Member != nullptr;
}

bool TKestHostClass::FindMethod(const std::string& Name, TKestClassMember& Member) {
  Member = FClass->FindItem(Name, ckMethod);
  return Member != nullptr;
}

bool TKestHostClass::FindProperty(const std::string& Name, TKestClassMember& Member) {
  Member = FClass->FindItem(Name, ckProperty);
  return Member != nullptr;
}

bool TKestHostClass::GetConstructorProc(TKestClassMember Member, uint32_t& ProcNo) {
  return GetMethodProc(Member, ProcNo);
}

bool TKestHostClass::GetMethodProc(TKestClassMember Member, uint32_t& ProcNo) {
  TClassItem* Item = ItemOf(Member);
  if (Item == nullptr || Item->Kind == ckProperty) return false;
  if (Item->ProcNo == kNone) {
    // The compiler passes the object (of the class the member was declared
    // on), or for a constructor the class's type number, before the declared
    // parameters: the entry's declaration lists it first.
    std::string Rest = Item->Decl;
    const std::string Result = GrabWord(Rest);
    const std::string Leading = Item->Kind == ckConstructor
                                    ? "@CLASS " + std::to_string(static_cast<int32_t>(ptLongWord))
                                    : "@SELF " + std::to_string(FCompiler->FindType(Item->Owner->Name()));
    std::string Decl = Result + " " + Leading + (Rest.empty() ? "" : " " + Rest);
    FCompiler->UseDeclTypes(Decl);
    Item->ProcNo = MakeEntry(Decl, CallImportDecl(*Item));
    if (Item->ProcNo == kNone) return false;
  }
  ProcNo = Item->ProcNo;
  return true;
}

bool TKestHostClass::GetPropertyTypes(TKestClassMember Member, std::string& Types) {
  const TClassItem* Item = ItemOf(Member);
  if (Item == nullptr || Item->Kind != ckProperty) return false;
  Types = Item->Decl;
  return true;
}

bool TKestHostClass::GetPropertyReadProc(TKestClassMember Member, uint32_t& ProcNo) {
  TClassItem* Item = ItemOf(Member);
  if (Item == nullptr || Item->Kind != ckProperty || Item->Access == paWriteOnly) return false;
  if (Item->ProcNo == kNone) {
    const int32_t T = FCompiler->UseType(static_cast<int32_t>(StrToIntDef(FirstWord(Item->Decl), -1)));
    if (T < 0) return false;
    Item->ProcNo = MakeEntry(std::to_string(T), PropertyImportDecl(*Item, false));
    if (Item->ProcNo == kNone) return false;
  }
  ProcNo = Item->ProcNo;
  return true;
}

bool TKestHostClass::GetPropertyWriteProc(TKestClassMember Member, uint32_t& ProcNo) {
  TClassItem* Item = ItemOf(Member);
  if (Item == nullptr || Item->Kind != ckProperty || Item->Access == paReadOnly) return false;
  if (Item->WriteProcNo == kNone) {
    Item->WriteProcNo = MakeEntry("-1", PropertyImportDecl(*Item, true));
    if (Item->WriteProcNo == kNone) return false;
  }
  ProcNo = Item->WriteProcNo;
  return true;
}

bool TKestHostClass::AcceptsClass(TKestExternalClass* Other) {
  const auto* O = dynamic_cast<TKestHostClass*>(Other);
  if (O == nullptr) return false;
  // By name: an importer filled again for a later compilation holds two
  // descriptions of one host class, and ancestors are found by name too.
  for (const TKestCompileTimeClass* C = O->FClass; C != nullptr; C = C->Ancestor()) {
    if (C == FClass || (C->NameHash() == FClass->NameHash() && C->Name() == FClass->Name())) return true;
  }
  return false;
}

bool TKestHostClass::GetNilProc(uint32_t TypeNo, uint32_t& ProcNo) {
  if (FNilProcNo == kNone) {
    FNilProcNo = MakeEntry("-1 !VARNO " + std::to_string(TypeNo), "class:-");
    if (FNilProcNo == kNone) return false;
  }
  ProcNo = FNilProcNo;
  return true;
}

bool TKestHostClass::GetCastProc(uint32_t SourceTypeNo, uint32_t TargetTypeNo, uint32_t& ProcNo) {
  if (!IsHostClassType(FCompiler, TargetTypeNo)) return false;
  if (FCastProcNo == kNone) {
    const int32_t U32 = FCompiler->FindUsedBaseType(btU32);
    FCastProcNo = MakeEntry("-1 !VARTO " + std::to_string(SourceTypeNo) + " !TYPENO " + std::to_string(U32), "class:+");
    if (FCastProcNo == kNone) return false;
  }
  ProcNo = FCastProcNo;
  return true;
}

// The other operand is another host class or the nil literal, which has no
// type of its own (kNone): «L = nil» and «nil = L» compare like Assigned.
bool TKestHostClass::GetCompareProc(uint32_t OtherTypeNo, uint32_t& ProcNo) {
  if (OtherTypeNo != kNone && !IsHostClassType(FCompiler, OtherTypeNo)) return false;
  if (FCompareProcNo == kNone) {
    const int32_t Obj = FCompiler->UseType(FCompiler->FindType("TObject"));
    if (Obj < 0) return false;
    const int32_t Bool = FCompiler->UseType(static_cast<int32_t>(FCompiler->BooleanType()));
    const std::string O = std::to_string(Obj);
    FCompareProcNo = MakeEntry(std::to_string(Bool) + " !K " + O + " !J " + O, "class:*");
    if (FCompareProcNo == kNone) return false;
  }
  ProcNo = FCompareProcNo;
  return true;
}

}  // namespace kest
