// embed_run: a host that loads a compiled module and runs it, without the
// compiler.
//
//   embed_run MODULE.kmod [START]
//
// Registers the host routine WRITELN and the standard library, loads the
// module, sets its exported variable COUNTER to START (0 when not given),
// runs the script and prints the final value of COUNTER. An uncaught
// run-time error is reported on standard error. Exit codes: 0 success, 2 the
// module cannot be read or loaded, 3 a run-time error, 64 usage.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <kest3/exec/kest_exec.h>
#include <kest3/foundation/codepage.h>
#include <kest3/stdlib/kest_stdlib.h>

// The engine's names live in namespace kest.
using kest::btS32;
using kest::Cp1251ToUtf8;
using kest::ErNoError;
using kest::ErrorToString;
using kest::GetString;
using kest::RegisterStandardLibrary;
using kest::TKeList;
using kest::TKeProcRec;
using kest::TKestExec;
using kest::TKeValue;

namespace {

// procedure Writeln(s: string). Arguments are on the stack, the last entry
// is the first argument of a procedure (or the result slot of a function).
bool Writeln(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  if (Stack->Count() < 1) return false;  // answering false fails the call (erCouldNotCallProc)
  std::puts(GetString(Stack, Stack->Count() - 1).c_str());
  return true;
}

// An error's text is Windows-1251; a terminal wants UTF-8.
std::string ErrorText(const TKestExec& Exec) {
  return Cp1251ToUtf8(ErrorToString(Exec.ExceptionCode(), Exec.ExceptionParam()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: embed_run MODULE.kmod [START]\n", stderr);
    return 64;
  }
  std::ifstream In(argv[1], std::ios::binary);
  const std::string Module((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (!In) {
    std::fprintf(stderr, "embed_run: cannot read %s\n", argv[1]);
    return 2;
  }

  TKestExec Exec;
  Exec.RegisterFunctionName("WRITELN", Writeln);  // names as the compiler writes them: upper case
  RegisterStandardLibrary(Exec);
  Exec.SetResetVarsAfterRun(false);  // keep the globals' values after the run, to read COUNTER
  if (!Exec.LoadData(Module)) {      // an import without a routine fails here too
    std::fprintf(stderr, "%s: [Load Error] : %s\n", argv[1], ErrorText(Exec).c_str());
    return 2;
  }

  // The exported global, or null when the module has none of that name. It
  // stays valid while the module is loaded.
  TKeValue* Counter = Exec.GetVarByName("COUNTER");
  if (Counter && Counter->Base == btS32) Counter->S32 = argc == 3 ? std::atoi(argv[2]) : 0;

  Exec.RunScript();
  if (Exec.ExceptionCode() != ErNoError) {
    std::fprintf(stderr, "%s: [Runtime Error] : %s in %u at %u\n", argv[1], ErrorText(Exec).c_str(),
                 Exec.ExceptionProcNo(), Exec.ExceptionPos());
    return 3;
  }
  if (Counter) std::printf("COUNTER = %d\n", Counter->S32);
  return 0;
}
