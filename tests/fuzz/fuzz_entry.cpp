// libFuzzer entry point (clang, -DKEST3_FUZZ=ON), built once per target with
// KEST3_FUZZ_BODY naming the target's body in fuzz_targets.h:
//   fuzz_module   FuzzModuleInput    any bytes as a module
//   fuzz_compile  FuzzCompileInput   any bytes as script source, compiled
//   fuzz_run      FuzzRunInput       any bytes as script source, compiled and run
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_targets.h"

using namespace kest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (!KEST3_FUZZ_BODY(std::string(reinterpret_cast<const char*>(Data), Size))) __builtin_trap();
  return 0;
}
