// Run-time error texts and the error state of the executor: ErrorToString,
// ExceptionName, RaiseError and HandleException.
//
// The texts come from the error table in kest_errors.h.
#include <iterator>
#include <string>

#include "exec/exec_internal.h"
#include "exec/kest_errors.h"

namespace kest {

namespace {

struct TErrorRow {
  const char* Name;
  TKeErrorParam Param;
  const char* Text;
  const char* English;
};

constexpr TErrorRow kErrors[] = {
#define KEST_ERROR_ROW(Name, Code, Param, Text, EnglishText) {#Name, Param, Text, EnglishText},
    KEST_ERRORS(KEST_ERROR_ROW)
#undef KEST_ERROR_ROW
};
static_assert(std::size(kErrors) == kLastException + 1u);

// The import name in erCannotImport's parameter ends at its first control
// byte: a declaration may follow it after a separator.
std::string_view UpToControlByte(std::string_view S) {
  for (size_t I = 0; I < S.size(); ++I)
    if (static_cast<unsigned char>(S[I]) < 32) return S.substr(0, I);
  return S;
}

}  // namespace

std::string ErrorToString(uint8_t Code, std::string_view Param, kest::TKestLanguage Language) {
  Code &= 0x7F;
  if (Code > kLastException) return "Unknown error";
  const TErrorRow& R = kErrors[Code];
  std::string Text = Language == kest::lgEnglish ? R.English : R.Text;
  switch (R.Param) {
    case epImportName: Text.append(UpToControlByte(Param)); break;
    case epAppend: Text.append(Param); break;
    case epWhole: Text.assign(Param); break;
    case epNone: break;
  }
  return Text;
}

const char* ExceptionName(uint8_t Code) { return Code <= kLastException ? kErrors[Code].Name : ""; }

void TKestExec::RaiseError(TKeException Code, std::string_view Param) {
  HandleException(FCurrProc ? FCurrProc->ProcNo : kNone, FCurrentPosition, Code, Param);
}

// Records the error. Raising (handing it to a try frame, or ending the run)
// happens only while a run is active: an error recorded while loading, while
// idle, or after a host routine stopped or paused the run changes no state
// beyond the record. While a host routine runs, raising waits until it
// returns (CALL completes it), so the routine's stack entries stay valid for
// the whole call.
void TKestExec::HandleException(uint32_t ProcNo, uint32_t Position, TKeException Code, std::string_view Param) {
  if (Code != ErNoError && FLimitHit) return;  // the run ended on a budget: that record stays
  if (Code != ErNoError && FStatus == isRunning && FMemoryManager.Budget().Exceeded) {
    // The failure comes from a refused memory charge: the budget ends the run.
    detail::TKeInterp(*this).EndByLimit("memory");
    return;
  }
  FExceptionProcNo = ProcNo;
  FExceptionPos = Position;
  FExceptionCode = Code;
  FExceptionParam.assign(Param);
  if (Code == ErNoError || FStatus != isRunning) return;
  if (FInHostCall) {
    FRaiseDeferred = true;
    return;
  }
  detail::TKeInterp(*this).RaisePending();
}

}  // namespace kest
