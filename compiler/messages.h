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

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TKePascalParser;

enum TKestMessageType : uint8_t {
  mtWarning = 0,
  mtError = 1,
  mtHint = 2,
};

// Codes of mtError messages.
enum TKestErrorCode : uint8_t {
  ceUnknownIdentifier = 0,  // P = the name
  ceIdentifierExpected = 1,
  ceCommentError = 2,
  ceStringError = 3,
  ceCharError = 4,
  ceSyntaxError = 5,
  ceUnexpectedEndOfFile = 6,
  ceSemicolonExpected = 7,
  ceBeginExpected = 8,
  cePeriodExpected = 9,
  ceDuplicateIdentifier = 10,  // P = the name
  ceColonExpected = 11,
  ceUnknownType = 12,  // P = the type name
  ceCloseRoundExpected = 13,
  ceTypeMismatch = 14,
  ceInternalError = 15,  // P = a five-character check code such as "0001B"
  ceAssignmentExpected = 16,
  ceThenExpected = 17,
  ceDoExpected = 18,
  ceNoResult = 19,
  ceOpenRoundExpected = 20,
  ceCommaExpected = 21,
  ceToExpected = 22,
  ceEqualExpected = 23,
  ceOfExpected = 24,
  ceCloseBlockExpected = 25,
  ceVariableExpected = 26,
  ceStringExpected = 27,
  ceEndExpected = 28,
  ceLabelNotSet = 29,  // P = the label
  ceNotInLoop = 30,
  ceInvalidJump = 31,
  ceOpenBlockExpected = 32,
  ceWriteOnlyProperty = 33,
  ceReadOnlyProperty = 34,
  ceClassTypeExpected = 35,
  ceCustomError = 36,  // P is the whole text
  ceDivideByZero = 37,
  ceMathError = 38,
  ceUnresolvedDeclaration = 39,  // P = the procedure name
};
constexpr uint8_t kLastErrorCode = ceUnresolvedDeclaration;

// Codes of mtWarning messages.
enum TKestWarningCode : uint8_t {
  cwConstantResult = 0,  // P = "True" or "False"
  cwIsNotNeeded = 1,     // P = "\"True and\"", "\"and True\"", "\"False or\"" or "\"or False\""
  cwCustomWarning = 2,   // P is the whole text
};
constexpr uint8_t kLastWarningCode = cwCustomWarning;

// Codes of mtHint messages.
enum TKestHintCode : uint8_t {
  chVariableNotUsed = 0,  // P = the variable name (or "RESULT")
  chFunctionNotUsed = 1,  // P = the function name; for hosts
  chCustomHint = 2,       // P is the whole text
};
constexpr uint8_t kLastHintCode = chCustomHint;

// One message. MessageType and Code are plain bytes so that any value can be
// stored; MessageToString gives every value a text.
struct TKestPascalCompilerMessage {
  std::string UnitName;  // empty from the compiler; a host may fill it
  std::string Param;     // text inserted into the message
  uint32_t Position = 0;  // source byte offset the message refers to
  uint8_t MessageType = mtError;  // a TKestMessageType
  uint8_t Code = 0;  // a TKestErrorCode, TKestWarningCode or TKestHintCode
};

// The message as one line:
//   "[Warning] " | "[Error] " | "[Hint] "  +  UnitName  +  ": "  +  text
// where text is the code's text with Param filled in. An unknown message type
// gives "Unknown message"; unknown codes give "Неизвестная ошибка" (errors),
// an empty text (warnings), "Unknown hint" (hints).
std::string MessageToString(const TKestPascalCompilerMessage& Msg);

// Only the text part of MessageToString (no prefix, no unit name); empty for
// an unknown message type.
std::string MessageText(uint8_t MessageType, uint8_t Code, std::string_view Param);

// The compiler's message list (FMessages). Owns its messages; order is
// creation order. A record returned by Make* or GetMessage stays at the same
// address until Clear or the list's destruction.
class TKestMessageList {
 public:
  // PositionSource: the parser whose current token positions new messages;
  // not owned, may be null (positions are then 0). It must outlive the list
  // or be replaced first.
  explicit TKestMessageList(const TKePascalParser* PositionSource = nullptr)
      : FPositionSource(PositionSource) {}
  TKestMessageList(const TKestMessageList&) = delete;
  TKestMessageList& operator=(const TKestMessageList&) = delete;

  void SetPositionSource(const TKePascalParser* PositionSource) { FPositionSource = PositionSource; }

  // Append a message of that type, positioned by the position rule, and
  // answer it (never null; owned by the list).
  TKestPascalCompilerMessage* MakeError(std::string_view UnitName, TKestErrorCode Code,
                                        std::string_view Param);
  TKestPascalCompilerMessage* MakeWarning(std::string_view UnitName, TKestWarningCode Code,
                                          std::string_view Param);
  TKestPascalCompilerMessage* MakeHint(std::string_view UnitName, TKestHintCode Code,
                                       std::string_view Param);

  uint32_t Count() const { return static_cast<uint32_t>(FItems.size()); }
  // The message at Index, or null out of range.
  TKestPascalCompilerMessage* GetMessage(uint32_t Index) const {
    return Index < FItems.size() ? FItems[Index].get() : nullptr;
  }
  // Disposes every message.
  void Clear() { FItems.clear(); }

 private:
  TKestPascalCompilerMessage* Append(std::string_view UnitName, uint8_t Type, uint8_t Code,
                                     std::string_view Param);

  const TKePascalParser* FPositionSource;
  std::vector<std::unique_ptr<TKestPascalCompilerMessage>> FItems;
};
