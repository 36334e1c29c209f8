// Compiler messages: the records the compiler leaves about a script (errors,
// warnings, hints), the list that owns them, and their one-line text form.
//
// Texts are Windows-1251 bytes (most are Russian); convert them with
// Cp1251ToUtf8 before showing them to a person.
//
// Position rule: a new message's Position is the start offset (TokenPos) of
// the current token of the parser the list was given, 0 when the parser is
// past the end or no parser was given. Positions are byte offsets into the
// source text. Where another place is meant (a lexical error's offset, a
// declaration position), the caller overwrites Position on the returned
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/language.h"

namespace kest {

class TKePascalParser;

enum TKestMessageType : uint8_t {
  mtWarning = 0,
  mtError = 1,
  mtHint = 2,
};

// The message tables, one row a code:
//   X(Name, Code, Text, After, EnglishText, EnglishAfter)
// The line of a code is Text, then (when After is not null) Param and After.
// Text and After are the defined texts, Windows-1251 bytes; EnglishText and
// EnglishAfter the English catalogue (ASCII), shown with lgEnglish. Codes
// count up from 0 in row order (checked below); a row without its English
// pair does not compile.
#define KEST_COMPILER_ERRORS(X)                                                                                          \
  X(ceUnknownIdentifier, 0, /* Неизвестный идентификатор '…' -- P: the name */                 \
    "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0 '", "'",          \
    "Unknown identifier '", "'")                                                                                         \
  X(ceIdentifierExpected, 1, /* Ожидается идентификатор */                                         \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0", nullptr,                \
    "Identifier expected", nullptr)                                                                                      \
  X(ceCommentError, 2, /* Ошибка Комментария */                                                         \
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xCA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xFF", nullptr, "Comment error", nullptr)          \
  X(ceStringError, 3, /* Строковая ошибка */                                                              \
    "\xD1\xF2\xF0\xEE\xEA\xEE\xE2\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0", nullptr, "String error", nullptr)                   \
  X(ceCharError, 4, /* Символьная ошибка */                                                              \
    "\xD1\xE8\xEC\xE2\xEE\xEB\xFC\xED\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0", nullptr, "Character error", nullptr)            \
  X(ceSyntaxError, 5, /* Синтаксическа ошибка */                                                      \
    "\xD1\xE8\xED\xF2\xE0\xEA\xF1\xE8\xF7\xE5\xF1\xEA\xE0 \xEE\xF8\xE8\xE1\xEA\xE0", nullptr, "Syntax error", nullptr)   \
  X(ceUnexpectedEndOfFile, 6, /* Неожиданный конец файла */                                         \
    "\xCD\xE5\xEE\xE6\xE8\xE4\xE0\xED\xED\xFB\xE9 \xEA\xEE\xED\xE5\xF6 \xF4\xE0\xE9\xEB\xE0", nullptr,                   \
    "Unexpected end of file", nullptr)                                                                                   \
  X(ceSemicolonExpected, 7, /* Ожидается < ; > */                                                               \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ; >", nullptr, "< ; > expected", nullptr)                                    \
  X(ceBeginExpected, 8, /* Ожидается  < BEGIN > */                                                              \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF  < BEGIN >", nullptr, "< BEGIN > expected", nullptr)                           \
  X(cePeriodExpected, 9, /* Ожидается < . > */                                                                  \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < . >", nullptr, "< . > expected", nullptr)                                    \
  X(ceDuplicateIdentifier, 10, /* Дублирующий идентификатор '…' -- P: the name */              \
    "\xC4\xF3\xE1\xEB\xE8\xF0\xF3\xFE\xF9\xE8\xE9 \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0 '", "'",          \
    "Duplicate identifier '", "'")                                                                                       \
  X(ceColonExpected, 11, /* Ожидается < : > */                                                                  \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < : >", nullptr, "< : > expected", nullptr)                                    \
  X(ceUnknownType, 12, /* Не известный тип '…' -- P: the type name */                                    \
    "\xCD\xE5 \xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xF2\xE8\xEF '", "'", "Unknown type '", "'")                          \
  X(ceCloseRoundExpected, 13, /* Ожидается < ) > */                                                             \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ) >", nullptr, "< ) > expected", nullptr)                                    \
  X(ceTypeMismatch, 14, /* Несоответствие типов */                                                    \
    "\xCD\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xF2\xE8\xEF\xEE\xE2", nullptr, "Type mismatch",           \
    nullptr)                                                                                                             \
  X(ceInternalError, 15, /* Внутренняя ошибка (…) -- P: a five-character check code such as "0001B" */ \
    "\xC2\xED\xF3\xF2\xF0\xE5\xED\xED\xFF\xFF \xEE\xF8\xE8\xE1\xEA\xE0 (", ")", "Internal error (", ")")                 \
  X(ceAssignmentExpected, 16, /* Ожидается присвоение */                                              \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xEF\xF0\xE8\xF1\xE2\xEE\xE5\xED\xE8\xE5", nullptr, "Assignment expected",     \
    nullptr)                                                                                                             \
  X(ceThenExpected, 17, /* Ожидается < THEN > */                                                                \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < THEN >", nullptr, "< THEN > expected", nullptr)                              \
  X(ceDoExpected, 18, /* Ожидается < DO > */                                                                    \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < DO >", nullptr, "< DO > expected", nullptr)                                  \
  X(ceNoResult, 19, /* Не результата */                                                                      \
    "\xCD\xE5 \xF0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xE0", nullptr, "No result", nullptr)                                  \
  X(ceOpenRoundExpected, 20, /* Ожидается < ( > */                                                              \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ( >", nullptr, "< ( > expected", nullptr)                                    \
  X(ceCommaExpected, 21, /* Ожидается < , > */                                                                  \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < , >", nullptr, "< , > expected", nullptr)                                    \
  X(ceToExpected, 22, /* Ожидается < TO > */                                                                    \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < TO >", nullptr, "< TO > expected", nullptr)                                  \
  X(ceEqualExpected, 23, /* Ожидается < = > */                                                                  \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < = >", nullptr, "< = > expected", nullptr)                                    \
  X(ceOfExpected, 24, /* Ожидается < OF > */                                                                    \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < OF >", nullptr, "< OF > expected", nullptr)                                  \
  X(ceCloseBlockExpected, 25, /* Ожидается < ] > */                                                             \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ] >", nullptr, "< ] > expected", nullptr)                                    \
  X(ceVariableExpected, 26, /* Ожидается переменная */                                                \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xEF\xE5\xF0\xE5\xEC\xE5\xED\xED\xE0\xFF", nullptr, "Variable expected",       \
    nullptr)                                                                                                             \
  X(ceStringExpected, 27, /* Ожидается строка */                                                          \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xF1\xF2\xF0\xEE\xEA\xE0", nullptr, "String expected", nullptr)                \
  X(ceEndExpected, 28, /* Ожидается < END > */                                                                  \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < END >", nullptr, "< END > expected", nullptr)                                \
  X(ceLabelNotSet, 29, /* Метка '…' не установлена -- P: the label */                                \
    "\xCC\xE5\xF2\xEA\xE0 '", "' \xED\xE5 \xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xE0", "Label '", "' is not set")      \
  X(ceNotInLoop, 30, /* Вне цикла (Not in a loop) */                                                             \
    "\xC2\xED\xE5 \xF6\xE8\xEA\xEB\xE0 (Not in a loop)", nullptr, "Not in a loop", nullptr)                              \
  X(ceInvalidJump, 31, /* Недействительный переход */                                             \
    "\xCD\xE5\xE4\xE5\xE9\xF1\xF2\xE2\xE8\xF2\xE5\xEB\xFC\xED\xFB\xE9 \xEF\xE5\xF0\xE5\xF5\xEE\xE4", nullptr,            \
    "Invalid jump", nullptr)                                                                                             \
  X(ceOpenBlockExpected, 32, /* Ожидается < [ > */                                                              \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < [ >", nullptr, "< [ > expected", nullptr)                                    \
  X(ceWriteOnlyProperty, 33, "Write-only property", nullptr, "Write-only property", nullptr)                             \
  X(ceReadOnlyProperty, 34, "Read-only property", nullptr, "Read-only property", nullptr)                                \
  X(ceClassTypeExpected, 35, /* Ожидается тип класса */                                                \
    "\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xF2\xE8\xEF \xEA\xEB\xE0\xF1\xF1\xE0", nullptr, "Class type expected",        \
    nullptr)                                                                                                             \
  X(ceCustomError, 36, "", "", /* P is the whole text */                                                                 \
    "", "")                                                                                                              \
  X(ceDivideByZero, 37, /* Деление на ноль */                                                               \
    "\xC4\xE5\xEB\xE5\xED\xE8\xE5 \xED\xE0 \xED\xEE\xEB\xFC", nullptr, "Division by zero", nullptr)                      \
  X(ceMathError, 38, /* Математическая ошибка */                                                     \
    "\xCC\xE0\xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0", nullptr, "Math error",          \
    nullptr)                                                                                                             \
  X(ceUnresolvedDeclaration, 39, /* Неразрешенное объявление … -- P: the procedure name */      \
    "\xCD\xE5\xF0\xE0\xE7\xF0\xE5\xF8\xE5\xED\xED\xEE\xE5 \xEE\xE1\xFA\xFF\xE2\xEB\xE5\xED\xE8\xE5 ", "",                \
    "Unresolved declaration ", "")

#define KEST_COMPILER_WARNINGS(X)                                                                                     \
  X(cwConstantResult, 0, "Calculation always evaluates to ", "", /* P: "True" or "False" */                           \
    "Calculation always evaluates to ", "")                                                                           \
  X(cwIsNotNeeded, 1, "", " is not needed", /* P: "\"True and\"", "\"and True\"", "\"False or\"" or "\"or False\"" */ \
    "", " is not needed")                                                                                             \
  X(cwCustomWarning, 2, "", "", /* P is the whole text */                                                             \
    "", "")

#define KEST_COMPILER_HINTS(X)                                                                                                            \
  X(chVariableNotUsed, 0, /* Переменная '…' нигде не используется -- P: the variable name (or "RESULT") */ \
    "\xCF\xE5\xF0\xE5\xEC\xE5\xED\xED\xE0\xFF '",                                                                                         \
    "' \xED\xE8\xE3\xE4\xE5 \xED\xE5 \xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF", "Variable '",                                     \
    "' is never used")                                                                                                                    \
  X(chFunctionNotUsed, 1, /* Функция '…' нигде не используется -- P: the function name; for hosts */          \
    "\xD4\xF3\xED\xEA\xF6\xE8\xFF '",                                                                                                     \
    "' \xED\xE8\xE3\xE4\xE5 \xED\xE5 \xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF", "Function '",                                     \
    "' is never used")                                                                                                                    \
  X(chCustomHint, 2, "", "", /* P is the whole text */                                                                                    \
    "", "")

#define KEST_MESSAGE_CODE(Name, Code, Text, After, EnglishText, EnglishAfter) Name = Code,

// Codes of mtError messages.
enum TKestErrorCode : uint8_t { KEST_COMPILER_ERRORS(KEST_MESSAGE_CODE) };
// Codes of mtWarning messages.
enum TKestWarningCode : uint8_t { KEST_COMPILER_WARNINGS(KEST_MESSAGE_CODE) };
// Codes of mtHint messages.
enum TKestHintCode : uint8_t { KEST_COMPILER_HINTS(KEST_MESSAGE_CODE) };

#undef KEST_MESSAGE_CODE

namespace detail {
#define KEST_MESSAGE_ROW_CODE(Name, Code, Text, After, EnglishText, EnglishAfter) Code,
inline constexpr int kCompilerErrorRowCodes[] = {KEST_COMPILER_ERRORS(KEST_MESSAGE_ROW_CODE)};
inline constexpr int kWarningRowCodes[] = {KEST_COMPILER_WARNINGS(KEST_MESSAGE_ROW_CODE)};
inline constexpr int kHintRowCodes[] = {KEST_COMPILER_HINTS(KEST_MESSAGE_ROW_CODE)};
#undef KEST_MESSAGE_ROW_CODE

template <size_t N>
constexpr bool CodesCountFromZero(const int (&Codes)[N]) {
  for (size_t I = 0; I < N; ++I)
    if (Codes[I] != static_cast<int>(I)) return false;
  return true;
}
static_assert(CodesCountFromZero(kCompilerErrorRowCodes), "error rows must be in code order, without gaps");
static_assert(CodesCountFromZero(kWarningRowCodes), "warning rows must be in code order, without gaps");
static_assert(CodesCountFromZero(kHintRowCodes), "hint rows must be in code order, without gaps");
}  // namespace detail

constexpr uint8_t kLastErrorCode = std::size(kest::detail::kCompilerErrorRowCodes) - 1;
constexpr uint8_t kLastWarningCode = std::size(kest::detail::kWarningRowCodes) - 1;
constexpr uint8_t kLastHintCode = std::size(kest::detail::kHintRowCodes) - 1;

// One message. MessageType and Code are plain bytes so that any value can be
// stored; MessageToString gives every value a text.
struct TKestPascalCompilerMessage {
  std::string UnitName;           // empty from the compiler; a host may fill it
  std::string Param;              // text inserted into the message
  uint32_t Position = 0;          // source byte offset the message refers to
  uint8_t MessageType = mtError;  // a TKestMessageType
  uint8_t Code = 0;               // a TKestErrorCode, TKestWarningCode or TKestHintCode
};

// The message as one line:
//   "[Warning] " | "[Error] " | "[Hint] "  +  UnitName  +  ": "  +  text
// where text is the code's text with Param filled in. An unknown message type
// gives "Unknown message"; unknown codes give "Неизвестная ошибка" (errors),
// an empty text (warnings), "Unknown hint" (hints). Language picks the
// catalogue: lgDefault the defined texts, lgEnglish the English ones ("Unknown
// error" for an unknown error code); prefixes and the fallbacks of unknown
// types are the same in both.
std::string MessageToString(const TKestPascalCompilerMessage& Msg, kest::TKestLanguage Language = kest::lgDefault);

// Only the text part of MessageToString (no prefix, no unit name); empty for
// an unknown message type.
std::string MessageText(uint8_t MessageType, uint8_t Code, std::string_view Param,
                        kest::TKestLanguage Language = kest::lgDefault);

// The compiler's message list (FMessages). Owns its messages; order is
// creation order. A record returned by Make* or GetMessage stays at the same
// address until Clear or the list's destruction.
class TKestMessageList {
 public:
  // PositionSource: the parser whose current token positions new messages;
  // not owned, may be null (positions are then 0). It must outlive the list
  // or be replaced first.
  explicit TKestMessageList(const TKePascalParser* PositionSource = nullptr) : FPositionSource(PositionSource) {}
  TKestMessageList(const TKestMessageList&) = delete;
  TKestMessageList& operator=(const TKestMessageList&) = delete;

  void SetPositionSource(const TKePascalParser* PositionSource) { FPositionSource = PositionSource; }

  // Append a message of that type, positioned by the position rule, and
  // answer it (never null; owned by the list).
  TKestPascalCompilerMessage* MakeError(std::string_view UnitName, TKestErrorCode Code, std::string_view Param);
  TKestPascalCompilerMessage* MakeWarning(std::string_view UnitName, TKestWarningCode Code, std::string_view Param);
  TKestPascalCompilerMessage* MakeHint(std::string_view UnitName, TKestHintCode Code, std::string_view Param);

  uint32_t Count() const { return static_cast<uint32_t>(FItems.size()); }
  // The message at Index, or null out of range.
  TKestPascalCompilerMessage* GetMessage(uint32_t Index) const {
    return Index < FItems.size() ? FItems[Index].get() : nullptr;
  }
  // Disposes every message.
  void Clear() { FItems.clear(); }

 private:
  TKestPascalCompilerMessage* Append(std::string_view UnitName, uint8_t Type, uint8_t Code, std::string_view Param);

  const TKePascalParser* FPositionSource;
  std::vector<std::unique_ptr<TKestPascalCompilerMessage>> FItems;
};

}  // namespace kest
