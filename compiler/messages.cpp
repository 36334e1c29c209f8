// Message texts and the message list.
//
// Each text is a fixed part before the parameter and, for texts that embed
// the parameter, a fixed part after it; a null "after" part means the text
// takes no parameter. The Russian texts are Windows-1251 bytes, written as
// escapes so the source stays ASCII whatever the editor's encoding.

#include "compiler/messages.h"

#include "foundation/tokenizer.h"

namespace {

struct TMessageText {
  const char* Before;
  const char* After;  // null: Param is not shown
};

constexpr TMessageText kErrorTexts[kLastErrorCode + 1] = {
    {"\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0 '", "'"},  // ceUnknownIdentifier
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0", nullptr},  // ceIdentifierExpected
    {"\xCE\xF8\xE8\xE1\xEA\xE0 \xCA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xFF", nullptr},  // ceCommentError
    {"\xD1\xF2\xF0\xEE\xEA\xEE\xE2\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0", nullptr},  // ceStringError
    {"\xD1\xE8\xEC\xE2\xEE\xEB\xFC\xED\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0", nullptr},  // ceCharError
    {"\xD1\xE8\xED\xF2\xE0\xEA\xF1\xE8\xF7\xE5\xF1\xEA\xE0 \xEE\xF8\xE8\xE1\xEA\xE0", nullptr},  // ceSyntaxError
    {"\xCD\xE5\xEE\xE6\xE8\xE4\xE0\xED\xED\xFB\xE9 \xEA\xEE\xED\xE5\xF6 \xF4\xE0\xE9\xEB\xE0", nullptr},  // ceUnexpectedEndOfFile
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ; >", nullptr},  // ceSemicolonExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF  < BEGIN >", nullptr},  // ceBeginExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < . >", nullptr},  // cePeriodExpected
    {"\xC4\xF3\xE1\xEB\xE8\xF0\xF3\xFE\xF9\xE8\xE9 \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0 '", "'"},  // ceDuplicateIdentifier
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < : >", nullptr},  // ceColonExpected
    {"\xCD\xE5 \xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xF2\xE8\xEF '", "'"},  // ceUnknownType
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ) >", nullptr},  // ceCloseRoundExpected
    {"\xCD\xE5\xF1\xEE\xEE\xF2\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xF2\xE8\xEF\xEE\xE2", nullptr},  // ceTypeMismatch
    {"\xC2\xED\xF3\xF2\xF0\xE5\xED\xED\xFF\xFF \xEE\xF8\xE8\xE1\xEA\xE0 (", ")"},  // ceInternalError
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xEF\xF0\xE8\xF1\xE2\xEE\xE5\xED\xE8\xE5", nullptr},  // ceAssignmentExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < THEN >", nullptr},  // ceThenExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < DO >", nullptr},  // ceDoExpected
    {"\xCD\xE5 \xF0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xE0", nullptr},  // ceNoResult
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ( >", nullptr},  // ceOpenRoundExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < , >", nullptr},  // ceCommaExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < TO >", nullptr},  // ceToExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < = >", nullptr},  // ceEqualExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < OF >", nullptr},  // ceOfExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < ] >", nullptr},  // ceCloseBlockExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xEF\xE5\xF0\xE5\xEC\xE5\xED\xED\xE0\xFF", nullptr},  // ceVariableExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xF1\xF2\xF0\xEE\xEA\xE0", nullptr},  // ceStringExpected
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < END >", nullptr},  // ceEndExpected
    {"\xCC\xE5\xF2\xEA\xE0 '", "' \xED\xE5 \xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xE0"},  // ceLabelNotSet
    {"\xC2\xED\xE5 \xF6\xE8\xEA\xEB\xE0 (Not in a loop)", nullptr},  // ceNotInLoop
    {"\xCD\xE5\xE4\xE5\xE9\xF1\xF2\xE2\xE8\xF2\xE5\xEB\xFC\xED\xFB\xE9 \xEF\xE5\xF0\xE5\xF5\xEE\xE4", nullptr},  // ceInvalidJump
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF < [ >", nullptr},  // ceOpenBlockExpected
    {"Write-only property", nullptr},  // ceWriteOnlyProperty
    {"Read-only property", nullptr},  // ceReadOnlyProperty
    {"\xCE\xE6\xE8\xE4\xE0\xE5\xF2\xF1\xFF \xF2\xE8\xEF \xEA\xEB\xE0\xF1\xF1\xE0", nullptr},  // ceClassTypeExpected
    {"", ""},  // ceCustomError
    {"\xC4\xE5\xEB\xE5\xED\xE8\xE5 \xED\xE0 \xED\xEE\xEB\xFC", nullptr},  // ceDivideByZero
    {"\xCC\xE0\xF2\xE5\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0", nullptr},  // ceMathError
    {"\xCD\xE5\xF0\xE0\xE7\xF0\xE5\xF8\xE5\xED\xED\xEE\xE5 \xEE\xE1\xFA\xFF\xE2\xEB\xE5\xED\xE8\xE5 ", ""},  // ceUnresolvedDeclaration
};

constexpr TMessageText kWarningTexts[kLastWarningCode + 1] = {
    {"Calculation always evaluates to ", ""},  // cwConstantResult
    {"", " is not needed"},  // cwIsNotNeeded
    {"", ""},  // cwCustomWarning
};

constexpr TMessageText kHintTexts[kLastHintCode + 1] = {
    {"\xCF\xE5\xF0\xE5\xEC\xE5\xED\xED\xE0\xFF '", "' \xED\xE8\xE3\xE4\xE5 \xED\xE5 \xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF"},  // chVariableNotUsed
    {"\xD4\xF3\xED\xEA\xF6\xE8\xFF '", "' \xED\xE8\xE3\xE4\xE5 \xED\xE5 \xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF"},  // chFunctionNotUsed
    {"", ""},  // chCustomHint
};

// Fallbacks for codes outside the tables.
constexpr TMessageText kUnknownError = {"\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0", nullptr};
constexpr TMessageText kUnknownWarning = {"", nullptr};
constexpr TMessageText kUnknownHint = {"Unknown hint", nullptr};

std::string Fill(const TMessageText& T, std::string_view Param) {
  std::string S(T.Before);
  if (T.After) {
    S.append(Param);
    S.append(T.After);
  }
  return S;
}

const char* TypePrefix(uint8_t MessageType) {
  switch (MessageType) {
    case mtWarning: return "[Warning] ";
    case mtError: return "[Error] ";
    case mtHint: return "[Hint] ";
    default: return nullptr;
  }
}

}  // namespace

std::string MessageText(uint8_t MessageType, uint8_t Code, std::string_view Param) {
  switch (MessageType) {
    case mtWarning: return Fill(Code <= kLastWarningCode ? kWarningTexts[Code] : kUnknownWarning, Param);
    case mtError: return Fill(Code <= kLastErrorCode ? kErrorTexts[Code] : kUnknownError, Param);
    case mtHint: return Fill(Code <= kLastHintCode ? kHintTexts[Code] : kUnknownHint, Param);
    default: return std::string();
  }
}

std::string MessageToString(const TKestPascalCompilerMessage& Msg) {
  const char* Prefix = TypePrefix(Msg.MessageType);
  if (!Prefix) return "Unknown message";
  std::string S(Prefix);
  S.append(Msg.UnitName);
  S.append(": ");
  S.append(MessageText(Msg.MessageType, Msg.Code, Msg.Param));
  return S;
}

TKestPascalCompilerMessage* TKestMessageList::Append(std::string_view UnitName, uint8_t Type,
                                                     uint8_t Code, std::string_view Param) {
  auto Msg = std::make_unique<TKestPascalCompilerMessage>();
  Msg->UnitName.assign(UnitName);
  Msg->Param.assign(Param);
  Msg->Position = FPositionSource ? FPositionSource->TokenPos() : 0;
  Msg->MessageType = Type;
  Msg->Code = Code;
  FItems.push_back(std::move(Msg));
  return FItems.back().get();
}

TKestPascalCompilerMessage* TKestMessageList::MakeError(std::string_view UnitName, TKestErrorCode Code,
                                                        std::string_view Param) {
  return Append(UnitName, mtError, Code, Param);
}

TKestPascalCompilerMessage* TKestMessageList::MakeWarning(std::string_view UnitName, TKestWarningCode Code,
                                                          std::string_view Param) {
  return Append(UnitName, mtWarning, Code, Param);
}

TKestPascalCompilerMessage* TKestMessageList::MakeHint(std::string_view UnitName, TKestHintCode Code,
                                                       std::string_view Param) {
  return Append(UnitName, mtHint, Code, Param);
}
