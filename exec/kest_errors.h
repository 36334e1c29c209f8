// Run-time error codes and their texts.
//
// Every failure the executor detects, while loading or running a module, is
// one of these codes with an optional parameter text. Scripts see the same
// codes as the enumeration TKeException of the standard library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum TKeException : uint8_t {
  ErNoError = 0,
  erCannotImport = 1,
  erInvalidType = 2,
  ErInternalError = 3,
  erInvalidHeader = 4,
  erInvalidOpcode = 5,
  erInvalidOpcodeParameter = 6,
  erNoMainProc = 7,
  erOutOfGlobalVarsRange = 8,
  erOutOfProcRange = 9,
  ErOutOfRange = 10,
  erOutOfStackRange = 11,
  ErTypeMismatch = 12,
  erUnexpectedEof = 13,
  erVersionError = 14,
  ErDivideByZero = 15,
  ErMathError = 16,
  erCouldNotCallProc = 17,
  erOutofRecordRange = 18,
  erOutOfMemory = 19,
  erException = 20,
  erNullPointerException = 21,
  erNullVariantError = 22,
  erCustomError = 23,
  erLimitExceeded = 24,  // a budget set on the executor ran out (parameter: which one)
};
// Last code of the scripts' enumeration TKeException.
constexpr uint8_t kLastException = erCustomError;
// Last code with a text of its own.
constexpr uint8_t kLastRuntimeError = erLimitExceeded;

// The text of an error, in Windows-1251 bytes (convert with Cp1251ToUtf8
// before showing it). The top bit of Code is ignored; codes 25..127 give
// "Unknown error".
std::string ErrorToString(uint8_t Code, std::string_view Param);

// The name of a code as scripts spell it ("ErDivideByZero"); "" if unknown.
const char* ExceptionName(uint8_t Code);
