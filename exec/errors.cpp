// Run-time error texts and the error state of the executor: ErrorToString,
// ExceptionName, RaiseError and HandleException.
//
// The Russian texts are kept as Windows-1251 bytes (the engine's own code
// page); the comment beside each shows it in readable form. Their spelling is
// the engine's own and must not be corrected: hosts and scripts compare them.
#include <string>

#include "exec/kest_errors.h"
#include "exec/kest_exec.h"

namespace {

// Index: the error code. Entry 1 is followed by the parameter, 20 prefixes it,
// 23 is the parameter itself (see ErrorToString).
const char* const kErrorTexts[kLastRuntimeError + 1] = {
    "No Error",
    // Не могу импортировать (followed by the import name)
    "\xCD\xE5 \xEC\xEE\xE3\xF3 \xE8\xEC\xEF\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xE0\xF2\xFC ",
    // Неверный тип
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF2\xE8\xEF",
    // Внутренняя ошибка
    "\xC2\xED\xF3\xF2\xF0\xE5\xED\xED\xFF\xFF \xEE\xF8\xE8\xE1\xEA\xE0",
    // Неверный заголовок
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xE7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA",
    // Неверный код операции
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xEA\xEE\xE4 \xEE\xEF\xE5\xF0\xE0\xF6\xE8\xE8",
    // Не верный параметр кода операции
    "\xCD\xE5 \xE2\xE5\xF0\xED\xFB\xE9 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 \xEA\xEE\xE4\xE0 "
    "\xEE\xEF\xE5\xF0\xE0\xF6\xE8\xE8",
    // Нет процедуры Main
    "\xCD\xE5\xF2 \xEF\xF0\xEE\xF6\xE5\xE4\xF3\xF0\xFB Main",
    // Выход за диапазон видимости Глобальных Переменных
    "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED \xE2\xE8\xE4\xE8\xEC\xEE"
    "\xF1\xF2\xE8 \xC3\xEB\xEE\xE1\xE0\xEB\xFC\xED\xFB\xF5 \xCF\xE5\xF0\xE5\xEC\xE5\xED\xED"
    "\xFB\xF5",
    // Выход за диапазон видимости процедур
    "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED \xE2\xE8\xE4\xE8\xEC\xEE"
    "\xF1\xF2\xE8 \xEF\xF0\xEE\xF6\xE5\xE4\xF3\xF0",
    // Вне деапазона
    "\xC2\xED\xE5 \xE4\xE5\xE0\xEF\xE0\xE7\xEE\xED\xE0",
    // Выход за границы стека
    "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xE3\xF0\xE0\xED\xE8\xF6\xFB \xF1\xF2\xE5\xEA\xE0",
    // Несоответсвие типов
    "\xCD\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xE2\xE8\xE5 \xF2\xE8\xEF\xEE\xE2",
    // Неожиданный конец файла
    "\xCD\xE5\xEE\xE6\xE8\xE4\xE0\xED\xED\xFB\xE9 \xEA\xEE\xED\xE5\xF6 \xF4\xE0\xE9\xEB\xE0",
    // Ошибочная версия
    "\xCE\xF8\xE8\xE1\xEE\xF7\xED\xE0\xFF \xE2\xE5\xF0\xF1\xE8\xFF",
    // Деление на ноль
    "\xC4\xE5\xEB\xE5\xED\xE8\xE5 \xED\xE0 \xED\xEE\xEB\xFC",
    // Мтематическая ошибка
    "\xCC\xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0",
    // Не могу вызывать процедуру
    "\xCD\xE5 \xEC\xEE\xE3\xF3 \xE2\xFB\xE7\xFB\xE2\xE0\xF2\xFC \xEF\xF0\xEE\xF6\xE5\xE4\xF3"
    "\xF0\xF3",
    // Выход за пределы полей записи
    "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xEF\xF0\xE5\xE4\xE5\xEB\xFB \xEF\xEE\xEB\xE5\xE9 \xE7\xE0"
    "\xEF\xE8\xF1\xE8",
    // Не хватает памяти
    "\xCD\xE5 \xF5\xE2\xE0\xF2\xE0\xE5\xF2 \xEF\xE0\xEC\xFF\xF2\xE8",
    "Exception: ",
    "Null Pointer Exception",
    "Null variant error",
    "",  // erCustomError: the parameter alone
    "Limit exceeded: ",  // erLimitExceeded, followed by the limit's name
};

const char* const kExceptionNames[kLastRuntimeError + 1] = {
    "ErNoError",           "erCannotImport",         "erInvalidType",
    "ErInternalError",     "erInvalidHeader",        "erInvalidOpcode",
    "erInvalidOpcodeParameter", "erNoMainProc",      "erOutOfGlobalVarsRange",
    "erOutOfProcRange",    "ErOutOfRange",           "erOutOfStackRange",
    "ErTypeMismatch",      "erUnexpectedEof",        "erVersionError",
    "ErDivideByZero",      "ErMathError",            "erCouldNotCallProc",
    "erOutofRecordRange",  "erOutOfMemory",          "erException",
    "erNullPointerException", "erNullVariantError",  "erCustomError",
    "erLimitExceeded",
};

// The import name in erCannotImport's parameter ends at its first control
// byte: a declaration may follow it after a separator.
std::string_view UpToControlByte(std::string_view S) {
  for (size_t I = 0; I < S.size(); ++I)
    if (static_cast<unsigned char>(S[I]) < 32) return S.substr(0, I);
  return S;
}

}  // namespace

std::string ErrorToString(uint8_t Code, std::string_view Param) {
  Code &= 0x7F;
  if (Code > kLastRuntimeError) return "Unknown error";
  std::string Text = kErrorTexts[Code];
  switch (Code) {
    case erCannotImport:
      Text.append(UpToControlByte(Param));
      break;
    case erException:
    case erLimitExceeded:
      Text.append(Param);
      break;
    case erCustomError:
      Text.assign(Param);
      break;
    default:
      break;
  }
  return Text;
}

const char* ExceptionName(uint8_t Code) { return Code <= kLastRuntimeError ? kExceptionNames[Code] : ""; }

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
    EndByLimit("memory");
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
  RaisePending();
}
