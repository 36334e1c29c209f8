// A host for class-import tests: compiles a script against the standard
// declarations and the core and utility groups, and runs it on an executor
// with the run-time groups bound. Output of Writeln is collected.
#pragma once

#include <functional>
#include <string>

#include "classes/kest_class_import.h"
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_class_tables.h"
#include "compiler/kest_compiler.h"
#include "exec/kest_exec.h"

namespace kest {

namespace ctest {

using TDeclare = std::function<void(TKestPascalCompiler*)>;
// Declares more members on the standard classes (after the groups).
using TDeclareClasses = std::function<void(TKestCompileTimeClassesImporter*)>;

// The module of Source, or an empty string (Messages then says why).
std::string CompileClasses(const std::string& Source, std::string* Messages = nullptr, const TDeclare& Extra = nullptr,
                           const TDeclareClasses& Classes = nullptr);

// An executor with Writeln (into Output), the standard library and the
// class groups of Importer (the fixture's own unless given).
class TClassHost {
 public:
  TClassHost();
  // An executor served by another host's importer.
  explicit TClassHost(TKestRuntimeClassImporter& Shared);
  ~TClassHost();
  TClassHost(const TClassHost&) = delete;
  TClassHost& operator=(const TClassHost&) = delete;

  // Compiles and loads; false (with a failure recorded by gtest) when either fails.
  bool Load(const std::string& Source, const TDeclare& Extra = nullptr, const TDeclareClasses& Classes = nullptr);
  // Runs the main procedure; answers the error code.
  TKeException Run();

  TKestExec Exec;
  kest::TKestRuntimeClassImporter Importer;
  std::string Output;
  std::string Messages;
};

// The number of a script procedure exported under Name, or kNone.
uint32_t ProcNumber(const TKestExec& Exec, const std::string& Name);

}  // namespace ctest

}  // namespace kest
