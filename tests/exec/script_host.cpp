/*
 * Bridges Pascal test source and the executor. Compilation declares the host routines to the
 * script, and the TScriptExec constructor registers native functions for them, so the two sets
 * must be kept in step. Load compiles, then hands the module to LoadData; during a run the native
 * functions downcast Caller to reach Output and HookCalls. That cast holds because they are
 * registered only by that constructor.
 */
#include "tests/exec/script_host.h"

#include <gtest/gtest.h>

#include "compiler/kest_compiler.h"
#include "stdlib/kest_stdlib.h"

namespace kest::test {

namespace {

bool TestUses(TKestPascalCompiler* C, const std::string& Name) {
  if (Name != "SYSTEM") return false;
  if (!RegisterStandardDeclarations(*C)) return false;
  C->AddFunction("procedure Writeln(s: string);");
  C->AddFunction("procedure FireEvent(Name: string);");
  C->AddFunction("procedure HostControl(Action: Integer);");
  return true;
}

bool CollectWriteln(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList* Stack) {
  auto* E = static_cast<TScriptExec*>(Caller);
  // The last argument is on top of the stack, at Count() - 1.
  E->Output += GetString(Stack, Stack->Count() - 1);
  E->Output += '\n';
  return true;
}

bool FireEvent(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList* Stack) {
  auto* E = static_cast<TScriptExec*>(Caller);
  const uint32_t ProcNo = E->EventProc(GetString(Stack, Stack->Count() - 1));
  if (ProcNo == kNone) return false;
  // A failed handler is reported only while the outer run is still isRunning; either way the
  // routine answers true, and only an unknown name answers false.
  if (!E->RunProc(nullptr, ProcNo) && E->Status() == isRunning)
    E->Output += "handler: " + std::to_string(E->LastProcError().Code) + "\n";
  return true;
}

void CountHook(TKestExec* Sender) { ++static_cast<TScriptExec*>(Sender)->HookCalls; }

// 1: Stop, 2: Pause, 3: set a per-instruction hook, 4: remove it.
bool HostControl(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList* Stack) {
  switch (GetInt(Stack, Stack->Count() - 1)) {
    case 1: Caller->Stop(); return true;
    case 2: Caller->Pause(); return true;
    case 3: Caller->SetOnRunLine(CountHook); return true;
    case 4: Caller->SetOnRunLine(nullptr); return true;
    default: return false;
  }
}

}  // namespace

std::string CompileForTest(const std::string& Source, std::string* Messages) {
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = TestUses;
  const bool Ok = Compiler.Compile(Source);
  // Messages are appended without clearing the string, and also when compilation succeeds.
  if (Messages)
    for (uint32_t I = 0; I < Compiler.MessageCount(); ++I) *Messages += MessageToString(*Compiler.GetMessage(I)) + "\n";
  std::string Module;
  if (Ok) Compiler.GetOutput(Module);
  return Module;
}

TScriptExec::TScriptExec() {
  RegisterFunctionName("WRITELN", CollectWriteln);
  RegisterFunctionName("FIREEVENT", FireEvent);
  RegisterFunctionName("HOSTCONTROL", HostControl);
  RegisterStandardLibrary(*this);
}

bool TScriptExec::Load(const std::string& Source) {
  std::string Messages;
  const std::string Module = CompileForTest(Source, &Messages);
  // ASSERT_TRUE needs a void function, so EXPECT records the failure and the return below keeps an
  // empty module from LoadData.
  EXPECT_FALSE(Module.empty()) << Messages << Source;
  if (Module.empty()) return false;
  const bool Ok = LoadData(Module);
  EXPECT_TRUE(Ok) << ErrorToString(ExceptionCode(), ExceptionParam());
  return Ok;
}

}  // namespace kest::test

namespace kest::test {

uint32_t TScriptExec::EventProc(const std::string& Name) const {
  // The lowest-numbered match wins; external procedures are skipped, and the comparison is exact.
  for (uint32_t I = 0; I < ProcCount(); ++I)
    if (!GetProc(I)->External && GetProc(I)->ExportName == Name) return I;
  return kNone;
}

}  // namespace kest::test
