#include "apps/kest3/host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "debug/kest_debug_exec.h"
#include "disasm/kest_disasm.h"
#include "exec/kest_exec.h"
#include "foundation/codepage.h"
#include "stdlib/kest_stdlib.h"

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

int ReportLoadError(const TKestExec& Exec, const std::string& DisplayName) {
  std::string Text = Cp1251ToUtf8(ErrorToString(Exec.ExceptionCode(), Exec.ExceptionParam()));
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
  std::string Text = Cp1251ToUtf8(ErrorToString(Exec.ExceptionCode(), Exec.ExceptionParam()));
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
  std::error_code Ec;
  if (std::filesystem::is_directory(Path, Ec)) {
    std::fprintf(stderr, "kest3: cannot read %s: %s\n", Path.c_str(), std::strerror(EISDIR));
    return false;
  }
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "kest3: cannot read %s: %s\n", Path.c_str(), std::strerror(errno));
    return false;
  }
  std::ostringstream Buf;
  Buf << In.rdbuf();
  if (In.bad()) {
    std::fprintf(stderr, "kest3: cannot read %s\n", Path.c_str());
    return false;
  }
  Out = Buf.str();
  return true;
}

void RegisterRunnerRoutines(TKestExec& Exec) {
  Exec.RegisterFunctionName("WRITELN", HostWriteln);
  Exec.RegisterFunctionName("READLN", HostReadln);
  RegisterStandardLibrary(Exec);
}

int RunModule(const TRunRequest& R) {
  TKestDebugExec Exec;
  RegisterRunnerRoutines(Exec);
  if (!Exec.LoadData(R.Module)) return ReportLoadError(Exec, R.ModuleName);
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
  return 0;
}

int PrintListing(const std::string& Module, const std::string& DisplayName) {
  TMyKestExec Exec;
  std::string Text;
  if (!Exec.ListModule(Module, Text)) return ReportLoadError(Exec, DisplayName);
  std::fwrite(Text.data(), 1, Text.size(), stdout);  // script bytes pass through as they are
  return 0;
}
