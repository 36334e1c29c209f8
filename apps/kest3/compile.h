// Compiling scripts in the runner: the SYSTEM unit the runner offers and the
// report of compiler messages.
#pragma once

#include <string>

#include "foundation/language.h"

constexpr int kExitCompileError = 1;

struct TCompiledScript {
  std::string Module;
  std::string Debug;
};

// Compiles Source (read from DisplayName). Every message goes to standard
// error as "FILE:LINE:COL: " + its text (from the Language catalogue) in
// UTF-8. True when a module was produced (Out filled).
bool CompileScript(const std::string& Source, const std::string& DisplayName, kest::TKestLanguage Language,
                   TCompiledScript& Out);
