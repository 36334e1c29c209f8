// What the fuzz targets offer the scripts they compile and run: the same
// SYSTEM unit as the runner (standard library, Writeln, Readln), with host
// routines that print nothing and read nothing; and the bounded run every
// target and the suite's fuzz tests go through.
#pragma once

#include <cstdint>
#include <string>

#include "exec/kest_errors.h"

namespace kest {

class TKestExec;
class TKestPascalCompiler;

// Uses callback: SYSTEM declares the standard library, Writeln and Readln;
// any other unit is refused with an error message.
bool FuzzUses(TKestPascalCompiler* Compiler, const std::string& Name);

// Registers WRITELN, READLN and the standard library on Exec.
void RegisterFuzzRoutines(TKestExec& Exec);

// Compiles Source with FuzzUses. True and the module bytes on success.
bool CompileForFuzz(const std::string& Source, std::string& Module);

// Budgets of a fuzz run: steps (calls and backward jumps taken) and bytes
// held by the script's values. Passing either ends the run with
// erLimitExceeded; a memory bomb is refused before it takes the memory.
constexpr uint64_t kFuzzStepLimit = 200000;
constexpr uint64_t kFuzzMemoryLimit = uint64_t(64) << 20;

// How a bounded run ended.
struct TFuzzOutcome {
  bool Loaded = false;
  TKeException Code = ErNoError;  // the load error, or the error that ended the run
  std::string Param;
};

// Loads Module into a fresh executor with the fuzz routines and runs it
// under the budgets (Steps, kFuzzMemoryLimit). A run paused by an uncaught
// error is released, as hosts do. Never throws.
TFuzzOutcome RunBounded(const std::string& Module, uint64_t Steps = kFuzzStepLimit);

}  // namespace kest
