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
//
// A chain `S := S + X + Y ...` puts more CALCs T + Y between the first and
// the ASSIGN. The first is a site when those read only string or character
// constants and variables; when it runs, each such variable must be a string
// or character cell other than S (and still on the stack at its CALC), so
// letting S go cannot change what it reads. The first CALC then makes room
// for all their bytes, so the later appends cannot fail with S let go.

#include "exec/codewalk.h"
#include "exec/exec_internal.h"

namespace kest::detail {

namespace {

// Bytes of the string or character constant operand at P, or -1.
int64_t ConstTextLength(const std::vector<uint8_t>& Code, const std::vector<std::unique_ptr<TKeTypeRec>>& Types,
                        uint32_t P) {
  if (P + 5 > Code.size() || Code[P] != okConst) return -1;
  const uint32_t T = ReadU32LE(Code.data() + P + 1);
  if (T >= Types.size()) return -1;
  switch (Types[T]->BaseType) {
    case btString:
    case btPChar: return P + 9 <= Code.size() ? int64_t(ReadU32LE(Code.data() + P + 5)) : -1;
    case btU8:
    case btS8: return 1;
    default: return -1;
  }
}

}  // namespace

void TKeInterp::FindAppendSites() {
  Exec.FForms->AppendSites.assign(Exec.FProcs.size(), {});
  Exec.FForms->AppendTemps.clear();
  for (const auto& P : Exec.FProcs) {
    if (P->External) continue;
    const TWalker W(P->Code, Exec.FTypes);
    std::vector<uint32_t> Starts;
    for (uint32_t At = 0, N; At < P->Code.size() && (N = W.Length(At)); At += N) Starts.push_back(At);
    for (size_t I = 0; I < Starts.size(); ++I) {
      const uint32_t At = Starts[I];
      uint32_t T, D, From;
      if (P->Code[At] != opCALC || P->Code[At + 1] != coAdd || !W.VarRef(At + 2, T) || T < kFirstStackRef)
        continue;
      TKeAppendSite Site{At, 0, 0};
      Site.TempsFrom = static_cast<uint32_t>(Exec.FForms->AppendTemps.size());
      size_t J = I + 1;
      for (; J < Starts.size(); ++J) {
        const uint32_t Q = Starts[J];
        if (P->Code[Q] == opPOP) {
          ++Site.Pops;
          continue;
        }
        uint32_t U, Y;
        if (P->Code[Q] != opCALC || P->Code[Q + 1] != coAdd || !W.VarRef(Q + 2, U) || U != T) break;
        const uint32_t Operand = Q + 7;
        if (W.VarRef(Operand, Y)) {
          Exec.FForms->AppendTemps.push_back(Y);
          Exec.FForms->AppendTemps.push_back(Site.Pops);
          ++Site.TempsCount;
          continue;
        }
        const int64_t N = ConstTextLength(P->Code, Exec.FTypes, Operand);
        if (N < 0 || Site.Extra + uint64_t(N) > kMaxStrLength) break;
        Site.Extra += static_cast<uint32_t>(N);
      }
      if (J == Starts.size() || P->Code[Starts[J]] != opASSIGN || !W.VarRef(Starts[J] + 1, D) ||
          !W.VarRef(Starts[J] + 6, From) || From != T || D == T) {
        Exec.FForms->AppendTemps.resize(Site.TempsFrom);
        continue;
      }
      Site.Target = D;
      Exec.FForms->AppendSites[P->ProcNo].push_back(Site);
    }
  }
}

}  // namespace kest::detail
