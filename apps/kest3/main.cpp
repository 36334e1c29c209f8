// kest3 — the command-line runner.
//
//   kest3 run [--trace] FILE.kest3               compile and run
//   kest3 check FILE.kest3                       compile only; print the messages
//   kest3 build FILE.kest3 -o FILE.kmod [--debug FILE.kdbg]
//   kest3 exec FILE.kmod [--debug FILE.kdbg [--source FILE.kest3]]
//                                                load a compiled module and run it
//   kest3 disasm FILE.kest3|FILE.kmod            print the module listing
//   kest3 --help | --version
//
// Exit codes: 0 success, 1 compile failure, 2 module load failure, 3 run-time
// error, 64 usage error, 66 input file cannot be read (or an output file, or
// standard output, cannot be written).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "apps/kest3/compile.h"
#include "apps/kest3/host.h"
#include "apps/kest3/output.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 64;

const char kUsage[] =
    "usage: kest3 run [--trace] FILE.kest3            compile and run a script (--trace: each\n"
    "                                                 statement's LINE:COL to standard error)\n"
    "       kest3 check FILE.kest3                    compile only; print the messages\n"
    "       kest3 build FILE.kest3 -o FILE.kmod [--debug FILE.kdbg]\n"
    "                                                 compile to a module (and debug information)\n"
    "       kest3 exec FILE.kmod [--debug FILE.kdbg [--source FILE.kest3]]\n"
    "                                                 load a compiled module and run it\n"
    "       kest3 disasm FILE.kest3|FILE.kmod         print the module listing\n"
    "       kest3 --help | --version\n"
    "\n"
    "Scripts see the host routines Writeln(s: string) and Readln(question: string): string.\n"
    "Compiler messages go to standard error as FILE:LINE:COL: TEXT.\n"
    "Exit codes: 0 success, 1 compile failure, 2 module load failure, 3 run-time error,\n"
    "64 usage error, 66 input file cannot be read or output (file or standard output)\n"
    "cannot be written.\n";

int Usage(const char* Problem) {
  if (Problem) std::fprintf(stderr, "kest3: %s\n", Problem);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}


// Splits Args into positional arguments and the values of the options in
// Known ("-o", "--debug"). False (after a usage message) on anything else.
bool ParseArgs(const std::vector<std::string_view>& Args, const std::vector<std::string_view>& Known,
               std::vector<std::string>& Positional, std::vector<std::string>& Values, int& Exit) {
  Values.assign(Known.size(), std::string());
  for (size_t I = 0; I < Args.size(); ++I) {
    std::string_view A = Args[I];
    if (A.size() > 1 && A[0] == '-') {
      size_t K = 0;
      while (K < Known.size() && Known[K] != A) ++K;
      if (K == Known.size() || I + 1 >= Args.size() || !Values[K].empty()) {
        Exit = Usage(K == Known.size() ? ("unknown option " + std::string(A)).c_str()
                                       : ("option " + std::string(A) + " needs one value").c_str());
        return false;
      }
      Values[K] = std::string(Args[++I]);
    } else {
      Positional.emplace_back(A);
    }
  }
  return true;
}

// Reads and compiles the one script named in Positional.
int CompileFromArgs(const char* Cmd, const std::vector<std::string>& Positional, TCompiledScript& Out,
                    std::string& Source) {
  if (Positional.size() != 1) return Usage((std::string(Cmd) + " takes one script file").c_str());
  if (!ReadWholeFile(Positional[0], Source)) return kExitNoInput;
  return CompileScript(Source, Positional[0], Out) ? kExitOk : kExitCompileError;
}

int CmdCheck(const std::vector<std::string_view>& Args) {
  std::vector<std::string> Pos, Vals;
  int Exit = kExitOk;
  if (!ParseArgs(Args, {}, Pos, Vals, Exit)) return Exit;
  TCompiledScript Out;
  std::string Source;
  return CompileFromArgs("check", Pos, Out, Source);
}

int CmdBuild(const std::vector<std::string_view>& Args) {
  std::vector<std::string> Pos, Vals;
  int Exit = kExitOk;
  if (!ParseArgs(Args, {"-o", "--debug"}, Pos, Vals, Exit)) return Exit;
  if (Vals[0].empty()) return Usage("build needs -o FILE.kmod");
  TCompiledScript Out;
  std::string Source;
  if ((Exit = CompileFromArgs("build", Pos, Out, Source)) != kExitOk) return Exit;
  std::vector<TOutputFile> Files{{Vals[0], Out.Module}};
  if (!Vals[1].empty()) Files.push_back({Vals[1], Out.Debug});
  return WriteFilesAtomically(Files) ? kExitOk : kExitNoInput;
}

// Listing of a module file (.kmod) or of the module a script compiles to.
int CmdDisasm(const std::vector<std::string_view>& Args) {
  std::vector<std::string> Pos, Vals;
  int Exit = kExitOk;
  if (!ParseArgs(Args, {}, Pos, Vals, Exit)) return Exit;
  if (Pos.size() != 1) return Usage("disasm takes one script or module file");
  const std::string& Path = Pos[0];
  std::string Module;
  if (Path.size() >= 5 && Path.compare(Path.size() - 5, 5, ".kmod") == 0) {
    if (!ReadWholeFile(Path, Module)) return kExitNoInput;
  } else {
    TCompiledScript Out;
    std::string Source;
    if ((Exit = CompileFromArgs("disasm", Pos, Out, Source)) != kExitOk) return Exit;
    Module = Out.Module;
  }
  return PrintListing(Module, Path);
}

int CmdRun(std::vector<std::string_view> Args) {
  bool Trace = false;
  for (size_t I = 0; I < Args.size(); ++I) {
    if (Args[I] == "--trace") {
      Trace = true;
      Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(I));
      break;
    }
  }
  std::vector<std::string> Pos, Vals;
  int Exit = kExitOk;
  if (!ParseArgs(Args, {}, Pos, Vals, Exit)) return Exit;
  TCompiledScript Out;
  TRunRequest R;
  if ((Exit = CompileFromArgs("run", Pos, Out, R.Source)) != kExitOk) return Exit;
  R.Module = std::move(Out.Module);
  R.ModuleName = R.SourceName = Pos[0];
  R.HasDebug = R.HasSource = true;
  R.Debug = std::move(Out.Debug);
  R.DebugName = Pos[0];
  R.Trace = Trace;
  return RunModule(R);
}

// The script beside a module: FILE.kest3 for FILE.kmod, when it exists.
std::string ScriptBeside(const std::string& ModulePath) {
  if (ModulePath.size() <= 5 || ModulePath.compare(ModulePath.size() - 5, 5, ".kmod") != 0) return "";
  std::string Guess = ModulePath.substr(0, ModulePath.size() - 5) + ".kest3";
  std::FILE* F = std::fopen(Guess.c_str(), "rb");
  if (!F) return "";
  std::fclose(F);
  return Guess;
}

// `kest3 exec FILE.kmod [--debug FILE.kdbg [--source FILE.kest3]]`. With debug
// information a run-time error names its statement by line and column in the
// script given with --source (or FILE.kest3 beside the module).
int CmdExec(const std::vector<std::string_view>& Args) {
  std::vector<std::string> Pos, Vals;
  int Exit = kExitOk;
  if (!ParseArgs(Args, {"--debug", "--source"}, Pos, Vals, Exit)) return Exit;
  if (Pos.size() != 1) return Usage("exec takes one module file");
  if (!Vals[1].empty() && Vals[0].empty()) return Usage("--source needs --debug");
  TRunRequest R;
  R.ModuleName = Pos[0];
  if (!ReadWholeFile(Pos[0], R.Module)) return kExitNoInput;
  if (!Vals[0].empty()) {
    if (!ReadWholeFile(Vals[0], R.Debug)) return kExitNoInput;
    R.HasDebug = true;
    R.DebugName = Vals[0];
    std::string SourcePath = Vals[1].empty() ? ScriptBeside(Pos[0]) : Vals[1];
    if (!SourcePath.empty()) {
      if (!ReadWholeFile(SourcePath, R.Source)) return kExitNoInput;
      R.HasSource = true;
      R.SourceName = SourcePath;
    }
  }
  return RunModule(R);
}

int Dispatch(std::string_view Cmd, const std::vector<std::string_view>& Args) {
  if (Cmd == "--help" || Cmd == "-h" || Cmd == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (Cmd == "--version") {
    std::printf("kest3 %s\n", KEST3_VERSION);
    return kExitOk;
  }
  if (Cmd == "exec") return CmdExec(Args);
  if (Cmd == "run") return CmdRun(Args);
  if (Cmd == "check") return CmdCheck(Args);
  if (Cmd == "build") return CmdBuild(Args);
  if (Cmd == "disasm") return CmdDisasm(Args);
  return Usage(("unknown command " + std::string(Cmd)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> Args(argv + 1, argv + argc);
  if (Args.empty()) return Usage(nullptr);
  std::string_view Cmd = Args[0];
  Args.erase(Args.begin());
  int Exit = Dispatch(Cmd, Args);
  // Output that could not be written (a full disk) is a failure, never a
  // silent success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kest3: cannot write standard output: %s\n", std::strerror(errno));
    if (Exit == kExitOk) Exit = kExitNoInput;
  }
  return Exit;
}
