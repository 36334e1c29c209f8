#include "apps/kest3/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "apps/kest3/handover.h"
#include "apps/kest3/visual.h"
#include "apps/shared/kest_importtest.h"
#include "debug/kest_debug_exec.h"
#include "disasm/kest_disasm.h"
#include "dll/kest_dll.h"
#include "exec/kest_exec.h"
#include "foundation/codepage.h"
#include "stdlib/kest_stdlib.h"

using namespace kest;

namespace {

// procedure Writeln(s: string): s and a line feed to standard output.
bool HostWriteln(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  uint32_t N = Stack->Count();
  if (N < 1) return false;
  std::string S = GetString(Stack, N - 1);
  S += '\n';
  std::fwrite(S.data(), 1, S.size(), stdout);
  return true;
}

// function Readln(question: string): string — one line from standard input
// without its line end; empty at end of input. The question is shown only
// when standard input is a terminal.
bool HostReadln(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  uint32_t N = Stack->Count();
  if (N < 2) return false;
  if (isatty(STDIN_FILENO)) {
    std::string Q = GetString(Stack, N - 2);
    std::fwrite(Q.data(), 1, Q.size(), stdout);
  }
  std::fflush(stdout);
  std::string Line;
  int C;
  while ((C = std::getchar()) != EOF && C != '\n') Line += static_cast<char>(C);
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  SetString(Stack, N - 1, Line);
  return true;
}

int ReportLoadError(const TKestExec& Exec, const std::string& DisplayName, kest::TKestLanguage Language) {
  std::string Text = Cp1251ToUtf8(ErrorToString(Exec.ExceptionCode(), Exec.ExceptionParam(), Language));
  std::fprintf(stderr, "%s: [Load Error] : %s\n", DisplayName.c_str(), Text.c_str());
  return kExitLoadError;
}

// The trace of --trace: the line and column of every statement as it starts.
struct TTrace {
  TKeSourceLines Lines;
};

void TraceStatement(TKestDebugExec* Sender, uint32_t Position) {
  auto* T = static_cast<TTrace*>(Sender->UserData());
  TKeLineCol LC = T->Lines.LineCol(Position);
  std::fflush(stdout);  // keep the trace in step with the script's output
  std::fprintf(stderr, "%u:%u\n", LC.Line, LC.Col);
}

// «FILE:LINE:COL: » for a source offset, or «FILE: » without one.
std::string PlaceOf(const TRunRequest& R, uint32_t SourcePos) {
  std::string Where = R.HasSource ? R.SourceName : R.ModuleName;
  if (R.HasSource && SourcePos != kNone) {
    TKeLineCol LC = SourceLineCol(R.Source, SourcePos);
    Where += ":" + std::to_string(LC.Line) + ":" + std::to_string(LC.Col);
  }
  return Where;
}

// The error line, then (with debug information) the active calls innermost
// first, as «  FILE:LINE:COL: in NAME».
void ReportRuntimeError(const TKestDebugExec& Exec, const TRunRequest& R) {
  std::string Text = Cp1251ToUtf8(ErrorToString(Exec.ExceptionCode(), Exec.ExceptionParam(), R.Language));
  uint32_t SourcePos = R.HasDebug ? Exec.ExceptionSourcePos() : kNone;
  std::fprintf(stderr, "%s: [Runtime Error] : %s in %u at %u\n", PlaceOf(R, SourcePos).c_str(), Text.c_str(),
               Exec.ExceptionProcNo(), Exec.ExceptionPos());
  std::vector<TKestDebugExec::TSourceCallSite> Chain;
  if (!R.HasDebug || !Exec.GetSourceCallChain(Chain)) return;
  // A runaway recursion is hundreds of thousands of calls deep: its
  // innermost and outermost calls tell the story.
  constexpr size_t kInnermost = 10, kOutermost = 11;
  for (size_t I = 0; I < Chain.size(); ++I) {
    if (Chain.size() > kInnermost + kOutermost + 1 && I == kInnermost) {
      const size_t Skipped = Chain.size() - kInnermost - kOutermost;
      std::fprintf(stderr, "  ... (%zu more calls)\n", Skipped);
      I += Skipped - 1;
      continue;
    }
    std::fprintf(stderr, "  %s: in %s\n", PlaceOf(R, Chain[I].SourcePos).c_str(), Chain[I].ProcName.c_str());
  }
}

}  // namespace

bool ReadWholeFile(const std::string& Path, std::string& Out) {
  // Plain descriptors: a stream would set up a locale for one read.
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat St;
  int Error = Fd < 0 ? errno : fstat(Fd, &St) != 0 ? errno : S_ISDIR(St.st_mode) ? EISDIR : 0;
  std::string Data;
  if (Error == 0 && S_ISREG(St.st_mode) && St.st_size > 0) Data.reserve(static_cast<size_t>(St.st_size));
  char Buf[65536];
  while (Error == 0) {
    const ssize_t N = read(Fd, Buf, sizeof Buf);
    if (N == 0) break;
    if (N > 0) {
      Data.append(Buf, static_cast<size_t>(N));
    } else if (errno != EINTR) {
      Error = errno;
    }
  }
  if (Fd >= 0) close(Fd);
  if (Error != 0) {
    std::fprintf(stderr, "kest3: cannot read %s: %s\n", Path.c_str(), std::strerror(Error));
    return false;
  }
  Out = std::move(Data);
  return true;
}

void RegisterRunnerRoutines(TKestExec& Exec) {
  Exec.RegisterFunctionName("WRITELN", HostWriteln);
  Exec.RegisterFunctionName("READLN", HostReadln);
  kest::RegisterImportTest(Exec);
  RegisterStandardLibrary(Exec);
  kest::RegisterDllRuntime(Exec);
  RegisterRunnerClasses(Exec);
}

uint64_t DefaultMemoryLimit() {
  constexpr uint64_t kAtMost = uint64_t(1) << 30;
  const long Pages = sysconf(_SC_PHYS_PAGES), PageSize = sysconf(_SC_PAGESIZE);
  if (Pages <= 0 || PageSize <= 0) return kAtMost;
  const uint64_t Half = uint64_t(Pages) * uint64_t(PageSize) / 2;
  return Half < kAtMost ? Half : kAtMost;
}

bool ParseCount(const std::string& Text, uint64_t& Out) {
  if (Text.empty() || Text.size() > 19 || Text.find_first_not_of("0123456789") != std::string::npos) return false;
  Out = std::stoull(Text);
  return true;
}

bool ParseSize(const std::string& Text, uint64_t& Out) {
  if (Text.empty()) return false;
  uint64_t Unit = 1;
  std::string Digits = Text;
  switch (Digits.back()) {
    case 'K':
    case 'k': Unit = uint64_t(1) << 10; break;
    case 'M':
    case 'm': Unit = uint64_t(1) << 20; break;
    case 'G':
    case 'g': Unit = uint64_t(1) << 30; break;
    default: break;
  }
  if (Unit != 1) Digits.pop_back();
  uint64_t N;
  if (!ParseCount(Digits, N) || N > UINT64_MAX / Unit) return false;
  Out = N * Unit;
  return true;
}

bool ParseSeconds(const std::string& Text, double& Out) {
  if (Text.empty() || Text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* End = nullptr;
  const double S = std::strtod(Text.c_str(), &End);
  if (*End != 0 || !std::isfinite(S)) return false;
  Out = S;
  return true;
}

int RunModule(const TRunRequest& R) {
  TVisualRun Visual(R.Grab);  // outlives the executor, which frees the script's objects
  TKestDebugExec Exec;
  RegisterRunnerRoutines(Exec);
  Exec.SetStepLimit(R.MaxSteps);
  Exec.SetMemoryLimit(R.MaxMemory);
  Exec.SetTimeLimit(R.TimeoutSeconds);
  kest::SetPendingRun(&R);  // the visual classes may take the run over while it loads
  const bool Loaded = Exec.LoadData(R.Module);
  kest::SetPendingRun(nullptr);
  if (!Loaded) return ReportLoadError(Exec, R.ModuleName, R.Language);
  Visual.Loaded(Exec);
  if (R.HasDebug) {
    Exec.LoadDebugData(R.Debug);
    const uint32_t SourceLength = R.HasSource ? static_cast<uint32_t>(R.Source.size()) : UINT32_MAX;
    if (const char* Problem = Exec.DebugDataProblem(SourceLength)) {
      std::fprintf(stderr, "%s: [Load Error] : %s\n", R.DebugName.c_str(), Problem);
      return kExitLoadError;
    }
  }
  TTrace Trace{TKeSourceLines(R.Source)};
  if (R.Trace && R.HasSource) {
    Exec.SetUserData(&Trace);
    Exec.SetOnSourceLine(TraceStatement);
  } else {
    Exec.SetFollowStatements(false);  // only the error position is wanted
  }
  Exec.RunScript();
  std::fflush(stdout);
  if (Exec.ExceptionCode() != ErNoError) {
    ReportRuntimeError(Exec, R);
    return kExitRuntimeError;
  }
  return Visual.Finished() ? 0 : kExitNoInput;
}

int PrintListing(const std::string& Module, const std::string& DisplayName, kest::TKestLanguage Language) {
  TMyKestExec Exec;
  std::string Text;
  if (!Exec.ListModule(Module, Text)) return ReportLoadError(Exec, DisplayName, Language);
  std::fwrite(Text.data(), 1, Text.size(), stdout);  // script bytes pass through as they are
  return 0;
}
