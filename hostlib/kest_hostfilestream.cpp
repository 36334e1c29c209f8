// THandleStream and TFileStream over POSIX file descriptors.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostlib/hostlib_internal.h"
#include "hostlib/kest_hoststreams.h"

namespace kest {

namespace {

// A zero byte in the name is shown as \0, so the whole text survives as a C string.
std::string OpenMessage(const char* What, const std::string& FileName, const std::string& Reason) {
  std::string Shown;
  for (char C : FileName) {
    if (C)
      Shown += C;
    else
      Shown += "\\0";
  }
  return std::string("Cannot ") + What + " file \"" + Shown + "\". " + Reason;
}

// The advisory lock a share mode asks for (0: none).
int LockFor(uint16_t Mode) {
  // fmCreate is a complete mode of its own, so it is matched before the share bits are masked out.
  if (Mode == fmCreate) return LOCK_EX;
  switch (Mode & 0xF0) {
    case fmShareExclusive:
    case fmShareDenyRead: return LOCK_EX;
    case fmShareDenyWrite: return LOCK_SH;
    default: return 0;
  }
}

}  // namespace

TClass THandleStream::StaticClass() {
  // Built on the first call. Asking for the parent's record here makes sure its method table is
  // complete before it is copied.
  static const TClassRec Rec("THandleStream", TStream::StaticClass(), nullptr, {}, StreamEntries(true, true, true));
  return &Rec;
}

THandleStream::THandleStream(int AHandle) : FHandle(AHandle) {}

// Answers the bytes of one successful read, which may be fewer than Count. A failure also answers
// 0, so callers cannot tell it from the end of the file; a call interrupted by a signal is simply
// repeated.
int32_t THandleStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  ssize_t N;
  do N = ::read(FHandle, Buffer, static_cast<size_t>(Count));
  while (N < 0 && errno == EINTR);
  return N < 0 ? 0 : static_cast<int32_t>(N);
}

int32_t THandleStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  ssize_t N;
  do N = ::write(FHandle, Buffer, static_cast<size_t>(Count));
  while (N < 0 && errno == EINTR);
  return N < 0 ? 0 : static_cast<int32_t>(N);
}

int64_t THandleStream::Seek(int64_t Offset, uint16_t Origin) {
  int Whence;
  switch (Origin) {
    case soFromBeginning: Whence = SEEK_SET; break;
    case soFromCurrent: Whence = SEEK_CUR; break;
    case soFromEnd: Whence = SEEK_END; break;
    default: throw EStreamError("Invalid seek origin (" + std::to_string(Origin) + ")");
  }
  // A failed lseek is not thrown but passed on as -1.
  return static_cast<int64_t>(::lseek(FHandle, static_cast<off_t>(Offset), Whence));
}

void THandleStream::SetSize(int64_t NewSize) {
  // A negative size never reaches ftruncate, so errno would be stale then; the message uses EINVAL
  // instead.
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError(std::string("Cannot change the stream's size. ") + std::strerror(NewSize < 0 ? EINVAL : errno));
  // ftruncate leaves the file offset alone. At position 80, shrinking to 50 moves back to 50,
  // since a write at 80 would leave a gap of zero bytes; position 20 stays.
  if (Position() > NewSize) SetPosition(NewSize);
}

TClass TFileStream::StaticClass() {
  static const TClassRec Rec("TFileStream", THandleStream::StaticClass(), nullptr, {}, StreamEntries(true, true, true));
  return &Rec;
}

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : THandleStream(-1), FFileName(FileName) {
  const bool Create = Mode == fmCreate;
  const char* What = Create ? "create" : "open";
  // Fail always throws, and the code after each call relies on that. It closes the handle itself
  // because the destructor does not run for an object whose constructor throws. Reason is already
  // a string by then, so close cannot disturb the errno text.
  auto Fail = [&](const std::string& Reason) -> void {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
    if (Create) throw EFCreateError(OpenMessage(What, FileName, Reason));
    throw EFOpenError(OpenMessage(What, FileName, Reason));
  };
  // A zero byte would end the name early and open another file.
  if (FileName.find('\0') != std::string::npos) Fail("Invalid file name");
  int Flags = O_CLOEXEC;
  if (Create) {
    Flags |= O_RDWR | O_CREAT;  // truncated only once the lock is held
  } else {
    switch (Mode & 3) {
      case fmOpenRead: Flags |= O_RDONLY; break;
      case fmOpenWrite: Flags |= O_WRONLY; break;
      case fmOpenReadWrite: Flags |= O_RDWR; break;
      default: Fail("Invalid file mode");
    }
    // Only the access bits (0x03) and the share bits (0xF0) may be set: a mode with 0x04 in it
    // leaves 0x04 after the mask and is refused.
    if ((Mode & 0xF0) > fmShareDenyNone || (Mode & ~0xF3) != 0) Fail("Invalid file mode");
  }
  FHandle = ::open(FileName.c_str(), Flags, 0666);
  if (FHandle < 0) Fail(std::strerror(errno));
  struct stat St;
  if (::fstat(FHandle, &St) != 0) Fail(std::strerror(errno));
  // The system lets a directory be opened for reading, so it has to be refused here.
  if (S_ISDIR(St.st_mode)) Fail(std::strerror(EISDIR));
  // LOCK_NB makes a conflict fail at once rather than wait. flock locks belong to the open file,
  // so two streams of the same process conflict too.
  if (int Lock = LockFor(Mode); Lock && ::flock(FHandle, Lock | LOCK_NB) != 0)
    Fail(errno == EWOULDBLOCK ? "The file is in use by another stream" : std::strerror(errno));
  if (Create && S_ISREG(St.st_mode) && ::ftruncate(FHandle, 0) != 0) Fail(std::strerror(errno));
}

TFileStream::~TFileStream() {
  // Closing the handle also gives up the share lock.
  if (FHandle >= 0) ::close(FHandle);
}

}  // namespace kest
