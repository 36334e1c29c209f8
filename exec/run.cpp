// Run control: RunScript, RunProc, Stop and Pause.
//
// A run is resumable only after Pause: RunScript then continues where it
// stopped, with its try frames and error state. A run that an uncaught error
// paused keeps its stack for the host to look at, but the next RunScript
// starts the main procedure afresh.
//
// RunProc runs one script procedure as a nested run, from a host routine,
// the hook, or while no run is active. The nested run is walled off: it sees
// none of the outer run's try frames, and the outer run's registers, frames,
// jump flag and (while it is in progress) error state are as before when
// RunProc returns. The host's parameters are pushed with an added reference,
// so nothing the nested run does, Stop included, frees them.
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "exec/kest_exec.h"

namespace kest {

// What RunProc saves of the run it nests in.
struct TKestExec::TKeSavedRun {
  TKestStatus Status;
  bool Resumable;
  TKeProcRec* Proc;
  uint32_t Position;
  uint32_t StackBase;
  bool JumpFlag;
  bool InHostCall;
  bool RaiseDeferred;
  bool ReturnedToBoundary;
  uint32_t ExceptionProcNo;
  uint32_t ExceptionPos;
  TKeException ExceptionCode;
  std::string ExceptionParam;
  std::vector<TKeTryFrame> Frames;
  TKeValue* Temps[kMaxTemps];
  uint32_t TempCount;
  uint32_t ScratchUsed;
  TKeValue Scratch[kMaxTemps];
};

void TKestExec::ReleaseStack() { TruncateStack(0); }

// While a loop runs (FRunDepth above 0) it releases the stack itself when it
// sees isLoaded; only a run that is paused with no loop active is released
// here.
void TKestExec::StopRun() {
  TKeBudgetScope Scope(*this);
  if (FStatus == isRunning) {
    FStatus = isLoaded;
  } else if (FStatus == isPaused) {
    FStatus = isLoaded;
    FResumable = false;
    if (FRunDepth == 0) {
      FTryFrames.clear();
      ReleaseStack();
    }
  }
}

void TKestExec::Stop() { StopRun(); }

void TKestExec::Pause() {
  if (FStatus != isRunning) return;
  FStatus = isPaused;
  FResumable = true;
}

bool TKestExec::RunScript() {
  if (FRunDepth > 0) return false;  // a run is active on the native stack: RunProc nests, this does not
  TKeBudgetScope Scope(*this);
  StartBudgets();
  if (FStatus != isPaused || !FResumable) {
    FTryFrames.clear();
    HandleException(kNone, kNone, ErNoError, std::string_view());
    if (FStatus == isPaused) {
      // An uncaught error ended the last run: start afresh.
      ReleaseStack();
      FStatus = isLoaded;
    }
    if (FStatus != isLoaded || FMainProc == kNone) return false;
    TKeProcRec* Main = GetProc(FMainProc);
    if (!Main) return false;
    SetCurrProc(Main);
    FCurrentPosition = 0;
    FCurrStackBase = kNone;
    if (Main->External) {
      RaiseError(erNoMainProc);  // recorded only: nothing is running
      return true;
    }
  }
  FResumable = false;
  FStatus = isRunning;
  ++FRunDepth;
  Interpret();
  --FRunDepth;
  FLimitHit = false;  // the record stays; errors after the run are recorded again
  if (FStatus == isLoaded) {
    FTryFrames.clear();
    ReleaseStack();
    if (FResetVarsAfterRun) ResetGlobalVars();
  }
  return true;
}

// Pushes the parameters, each with an added reference, then Boundary. On a
// failed allocation everything pushed is taken back (false).
bool TKestExec::PushRunProcEntries(TKeList* Params, uint32_t N, TKeValue* Boundary) {
  const uint32_t Bottom = FStack.Count();
  for (uint32_t I = 0; I <= N; ++I) {
    auto* V = I < N ? static_cast<TKeValue*>(Params->GetItem(I)) : Boundary;
    if (I < N) ++V->RefCount;
    try {
      FStack.Push(V);
    } catch (const std::bad_alloc&) {
      if (FStack.Count() == Bottom + I + 1) continue;  // stored: only the list's compaction failed
      if (I < N) --V->RefCount;
      DestroyValue(Boundary);
      TruncateStack(Bottom);
      return false;
    }
  }
  return true;
}

// Moves the state of the run in progress aside and leaves a clean slate for
// a nested run: no frames, no temporaries, no host call.
void TKestExec::SaveRun(TKeSavedRun& S) {
  S.Status = FStatus;
  S.Resumable = FResumable;
  S.Proc = FCurrProc;
  S.Position = FCurrentPosition;
  S.StackBase = FCurrStackBase;
  S.JumpFlag = FJumpFlag;
  S.InHostCall = FInHostCall;
  S.RaiseDeferred = FRaiseDeferred;
  S.ReturnedToBoundary = FReturnedToBoundary;
  S.ExceptionProcNo = FExceptionProcNo;
  S.ExceptionPos = FExceptionPos;
  S.ExceptionCode = FExceptionCode;
  S.ExceptionParam = FExceptionParam;
  S.Frames = std::move(FTryFrames);
  FTryFrames.clear();
  std::memcpy(S.Temps, FTemps, sizeof(FTemps));
  S.TempCount = FTempCount;
  S.ScratchUsed = FScratchUsed;
  std::memcpy(S.Scratch, FScratch, sizeof(FScratch));
  FTempCount = 0;
  FScratchUsed = 0;
  FInHostCall = false;
  FRaiseDeferred = false;
  FReturnedToBoundary = false;
}

void TKestExec::RestoreRun(TKeSavedRun& S, bool WithErrorState) {
  FTryFrames = std::move(S.Frames);
  FStatus = S.Status;
  FResumable = S.Resumable;
  SetCurrProc(S.Proc);
  FCurrentPosition = S.Position;
  FCurrStackBase = S.StackBase;
  FJumpFlag = S.JumpFlag;
  FInHostCall = S.InHostCall;
  FRaiseDeferred = S.RaiseDeferred;
  FReturnedToBoundary = S.ReturnedToBoundary;
  std::memcpy(FTemps, S.Temps, sizeof(FTemps));
  FTempCount = S.TempCount;
  FScratchUsed = S.ScratchUsed;
  std::memcpy(FScratch, S.Scratch, sizeof(FScratch));
  if (!WithErrorState) return;
  FExceptionProcNo = S.ExceptionProcNo;
  FExceptionPos = S.ExceptionPos;
  FExceptionCode = S.ExceptionCode;
  FExceptionParam = std::move(S.ExceptionParam);
}

// Answers true when the procedure returned. False when it could not start
// (not loaded, bad or external procedure, an empty parameter, nesting or
// stack limit) or did not return: Pause abandons it, Stop ends it (and the
// run it nests in, after the host routine that called RunProc returns), an
// uncaught error ends it. The error state then shows that error unless a run
// was in progress, whose own error state is kept.
bool TKestExec::RunProc(TKeList* Params, uint32_t ProcNo) {
  if (FStatus == isNotLoaded) return false;
  TKeProcRec* P = GetProc(ProcNo);
  if (!P || P->External) return false;
  if (FRunProcDepth >= kMaxRunProcDepth) return false;
  const uint32_t N = Params ? Params->Count() : 0;
  for (uint32_t I = 0; I < N; ++I)
    if (!Params->GetItem(I)) return false;
  if (N >= FMaxStackEntries || FStack.Count() >= FMaxStackEntries - N) return false;
  TKeBudgetScope Scope(*this);
  if (FRunDepth == 0) StartBudgets();

  const uint32_t Bottom = FStack.Count(), Height = Bottom + N;  // Height: the boundary's index
  TKeValue* Boundary = CreateValue(&FReturnInfoType);
  if (!Boundary) return false;
  Boundary->Ret.Proc = nullptr;  // RET to it ends the nested run
  Boundary->Ret.Position = FCurrentPosition;
  Boundary->Ret.StackBase = FCurrStackBase;
  if (!PushRunProcEntries(Params, N, Boundary)) return false;

  const bool InProgress = FRunDepth > 0 || FStatus == isRunning || (FStatus == isPaused && FResumable);
  TKeSavedRun Saved;
  SaveRun(Saved);
  FCurrStackBase = Height;
  SetCurrProc(P);
  FCurrentPosition = 0;
  FStatus = isRunning;
  FResumable = false;
  HandleException(kNone, kNone, ErNoError, std::string_view());
  ++FRunDepth;
  ++FRunProcDepth;
  Interpret();
  --FRunProcDepth;
  --FRunDepth;
  const bool LimitHit = FLimitHit;
  if (FRunDepth == 0) FLimitHit = false;

  const bool Returned = FReturnedToBoundary;
  const bool Stopped = FStatus != isRunning && FStatus != isPaused;
  if (Returned)
    FLastProcError = TKestErrorRecord();
  else
    FLastProcError = {FExceptionCode, FExceptionParam, FExceptionProcNo, FExceptionPos};
  // Whatever the nested run left above the boundary goes; then the boundary
  // (unless RET removed it) and the parameters, which lose the added
  // reference only.
  if (!Returned && FStack.Count() > Height && FStack.Data()[Height] == Boundary) {
    TruncateStack(Height + 1);
    DestroyValue(static_cast<TKeValue*>(FStack.Pop()));
  }
  TruncateStack(Bottom);
  RestoreRun(Saved, InProgress && !LimitHit);  // a budget's record outlives the nested run
  if (Stopped) StopRun();
  return Returned;
}

}  // namespace kest
