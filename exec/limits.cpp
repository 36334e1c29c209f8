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

#include "exec/exec_internal.h"

namespace kest::detail {

namespace {

// Steps between two looks at the clock and the memory mark.
constexpr uint64_t kCheckEvery = 4096;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void TKeInterp::StartBudgets() {
  Exec.FStepsUsed = 0;
  Exec.FLimitHit = false;
  Exec.FMemoryManager.Budget().Exceeded = false;
  if (Exec.FTimeLimit > 0) {
    const double Ns = Exec.FTimeLimit * 1e9;
    Exec.FDeadlineNs = Ns >= 9e18 ? INT64_MAX : NowNs() + static_cast<int64_t>(Ns);
  }
  uint64_t Slice = Exec.FStepLimit ? Exec.FStepLimit + 1 : UINT64_MAX;  // the step past the limit ends the run
  if ((Exec.FTimeLimit > 0 || Exec.FMemoryManager.Budget().Limit) && Slice > kCheckEvery) Slice = kCheckEvery;
  if (Slice == 0) Slice = UINT64_MAX;  // a limit of UINT64_MAX steps is none
  Exec.FSliceSteps = Exec.FStepCountdown = Slice;
}

bool TKeInterp::CheckBudgets() {
  Exec.FStepsUsed += Exec.FSliceSteps;
  if (Exec.FMemoryManager.Budget().Exceeded) {
    EndByLimit("memory");
    return false;
  }
  if (Exec.FStepLimit && Exec.FStepsUsed > Exec.FStepLimit) {
    EndByLimit("steps");
    return false;
  }
  if (Exec.FTimeLimit > 0 && NowNs() >= Exec.FDeadlineNs) {
    EndByLimit("time");
    return false;
  }
  uint64_t Slice = Exec.FStepLimit ? Exec.FStepLimit - Exec.FStepsUsed + 1 : UINT64_MAX;
  if ((Exec.FTimeLimit > 0 || Exec.FMemoryManager.Budget().Limit) && Slice > kCheckEvery) Slice = kCheckEvery;
  Exec.FSliceSteps = Exec.FStepCountdown = Slice;
  return true;
}

void TKeInterp::EndByLimit(const char* Limit) {
  Exec.FMemoryManager.Budget().Exceeded = false;
  Exec.FRaiseDeferred = false;
  StopRun();  // not running any more: the record below raises nothing
  Exec.HandleException(Exec.FCurrProc ? Exec.FCurrProc->ProcNo : kNone, Exec.FCurrentPosition, erLimitExceeded, Limit);
  Exec.FLimitHit = true;
}

}  // namespace kest::detail
