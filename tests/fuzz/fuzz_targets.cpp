#include "tests/fuzz/fuzz_targets.h"

#include <cstdint>

#include "compiler/kest_compiler.h"
#include "tests/fuzz/fuzz_host.h"

namespace kest {

namespace {

// Crafted modules loop in a few instructions; a smaller step budget keeps
// each input quick.
constexpr uint64_t kModuleSteps = 20000;

}  // namespace

bool FuzzModuleInput(const std::string& Bytes) {
  RunBounded(Bytes, kModuleSteps);
  return true;
}

bool FuzzCompileInput(const std::string& Bytes) {
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = FuzzUses;
  Compiler.Compile(Bytes);
  // Format every message: positions and parameters come from the input.
  volatile size_t Total = 0;
  for (uint32_t I = 0; I < Compiler.MessageCount(); ++I)
    Total = Total + MessageToString(*Compiler.GetMessage(I)).size();
  std::string Module, Debug;
  Compiler.GetOutput(Module);
  Compiler.GetDebugOutput(Debug);
  Total = Total + Module.size() + Debug.size();
  return true;
}

bool FuzzRunInput(const std::string& Bytes) {
  std::string Module;
  if (!CompileForFuzz(Bytes, Module)) return true;
  const TFuzzOutcome Out = RunBounded(Module);
  // A module the compiler wrote loads, unless it is too big to hold (a
  // record type of more fields than the executor accepts, globals beyond
  // the memory budget).
  return Out.Loaded || Out.Code == erOutOfMemory || Out.Code == erLimitExceeded;
}

}  // namespace kest
