// Name look-ups over the symbol tables through their hashed indexes.
#include "compiler/compiler_internal.h"
#include "compiler/kest_compiler.h"
#include "compiler/name_index.h"

namespace kest {

using namespace kestc;

TNameIndexes& TKestPascalCompiler::Indexes() const { return *FIndexes; }

int64_t TKestPascalCompiler::TypeIndex(std::string_view Name) const {
  return Indexes().Types.Find(Name, FAvailableTypes.size(), [this](size_t I, std::string& N) {
    N = FAvailableTypes[I]->Name;
    return true;
  });
}

// A referenced host routine is named by its registration; an external entry
// not yet bound to one has no name.
int64_t TKestPascalCompiler::ProcIndex(std::string_view Name) const {
  return Indexes().Procs.Find(Name, FProcs.size(), [this](size_t I, std::string& N) {
    const TKestProcEntry* E = FProcs[I].get();
    if (const TKestProcedure* P = E->AsProcedure()) {
      N = P->Name;
      return true;
    }
    const TKestRegProc* R = E->AsExternal()->RegProc;
    if (R == nullptr) return false;
    N = R->Name;
    return true;
  });
}

int64_t TKestPascalCompiler::RegProcIndex(std::string_view Name) const {
  return Indexes().RegProcs.Find(Name, FRegProcs.size(), [this](size_t I, std::string& N) {
    N = FRegProcs[I]->Name;
    return true;
  });
}

int64_t TKestPascalCompiler::GlobalIndex(std::string_view Name) const {
  return Indexes().Vars.Find(Name, FVars.size(), [this](size_t I, std::string& N) {
    N = FVars[I]->Name;
    return true;
  });
}

int64_t TKestPascalCompiler::ConstantIndex(std::string_view Name) const {
  return Indexes().Constants.Find(Name, FConstants.size(), [this](size_t I, std::string& N) {
    N = FConstants[I]->Name;
    return true;
  });
}

}  // namespace kest
