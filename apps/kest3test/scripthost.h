// What the workbench offers scripts, apart from its widgets: the SYSTEM unit
// (declarations at compile time), the host routines (at run time), and the
// description of a module's types that the Variables pane shows values by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/format.h"

namespace kest {

class TKestExec;
class TKestPascalCompiler;

// Where the host routines send the script's output and get its input. The
// executor's UserData points at one while a script runs.
class TScriptHostSink {
 public:
  virtual ~TScriptHostSink() = default;
  // procedure Writeln(s: string): s as a new line of the message pane.
  virtual void ScriptWriteln(const std::string& S) = 0;
  // function Readln(question: string): string; empty when cancelled.
  virtual std::string ScriptReadln(const std::string& Question) = 0;
};

// How a type of the module was declared, for showing its values. Index:
// module type number (the compiler's used-type number).
struct TScriptField {
  std::string Name;
  uint32_t FirstSlot = 0;  // in the flattened record
  uint32_t TypeNo = kNone;
};

struct TScriptTypeInfo {
  std::string Name;          // as declared (upper case); empty for anonymous types
  uint8_t DeclaredBase = 0;  // the compiler's base type (btEnum, btChar, btClass, ...)
  uint32_t SlotCount = 1;
  std::vector<TScriptField> Fields;    // records
  uint32_t ElementType = kNone;        // arrays
  std::vector<std::string> EnumNames;  // enumerations, by ordinal
};

using TScriptTypes = std::vector<TScriptTypeInfo>;

// What the Variables pane knows of a compiled script beyond its debug
// information: its types, and which parameters of each script procedure are
// var parameters (index: procedure number; empty for external entries).
struct TScriptSymbols {
  TScriptTypes Types;
  std::vector<std::vector<bool>> VarParams;  // in declaration order, RESULT not included
};

// The variables through which scripts reach the workbench's own objects,
// filled before each run.
struct THostObjectVar {
  const char* Name;  // as declared; the export name is its upper case
  const char* ClassName;
};
inline constexpr THostObjectVar kHostObjectVars[] = {
    {"Memo1", "TMemo"}, {"Memo2", "TMemo"}, {"Self", "TForm"}, {"Application", "TApplication"}};

// The state of one compilation's uses callback.
struct TUsesState {
  bool SystemDeclared = false;
};

// The uses callback: for SYSTEM, the workbench's declarations: Writeln,
// Readln, the host function ImportTest, NaN, Infinity and NegInfinity, the
// six class groups, the host-object variables and the standard library (once per
// compilation: a second SYSTEM, from a uses clause, is accepted and declares
// nothing again); any other unit is ceUnknownIdentifier.
bool WorkbenchUses(TKestPascalCompiler& Compiler, const std::string& Name, TUsesState& State);

// The description of every used type and procedure, read from the
// compiler's tables (valid only during a compilation: call it from a
// callback).
TScriptSymbols DescribeSymbols(const TKestPascalCompiler& Compiler);

class TKestRuntimeClassImporter;

// Fills the program-wide run-time class importer with the class tables. The
// workbench's own objects are protected on it (ProtectObject): a script that
// frees them would take the editor, the message pane or the window away from
// under the workbench. Refused, the call fails like any failing host call
// (erCouldNotCallProc).
void BindWorkbenchClasses(TKestRuntimeClassImporter& Importer);

// Registers on an executor what a run needs: the DLL bridge, the class
// importer, WRITELN, READLN, IMPORTTEST and the standard library.
void RegisterWorkbenchRoutines(TKestExec& Exec, TKestRuntimeClassImporter& Classes);

}  // namespace kest
