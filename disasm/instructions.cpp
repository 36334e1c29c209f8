// The instruction loop of the listing: one line per instruction of a script
// procedure.
//
// Fields are read generically, in the order the opcode table gives them;
// each opcode then has a line template. Only opcodes up to FLAGGOTO are
// decoded: any later one (the try opcodes included) prints " Disasm Error"
// and ends the procedure's listing, as does an opcode beyond the table.
#include <array>

#include "disasm/disasm_internal.h"

namespace kest {

namespace kedisasm {

namespace {

constexpr uint8_t kLastListedOpcode = opFLAGGOTO;

// What follows the mnemonic, per opcode: %0..%3 stand for the text of the
// instruction's fields in reading order (as the opcode table gives them), %t
// for the jump target. X(opcode, template); rows may come in any order, and
// every decoded opcode must have exactly one (checked below).
#define KEST_LISTING_TEMPLATES(X)                            \
  X(ASSIGN, " %0, %1") /* d, s */                            \
  X(CALC, " %1 %0 %2") /* c, d, s */                         \
  X(PUSH, " %0")       /* a */                               \
  X(PUSHVAR, " %0")    /* a */                               \
  X(POP, "")                                                 \
  X(CALL, " %0")                            /* n */          \
  X(GOTO, " currpos + %0 [%t]")             /* o */          \
  X(COND_GOTO, " currpos + %0 %1 [%t]")     /* o, a */       \
  X(COND_NOT_GOTO, " currpos + %0 %1 [%t]") /* o, a */       \
  X(RET, "")                                                 \
  X(SETSTACKTYPE, " Base[%0] %1")   /* x, y, both as read */ \
  X(PUSHTYPE, " %0")                /* n */                  \
  X(COMPARE, " into %1: %2 %0 %3")  /* c, d, l, r */         \
  X(CALLVAR, " %0")                 /* a */                  \
  X(SETPOINTER, " %0: %1")          /* d, s */               \
  X(NOT, " %0")                     /* a */                  \
  X(MINUS, " %0")                   /* a */                  \
  X(SETFLAG, " %1%0")               /* a, m */               \
  X(FLAGGOTO, " currpos + %0 [%t]") /* o */

struct TListingTemplate {
  uint8_t Opcode;
  const char* Template;
};
constexpr TListingTemplate kTemplateRows[] = {
#define KEST_LISTING_ROW(Name, Template) {op##Name, Template},
    KEST_LISTING_TEMPLATES(KEST_LISTING_ROW)
#undef KEST_LISTING_ROW
};

// The templates indexed by opcode; empty (null) when the rows are not one
// per decoded opcode.
using TTemplateTable = std::array<const char*, kLastListedOpcode + 1>;
constexpr TTemplateTable MakeTemplateTable() {
  TTemplateTable T{};
  for (const TListingTemplate& R : kTemplateRows) {
    if (R.Opcode > kLastListedOpcode || T[R.Opcode]) return TTemplateTable{};
    T[R.Opcode] = R.Template;
  }
  return T;
}
constexpr TTemplateTable kLineTemplates = MakeTemplateTable();

constexpr bool EveryOpcodeHasATemplate() {
  for (const char* T : kLineTemplates)
    if (!T) return false;
  return true;
}
static_assert(EveryOpcodeHasATemplate(), "one listing template for each opcode up to FLAGGOTO, none beyond");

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
    case opSETFLAG: Text = B == 0 ? "" : "NOT "; return true;
    default: AppendUnsigned(Text, B); return true;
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
      case 'O': AppendOperand(F.Text[I], R, E); break;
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
  while (AppendInstruction(Out, R, E)) {}
}

}  // namespace kedisasm

}  // namespace kest
