#include <algorithm>
#include <unordered_set>

#include "classes/kest_class_import.h"
#include "classes/kest_class_runtime.h"
#include "component/kest_component.h"
#include "dll/kest_dll.h"
#include "hostlib/kest_hostprops.h"

namespace kest {

namespace {

constexpr TPropInfo kPluginProps[] = {
    ObjProp<TKest3Plugin, &TKest3Plugin::CompExec, &TKest3Plugin::SetCompExec>("CompExec", "TKest3CompExec"),
};

constexpr TPropInfo kClassesPluginProps[] = {
    MethodProp<TKest3ClassesPlugin, &TKest3ClassesPlugin::OnCompImport, &TKest3ClassesPlugin::SetOnCompImport>(
        "OnCompImport", "TKest3ClOnCompImport"),
    MethodProp<TKest3ClassesPlugin, &TKest3ClassesPlugin::OnExecImport, &TKest3ClassesPlugin::SetOnExecImport>(
        "OnExecImport", "TKest3ClOnExecImport"),
};

}  // namespace

// ---- TKest3Plugin -------------------------------------------------------------------

TClass TKest3Plugin::StaticClass() {
  // Abstract: no instance factory.
  static const TClassRec Rec("TKest3Plugin", TComponent::StaticClass(), nullptr, kPluginProps);
  return &Rec;
}

TKest3Plugin::TKest3Plugin(TComponent* AOwner) : TComponent(AOwner) {}

TKest3Plugin::~TKest3Plugin() { TKest3Plugin::SetCompExec(nullptr); }

void TKest3Plugin::SetCompExec(TKest3CompExec* Value) {
  if (Value == FCompExec) return;
  // The old component still sees this plug-in as attached while it lets go.
  if (FCompExec) FCompExec->DetachPlugin(this);
  FCompExec = Value;
  if (Value) Value->AttachPlugin(this);
}

// ---- TKest3DllPlugin ----------------------------------------------------------------

TClass TKest3DllPlugin::StaticClass() {
  static const TClassRec Rec("TKest3DllPlugin", TKest3Plugin::StaticClass(), &AllocateInstance<TKest3DllPlugin>, {},
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TKest3DllPlugin>)}});
  return &Rec;
}

void TKest3DllPlugin::CompileImport() {
  if (FCompExec) FCompExec->Compiler()->FOnExternalProc = DllExternalProc;
}

void TKest3DllPlugin::ExecImport() {
  if (FCompExec) RegisterDllRuntime(*FCompExec->Exec());
}

// ---- TKest3ClassesPlugin ------------------------------------------------------------

TClass TKest3ClassesPlugin::StaticClass() {
  static const TClassRec Rec("TKest3ClassesPlugin", TKest3Plugin::StaticClass(), &AllocateInstance<TKest3ClassesPlugin>,
                             kClassesPluginProps,
                             {{vmtCreate, CodeAddress(&ComponentCreateEntry<TKest3ClassesPlugin>)}});
  return &Rec;
}

TKest3ClassesPlugin::TKest3ClassesPlugin(TComponent* AOwner) : TKest3Plugin(AOwner) {}

TKest3ClassesPlugin::~TKest3ClassesPlugin() {
  // Detach first: that unloads the module, whose bindings point into the
  // importer (a run in progress keeps it until the run has returned).
  TKest3CompExec* Old = FCompExec;
  SetCompExec(nullptr);
  if (Old) Old->RetireImporter(std::move(FRuntimeImporter));
  FRuntimeImporter.reset();
}

void TKest3ClassesPlugin::CompileImport() {
  if (!FCompExec) return;
  // The compiler owns the importer and frees it with the compilation.
  auto* Importer = new TKestCompileTimeClassesImporter(FCompExec->Compiler(), true);
  if (FOnCompImport.Code)
    reinterpret_cast<TKest3ClOnCompImportProc>(FOnCompImport.Code)(FOnCompImport.Data, this, Importer);
}

void TKest3ClassesPlugin::ExecImport() {
  if (!FCompExec) return;
  FRuntimeImporter = std::make_unique<TKestRuntimeClassImporter>();
  // A script that frees the running component (or its form) would leave the
  // interpreter running in freed memory.
  FRuntimeImporter->ProtectObject(FCompExec);
  if (FOnExecImport.Code)
    reinterpret_cast<TKest3ClOnExecImportProc>(FOnExecImport.Code)(FOnExecImport.Data, this, FRuntimeImporter.get());
  RegisterClassImporter(*FCompExec->Exec(), *FRuntimeImporter);
}

bool TKest3ClassesPlugin::StoreObject(std::string_view Name, TObject* Object, bool HostOwned) {
  if (!FCompExec || !SetHostObject(FCompExec->FindVariable(Name), Object)) return false;
  if (FRuntimeImporter && Object) {
    if (HostOwned)
      FRuntimeImporter->ProtectObject(Object);
    else if (Object != FCompExec)
      FRuntimeImporter->UnprotectObject(Object);
  }
  if (Object && std::find(FStored.begin(), FStored.end(), Object) == FStored.end()) FStored.push_back(Object);
  return true;
}

void TKest3ClassesPlugin::ModuleUnloading() {
  std::vector<TObject*> Pending;
  Pending.swap(FStored);
  if (!FCompExec) return;
  TKestExec& Exec = *FCompExec->Exec();
  std::unordered_set<TObject*> Seen;
  while (!Pending.empty()) {
    TObject* O = Pending.back();
    Pending.pop_back();
    // A stored object may have died since: the registry says so.
    if (!Seen.insert(O).second || !IsLiveObject(O)) continue;
    for (const TPropInfo* P : O->ClassType()->AllProps()) {
      if (!P->IsMethod() || P->IsReadOnly()) continue;
      try {
        if (MethodToProcNo(Exec, GetMethodProp(O, *P)) != 0) SetMethodProp(O, *P, TMethod{});
      } catch (const std::exception&) {
        // A property that refuses is left as it is.
      }
    }
    if (auto* C = dynamic_cast<TComponent*>(O))
      for (int32_t I = 0; I < C->ComponentCount(); ++I) Pending.push_back(C->Components(I));
  }
}

}  // namespace kest
