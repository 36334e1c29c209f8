/*
 * Turns a script's source text into the text it printed, all in one process. Run chains compiling,
 * loading and running, and stops at the first stage that fails; the compiled bytes pass from
 * Compile to Load through Module. Load stores the host's own address in the executor, which is how
 * the native Writeln finds the buffer to append to.
 */
#include "tests/dll/dll_fixture.h"

#include "compiler/messages.h"
#include "stdlib/kest_stdlib.h"

namespace kest {

namespace {

bool CaptureWriteln(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList* Stack) {
  auto* Host = static_cast<TScriptHost*>(Caller->UserData());
  // The string to print is the newest entry on the stack, hence Count() - 1.
  Host->Out += GetString(Stack, Stack->Count() - 1);
  Host->Out += '\n';
  return true;
}

std::string ReplaceAll(std::string S, const std::string& From, const std::string& To) {
  // Stepping past To keeps a replacement that itself contains From from being replaced again. From
  // must not be empty.
  for (size_t P = 0; (P = S.find(From, P)) != std::string::npos; P += To.size()) S.replace(P, From.size(), To);
  return S;
}

}  // namespace

std::string TestLibrary() { return KEST3_TESTNATIVE; }

TScriptHost::TScriptHost() : OnExternal(kest::DllExternalProc) {}

bool TScriptHost::Compile(const std::string& Source) {
  TKestPascalCompiler C;
  C.FOnUses = [this](TKestPascalCompiler* Sender, const std::string& Name) {
    if (Name != "SYSTEM") return false;
    RegisterStandardDeclarations(*Sender);
    Sender->AddFunction("procedure Writeln(s: string);");
    if (Declare) Declare(*Sender);
    return true;
  };
  C.FOnExternalProc = OnExternal;
  const bool Ok = C.Compile(ReplaceAll(Source, "$LIB", TestLibrary()));
  Messages.clear();
  for (uint32_t I = 0; I < C.MessageCount(); ++I) Messages += MessageToString(*C.GetMessage(I)) + "\n";
  // Cleared first, so a failed compile cannot leave an older module for Load.
  Module.clear();
  if (Ok) C.GetOutput(Module);
  return Ok;
}

bool TScriptHost::Load() {
  Exec = std::make_unique<TKestExec>();
  Exec->SetUserData(this);
  Exec->RegisterFunctionName("WRITELN", CaptureWriteln);
  RegisterStandardLibrary(*Exec);
  kest::RegisterDllRuntime(*Exec);
  if (Register) Register(*Exec);
  return Exec->LoadData(Module);
}

std::string TScriptHost::Run(const std::string& Source) {
  Out.clear();
  if (!Compile(Source)) {
    ADD_FAILURE() << "compile failed:\n" << Messages;
    return Out;
  }
  if (!Load()) {
    ADD_FAILURE() << "load failed: " << ErrorText(*Exec);
    return Out;
  }
  Exec->RunScript();
  if (Exec->ExceptionCode() != ErNoError) Out += "<" + ErrorText(*Exec) + ">\n";
  return Out;
}

std::string ErrorText(const TKestExec& Exec) {
  return std::string(ExceptionName(Exec.ExceptionCode())) + " " +
         ErrorToString(Exec.ExceptionCode(), Exec.ExceptionParam());
}

}  // namespace kest
