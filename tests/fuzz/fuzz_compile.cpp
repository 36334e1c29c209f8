// libFuzzer entry point: any byte string as script source; the compiler
// answers with a module or messages, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/kest_compiler.h"
#include "tests/fuzz/fuzz_host.h"

using namespace kest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = FuzzUses;
  Compiler.Compile(std::string(reinterpret_cast<const char*>(Data), Size));
  // Format every message: positions and parameters come from the input.
  volatile size_t Total = 0;
  for (uint32_t I = 0; I < Compiler.MessageCount(); ++I) Total = Total + MessageToString(*Compiler.GetMessage(I)).size();
  std::string Module, Debug;
  Compiler.GetOutput(Module);
  Compiler.GetDebugOutput(Debug);
  Total = Total + Module.size() + Debug.size();
  return 0;
}
