// ImportTest, the host function the runner, the workbench and the component
// demo offer scripts, so a script can try the call marshaller with strings,
// integers of three widths and a var string:
//   function ImportTest(S1: string; s2: Longint; s3: Byte; s4: word;
//     var s5: string): string;
// The result is S1, s2, s3 and s4 joined by blanks, then " - OK!"; s5
// becomes s5, a blank, the result and " -   OK2!".
#pragma once

#include <cstdint>
#include <string>

namespace kest {

class TKestExec;
class TKestPascalCompiler;

inline constexpr const char* kImportTestHeader =
    "function ImportTest(S1: string; s2: Longint; s3: Byte; s4: word; var s5: string): string;";

// The routine in the marshaller's native form (register convention, the
// result through the hidden std::string* last). A null S1 or *S5 counts as
// an empty string. *S5 is left pointing into a buffer of the routine's own,
// valid until the next call (the marshaller copies it when the call returns).
void ImportTest(const char* S1, int32_t S2, uint8_t S3, uint16_t S4, char** S5, std::string* Result);

// Declares ImportTest to a compiler (inside its OnUses callback); false
// when the declaration is refused.
bool DeclareImportTest(TKestPascalCompiler& Compiler);
// Binds IMPORTTEST on an executor (before LoadData).
bool RegisterImportTest(TKestExec& Exec);

}  // namespace kest
