// The debug executor's run-time side: the statement check in RunLine, the
// debug modes and the hold, the overridden executor operations, stepping and
// breakpoints.
//
// RunLine runs before every instruction (RunLineAlways), so its common case
// (not a statement start) is one comparison of the current procedure and one
// table look-up.
#include <algorithm>

#include "debug/kest_debug_exec.h"

namespace kest {

TKestDebugExec::TKestDebugExec() { SetRunLineAlways(true); }

TKestDebugExec::~TKestDebugExec() { Clear(); }

// ---- Statement check ---------------------------------------------------------------

void TKestDebugExec::RunLine() {
  TKestExec::RunLine();
  if (RunLineAlways()) CheckStatement();  // off: SetFollowStatements(false)
}

// Only a running loop is checked: when the hook or the instruction just done
// stopped or paused the run, the next statement does not run now, and it is
// checked when (if) the run resumes there. During a hold the script runs
// nothing but event handlers (RunProc from OnIdleCall); they are not debugged,
// so FCurrentSourcePos keeps naming the held statement.
void TKestDebugExec::CheckStatement() {
  if (Status() != isRunning || FHolding) return;
  const uint32_t First = StatementHere();
  if (First == kNone || ConsumeSkip()) return;
  const TProcDebugInfo& D = *FCurrentDebugInfo;
  FCurrentSourcePos = D.Positions[First].SourcePos;
  if (RunDepth() == 1 && !FBreakpoints.empty() && BreakpointAt(D, First)) FDebugMode = dmPaused;
  StepCheck();
  // The callbacks may have replaced the debug information: nothing read
  // before them is used after them.
  if (FDebugMode == dmPaused && RunDepth() == 1 && Status() == isRunning) Hold();
  if (Status() == isPaused && Resumable() && RunDepth() == 1) ArmSkip();
}

// The index of the first position pair at the current instruction, or kNone
// when no statement starts there (FCurrentSourcePos none when the procedure
// has no debug information).
uint32_t TKestDebugExec::StatementHere() {
  if (CurrProc() != FLastProc) {
    FLastProc = CurrProc();
    FCurrentDebugInfo = CurrProc() ? DebugInfoOf(CurrProc()->ProcNo) : nullptr;
  }
  const TProcDebugInfo* D = FCurrentDebugInfo;
  if (!D) {
    FCurrentSourcePos = kNone;
    return kNone;
  }
  return CurrentPosition() < D->FirstPairAt.size() ? D->FirstPairAt[CurrentPosition()] : kNone;
}

// Paused at this statement, by a callback or by a hold without OnIdleCall:
// RunScript resumes with a RunLine here, and the statement is reported already.
void TKestDebugExec::ArmSkip() {
  FSkipArmed = true;
  FSkipProc = CurrProc();
  FSkipPos = CurrentPosition();
  FSkipBase = CurrStackBase();
}

bool TKestDebugExec::ConsumeSkip() {
  if (!FSkipArmed || RunDepth() != 1 || CurrProc() != FSkipProc || CurrentPosition() != FSkipPos ||
      CurrStackBase() != FSkipBase)
    return false;
  FSkipArmed = false;
  return true;
}

// Pairs with one code offset follow each other in the data; a breakpoint on
// any of them (an inner statement that starts with its outer one) counts.
bool TKestDebugExec::BreakpointAt(const TProcDebugInfo& D, uint32_t FirstPair) const {
  const uint32_t Code = D.Positions[FirstPair].CodePos;
  for (uint32_t I = FirstPair; I < D.Positions.size() && D.Positions[I].CodePos == Code; ++I)
    if (HasBreakpoint(D.Positions[I].SourcePos)) return true;
  return false;
}

// Stepping, breakpoints and run-to belong to the outermost run only: a run
// nested in a host routine must not complete a step meant for the code
// around it.
void TKestDebugExec::StepCheck() {
  if (RunDepth() == 1) {
    switch (FDebugMode) {
      case dmStepOver:
        // Signed: main's stack base, all bits set, is -1 and so the lowest.
        if (static_cast<int32_t>(CurrStackBase()) <= static_cast<int32_t>(FStepDepth)) FDebugMode = dmPaused;
        break;
      case dmStepInto: FDebugMode = dmPaused; break;
      default: break;
    }
    if (FRunToPos != kNone && FRunToPos == FCurrentSourcePos) FDebugMode = dmPaused;
  }
  if (FOnSourceLine) FOnSourceLine(this, FCurrentSourcePos);
}

// The hold cancels a pending run-to (it stopped elsewhere first, or here).
void TKestDebugExec::Hold() {
  FRunToPos = kNone;
  struct THoldScope {
    bool& Flag;
    explicit THoldScope(bool& F) : Flag(F) { Flag = true; }
    ~THoldScope() { Flag = false; }
  } Scope(FHolding);
  while (FDebugMode == dmPaused && Status() == isRunning) {
    if (!FOnIdleCall) {
      // Nothing to hold in: pause as the plain executor does; RunScript
      // resumes at this statement.
      FDebugMode = dmRun;
      TKestExec::Pause();
      return;
    }
    FOnIdleCall(this);
  }
}

// ---- Overridden operations ------------------------------------------------------

void TKestDebugExec::HandleException(uint32_t ProcNo, uint32_t Position, TKeException Code, std::string_view Param) {
  TKestExec::HandleException(ProcNo, Position, Code, Param);
  // Still running after a raise outside a host call: a try frame took the
  // error and the run continues at its handler. (An error a host routine
  // raises is taken when the routine returns, through this same call.)
  if (Code != ErNoError && Status() == isRunning && !InHostCall() && (RunLineAlways() || OnRunLine())) RunLine();
}

bool TKestDebugExec::LoadData(std::string_view Data) {
  if (RunDepth() > 0) return false;  // refused, nothing touched
  const bool Ok = TKestExec::LoadData(Data);
  FDebugMode = dmRun;
  return Ok;
}

void TKestDebugExec::Clear() {
  TKestExec::Clear();
  if (Status() == isNotLoaded) ClearDebugData();
}

void TKestDebugExec::Stop() {
  FDebugMode = dmRun;
  FRunToPos = kNone;
  FSkipArmed = false;
  TKestExec::Stop();
}

void TKestDebugExec::Pause() {
  if (!CanHold()) {
    TKestExec::Pause();
    return;
  }
  FDebugMode = dmPaused;
}

// ---- Stepping -------------------------------------------------------------------

void TKestDebugExec::StepInto() { FDebugMode = dmStepInto; }

void TKestDebugExec::StepOver() {
  FStepDepth = (RunDepth() > 0 || Status() == isPaused) ? CurrStackBase() : kNone;
  FDebugMode = dmStepOver;
}

void TKestDebugExec::RunTo(uint32_t SourcePos) {
  FRunToPos = SourcePos;
  FDebugMode = dmRun;
}

void TKestDebugExec::Resume() { FDebugMode = dmRun; }

// ---- Breakpoints ----------------------------------------------------------------

void TKestDebugExec::SetBreakpoint(uint32_t SourcePos) {
  const auto It = std::lower_bound(FBreakpoints.begin(), FBreakpoints.end(), SourcePos);
  if (It == FBreakpoints.end() || *It != SourcePos) FBreakpoints.insert(It, SourcePos);
}

void TKestDebugExec::ClearBreakpoint(uint32_t SourcePos) {
  const auto It = std::lower_bound(FBreakpoints.begin(), FBreakpoints.end(), SourcePos);
  if (It != FBreakpoints.end() && *It == SourcePos) FBreakpoints.erase(It);
}

bool TKestDebugExec::HasBreakpoint(uint32_t SourcePos) const {
  return std::binary_search(FBreakpoints.begin(), FBreakpoints.end(), SourcePos);
}

}  // namespace kest
