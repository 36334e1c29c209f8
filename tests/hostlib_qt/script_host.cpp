/*
 * Compiles a script, loads the resulting module and runs it, then leaves its globals in place for
 * the test to read. During the compile, Uses is called back to declare the functions, classes and
 * variables the script may name. The class groups declared there and those bound in Classes have
 * to match, or a script could compile against a class that has nothing behind it at run time. Run
 * stops at the first step that fails and puts the reason in Error.
 */
#include "tests/hostlib_qt/script_host.h"

#include <cctype>

#include "classes/kest_class_import.h"
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_class_tables.h"
#include "classes/tables/kest_visual_tables.h"
#include "compiler/kest_compiler.h"
#include "foundation/codepage.h"
#include "hostlib/qt/kest_forms.h"
#include "stdlib/kest_stdlib.h"

namespace kest {
namespace {

// Uses receives only the compiler and a unit name, so Run hands over the host through this
// pointer. It is set just around Compile, so two compiles must not overlap.
const TScriptHost* GCompiling = nullptr;  // the host whose script compiles now

bool Uses(TKestPascalCompiler* C, const std::string& Name) {
  if (Name != "SYSTEM") return false;
  RegisterStandardDeclarations(*C);
  C->AddFunction("procedure Writeln(s: string);");
  auto* I = new TKestCompileTimeClassesImporter(C, true);
  DeclareCoreClasses(I);
  DeclareUtilityClasses(I);
  DeclareGraphicsClasses(I);
  DeclareControlClasses(I);
  DeclareStandardControls(I);
  DeclareFormClasses(I);
  AddHostObjectVar(C, "Application", "TApplication");
  for (const TScriptHost::TVar& V : GCompiling->Vars) {
    // A capital T at the start marks a class name, so Integer, Boolean and string take the other
    // branch.
    if (V.Type[0] == 'T') {
      AddHostObjectVar(C, V.Name, V.Type);
    } else if (TKestVar* K = C->AddVariableByTypeName(V.Name, V.Type)) {
      std::string Upper(V.Name);
      for (char& Ch : Upper) Ch = static_cast<char>(std::toupper(static_cast<unsigned char>(Ch)));
      // Int, Str and Object look a global up by its upper-case name. The cast matters because
      // toupper is undefined for negative char values.
      C->SetVarExportName(K, Upper);
    }
  }
  return true;
}

bool Writeln(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList* Stack) {
  auto* Host = static_cast<TScriptHost*>(Caller->UserData());
  Host->Out += GetString(Stack, Stack->Count() - 1) + "\n";
  return true;
}

TKestRuntimeClassImporter& Classes() {
  static TKestRuntimeClassImporter I;
  // The importer is shared by all hosts, so the groups are bound on the first call only.
  if (I.ClassCount() == 0) {
    BindCoreClasses(&I);
    BindUtilityClasses(&I);
    BindGraphicsClasses(&I);
    BindControlClasses(&I);
    BindStandardControls(&I);
    BindFormClasses(&I);
  }
  return I;
}

}  // namespace

TScriptHost::TScriptHost() {
  Exec.SetUserData(this);
  Exec.SetResetVarsAfterRun(false);  // the test looks at the globals afterwards
  Exec.RegisterFunctionName("WRITELN", Writeln);
  RegisterStandardLibrary(Exec);
  RegisterClassImporter(Exec, Classes());
}

// Exec is the first member and would be destroyed last, so it is cleared here while Out and the
// others still exist.
TScriptHost::~TScriptHost() { Exec.Clear(); }

bool TScriptHost::Run(const std::string& Source, std::initializer_list<TVar> Globals) {
  Vars.assign(Globals.begin(), Globals.end());
  TKestPascalCompiler C;
  C.FOnUses = Uses;
  GCompiling = this;
  const bool Compiled = C.Compile(Source);
  GCompiling = nullptr;
  if (!Compiled) {
    Error = C.MessageCount() > 0 ? Cp1251ToUtf8(MessageToString(*C.GetMessage(0))) : "compile failed";
    return false;
  }
  std::string Module;
  C.GetOutput(Module);
  if (!Exec.LoadData(Module)) {
    Error = "load: " + Cp1251ToUtf8(ErrorToString(Exec.ExceptionCode(), Exec.ExceptionParam()));
    return false;
  }
  // The variable exists only once the module is loaded, and the script may use it from its first
  // statement.
  SetHostObject(Exec.GetVarByName("APPLICATION"), ApplicationObject());
  Exec.RunScript();
  if (Exec.ExceptionCode() != ErNoError) {
    Error = "run: " + Cp1251ToUtf8(ErrorToString(Exec.ExceptionCode(), Exec.ExceptionParam()));
    return false;
  }
  return true;
}

int32_t TScriptHost::Int(const char* Name) const {
  const TKeValue* V = Exec.GetVarByName(Name);
  // An unknown name also gives 0, so a misspelled name looks like a global that holds zero.
  return V != nullptr ? V->S32 : 0;
}

std::string TScriptHost::Str(const char* Name) const {
  const TKeValue* V = Exec.GetVarByName(Name);
  return V != nullptr && V->Str != nullptr ? std::string(V->Str->Data(), V->Str->Length) : std::string();
}

TObject* TScriptHost::Object(const char* Name) const { return GetHostObject(Exec.GetVarByName(Name)); }

}  // namespace kest
