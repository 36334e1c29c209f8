// The script's view of the executor's error state: raising, re-raising and
// reading the error being handled.
//
// Script enumeration values arrive as 32-bit numbers; an error code is their
// low byte (the executor's codes are one byte).
#include <string>

#include "stdlib/stdlib_internal.h"

namespace kest {

namespace {

TKeException CodeArg(const TStdCall& C, uint32_t Index) {
  return static_cast<TKeException>(GetUInt(C.Stack, Index) & 0xFF);
}

}  // namespace

// RaiseLastException -- the recorded error raised again, unchanged; nothing
// happens when none is recorded.
bool StdRaiseLastException(const TStdCall& C) {
  TKestExec& E = *C.Caller;
  const std::string Param = E.ExceptionParam();  // HandleException overwrites the original
  E.HandleException(E.ExceptionProcNo(), E.ExceptionPos(), E.ExceptionCode(), Param);
  return true;
}

// RaiseException(Ex: TKeException; Param: string) -- raised at the calling
// instruction; ErNoError only records.
bool StdRaiseException(const TStdCall& C) {
  const std::string Param(StringArg(C, C.ProcArg(1)));
  C.Caller->RaiseError(CodeArg(C, C.ProcArg(0)), Param);
  return true;
}

bool StdExceptionType(const TStdCall& C) {
  SetInt(C.Stack, C.Result(), C.Caller->ExceptionCode());
  return true;
}

bool StdExceptionParam(const TStdCall& C) {
  StoreString(C, C.Result(), C.Caller->ExceptionParam());
  return true;
}

bool StdExceptionProc(const TStdCall& C) {
  SetInt(C.Stack, C.Result(), static_cast<int32_t>(C.Caller->ExceptionProcNo()));
  return true;
}

bool StdExceptionPos(const TStdCall& C) {
  SetInt(C.Stack, C.Result(), static_cast<int32_t>(C.Caller->ExceptionPos()));
  return true;
}

// ExceptionToString(er: TKeException; Param: string): string
bool StdExceptionToString(const TStdCall& C) {
  StoreString(C, C.Result(), ErrorToString(CodeArg(C, C.FuncArg(0)), StringArg(C, C.FuncArg(1))));
  return true;
}

}  // namespace kest
