// The module writer (module_writer.h). Class adapters and procedural
// declarations stay with their types and are freed with them.
#include "compiler/compiler_internal.h"
#include "compiler/module_writer.h"

namespace kest {

namespace kestc {

namespace {

void AppendBytes(std::string& Out, std::string_view S) {
  AppendU32(Out, static_cast<uint32_t>(S.size()));
  Out.append(S);
}

// An import name has a one-byte length; the registration interface keeps
// longer names out, so cutting is only the last guard of the format.
void AppendShortName(std::string& Out, std::string_view S) {
  if (S.size() > kMaxImportName) S = S.substr(0, kMaxImportName);
  AppendU8(Out, static_cast<uint8_t>(S.size()));
  Out.append(S);
}

// Number of the main program ("!MAIN") in the procedure table, kNone when
// there is none.
uint32_t MainProcNo(const TKestPascalCompiler& C) {
  for (uint32_t I = 0; I < C.ProcCount(); ++I) {
    const TKestProcedure* P = C.ProcEntry(I)->AsProcedure();
    if (P != nullptr && P->Name == "!MAIN") return I;
  }
  return kNone;
}

}  // namespace

// The module code of a used type. A class type is written as the type its
// adapter names; when the adapter names none (or names a type that needs
// more than a code byte), as a ResourcePointer, which is what holds host
// objects at run time.
uint8_t TModuleWriter::ModuleTypeCode(const TKestType& Type) const {
  const TKestType* T = &Type;
  if (T->BaseType == btClass) {
    TKestExternalClass* A = T->ClassAdapter();
    const TKestType* V =
        TKestPascalCompiler::ResolveAlias(FCompiler.AvailableType(A != nullptr ? A->GetValueType() : kNone));
    if (V == nullptr || V->BaseType == btClass || V->BaseType == btRecord || V->BaseType == btArray ||
        V->BaseType == btAlias)
      return btResourcePointer;
    T = V;
  }
  switch (T->BaseType) {
    case btChar: return btU8;
    case btString: return T->Ext == 1 ? btPChar : btString;
    case btEnum:
    case btProcType: return btU32;
    default: return T->BaseType;
  }
}

void TModuleWriter::WriteTypeEntry(const TKestType& Type) {
  const uint8_t Code = ModuleTypeCode(Type);
  const bool Export = Type.Exported && !Type.Name.empty();
  AppendU8(FOutput, static_cast<uint8_t>(Code | (Export ? kTypeExportFlag : 0)));
  if (Code == btArray) AppendU32(FOutput, static_cast<uint32_t>(Type.Ext));
  if (Code == btRecord) {
    AppendU32(FOutput, static_cast<uint32_t>(Type.RecordFields.size()));
    for (const TKestRecordType& F : Type.RecordFields) AppendU32(FOutput, F.FieldType);
  }
  if (Export) AppendBytes(FOutput, Type.Name);
}

void TModuleWriter::WriteProcEntry(TKestProcEntry& Entry) {
  if (TKestProcedure* Script = Entry.AsProcedure()) {
    TKestProcedure& P = *Script;
    P.OutputPos = static_cast<uint32_t>(FOutput.size());
    AppendU8(FOutput, P.ExportMode != 0 ? kProcHasDecl : 0);
    AppendU32(FOutput, 0);  // code offset, patched by WriteCodeBlocks
    AppendU32(FOutput, 0);  // code length
    if (P.ExportMode != 0) {
      AppendBytes(FOutput, P.Name);
      AppendBytes(FOutput, P.ExportMode == 2 ? TKestPascalCompiler::DeclWithoutNames(P.Decl) : std::string());
    }
    return;
  }
  const TKestRegProc* R = Entry.AsExternal()->RegProc;
  if (R != nullptr && !R->ImportDecl.empty()) {
    AppendU8(FOutput, kProcExternal | kProcHasDecl);
    AppendShortName(FOutput, R->ExportNameFlag ? std::string_view(R->Name) : std::string_view());
    AppendBytes(FOutput, R->ImportDecl);
  } else {
    AppendU8(FOutput, kProcExternal);
    AppendShortName(FOutput, R != nullptr ? std::string_view(R->Name) : std::string_view());
  }
}

// The last step of a compilation: each procedure's code moves into the
// output and is released, so code and output are never held twice.
void TModuleWriter::WriteCodeBlocks() {
  size_t Total = FOutput.size();
  for (auto& E : FCompiler.FProcs)
    if (const TKestProcedure* P = E->AsProcedure()) Total += P->ByteCode.size();
  FOutput.reserve(Total);
  for (auto& E : FCompiler.FProcs) {
    TKestProcedure* P = E->AsProcedure();
    if (P == nullptr) continue;
    PatchU32(FOutput, P->OutputPos + kProcCodeOffsetField, static_cast<uint32_t>(FOutput.size()));
    FOutput += P->ByteCode;
    PatchU32(FOutput, P->OutputPos + kProcCodeLengthField, static_cast<uint32_t>(P->ByteCode.size()));
    std::string().swap(P->ByteCode);
  }
}

//   module := header types procedures variables codeblocks
void TModuleWriter::WriteModule() {
  AppendDebugNameLists();
  const uint32_t MainNo = MainProcNo(FCompiler);
  FOutput.clear();
  FOutput.append(kModuleMagic, sizeof kModuleMagic);
  AppendU32(FOutput, kModuleVersion);
  AppendU32(FOutput, static_cast<uint32_t>(FCompiler.FUsedTypes.size()));
  AppendU32(FOutput, static_cast<uint32_t>(FCompiler.FProcs.size()));
  AppendU32(FOutput, static_cast<uint32_t>(FCompiler.FVars.size()));
  AppendU32(FOutput, MainNo);
  AppendU32(FOutput, 0);
  for (const TKestType* T : FCompiler.FUsedTypes) WriteTypeEntry(*T);
  for (auto& E : FCompiler.FProcs) WriteProcEntry(*E);
  for (const auto& V : FCompiler.FVars) {
    AppendU32(FOutput, V->TypeNo);
    if (V->ExportName.empty()) {
      AppendU8(FOutput, 0);
    } else {
      AppendU8(FOutput, kVarExported);
      AppendBytes(FOutput, V->ExportName);
    }
  }
  WriteCodeBlocks();
}

}  // namespace kestc

}  // namespace kest
