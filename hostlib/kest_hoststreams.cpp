// TStream and the memory streams.
#include "hostlib/kest_hoststreams.h"

#include "hostlib/hostlib_internal.h"

#include <algorithm>
#include <cstring>

namespace kest {
namespace {

// Copies move through a buffer of this size (and CopyFrom never allocates
// more, whatever the count).
constexpr int32_t kCopyChunk = 61440;

// The three entries give the virtual methods the plain function form that the class record's slots
// hold. They call through Self, so an override in a derived class is reached.
int32_t ReadEntry(TStream* Self, char* Buffer, int32_t Count) {
  return GuardHostCall([&] { return Self->Read(Buffer, Count); });
}
int32_t WriteEntry(TStream* Self, const char* Buffer, int32_t Count) {
  return GuardHostCall([&] { return Self->Write(Buffer, Count); });
}
int32_t SeekEntry(TStream* Self, int32_t Offset, uint16_t Origin) {
  return GuardHostCall([&] { return static_cast<int32_t>(Self->Seek(Offset, Origin)); });
}

[[noreturn]] void OriginError(uint16_t Origin) {
  throw EStreamError("Invalid seek origin (" + std::to_string(Origin) + ")");
}

}  // namespace

// Answers a reference so that a check and a use fit in one expression; some callers want only the
// check.
TStream& StreamArg(TStream* Stream) {
  if (!Stream) throw EInvalidOperation("A stream is required");
  return *Stream;
}

// Each flag says whether the class implements that method. A false one gets the abstract stub, so
// the slot is filled either way.
std::vector<TVmtEntry> StreamEntries(bool Read, bool Write, bool Seek) {
  auto Pick = [](bool Real, void* Code) { return Real ? Code : CodeAddress(&AbstractMethodStub); };
  return {{TStream::vmtRead, Pick(Read, CodeAddress(&ReadEntry))},
          {TStream::vmtWrite, Pick(Write, CodeAddress(&WriteEntry))},
          {TStream::vmtSeek, Pick(Seek, CodeAddress(&SeekEntry))}};
}

// --- TStream ---------------------------------------------------------------------

TClass TStream::StaticClass() {
  // Built on the first call, after the parent's record, whose StaticClass runs for the arguments.
  // Later calls answer the same address.
  static const TClassRec Rec("TStream", TObject::StaticClass(), &AllocateInstance<TStream>, {},
                             StreamEntries(false, false, false));
  return &Rec;
}

int32_t TStream::Read(void*, int32_t) { throw EAbstractError("Abstract Error"); }
int32_t TStream::Write(const void*, int32_t) { throw EAbstractError("Abstract Error"); }
int64_t TStream::Seek(int64_t, uint16_t) { throw EAbstractError("Abstract Error"); }
void TStream::SetSize(int64_t) { throw EStreamError(std::string("A ") + ClassName() + " cannot change its size"); }

// A zero count returns without calling Read, so it succeeds even at the end. On a short read the
// bytes already moved stay consumed, and Buffer is partly filled.
void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  StreamArg(Source);
  if (Count == 0) {
    // The rewind applies only to Count 0; otherwise copying starts where Source stands. An empty
    // Source leaves Count at 0 and the loop does not run.
    Source->SetPosition(0);
    Count = Source->Size();
  }
  // Must come before the buffer is sized, since a negative count cast to size_t would be huge. It
  // also catches a Size of -1.
  if (Count < 0) throw EReadError("Stream read error");
  std::string Buffer(static_cast<size_t>(std::min<int64_t>(Count, kCopyChunk)), '\0');
  // 100000 bytes go as 61440 and then 38560. Pieces already written stay written when a later one
  // fails.
  for (int64_t Left = Count; Left > 0;) {
    auto N = static_cast<int32_t>(std::min<int64_t>(Left, kCopyChunk));
    Source->ReadBuffer(Buffer.data(), N);
    WriteBuffer(Buffer.data(), N);
    Left -= N;
  }
  return Count;
}

// Works for a stream that knows its length only by seeking, and puts the position back afterwards.
int64_t TStream::Size() {
  int64_t Pos = Seek(0, soFromCurrent);
  int64_t End = Seek(0, soFromEnd);
  Seek(Pos, soFromBeginning);
  return End;
}

// --- memory streams ------------------------------------------------------------

TClass TCustomMemoryStream::StaticClass() {
  static const TClassRec Rec("TCustomMemoryStream", TStream::StaticClass(), &AllocateInstance<TCustomMemoryStream>, {},
                             StreamEntries(true, false, true));
  return &Rec;
}

int32_t TCustomMemoryStream::Read(void* Buffer, int32_t Count) {
  auto Size = static_cast<int64_t>(FData.size());
  // Seek accepts positions outside the data, so both ends are tested before the subtraction below.
  // With 10 bytes, position 7 and Count 8, N is 3.
  if (Count <= 0 || FPosition < 0 || FPosition >= Size) return 0;
  auto N = static_cast<int32_t>(std::min<int64_t>(Count, Size - FPosition));
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

// The result is not limited to the data: Read and Write deal with positions outside it. From the
// end, offset -4 in 10 bytes gives 6.
int64_t TCustomMemoryStream::Seek(int64_t Offset, uint16_t Origin) {
  switch (Origin) {
    case soFromBeginning: FPosition = Offset; break;
    case soFromCurrent: FPosition += Offset; break;
    case soFromEnd: FPosition = static_cast<int64_t>(FData.size()) + Offset; break;
    default: OriginError(Origin);
  }
  return FPosition;
}

// Writes from the first byte whatever FPosition is, and leaves FPosition alone unless Stream
// shares it.
void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  StreamArg(Stream);
  for (size_t Done = 0; Done < FData.size();) {
    size_t Part = std::min<size_t>(FData.size() - Done, 1u << 30);
    Stream->WriteBuffer(FData.data() + Done, static_cast<int32_t>(Part));
    Done += Part;
  }
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream File(FileName, fmCreate);
  SaveToStream(&File);
}

TClass TMemoryStream::StaticClass() {
  static const TClassRec Rec("TMemoryStream", TCustomMemoryStream::StaticClass(), &AllocateInstance<TMemoryStream>, {},
                             StreamEntries(true, true, true));
  return &Rec;
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  // With 4 bytes, position 6 and Count 3, End is 9: the resize zeroes bytes 4 and 5, and the copy
  // fills 6 to 8. A write that ends inside the data keeps the tail.
  int64_t End = FPosition + Count;
  if (End > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(End));
  // The address is taken after the resize, which may have moved the bytes.
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = End;
  return Count;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  // Checked before the cast, which would turn a negative size into a huge one.
  if (NewSize < 0) throw EStreamError("Invalid stream size (" + std::to_string(NewSize) + ")");
  FData.resize(static_cast<size_t>(NewSize));
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  // clear alone keeps the capacity; this asks for the memory back.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  StreamArg(Stream);
  // The contents are already right, and going on would copy the buffer onto itself.
  if (Stream == this) {
    FPosition = 0;
    return;
  }
  Stream->SetPosition(0);
  int64_t Count = Stream->Size();
  // Sized first so that the reads land directly in FData. A read that fails later therefore leaves
  // the new size, not the old contents.
  SetSize(Count);
  for (int64_t Done = 0; Done < Count;) {
    auto Part = static_cast<int32_t>(std::min<int64_t>(Count - Done, 1 << 30));
    Stream->ReadBuffer(FData.data() + Done, Part);
    Done += Part;
  }
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&File);
}

TClass TResourceStream::StaticClass() {
  // Has no allocation function, unlike the other records here, as both constructors throw.
  static const TClassRec Rec("TResourceStream", TCustomMemoryStream::StaticClass(), nullptr, {},
                             StreamEntries(true, false, true));
  return &Rec;
}

TResourceStream::TResourceStream(uintptr_t, const std::string& ResName, const char*) {
  throw EResNotFound("Resource " + ResName + " not found");
}

TResourceStream::TResourceStream(uintptr_t, int32_t ResID, const char*) {
  throw EResNotFound("Resource " + std::to_string(ResID) + " not found");
}

}  // namespace kest
