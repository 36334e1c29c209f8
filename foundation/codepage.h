// Code-page conversion for engine texts. Engine messages and error texts are
// Windows-1251 bytes inside the engine; every place that shows one to a person
// converts it here.
#pragma once

#include <string>
#include <string_view>

namespace kest {

// Windows-1251 bytes to UTF-8. ASCII passes unchanged; the undefined byte 0x98
// becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view S);

// True when S is well-formed UTF-8 (hosts show script strings as UTF-8 when
// they are, and as Windows-1251 otherwise).
bool IsValidUtf8(std::string_view S);

}  // namespace kest
