// Run-time registration: the table of names and Ext1 numbers, the shared
// dispatcher and the argument helpers every routine uses.
#include <array>
#include <new>
#include <stdexcept>

#include "stdlib/kest_stdlib.h"
#include "stdlib/stdlib_internal.h"

namespace kest {

namespace {

// One name served by the dispatcher. Ext1 is the number the module's
// import is bound with; two names may share one (REPLICATE, STRINGOFCHAR).
struct TStdRoutine {
  const char* Name;
  uint8_t Ext1;
  TStdHandler Handler;
};

constexpr TStdRoutine kStdRoutines[] = {
    {"INTTOSTR", 0, StdIntToStr},
    {"STRTOINT", 1, StdStrToInt},
    {"STRTOINTDEF", 2, StdStrToIntDef},
    {"POS", 3, StdPos},
    {"COPY", 4, StdCopy},
    {"DELETE", 5, StdDelete},
    {"INSERT", 6, StdInsert},
    {"STRGET", 7, StdStrGet},
    {"STRSET", 8, StdStrSet},
    // 9 is unused: the dispatcher answers false for it.
    {"UPPERCASE", 10, StdUppercase},
    {"LOWERCASE", 11, StdLowercase},
    {"TRIM", 12, StdTrim},
    {"LENGTH", 13, StdLength},
    {"SETLENGTH", 14, StdSetLength},
    {"SIN", 15, StdSin},
    {"COS", 16, StdCos},
    {"SQRT", 17, StdSqrt},
    {"ROUND", 18, StdRound},
    {"TRUNC", 19, StdTrunc},
    {"INT", 20, StdInt},
    {"PI", 21, StdPi},
    {"ABS", 22, StdAbs},
    {"STRTOFLOAT", 23, StdStrToFloat},
    {"FLOATTOSTR", 24, StdFloatToStr},
    {"PADL", 25, StdPadl},
    {"PADR", 26, StdPadr},
    {"PADZ", 27, StdPadz},
    {"REPLICATE", 28, StdReplicate},
    {"STRINGOFCHAR", 28, StdReplicate},
    {"!ASSIGNED", 29, StdAssigned},
    {"RAISELASTEXCEPTION", 30, StdRaiseLastException},
    {"RAISEEXCEPTION", 31, StdRaiseException},
    {"EXCEPTIONTYPE", 32, StdExceptionType},
    {"EXCEPTIONPARAM", 33, StdExceptionParam},
    {"EXCEPTIONPROC", 34, StdExceptionProc},
    {"EXCEPTIONPOS", 35, StdExceptionPos},
    {"EXCEPTIONTOSTRING", 36, StdExceptionToString},
};

// The dispatcher's handler per Ext1, derived from the table above.
constexpr size_t kDispatchSize = 37;
constexpr std::array<TStdHandler, kDispatchSize> MakeDispatchTable() {
  std::array<TStdHandler, kDispatchSize> T{};
  for (const TStdRoutine& R : kStdRoutines) T[R.Ext1] = R.Handler;
  return T;
}
constexpr std::array<TStdHandler, kDispatchSize> kDispatch = MakeDispatchTable();

// The one TKestProc behind every name of kStdRoutines. Routines build their
// results in std::string and KeStr buffers; running out of memory there is
// the script's error erOutOfMemory, not an exception through the executor.
bool StdDispatch(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  const uintptr_t No = reinterpret_cast<uintptr_t>(Proc->Ext1);
  if (No >= kDispatch.size() || !kDispatch[No] || !Stack) return false;
  const TStdCall C{Caller, Stack};
  try {
    return kDispatch[No](C);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {}
  Caller->RaiseError(erOutOfMemory);
  return true;
}

void* Ext(uintptr_t N) { return reinterpret_cast<void*>(N); }

}  // namespace

TKeValue* StringValue(const TStdCall& C, uint32_t Index) {
  TKeValue* V = C.Value(Index);
  return V && V->Base == btString ? V : nullptr;
}

std::string_view StringArg(const TStdCall& C, uint32_t Index) {
  const TKeValue* V = StringValue(C, Index);
  return V ? KeStrView(V->Str) : std::string_view();
}

void StoreString(const TStdCall& C, uint32_t Index, std::string_view S) {
  if (TKeValue* V = StringValue(C, Index)) KeStrAssign(V->Str, S);
}

bool StringFits(const TStdCall& C, int64_t Length) {
  if (Length <= 0) return true;
  const uint64_t N = static_cast<uint64_t>(Length);
  if (N <= kMaxStrLength) {
    TKeMemoryBudget& Budget = C.Caller->MemoryManager().Budget();
    if (Budget.Fits(N)) return true;
    Budget.Exceeded = true;
  }
  C.Caller->RaiseError(erOutOfMemory);
  return false;
}

bool RaiseCustom(const TStdCall& C, const char* Text) {
  C.Caller->RaiseError(erCustomError, Text);
  return true;
}

void RegisterStandardLibrary(TKestExec& Exec) {
  for (const TStdRoutine& R : kStdRoutines) {
    TRegisteredProc* Rec = Exec.RegisterFunctionName(R.Name, StdDispatch, Ext(R.Ext1), nullptr);
    // A name the host registered first stays the host's, unmarked.
    if (Rec && R.Handler == StdStrGet) Rec->Builtin = kbStrGet;
    if (Rec && R.Handler == StdLength) Rec->Builtin = kbLength;
  }
  Exec.RegisterFunctionName("VARGETTYPE", StdVariantProc, Ext(0), nullptr);
  Exec.RegisterFunctionName("NULL", StdVariantProc, Ext(1), nullptr);
  if (TRegisteredProc* Rec = Exec.RegisterFunctionName("GETARRAYLENGTH", StdGetArrayLengthProc, nullptr, nullptr))
    Rec->Builtin = kbGetArrayLength;
  Exec.RegisterFunctionName("SETARRAYLENGTH", StdSetArrayLengthProc, nullptr, nullptr);
}

}  // namespace kest
