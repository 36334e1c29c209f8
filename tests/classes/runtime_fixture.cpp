/*
 * Compiles a script into a module, then loads and runs it on an executor. CompileClasses declares
 * the core and utility classes for the compiler, and the TClassHost constructors give the executor
 * their run-time side. Load must succeed before Run has a script to run. Output and Messages are
 * appended to and not cleared here between calls.
 */
#include "tests/classes/runtime_fixture.h"

#include <gtest/gtest.h>

#include "stdlib/kest_stdlib.h"

namespace kest {

namespace ctest {

namespace {

bool Writeln(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList* Stack) {
  auto* Out = static_cast<std::string*>(Caller->UserData());
  if (Out != nullptr) *Out += GetString(Stack, Stack->Count() - 1) + "\n";
  return true;
}

}  // namespace

std::string CompileClasses(const std::string& Source, std::string* Messages, const TDeclare& Extra,
                           const TDeclareClasses& Classes) {
  TKestPascalCompiler C;
  C.FOnUses = [&](TKestPascalCompiler* Sender, const std::string& Name) {
    if (Name != "SYSTEM") return false;
    RegisterStandardDeclarations(*Sender);
    Sender->AddFunction("procedure Writeln(s: string);");
    auto* Imp = new kest::TKestCompileTimeClassesImporter(Sender, true);
    kest::DeclareCoreClasses(Imp);
    kest::DeclareUtilityClasses(Imp);
    if (Classes) Classes(Imp);
    if (Extra) Extra(Sender);
    return true;
  };
  std::string Module;
  const bool Ok = C.Compile(Source);
  if (Messages != nullptr) {
    for (uint32_t I = 0; I < C.MessageCount(); ++I) {
      const TKestPascalCompilerMessage* M = C.GetMessage(I);
      if (M->MessageType == mtError)
        *Messages +=
            "error " + std::to_string(M->Code) + " '" + M->Param + "' at " + std::to_string(M->Position) + "\n";
    }
  }
  // Module stays empty after a failed compilation, which is how Load recognises the failure.
  if (Ok) C.GetOutput(Module);
  return Module;
}

// Importer is passed on before it is constructed, which is fine for a reference: the target
// constructor constructs the members before its body registers the importer. The groups are bound
// after that.
TClassHost::TClassHost() : TClassHost(Importer) {
  kest::BindCoreClasses(&Importer);
  kest::BindUtilityClasses(&Importer);
}

TClassHost::TClassHost(TKestRuntimeClassImporter& Shared) {
  Exec.SetUserData(&Output);
  Exec.RegisterFunctionName("WRITELN", Writeln);
  RegisterStandardLibrary(Exec);
  kest::RegisterClassImporter(Exec, Shared);
}

// Members are destroyed in reverse order, so Exec would go last, after the Importer and Output it
// was given. Clearing it here empties it while both still exist.
TClassHost::~TClassHost() { Exec.Clear(); }

bool TClassHost::Load(const std::string& Source, const TDeclare& Extra, const TDeclareClasses& Classes) {
  const std::string Module = CompileClasses(Source, &Messages, Extra, Classes);
  EXPECT_FALSE(Module.empty()) << Messages;
  if (Module.empty()) return false;
  const bool Ok = Exec.LoadData(Module);
  EXPECT_TRUE(Ok) << "load error " << int(Exec.ExceptionCode()) << " " << Exec.ExceptionParam();
  return Ok;
}

TKeException TClassHost::Run() {
  Exec.RunScript();
  return Exec.ExceptionCode();
}

uint32_t ProcNumber(const TKestExec& Exec, const std::string& Name) {
  for (uint32_t I = 0; I < Exec.ProcCount(); ++I) {
    const TKeProcRec* P = Exec.GetProc(I);
    if (!P->External && P->ExportName == Name) return I;
  }
  return kNone;
}

}  // namespace ctest

}  // namespace kest
