// Debug information: records appended to FDebugOutput while compiling (the
// names of a procedure's parameters and locals, statement positions) and,
// by the writer, the names of procedures and global variables.
#include "compiler/compiler_internal.h"
#include "compiler/module_writer.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

namespace {

// A name list: each name followed by the byte 1; the byte 0 ends the list.
void AppendName(std::string& Out, std::string_view Name) {
  Out.append(Name);
  AppendU8(Out, kDebugNameEnd);
}

}  // namespace

void TProcCompiler::WriteDebugPosition() {
  std::string R;
  AppendU8(R, drPosition);
  AppendU32(R, ProcNo);
  AppendU32(R, static_cast<uint32_t>(Proc->ByteCode.size()));
  AppendU32(R, FParser.TokenPos());
  FCompiler.AddDebugInfo(R);
}

void TProcCompiler::WriteDebugVarNames() {
  std::string R;
  AppendU8(R, drParamNames);
  AppendU32(R, ProcNo);
  int32_t Result = -1;
  std::vector<TDeclParam> Params;
  SplitDecl(Proc->Decl, Result, Params);
  if (Result != -1) AppendName(R, "RESULT");
  for (const TDeclParam& P : Params) AppendName(R, P.Name);
  AppendU8(R, kDebugListEnd);
  AppendU8(R, drLocalNames);
  AppendU32(R, ProcNo);
  for (const TKestProcVar& V : Proc->LocalVars) AppendName(R, V.Name);
  AppendU8(R, kDebugListEnd);
  FCompiler.AddDebugInfo(R);
}

void TModuleWriter::AppendDebugNameLists() {
  std::string R;
  AppendU8(R, drProcNames);
  for (const auto& E : FCompiler.FProcs) {
    if (const TKestProcedure* P = E->AsProcedure()) {
      AppendName(R, P->Name == "!MAIN" ? std::string_view() : std::string_view(P->Name));
    } else {
      const TKestRegProc* Reg = E->AsExternal()->RegProc;
      AppendName(R, Reg != nullptr ? std::string_view(Reg->Name) : std::string_view());
    }
  }
  AppendU8(R, kDebugListEnd);
  AppendU8(R, drVarNames);
  for (const auto& V : FCompiler.FVars) AppendName(R, V->Name);
  AppendU8(R, kDebugListEnd);
  FCompiler.AddDebugInfo(R);
}

}  // namespace kest
