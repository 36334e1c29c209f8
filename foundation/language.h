// The catalogue of engine texts a host shows: the defined texts (most of them
// Russian, in Windows-1251) or their English translation. Compiler messages
// and run-time errors take it as a formatting option; the default is always
// the defined text, byte for byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace kest {

enum TKestLanguage : uint8_t {
  lgDefault = 0,  // the defined texts
  lgEnglish = 1,  // the English catalogue (ASCII)
};

// The catalogue named Name: "en" is English, "ru" and "" the defined texts
// (letters in any case). False, Language untouched, for any other name.
inline bool LanguageFromName(std::string_view Name, TKestLanguage& Language) {
  auto Is = [Name](char A, char B) { return Name.size() == 2 && (Name[0] | 0x20) == A && (Name[1] | 0x20) == B; };
  if (Is('e', 'n')) {
    Language = lgEnglish;
  } else if (Name.empty() || Is('r', 'u')) {
    Language = lgDefault;
  } else {
    return false;
  }
  return true;
}

}  // namespace kest
