/*
 * Packs a run request into bytes, passes it to the visual runner across an exec, and unpacks and
 * runs it there. On the sending side SetPendingRun notes the request and HandOverToVisualRunner
 * writes its encoding to an in-memory file whose descriptor number becomes an argument. On the
 * receiving side RunHandedOver reads that descriptor to its end, decodes the bytes and calls
 * RunModule. Encoder and decoder must list the same fields in the same order.
 */
#include "apps/kest3/handover.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kest {

namespace {

constexpr char kMagic[] = "kest3 run 1\n";

const TRunRequest* gPending = nullptr;  // the runner runs one module per process

void PutU64(std::string& Out, uint64_t V) {
  // Lowest byte first whatever the machine: 0x0102 becomes 02 01 and six zero bytes.
  for (int I = 0; I < 8; ++I) Out += static_cast<char>((V >> (8 * I)) & 0xFF);
}

void PutString(std::string& Out, const std::string& S) {
  PutU64(Out, S.size());
  Out += S;
}

// Ok never returns to true once a read fails, so the decoder can read every field and test it once
// at the end.
struct TReader {
  std::string_view Data;
  bool Ok = true;

  uint64_t U64() {
    if (Data.size() < 8) {
      Ok = false;
      return 0;
    }
    uint64_t V = 0;
    for (int I = 0; I < 8; ++I) V |= uint64_t(static_cast<uint8_t>(Data[static_cast<size_t>(I)])) << (8 * I);
    Data.remove_prefix(8);
    return V;
  }
  std::string String() {
    const uint64_t N = U64();
    // The length is checked against what is left before any bytes are taken, so a damaged length
    // cannot reach past the data.
    if (!Ok || N > Data.size()) {
      Ok = false;
      return "";
    }
    std::string S(Data.substr(0, N));
    Data.remove_prefix(N);
    return S;
  }
};

// The visual runner: fixed relative to the runner's own executable.
std::string VisualRunnerPath() {
  char Buf[PATH_MAX];
  const ssize_t N = readlink("/proc/self/exe", Buf, sizeof Buf - 1);
  if (N <= 0) return "";
  std::string Path(Buf, static_cast<size_t>(N));
  // Keeps the slash: "/opt/bin/kest3" becomes "/opt/bin/".
  Path.erase(Path.rfind('/') + 1);
  return Path + KEST3_VISUAL_RUNNER;
}

bool WriteAll(int Fd, const std::string& Data) {
  for (size_t Done = 0; Done < Data.size();) {
    // A write may take only part of the data, so the loop resumes at Done.
    const ssize_t N = write(Fd, Data.data() + Done, Data.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Done += static_cast<size_t>(N);
  }
  return true;
}

}  // namespace

std::string EncodeRunRequest(const TRunRequest& R) {
  std::string Out = kMagic;
  // One bit per flag: debug information and trace without source give 1 + 4 = 5.
  PutU64(Out, (R.HasDebug ? 1u : 0u) | (R.HasSource ? 2u : 0u) | (R.Trace ? 4u : 0u));
  PutU64(Out, static_cast<uint64_t>(R.Language));
  PutU64(Out, R.MaxSteps);
  PutU64(Out, R.MaxMemory);
  uint64_t Seconds;
  static_assert(sizeof Seconds == sizeof R.TimeoutSeconds);
  // The bit pattern is copied, so the fraction survives exactly.
  std::memcpy(&Seconds, &R.TimeoutSeconds, sizeof Seconds);
  PutU64(Out, Seconds);
  for (const std::string* S : {&R.Module, &R.ModuleName, &R.Debug, &R.DebugName, &R.Source, &R.SourceName, &R.Grab})
    PutString(Out, *S);
  return Out;
}

bool DecodeRunRequest(std::string_view Data, TRunRequest& R) {
  const std::string_view Magic(kMagic);
  if (Data.substr(0, Magic.size()) != Magic) return false;
  TReader In{Data.substr(Magic.size())};
  const uint64_t Flags = In.U64();
  R.HasDebug = (Flags & 1) != 0;
  R.HasSource = (Flags & 2) != 0;
  R.Trace = (Flags & 4) != 0;
  const uint64_t Language = In.U64();
  R.MaxSteps = In.U64();
  R.MaxMemory = In.U64();
  const uint64_t Seconds = In.U64();
  std::memcpy(&R.TimeoutSeconds, &Seconds, sizeof Seconds);
  for (std::string* S : {&R.Module, &R.ModuleName, &R.Debug, &R.DebugName, &R.Source, &R.SourceName, &R.Grab})
    *S = In.String();
  // Leftover bytes are refused as well as missing ones. R may already be partly overwritten when
  // this answers false.
  if (!In.Ok || !In.Data.empty() || Language > UINT8_MAX) return false;
  R.Language = static_cast<TKestLanguage>(Language);
  return true;
}

// Keeps the pointer, not a copy: the request must stay alive until this is called again with null,
// as RunModule does after loading.
void SetPendingRun(const TRunRequest* R) { gPending = R; }

void HandOverToVisualRunner() {
  const std::string Path = VisualRunnerPath();
  if (gPending == nullptr || Path.empty()) {
    std::fprintf(stderr, "kest3: cannot load the visual classes: the runner's own path is unknown\n");
    return;
  }
  // The request travels in an anonymous file the visual runner inherits.
  const int Fd = memfd_create("kest3-run", 0);
  // The file is made without close-on-exec, so it survives execv. The offset is shared too:
  // without the rewind the visual runner would start at the end and read nothing.
  if (Fd < 0 || !WriteAll(Fd, EncodeRunRequest(*gPending)) || lseek(Fd, 0, SEEK_SET) != 0) {
    std::fprintf(stderr, "kest3: cannot load the visual classes: %s\n", std::strerror(errno));
    if (Fd >= 0) close(Fd);
    return;
  }
  // execv discards unwritten stdio buffers, so they are flushed first.
  std::fflush(stdout);
  std::fflush(stderr);
  const std::string FdText = std::to_string(Fd);
  char* const Argv[] = {const_cast<char*>(Path.c_str()), const_cast<char*>("--handed-over"),
                        const_cast<char*>(FdText.c_str()), nullptr};
  execv(Path.c_str(), Argv);
  std::fprintf(stderr, "kest3: cannot load the visual classes: %s: %s\n", Path.c_str(), std::strerror(errno));
  close(Fd);
}

int RunHandedOver(const char* FdText) {
  char* End = nullptr;
  const long Fd = std::strtol(FdText, &End, 10);
  std::string Data;
  char Buf[65536];
  // Rejects text without digits, trailing characters ("5x") and numbers outside the range of a
  // descriptor.
  bool Ok = End != FdText && *End == 0 && Fd >= 0 && Fd <= INT_MAX;
  while (Ok) {
    const ssize_t N = read(static_cast<int>(Fd), Buf, sizeof Buf);
    if (N == 0) break;
    if (N > 0) {
      Data.append(Buf, static_cast<size_t>(N));
    } else if (errno != EINTR) {
      Ok = false;
    }
  }
  if (Ok) close(static_cast<int>(Fd));
  TRunRequest R;
  if (!Ok || !DecodeRunRequest(Data, R)) {
    std::fprintf(stderr, "kest3_visual: --handed-over takes the descriptor of a run handed over by kest3\n");
    return 64;
  }
  return RunModule(R);
}

}  // namespace kest
