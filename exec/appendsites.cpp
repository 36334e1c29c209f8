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

#include "exec/codewalk.h"
#include "exec/kest_exec.h"

namespace kest {

using kest::TWalker;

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
