#include <algorithm>

#include "classes/kest_class_runtime.h"
#include "component/kest_component.h"
#include "dll/kest_dll.h"
#include "hostlib/kest_hostprops.h"
#include "stdlib/kest_stdlib.h"

namespace kest {

namespace {

// The component's executor: a debug executor that can also forget what
// hosts registered on it, so that every compilation binds against its own
// host routines and import handlers only (a handler left from an earlier
// compilation may point into an importer that no longer exists).
class TCompExecutor final : public TKestDebugExec {
 public:
  // Requires an unloaded executor (Clear first): loaded procedures copy
  // their bindings' data, which the release routines may free.
  void ForgetRegistrations() { ClearRegistrations(); }
};

TCompExecutor& Executor(const std::unique_ptr<TKestDebugExec>& Exec) { return static_cast<TCompExecutor&>(*Exec); }

void CallCompExecEvent(const TMethod& Event, TKest3CompExec* Sender) {
  if (Event.Code) reinterpret_cast<TKest3CompExecProc>(Event.Code)(Event.Data, Sender);
}

// The executor's per-instruction hook: OnLine of the component that owns it.
void CompExecRunLine(TKestExec* Sender) {
  auto* Self = static_cast<TKest3CompExec*>(Sender->UserData());
  if (Self) CallNotifyEvent(Self->OnLine(), Self);
}

// Clears the flag on every path out of the scope.
class TFlagScope {
 public:
  explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

constexpr TPropInfo kCompExecProps[] = {
    StrProp<TKest3CompExec, &TKest3CompExec::About>("About", "string"),
    ObjProp<TKest3CompExec, &TKest3CompExec::Script, &TKest3CompExec::SetScript>("Script", "TStrings"),
    OrdProp<TKest3CompExec, &TKest3CompExec::CompilerOptions, &TKest3CompExec::SetCompilerOptions>("CompilerOptions",
                                                                                                   "TKest3CompOptions"),
    MethodProp<TKest3CompExec, &TKest3CompExec::OnLine, &TKest3CompExec::SetOnLine>("OnLine", "TNotifyEvent"),
    MethodProp<TKest3CompExec, &TKest3CompExec::OnCompile, &TKest3CompExec::SetOnCompile>("OnCompile",
                                                                                          "TKest3CompExecEvent"),
    MethodProp<TKest3CompExec, &TKest3CompExec::OnExecute, &TKest3CompExec::SetOnExecute>("OnExecute",
                                                                                          "TKest3CompExecEvent"),
    OrdProp<TKest3CompExec, &TKest3CompExec::UseDebugInfo, &TKest3CompExec::SetUseDebugInfo>("UseDebugInfo", "Boolean"),
};

}  // namespace

TClass TKest3CompExec::StaticClass() {
  static const TClassRec Rec("TKest3CompExec", TComponent::StaticClass(), &AllocateInstance<TKest3CompExec>,
                             kCompExecProps, {{vmtCreate, CodeAddress(&ComponentCreateEntry<TKest3CompExec>)}});
  return &Rec;
}

TKest3CompExec::TKest3CompExec(TComponent* AOwner)
    : TComponent(AOwner),
      FCompiler(std::make_unique<TKestPascalCompiler>()),
      FExec(std::make_unique<TCompExecutor>()),
      FScript(std::make_unique<TStringList>()) {
  FCompiler->FUserData = this;
  FCompiler->FOnUses = [this](TKestPascalCompiler* Sender, const std::string& Name) {
    return CompExecUses(Sender, Name);
  };
  FExec->SetUserData(this);
  // The hook is set only while OnLine has a handler (SetOnLine): without one
  // the interpreter skips the call after every instruction. Statements are
  // not followed either (hosts that step or set breakpoints through Exec()
  // turn it on): error positions are translated all the same.
  FExec->SetFollowStatements(false);
}

TKest3CompExec::~TKest3CompExec() {
  while (!FPlugins.empty()) FPlugins.back()->SetCompExec(nullptr);
  FRetired.clear();
  FScript.reset();
  FExec.reset();  // unloads first: events the script set go back to none
  FCompiler.reset();
}

std::string TKest3CompExec::About() const { return "kest3 script engine " KEST3_VERSION; }

void TKest3CompExec::SetScript(TStrings* Value) {
  if (Value && Value != FScript.get()) FScript->Assign(Value);
}

void TKest3CompExec::SetOnLine(const TMethod& Value) {
  FOnLine = Value;
  FExec->SetOnRunLine(Value.Code ? CompExecRunLine : nullptr);
}

TKest3Plugin* TKest3CompExec::Plugins(int32_t Index) const {
  return Index >= 0 && Index < PluginCount() ? FPlugins[static_cast<size_t>(Index)] : nullptr;
}

void TKest3CompExec::AttachPlugin(TKest3Plugin* Plugin) { FPlugins.push_back(Plugin); }

void TKest3CompExec::DetachPlugin(TKest3Plugin* Plugin) {
  std::erase(FPlugins, Plugin);
  // The loaded module may be bound to the plug-in's handlers and importers,
  // which may go with it: unload, and forget the handlers too; the next
  // Compile registers everything afresh. During Execute that waits until the
  // run has returned (the plug-in hands what the run still uses to
  // RetireImporter).
  Plugin->ModuleUnloading();
  FUnloadPending = true;
  if (!Busy()) UnloadIfPending();
}

void TKest3CompExec::UnloadModule() {
  for (TKest3Plugin* Plugin : std::vector<TKest3Plugin*>(FPlugins)) Plugin->ModuleUnloading();
  FExec->Clear();
  Executor(FExec).ForgetRegistrations();
}

void TKest3CompExec::RetireImporter(std::unique_ptr<TKestRuntimeClassImporter> Importer) {
  if (Importer) FRetired.push_back(std::move(Importer));
  if (!Busy()) FRetired.clear();
}

bool TKest3CompExec::UnloadIfPending() {
  if (!FUnloadPending) return false;
  FUnloadPending = false;
  UnloadModule();
  FRetired.clear();
  return true;
}

// ---- Compiling ------------------------------------------------------------------

bool TKest3CompExec::Compile() {
  if (Busy()) return false;
  FUnloadPending = false;
  UnloadModule();
  FRetired.clear();
  RegisterStandardLibrary(*FExec);
  FLoadError = ErNoError;
  FLoadErrorParam.clear();
  // Plug-ins install what they need again; one detached since leaves nothing.
  FCompiler->FOnExternalProc = nullptr;
  for (TKest3Plugin* Plugin : std::vector<TKest3Plugin*>(FPlugins)) Plugin->ExecImport();

  bool Ok;
  {
    TFlagScope Compiling(FCompiling);
    FSystemDeclared = false;
    FCompiler->FAllowNoBegin = (FCompilerOptions & icAllowNoBegin) != 0;
    FCompiler->FAllowUnit = (FCompilerOptions & icAllowUnit) != 0;
    FCompiler->FAllowNoEnd = (FCompilerOptions & icAllowNoEnd) != 0;
    Ok = FCompiler->Compile(FScript->Text());
  }
  if (!Ok) return false;

  std::string Module;
  FCompiler->GetOutput(Module);
  if (!FExec->LoadData(Module)) {
    FLoadError = FExec->ExceptionCode();
    FLoadErrorParam = FExec->ExceptionParam();
    return true;
  }
  std::string Debug;
  if (FUseDebugInfo && FCompiler->GetDebugOutput(Debug)) FExec->LoadDebugData(Debug);
  return true;
}

bool TKest3CompExec::CompExecUses(TKestPascalCompiler* Sender, const std::string& Name) {
  if (Name != "SYSTEM") {
    Sender->MakeError("", ceUnknownIdentifier, Name);
    return false;
  }
  // "uses System;" asks again: everything is declared already.
  if (FSystemDeclared) return true;
  FSystemDeclared = true;
  if (!RegisterStandardDeclarations(*Sender)) return false;
  for (TKest3Plugin* Plugin : std::vector<TKest3Plugin*>(FPlugins)) Plugin->CompileImport();
  CallCompExecEvent(FOnCompile, this);
  return true;
}

bool TKest3CompExec::AddHostFunctionCC(void* Code, std::string_view Header, uint8_t CallingConvention) {
  if (!FCompiling || !Code || CallingConvention > kLastCallConvention) return false;
  TKestRegProc* Proc = DeclareHostFunction(*FCompiler, Header);
  if (!Proc) return false;
  return RegisterHostFunction(*FExec, Code, Proc->Name, CallingConvention) != nullptr;
}

bool TKest3CompExec::AddHostVariable(std::string_view Name, std::string_view TypeName) {
  if (!FCompiling) return false;
  TKestVar* Var = FCompiler->AddVariableByTypeName(Name, TypeName);
  if (!Var) return false;
  FCompiler->SetVarExportName(Var, Var->Name);
  return true;
}

std::string TKest3CompExec::MessageText(uint32_t Index) const {
  const TKestPascalCompilerMessage* Msg = GetMessage(Index);
  return Msg ? MessageToString(*Msg) : std::string();
}

bool TKest3CompExec::Loaded() const { return FExec->Status() != isNotLoaded; }

std::string TKest3CompExec::LoadErrorText() const {
  return FLoadError == ErNoError ? std::string() : ErrorToString(FLoadError, FLoadErrorParam);
}

// ---- Running --------------------------------------------------------------------

bool TKest3CompExec::Execute() {
  if (Busy()) return false;
  UnloadIfPending();
  if (!Loaded()) return false;
  TFlagScope Running(FRunning);
  CallCompExecEvent(FOnExecute, this);
  // A handler that detached a plug-in has unloaded the module.
  if (UnloadIfPending()) return false;
  const bool Ok = FExec->RunScript() && FExec->ExceptionCode() == ErNoError;
  UnloadIfPending();
  return Ok;
}

std::string TKest3CompExec::ErrorText() const { return ErrorToString(FExec->ExceptionCode(), FExec->ExceptionParam()); }

uint32_t TKest3CompExec::ErrorSourcePos() const {
  const uint32_t Pos = FExec->ExceptionSourcePos();
  return Pos == kNone ? 0 : Pos;
}

TKeValue* TKest3CompExec::FindVariable(std::string_view Name) const { return FExec->GetVarByName(Name); }

}  // namespace kest
