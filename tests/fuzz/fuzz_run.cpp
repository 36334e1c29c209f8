// libFuzzer entry point: any byte string as script source; what compiles is
// loaded and run under an instruction budget and a heap budget.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exec/kest_exec.h"
#include "tests/fuzz/fuzz_heap.h"
#include "tests/fuzz/fuzz_host.h"

using namespace kest;

namespace {

constexpr uint32_t kStepBudget = 200000;

struct TBudget {
  uint32_t StepsLeft;
};

// Until the executor has budgets of its own, the per-instruction hook keeps
// the run bounded. (Switch to SetStepLimit / SetMemoryLimit once they exist.)
void Bound(TKestExec* Exec) {
  auto* B = static_cast<TBudget*>(Exec->UserData());
  if (B->StepsLeft == 0 || FuzzHeapOverBudget())
    Exec->Stop();
  else
    --B->StepsLeft;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Module;
  if (!CompileForFuzz(std::string(reinterpret_cast<const char*>(Data), Size), Module)) return 0;
  TKestExec Exec;
  TBudget Budget{kStepBudget};
  Exec.SetUserData(&Budget);
  RegisterFuzzRoutines(Exec);
  if (!Exec.LoadData(Module)) {
    // A module the compiler wrote loads, unless it is too big to hold (a
    // record type of more fields than the executor accepts).
    if (Exec.ExceptionCode() != erOutOfMemory) __builtin_trap();
    return 0;
  }
  Exec.SetOnRunLine(Bound);
  Exec.RunScript();
  Exec.Stop();  // releases a run paused by an uncaught error
  return 0;
}
