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

#include "exec/exec_internal.h"

namespace kest::detail {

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

bool TKeInterp::OpPushTry() {
  uint32_t Pos[4];
  for (uint32_t& X : Pos)
    if (!ReadU32Field(X)) return false;
  const uint32_t Base = Exec.FCurrentPosition;
  for (uint32_t& X : Pos) {
    if (X == kNone) continue;
    X += Base;
    if (X >= Exec.FCodeLen) return Fail(ErOutOfRange);
  }
  if (Exec.FTryFrames.size() >= Exec.FMaxTryFrames) return Fail(erOutOfStackRange);
  TKeTryFrame F;
  F.StackBase = Exec.FCurrStackBase;
  F.StackHeight = Exec.FStack.Count();
  F.FinallyPos = Pos[0];
  F.ExceptPos = Pos[1];
  F.Finally2Pos = Pos[2];
  F.EndPos = Pos[3];
  F.Owner = Exec.FCurrProc;
  F.RunDepth = Exec.FRunDepth;
  F.PendingReturn = kNone;
  F.ErrCode = ErNoError;
  F.ErrProcNo = kNone;
  F.ErrPos = kNone;
  F.StartPos = Base;
  Exec.FTryFrames.push_back(std::move(F));
  return true;
}

bool TKeInterp::OpEndTry() {
  uint8_t K;
  if (!ReadByteField(K)) return false;
  // Only a statement of the running activation can end here.
  if (!FrameOfCurrentActivation()) return Fail(ErOutOfRange);
  TKeTryFrame& F = Exec.FTryFrames.back();
  uint32_t Next = kNone;
  switch (K) {
    case etBody: Next = TakeFinally(F); break;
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
      TKeTryFrame& G = Exec.FTryFrames.back();
      const uint32_t Pending = G.PendingReturn, End = G.EndPos;
      Exec.FTryFrames.pop_back();
      if (Pending != kNone)
        JumpTo(Pending);
      else
        Exec.FCurrentPosition = End;
      return true;
    }
    case etFinally2: break;
    default: return true;
  }
  if (Next != kNone) {
    Exec.FCurrentPosition = Next;
    return true;
  }
  return CloseFrame();
}

// Closes the innermost frame: its own error, if it took one that no except
// block handled, is raised again; otherwise the run continues at the pending
// return or jump target, else after the statement.
bool TKeInterp::CloseFrame() {
  TKeTryFrame F = std::move(Exec.FTryFrames.back());
  Exec.FTryFrames.pop_back();
  if (F.ErrCode != ErNoError) {
    Exec.HandleException(F.ErrProcNo, F.ErrPos, F.ErrCode, F.ErrParam);
    return false;
  }
  if (F.PendingReturn != kNone)
    JumpTo(F.PendingReturn);
  else
    Exec.FCurrentPosition = F.EndPos;
  return true;
}

// The error state describes the error being handled: after a handler ends,
// that of the next outer frame still handling one, else none.
void TKeInterp::RestoreHandledError() {
  for (size_t I = Exec.FTryFrames.size(); I-- > 0;) {
    const TKeTryFrame& F = Exec.FTryFrames[I];
    if (F.ErrCode == ErNoError) continue;
    Exec.FExceptionProcNo = F.ErrProcNo;
    Exec.FExceptionPos = F.ErrPos;
    Exec.FExceptionCode = F.ErrCode;
    Exec.FExceptionParam = F.ErrParam;
    return;
  }
  Exec.HandleException(kNone, kNone, ErNoError, std::string_view());
}

// The recorded error goes to the innermost frame with a section left; its
// activation becomes the running one (procedure, stack base, stack height)
// and the section is entered. Frames with nothing left are discarded on the
// way. Without a taker the run ends paused, with the stack as the error left
// it.
void TKeInterp::RaisePending() {
  while (!Exec.FTryFrames.empty()) {
    TKeTryFrame& F = Exec.FTryFrames.back();
    const uint32_t Next = TakeForError(F);
    if (Next == kNone) {
      Exec.FTryFrames.pop_back();
      continue;
    }
    F.ErrCode = Exec.FExceptionCode;
    F.ErrProcNo = Exec.FExceptionProcNo;
    F.ErrPos = Exec.FExceptionPos;
    F.ErrParam = Exec.FExceptionParam;
    const uint32_t Height = F.StackHeight;
    Exec.FCurrStackBase = F.StackBase;
    SetCurrProc(F.Owner);
    Exec.FCurrentPosition = Next;
    TruncateStack(Height);
    return;
  }
  Exec.FStatus = isPaused;
  Exec.FResumable = false;
}

bool TKeInterp::LeaveFrames(uint32_t Target, bool IsReturn) {
  while (FrameOfCurrentActivation()) {
    TKeTryFrame& F = Exec.FTryFrames.back();
    if (!IsReturn && Target >= F.StartPos && Target < F.EndPos) return false;
    const bool Handling = F.ErrCode != ErNoError;
    const uint32_t Height = F.StackHeight;
    F.ErrCode = ErNoError;
    F.ErrParam.clear();
    const uint32_t Next = TakeFinally(F);
    if (Next != kNone) {
      F.PendingReturn = Target;
    } else {
      Exec.FTryFrames.pop_back();
    }
    if (Handling) RestoreHandledError();
    if (Next != kNone || !IsReturn) TruncateStack(Height);  // RET releases its activation itself
    if (Next != kNone) {
      Exec.FCurrentPosition = Next;
      return true;
    }
  }
  return false;
}

}  // namespace kest::detail
