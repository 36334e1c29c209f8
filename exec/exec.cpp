// TKestExec: construction, the import registry, unloading, module access and
// the resource list.
#include "exec/exec_internal.h"
#include "exec/fastform.h"

#include "foundation/ketext.h"

namespace kest {

namespace {

// Longest name a host routine may be registered under (the import name of a
// module entry is a short string).
constexpr size_t kMaxRegisteredName = 255;

// The text of an import declaration before its first ':' (all of it without
// one): it names the special handlers asked about an unnamed import.
std::string_view HandlerPart(std::string_view Decl) {
  const size_t Colon = Decl.find(':');
  return Colon == std::string_view::npos ? Decl : Decl.substr(0, Colon);
}

}  // namespace

detail::TKeCodeForms::TKeCodeForms() = default;
detail::TKeCodeForms::~TKeCodeForms() = default;

TKestExec::TKestExec() = default;

// The memory manager is a member declared before every value holder and so
// is destroyed after them.
TKestExec::~TKestExec() {
  TKestExec::Clear();
  ClearRegistrations();
}

// Each registered routine's own release routine sees its record once, then
// the record goes.
void TKestExec::ClearRegistrations() {
  FSpecialProcList.clear();
  for (auto& Rec : FRegProcs) {
    if (Rec->FreeProc) Rec->FreeProc(this, Rec.get());
    Rec.reset();
  }
  FRegProcs.clear();
}

// ---- Registration ---------------------------------------------------------------

TRegisteredProc* detail::TKeInterp::FindRegisteredProc(std::string_view Name, uint32_t Hash) const {
  for (const auto& Rec : Exec.FRegProcs)
    if (Rec->NameHash == Hash && Rec->Name == Name) return Rec.get();
  return nullptr;
}

TRegisteredProc* TKestExec::RegisterFunctionName(std::string_view Name, TKestProc ProcPtr, void* Ext1, void* Ext2) {
  return RegisterFunctionNameEx(Name, ProcPtr, Ext1, Ext2, nullptr);
}

TRegisteredProc* TKestExec::RegisterFunctionNameEx(std::string_view Name, TKestProc ProcPtr, void* Ext1, void* Ext2,
                                                   TRegisteredProcFree FreeProc) {
  if (Name.size() > kMaxRegisteredName) return nullptr;
  const uint32_t Hash = MakeHash(Name);
  if (detail::TKeInterp(*this).FindRegisteredProc(Name, Hash)) return nullptr;  // the first registration wins
  auto Rec = std::make_unique<TRegisteredProc>();
  Rec->Name = std::string(Name);
  Rec->NameHash = Hash;
  Rec->ProcPtr = ProcPtr;
  Rec->FreeProc = FreeProc;
  Rec->Ext1 = Ext1;
  Rec->Ext2 = Ext2;
  FRegProcs.push_back(std::move(Rec));
  return FRegProcs.back().get();
}

void TKestExec::RegisterSpecialProcImport(std::string_view Name, TSpecialProcHandler Handler, void* Tag) {
  TSpecialProc S;
  S.Handler = Handler;
  S.Name = std::string(Name);
  S.NameHash = MakeHash(Name);
  S.Tag = Tag;
  FSpecialProcList.push_back(std::move(S));
}

void TKestExec::SetOnRunLine(TKestRunLineEvent Hook) { FOnRunLine = Hook; }

void TKestExec::RunLine() {
  if (FOnRunLine) FOnRunLine(this);
}

// A named import binds to the host routine of exactly that name. An unnamed
// one is offered to the special handlers, the one registered last first:
// those named after the declaration's text before its first ':' and those
// with an empty name.
bool TKestExec::ImportProc(const std::string& Name, TKeProcRec* Proc) {
  if (!Name.empty()) {
    const TRegisteredProc* Rec = detail::TKeInterp(*this).FindRegisteredProc(Name, MakeHash(Name));
    if (!Rec) return false;
    Proc->ProcPtr = Rec->ProcPtr;
    Proc->Ext1 = Rec->Ext1;
    Proc->Ext2 = Rec->Ext2;
    return true;
  }
  const std::string_view Part = HandlerPart(Proc->ExportDecl);
  const uint32_t Hash = MakeHash(Part);
  // By index: a handler may register further handlers while it is asked.
  for (size_t I = FSpecialProcList.size(); I-- > 0;) {
    const TSpecialProc S = FSpecialProcList[I];
    const bool Qualifies = S.Name.empty() || (S.NameHash == Hash && S.Name == Part);
    if (Qualifies && S.Handler && S.Handler(this, Proc, S.Tag)) return true;
  }
  return false;
}

// ---- Unloading --------------------------------------------------------------------

void TKestExec::Clear() {
  if (FRunDepth > 0) {
    // The running loop still uses the stack, the code and the values.
    Stop();
    return;
  }
  detail::TKeInterp(*this).ReleaseModule();
}

// The order matters: resources may use the module's values; stack values
// may share globals; values refer to their types, so types go last.
void detail::TKeInterp::ReleaseModule() {
  TKeBudgetScope Scope(Exec);
  Exec.FTryFrames.clear();
  // Each entry leaves the list before its routine runs, so a routine that
  // adds or clears resources never makes one run twice.
  while (!Exec.FResources.empty()) {
    const TKestResource R = Exec.FResources.back();
    Exec.FResources.pop_back();
    if (R.Proc) R.Proc(&Exec, R.Data);
  }
  Exec.FExportedVars.clear();
  while (Exec.FStack.Count() > 0) DestroyValue(static_cast<TKeValue*>(Exec.FStack.Pop()));
  ReleaseSpares();
  SetCurrProc(nullptr);
  Exec.FCurrentPosition = 0;
  Exec.FCurrStackBase = kNone;
  Exec.FProcs.clear();
  DropAppendChains();
  Exec.FForms.reset();
  while (Exec.FGlobalVars.Count() > 0) DestroyValue(static_cast<TKeValue*>(Exec.FGlobalVars.Pop()));
  Exec.FGlobalTypes.clear();
  Exec.FTypes.clear();
  Exec.FStack.Clear();
  Exec.FGlobalVars.Clear();
  Exec.FStatus = isNotLoaded;
  Exec.FResources.clear();
  Exec.FExportedVars.clear();
  Exec.FTryFrames.clear();
}

// A fresh value is made before the old one goes, so a failed creation leaves
// the variable as it was. An old value still held elsewhere (a pointer, a
// shared stack slot) only loses one holder.
void TKestExec::ResetGlobalVars() {
  if (FStatus != isLoaded) return;
  detail::TKeBudgetScope Scope(*this);
  for (uint32_t I = 0; I < FGlobalVars.Count(); ++I) {
    TKeValue* Fresh = CreateValue(FGlobalTypes[I]);
    if (!Fresh) continue;
    TKeValue* Old = static_cast<TKeValue*>(FGlobalVars.GetItem(I));
    FGlobalVars.SetItem(I, Fresh);
    DestroyValue(Old);
  }
}

// ---- Module access ------------------------------------------------------------------

uint32_t TKestExec::GetVar(std::string_view Name) const {
  const uint32_t Hash = MakeHash(Name);
  for (size_t I = FExportedVars.size(); I-- > 0;) {
    const TKestExportedVar& E = FExportedVars[I];
    if (E.NameHash == Hash && E.Name == Name) return E.VarNo;
  }
  return kNone;
}

TKeValue* TKestExec::GetVarNo(uint32_t VarNo) const { return static_cast<TKeValue*>(FGlobalVars.GetItem(VarNo)); }

TKeTypeRec* TKestExec::GetType(uint32_t TypeNo) const {
  return TypeNo < FTypes.size() ? FTypes[TypeNo].get() : nullptr;
}

TKeTypeRec* TKestExec::FindBaseType(uint8_t BaseType, uint32_t StartIndex, uint32_t& FoundIndex) const {
  for (size_t I = StartIndex; I < FTypes.size(); ++I) {
    if (FTypes[I]->BaseType == BaseType) {
      FoundIndex = static_cast<uint32_t>(I);
      return FTypes[I].get();
    }
  }
  return nullptr;
}

// ---- Resources ----------------------------------------------------------------------

void TKestExec::AddResource(TKestResourceProc Proc, void* Data) { FResources.push_back({Proc, Data}); }

void* TKestExec::FindProcResource(TKestResourceProc Proc, int32_t& Index) const {
  const int64_t Last = static_cast<int64_t>(FResources.size()) - 1;
  for (int64_t I = Index > Last ? Last : Index; I >= 0; --I) {
    if (FResources[static_cast<size_t>(I)].Proc == Proc) {
      Index = static_cast<int32_t>(I - 1);
      return FResources[static_cast<size_t>(I)].Data;
    }
  }
  Index = -1;
  return nullptr;
}

// ---- Raising value operations -------------------------------------------------------

bool TKestExec::SetVariantValue(TKeValue* Dest, TKeValue* Src) {
  const TKeException Code = AssignValue(FMemoryManager, Dest, Src);
  if (Code == ErNoError) return true;
  RaiseError(Code);
  return false;
}

bool TKestExec::CopyArray(TKeValue* Dest, TKeValue* Src) {
  const TKeException Code = CopyArrayValue(FMemoryManager, Dest, Src);
  if (Code == ErNoError) return true;
  RaiseError(Code);
  return false;
}

}  // namespace kest
