// Helpers shared by the disassembler's tests.
#pragma once

#include <string>
#include <string_view>

#include "disasm/kest_disasm.h"

namespace kest {

namespace disasm_test {

// Bytes from hexadecimal pairs; blanks between them are ignored.
inline std::string FromHex(std::string_view Hex) {
  std::string S;
  int Hi = -1;
  for (const char C : Hex) {
    if (C == ' ') continue;
    const int D = C <= '9' ? C - '0' : (C | 0x20) - 'a' + 10;
    if (Hi < 0) {
      Hi = D;
    } else {
      S.push_back(static_cast<char>(Hi * 16 + D));
      Hi = -1;
    }
  }
  return S;
}

// The listing of Module; "<not loaded>" when it does not load.
inline std::string Listing(const std::string& Module) {
  std::string Text;
  return ModuleToText(Module, Text) ? Text : std::string("<not loaded>");
}

// Lines joined, each followed by CR LF.
inline std::string Lines(std::initializer_list<std::string_view> L) {
  std::string S;
  for (const std::string_view Line : L) {
    S.append(Line);
    S.append("\r\n");
  }
  return S;
}

}  // namespace disasm_test

}  // namespace kest
