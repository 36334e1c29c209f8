// The decoded form of a script procedure: each instruction's operands read
// once at load time (variable references split into globals and stack
// offsets, numeric constants made into cells, jump targets turned into
// instruction numbers). fastloop.cpp runs it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "exec/exec_internal.h"

namespace kest::detail {

// What the decoded loop does with an instruction; fsSlow runs it through its
// opcode function. The loop's label table is built from this list.
//
// Some steps take a whole sequence of instructions at once, entered at its
// first instruction (a jump into the middle runs the instructions one by
// one):
//   fsTemp     an expression's temporaries: from a PUSHTYPE of a 32-bit
//              integer type to the POP that removes its slot, PUSHTYPEs of
//              further such temporaries, ASSIGNs and CALCs into them and
//              POPs of them, then one use that writes a variable: ASSIGN
//              x, t, CALC u op t or a COMPARE reading a temporary, then the
//              POPs. The temporaries live in the step (TKeTempGroup); only
//              the use writes.
//   fsElemRef  PUSHTYPE Pointer; SETPOINTER p, a; PUSHTYPE I; ASSIGN i, y;
//              CALC i op z ...; SETPOINTER p, p.[i]; POP (and SETPOINTER
//              p, p.[f]): a Pointer temporary to element i of a (to its
//              field f), pushed at once.
//   fsTest     PUSHTYPE I; COMPARE t: l cmp r; SETFLAG t, m; POP; FLAGGOTO:
//              an if statement's test of two 32-bit integers, decided at
//              once.
//   fsArg      PUSHTYPE T; ASSIGN t, y; CALC t op z ...: a 32-bit value
//              pushed at once (a value argument, left for the CALL).
//   fsNotTest  PUSHTYPE I; PUSHTYPE J; ASSIGN t, y; NOT t; ASSIGN b, t; POP;
//              SETFLAG b, m; POP; FLAGGOTO: `if not y`, decided at once.
//   fsStrGet   PUSHTYPE I; ASSIGN i, y; CALC i op z ...; PUSHVAR s; PUSHVAR
//              d; CALL StrGet; POP; POP; POP: `d := s[i]` with the standard
//              library's StrGet, read at once (an index out of range takes
//              the call, which raises).
//   fsStrLen   PUSHTYPE String; ASSIGN t, s; PUSHVAR d; CALL Length; POP;
//              POP: `d := Length(s)` of a String s, with the standard
//              library's Length.
//   fsArrLen   PUSHVAR a; PUSHVAR d; CALL GetArrayLength; POP; POP: `d :=
//              GetArrayLength(a)` of an array a, with the standard library's
//              GetArrayLength.
// Each checks first that its case holds and otherwise runs the
// instructions one by one from the first, so nothing differs.
#define KE_FAST_STEPS(X) \
  X(fsSlow)              \
  X(fsAssign)            \
  X(fsCalc)              \
  X(fsCompare)           \
  X(fsGoto)              \
  X(fsCondGoto)          \
  X(fsCondNotGoto)       \
  X(fsPushType)          \
  X(fsPop)               \
  X(fsNot)               \
  X(fsSetFlag)           \
  X(fsFlagGoto)          \
  X(fsPushVar)           \
  X(fsSetPointer)        \
  X(fsCall)              \
  X(fsRet)               \
  X(fsTemp)              \
  X(fsElemRef)           \
  X(fsTest)              \
  X(fsArg)               \
  X(fsNotTest)           \
  X(fsStrGet)            \
  X(fsStrLen)            \
  X(fsArrLen)

enum TKeFastStep : uint8_t {
#define KE_FAST_STEP_ENUM(Name) Name,
  KE_FAST_STEPS(KE_FAST_STEP_ENUM)
#undef KE_FAST_STEP_ENUM
      fsStepCount
};

// The most temporaries one fsTemp step keeps.
constexpr uint32_t kMaxGroupTemps = 8;
// An operand of a group's instruction that is none of its temporaries.
constexpr uint8_t kNotTemp = 0xFF;

enum TKeFastKind : uint8_t { fkVar, fkConst, fkElem, fkElemByVar };

struct TKeFastOperand {
  uint8_t Kind = fkVar;
  uint32_t Ref = 0;     // variable reference (the container's, for elements)
  uint32_t Second = 0;  // element number, or the index variable's reference
  TKeValue* Const = nullptr;
};

struct TKeFastInsn {
  uint8_t Step = fsSlow;
  uint8_t Op = 0;         // CALC and COMPARE operator, SETFLAG mode
  bool Backward = false;  // a jump to an earlier position
  // COMPARE followed by a COND_GOTO or COND_NOT_GOTO that tests its result:
  // the jump is decided at once.
  bool FuseNext = false;
  // fsTemp whose COMPARE an if statement's SETFLAG, POP and FLAGGOTO after
  // the sequence test: decided at once too.
  bool FlagTail = false;
  // fsElemRef followed by SETPOINTER p, p.[f]: the Pointer goes on to field f
  // of the element.
  bool ToField = false;
  // fsTemp and fsElemRef: the instructions the step takes.
  uint8_t Span = 1;
  // fsTemp: the temporaries the step keeps at most (fsElemRef: the CALCs on
  // the index), and where its use stands (from the step's instruction).
  uint8_t Depth = 0;
  uint8_t UseAt = 0;
  // An instruction inside an fsTemp sequence: which of the group's
  // temporaries its operands A, B and C are (kNotTemp: none).
  uint8_t TA = kNotTemp, TB = kNotTemp, TC = kNotTemp;
  uint32_t Pos = 0;              // the instruction's position
  uint32_t Next = 0;             // the position after it
  uint32_t Target = 0;           // jumps: target position; CALL: procedure number
  uint32_t TargetIndex = kNone;  // its instruction number, or kNone
  TKeTypeRec* Type = nullptr;    // PUSHTYPE; inside an fsTemp sequence, the type of temporary TA
  TKeFastOperand A, B, C;
};

struct TKeFastProc {
  std::vector<TKeFastInsn> Insns;  // ends with an fsSlow entry at the first position not decoded
  std::vector<uint32_t> IndexAt;   // by position: the instruction starting there, or kNone
  std::vector<std::unique_ptr<TKeValue>> Consts;
};

}  // namespace kest::detail
