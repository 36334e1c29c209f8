// The SYSTEM unit the runner offers scripts.
#pragma once

#include <string>

namespace kest {
class TKestPascalCompiler;
}

// The runner's OnUses for unit Name: SYSTEM declares the standard library,
// Writeln, Readln, the host function ImportTest, the class groups, the float
// constants NaN, Infinity and NegInfinity and the Application variable; any
// other unit is an unknown identifier. With Script (the text being
// compiled) the routines, types and class groups it cannot name are left
// out, which changes nothing in what it compiles to; null declares them all.
bool DeclareRunnerSystem(kest::TKestPascalCompiler* C, const std::string& Name, const std::string* Script);
