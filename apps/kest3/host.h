// What the runner offers scripts and how it reports to a person.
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

// Loads Module (read from DisplayName) into Exec and runs it; reports a load
// failure or an uncaught run-time error on standard error and answers the
// exit code.
int LoadAndRun(TKestExec& Exec, const std::string& Module, const std::string& DisplayName);

// Runs a module compiled by the runner itself (`kest3 run`).
int RunCompiled(const std::string& Module, const std::string& DisplayName);

// Prints the listing of Module to standard output; a module that does not
// load is reported as a load error (exit code 2).
int PrintListing(const std::string& Module, const std::string& DisplayName);

// `kest3 exec FILE.kmod`.
int ExecModuleFile(const std::string& Path);
