// Compiles script source with the standard library and a Writeln that
// collects its lines, for executor tests that are easier to state as scripts
// than as hand-assembled modules.
#pragma once

#include <string>

#include "exec/kest_exec.h"

namespace kest::test {

// The module of Source, or "" when it does not compile (Messages: why).
std::string CompileForTest(const std::string& Source, std::string* Messages = nullptr);

// An executor with the standard library, WRITELN, FIREEVENT and HOSTCONTROL
// registered: Writeln appends its argument and a line feed to Output;
// FireEvent(Name) runs the script procedure exported as Name through
// RunProc, as a host event would (a handler that does not return adds
// "handler: <code of LastProcError>" to Output); HostControl(Action) stops (1) or pauses
// (2) the run, or sets (3) or removes (4) an OnRunLine hook that counts its
// calls in HookCalls.
class TScriptExec : public TKestExec {
 public:
  TScriptExec();
  // Compiles and loads Source; false (with a test failure) when either fails.
  bool Load(const std::string& Source);
  // The number of the script procedure exported as Name, or kNone.
  uint32_t EventProc(const std::string& Name) const;
  std::string Output;
  uint64_t HookCalls = 0;
};

}  // namespace kest::test
