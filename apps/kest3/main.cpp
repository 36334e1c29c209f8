// kest3 — the command-line runner.
//
//   kest3 run [--trace] [--grab FILE.png] FILE.kest3   compile and run
//   kest3 check FILE.kest3                       compile only; print the messages
//   kest3 build FILE.kest3 -o FILE.kmod [--debug FILE.kdbg]
//   kest3 exec FILE.kmod [--debug FILE.kdbg [--source FILE.kest3]] [--grab FILE.png]
//                                                load a compiled module and run it
//   run and exec: [--max-steps N] [--max-memory SIZE] [--timeout SECONDS]
//   kest3 disasm FILE.kest3|FILE.kmod            print the module listing
//   kest3 --help | --version
//
// Every command takes --lang en|ru (or the environment's KEST3_LANG): the
// catalogue of compiler messages and run-time error texts.
//
// Exit codes: 0 success, 1 compile failure, 2 module load failure, 3 run-time
// error, 64 usage error, 66 input file cannot be read (or an output file, or
// standard output, cannot be written).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "apps/kest3/compile.h"
#include "apps/kest3/handover.h"
#include "apps/kest3/host.h"
#include "apps/kest3/output.h"
#include "foundation/language.h"

using namespace kest;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 64;

const char kUsage[] =
    "usage: kest3 run [--trace] [--grab FILE.png] FILE.kest3\n"
    "                                                 compile and run a script (--trace: each\n"
    "                                                 statement's LINE:COL to standard error;\n"
    "                                                 --grab: save a picture of the main form\n"
    "                                                 when the script enters Application.Run)\n"
    "       kest3 check FILE.kest3                    compile only; print the messages\n"
    "       kest3 build FILE.kest3 -o FILE.kmod [--debug FILE.kdbg]\n"
    "                                                 compile to a module (and debug information)\n"
    "       kest3 exec FILE.kmod [--debug FILE.kdbg [--source FILE.kest3]] [--grab FILE.png]\n"
    "                                                 load a compiled module and run it\n"
    "  run and exec take the budgets --max-steps N (calls and backward jumps),\n"
    "  --max-memory SIZE (bytes, suffix K, M or G; default half the memory, at most 1G;\n"
    "  0: none) and --timeout SECONDS; a run that exceeds one ends with a run-time error.\n"
    "       kest3 disasm FILE.kest3|FILE.kmod         print the module listing\n"
    "       kest3 --help | --version\n"
    "\n"
    "Every command takes --lang en|ru: the language of compiler messages and run-time\n"
    "error texts (ru, the default: the engine's own texts; en: English). Without --lang\n"
    "the environment variable KEST3_LANG chooses.\n"
    "\n"
    "Scripts see the host routines Writeln(s: string), Readln(question: string): string and\n"
    "ImportTest, the host classes (string lists, streams, forms and controls; Qt starts only\n"
    "for scripts that make windows, offscreen without a display) with the variable\n"
    "Application, and call native libraries:\n"
    "  function CCos(x: Double): Double; external 'cos@libm.so.6 cdecl';\n"
    "and use the host classes TComponent, TStringList, TMemoryStream, TFileStream and their\n"
    "relatives (see examples/sort_file.kest3).\n"
    "Compiler messages go to standard error as FILE:LINE:COL: TEXT.\n"
    "Exit codes: 0 success, 1 compile failure, 2 module load failure, 3 run-time error,\n"
    "64 usage error, 66 input file cannot be read or output (file or standard output)\n"
    "cannot be written.\n";

// The catalogue of engine texts, from --lang or KEST3_LANG (set once in main).
kest::TKestLanguage gLanguage = kest::lgDefault;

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
  return CompileScript(Source, Positional[0], gLanguage, Out) ? kExitOk : kExitCompileError;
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
  return PrintListing(Module, Path, gLanguage);
}

// The budget options of run and exec, parsed into R; Vals holds their
// values from Index on (empty when not given).
bool ParseLimits(const std::vector<std::string>& Vals, size_t Index, TRunRequest& R, int& Exit) {
  const char* Bad = nullptr;
  if (!Vals[Index].empty() && !ParseCount(Vals[Index], R.MaxSteps)) Bad = "--max-steps needs a whole number";
  if (!Vals[Index + 1].empty() && !ParseSize(Vals[Index + 1], R.MaxMemory))
    Bad = "--max-memory needs a size in bytes (suffix K, M or G)";
  if (!Vals[Index + 2].empty() && !ParseSeconds(Vals[Index + 2], R.TimeoutSeconds))
    Bad = "--timeout needs a number of seconds";
  if (Bad) Exit = Usage(Bad);
  return !Bad;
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
  if (!ParseArgs(Args, {"--max-steps", "--max-memory", "--timeout", "--grab"}, Pos, Vals, Exit)) return Exit;
  TCompiledScript Out;
  TRunRequest R;
  if (!ParseLimits(Vals, 0, R, Exit)) return Exit;
  R.Grab = Vals[3];
  if ((Exit = CompileFromArgs("run", Pos, Out, R.Source)) != kExitOk) return Exit;
  R.Module = std::move(Out.Module);
  R.ModuleName = R.SourceName = Pos[0];
  R.HasDebug = R.HasSource = true;
  R.Debug = std::move(Out.Debug);
  R.DebugName = Pos[0];
  R.Trace = Trace;
  R.Language = gLanguage;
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
  if (!ParseArgs(Args, {"--debug", "--source", "--max-steps", "--max-memory", "--timeout", "--grab"}, Pos, Vals, Exit))
    return Exit;
  if (Pos.size() != 1) return Usage("exec takes one module file");
  if (!Vals[1].empty() && Vals[0].empty()) return Usage("--source needs --debug");
  TRunRequest R;
  R.Language = gLanguage;
  if (!ParseLimits(Vals, 2, R, Exit)) return Exit;
  R.Grab = Vals[5];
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

// Takes "--lang NAME" out of Args (anywhere) and sets gLanguage from it or,
// without it, from KEST3_LANG. False (after a usage message) for a missing or
// unknown name.
bool TakeLanguage(std::vector<std::string_view>& Args, int& Exit) {
  const char* Env = std::getenv("KEST3_LANG");
  std::string_view Name = Env ? Env : "";
  std::string Source = "KEST3_LANG";
  for (size_t I = 0; I < Args.size(); ++I) {
    if (Args[I] != "--lang") continue;
    if (I + 1 >= Args.size()) {
      Exit = Usage("option --lang needs one value");
      return false;
    }
    Name = Args[I + 1];
    Source = "--lang";
    Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(I), Args.begin() + static_cast<std::ptrdiff_t>(I) + 2);
    break;
  }
  if (kest::LanguageFromName(Name, gLanguage)) return true;
  Exit = Usage((Source + ": unknown language " + std::string(Name) + " (en or ru)").c_str());
  return false;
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

int Main(int argc, char** argv) {
#ifdef KEST3_VISUAL_RUNNER_ITSELF
  // The visual runner runs what the runner hands over (handover.h).
  if (argc == 3 && std::string_view(argv[1]) == "--handed-over") return kest::RunHandedOver(argv[2]);
#endif
  std::vector<std::string_view> Args(argv + 1, argv + argc);
  int Exit = kExitOk;
  if (!TakeLanguage(Args, Exit)) return Exit;
  if (Args.empty()) return Usage(nullptr);
  std::string_view Cmd = Args[0];
  Args.erase(Args.begin());
  return Dispatch(Cmd, Args);
}

}  // namespace

int main(int argc, char** argv) {
  int Exit = Main(argc, argv);
  // Output that could not be written (a full disk) is a failure, never a
  // silent success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kest3: cannot write standard output: %s\n", std::strerror(errno));
    if (Exit == kExitOk) Exit = kExitNoInput;
  }
  return Exit;
}
