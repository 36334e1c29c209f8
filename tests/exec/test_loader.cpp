// Loading modules: the worked example, every load failure with its code,
// the layout's edge cases, and hostile input (truncations, corruptions).
#include <gtest/gtest.h>

#include <new>
#include <random>

#include "exec/kest_exec.h"
#include "foundation/ketext.h"
#include "tests/support/kasm.h"

using namespace kest;

namespace {

// Feeds TKestExec::LoadData with module images held in strings and checks either the tables it
// builds or the error it records. Sound modules mostly come from kasm::Module, while malformed
// ones are put together byte by byte from Header and U32 or made by damaging a good image. The
// fixture binds BEEP to a do-nothing host routine before a test starts, because imports are
// resolved during the load itself. Failing loads end in one shared check that no type, procedure,
// variable or live value is left, and many tests reuse one executor, so each load also starts from
// what the last one left.
bool HostNop(TKestExec*, TKeProcRec*, TKeList*, TKeList*) { return true; }

std::string U32(uint32_t V) {
  std::string S;
  AppendU32(S, V);
  return S;
}

// Four magic bytes and six 32-bit fields make 28 bytes, so the first table entry of a hand-built
// module sits at offset 28. The code offsets in the failure table are counted from this. The last
// field is written as zero.
std::string Header(uint32_t Types, uint32_t Procs, uint32_t Vars, uint32_t Main = kNone, uint32_t Version = 17) {
  return std::string("KEST", 4) + U32(Version) + U32(Types) + U32(Procs) + U32(Vars) + U32(Main) + U32(0);
}

std::string FromHex(std::string_view Hex) {
  std::string S;
  // Hi holds the first digit of a pair, and -1 means none is pending. It survives a skipped space
  // or comma, so separators may stand anywhere. For "4B" the digits 4 and 11 give 4 * 16 + 11 =
  // 75. A lone digit at the end is dropped.
  int Hi = -1;
  for (char C : Hex) {
    if (C == ' ' || C == ',') continue;
    const int D = C <= '9' ? C - '0' : (C | 0x20) - 'a' + 10;
    if (Hi < 0) {
      Hi = D;
    } else {
      S.push_back(static_cast<char>(Hi * 16 + D));
      Hi = -1;
    }
  }
  return S;
}

// Nothing of a failed load may remain, not even a value.
void ExpectNothingLoaded(TKestExec& E) {
  EXPECT_EQ(E.Status(), isNotLoaded);
  EXPECT_EQ(E.TypeCount(), 0u);
  EXPECT_EQ(E.ProcCount(), 0u);
  EXPECT_EQ(E.GetVarNo(0), nullptr);
  // Empty tables alone would not show a leaked value, so the count of live values is checked as
  // well.
  EXPECT_EQ(E.MemoryManager().LiveCount(), 0u);
}

// The disassembler's worked example: three types, three globals, an external
// BEEP and an exported script procedure STEP counting to ten.
kasm::Module WorkedExample() {
  // BEEP becomes procedure 0 and STEP procedure 1, and the types are numbered 0 to 2 in the order
  // added. Other tests add records and globals by these literal numbers, so inserting a type or
  // procedure here shifts what they refer to.
  kasm::Module M;
  const uint32_t S32 = M.AddType(btS32), Str = M.AddType(btString);
  M.AddType(btU8, "TLEVEL");
  M.AddVar(S32);
  M.AddVar(Str);
  M.AddVar(2);
  M.AddExternal("BEEP");
  kasm::Proc& P = M.AddExportedProc("STEP", "");
  P.Assign(kasm::Var(1), kasm::ConstStr(Str, "It's\r"))
      .Assign(kasm::Var(0), kasm::ConstS32(S32, 5))
      .Label("loop")
      .Calc(coAdd, kasm::Var(0), kasm::ConstS32(S32, 1))
      .Compare(cmLT, kasm::Local(1), kasm::Var(0), kasm::ConstS32(S32, 10))
      .CondNotGoto("end", kasm::Local(1))
      .Goto("loop")
      .Label("end")
      .Ret();
  return M;
}

// The expected code of STEP, compared both with what the assembler emits and with what the loader
// stores. A change to the procedure in WorkedExample needs a matching change here and in the tests
// that expect a length of 88.
const char* const kWorkedExampleCode =
    "00 0001000000 01010000000500000049742773 0D"
    "00 0000000000 010000000005000000"
    "0100 0000000000 010000000001000000"
    "0C03 0001000060 0000000000 01000000000A000000"
    "0805000000 0001000060"
    "06CCFFFFFF"
    "09";

class Loader : public ::testing::Test {
 protected:
  void SetUp() override { E.RegisterFunctionName("BEEP", HostNop); }
  TKestExec E;
};

TEST_F(Loader, WorkedExampleLoadsEveryTableAsWritten) {
  kasm::Module M = WorkedExample();
  // Checked before loading, so that a difference in the assembler stops the test here and is not
  // mistaken for a loader error.
  ASSERT_EQ(M.P(1).Code(), FromHex(kWorkedExampleCode));
  ASSERT_TRUE(E.LoadData(M.Build())) << int(E.ExceptionCode());
  EXPECT_EQ(E.Status(), isLoaded);
  EXPECT_EQ(E.MainProc(), kNone);

  ASSERT_EQ(E.TypeCount(), 3u);
  EXPECT_EQ(E.GetType(0)->BaseType, btS32);
  EXPECT_EQ(E.GetType(1)->BaseType, btString);
  EXPECT_EQ(E.GetType(2)->BaseType, btU8);
  EXPECT_EQ(E.GetType(2)->ExportName, "TLEVEL");
  EXPECT_EQ(E.GetType(2)->ExportNameHash, MakeHash("TLEVEL"));
  EXPECT_EQ(E.GetType(0)->ExportName, "");

  for (uint32_t I = 0; I < 3; ++I) {
    ASSERT_NE(E.GetVarNo(I), nullptr);
    // Compares pointers: a global must refer to the module's own type record, not to an equal
    // copy.
    EXPECT_EQ(E.GetVarNo(I)->Type, E.GetType(I));
  }
  EXPECT_EQ(E.GetVarNo(3), nullptr);

  ASSERT_EQ(E.ProcCount(), 2u);
  const TKeProcRec* Beep = E.GetProc(0);
  EXPECT_TRUE(Beep->External);
  EXPECT_EQ(Beep->Name, "BEEP");
  EXPECT_EQ(Beep->ProcPtr, &HostNop);
  const TKeProcRec* Step = E.GetProc(1);
  EXPECT_FALSE(Step->External);
  EXPECT_EQ(Step->ProcNo, 1u);
  EXPECT_EQ(Step->ExportName, "STEP");
  EXPECT_EQ(Step->ExportNameHash, MakeHash("STEP"));
  EXPECT_EQ(Step->ExportDecl, "");
  EXPECT_EQ(Step->Length, 88u);
  EXPECT_EQ(std::string(Step->Code.begin(), Step->Code.end()), FromHex(kWorkedExampleCode));
}

// ---- The failure table ---------------------------------------------------------------

struct TFailCase {
  // Printed through SCOPED_TRACE, so a failed expectation in the shared loop tells which row it
  // belongs to.
  const char* Name;
  std::string Module;
  TKeException Code;
};

// Offsets in the code rows count from the 28-byte header. One script entry adds a flag byte, an
// offset and a length, so the module ends at 28 + 1 + 4 + 4 = 37, and offset 37 is already
// outside. In the wrapping row 28 + 0xFFFFFFF0 is 12 in 32 bits, which would look in range unless
// the sum is checked more widely. Literals such as "\x04" and "BEE" stay apart because a hex
// escape would swallow the following hex letters.
std::vector<TFailCase> FailureTable() {
  const std::string Plain = std::string(1, char(btS32));
  // Built with an explicit count, since a literal "\0" would convert to an empty string and the
  // flag byte would be missing.
  const std::string Script0 = std::string(1, '\0');  // flag byte of a script procedure
  std::vector<TFailCase> T = {
      {"HeaderShorterThan28", Header(0, 0, 0).substr(0, 27), erInvalidHeader},
      {"WrongMagic", "KESS" + Header(0, 0, 0).substr(4), erInvalidHeader},
      {"Version11", Header(0, 0, 0, kNone, 11), erInvalidHeader},
      {"Version18", Header(0, 0, 0, kNone, 18), erInvalidHeader},
      {"TypeEntryMissing", Header(2, 0, 0) + Plain, erUnexpectedEof},
      {"RecordWithoutFieldCount", Header(1, 0, 0) + "\x0B\x01", erUnexpectedEof},
      {"RecordWithZeroFields", Header(1, 0, 0) + "\x0B" + U32(0), erUnexpectedEof},
      {"RecordFieldListCutShort", Header(2, 0, 0) + Plain + "\x0B" + U32(2) + U32(0), erUnexpectedEof},
      {"ArrayElementCutShort", Header(2, 0, 0) + Plain + std::string("\x0C\x00\x00", 3), erUnexpectedEof},
      {"TypeExportNameCutShort", Header(1, 0, 0) + "\x86" + U32(5) + "ABC", erUnexpectedEof},
      {"TypeCode0", Header(1, 0, 0) + std::string(1, '\0'), erInvalidType},
      {"TypeCode18", Header(1, 0, 0) + "\x12", erInvalidType},
      {"TypeCode127", Header(1, 0, 0) + "\x7F", erInvalidType},
      {"TypeCode128IsCode0Exported", Header(1, 0, 0) + "\x80" + U32(1) + "A", erInvalidType},
      {"RecordFieldIsItself", Header(2, 0, 0) + Plain + "\x0B" + U32(2) + U32(0) + U32(1), erInvalidType},
      {"RecordFieldNotYetDefined", Header(2, 0, 0) + "\x0B" + U32(1) + U32(1) + Plain, erInvalidType},
      {"TypeExportNameOver1GiB", Header(1, 0, 0) + "\x86" + U32(kMaxNameLength + 1) + "A", erInvalidType},
      {"TypeExportNameAt1GiBIsOnlyShort", Header(1, 0, 0) + "\x86" + U32(kMaxNameLength) + "A", erUnexpectedEof},
      {"ArrayElementIsItself", Header(2, 0, 0) + Plain + "\x0C" + U32(1), ErTypeMismatch},
      {"ProcFlagsMissing", Header(0, 1, 0), erUnexpectedEof},
      {"ScriptCodeFieldsCutShort", Header(0, 1, 0) + Script0 + U32(0) + "\x04", erUnexpectedEof},
      {"CodeOffsetNegative", Header(0, 1, 0) + Script0 + U32(0xFFFFFFFF) + U32(0), erUnexpectedEof},
      {"CodeOffsetAtModuleEnd", Header(0, 1, 0) + Script0 + U32(37) + U32(0), erUnexpectedEof},
      {"CodeLengthPastModuleEnd", Header(0, 1, 0) + Script0 + U32(37) + U32(2) + "\x09", erUnexpectedEof},
      {"CodeEndWrapsIn32Bits", Header(0, 1, 0) + Script0 + U32(28) + U32(0xFFFFFFF0), erUnexpectedEof},
      {"ScriptExportNameOver1GiB", Header(0, 1, 0) + "\x02" + U32(0) + U32(1) + U32(kMaxNameLength + 1),
       erUnexpectedEof},
      {"ScriptExportDeclOver1GiB", Header(0, 1, 0) + "\x02" + U32(0) + U32(1) + U32(1) + "P" + U32(kMaxNameLength + 1),
       erUnexpectedEof},
      {"ImportNameCutShort", Header(0, 1, 0) + "\x01\x04" + "BEE", erUnexpectedEof},
      {"ExternalDeclLongerThanRest", Header(0, 1, 0) + std::string("\x03\x00", 2) + U32(4) + "dll", erUnexpectedEof},
      {"ExternalDeclLengthNegative", Header(0, 1, 0) + std::string("\x03\x00", 2) + U32(0x80000000u) + "dll",
       erUnexpectedEof},
      {"VarEntryCutShort", Header(1, 0, 1) + Plain + U32(0), erUnexpectedEof},
      {"VarTypeOutOfRange", Header(1, 0, 1) + Plain + U32(1) + std::string(1, '\0'), erInvalidType},
      {"VarExportNameCutShort", Header(1, 0, 1) + Plain + U32(0) + "\x01" + U32(3) + "AB", erUnexpectedEof},
      {"UnboundImport", Header(0, 1, 0) + "\x01\x04" + "NOPE", erCannotImport},
      {"MainProcEqualToProcCount", Header(0, 0, 0, 0), erNoMainProc},
      // Counts that the remaining bytes cannot hold fail before anything is
      // allocated for them.
      {"HugeTypeCount", Header(4000000000u, 0, 0) + std::string(12, char(btU8)), erUnexpectedEof},
      {"HugeProcCount", Header(0, 0x7FFFFFFF, 0) + std::string(12, '\x01'), erUnexpectedEof},
      {"HugeVarCount", Header(1, 0, 0xFFFFFFFF) + Plain + U32(0) + std::string(1, '\0'), erUnexpectedEof},
      {"HugeFieldCount", Header(2, 0, 0) + Plain + "\x0B" + U32(0xFFFFFFFF) + U32(0), erUnexpectedEof},
  };
  // 20 levels of two-field records: 2^20 flattened fields from under 300 bytes.
  std::string Nested = Header(21, 0, 0) + Plain;
  // Record I + 1 has two fields of type I, so the flattened size doubles per level: type 1 has 2
  // fields, type 19 has 524,288 and type 20 has 1,048,576. Only the last entry passes the cap of
  // 1,000,000, so the levels before it must be accepted.
  for (uint32_t I = 0; I < 20; ++I) Nested += "\x0B" + U32(2) + U32(I) + U32(I);
  T.push_back({"FlattenedRecordOverTheCap", Nested, erOutOfMemory});
  return T;
}

TEST_F(Loader, EveryFailureReportsItsCodeAndLeavesNothingLoaded) {
  // All rows go through the same executor, so a row also shows that the failure before it did not
  // upset the next load.
  for (const TFailCase& C : FailureTable()) {
    SCOPED_TRACE(C.Name);
    EXPECT_FALSE(E.LoadData(C.Module));
    EXPECT_EQ(E.ExceptionCode(), C.Code);
    ExpectNothingLoaded(E);
  }
}

TEST_F(Loader, FailureAfterPartialLoadDiscardsTypesProcsAndVars) {
  kasm::Module M = WorkedExample();
  // SetUp registers BEEP alone, so this name has nothing to bind to while the entries before it
  // are sound.
  M.AddExternal("MISSING");  // the last table entry fails to bind
  EXPECT_FALSE(E.LoadData(M.Build()));
  EXPECT_EQ(E.ExceptionCode(), erCannotImport);
  ExpectNothingLoaded(E);
}

TEST_F(Loader, FailedLoadDiscardsThePreviousModule) {
  ASSERT_TRUE(E.LoadData(WorkedExample().Build()));
  // The second image is rejected for its version, in the header, yet the module loaded before is
  // gone too. A caller can't fall back on the old module after a failed load.
  EXPECT_FALSE(E.LoadData(Header(0, 0, 0, kNone, 11)));
  ExpectNothingLoaded(E);
}

TEST_F(Loader, CannotImportNamesTheImportElseTheDeclaration) {
  kasm::Module Named;
  Named.AddExternalDecl("NOPE", "dll:x");
  EXPECT_FALSE(E.LoadData(Named.Build()));
  EXPECT_EQ(E.ExceptionCode(), erCannotImport);
  EXPECT_EQ(E.ExceptionParam(), "NOPE");

  kasm::Module Unnamed;
  Unnamed.AddExternalDecl("", "dll:libm.so.6");
  EXPECT_FALSE(E.LoadData(Unnamed.Build()));
  EXPECT_EQ(E.ExceptionParam(), "dll:libm.so.6");

  // With neither a name nor a declaration the parameter is empty, so the error code is all that
  // reports the failure.
  kasm::Module Empty;
  Empty.AddExternal("");
  EXPECT_FALSE(E.LoadData(Empty.Build()));
  EXPECT_EQ(E.ExceptionCode(), erCannotImport);
  EXPECT_EQ(E.ExceptionParam(), "");
}

// Throws from inside the import step, which shows that the loader turns std::bad_alloc into an
// error code and doesn't let it reach the caller.
bool ExhaustedHandler(TKestExec*, TKeProcRec*, void*) { throw std::bad_alloc(); }

TEST_F(Loader, AllocationFailureWhileLoadingIsOutOfMemory) {
  E.RegisterSpecialProcImport("dll", ExhaustedHandler, nullptr);
  kasm::Module M = WorkedExample();
  // The name must be empty: a named import is never offered to the special handlers, and the load
  // would then fail with erCannotImport instead.
  M.AddExternalDecl("", "dll:libc.so.6:malloc");
  EXPECT_FALSE(E.LoadData(M.Build()));
  EXPECT_EQ(E.ExceptionCode(), erOutOfMemory);
  ExpectNothingLoaded(E);
}

TEST_F(Loader, RecordOfExactlyTheFieldCapLoadsOneMoreFails) {
  // Type 1 holds 1000 bytes and type 2 holds 1000 of type 1, which is 1000 * 1000 = 1,000,000
  // flattened fields. The optional type 3 joins type 2 and one more byte to reach 1,000,001. The
  // type count in the header has to follow OneMore, or the extra entry would not be read as a
  // type.
  auto Build = [](bool OneMore) {
    std::string M = Header(OneMore ? 4 : 3, 0, 0) + std::string(1, char(btU8));
    M += "\x0B" + U32(1000);
    for (int I = 0; I < 1000; ++I) M += U32(0);  // 1000 fields
    M += "\x0B" + U32(1000);
    for (int I = 0; I < 1000; ++I) M += U32(1);  // 1,000,000 flattened fields
    if (OneMore) M += "\x0B" + U32(2) + U32(2) + U32(0);
    return M;
  };
  ASSERT_TRUE(E.LoadData(Build(false)));
  EXPECT_EQ(E.GetType(2)->RecordType->Fields.size(), kMaxRecordFields);
  // Loaded over the million-field module, so the check after it also covers the release of that
  // large record.
  EXPECT_FALSE(E.LoadData(Build(true)));
  EXPECT_EQ(E.ExceptionCode(), erOutOfMemory);
  ExpectNothingLoaded(E);
}

// ---- Edge cases of the layout ------------------------------------------------------

TEST_F(Loader, EmptyModuleOf28BytesLoadsWithoutMainProc) {
  ASSERT_TRUE(E.LoadData(Header(0, 0, 0)));
  EXPECT_EQ(E.Status(), isLoaded);
  EXPECT_EQ(E.MainProc(), kNone);
  EXPECT_EQ(E.ExceptionCode(), ErNoError);
}

TEST_F(Loader, AcceptsVersions12To17) {
  // These include both ends of the accepted range; 11 and 18, just outside it, are rows of the
  // failure table.
  for (uint32_t V : {12u, 13u, 16u, 17u}) {
    SCOPED_TRACE(V);
    EXPECT_TRUE(E.LoadData(Header(0, 0, 0, kNone, V)));
  }
}

TEST_F(Loader, TypeCodeByte138IsAnExportedString) {
  // 0x8A is 128 + 10: the high bit says that an export name follows, and the remaining 10 is the
  // code of btString.
  ASSERT_TRUE(E.LoadData(Header(1, 0, 0) + "\x8A" + U32(4) + "TSTR"));
  EXPECT_EQ(E.GetType(0)->BaseType, btString);
  EXPECT_EQ(E.GetType(0)->ExportName, "TSTR");
}

TEST_F(Loader, NestedRecordIsFlattenedInPlace) {
  kasm::Module M;
  const uint32_t S32 = M.AddType(btS32), Str = M.AddType(btString), U8 = M.AddType(btU8);
  const uint32_t U16 = M.AddType(btU16), Dbl = M.AddType(btDouble);
  const uint32_t Inner = M.AddRecord({S32, Str, U8});
  // Inner's three fields take the place of the one field that names it, so Outer has 1 + 3 + 1 = 5
  // fields: S32 lands at index 1 and Dbl moves from 2 to 4.
  const uint32_t Outer = M.AddRecord({U16, Inner, Dbl}, "TOUTER");
  const uint32_t Arr = M.AddArray(Outer);
  M.AddVar(Outer);
  ASSERT_TRUE(E.LoadData(M.Build()));
  const TKeTypeRec* T = E.GetType(Outer);
  ASSERT_EQ(T->BaseType, btRecord);
  EXPECT_EQ(T->ExportName, "TOUTER");
  std::vector<uint8_t> Bases;
  for (const TKeTypeRec* F : T->RecordType->Fields) Bases.push_back(F->BaseType);
  EXPECT_EQ(Bases, (std::vector<uint8_t>{btU16, btS32, btString, btU8, btDouble}));
  EXPECT_EQ(T->RecordType->Fields[1], E.GetType(S32));
  EXPECT_EQ(T->RecordType->Fields[4], E.GetType(Dbl));
  EXPECT_EQ(E.GetType(Arr)->ElementTypeNo, Outer);
  EXPECT_EQ(E.GetType(Arr)->ElementType, T);
  // The global has one value per flattened field.
  const TKeValue* V = E.GetVarNo(0);
  ASSERT_NE(V->Block, nullptr);
  EXPECT_EQ(V->Block->Count, 5u);
}

TEST_F(Loader, FieldTypeNumbersAreFull32BitIndexes) {
  kasm::Module M;
  for (int I = 0; I < 300; ++I) M.AddType(btU8);
  M.AddType(btDouble);  // type 300
  // 300 is 0x12C. A loader that kept only the low byte would pick type 44, which is a btU8, and
  // the pointer comparison below would catch it.
  const uint32_t Rec = M.AddRecord({300, 0});
  ASSERT_TRUE(E.LoadData(M.Build()));
  EXPECT_EQ(E.GetType(Rec)->RecordType->Fields[0], E.GetType(300));
}

TEST_F(Loader, CodeBlocksAreReachedOnlyThroughTheirOffsets) {
  // A code block may lie anywhere in the module, even inside the header,
  // and bytes after the last used byte are ignored.
  std::string M = Header(0, 2, 0, 1) + std::string(1, '\0') + U32(0) + U32(4) + std::string(1, '\0') + U32(0) + U32(0) +
                  "trailing bytes";
  ASSERT_TRUE(E.LoadData(M));
  EXPECT_EQ(std::string(E.GetProc(0)->Code.begin(), E.GetProc(0)->Code.end()), "KEST");
  // A length of zero is fine while the offset lies inside the module. The failure table has the
  // same length at offset 37, the module's end, and that is refused.
  EXPECT_EQ(E.GetProc(1)->Length, 0u);
  EXPECT_EQ(E.MainProc(), 1u);
}

TEST_F(Loader, TrailingBytesAfterTheLastCodeBlockAreIgnored) {
  ASSERT_TRUE(E.LoadData(WorkedExample().Build() + std::string(7, '\xEE')));
  EXPECT_EQ(E.GetProc(1)->Length, 88u);
}

TEST_F(Loader, ExternalMainProcIsAcceptedByTheLoader) {
  kasm::Module M;
  M.SetMain(M.AddExternal("BEEP"));
  ASSERT_TRUE(E.LoadData(M.Build()));
  // What the loader checks is the range: 0 is below the one procedure here, while 0 with no
  // procedures gives erNoMainProc.
  EXPECT_EQ(E.MainProc(), 0u);
}

TEST_F(Loader, EveryProcedureKnowsItsNumber) {
  kasm::Module M;
  M.AddProc().Ret();
  M.AddExternal("BEEP");
  M.AddExportedProc("F", "-1 @X 0").Ret();
  ASSERT_TRUE(E.LoadData(M.Build()));
  // Script and external procedures share one numbering, in table order.
  for (uint32_t I = 0; I < 3; ++I) EXPECT_EQ(E.GetProc(I)->ProcNo, I);
  EXPECT_EQ(E.GetProc(2)->ExportDecl, "-1 @X 0");
}

// ---- Hostile input -------------------------------------------------------------------

TEST_F(Loader, EveryTruncatedPrefixFailsAndLeavesNothingLoaded) {
  kasm::Module M = WorkedExample();
  // These two add entry forms the worked example lacks, an export with a declaration and an
  // external with one, so the cuts below fall inside them as well.
  M.AddExportedProc("X", "D").Ret();
  M.AddExternalDecl("BEEP", "decl");
  const std::string Full = M.Build();
  ASSERT_TRUE(E.LoadData(Full));
  // Stops one byte short of the full image. This works only while the last byte of the image is
  // needed: with ignored bytes at the end, the longest prefixes would load.
  for (size_t N = 0; N < Full.size(); ++N) {
    SCOPED_TRACE(N);
    EXPECT_FALSE(E.LoadData(Full.substr(0, N)));
    EXPECT_NE(E.ExceptionCode(), ErNoError);
    ExpectNothingLoaded(E);
  }
}

// Every result is a loaded module or a failure with nothing left behind.
void ExpectLoadedOrClean(TKestExec& E, const std::string& M) {
  // Some edits leave a valid module, for instance a changed constant, so neither answer is wrong.
  // What counts is that both ways end with no live values.
  if (E.LoadData(M)) {
    EXPECT_EQ(E.Status(), isLoaded);
    E.Clear();
    EXPECT_EQ(E.MemoryManager().LiveCount(), 0u);
  } else {
    EXPECT_NE(E.ExceptionCode(), ErNoError);
    ExpectNothingLoaded(E);
  }
}

TEST_F(Loader, SingleByteCorruptionsNeverCrash) {
  kasm::Module M = WorkedExample();
  // Follows the worked example's types 0 to 2, so this record is type 3 and the array of it type
  // 4, the numbers used by the two globals.
  M.AddRecord({0, 1});
  M.AddArray(3);
  M.AddVar(3, "R");
  M.AddVar(4, "A");
  const std::string Good = M.Build();
  for (size_t I = 0; I < Good.size(); ++I) {
    // Fixed values are mixed with flips of the lowest and highest bit of the byte in place.
    // Good[I] may be negative as a char and widen to a large number, but the cast below keeps just
    // its low byte.
    for (unsigned B : {0x00u, 0x01u, 0x0Bu, 0x7Fu, 0x80u, 0xFFu, Good[I] ^ 0x01u, Good[I] ^ 0x80u}) {
      std::string Bad = Good;
      Bad[I] = static_cast<char>(B);
      ExpectLoadedOrClean(E, Bad);
    }
  }
}

TEST_F(Loader, RandomMutationsNeverCrash) {
  kasm::Module M = WorkedExample();
  M.AddRecord({0, 1, 2});
  // Type 4 holds type 3 twice, so the global has 3 + 3 = 6 flattened fields and damage can hit
  // nested records.
  M.AddRecord({3, 3});
  M.AddVar(4, "R");
  const std::string Good = M.Build();
  // The fixed seed gives the same mutations on each run, so a failing round can be repeated.
  std::mt19937 Rng(20240531);
  for (int Round = 0; Round < 3000; ++Round) {
    std::string Bad = Good;
    const int Edits = 1 + static_cast<int>(Rng() % 4);
    for (int K = 0; K < Edits; ++K) Bad[Rng() % Bad.size()] = static_cast<char>(Rng());
    // About one round in four is also cut, to a length from 0 to one less than the full size.
    if (Rng() % 4 == 0) Bad.resize(Rng() % Bad.size());
    ExpectLoadedOrClean(E, Bad);
  }
}

}  // namespace
