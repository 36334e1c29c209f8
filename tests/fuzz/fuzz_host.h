// What the fuzz targets offer the scripts they compile and run: the same
// SYSTEM unit as the runner (standard library, Writeln, Readln), with host
// routines that print nothing and read nothing.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace kest
