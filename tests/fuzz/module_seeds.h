// Seed modules for the loader/interpreter fuzzers: small valid modules that
// between them use every opcode, every operand kind, records, arrays,
// strings, variants, calls of script and host procedures and all try forms.
#pragma once

#include <string>
#include <vector>

namespace kest {

std::vector<std::string> FuzzSeedModules();

}  // namespace kest
