// Try frames: PUSHTRY and ENDTRY, raising and unwinding, and how RET and
// jumps leave a try statement.
//
// A frame belongs to the activation that opened it (Owner and StackBase) and
// carries everything its statement needs: the sections still to run, the
// error it took (re-raised when it closes, so an error handled meanwhile by a
// nested statement is not raised again), and where to continue after a
// finally block that a RET or a jump was diverted into.
//
// A try statement is never left with its frame still open:
// - RET runs the finally blocks of the returning activation's statements,
//   innermost first, and discards their frames;
// - a jump to a target outside [StartPos, EndPos) of statements of the
//   running activation (break, continue and goto compile to plain jumps) does
//   the same: the innermost such statement with a finally block left runs it
//   and then continues at the jump target, which leaves the next statement
//   in turn; frames without one are discarded. The stack is cut back to the
//   height the statement started with.
// Leaving an except or finally block this way ends the handling of its
// error: the error is not raised again.
#include <utility>

#include "exec/kest_exec.h"

namespace kest {

namespace {

// The first finally block still to run: A, else C. Entering C also closes B,
// so that neither runs twice nor catches an error raised in C.
uint32_t TakeFinally(TKeTryFrame& F) {
  uint32_t P = F.FinallyPos;
  if (P != kNone) {
    F.FinallyPos = kNone;
    return P;
  }
  P = F.Finally2Pos;
  F.Finally2Pos = kNone;
  if (P != kNone) F.ExceptPos = kNone;
  return P;
}

// The section that takes an error: A, else B, else C.
// The second finally block C (B is over by then, or must not run after C).
uint32_t TakeFinally2(TKeTryFrame& F) {
  const uint32_t P = F.Finally2Pos;
  if (P != kNone) F.Finally2Pos = F.ExceptPos = kNone;
  return P;
}

uint32_t TakeForError(TKeTryFrame& F) {
  if (F.FinallyPos == kNone && F.ExceptPos != kNone) {
    const uint32_t P = F.ExceptPos;
    F.ExceptPos = kNone;
    return P;
  }
  return TakeFinally(F);
}

}  // namespace

bool TKestExec::OpPushTry() {
  uint32_t Pos[4];
  for (uint32_t& X : Pos)
    if (!ReadU32Field(X)) return false;
  const uint32_t Base = FCurrentPosition;
  for (uint32_t& X : Pos) {
    if (X == kNone) continue;
    X += Base;
    if (X >= FCodeLen) return Fail(ErOutOfRange);
  }
  if (FTryFrames.size() >= FMaxTryFrames) return Fail(erOutOfStackRange);
  TKeTryFrame F;
  F.StackBase = FCurrStackBase;
  F.StackHeight = FStack.Count();
  F.FinallyPos = Pos[0];
  F.ExceptPos = Pos[1];
  F.Finally2Pos = Pos[2];
  F.EndPos = Pos[3];
  F.Owner = FCurrProc;
  F.RunDepth = FRunDepth;
  F.PendingReturn = kNone;
  F.ErrCode = ErNoError;
  F.ErrProcNo = kNone;
  F.ErrPos = kNone;
  F.StartPos = Base;
  FTryFrames.push_back(std::move(F));
  return true;
}

bool TKestExec::OpEndTry() {
  uint8_t K;
  if (!ReadByteField(K)) return false;
  // Only a statement of the running activation can end here.
  if (!FrameOfCurrentActivation()) return Fail(ErOutOfRange);
  TKeTryFrame& F = FTryFrames.back();
  uint32_t Next = kNone;
  switch (K) {
    case etBody:
      Next = TakeFinally(F);
      break;
    case etFinally:
      if (F.ErrCode != ErNoError && F.ExceptPos != kNone) {
        Next = F.ExceptPos;
        F.ExceptPos = kNone;
      } else {
        Next = TakeFinally2(F);
      }
      break;
    case etExcept: {
      // The except block handled the frame's error.
      F.ErrCode = ErNoError;
      F.ErrParam.clear();
      Next = TakeFinally2(F);
      RestoreHandledError();
      if (Next != kNone) break;
      TKeTryFrame& G = FTryFrames.back();
      const uint32_t Pending = G.PendingReturn, End = G.EndPos;
      FTryFrames.pop_back();
      if (Pending != kNone)
        JumpTo(Pending);
      else
        FCurrentPosition = End;
      return true;
    }
    case etFinally2:
      break;
    default:
      return true;
  }
  if (Next != kNone) {
    FCurrentPosition = Next;
    return true;
  }
  return CloseFrame();
}

// Closes the innermost frame: its own error, if it took one that no except
// block handled, is raised again; otherwise the run continues at the pending
// return or jump target, else after the statement.
bool TKestExec::CloseFrame() {
  TKeTryFrame F = std::move(FTryFrames.back());
  FTryFrames.pop_back();
  if (F.ErrCode != ErNoError) {
    HandleException(F.ErrProcNo, F.ErrPos, F.ErrCode, F.ErrParam);
    return false;
  }
  if (F.PendingReturn != kNone)
    JumpTo(F.PendingReturn);
  else
    FCurrentPosition = F.EndPos;
  return true;
}

// The error state describes the error being handled: after a handler ends,
// that of the next outer frame still handling one, else none.
void TKestExec::RestoreHandledError() {
  for (size_t I = FTryFrames.size(); I-- > 0;) {
    const TKeTryFrame& F = FTryFrames[I];
    if (F.ErrCode == ErNoError) continue;
    FExceptionProcNo = F.ErrProcNo;
    FExceptionPos = F.ErrPos;
    FExceptionCode = F.ErrCode;
    FExceptionParam = F.ErrParam;
    return;
  }
  HandleException(kNone, kNone, ErNoError, std::string_view());
}

// The recorded error goes to the innermost frame with a section left; its
// activation becomes the running one (procedure, stack base, stack height)
// and the section is entered. Frames with nothing left are discarded on the
// way. Without a taker the run ends paused, with the stack as the error left
// it.
void TKestExec::RaisePending() {
  while (!FTryFrames.empty()) {
    TKeTryFrame& F = FTryFrames.back();
    const uint32_t Next = TakeForError(F);
    if (Next == kNone) {
      FTryFrames.pop_back();
      continue;
    }
    F.ErrCode = FExceptionCode;
    F.ErrProcNo = FExceptionProcNo;
    F.ErrPos = FExceptionPos;
    F.ErrParam = FExceptionParam;
    const uint32_t Height = F.StackHeight;
    FCurrStackBase = F.StackBase;
    SetCurrProc(F.Owner);
    FCurrentPosition = Next;
    TruncateStack(Height);
    return;
  }
  FStatus = isPaused;
  FResumable = false;
}

bool TKestExec::LeaveFrames(uint32_t Target, bool IsReturn) {
  while (FrameOfCurrentActivation()) {
    TKeTryFrame& F = FTryFrames.back();
    if (!IsReturn && Target >= F.StartPos && Target < F.EndPos) return false;
    const bool Handling = F.ErrCode != ErNoError;
    const uint32_t Height = F.StackHeight;
    F.ErrCode = ErNoError;
    F.ErrParam.clear();
    const uint32_t Next = TakeFinally(F);
    if (Next != kNone) {
      F.PendingReturn = Target;
    } else {
      FTryFrames.pop_back();
    }
    if (Handling) RestoreHandledError();
    if (Next != kNone || !IsReturn) TruncateStack(Height);  // RET releases its activation itself
    if (Next != kNone) {
      FCurrentPosition = Next;
      return true;
    }
  }
  return false;
}

}  // namespace kest
