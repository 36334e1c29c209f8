// The listing as a whole: the worked example, the three sections, every
// header-line form, declaration escaping, imports nobody registered, and
// modules that do not load.
#include <gtest/gtest.h>

#include "tests/disasm/disasm_fixture.h"
#include "tests/support/kasm.h"

using namespace kest;

using namespace disasm_test;

namespace {

// The worked example's module: three types, three globals, an external BEEP
// and an exported script procedure STEP counting to ten.
std::string WorkedExample() {
  // Types are added first because variables and constants refer to them by index; here each
  // variable's number equals its type's number. BEEP takes procedure number 0, which makes STEP
  // number 1.
  kasm::Module M;
  M.AddType(btS32);
  M.AddType(btString);
  M.AddType(btU8, "TLEVEL");
  M.AddVar(0);
  M.AddVar(1);
  M.AddVar(2);
  M.AddExternal("BEEP");
  // Each Raw call holds one instruction, with numbers stored low byte first. Their sizes are 20,
  // 15, 16, 21, 10, 5 and 1 bytes, which gives the start offsets 0, 20, 35, 51, 72, 82 and 87 and
  // a total of 88. The backward jump ends at 87 and stores CCFFFFFF, or -52, so it lands on the
  // CALC at 35. Changing an instruction's length means changing both jumps and the numbers the
  // tests below rely on.
  M.AddExportedProc("STEP", "")
      .Raw(FromHex("00 00 01000000 01 01000000 05000000 49 74 27 73 0D"))
      .Raw(FromHex("00 00 00000000 01 00000000 05000000"))
      .Raw(FromHex("01 00 00 00000000 01 00000000 01000000"))
      .Raw(FromHex("0C 03 00 01000060 00 00000000 01 00000000 0A000000"))
      .Raw(FromHex("08 05000000 00 01000060"))
      .Raw(FromHex("06 CCFFFFFF"))
      .Raw(FromHex("09"));
  return M.Build();
}

TEST(DisasmListing, WorkedExampleComesOutLineForLine) {
  const std::string Module = WorkedExample();
  // Pins the layout before the text is compared: 171 - 88 puts the code at offset 83, the value
  // DamagedCodeListsSafely looks for in the procedure's entry.
  ASSERT_EQ(Module.size(), 171u);  // the code block is the last 88 bytes

  // The blanks at the ends of some lines are part of the format: a variable whose type has no
  // export name, or an export with an empty declaration, still gets the separator before the
  // missing text.
  EXPECT_EQ(Listing(Module), Lines({
                                 "[TYPES]",
                                 "Type [0]: S32",
                                 "Type [1]: String",
                                 "Type [2]: U8 Export: TLEVEL",
                                 "[VARS]",
                                 "Var [0]: 0 S32 ",
                                 "Var [1]: 1 String ",
                                 "Var [2]: 2 U8 TLEVEL",
                                 "[PROCS]",
                                 "Proc [0]: External: BEEP",
                                 "Proc [1] Export: STEP ",
                                 " [0] ASSIGN GlobalVar[1], ['It''s'#13'']",
                                 " [20] ASSIGN GlobalVar[0], [5]",
                                 " [35] CALC GlobalVar[0] + [1]",
                                 " [51] COMPARE into Base[1]: GlobalVar[0] < [10]",
                                 " [72] COND_NOT_GOTO currpos + 5 Base[1] [87]",
                                 " [82] GOTO currpos + 4294967244 [35]",
                                 " [87] RET",
                             }));
}

// A module with nothing in it loads, and the section headers do not depend on there being entries.
TEST(DisasmListing, EmptyModuleGivesTheThreeSectionHeaders) {
  kasm::Module M;
  EXPECT_EQ(Listing(M.Build()), "[TYPES]\r\n[VARS]\r\n[PROCS]\r\n");
}

TEST(DisasmListing, ListingReplacesWhatTheTextHeld) {
  kasm::Module M;
  // Starts non-empty so that appending to the text instead of replacing it would fail.
  std::string Text = "old text";
  EXPECT_TRUE(ModuleToText(M.Build(), Text));
  EXPECT_EQ(Text, "[TYPES]\r\n[VARS]\r\n[PROCS]\r\n");
}

// Goes through the type codes in order, so the expected lines also fix which label belongs to
// which code. A new code in the middle of the range shifts every type number after it.
TEST(DisasmListing, EveryBaseTypeHasItsLabel) {
  kasm::Module M;
  for (uint8_t Code = btU8; Code <= btS64; ++Code) {
    // Records and arrays need field or element types besides their code, so they have their own
    // builder calls. They refer to type 0, which the first pass of the loop has already added.
    if (Code == btRecord) {
      M.AddRecord({0, 0});
    } else if (Code == btArray) {
      M.AddArray(0);
    } else {
      M.AddType(Code);
    }
  }
  // An export name adds 128 to the stored code: String is 10, so the byte is 10 + 128 = 138. The
  // label must come from the code without that bit.
  M.AddType(btString, "TNAME");  // code byte 138
  EXPECT_EQ(Listing(M.Build()), Lines({
                                    "[TYPES]",
                                    "Type [0]: U8",
                                    "Type [1]: S8",
                                    "Type [2]: U16",
                                    "Type [3]: S16",
                                    "Type [4]: U32",
                                    "Type [5]: S32",
                                    "Type [6]: Single",
                                    "Type [7]: Double",
                                    "Type [8]: Extended",
                                    "Type [9]: String",
                                    "Type [10]: Record",
                                    "Type [11]: Array",
                                    "Type [12]: Pointer",
                                    "Type [13]: Unknown",  // PChar
                                    "Type [14]: ResourcePointer",
                                    "Type [15]: Variant",
                                    "Type [16]: S64",
                                    "Type [17]: String Export: TNAME",
                                    "[VARS]",
                                    "[PROCS]",
                                }));
}

// A variable's line shows its type's number, label and export name; the
// variable's own export name is not shown.
TEST(DisasmListing, VariableLinesDescribeTheVariablesType) {
  // The variables use the types out of order, so a line that mixed up the variable's number with
  // its type's number would show. Variables 2 and 3 share type 1 and differ only in having an own
  // name, yet the rest of their lines is the same.
  kasm::Module M;
  M.AddType(btS32);
  M.AddType(btDouble, "TREAL");
  M.AddRecord({0, 1}, "TPAIR");
  M.AddVar(2, "PAIR");
  M.AddVar(0, "COUNTER");
  M.AddVar(1);
  M.AddVar(1, "REAL2");
  EXPECT_EQ(Listing(M.Build()), Lines({
                                    "[TYPES]",
                                    "Type [0]: S32",
                                    "Type [1]: Double Export: TREAL",
                                    "Type [2]: Record Export: TPAIR",
                                    "[VARS]",
                                    "Var [0]: 2 Record TPAIR",
                                    "Var [1]: 0 S32 ",
                                    "Var [2]: 1 Double TREAL",
                                    "Var [3]: 1 Double TREAL",
                                    "[PROCS]",
                                }));
}

// An import prints its declaration if it has one and its name otherwise. The colon comes right
// after the index for imports but after the word Export for exported procedures, which matters to
// anything that reads these lines.
TEST(DisasmListing, ProcedureHeaderForms) {
  kasm::Module M;
  M.AddExternal("WRITELN");
  M.AddExternalDecl("", "dll:libm.so.6:cos:0 1 0");
  M.AddExternalDecl("NAMED", "");  // an empty declaration lists the import name
  M.AddExportedProc("DOUBLEIT", "6 @X 6").Ret();
  M.AddExportedProc("BARE", "").Ret();
  // The export name alone decides the form: without it the declaration is dropped too, and the
  // line looks like that of an ordinary procedure.
  M.AddExportedProc("", "ignored").Ret();  // no export name: the plain form
  M.AddProc().Ret();
  EXPECT_EQ(Listing(M.Build()), Lines({
                                    "[TYPES]",
                                    "[VARS]",
                                    "[PROCS]",
                                    "Proc [0]: External: WRITELN",
                                    "Proc [1]: External Decl: dll:libm.so.6:cos:0 1 0",
                                    "Proc [2]: External: NAMED",
                                    "Proc [3] Export: DOUBLEIT 6 @X 6",
                                    " [0] RET",
                                    "Proc [4] Export: BARE ",
                                    " [0] RET",
                                    "Proc [5]",
                                    " [0] RET",
                                    "Proc [6]",
                                    " [0] RET",
                                }));
}

TEST(DisasmListing, ZeroLengthProcedureHasNoInstructionLines) {
  kasm::Module M;
  // No code is written, so the block has length 0. That is valid and gives a header line with
  // neither an instruction nor an error below it.
  M.AddProc();
  M.AddProc().Ret();  // a code block of length 0 must not sit at the very end
  EXPECT_EQ(Listing(M.Build()), Lines({"[TYPES]", "[VARS]", "[PROCS]", "Proc [0]", "Proc [1]", " [0] RET"}));
}

TEST(DisasmListing, DeclarationBytesAreEscaped) {
  struct TCase {
    std::string Decl;
    std::string Printed;
  };
  // The first declaration gives its length because it contains a zero byte, which would end it
  // early if it were taken as a plain C string.
  const TCase Cases[] = {
      {std::string("A\0\\\xE9", 4), "A\\00\\\\\\E9"},
      {"\x1F \x20~\x7F", "\\1F  ~\x7F"},
      {"\x80", "\x80"},  // 128 itself is written as it is
      {"\x81\xFF", "\\81\\FF"},
      {"a\tb\r\n", "a\\09b\\0D\\0A"},
  };
  // A new module for each case keeps the import at number 0, so the expected line differs only in
  // the declaration.
  for (const TCase& C : Cases) {
    kasm::Module M;
    M.AddExternalDecl("", C.Decl);
    EXPECT_EQ(Listing(M.Build()), Lines({"[TYPES]", "[VARS]", "[PROCS]", "Proc [0]: External Decl: " + C.Printed}))
        << C.Printed;
  }
}

// Byte 128 is written raw inside a declaration but as a #128 run inside a
// string constant.
TEST(DisasmListing, Byte128InDeclarationVersusStringConstant) {
  kasm::Module M;
  // AddType returns the new type's number, which the string constant below needs.
  const uint32_t Str = M.AddType(btString);
  M.AddExternalDecl("", "x\x80y");
  // There is no RET, so the listing just stops after the PUSH. Unlike an empty block, this one has
  // bytes of its own and may be the last thing in the module.
  M.AddProc().Push(kasm::ConstStr(Str, "x\x80y"));
  EXPECT_EQ(Listing(M.Build()), Lines({
                                    "[TYPES]",
                                    "Type [0]: String",
                                    "[VARS]",
                                    "[PROCS]",
                                    "Proc [0]: External Decl: x\x80y",
                                    "Proc [1]",
                                    " [0] PUSH ['x'#128'y']",
                                }));
}

// A default executor refuses these imports; the listing names them all.
TEST(DisasmListing, ModuleWithUnregisteredImportsListsCompletely) {
  // The two spellings of WRITELN must each appear as written, with no change of case and no
  // merging. The import with neither name nor declaration still gets its line, ending in a blank.
  kasm::Module M;
  M.AddExternal("WRITELN");
  M.AddExternal("writeln");
  M.AddExternalDecl("", "dll:nosuchlib.so:f:0");
  M.AddExternalDecl("", "class:TNOSUCH");
  M.AddExternalDecl("", "");
  M.AddProc().Call(0).Call(4).Ret();
  // The imports take numbers 0 to 4, so 5 is the script procedure.
  M.SetMain(5);
  const std::string Module = M.Build();

  TKestExec Plain;
  // Proves that an ordinary executor really rejects these bytes, and for the imports rather than
  // for a damaged module. Without this the listing below would show nothing special.
  ASSERT_FALSE(Plain.LoadData(Module));
  ASSERT_EQ(Plain.ExceptionCode(), erCannotImport);

  // A CALL shows the procedure's number, not its name. It takes 5 bytes, hence the offsets 0, 5
  // and 10.
  EXPECT_EQ(Listing(Module), Lines({
                                 "[TYPES]",
                                 "[VARS]",
                                 "[PROCS]",
                                 "Proc [0]: External: WRITELN",
                                 "Proc [1]: External: writeln",
                                 "Proc [2]: External Decl: dll:nosuchlib.so:f:0",
                                 "Proc [3]: External Decl: class:TNOSUCH",
                                 "Proc [4]: External: ",
                                 "Proc [5]",
                                 " [0] CALL 0",
                                 " [5] CALL 4",
                                 " [10] RET",
                             }));
}

// The stand-in routine of every import fails if it is ever called: nothing
// is meant to run in the disassembler's executor.
TEST(DisasmListing, ImportsAreBoundToARoutineThatFails) {
  kasm::Module M;
  M.AddExternal("WRITELN");
  M.AddExternalDecl("", "dll:x");
  // The executor is used directly instead of through ModuleToText, because its procedure table is
  // inspected after the listing.
  TMyKestExec E;
  std::string Text;
  ASSERT_TRUE(E.ListModule(M.Build(), Text));
  // Covers both kinds of import, by name and by declaration.
  for (uint32_t I = 0; I < 2; ++I) {
    TKeProcRec* P = E.GetProc(I);
    // Must be fatal: the next line calls through this pointer.
    ASSERT_NE(P->ProcPtr, nullptr);
    EXPECT_FALSE(P->ProcPtr(&E, P, E.GlobalVars(), E.Stack()));
  }
}

// Each case must fail at its own stage of loading, which the exception code tells apart, and must
// leave the caller's text as it was.
TEST(DisasmListing, ModuleThatDoesNotLoadLeavesTheTextAlone) {
  kasm::Module Good;
  Good.AddType(btS32);
  // A valid module to cut and damage. Its header is 28 bytes: 27 of them fail as a bad header,
  // while 28 pass that check and fail where the type table should begin.
  const std::string Valid = Good.Build();
  kasm::Module Version11;
  Version11.SetVersion(11);
  kasm::Module CodeAtEnd;  // a code block starting at the module's end
  // An empty procedure as the last one puts its block exactly at the end, which the loader refuses
  // even though no byte of it would be read. This is why other tests add a second procedure after
  // an empty one.
  CodeAtEnd.AddProc();
  std::string BadMagic = Valid;
  BadMagic[0] = 'X';
  struct TCase {
    const char* What;
    std::string Module;
    TKeException Code;
  };
  const TCase Cases[] = {
      {"empty", "", erInvalidHeader},
      {"short header", Valid.substr(0, 27), erInvalidHeader},
      {"bad magic", BadMagic, erInvalidHeader},
      {"version 11", Version11.Build(), erInvalidHeader},
      {"type table cut", Valid.substr(0, 28), erUnexpectedEof},
      {"code block at the end", CodeAtEnd.Build(), erUnexpectedEof},
  };
  for (const TCase& C : Cases) {
    std::string Text = "untouched";
    // ModuleToText only says that loading failed. The reason is available only from an executor,
    // so each case runs a second time below.
    EXPECT_FALSE(ModuleToText(C.Module, Text)) << C.What;
    EXPECT_EQ(Text, "untouched") << C.What;

    // A new executor for each case, so a code left by the case before cannot satisfy the check.
    TMyKestExec E;
    EXPECT_FALSE(E.ListModule(C.Module, Text)) << C.What;
    EXPECT_EQ(E.ExceptionCode(), C.Code) << C.What;
    EXPECT_EQ(Text, "untouched") << C.What;
  }
}

// Every cut and every single-byte change of the code block lists without
// reading outside it (the sanitizer build checks), and whatever lists ends
// in a complete line.
TEST(DisasmListing, DamagedCodeListsSafely) {
  const std::string Module = WorkedExample();
  const size_t CodeAt = Module.size() - 88;
  for (size_t Pos = CodeAt; Pos < Module.size(); ++Pos) {
    // Copied again for each position, so that only one byte differs from the good module at a
    // time.
    std::string Damaged = Module;
    for (int B = 0; B < 256; ++B) {
      Damaged[Pos] = static_cast<char>(B);
      // Only code bytes change and the tables stay intact, so the module must still load. "<not
      // loaded>" has no line end, so the check below catches a failed load as well.
      const std::string Text = Listing(Damaged);
      ASSERT_EQ(Text.compare(Text.size() - 2, 2, "\r\n"), 0) << Pos << " " << B;
    }
  }
  // Procedure 1's entry: flag 2, code offset 83, code length 88.
  const size_t Entry = Module.find(FromHex("02 53000000 58000000"));
  // The search relies on the exact offset and length, so a change to the worked example stops the
  // test here instead of letting it patch the wrong place.
  ASSERT_NE(Entry, std::string::npos);
  const size_t LengthField = Entry + kProcCodeLengthField;
  for (uint32_t Length = 0; Length <= 88; ++Length) {
    // The added byte lies outside the procedure's code. It is needed above all for length 0, where
    // the block would otherwise start at the module's end and the load would fail.
    std::string Cut = Module.substr(0, CodeAt + Length) + "#";  // code not at the very end
    // The length in the table must follow the cut, or the entry would claim more code than the
    // module holds.
    PatchU32(Cut, LengthField, Length);
    const std::string Text = Listing(Cut);
    ASSERT_NE(Text.find("Proc [1] Export: STEP \r\n"), std::string::npos) << Length;
    // Cut between two instructions, the listing stops silently after the
    // last complete one.
    const uint32_t Boundaries[] = {0, 20, 35, 51, 72, 82, 87};
    for (const uint32_t At : Boundaries) {
      if (At != Length) continue;
      const std::string Full = Listing(Module);
      // The blanks on both sides pick the line that starts at this offset. A jump target such as
      // [87] at the end of a line has no blank after it and does not match. For length 20 the
      // expected text is everything up to the second ASSIGN; for 0 it ends with the procedure's
      // header.
      const size_t End = Full.find(" [" + std::to_string(Length) + "] ");
      EXPECT_EQ(Text, Full.substr(0, End)) << Length;
    }
  }
}

}  // namespace
