// kest3 — the command-line runner.
//
//   kest3 exec FILE.kmod      load a compiled module and run it
//   kest3 --help | --version
//
// Exit codes: 0 success, 2 module load failure, 3 run-time error, 64 usage
// error, 66 input file cannot be read.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "apps/kest3/host.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 64;

const char kUsage[] =
    "usage: kest3 exec FILE.kmod        load a compiled module and run it\n"
    "       kest3 --help | --version\n"
    "\n"
    "Scripts see the host routines Writeln(s: string) and Readln(question: string): string.\n"
    "Exit codes: 0 success, 2 module load failure, 3 run-time error, 64 usage error,\n"
    "66 input file cannot be read.\n";

int Usage(const char* Problem) {
  if (Problem) std::fprintf(stderr, "kest3: %s\n", Problem);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int CmdExec(const std::vector<std::string_view>& Args) {
  std::string ModulePath;
  for (size_t I = 0; I < Args.size(); ++I) {
    std::string_view A = Args[I];
    if (!A.empty() && A[0] == '-' && A != "-") return Usage(("unknown option " + std::string(A)).c_str());
    if (!ModulePath.empty()) return Usage("exec takes one module file");
    ModulePath = std::string(A);
  }
  if (ModulePath.empty()) return Usage("exec needs a module file");
  return ExecModuleFile(ModulePath);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> Args(argv + 1, argv + argc);
  if (Args.empty()) return Usage(nullptr);
  std::string_view Cmd = Args[0];
  Args.erase(Args.begin());
  if (Cmd == "--help" || Cmd == "-h" || Cmd == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (Cmd == "--version") {
    std::printf("kest3 %s\n", KEST3_VERSION);
    return kExitOk;
  }
  if (Cmd == "exec") return CmdExec(Args);
  return Usage(("unknown command " + std::string(Cmd)).c_str());
}
