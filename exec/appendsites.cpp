// String appends in place.
//
// The compiler turns `S := S + X` into
//   PUSHTYPE String; ASSIGN T, S; <X>; CALC T + X; POP ...; ASSIGN S, T; POP
// so the temporary T shares S's string when CALC appends to it, and the
// append copies the whole string: building a string by appends would be
// quadratic. At load time every CALC of that shape is recorded with the S it
// feeds; when it runs and T's string is held by exactly T and S, S lets go of
// its reference first and the append happens in T's own buffer, which grows
// geometrically. Nothing can observe S in between: only the POPs of plain
// temporaries run before the ASSIGN gives S the result, and the site is not
// used while something watches each instruction.

#include "exec/kest_exec.h"

namespace kest {

namespace {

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

}  // namespace

void TKestExec::FindAppendSites() {
  FAppendSites.assign(FProcs.size(), {});
  for (const auto& P : FProcs) {
    if (P->External) continue;
    const TWalker W(P->Code, FTypes);
    std::vector<uint32_t> Starts;
    for (uint32_t At = 0, N; At < P->Code.size() && (N = W.Length(At)); At += N) Starts.push_back(At);
    for (size_t I = 0; I < Starts.size(); ++I) {
      const uint32_t At = Starts[I];
      uint32_t T, D, From;
      if (P->Code[At] != opCALC || P->Code[At + 1] != coAdd || !W.VarRef(At + 2, T) || T < kFirstStackRef)
        continue;
      size_t J = I + 1;
      while (J < Starts.size() && P->Code[Starts[J]] == opPOP) ++J;
      if (J == Starts.size() || P->Code[Starts[J]] != opASSIGN || !W.VarRef(Starts[J] + 1, D) ||
          !W.VarRef(Starts[J] + 6, From) || From != T || D == T)
        continue;
      FAppendSites[P->ProcNo].push_back({At, D, static_cast<uint32_t>(J - I - 1)});
    }
  }
}

}  // namespace kest
