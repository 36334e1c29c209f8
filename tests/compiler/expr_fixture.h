// Compile-and-run helpers for the expression and statement tests: a script
// is compiled with the standard declarations and a host Writeln, loaded into
// an executor with the standard library, and run; its output is collected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "compiler/kest_compiler.h"
#include "disasm/kest_disasm.h"
#include "exec/kest_exec.h"
#include "stdlib/kest_stdlib.h"

namespace kest {

namespace etest {

struct TRun {
  bool Compiled = false;
  TKestPascalCompilerMessage Error;  // the first error (Code 255 when none)
  std::string Module;
  std::string Output;                 // what Writeln printed, one line each
  TKeException RunError = ErNoError;  // the run's error code
  std::vector<TKestPascalCompilerMessage> Messages;
};

inline bool HostWriteln(TKestExec* Exec, TKeProcRec*, TKeList*, TKeList* Stack) {
  const uint32_t N = Stack->Count();
  if (N < 1) return false;
  *static_cast<std::string*>(Exec->UserData()) += GetString(Stack, N - 1) + "\n";
  return true;
}

inline void Declare(TKestPascalCompiler& C) {
  C.FOnUses = [](TKestPascalCompiler* Sender, const std::string& Name) {
    if (Name != "SYSTEM") return false;
    return RegisterStandardDeclarations(*Sender) && Sender->AddFunction("procedure Writeln(s: string);") != nullptr;
  };
}

inline TRun Compile(std::string_view Text) {
  TRun R;
  TKestPascalCompiler C;
  Declare(C);
  R.Compiled = C.Compile(Text);
  R.Error.Code = 255;
  bool HaveError = false;
  for (uint32_t I = 0; I < C.MessageCount(); ++I) {
    R.Messages.push_back(*C.GetMessage(I));
    if (C.GetMessage(I)->MessageType == mtError && !HaveError) {
      R.Error = *C.GetMessage(I);
      HaveError = true;
    }
  }
  C.GetOutput(R.Module);
  return R;
}

// Compiles and runs Text; a failed compilation leaves Output empty.
inline TRun Run(std::string_view Text) {
  TRun R = Compile(Text);
  if (!R.Compiled) return R;
  TKestExec E;
  E.SetUserData(&R.Output);
  E.RegisterFunctionName("WRITELN", HostWriteln);
  RegisterStandardLibrary(E);
  EXPECT_TRUE(E.LoadData(R.Module)) << Text;
  E.RunScript();
  R.RunError = E.ExceptionCode();
  return R;
}

// The module listing of a compiled text ("" when it does not compile).
inline std::string Listing(std::string_view Text) {
  const TRun R = Compile(Text);
  std::string L;
  if (R.Compiled) ModuleToText(R.Module, L);
  return L;
}

}  // namespace etest

}  // namespace kest
