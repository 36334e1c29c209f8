/*
 * Saves a set of output files in two passes. The first writes each one to a temporary beside its
 * target, and the second renames them, so a failed write leaves all targets untouched. A path kept
 * in the list of temporaries marks a file still to be removed.
 */
#include "apps/kest3/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// On failure TempPath stays set if the temporary exists, so that the caller removes it; it is
// empty when none was made.
bool WriteTemp(const TOutputFile& F, std::string& TempPath) {
  TempPath = F.Path + ".tmpXXXXXX";
  int Fd = mkstemp(TempPath.data());
  if (Fd < 0) {
    std::fprintf(stderr, "kest3: cannot write %s: %s\n", F.Path.c_str(), std::strerror(errno));
    TempPath.clear();
    return false;
  }
  // mkstemp makes the file private; give it the mode a plain create would.
  mode_t Mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  umask(Mask);
  fchmod(Fd, 0666 & ~Mask);
  const char* P = F.Bytes.data();
  size_t Left = F.Bytes.size();
  while (Left > 0) {
    ssize_t N = write(Fd, P, Left);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      std::fprintf(stderr, "kest3: cannot write %s: %s\n", F.Path.c_str(), std::strerror(errno));
      close(Fd);
      return false;
    }
    P += N;
    Left -= static_cast<size_t>(N);
  }
  // Some write errors show up only on close, so it is checked before any rename.
  if (close(Fd) != 0) {
    std::fprintf(stderr, "kest3: cannot write %s: %s\n", F.Path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

bool WriteFilesAtomically(const std::vector<TOutputFile>& Files) {
  std::vector<std::string> Temps(Files.size());
  bool Ok = true;
  for (size_t I = 0; I < Files.size() && Ok; ++I) Ok = WriteTemp(Files[I], Temps[I]);
  for (size_t I = 0; I < Files.size() && Ok; ++I) {
    if (std::rename(Temps[I].c_str(), Files[I].Path.c_str()) != 0) {
      std::fprintf(stderr, "kest3: cannot write %s: %s\n", Files[I].Path.c_str(), std::strerror(errno));
      Ok = false;
    } else {
      Temps[I].clear();
    }
  }
  for (const std::string& T : Temps)
    if (!T.empty()) std::remove(T.c_str());
  return Ok;
}
