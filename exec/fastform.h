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
// opcode function.
enum TKeFastStep : uint8_t {
  fsSlow,
  fsAssign,
  fsCalc,
  fsCompare,
  fsGoto,
  fsCondGoto,
  fsCondNotGoto,
  fsPushType,
  fsPop,
  fsNot,
  fsSetFlag,
  fsFlagGoto,
  fsPushVar,
  fsSetPointer,
  fsCall,
  fsRet,
  fsStepCount
};

enum TKeFastKind : uint8_t { fkVar, fkConst, fkElem, fkElemByVar };

struct TKeFastOperand {
  uint8_t Kind = fkVar;
  uint32_t Ref = 0;     // variable reference (the container's, for elements)
  uint32_t Second = 0;  // element number, or the index variable's reference
  TKeValue* Const = nullptr;
};

struct TKeFastInsn {
  uint8_t Step = fsSlow;
  uint8_t Op = 0;            // CALC and COMPARE operator, SETFLAG mode
  bool Backward = false;     // a jump to an earlier position
  // COMPARE followed by a COND_GOTO or COND_NOT_GOTO that tests its result:
  // the jump is decided at once.
  bool FuseNext = false;
  uint32_t Pos = 0;          // the instruction's position
  uint32_t Next = 0;         // the position after it
  uint32_t Target = 0;       // jumps: target position; CALL: procedure number
  uint32_t TargetIndex = kNone;  // its instruction number, or kNone
  TKeTypeRec* Type = nullptr;    // PUSHTYPE
  TKeFastOperand A, B, C;
};

struct TKeFastProc {
  std::vector<TKeFastInsn> Insns;  // ends with an fsSlow entry at the first position not decoded
  std::vector<uint32_t> IndexAt;   // by position: the instruction starting there, or kNone
  std::vector<std::unique_ptr<TKeValue>> Consts;
};

}  // namespace kest::detail
