// Message texts and the message list.
//
// The texts come from the message tables in messages.h: per code a part
// before the parameter and, for texts that embed it, a part after it (a null
// "after" part means the text takes no parameter), in both catalogues.

#include "compiler/messages.h"

#include "foundation/tokenizer.h"

namespace kest {

namespace {

struct TMessageText {
  const char* Before;
  const char* After;  // null: Param is not shown
};

// The two catalogues of one message type, indexed by code.
struct TMessageTexts {
  TMessageText Defined;
  TMessageText English;
};

#define KEST_MESSAGE_TEXTS(Name, Code, Text, After, EnglishText, EnglishAfter) \
  {{Text, After}, {EnglishText, EnglishAfter}},
constexpr TMessageTexts kErrorTexts[] = {KEST_COMPILER_ERRORS(KEST_MESSAGE_TEXTS)};
constexpr TMessageTexts kWarningTexts[] = {KEST_COMPILER_WARNINGS(KEST_MESSAGE_TEXTS)};
constexpr TMessageTexts kHintTexts[] = {KEST_COMPILER_HINTS(KEST_MESSAGE_TEXTS)};
#undef KEST_MESSAGE_TEXTS

// Both catalogues show the parameter of the same codes, and every text is
// there.
template <size_t N>
constexpr bool CataloguesAgree(const TMessageTexts (&T)[N]) {
  for (const TMessageTexts& R : T) {
    if (!R.Defined.Before || !R.English.Before) return false;
    if ((R.Defined.After == nullptr) != (R.English.After == nullptr)) return false;
  }
  return true;
}
static_assert(CataloguesAgree(kErrorTexts) && CataloguesAgree(kWarningTexts) && CataloguesAgree(kHintTexts));

// Fallbacks for codes outside the tables.
constexpr TMessageTexts kUnknownError = {
    {"\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0", nullptr}, {"Unknown error", nullptr}};
constexpr TMessageTexts kUnknownWarning = {{"", nullptr}, {"", nullptr}};
constexpr TMessageTexts kUnknownHint = {{"Unknown hint", nullptr}, {"Unknown hint", nullptr}};

template <size_t N>
const TMessageText& Lookup(const TMessageTexts (&T)[N], uint8_t Code, const TMessageTexts& Unknown,
                           kest::TKestLanguage Language) {
  const TMessageTexts& R = Code < N ? T[Code] : Unknown;
  return Language == kest::lgEnglish ? R.English : R.Defined;
}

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

std::string MessageText(uint8_t MessageType, uint8_t Code, std::string_view Param, kest::TKestLanguage Language) {
  switch (MessageType) {
    case mtWarning: return Fill(Lookup(kWarningTexts, Code, kUnknownWarning, Language), Param);
    case mtError: return Fill(Lookup(kErrorTexts, Code, kUnknownError, Language), Param);
    case mtHint: return Fill(Lookup(kHintTexts, Code, kUnknownHint, Language), Param);
    default: return std::string();
  }
}

std::string MessageToString(const TKestPascalCompilerMessage& Msg, kest::TKestLanguage Language) {
  const char* Prefix = TypePrefix(Msg.MessageType);
  if (!Prefix) return "Unknown message";
  std::string S(Prefix);
  S.append(Msg.UnitName);
  S.append(": ");
  S.append(MessageText(Msg.MessageType, Msg.Code, Msg.Param, Language));
  return S;
}

TKestPascalCompilerMessage* TKestMessageList::Append(std::string_view UnitName, uint8_t Type, uint8_t Code,
                                                     std::string_view Param) {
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

}  // namespace kest
