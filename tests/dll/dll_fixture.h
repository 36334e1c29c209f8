// Scripts that call native code, compiled and run in-process.
//
// A TScriptHost compiles a script with the DLL bridge as OnExternalProc and
// the standard library, Writeln (into Out) and whatever Declare adds in the
// SYSTEM unit; "$LIB" in the source names the test library. It then loads
// the module into Exec, which has the standard library, WRITELN and the
// "dll" handler registered, plus whatever Register adds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "compiler/kest_compiler.h"
#include "dll/kest_dll.h"
#include "exec/kest_exec.h"

// The test library's path, as scripts name it.
std::string TestLibrary();

class TScriptHost {
 public:
  TScriptHost();

  std::function<void(TKestPascalCompiler&)> Declare;
  std::function<void(TKestExec&)> Register;
  TKestOnExternalProc OnExternal;  // DllExternalProc unless replaced

  // Compiles Source ("$LIB" replaced). Messages holds every message, one a
  // line.
  bool Compile(const std::string& Source);
  // Registers on a fresh Exec and loads the module.
  bool Load();
  // Compile, load and run; fails the test on a compile or load failure.
  // Answers what the script wrote.
  std::string Run(const std::string& Source);

  std::unique_ptr<TKestExec> Exec;
  std::string Module;
  std::string Messages;
  std::string Out;
};

// The error of the last run or load as text.
std::string ErrorText(const TKestExec& Exec);
