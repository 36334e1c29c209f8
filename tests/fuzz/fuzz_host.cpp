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
  volatile size_t Size = GetString(Stack, N - 1).size();
  (void)Size;
  return true;
}

// function Readln(question: string): string — always at end of input.
bool HostReadln(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  uint32_t N = Stack->Count();
  if (N < 2) return false;
  SetString(Stack, N - 1, std::string());
  return true;
}

// Most element cells one SetArrayLength may create in a fuzz run.
constexpr uint64_t kMaxNewCells = 1000000;

// SetArrayLength(var A; Length: Integer), registered ahead of the standard
// routine. Until the executor counts memory itself, a length that would
// create more than kMaxNewCells element cells fails with erOutOfMemory
// before anything is allocated: a fuzz run must not exhaust the machine.
// (Drop it once SetMemoryLimit exists: the budget then refuses such lengths.)
bool BoundedSetArrayLength(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList* Stack) {
  uint32_t N = Stack->Count();
  if (N < 2) return false;
  auto* A = static_cast<TKeValue*>(Stack->GetItem(N - 1));
  if (A && A->Base == btVariant) A = A->Content;
  if (!A || A->Base != btArray) return false;
  const int32_t Length = GetInt(Stack, N - 2);
  const uint32_t NewLength = Length > 0 ? static_cast<uint32_t>(Length) : 0;
  const TKeTypeRec* Element = A->Type ? A->Type->ElementType : nullptr;
  const uint64_t CellsEach = Element && Element->RecordType ? Element->RecordType->Fields.size() + 1 : 1;
  if (uint64_t(NewLength) * CellsEach > kMaxNewCells || !SetArrayLength(Caller->MemoryManager(), A, NewLength))
    Caller->RaiseError(erOutOfMemory);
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
  Exec.RegisterFunctionName("SETARRAYLENGTH", BoundedSetArrayLength);
  RegisterStandardLibrary(Exec);
}

bool CompileForFuzz(const std::string& Source, std::string& Module) {
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = FuzzUses;
  if (!Compiler.Compile(Source)) return false;
  Compiler.GetOutput(Module);
  return true;
}

}  // namespace kest
