/*
 * Compiles script source and runs module bytes with one matching set of host routines. FuzzUses
 * declares to the compiler what RegisterFuzzRoutines binds in the executor, so a routine added to
 * one needs its counterpart in the other. CompileForFuzz yields bytes that RunBounded can load,
 * and each call builds its own compiler or executor.
 */
#include "tests/fuzz/fuzz_host.h"

#include "compiler/kest_compiler.h"
#include "exec/kest_exec.h"
#include "stdlib/kest_stdlib.h"

namespace kest {

namespace {

// procedure Writeln(s: string): reads its argument so the conversion runs.
bool HostWriteln(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  uint32_t N = Stack->Count();
  if (N < 1) return false;
  // The argument is the last stack item; volatile keeps the otherwise unused read from being
  // optimised away.
  volatile size_t Size = GetString(Stack, N - 1).size();
  (void)Size;
  return true;
}

// function Readln(question: string): string — always at end of input.
bool HostReadln(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  uint32_t N = Stack->Count();
  // The result slot is on top, at N - 1, with the question below it.
  if (N < 2) return false;
  SetString(Stack, N - 1, std::string());
  return true;
}

}  // namespace

bool FuzzUses(TKestPascalCompiler* C, const std::string& Name) {
  if (Name != "SYSTEM") {
    C->MakeError("", ceUnknownIdentifier, Name);
    return false;
  }
  if (!RegisterStandardDeclarations(*C)) return false;
  C->AddFunction("procedure Writeln(s: string);");
  C->AddFunction("function Readln(question: string): string;");
  return true;
}

void RegisterFuzzRoutines(TKestExec& Exec) {
  Exec.RegisterFunctionName("WRITELN", HostWriteln);
  Exec.RegisterFunctionName("READLN", HostReadln);
  RegisterStandardLibrary(Exec);
}

bool CompileForFuzz(const std::string& Source, std::string& Module) {
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = FuzzUses;
  if (!Compiler.Compile(Source)) return false;
  Compiler.GetOutput(Module);
  return true;
}

TFuzzOutcome RunBounded(const std::string& Module, uint64_t Steps) {
  TFuzzOutcome Out;
  TKestExec Exec;
  RegisterFuzzRoutines(Exec);
  // Both budgets are set before LoadData because loading can itself exceed the memory budget, for
  // example with large globals.
  Exec.SetStepLimit(Steps);
  Exec.SetMemoryLimit(kFuzzMemoryLimit);
  Out.Loaded = Exec.LoadData(Module);
  if (Out.Loaded) Exec.RunScript();
  Out.Code = Exec.ExceptionCode();
  Out.Param = Exec.ExceptionParam();
  Exec.Stop();
  return Out;
}

}  // namespace kest
