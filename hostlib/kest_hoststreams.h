// Streams: TStream (the abstract byte stream), THandleStream (over a file
// descriptor), TCustomMemoryStream / TMemoryStream (in memory), TFileStream
// (a named file) and TResourceStream (program resources, which this platform
// does not have: creating one raises EResNotFound).
//
// Read and Write move up to Count bytes at the position and answer how many
// they moved (0 at the end, for a negative Count and after a system error);
// ReadBuffer and WriteBuffer insist on all of them (EReadError "Stream read
// error", EWriteError "Stream write error"). Seek answers the new position
// (-1 when the system refuses it); its origins are soFromBeginning,
// soFromCurrent and soFromEnd, anything else raises EStreamError. Every member
// that takes another stream (here, in TStrings and TParser) raises
// EInvalidOperation "A stream is required" for nil.
#pragma once

#include <cstdint>
#include <string>

#include "hostlib/kest_hostobject.h"

namespace kest {

enum : uint16_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// TFileStream modes: one access mode, or'ed with one share mode; fmCreate
// alone creates (or truncates) the file for reading and writing.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFFFF,
};

class TStream : public TObject {
 public:
  // Slot numbers (entry signatures in the native forms of kest_hostobject.h);
  // all three are abstract here:
  enum : size_t {
    vmtRead = 0,  // int32_t (TStream*, char* Buffer, int32_t Count)
    vmtWrite,     // int32_t (TStream*, const char* Buffer, int32_t Count)
    vmtSeek,      // int32_t (TStream*, int32_t Offset, uint16_t Origin)
    vmtStreamEnd
  };

  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  virtual int32_t Read(void* Buffer, int32_t Count);
  virtual int32_t Write(const void* Buffer, int32_t Count);
  virtual int64_t Seek(int64_t Offset, uint16_t Origin);
  // Truncates or extends the stream; the default raises EStreamError.
  virtual void SetSize(int64_t NewSize);

  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
  // Copies Count bytes from Source's position (Count 0: all of Source, from
  // its start) to this stream's position; answers the count. EReadError /
  // EWriteError when either side falls short.
  int64_t CopyFrom(TStream* Source, int64_t Count);

  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soFromBeginning); }
  // Seeks to the end and back.
  virtual int64_t Size();
};

class THandleStream : public TStream {
 public:
  // The stream does not own the descriptor (TFileStream does).
  explicit THandleStream(int AHandle);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, uint16_t Origin) override;
  // ftruncate; EStreamError with the system's reason when it fails.
  void SetSize(int64_t NewSize) override;
  int Handle() const { return FHandle; }

 protected:
  int FHandle;
};

class TFileStream : public THandleStream {
 public:
  // Opens FileName in Mode (see fm* above). Share modes become advisory locks
  // (flock) that other TFileStreams honour: fmShareExclusive an exclusive
  // one, fmShareDenyWrite a shared one (fmShareDenyRead is taken as
  // exclusive). A directory, a bad mode, a missing file or a lock held by
  // another stream raise EFOpenError 'Cannot open file "NAME". REASON';
  // failing to create raises EFCreateError 'Cannot create file "NAME". REASON'.
  TFileStream(const std::string& FileName, uint16_t Mode);
  ~TFileStream() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
};

class TCustomMemoryStream : public TStream {
 public:
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  int32_t Read(void* Buffer, int32_t Count) override;
  // Positions beyond the end are allowed; reading there gives nothing.
  int64_t Seek(int64_t Offset, uint16_t Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  // The bytes (Size of them), owned by the stream; moved by any change of size.
  char* Memory() { return FData.data(); }
  void SaveToStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);

 protected:
  std::string FData;
  int64_t FPosition = 0;
};

class TMemoryStream : public TCustomMemoryStream {
 public:
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // Writing beyond the end extends the stream (a gap reads as zero bytes).
  int32_t Write(const void* Buffer, int32_t Count) override;
  // New bytes are zero; the position stays unless it was beyond the new end.
  void SetSize(int64_t NewSize) override;
  // Size 0, position 0.
  void Clear();
  // The whole of Stream (from its start) becomes the contents; position 0.
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
};

class TResourceStream : public TCustomMemoryStream {
 public:
  // Both raise EResNotFound "Resource NAME not found": there are no program
  // resources on this platform.
  TResourceStream(uintptr_t Instance, const std::string& ResName, const char* ResType);
  TResourceStream(uintptr_t Instance, int32_t ResID, const char* ResType);
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
};

}  // namespace kest
