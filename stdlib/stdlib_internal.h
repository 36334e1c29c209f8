// Internals of the standard library: the call frame a routine sees, the
// shared argument helpers and the routines behind the dispatcher.
#pragma once

#include <cstdint>
#include <string_view>

#include "exec/kest_exec.h"

namespace kest {

// One call of a library routine: the executor and its stack, laid out as for
// every host routine (TKestProc): with n entries, a function's result is at
// n-1 and its first argument at n-2; a procedure's first argument is at n-1.
// An index below the stack wraps to a huge one, which reads as a missing
// entry (a value of the wrong kind).
struct TStdCall {
  TKestExec* Caller;
  TKeList* Stack;

  uint32_t Count() const { return Stack->Count(); }
  uint32_t Result() const { return Count() - 1; }
  uint32_t FuncArg(uint32_t I) const { return Count() - 2 - I; }
  uint32_t ProcArg(uint32_t I) const { return Count() - 1 - I; }
  TKeValue* Value(uint32_t Index) const { return static_cast<TKeValue*>(Stack->GetItem(Index)); }
};

// A routine behind the dispatcher. Answers false for an argument of the wrong
// kind; an error of its own is raised and answered with true.
using TStdHandler = bool (*)(const TStdCall& C);

// ---- Shared helpers (register.cpp) --------------------------------------------
// The value at Index if it is a String, else null.
TKeValue* StringValue(const TStdCall& C, uint32_t Index);
// The bytes of the String at Index without copying ("" for any other kind).
// Valid while that value is unchanged.
std::string_view StringArg(const TStdCall& C, uint32_t Index);
// Stores S into the String at Index (other kinds are left unchanged, as
// SetString does). Throws std::bad_alloc when S cannot be stored; the
// dispatcher turns that into erOutOfMemory.
void StoreString(const TStdCall& C, uint32_t Index, std::string_view S);
// Whether a string of Length bytes may be made: not longer than the longest
// string and within the run's memory budget. Otherwise raises erOutOfMemory
// (the run then ends on the budget that refused it) and answers false,
// before a routine builds the bytes.
bool StringFits(const TStdCall& C, int64_t Length);
// Raises erCustomError with Text and answers true (the routine's answer).
bool RaiseCustom(const TStdCall& C, const char* Text);

// The texts of the library's own errors.
inline constexpr const char* kOutOfStringRange = "Out Of String Range";
inline constexpr const char* kInvalidType = "Invalid Type";
inline constexpr const char* kFloatingPointException = "Floating Point Exception";

// ---- Routines behind the dispatcher, by file ------------------------------------
// strings.cpp
bool StdIntToStr(const TStdCall& C);
bool StdStrToInt(const TStdCall& C);
bool StdStrToIntDef(const TStdCall& C);
bool StdPos(const TStdCall& C);
bool StdCopy(const TStdCall& C);
bool StdDelete(const TStdCall& C);
bool StdInsert(const TStdCall& C);
bool StdStrGet(const TStdCall& C);
bool StdStrSet(const TStdCall& C);
bool StdUppercase(const TStdCall& C);
bool StdLowercase(const TStdCall& C);
bool StdTrim(const TStdCall& C);
bool StdLength(const TStdCall& C);
bool StdSetLength(const TStdCall& C);
bool StdPadl(const TStdCall& C);
bool StdPadr(const TStdCall& C);
bool StdPadz(const TStdCall& C);
bool StdReplicate(const TStdCall& C);
// numbers.cpp
bool StdSin(const TStdCall& C);
bool StdCos(const TStdCall& C);
bool StdSqrt(const TStdCall& C);
bool StdRound(const TStdCall& C);
bool StdTrunc(const TStdCall& C);
bool StdInt(const TStdCall& C);
bool StdPi(const TStdCall& C);
bool StdAbs(const TStdCall& C);
bool StdStrToFloat(const TStdCall& C);
bool StdFloatToStr(const TStdCall& C);
// variants.cpp
bool StdAssigned(const TStdCall& C);
// exceptions.cpp
bool StdRaiseLastException(const TStdCall& C);
bool StdRaiseException(const TStdCall& C);
bool StdExceptionType(const TStdCall& C);
bool StdExceptionParam(const TStdCall& C);
bool StdExceptionProc(const TStdCall& C);
bool StdExceptionPos(const TStdCall& C);
bool StdExceptionToString(const TStdCall& C);

// ---- The routines with their own entry (variants.cpp) ----------------------------
// VARGETTYPE (Ext1 0) and NULL (Ext1 1).
bool StdVariantProc(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool StdGetArrayLengthProc(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);
bool StdSetArrayLengthProc(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);

// ---- Text conversions the routines share (exposed for their tests) ---------------
// The integer syntax of strtoint:
//   blank* ( ['+'|'-'] digit+                              decimal, -2^31 .. 2^31-1
//          | ('$'|'x'|'X'|"0x"|"0X") hexdigit{1,8} )       the 32-bit pattern
// with nothing after the number. False (Value untouched) otherwise.
bool ScriptTextToInt(std::string_view S, int32_t& Value);
// The real syntax of StrToFloat:
//   ' '* ['+'|'-'] (digit+ ['.' digit*] | '.' digit+) [('e'|'E') ['+'|'-'] digit+]
// with nothing after the number, '.' whatever the locale. False (Value
// untouched) otherwise. A magnitude too large for Extended gives an
// infinity, one too small zero.
bool ScriptTextToReal(std::string_view S, long double& Value);
// E in fixed notation with 12 decimals ("3.140000000000"), rounded to
// nearest (ties to even), locale-independent; "NAN", "INF", "-INF" for the
// values that have no digits.
std::string ScriptRealToText(long double E);

}  // namespace kest
