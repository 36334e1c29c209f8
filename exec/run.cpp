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

#include "exec/exec_internal.h"

namespace kest {

// What RunProc saves of the run it nests in.
struct detail::TKeInterp::TKeSavedRun {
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
  TKeValue* Temps[TKestExec::kMaxTemps];
  uint32_t TempCount;
  uint32_t ScratchUsed;
  TKeValue Scratch[TKestExec::kMaxTemps];
};

void detail::TKeInterp::ReleaseStack() { TruncateStack(0); }

// While a loop runs (FRunDepth above 0) it releases the stack itself when it
// sees isLoaded; only a run that is paused with no loop active is released
// here.
void detail::TKeInterp::StopRun() {
  TKeBudgetScope Scope(Exec);
  if (Exec.FStatus == isRunning) {
    Exec.FStatus = isLoaded;
  } else if (Exec.FStatus == isPaused) {
    Exec.FStatus = isLoaded;
    Exec.FResumable = false;
    if (Exec.FRunDepth == 0) {
      Exec.FTryFrames.clear();
      ReleaseStack();
    }
  }
}

void TKestExec::Stop() { detail::TKeInterp(*this).StopRun(); }

void TKestExec::Pause() {
  if (FStatus != isRunning) return;
  FStatus = isPaused;
  FResumable = true;
}

bool TKestExec::RunScript() { return detail::TKeInterp(*this).RunScript(); }

bool TKestExec::RunProc(TKeList* Params, uint32_t ProcNo) { return detail::TKeInterp(*this).RunProc(Params, ProcNo); }

bool detail::TKeInterp::RunScript() {
  if (Exec.FRunDepth > 0) return false;  // a run is active on the native stack: RunProc nests, this does not
  TKeBudgetScope Scope(Exec);
  StartBudgets();
  if (Exec.FStatus != isPaused || !Exec.FResumable) {
    Exec.FTryFrames.clear();
    Exec.HandleException(kNone, kNone, ErNoError, std::string_view());
    if (Exec.FStatus == isPaused) {
      // An uncaught error ended the last run: start afresh.
      ReleaseStack();
      Exec.FStatus = isLoaded;
    }
    if (Exec.FStatus != isLoaded || Exec.FMainProc == kNone) return false;
    TKeProcRec* Main = Exec.GetProc(Exec.FMainProc);
    if (!Main) return false;
    SetCurrProc(Main);
    Exec.FCurrentPosition = 0;
    Exec.FCurrStackBase = kNone;
    if (Main->External) {
      RaiseError(erNoMainProc);  // recorded only: nothing is running
      return true;
    }
  }
  Exec.FResumable = false;
  Exec.FStatus = isRunning;
  ++Exec.FRunDepth;
  Interpret();
  --Exec.FRunDepth;
  Exec.FLimitHit = false;  // the record stays; errors after the run are recorded again
  if (Exec.FStatus == isLoaded) {
    Exec.FTryFrames.clear();
    ReleaseStack();
    if (Exec.FResetVarsAfterRun) Exec.ResetGlobalVars();
  }
  return true;
}

// Pushes the parameters, each with an added reference, then Boundary. On a
// failed allocation everything pushed is taken back (false).
bool detail::TKeInterp::PushRunProcEntries(TKeList* Params, uint32_t N, TKeValue* Boundary) {
  const uint32_t Bottom = Exec.FStack.Count();
  for (uint32_t I = 0; I <= N; ++I) {
    auto* V = I < N ? static_cast<TKeValue*>(Params->GetItem(I)) : Boundary;
    if (I < N) ++V->RefCount;
    try {
      Exec.FStack.Push(V);
    } catch (const std::bad_alloc&) {
      if (Exec.FStack.Count() == Bottom + I + 1) continue;  // stored: only the list's compaction failed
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
void detail::TKeInterp::SaveRun(TKeSavedRun& S) {
  S.Status = Exec.FStatus;
  S.Resumable = Exec.FResumable;
  S.Proc = Exec.FCurrProc;
  S.Position = Exec.FCurrentPosition;
  S.StackBase = Exec.FCurrStackBase;
  S.JumpFlag = Exec.FJumpFlag;
  S.InHostCall = Exec.FInHostCall;
  S.RaiseDeferred = Exec.FRaiseDeferred;
  S.ReturnedToBoundary = Exec.FReturnedToBoundary;
  S.ExceptionProcNo = Exec.FExceptionProcNo;
  S.ExceptionPos = Exec.FExceptionPos;
  S.ExceptionCode = Exec.FExceptionCode;
  S.ExceptionParam = Exec.FExceptionParam;
  S.Frames = std::move(Exec.FTryFrames);
  Exec.FTryFrames.clear();
  std::memcpy(S.Temps, Exec.FTemps, sizeof(Exec.FTemps));
  S.TempCount = Exec.FTempCount;
  S.ScratchUsed = Exec.FScratchUsed;
  std::memcpy(S.Scratch, Exec.FScratch, sizeof(Exec.FScratch));
  Exec.FTempCount = 0;
  Exec.FScratchUsed = 0;
  Exec.FInHostCall = false;
  Exec.FRaiseDeferred = false;
  Exec.FReturnedToBoundary = false;
}

void detail::TKeInterp::RestoreRun(TKeSavedRun& S, bool WithErrorState) {
  Exec.FTryFrames = std::move(S.Frames);
  Exec.FStatus = S.Status;
  Exec.FResumable = S.Resumable;
  SetCurrProc(S.Proc);
  Exec.FCurrentPosition = S.Position;
  Exec.FCurrStackBase = S.StackBase;
  Exec.FJumpFlag = S.JumpFlag;
  Exec.FInHostCall = S.InHostCall;
  Exec.FRaiseDeferred = S.RaiseDeferred;
  Exec.FReturnedToBoundary = S.ReturnedToBoundary;
  std::memcpy(Exec.FTemps, S.Temps, sizeof(Exec.FTemps));
  Exec.FTempCount = S.TempCount;
  Exec.FScratchUsed = S.ScratchUsed;
  std::memcpy(Exec.FScratch, S.Scratch, sizeof(Exec.FScratch));
  if (!WithErrorState) return;
  Exec.FExceptionProcNo = S.ExceptionProcNo;
  Exec.FExceptionPos = S.ExceptionPos;
  Exec.FExceptionCode = S.ExceptionCode;
  Exec.FExceptionParam = std::move(S.ExceptionParam);
}

// Answers true when the procedure returned. False when it could not start
// (not loaded, bad or external procedure, an empty parameter, nesting or
// stack limit) or did not return: Pause abandons it, Stop ends it (and the
// run it nests in, after the host routine that called RunProc returns), an
// uncaught error ends it. The error state then shows that error unless a run
// was in progress, whose own error state is kept.
bool detail::TKeInterp::RunProc(TKeList* Params, uint32_t ProcNo) {
  if (Exec.FStatus == isNotLoaded) return false;
  TKeProcRec* P = Exec.GetProc(ProcNo);
  if (!P || P->External) return false;
  if (Exec.FRunProcDepth >= TKestExec::kMaxRunProcDepth) return false;
  const uint32_t N = Params ? Params->Count() : 0;
  for (uint32_t I = 0; I < N; ++I)
    if (!Params->GetItem(I)) return false;
  if (N >= Exec.FMaxStackEntries || Exec.FStack.Count() >= Exec.FMaxStackEntries - N) return false;
  TKeBudgetScope Scope(Exec);
  if (Exec.FRunDepth == 0) StartBudgets();

  const uint32_t Bottom = Exec.FStack.Count(), Height = Bottom + N;  // Height: the boundary's index
  TKeValue* Boundary = CreateValue(&Exec.FReturnInfoType);
  if (!Boundary) return false;
  Boundary->Ret.Proc = nullptr;  // RET to it ends the nested run
  Boundary->Ret.Position = Exec.FCurrentPosition;
  Boundary->Ret.StackBase = Exec.FCurrStackBase;
  if (!PushRunProcEntries(Params, N, Boundary)) return false;

  const bool InProgress =
      Exec.FRunDepth > 0 || Exec.FStatus == isRunning || (Exec.FStatus == isPaused && Exec.FResumable);
  TKeSavedRun Saved;
  SaveRun(Saved);
  Exec.FCurrStackBase = Height;
  SetCurrProc(P);
  Exec.FCurrentPosition = 0;
  Exec.FStatus = isRunning;
  Exec.FResumable = false;
  Exec.HandleException(kNone, kNone, ErNoError, std::string_view());
  ++Exec.FRunDepth;
  ++Exec.FRunProcDepth;
  Interpret();
  --Exec.FRunProcDepth;
  --Exec.FRunDepth;
  const bool LimitHit = Exec.FLimitHit;
  if (Exec.FRunDepth == 0) Exec.FLimitHit = false;

  const bool Returned = Exec.FReturnedToBoundary;
  const bool Stopped = Exec.FStatus != isRunning && Exec.FStatus != isPaused;
  if (Returned)
    Exec.FLastProcError = TKestExec::TKestErrorRecord();
  else
    Exec.FLastProcError = {Exec.FExceptionCode, Exec.FExceptionParam, Exec.FExceptionProcNo, Exec.FExceptionPos};
  // Whatever the nested run left above the boundary goes; then the boundary
  // (unless RET removed it) and the parameters, which lose the added
  // reference only.
  if (!Returned && Exec.FStack.Count() > Height && Exec.FStack.Data()[Height] == Boundary) {
    TruncateStack(Height + 1);
    DestroyValue(static_cast<TKeValue*>(Exec.FStack.Pop()));
  }
  TruncateStack(Bottom);
  RestoreRun(Saved, InProgress && !LimitHit);  // a budget's record outlives the nested run
  if (Stopped) StopRun();
  return Returned;
}

}  // namespace kest
