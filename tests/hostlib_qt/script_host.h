// A host for scripts that build windows, inside the test process: the
// standard library, Writeln into Out, all six class groups and the
// Application variable, as the runner offers them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "exec/kest_exec.h"

namespace kest {

class TObject;

class TScriptHost {
 public:
  TScriptHost();
  ~TScriptHost();
  // A global the host declares for the script, so the test can see it:
  // Type a class name (the host object variables of the desktop hosts) or
  // Integer, Boolean, string.
  struct TVar {
    const char* Name;
    const char* Type;
  };
  // Compiles, loads and runs the main block; false with Error filled on a
  // compile, load or run failure.
  bool Run(const std::string& Source, std::initializer_list<TVar> Vars = {});
  // A global of the script (its upper-case name).
  int32_t Int(const char* Name) const;
  std::string Str(const char* Name) const;
  TObject* Object(const char* Name) const;
  template <class T>
  T* As(const char* Name) const {
    return static_cast<T*>(Object(Name));
  }

  TKestExec Exec;
  std::string Out;    // what Writeln wrote
  std::string Error;  // why Run failed
  std::vector<TVar> Vars;
};

}  // namespace kest
