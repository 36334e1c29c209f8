// The chain of active calls in source terms, for tracebacks.
#include <string>

#include "debug/kest_debug_exec.h"

namespace kest {

bool TKestDebugExec::GetSourceCallChain(std::vector<TSourceCallSite>& Chain) const {
  Chain.clear();
  std::vector<TKestCallSite> Sites;
  if (!GetCallChain(Sites)) return false;
  for (const TKestCallSite& S : Sites) {
    TSourceCallSite C;
    if (S.ProcNo == MainProc()) {
      C.ProcName = "main";
    } else {
      C.ProcName = FProcNames.GetItem(S.ProcNo);
      if (C.ProcName.empty()) C.ProcName = "PROC " + std::to_string(S.ProcNo);
    }
    // A call site's Position lies inside its instruction: translated as an
    // error position just past it.
    C.SourcePos = ErrorSourcePosition(S.ProcNo, S.Position + 1);
    Chain.push_back(std::move(C));
  }
  return true;
}

}  // namespace kest
