// The instruction loop of the listing: one line per instruction of a script
// procedure.
//
// Fields are read generically, in the order the opcode table gives them;
// each opcode then has a line template. Only opcodes up to FLAGGOTO are
// decoded: any later one (the try opcodes included) prints " Disasm Error"
// and ends the procedure's listing, as does an opcode beyond the table.
#include "disasm/disasm_internal.h"

namespace kedisasm {

namespace {

constexpr uint8_t kLastListedOpcode = opFLAGGOTO;

// What follows the mnemonic, per opcode: %0..%3 stand for the text of the
// instruction's fields in reading order, %t for the jump target.
constexpr const char* kLineTemplates[] = {
    " %0, %1",                  // ASSIGN d, s
    " %1 %0 %2",                // CALC c, d, s
    " %0",                      // PUSH a
    " %0",                      // PUSHVAR a
    "",                         // POP
    " %0",                      // CALL n
    " currpos + %0 [%t]",       // GOTO o
    " currpos + %0 %1 [%t]",    // COND_GOTO o, a
    " currpos + %0 %1 [%t]",    // COND_NOT_GOTO o, a
    "",                         // RET
    " Base[%0] %1",             // SETSTACKTYPE x, y (both as read)
    " %0",                      // PUSHTYPE n
    " into %1: %2 %0 %3",       // COMPARE c, d, l, r
    " %0",                      // CALLVAR a
    " %0: %1",                  // SETPOINTER d, s
    " %0",                      // NOT a
    " %0",                      // MINUS a
    " %1%0",                    // SETFLAG a, m
    " currpos + %0 [%t]",       // FLAGGOTO o
};
static_assert(sizeof(kLineTemplates) / sizeof(kLineTemplates[0]) == kLastListedOpcode + 1);

constexpr const char* kCalcOps[] = {"+", "-", "*", "/", "MOD", "SHL", "SHR", "AND", "OR", "XOR"};
static_assert(sizeof(kCalcOps) / sizeof(kCalcOps[0]) == kLastCalcOp + 1);
constexpr const char* kCompareOps[] = {">=", "<=", ">", "<", "<>", "="};
static_assert(sizeof(kCompareOps) / sizeof(kCompareOps[0]) == kLastCompareOp + 1);

// The instruction table has at most four fields an opcode.
constexpr size_t kMaxFields = 4;

struct TKeFieldTexts {
  std::string Text[kMaxFields];
  uint32_t Jump = 0;  // the J field as read
};

// The text of a byte field: the CALC operator, the COMPARE relation, the
// SETFLAG mode. False for a sub-code out of range.
bool ByteFieldText(uint8_t Opcode, uint8_t B, std::string& Text) {
  switch (Opcode) {
    case opCALC:
      if (B > kLastCalcOp) return false;
      Text = kCalcOps[B];
      return true;
    case opCOMPARE:
      if (B > kLastCompareOp) return false;
      Text = kCompareOps[B];
      return true;
    case opSETFLAG:
      Text = B == 0 ? "" : "NOT ";
      return true;
    default:
      AppendUnsigned(Text, B);
      return true;
  }
}

// Reads the fields of Info at R's position into F. False when a byte or
// 32-bit field cannot be read or a sub-code is out of range; an operand
// always reads (as empty text when it cannot be decoded).
bool ReadFields(const TKeOpcodeInfo& Info, TKeCodeReader& R, const TKestExec& E, TKeFieldTexts& F) {
  size_t I = 0;
  for (const char* K = Info.Fields; *K && I < kMaxFields; ++K, ++I) {
    uint8_t B;
    uint32_t U;
    switch (*K) {
      case 'B':
        if (!R.ReadByte(B) || !ByteFieldText(Info.Number, B, F.Text[I])) return false;
        break;
      case 'U':
      case 'J':
        if (!R.ReadU32(U)) return false;
        AppendUnsigned(F.Text[I], U);
        if (*K == 'J') F.Jump = U;
        break;
      case 'O':
        AppendOperand(F.Text[I], R, E);
        break;
    }
  }
  return true;
}

void AppendFromTemplate(std::string& Out, const char* Template, const TKeFieldTexts& F, uint32_t Target) {
  for (const char* C = Template; *C; ++C) {
    if (*C != '%') {
      Out.push_back(*C);
    } else if (C[1] == 't') {
      AppendUnsigned(Out, Target);
      ++C;
    } else if (C[1] >= '0' && C[1] < static_cast<char>('0' + kMaxFields)) {
      Out.append(F.Text[C[1] - '0']);
      ++C;
    }
  }
}

// Lists the instruction at R's position. False when the procedure's
// listing ends here (no byte left, code cut short, a bad sub-code, an opcode
// not decoded).
bool AppendInstruction(std::string& Out, TKeCodeReader& R, const TKestExec& E) {
  const uint32_t Position = R.Pos;
  uint8_t Opcode;
  if (!R.ReadByte(Opcode)) return false;
  if (Opcode > kLastListedOpcode) {
    AppendLine(Out, " Disasm Error");
    return false;
  }
  const TKeOpcodeInfo& Info = kOpcodes[Opcode];
  TKeFieldTexts F;
  if (!ReadFields(Info, R, E, F)) return false;
  // Jumps count from the end of the instruction, modulo 2^32.
  const uint32_t Target = R.Pos + F.Jump;
  Out.append(" [");
  AppendUnsigned(Out, Position);
  Out.append("] ");
  Out.append(Info.Name);
  AppendFromTemplate(Out, kLineTemplates[Opcode], F, Target);
  Out.append("\r\n", 2);
  return true;
}

}  // namespace

void AppendProcCode(std::string& Out, const TKeProcRec& P, const TKestExec& E) {
  TKeCodeReader R{P.Code.data(), static_cast<uint32_t>(P.Code.size())};
  while (AppendInstruction(Out, R, E)) {
  }
}

}  // namespace kedisasm
