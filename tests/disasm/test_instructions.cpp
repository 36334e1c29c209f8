// Instruction lines: every opcode's line format, the operand and constant
// printers, jumps, the opcodes the listing does not decode, and code that
// ends in the middle of an instruction.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>

#include "tests/disasm/disasm_fixture.h"
#include "tests/support/kasm.h"

using namespace kest;

using namespace disasm_test;

namespace {

// Type numbers of the fixture module.
enum : uint32_t {
  // Each value is the index the type gets in the module, so this order must match the order in
  // which FixtureModule adds its types. The twelve plain types take 0 to 11, tRecord is 12, and
  // kTypeCount, 17, is the first number with no type behind it.
  tS32,
  tString,
  tU8,
  tS8,
  tU16,
  tS16,
  tU32,
  tSingle,
  tDouble,
  tExtended,
  tS64,
  tPChar,
  tRecord,
  tArray,
  tPointer,
  tVariant,
  tResource,
  kTypeCount
};

// Builds the module that ListCode puts code into: types only, with no variables or procedures.
// Constants in the cases name their type by index, so a type inserted in the middle would shift
// every later one and change how constant bytes are read.
kasm::Module FixtureModule() {
  kasm::Module M;
  // Same order as the enum's first twelve entries. A swap here would make tS8 constants, for
  // instance, print by another type's rules.
  const uint8_t Plain[] = {btS32, btString, btU8,     btS8,       btU16, btS16,
                           btU32, btSingle, btDouble, btExtended, btS64, btPChar};
  for (const uint8_t Code : Plain) M.AddType(Code);
  M.AddRecord({tS32, tString});
  M.AddArray(tS32);
  M.AddType(btPointer);
  M.AddType(btVariant);
  M.AddType(btResourcePointer);
  return M;
}

// The text that comes before procedure 0's instruction lines. The fixture module has no
// procedures, so its listing ends at the section header and the procedure's own line is added by
// hand. It is built on the first call and kept, since the cases in these tests ask for it again
// and again.
const std::string& FixtureHeader() {
  static const std::string Header = [] {
    std::string S = Listing(FixtureModule().Build());
    return S + "Proc [0]\r\n";
  }();
  return Header;
}

// The instruction lines of a procedure 0 whose code Build writes.
std::string ListCode(const std::function<void(kasm::Proc&)>& Build) {
  // Each call starts from a fresh module, so the code under test is procedure 0 and its offsets
  // count from 0.
  kasm::Module M = FixtureModule();
  Build(M.AddProc());
  M.AddProc().Ret();  // keeps procedure 0's code block off the module's end
  const std::string Text = Listing(M.Build());
  const std::string& Header = FixtureHeader();
  const std::string Tail = "Proc [1]\r\n [0] RET\r\n";
  // The size test comes first: it keeps the prefix and suffix from overlapping and the
  // subtractions from wrapping. The suffix must match as well, which proves that odd code in
  // procedure 0 did not disturb the listing of procedure 1. On a mismatch the whole text is
  // returned, so the failed comparison shows it.
  if (Text.size() < Header.size() + Tail.size() || Text.compare(0, Header.size(), Header) != 0 ||
      Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) != 0)
    return "<unexpected listing>\n" + Text;
  return Text.substr(Header.size(), Text.size() - Header.size() - Tail.size());
}

// Like ListCode, but the code is given as bytes, which allows instructions that stop half way. The
// lambda can hold Bytes by reference because ListCode runs it before returning.
std::string ListRaw(std::string_view Hex) {
  const std::string Bytes = FromHex(Hex);
  return ListCode([&](kasm::Proc& P) { P.Raw(Bytes); });
}

using kasm::ConstS32;
using kasm::ConstU8;
using kasm::Elem;
using kasm::ElemVar;
using kasm::Local;
using kasm::Param;
using kasm::Var;

// One instruction sequence and all the lines it must give. Name only labels a failure.
struct TInstrCase {
  const char* Name;
  std::function<void(kasm::Proc&)> Build;
  std::string Expected;
};

// A jump prints its stored offset as unsigned and then, in brackets, the target counted from the
// end of the instruction. FLAGGOTO back starts at 1 and takes 5 bytes, so it ends at 6; reaching 0
// needs -6, printed as 4294967290. Targets are not checked against the code: -16 from offset 5
// gives -11, shown as 4294967285.
TEST(DisasmInstructions, EveryOpcodeHasItsLineFormat) {
  const TInstrCase Cases[] = {
      {"ASSIGN", [](kasm::Proc& P) { P.Assign(Var(0), ConstS32(tS32, -7)); }, " [0] ASSIGN GlobalVar[0], [-7]\r\n"},
      {"CALC", [](kasm::Proc& P) { P.Calc(coMod, Local(1), Var(2)); }, " [0] CALC Base[1] MOD GlobalVar[2]\r\n"},
      {"PUSH", [](kasm::Proc& P) { P.Push(Local(2)); }, " [0] PUSH Base[2]\r\n"},
      {"PUSHVAR", [](kasm::Proc& P) { P.PushVar(Param(1)); }, " [0] PUSHVAR Base[-1]\r\n"},
      {"POP", [](kasm::Proc& P) { P.Pop(); }, " [0] POP\r\n"},
      {"CALL", [](kasm::Proc& P) { P.Call(kNone); }, " [0] CALL 4294967295\r\n"},
      {"GOTO", [](kasm::Proc& P) { P.Goto("L").Ret().Label("L").Ret(); },
       " [0] GOTO currpos + 1 [6]\r\n [5] RET\r\n [6] RET\r\n"},
      {"COND_GOTO", [](kasm::Proc& P) { P.CondGoto("L", Var(1)).Label("L").Ret(); },
       " [0] COND_GOTO currpos + 0 GlobalVar[1] [10]\r\n [10] RET\r\n"},
      {"COND_NOT_GOTO",
       [](kasm::Proc& P) { P.Pop().CondNotGoto("L", ElemVar(0x60000001, 0x5FFFFFFE)).Pop().Label("L"); },
       " [0] POP\r\n [1] COND_NOT_GOTO currpos + 1 Base[1].Base[-2] [16]\r\n [15] POP\r\n"},
      {"RET", [](kasm::Proc& P) { P.Ret(); }, " [0] RET\r\n"},
      // Printed as read: the first field inside Base[...], the second after it.
      {"SETSTACKTYPE", [](kasm::Proc& P) { P.SetStackType(3, 2); }, " [0] SETSTACKTYPE Base[3] 2\r\n"},
      {"PUSHTYPE", [](kasm::Proc& P) { P.PushType(7); }, " [0] PUSHTYPE 7\r\n"},
      {"COMPARE", [](kasm::Proc& P) { P.Compare(cmEQ, Local(1), Var(0), ConstU8(tU8, 200)); },
       " [0] COMPARE into Base[1]: GlobalVar[0] = [200]\r\n"},
      {"CALLVAR", [](kasm::Proc& P) { P.CallVar(Var(3)); }, " [0] CALLVAR GlobalVar[3]\r\n"},
      {"SETPOINTER", [](kasm::Proc& P) { P.SetPointer(Local(1), Elem(0, 2)); },
       " [0] SETPOINTER Base[1]: GlobalVar[0].[2]\r\n"},
      {"NOT", [](kasm::Proc& P) { P.Not(Var(4)); }, " [0] NOT GlobalVar[4]\r\n"},
      {"MINUS", [](kasm::Proc& P) { P.Minus(Param(2)); }, " [0] MINUS Base[-2]\r\n"},
      {"SETFLAG 0", [](kasm::Proc& P) { P.SetFlag(Var(0), 0); }, " [0] SETFLAG GlobalVar[0]\r\n"},
      {"SETFLAG 7", [](kasm::Proc& P) { P.SetFlag(Var(0), 7); }, " [0] SETFLAG NOT GlobalVar[0]\r\n"},
      {"FLAGGOTO back", [](kasm::Proc& P) { P.Label("L").Ret().FlagGoto("L"); },
       " [0] RET\r\n [1] FLAGGOTO currpos + 4294967290 [0]\r\n"},
      {"GOTO wraps", [](kasm::Proc& P) { P.GotoRel(-16); }, " [0] GOTO currpos + 4294967280 [4294967285]\r\n"},
  };
  // The complete text is compared, so a missing or extra line fails as well as a wrong one.
  for (const TInstrCase& C : Cases) EXPECT_EQ(ListCode(C.Build), C.Expected) << C.Name;
}

TEST(DisasmInstructions, CalcAndCompareSubCodes) {
  // The position in the array is the sub-code, so the order matters: "MOD" is at 4. Sub-code 10
  // has no entry, and CutShortCodeEndsSilently covers it.
  const char* Calc[] = {"+", "-", "*", "/", "MOD", "SHL", "SHR", "AND", "OR", "XOR"};
  for (uint8_t C = 0; C < 10; ++C)
    EXPECT_EQ(ListCode([&](kasm::Proc& P) { P.Calc(C, Var(0), Var(1)); }),
              std::string(" [0] CALC GlobalVar[0] ") + Calc[C] + " GlobalVar[1]\r\n");
  // Indexed by sub-code like the table above: 3 is "<", which the bytes 0C 03 of an encoded
  // COMPARE select.
  const char* Compare[] = {">=", "<=", ">", "<", "<>", "="};
  for (uint8_t C = 0; C < 6; ++C)
    EXPECT_EQ(ListCode([&](kasm::Proc& P) { P.Compare(C, Var(0), Var(1), Var(2)); }),
              std::string(" [0] COMPARE into GlobalVar[0]: GlobalVar[1] ") + Compare[C] + " GlobalVar[2]\r\n");
}

// An operand and its printed form, without the instruction around it.
struct TOperandCase {
  kasm::Operand Operand;
  std::string Text;
};

// Numbers below 0x40000000 are globals. From there on the text shows the number minus 0x60000000
// as a signed 32-bit value: 0x5FFFFFFF gives -1, 0x60000001 gives 1, and 0xFFFFFFFF wraps to
// -1610612737. In strings a quote is doubled, while bytes below 32 or from 128 up close the
// quotes, print as # and a decimal number, and open them again; 0x7F stays as it is.
TEST(DisasmInstructions, OperandTexts) {
  const TOperandCase Cases[] = {
      {Var(0), "GlobalVar[0]"},
      {Var(0x3FFFFFFF), "GlobalVar[1073741823]"},
      {Var(0x40000000), "Base[-536870912]"},
      {Var(0x5FFFFFFF), "Base[-1]"},
      {Var(0x60000000), "Base[0]"},
      {Var(0x60000001), "Base[1]"},
      {Var(0xFFFFFFFF), "Base[-1610612737]"},
      {Elem(0x60000001, 0xFFFFFFFF), "Base[1].[4294967295]"},
      {ElemVar(2, 0x5FFFFFFE), "GlobalVar[2].Base[-2]"},
      {ConstU8(tU8, 255), "[255]"},
      {kasm::ConstS8(tS8, -128), "[-128]"},
      {kasm::ConstU16(tU16, 65535), "[65535]"},
      {kasm::ConstS16(tS16, -32768), "[-32768]"},
      {kasm::ConstU32(tU32, 4294967295u), "[4294967295]"},
      {ConstS32(tS32, std::numeric_limits<int32_t>::min()), "[-2147483648]"},
      {kasm::ConstS64(tS64, std::numeric_limits<int64_t>::min()), "[-9223372036854775808]"},
      {kasm::ConstS64(tS64, 1234567890123), "[1234567890123]"},
      {kasm::ConstStr(tString, ""), "['']"},
      {kasm::ConstStr(tString, "It's\r"), "['It''s'#13'']"},
      {kasm::ConstStr(tString, std::string("\0a\x7F\x80\xFF", 5)), "[''#0'a\x7F'#128''#255'']"},
      {kasm::ConstStr(tPChar, "p ch"), "['p ch']"},
      // No printer, or no such type: "[]", and nothing read after the type.
      {kasm::ConstRaw(tRecord, ""), "[]"},
      {kasm::ConstRaw(tArray, ""), "[]"},
      {kasm::ConstRaw(tPointer, ""), "[]"},
      {kasm::ConstRaw(tVariant, ""), "[]"},
      {kasm::ConstRaw(tResource, ""), "[]"},
      {kasm::ConstRaw(kTypeCount, ""), "[]"},
      {kasm::ConstRaw(0xFFFFFFFF, ""), "[]"},
      // An unknown kind is its kind byte alone.
      {kasm::RawOperand(FromHex("04")), ""},
      {kasm::RawOperand(FromHex("FF")), ""},
  };
  // The RET after the operand checks how many bytes were read, not just the text. Var(0) takes 5
  // bytes, so RET must appear at 1 + 5 = 6; reading too few or too many would move it or turn it
  // into another instruction.
  for (const TOperandCase& C : Cases)
    EXPECT_EQ(ListCode([&](kasm::Proc& P) { P.Push(C.Operand).Ret(); }),
              " [0] PUSH " + C.Text + "\r\n [" + std::to_string(1 + C.Operand.Bytes.size()) + "] RET\r\n")
        << C.Text;
}

// A floating-point constant and its text, used under two different locales.
struct TFloatCase {
  kasm::Operand Operand;
  const char* Text;
};

// The texts carry at most 15 significant digits with trailing zeros dropped, so 0.1f shows its
// rounding error and the double 0.1 does not. 123456789012345 still fits in 15 digits, while 1e15
// needs 16 and switches to an exponent. 1e4000L lies beyond the range of a double, so an extended
// value must not be narrowed before it is printed.
std::vector<TFloatCase> FloatCases() {
  return {
      {kasm::ConstSingle(tSingle, 1.5f), "[1.5]"},
      {kasm::ConstSingle(tSingle, 0.1f), "[0.100000001490116]"},
      {kasm::ConstSingle(tSingle, -3e38f), "[-3.00000000549776e+38]"},
      {kasm::ConstDouble(tDouble, 0.1), "[0.1]"},
      {kasm::ConstDouble(tDouble, 100), "[100]"},
      {kasm::ConstDouble(tDouble, -0.0), "[-0]"},
      {kasm::ConstDouble(tDouble, 123456789012345.0), "[123456789012345]"},
      {kasm::ConstDouble(tDouble, 1e15), "[1e+15]"},
      {kasm::ConstDouble(tDouble, 1e20), "[1e+20]"},
      {kasm::ConstDouble(tDouble, 1.5e-7), "[1.5e-07]"},
      {kasm::ConstDouble(tDouble, 0.0001), "[0.0001]"},
      {kasm::ConstDouble(tDouble, 2.0 / 3), "[0.666666666666667]"},
      {kasm::ConstExtended(tExtended, 1.0L / 3), "[0.333333333333333]"},
      {kasm::ConstExtended(tExtended, 1e4000L), "[1e+4000]"},
      {kasm::ConstExtended(tExtended, -2.5L), "[-2.5]"},
  };
}

// The expectations are non-fatal, so one wrong text does not hide the others and the locale test
// still reaches its reset.
void ExpectFloatTexts() {
  for (const TFloatCase& C : FloatCases())
    EXPECT_EQ(ListCode([&](kasm::Proc& P) { P.Push(C.Operand); }), std::string(" [0] PUSH ") + C.Text + "\r\n")
        << C.Text;
}

TEST(DisasmInstructions, FloatConstantsInTheGeneralFormat) { ExpectFloatTexts(); }

// A locale whose decimal separator is a comma must not change the listing.
TEST(DisasmInstructions, FloatConstantsIgnoreTheLocale) {
  // Locale names differ between systems, so several spellings are tried in turn. setlocale returns
  // null for a name that is not installed.
  const char* Candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "ru_RU.UTF-8", "ru_RU.CP1251", "fr_FR.UTF-8"};
  const char* Found = nullptr;
  for (const char* L : Candidates) {
    // Success alone is not enough: the locale must really use a comma, or the test would pass
    // without proving anything.
    if (std::setlocale(LC_ALL, L) && std::localeconv()->decimal_point[0] == ',') {
      Found = L;
      break;
    }
  }
  if (!Found) {
    // A candidate without a comma may have been set before the search failed, and the locale
    // belongs to the whole process, so it is put back before the skip leaves the function.
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  ExpectFloatTexts();
  // Later tests in this process must not run with the comma locale.
  std::setlocale(LC_ALL, "C");
}

// The error line has no offset, and it replaces the rest of that procedure: the lines before it
// stay and the bytes after it are not listed.
TEST(DisasmInstructions, OpcodesBeyondFlagGotoEndTheProcedureWithDisasmError) {
  // The try opcodes are not decoded either; later procedures still list.
  kasm::Module M;
  // The try opcode comes first, so the error is this procedure's only line, although RET
  // instructions follow.
  M.AddProc().PushTry("F", "", "", "E").Ret().EndTry(etBody).Label("F").EndTry(etFinally).Label("E").Ret();
  // The first RET is listed, the next opcode ends the procedure, and the last RET is never shown.
  M.AddProc().Ret().EndTry(etBody).Ret();
  // The 09 would be a RET on its own. It must not show up, because decoding does not resume after
  // an unknown opcode.
  M.AddProc().Raw(FromHex("15 09"));
  M.AddProc().Raw(FromHex("FF"));
  M.AddProc().Ret();
  EXPECT_EQ(Listing(M.Build()), Lines({
                                    "[TYPES]",
                                    "[VARS]",
                                    "[PROCS]",
                                    "Proc [0]",
                                    " Disasm Error",
                                    "Proc [1]",
                                    " [0] RET",
                                    " Disasm Error",
                                    "Proc [2]",
                                    " Disasm Error",
                                    "Proc [3]",
                                    " Disasm Error",
                                    "Proc [4]",
                                    " [0] RET",
                                }));
}

// Code given as hexadecimal pairs, with the lines that can still be made from it.
struct TTruncCase {
  const char* What;
  const char* Hex;
  std::string Expected;
};

// When an opcode's fixed fields are cut, no line is written for it and no error line either, but
// complete lines before it stay. An unknown sub-code ends the listing the same way, even with
// whole operands and a RET behind it, unlike an unknown opcode, which gives the error line.
TEST(DisasmInstructions, CutShortCodeEndsSilently) {
  const TTruncCase Cases[] = {
      {"CALL number cut", "05 01 00 00", ""},
      {"after a complete line", "09 05 01", " [0] RET\r\n"},
      {"CALC without sub-code", "01", ""},
      {"COMPARE without sub-code", "0C", ""},
      {"GOTO offset cut", "06 00 00 00", ""},
      {"COND_GOTO offset cut", "07 00", ""},
      {"SETSTACKTYPE second field cut", "0A 01000000 02 00 00", ""},
      {"PUSHTYPE cut", "0B", ""},
      {"SETFLAG without mode byte", "11 00 00000000", ""},
      {"CALC sub-code 10", "01 0A 00 00000000 00 00000000 09", ""},
      {"COMPARE sub-code 6", "0C 06 00 00000000 00 00000000 00 00000000 09", ""},
  };
  for (const TTruncCase& C : Cases) EXPECT_EQ(ListRaw(C.Hex), C.Expected) << C.What;
}

// An operand that cannot be decoded prints as empty text; the line is still
// written and the next read starts where the operand's reading stopped.
TEST(DisasmInstructions, UndecodableOperandsPrintEmpty) {
  // In "reference cut" the kind byte at 1 is read, but only two of the four number bytes are left.
  // Those two are not consumed, so the next instruction starts at 2: 01 is CALC, 00 its plus, and
  // both its operands are empty. A constant whose type was read but whose value is cut prints "[]"
  // instead of nothing. In "string bytes missing" the length 5 is consumed, so decoding goes on at
  // 41, which is no known opcode.
  const TTruncCase Cases[] = {
      {"no kind byte", "02", " [0] PUSH \r\n"},
      {"reference cut", "02 00 01 00", " [0] PUSH \r\n [2] CALC  + \r\n"},
      {"element index cut", "02 02 01000000 09 00", " [0] PUSH \r\n [6] RET\r\n [7] ASSIGN , \r\n"},
      {"type number cut", "0F 01 00 00 00", " [0] NOT \r\n [2] ASSIGN , \r\n"},
      {"constant bytes cut", "02 01 00000000 10 00 09", " [0] PUSH []\r\n [6] MINUS \r\n [8] RET\r\n"},
      {"string bytes missing", "02 01 01000000 05000000 41 42", " [0] PUSH []\r\n Disasm Error\r\n"},
      {"jump operand cut", "07 00000000 00 01", " [0] COND_GOTO currpos + 0  [6]\r\n"},
      {"SETFLAG operand cut, mode read", "11 00 01", " [0] SETFLAG NOT \r\n"},
      {"second operand missing", "0E 00 03000000", " [0] SETPOINTER GlobalVar[3]: \r\n"},
  };
  for (const TTruncCase& C : Cases) EXPECT_EQ(ListRaw(C.Hex), C.Expected) << C.What;
}

}  // namespace
