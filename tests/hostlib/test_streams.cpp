// Streams: memory, handle and file streams, copies, errors, file round trips.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "hostlib_test_util.h"

namespace kest {
namespace {

using test::ErrorOf;

// Gives the tests that need files a group of their own; the base fixture does all the work.
class FileStreams : public test::TTempDirTest {};

// Reads from the current position, so a caller who wants the whole stream must go back to the
// start first. ReadBuffer raises an error if the stream gives less than its size promised.
std::string ReadAll(TStream& S) {
  std::string R(static_cast<size_t>(S.Size() - S.Position()), '\0');
  S.ReadBuffer(R.data(), static_cast<int32_t>(R.size()));
  return R;
}

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream M;
  EXPECT_EQ(M.Write("hello", 5), 5);
  EXPECT_EQ(M.Position(), 5);
  EXPECT_EQ(M.Size(), 5);
  // Counted back from the end: 5 - 2 = 3, which leaves the "lo" read below.
  EXPECT_EQ(M.Seek(-2, soFromEnd), 3);
  char Buf[8] = {};
  EXPECT_EQ(M.Read(Buf, 8), 2);  // only what is there
  EXPECT_EQ(std::string(Buf, 2), "lo");
  EXPECT_EQ(M.Read(Buf, 8), 0);  // at the end
  EXPECT_EQ(M.Seek(1, soFromBeginning), 1);
  EXPECT_EQ(M.Seek(2, soFromCurrent), 3);
  // Position 3 is inside the data, so the byte there is replaced and nothing is pushed along:
  // "hello" becomes "helPo" and the size stays 5.
  M.Write("P", 1);
  EXPECT_EQ(std::string(M.Memory(), 5), "helPo");
  // Counts of zero or less move nothing and answer 0; they are not errors.
  EXPECT_EQ(M.Read(Buf, -1), 0);
  EXPECT_EQ(M.Write(Buf, 0), 0);
  EXPECT_EQ(ErrorOf([&] { M.Seek(0, 7); }), "EStreamError: Invalid seek origin (7)");
}

TEST(MemoryStream, WritingBeyondTheEndFillsTheGapWithZeros) {
  TMemoryStream M;
  // The position may lie past the end. The stream grows only with the write that follows, to 3 + 1
  // = 4 bytes.
  M.SetPosition(3);
  M.Write("x", 1);
  EXPECT_EQ(M.Size(), 4);
  EXPECT_EQ(std::string(M.Memory(), 4), std::string("\0\0\0x", 4));
  // A negative position is accepted as well, but reading and writing there transfer nothing.
  M.SetPosition(-1);
  char C;
  EXPECT_EQ(M.Read(&C, 1), 0);
  EXPECT_EQ(M.Write("y", 1), 0);
}

TEST(MemoryStream, SetSizeClearAndPosition) {
  TMemoryStream M;
  M.Write("abcdef", 6);
  M.SetSize(2);
  EXPECT_EQ(M.Size(), 2);
  EXPECT_EQ(M.Position(), 2);  // was beyond the new end
  // The two bytes gained must be zeros. The old "cd" was cut off by the smaller size and may not
  // come back.
  M.SetSize(4);
  EXPECT_EQ(std::string(M.Memory(), 4), std::string("ab\0\0", 4));
  EXPECT_EQ(M.Position(), 2);
  EXPECT_EQ(ErrorOf([&] { M.SetSize(-1); }), "EStreamError: Invalid stream size (-1)");
  M.Clear();
  EXPECT_EQ(M.Size(), 0);
  EXPECT_EQ(M.Position(), 0);
}

TEST(Stream, BufferCallsInsistOnTheWholeCount) {
  TMemoryStream M;
  M.WriteBuffer("abc", 3);
  M.SetPosition(0);
  char Buf[4];
  EXPECT_EQ(ErrorOf([&] { M.ReadBuffer(Buf, 4); }), "EReadError: Stream read error");
  // Rewinds explicitly, so the next read does not depend on where the failed one left the
  // position.
  M.SetPosition(0);
  M.ReadBuffer(Buf, 3);
  // The stream is at its end here, and asking for nothing must still succeed.
  M.ReadBuffer(Buf, 0);
  TCustomMemoryStream ReadOnly;  // no Write of its own
  EXPECT_EQ(ErrorOf([&] { ReadOnly.WriteBuffer("a", 1); }), "EAbstractError: Abstract Error");
  // The base class can be constructed, and its abstract operations fail only when they are called.
  TStream Abstract;
  EXPECT_EQ(ErrorOf([&] { Abstract.Size(); }), "EAbstractError: Abstract Error");
  EXPECT_EQ(ErrorOf([&] { Abstract.SetSize(1); }), "EStreamError: A TStream cannot change its size");
}

TEST(Stream, CopyFrom) {
  TMemoryStream Source, Dest;
  std::string Big(200000, '\0');
  // Because 7 is odd, the pattern runs through all 256 byte values before it repeats, so lost or
  // misplaced data shows up in the comparison.
  for (size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>(I * 7);
  // Leaves Source at its end, so the copy with count 0 has to go back to the start by itself.
  Source.WriteBuffer(Big.data(), static_cast<int32_t>(Big.size()));
  // Count 0: the whole source, from its start.
  EXPECT_EQ(Dest.CopyFrom(&Source, 0), static_cast<int64_t>(Big.size()));
  EXPECT_EQ(std::string(Dest.Memory(), static_cast<size_t>(Dest.Size())), Big);
  Source.SetPosition(10);
  Dest.Clear();
  // With a count above 0 the copy begins at the source's current position, here 10, and does not
  // rewind.
  EXPECT_EQ(Dest.CopyFrom(&Source, 5), 5);
  EXPECT_EQ(std::string(Dest.Memory(), 5), Big.substr(10, 5));
  // Two bytes are left, so a request for three must fail instead of copying a part and reporting
  // success.
  Source.SetPosition(static_cast<int64_t>(Big.size()) - 2);
  EXPECT_EQ(ErrorOf([&] { Dest.CopyFrom(&Source, 3); }), "EReadError: Stream read error");
  EXPECT_EQ(ErrorOf([&] { Dest.CopyFrom(&Source, -1); }), "EReadError: Stream read error");
}

TEST(Stream, EntriesUseTheNativeForms) {
  TMemoryStream M;
  TClass C = TMemoryStream::StaticClass();
  auto Write = reinterpret_cast<int32_t (*)(TStream*, const char*, int32_t)>(C->VirtualEntry(TStream::vmtWrite));
  // The entry takes and returns 32-bit offsets, while the C++ side works with 64-bit positions.
  auto Seek = reinterpret_cast<int32_t (*)(TStream*, int32_t, uint16_t)>(C->VirtualEntry(TStream::vmtSeek));
  auto Read = reinterpret_cast<int32_t (*)(TStream*, char*, int32_t)>(C->VirtualEntry(TStream::vmtRead));
  EXPECT_EQ(Write(&M, "data", 4), 4);
  EXPECT_EQ(Seek(&M, 1, soFromBeginning), 1);
  char Buf[3];
  EXPECT_EQ(Read(&M, Buf, 3), 3);
  EXPECT_EQ(std::string(Buf, 3), "ata");
  // The entry answers 0 for the bad origin and keeps the error, where the C++ call would throw.
  EXPECT_EQ(Seek(&M, 0, 9), 0);
  EXPECT_EQ(test::TakeError(), "EStreamError: Invalid seek origin (9)");
}

TEST(HandleStream, ReadsAndWritesADescriptorItDoesNotOwn) {
  int Fds[2];
  ASSERT_EQ(pipe(Fds), 0);
  {
    // This stream ends with the block, before the descriptor is used again, so closing it further
    // down can show that it was left open.
    THandleStream Out(Fds[1]);
    EXPECT_EQ(Out.Handle(), Fds[1]);
    Out.WriteBuffer("ping", 4);
  }
  THandleStream In(Fds[0]);
  char Buf[4];
  In.ReadBuffer(Buf, 4);
  EXPECT_EQ(std::string(Buf, 4), "ping");
  // A descriptor that cannot seek gives -1 here and no exception.
  EXPECT_EQ(In.Seek(0, soFromBeginning), -1);  // pipes do not seek
  // Has to come before the next read: while a writing end is open, reading an empty pipe waits
  // instead of reporting its end.
  EXPECT_EQ(close(Fds[1]), 0);                 // still open: the stream did not close it
  EXPECT_EQ(In.Read(Buf, 4), 0);               // end of the pipe
  close(Fds[0]);
  // A failing descriptor looks like an empty transfer to Read and Write, which answer 0. Only the
  // Buffer forms turn it into an error.
  THandleStream Bad(-1);
  EXPECT_EQ(Bad.Read(Buf, 4), 0);
  EXPECT_EQ(Bad.Write("x", 1), 0);
  EXPECT_EQ(ErrorOf([&] { Bad.WriteBuffer("x", 1); }), "EWriteError: Stream write error");
}

TEST_F(FileStreams, CreateWriteReopenRead) {
  std::string Name = Path("data.bin");
  {
    // The stream lives in a block of its own, so the file is closed before its contents are read
    // back by name.
    TFileStream F(Name, fmCreate);
    F.WriteBuffer("0123456789", 10);
    EXPECT_EQ(F.Size(), 10);
    // The position was 10 after the write and is pulled back to the new end at 4.
    F.SetSize(4);
    EXPECT_EQ(F.Position(), 4);
    EXPECT_EQ(F.FileName(), Name);
  }
  EXPECT_EQ(ReadFile(Name), "0123");
  {
    TFileStream F(Name, fmOpenReadWrite);
    F.Seek(0, soFromEnd);
    F.WriteBuffer("XY", 2);
    // Needed because ReadAll starts at the position, which is at the end after the write.
    F.SetPosition(0);
    EXPECT_EQ(ReadAll(F), "0123XY");
  }
  {
    TFileStream F(Name, fmOpenRead);
    char C;
    EXPECT_EQ(F.Write("z", 1), 0);  // opened for reading only
    EXPECT_EQ(F.Read(&C, 1), 1);
    EXPECT_EQ(C, '0');
  }
  {
    // Opening for writing keeps the contents. Two bytes at the start turn "0123XY" into "ab23XY",
    // where fmCreate would have emptied the file.
    TFileStream F(Name, fmOpenWrite);
    char C;
    EXPECT_EQ(F.Read(&C, 1), 0);  // opened for writing only
    F.WriteBuffer("ab", 2);
  }
  EXPECT_EQ(ReadFile(Name), "ab23XY");
  {
    TFileStream F(Name, fmCreate);  // truncates
  }
  EXPECT_EQ(ReadFile(Name), "");
}

TEST_F(FileStreams, OpenFailuresNameTheFileAndTheReason) {
  std::string Missing = Path("missing.txt");
  std::string Dir = Path("sub");
  ASSERT_EQ(mkdir(Dir.c_str(), 0700), 0);
  struct Case {
    std::string Name;
    uint16_t Mode;
    std::string Error;
  };
  // Opening and creating fail with different error classes but the same form of message. In the
  // last two rows the file is missing as well, yet the mode is reported, so the mode is checked
  // before the file is looked for.
  const Case Cases[] = {
      {Missing, fmOpenRead, "EFOpenError: Cannot open file \"" + Missing + "\". No such file or directory"},
      {Dir, fmOpenRead, "EFOpenError: Cannot open file \"" + Dir + "\". Is a directory"},
      {Dir, fmCreate, "EFCreateError: Cannot create file \"" + Dir + "\". Is a directory"},
      {Path("no/such/dir.txt"), fmCreate,
       "EFCreateError: Cannot create file \"" + Path("no/such/dir.txt") + "\". No such file or directory"},
      {Missing, 3, "EFOpenError: Cannot open file \"" + Missing + "\". Invalid file mode"},
      {Missing, fmOpenRead | 0x50, "EFOpenError: Cannot open file \"" + Missing + "\". Invalid file mode"},
  };
  for (const Case& K : Cases) EXPECT_EQ(ErrorOf([&] { TFileStream F(K.Name, K.Mode); }), K.Error) << K.Name;
  // A zero byte would cut the name short and open another file.
  EXPECT_EQ(ErrorOf([] { TFileStream F(std::string("a\0b", 3), fmCreate); }),
            "EFCreateError: Cannot create file \"a\\0b\". Invalid file name");
  // A relative name, so this looks in the working directory, where the shortened name would have
  // ended up.
  EXPECT_NE(access("a", F_OK), 0);
  EXPECT_NE(access(Missing.c_str(), F_OK), 0);  // nothing was created
}

TEST_F(FileStreams, ShareModesAreHonouredBetweenStreams) {
  std::string Name = Path("shared.txt");
  WriteFile(Name, "content");
  const std::string InUse = "EFOpenError: Cannot open file \"" + Name + "\". The file is in use by another stream";
  {
    // Exclusive also shuts out streams that only want to read, although this one is itself only
    // reading.
    TFileStream Exclusive(Name, fmOpenRead | fmShareExclusive);
    EXPECT_EQ(ErrorOf([&] { TFileStream F(Name, fmOpenRead | fmShareDenyWrite); }), InUse);
    EXPECT_EQ(ErrorOf([&] { TFileStream F(Name, fmCreate); }),
              "EFCreateError: Cannot create file \"" + Name + "\". The file is in use by another stream");
  }
  EXPECT_EQ(ReadFile(Name), "content");  // the refused create truncated nothing
  {
    TFileStream Reader(Name, fmOpenRead | fmShareDenyWrite);
    TFileStream Second(Name, fmOpenRead | fmShareDenyWrite);  // readers share
    // A stream that denies nothing can join the two readers.
    TFileStream Unlocked(Name, fmOpenRead | fmShareDenyNone);
    // Refused while the readers are open; the same call succeeds after the block, once they have
    // let go of the file.
    EXPECT_EQ(ErrorOf([&] { TFileStream F(Name, fmOpenReadWrite | fmShareExclusive); }), InUse);
  }
  TFileStream Again(Name, fmOpenReadWrite | fmShareExclusive);
}

TEST_F(FileStreams, MemoryStreamAndStringListRoundTrips) {
  std::string Bin = Path("m.bin");
  // The length is given because the first byte is zero. The \r\n at the end would show any
  // conversion of line ends.
  std::string Bytes("\0\x01\xff text\r\n", 10);
  {
    TMemoryStream M;
    M.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    M.SaveToFile(Bin);
  }
  EXPECT_EQ(ReadFile(Bin), Bytes);
  TMemoryStream Loaded;
  // Longer than the 10 bytes in the file, so anything left over from before the load would be
  // seen.
  Loaded.Write("old contents", 12);
  Loaded.LoadFromFile(Bin);
  EXPECT_EQ(Loaded.Position(), 0);
  EXPECT_EQ(std::string(Loaded.Memory(), static_cast<size_t>(Loaded.Size())), Bytes);

  std::string Txt = Path("lines.txt");
  TStringList L;
  L.SetCommaText("zeta,alpha,\"mid dle\"");
  L.SaveToFile(Txt);
  EXPECT_EQ(ReadFile(Txt), "zeta\nalpha\nmid dle\n");
  // Mixes both kinds of line end, an empty line and a last line without an end. They load as four
  // lines, the third one empty.
  WriteFile(Txt, "one\r\ntwo\r\n\r\nfour");
  TStringList Back;
  Back.LoadFromFile(Txt);
  EXPECT_EQ(Back.CommaText(), "one,two,,four");
  EXPECT_EQ(ErrorOf([&] { Back.LoadFromFile(Path("none.txt")); }),
            "EFOpenError: Cannot open file \"" + Path("none.txt") + "\". No such file or directory");
  EXPECT_EQ(Back.Count(), 4);  // a failed load keeps the lines
}

TEST(StringsAndStreams, SaveAndLoadAtThePosition) {
  TStringList L;
  L.SetCommaText("a,b");
  TMemoryStream M;
  // These five bytes show that saving starts at the position and keeps what is before it; loading
  // later starts at 5 to skip them.
  M.Write("head:", 5);
  L.SaveToStream(&M);
  EXPECT_EQ(std::string(M.Memory(), static_cast<size_t>(M.Size())), "head:a\nb\n");
  M.SetPosition(5);
  TStringList Back;
  Back.LoadFromStream(&M);
  EXPECT_TRUE(Back.Equals(&L));
  TMemoryStream Copy;
  // The load has left M at its end, yet the whole content is saved, as the equal sizes show.
  M.SaveToStream(&Copy);
  Copy.LoadFromStream(&Copy);  // itself: unchanged, back at the start
  EXPECT_EQ(Copy.Size(), M.Size());
  EXPECT_EQ(Copy.Position(), 0);
}

TEST(StringsAndStreams, NilStreamsAreRefused) {
  TMemoryStream M;
  TStringList L;
  const std::function<void()> Calls[] = {
      [&] { M.CopyFrom(nullptr, 0); },    [&] { M.SaveToStream(nullptr); }, [&] { M.LoadFromStream(nullptr); },
      [&] { L.LoadFromStream(nullptr); }, [&] { L.SaveToStream(nullptr); }, [&] { TParser P(nullptr); },
  };
  for (const auto& Call : Calls) EXPECT_EQ(ErrorOf(Call), "EInvalidOperation: A stream is required");
  // The parser needs a stream to be constructed, so it gets a small text; only the missing target
  // of HexToBinary is at fault.
  M.Write("{00}", 4);
  M.SetPosition(0);
  TParser P(&M);
  EXPECT_EQ(ErrorOf([&] { P.HexToBinary(nullptr); }), "EInvalidOperation: A stream is required");
}

TEST(ResourceStream, ThereAreNoResources) {
  EXPECT_EQ(ErrorOf([] { TResourceStream R(0, "MAINICON", "RT_ICON"); }), "EResNotFound: Resource MAINICON not found");
  // A resource can be asked for by number as well as by name, and the message then shows the
  // number.
  EXPECT_EQ(ErrorOf([] { TResourceStream R(0, 101, "RT_RCDATA"); }), "EResNotFound: Resource 101 not found");
  // Without a factory the class cannot be created through its record, so the test that makes an
  // instance of each library class skips it.
  EXPECT_EQ(TResourceStream::StaticClass()->Allocate(), nullptr);
}

}  // namespace
}  // namespace kest
