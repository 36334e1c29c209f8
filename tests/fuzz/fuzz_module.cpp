// libFuzzer entry point (clang, -DKEST3_FUZZ=ON): any byte string as a module.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_heap.h"
#include "tests/fuzz/module_seeds.h"

using namespace kest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  LoadAndRunBounded(std::string(reinterpret_cast<const char*>(Data), Size), 20000, FuzzHeapOverBudget);
  return 0;
}
