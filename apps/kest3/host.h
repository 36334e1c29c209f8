// What the runner offers scripts, how it runs modules and how it reports to
// a person.
#pragma once

#include <string>

class TKestExec;

// Exit codes of the runner.
constexpr int kExitLoadError = 2;
constexpr int kExitRuntimeError = 3;
constexpr int kExitNoInput = 66;

// Reads a whole file as bytes. False (and a message naming the file on
// standard error) when it cannot be read.
bool ReadWholeFile(const std::string& Path, std::string& Out);

// Registers the runner's host routines (WRITELN, READLN) and the standard
// library on an executor.
void RegisterRunnerRoutines(TKestExec& Exec);

// A module to run and what is known about its source.
struct TRunRequest {
  std::string Module;
  std::string ModuleName;  // names the module in load errors
  bool HasDebug = false;
  std::string Debug;       // debug information (when HasDebug)
  std::string DebugName;   // names the debug information in load errors
  bool HasSource = false;
  std::string Source;      // the script text (when HasSource)
  std::string SourceName;  // names the script in run-time errors
  bool Trace = false;      // print each statement's LINE:COL to standard error
};

// Loads and runs the module in a debug executor; reports a load failure
// ("NAME: [Load Error] : TEXT", also for debug information that is damaged
// or belongs to another module or script) or an uncaught run-time error
// ("FILE:LINE:COL: [Runtime Error] : TEXT in PROC at POS", the LINE:COL part
// only when debug information and source are known) on standard error and
// answers the exit code.
int RunModule(const TRunRequest& Request);

// Prints the listing of Module to standard output; a module that does not
// load is reported as a load error (exit code 2).
int PrintListing(const std::string& Module, const std::string& DisplayName);
