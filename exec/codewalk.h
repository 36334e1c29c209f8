// A linear walk over a procedure's code: the length of the instruction at a
// position, as the opcode table and the operand kinds give it. Used by the
// load-time passes (append sites, the decoded form).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "exec/kest_exec.h"

namespace kest {

// The code a linear walk decodes: positions of instruction starts.
class TWalker {
 public:
  TWalker(const std::vector<uint8_t>& Code, const std::vector<std::unique_ptr<TKeTypeRec>>& Types)
      : FCode(Code), FTypes(Types) {}

  // Length of the instruction at P, or 0 when it cannot be decoded.
  uint32_t Length(uint32_t P) const {
    const TKeOpcodeInfo* Info = P < FCode.size() ? OpcodeInfo(FCode[P]) : nullptr;
    if (!Info) return 0;
    uint64_t At = P + 1;
    for (const char* F = Info->Fields; *F; ++F) {
      switch (*F) {
        case 'B': At += 1; break;
        case 'U':
        case 'J': At += 4; break;
        default: {
          const uint32_t N = OperandLength(At);
          if (!N) return 0;
          At += N;
        }
      }
      if (At > FCode.size()) return 0;
    }
    return static_cast<uint32_t>(At - P);
  }

  // The variable reference of a kind-0 operand at P, or false.
  bool VarRef(uint32_t P, uint32_t& V) const {
    if (P + 5 > FCode.size() || FCode[P] != okVar) return false;
    V = ReadU32LE(FCode.data() + P + 1);
    return true;
  }

 private:
  uint32_t OperandLength(uint64_t P) const {
    if (P + 5 > FCode.size()) return 0;
    switch (FCode[P]) {
      case okVar: return 5;
      case okElem:
      case okElemByVar: return 9;
      case okConst: {
        const uint32_t T = ReadU32LE(FCode.data() + P + 1);
        if (T >= FTypes.size()) return 0;
        const int Size = ConstPayloadSize(FTypes[T]->BaseType);
        if (Size == kConstInvalid) return 0;
        if (Size != kConstIsString) return 5 + static_cast<uint32_t>(Size);
        if (P + 9 > FCode.size()) return 0;
        const uint64_t N = ReadU32LE(FCode.data() + P + 5);
        return N > FCode.size() ? 0 : static_cast<uint32_t>(9 + N);
      }
      default: return 0;
    }
  }

  const std::vector<uint8_t>& FCode;
  const std::vector<std::unique_ptr<TKeTypeRec>>& FTypes;
};

}  // namespace kest
