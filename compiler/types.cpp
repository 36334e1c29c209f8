// Type bookkeeping: the two type numberings (UseType, FindUsedBaseType),
// declaration strings and their derived forms, name clashes and the type
// predicates the compiler's parts share.
#include <charconv>

#include "compiler/compiler_internal.h"
#include "compiler/kest_compiler.h"
#include "foundation/ketext.h"

namespace kest {

using namespace kestc;

TKestType::~TKestType() = default;

void TKestType::SetClassAdapter(TKestExternalClass* Adapter) {
  FClassAdapter.reset(Adapter);
  FProcType.reset();
  BaseType = btClass;
  Ext = 0;
}

TKestType* TKestPascalCompiler::ResolveAlias(TKestType* Type) {
  if (Type != nullptr && Type->BaseType == btAlias && Type->AliasOf() != nullptr) return Type->AliasOf();
  return Type;
}

namespace {

// Marks a type while its inner numbers are being converted, so that a type
// reaching itself (only possible through hand-made host types) ends the
// recursion instead of the stack.
struct TPreparing {
  explicit TPreparing(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TPreparing() { FFlag = false; }
  bool& FFlag;
};

}  // namespace

int32_t TKestPascalCompiler::UseType(int32_t TypeNo) {
  if (!FTablesActive || TypeNo < 0 || static_cast<uint32_t>(TypeNo) >= FAvailableTypes.size()) return -1;
  TKestType* T = ResolveAlias(FAvailableTypes[TypeNo].get());
  if (T->Used) return static_cast<int32_t>(T->UsedNo);
  if (T->Preparing) return -1;
  {
    TPreparing Guard(T->Preparing);
    switch (T->BaseType) {
      case btProcType:
        if (TKestProceduralType* PT = T->ProcType()) UseDeclTypes(PT->Decl);
        break;
      case btRecord:
        for (TKestRecordType& F : T->RecordFields)
          F.FieldType = static_cast<uint32_t>(UseType(static_cast<int32_t>(F.FieldType)));
        break;
      case btArray:
        T->Ext = static_cast<uint32_t>(UseType(T->Ext <= INT32_MAX ? static_cast<int32_t>(T->Ext) : -1));
        break;
      default: break;
    }
  }
  // Appended only now, after everything it refers to: the module's type
  // table needs every field and element type before its user.
  T->Used = true;
  T->UsedNo = static_cast<uint32_t>(FUsedTypes.size());
  FUsedTypes.push_back(T);
  return static_cast<int32_t>(T->UsedNo);
}

int32_t TKestPascalCompiler::FindUsedBaseType(uint8_t BaseType) {
  if (!FTablesActive) return -1;
  for (TKestType* T : FUsedTypes) {
    if (T->BaseType == BaseType && T->Plain()) return static_cast<int32_t>(T->UsedNo);
  }
  for (const auto& T : FAvailableTypes) {
    if (!T->Used && T->BaseType == BaseType && T->Plain()) return UseType(static_cast<int32_t>(T->AvailableNo));
  }
  return UseType(static_cast<int32_t>(NewType("", BaseType, kNone)->AvailableNo));
}

namespace {

bool ParseInt32(std::string_view W, int32_t& V) {
  if (W.empty()) return false;
  auto R = std::from_chars(W.data(), W.data() + W.size(), V);
  return R.ec == std::errc() && R.ptr == W.data() + W.size();
}

std::vector<std::string_view> Words(std::string_view S) {
  std::vector<std::string_view> W;
  size_t Start = 0;
  for (;;) {
    const size_t Sp = S.find(' ', Start);
    W.push_back(S.substr(Start, Sp == std::string_view::npos ? std::string_view::npos : Sp - Start));
    if (Sp == std::string_view::npos) return W;
    Start = Sp + 1;
  }
}

// The number word at P (up to the next space or End) as ParseInt32 reads it:
// an optional '-', digits, nothing else, within 32 signed bits. P ends at
// that space or End. Like ParseInt32, a word with a valid number before other
// bytes fails but leaves that number in V.
inline bool ReadNumberWord(const char*& P, const char* End, int32_t& V) {
  const bool Negative = P != End && *P == '-';
  if (Negative) ++P;
  const char* const Digits = P;
  uint64_t N = 0;
  for (; P != End && static_cast<unsigned char>(*P - '0') < 10; ++P) {
    N = N * 10 + static_cast<unsigned char>(*P - '0');
    if (N > uint64_t{1} << 31) return false;
  }
  if (P == Digits || (!Negative && N > INT32_MAX)) return false;
  V = static_cast<int32_t>(Negative ? 0 - N : N);
  return P == End || *P == ' ';
}

// The words of a declaration string, one more than its spaces.
size_t DeclWordCount(std::string_view S) {
  size_t N = 1;
  for (const char C : S) N += C == ' ';
  return N;
}

// Walks a declaration string for one type word without splitting it: Pick
// gets the result word and answers which parameter's type is wanted (-1 the
// result itself, below -1 none). False where SplitDecl fails or nothing is
// picked.
template <class TPick>
bool PickDeclType(const std::string& Decl, TPick&& Pick, int32_t& TypeNo) {
  const char* P = Decl.data();
  const char* const End = P + Decl.size();
  int32_t V;
  if (!ReadNumberWord(P, End, V)) return false;
  const int64_t Want = Pick(V);
  if (Want == -1) TypeNo = V;
  int64_t Count = 0;  // parameters walked
  for (; P != End; ++Count) {
    const char* const Name = ++P;  // past the space
    while (P != End && *P != ' ') ++P;
    if (P == Name || P == End) return false;  // an empty name, or a name without its type
    ++P;
    if (!ReadNumberWord(P, End, V)) return false;
    if (Count == Want) TypeNo = V;
  }
  return Want >= -1 && Want < Count;
}

}  // namespace

namespace kestc {

bool SplitDecl(const std::string& Decl, int32_t& Result, std::vector<TDeclParam>& Params) {
  Params.clear();
  const size_t Count = DeclWordCount(Decl);
  if (Count % 2 == 0) return false;
  const char* P = Decl.data();
  const char* const End = P + Decl.size();
  if (!ReadNumberWord(P, End, Result)) return false;
  Params.reserve(Count / 2);
  while (P != End) {  // the words left come in pairs
    const char* const Name = ++P;
    while (*P != ' ') ++P;
    if (P == Name) return false;
    TDeclParam& D = Params.emplace_back();
    D.Mode = *Name;
    D.Name.assign(Name + 1, P);
    ++P;
    if (!ReadNumberWord(P, End, D.TypeNo)) {
      Params.pop_back();
      return false;
    }
  }
  return true;
}

int64_t FindDeclParam(const std::string& Decl, std::string_view Name, int32_t& Result) {
  if (DeclWordCount(Decl) % 2 == 0) return -1;
  const char* P = Decl.data();
  const char* const End = P + Decl.size();
  if (!ReadNumberWord(P, End, Result)) return -1;
  for (int64_t I = 0; P != End; ++I) {  // the words left come in pairs
    const char* const Word = ++P;
    while (*P != ' ') ++P;
    if (P == Word) return -1;
    const std::string_view ParamName(Word + 1, static_cast<size_t>(P - Word - 1));
    ++P;
    int32_t Type;
    if (!ReadNumberWord(P, End, Type)) return -1;
    if (ParamName == Name) return I;
  }
  return -1;
}

bool DeclTypeAt(const std::string& Decl, int32_t Param, int32_t& TypeNo) {
  return PickDeclType(
      Decl, [Param](int32_t) { return Param < 0 ? int64_t{-1} : int64_t{Param}; }, TypeNo);
}

bool DeclFrameTypes(const std::string& Decl, std::vector<int32_t>& Types) {
  Types.clear();
  const char* P = Decl.data();
  const char* const End = P + Decl.size();
  int32_t V;
  if (!ReadNumberWord(P, End, V)) return false;
  Types.push_back(-1);  // k = 0 is no slot
  // A function's result is k = 1 and its first parameter k = 2; a
  // procedure's first parameter is k = 1.
  if (V != -1) Types.push_back(V);
  while (P != End) {
    const char* const Name = ++P;  // past the space
    while (P != End && *P != ' ') ++P;
    bool Ok = P != Name && P != End;  // not an empty name, nor a name without its type
    if (Ok) Ok = ReadNumberWord(++P, End, V);
    if (!Ok) {
      Types.clear();
      return false;
    }
    Types.push_back(V);
  }
  return true;
}

int ConstDataWidth(uint8_t BaseType) {
  switch (BaseType) {
    case btU8:
    case btS8:
    case btChar: return 1;
    case btU16:
    case btS16: return 2;
    case btU32:
    case btS32:
    case btSingle:
    case btEnum: return 4;
    case btDouble:
    case btS64: return 8;
    case btExtended: return 10;
    case btString:
    case btPChar: return kConstIsString;
    default: return kConstInvalid;
  }
}

std::string FitConstData(std::string_view Data, int Width) {
  if (Width < 0) return std::string(Data);
  std::string S(Data.substr(0, static_cast<size_t>(Width)));
  S.resize(static_cast<size_t>(Width), '\0');
  return S;
}

}  // namespace kestc

void TKestPascalCompiler::UseDeclTypes(std::string& Decl) {
  std::vector<std::string_view> W = Words(Decl);
  std::string Out;
  for (size_t I = 0; I < W.size(); ++I) {
    if (I > 0) Out += ' ';
    int32_t T;
    // Word 0 is the result, then the type word of every (name, type) pair.
    if (I % 2 == 0 && ParseInt32(W[I], T) && T != -1) {
      Out += std::to_string(UseType(T));
    } else {
      Out += W[I];
    }
  }
  Decl = std::move(Out);
}

bool TKestPascalCompiler::TypeNamed(std::string_view Name, uint32_t) const { return TypeIndex(Name) >= 0; }

bool TKestPascalCompiler::ProcNamed(std::string_view Name, uint32_t) const { return ProcIndex(Name) >= 0; }

bool TKestPascalCompiler::GlobalNamed(std::string_view Name, uint32_t) const { return GlobalIndex(Name) >= 0; }

bool TKestPascalCompiler::ConstantNamed(std::string_view Name, uint32_t) const { return ConstantIndex(Name) >= 0; }

bool TKestPascalCompiler::IsDuplicate(std::string_view Name) const {
  if (Name == "RESULT") return true;
  const uint32_t H = MakeHash(Name);
  return TypeNamed(Name, H) || ProcNamed(Name, H) || GlobalNamed(Name, H) || ConstantNamed(Name, H);
}

bool TKestPascalCompiler::IsBooleanOrInteger(uint32_t UsedTypeNo) {
  TKestType* T = UsedType(UsedTypeNo);
  if (T == nullptr) return false;
  if (static_cast<int32_t>(UsedTypeNo) == UseType(static_cast<int32_t>(FBooleanType))) return true;
  return IsIntegerType(T->BaseType);
}

bool TKestPascalCompiler::ProcTypeMatches(uint32_t UsedTypeNo, uint32_t ProcNo) const {
  const TKestType* T = UsedType(UsedTypeNo);
  const TKestProcEntry* E = ProcEntry(ProcNo);
  if (T == nullptr || T->ProcType() == nullptr || E == nullptr) return false;
  const std::string* ProcDecl;
  if (const TKestProcedure* P = E->AsProcedure()) {
    ProcDecl = &P->Decl;
  } else {
    const TKestRegProc* R = E->AsExternal()->RegProc;
    if (R == nullptr) return false;
    ProcDecl = &R->Decl;
  }
  int32_t R1, R2;
  std::vector<TDeclParam> P1, P2;
  if (!SplitDecl(T->ProcType()->Decl, R1, P1) || !SplitDecl(*ProcDecl, R2, P2)) return false;
  if (R1 != R2 || P1.size() != P2.size()) return false;
  for (size_t I = 0; I < P1.size(); ++I) {
    if (P1[I].Mode != P2[I].Mode || P1[I].TypeNo != P2[I].TypeNo) return false;
  }
  return true;
}

std::string TKestPascalCompiler::DeclWithTypeNames(const std::string& Decl) const {
  int32_t Result;
  std::vector<TDeclParam> Params;
  if (!SplitDecl(Decl, Result, Params)) return std::string();
  auto TypeName = [this](int32_t No) -> std::string {
    const TKestType* T = No < 0 ? nullptr : UsedType(static_cast<uint32_t>(No));
    return T != nullptr ? T->Name : std::string();
  };
  std::string S = Result == -1 ? std::string("0") : TypeName(Result);
  for (const TDeclParam& P : Params) S += std::string(" ") + P.Mode + TypeName(P.TypeNo);
  return S;
}

std::string TKestPascalCompiler::DeclWithoutNames(const std::string& Decl) {
  const std::vector<std::string_view> W = Words(Decl);
  std::string S(W[0]);
  for (size_t I = 1; I + 1 < W.size(); I += 2) {
    S += ' ';
    if (!W[I].empty()) S += W[I][0];
    S += W[I + 1];
  }
  return S;
}

}  // namespace kest
