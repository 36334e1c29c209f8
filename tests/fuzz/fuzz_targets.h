// The bodies of the libFuzzer targets, shared with the suite, which replays
// the inputs under tests/fuzz/regressions/ through them. Each answers false
// for a fault it detects itself (a sanitizer or a crash reports the rest).
#pragma once

#include <string>

namespace kest {

// Any bytes as a module: load, run under the budgets.
bool FuzzModuleInput(const std::string& Bytes);
// Any bytes as script source: compile, format every message, write the
// module and its debug information.
bool FuzzCompileInput(const std::string& Bytes);
// Any bytes as script source: what compiles must load (unless it is too big
// to hold), and runs under the budgets.
bool FuzzRunInput(const std::string& Bytes);

}  // namespace kest
