// Run-time error codes and their texts.
//
// Every failure the executor detects, while loading or running a module, is
// one of these codes with an optional parameter text. Scripts see the same
// codes as the enumeration TKeException of the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/language.h"

namespace kest {

// How an error's parameter joins its text.
enum TKeErrorParam : uint8_t {
  epNone,        // not shown
  epImportName,  // appended up to its first byte below 32 (a declaration may follow the name)
  epAppend,      // appended
  epWhole,       // the text is the parameter itself
};

// The error table, one row a code, in code order (checked below):
//   X(Name, Code, Param, Text, EnglishText)
// Name is also the script's spelling (the enumeration TKeException).
// Text is the defined text, Windows-1251 bytes, compared by hosts and scripts
// and never to be corrected; EnglishText its English catalogue entry (ASCII).
#define KEST_ERRORS(X)                                                                                                                     \
  X(ErNoError, 0, epNone, "No Error", "No Error")                                                                                          \
  X(erCannotImport, 1, epImportName, /* Не могу импортировать */                                                        \
    "\xCD\xE5 \xEC\xEE\xE3\xF3 \xE8\xEC\xEF\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xE0\xF2\xFC ", "Cannot import ")                                   \
  X(erInvalidType, 2, epNone, /* Неверный тип */                                                                                \
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF2\xE8\xEF", "Invalid type")                                                                       \
  X(ErInternalError, 3, epNone, /* Внутренняя ошибка */                                                                    \
    "\xC2\xED\xF3\xF2\xF0\xE5\xED\xED\xFF\xFF \xEE\xF8\xE8\xE1\xEA\xE0", "Internal error")                                                 \
  X(erInvalidHeader, 4, epNone, /* Неверный заголовок */                                                                  \
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xE7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA", "Invalid header")                                             \
  X(erInvalidOpcode, 5, epNone, /* Неверный код операции */                                                             \
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xEA\xEE\xE4 \xEE\xEF\xE5\xF0\xE0\xF6\xE8\xE8", "Invalid opcode")                                    \
  X(erInvalidOpcodeParameter, 6, epNone, /* Не верный параметр кода операции */                                \
    "\xCD\xE5 \xE2\xE5\xF0\xED\xFB\xE9 \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 "                                                                  \
    "\xEA\xEE\xE4\xE0 \xEE\xEF\xE5\xF0\xE0\xF6\xE8\xE8",                                                                                   \
    "Invalid opcode parameter")                                                                                                            \
  X(erNoMainProc, 7, epNone, /* Нет процедуры Main */                                                                          \
    "\xCD\xE5\xF2 \xEF\xF0\xEE\xF6\xE5\xE4\xF3\xF0\xFB Main", "No Main procedure")                                                         \
  X(erOutOfGlobalVarsRange, 8, epNone, /* Выход за диапазон видимости Глобальных Переменных */ \
    "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED \xE2\xE8\xE4\xE8\xEC\xEE\xF1\xF2\xE8 "                                 \
    "\xC3\xEB\xEE\xE1\xE0\xEB\xFC\xED\xFB\xF5 \xCF\xE5\xF0\xE5\xEC\xE5\xED\xED\xFB\xF5",                                                   \
    "Out of global variables range")                                                                                                       \
  X(erOutOfProcRange, 9, epNone, /* Выход за диапазон видимости процедур */                                \
    "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED \xE2\xE8\xE4\xE8\xEC\xEE\xF1\xF2\xE8 "                                 \
    "\xEF\xF0\xEE\xF6\xE5\xE4\xF3\xF0",                                                                                                    \
    "Out of procedure range")                                                                                                              \
  X(ErOutOfRange, 10, epNone, /* Вне деапазона */                                                                              \
    "\xC2\xED\xE5 \xE4\xE5\xE0\xEF\xE0\xE7\xEE\xED\xE0", "Out of range")                                                                   \
  X(erOutOfStackRange, 11, epNone, /* Выход за границы стека */                                                         \
    "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xE3\xF0\xE0\xED\xE8\xF6\xFB \xF1\xF2\xE5\xEA\xE0", "Out of stack range")                               \
  X(ErTypeMismatch, 12, epNone, /* Несоответсвие типов */                                                                \
    "\xCD\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xE2\xE8\xE5 \xF2\xE8\xEF\xEE\xE2", "Type mismatch")                                          \
  X(erUnexpectedEof, 13, epNone, /* Неожиданный конец файла */                                                        \
    "\xCD\xE5\xEE\xE6\xE8\xE4\xE0\xED\xED\xFB\xE9 \xEA\xEE\xED\xE5\xF6 \xF4\xE0\xE9\xEB\xE0",                                              \
    "Unexpected end of file")                                                                                                              \
  X(erVersionError, 14, epNone, /* Ошибочная версия */                                                                      \
    "\xCE\xF8\xE8\xE1\xEE\xF7\xED\xE0\xFF \xE2\xE5\xF0\xF1\xE8\xFF", "Wrong version")                                                      \
  X(ErDivideByZero, 15, epNone, /* Деление на ноль */                                                                         \
    "\xC4\xE5\xEB\xE5\xED\xE8\xE5 \xED\xE0 \xED\xEE\xEB\xFC", "Division by zero")                                                          \
  X(ErMathError, 16, epNone, /* Мтематическая ошибка */                                                                 \
    "\xCC\xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0", "Math error")                                         \
  X(erCouldNotCallProc, 17, epNone, /* Не могу вызывать процедуру */                                                \
    "\xCD\xE5 \xEC\xEE\xE3\xF3 \xE2\xFB\xE7\xFB\xE2\xE0\xF2\xFC \xEF\xF0\xEE\xF6\xE5\xE4\xF3\xF0\xF3",                                     \
    "Could not call procedure")                                                                                                            \
  X(erOutofRecordRange, 18, epNone, /* Выход за пределы полей записи */                                           \
    "\xC2\xFB\xF5\xEE\xE4 \xE7\xE0 \xEF\xF0\xE5\xE4\xE5\xEB\xFB \xEF\xEE\xEB\xE5\xE9 \xE7\xE0\xEF\xE8\xF1\xE8",                            \
    "Out of record range")                                                                                                                 \
  X(erOutOfMemory, 19, epNone, /* Не хватает памяти */                                                                      \
    "\xCD\xE5 \xF5\xE2\xE0\xF2\xE0\xE5\xF2 \xEF\xE0\xEC\xFF\xF2\xE8", "Out of memory")                                                     \
  X(erException, 20, epAppend, "Exception: ", "Exception: ")                                                                               \
  X(erNullPointerException, 21, epNone, "Null Pointer Exception", "Null Pointer Exception")                                                \
  X(erNullVariantError, 22, epNone, "Null variant error", "Null variant error")                                                            \
  X(erCustomError, 23, epWhole, "", "")                                                                                                    \
  X(erLimitExceeded, 24, epAppend, "Limit exceeded: ", "Limit exceeded: ")

enum TKeException : uint8_t {
#define KEST_ERROR_ENUM(Name, Code, Param, Text, EnglishText) Name = Code,
  KEST_ERRORS(KEST_ERROR_ENUM)
#undef KEST_ERROR_ENUM
};

namespace detail {
#define KEST_ERROR_ROW_CODE(Name, Code, Param, Text, EnglishText) Code,
inline constexpr int kExceptionRowCodes[] = {KEST_ERRORS(KEST_ERROR_ROW_CODE)};
#undef KEST_ERROR_ROW_CODE

constexpr bool ErrorCodesCountFromZero() {
  for (size_t I = 0; I < std::size(kExceptionRowCodes); ++I)
    if (kExceptionRowCodes[I] != static_cast<int>(I)) return false;
  return true;
}
static_assert(ErrorCodesCountFromZero(), "error rows must be in code order, without gaps");
}  // namespace detail

constexpr uint8_t kLastException = std::size(kest::detail::kExceptionRowCodes) - 1;
static_assert(kLastException < 128, "the top bit of a code is ignored");

// The text of an error, in Windows-1251 bytes (convert with Cp1251ToUtf8
// before showing it), or with lgEnglish its English text. The top bit of
// Code is ignored; codes past the table give "Unknown error".
std::string ErrorToString(uint8_t Code, std::string_view Param, kest::TKestLanguage Language = kest::lgDefault);

// The name of a code as scripts spell it ("ErDivideByZero"); "" if unknown.
const char* ExceptionName(uint8_t Code);

}  // namespace kest
