// Budgets of a run: steps, memory and wall-clock time.
//
// Steps are counted where a script can loop or recurse (calls, backward
// jumps) by one decrement of a countdown; only when it runs out are the
// budgets looked at, so the checks cost nothing measurable while none is
// set. With a time or memory limit the countdown is kept short, so the clock
// and the memory mark are read every few thousand steps.
//
// A budget ends the run as Stop does, never through the script's try frames:
// a script can neither catch the error nor spend more after it.
#include <chrono>

#include "exec/kest_exec.h"

namespace kest {

namespace {

// Steps between two looks at the clock and the memory mark.
constexpr uint64_t kCheckEvery = 4096;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void TKestExec::StartBudgets() {
  FStepsUsed = 0;
  FLimitHit = false;
  FMemoryManager.Budget().Exceeded = false;
  if (FTimeLimit > 0) {
    const double Ns = FTimeLimit * 1e9;
    FDeadlineNs = Ns >= 9e18 ? INT64_MAX : NowNs() + static_cast<int64_t>(Ns);
  }
  uint64_t Slice = FStepLimit ? FStepLimit + 1 : UINT64_MAX;  // the step past the limit ends the run
  if ((FTimeLimit > 0 || FMemoryManager.Budget().Limit) && Slice > kCheckEvery) Slice = kCheckEvery;
  if (Slice == 0) Slice = UINT64_MAX;  // a limit of UINT64_MAX steps is none
  FSliceSteps = FStepCountdown = Slice;
}

bool TKestExec::CheckBudgets() {
  FStepsUsed += FSliceSteps;
  if (FMemoryManager.Budget().Exceeded) {
    EndByLimit("memory");
    return false;
  }
  if (FStepLimit && FStepsUsed > FStepLimit) {
    EndByLimit("steps");
    return false;
  }
  if (FTimeLimit > 0 && NowNs() >= FDeadlineNs) {
    EndByLimit("time");
    return false;
  }
  uint64_t Slice = FStepLimit ? FStepLimit - FStepsUsed + 1 : UINT64_MAX;
  if ((FTimeLimit > 0 || FMemoryManager.Budget().Limit) && Slice > kCheckEvery) Slice = kCheckEvery;
  FSliceSteps = FStepCountdown = Slice;
  return true;
}

void TKestExec::EndByLimit(const char* Limit) {
  FMemoryManager.Budget().Exceeded = false;
  FRaiseDeferred = false;
  StopRun();  // not running any more: the record below raises nothing
  HandleException(FCurrProc ? FCurrProc->ProcNo : kNone, FCurrentPosition, erLimitExceeded, Limit);
  FLimitHit = true;
}

}  // namespace kest
