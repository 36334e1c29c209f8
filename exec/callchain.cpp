// The chain of active calls: each CALL of a script procedure pushes a
// ReturnInfo value at the callee's stack base, holding the caller, the
// caller's continuation and the caller's stack base; following those links
// from the current stack base walks the activations outwards.
#include "exec/kest_exec.h"

namespace kest {

bool TKestExec::GetCallChain(std::vector<TKestCallSite>& Chain) const {
  Chain.clear();
  if ((FStatus != isRunning && FStatus != isPaused) || FCurrProc == nullptr) return false;
  uint32_t Position = FCurrentPosition;
  if (FStatus == isPaused && FExceptionCode != ErNoError && FExceptionProcNo == FCurrProc->ProcNo &&
      FExceptionPos != kNone)
    Position = FExceptionPos > 0 ? FExceptionPos - 1 : 0;  // inside the failing instruction
  else if (FInHostCall && Position > 0)
    Position -= 1;  // the CALL of the host routine now running
  Chain.push_back({FCurrProc->ProcNo, Position});
  // The links are checked as a module could have left them: a base must hold
  // a ReturnInfo, and each caller's base lies below its callee's.
  uint32_t Base = FCurrStackBase;
  while (Base != kNone && Base < FStack.Count()) {
    const auto* R = static_cast<const TKeValue*>(FStack.GetItem(Base));
    if (R == nullptr || R->Base != btReturnInfo || R->Ret.Proc == nullptr) break;  // null: a RunProc boundary
    Chain.push_back({R->Ret.Proc->ProcNo, R->Ret.Position > 0 ? R->Ret.Position - 1 : 0});
    if (R->Ret.StackBase != kNone && R->Ret.StackBase >= Base) break;
    Base = R->Ret.StackBase;
  }
  return true;
}

}  // namespace kest
