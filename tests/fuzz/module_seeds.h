// Seed modules for the loader/interpreter fuzzers: small valid modules that
// between them use every opcode, every operand kind, records, arrays,
// strings, variants, calls of script and host procedures and all try forms.
#pragma once

#include <string>
#include <vector>

namespace kest {

class TKestExec;

std::vector<std::string> FuzzSeedModules();

// Loads Module into a fresh executor with the fuzz host's routines and the
// standard library (RegisterFuzzRoutines) and runs it with an instruction
// budget: the run is stopped when the budget is spent, or as soon as
// OverBudget (when given) answers true. Never throws; answers whether the
// module loaded.
bool LoadAndRunBounded(const std::string& Module, uint32_t InstructionBudget, bool (*OverBudget)() = nullptr);

}  // namespace kest
