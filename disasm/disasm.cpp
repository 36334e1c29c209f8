// TMyKestExec and the three sections of the listing.
#include "disasm/kest_disasm.h"

#include <unordered_map>

#include "disasm/disasm_internal.h"

namespace kest {

using namespace kedisasm;

namespace {

// Stands in for every import. Nothing runs in a disassembler, so it is never
// called; should it be, the call fails.
bool DoNothingProc(TKestExec*, TKeProcRec*, TKeList*, TKeList*) { return false; }

bool AcceptAnyImport(TKestExec*, TKeProcRec* Proc, void*) {
  Proc->ProcPtr = DoNothingProc;
  return true;
}

// "Type [n]: label" and " Export: name" when the type has one.
void AppendTypeLine(std::string& Out, size_t No, const TKeTypeRec& T) {
  Out.append("Type [");
  AppendSigned(Out, static_cast<int32_t>(No));
  Out.append("]: ");
  Out.append(BaseTypeLabel(T.BaseType));
  if (!T.ExportName.empty()) {
    Out.append(" Export: ");
    Out.append(T.ExportName);
  }
  Out.append("\r\n", 2);
}

// "Var [n]: typeno label exportname", all of the variable's type (the
// variable's own export name is not shown).
void AppendVarLine(std::string& Out, size_t No, uint32_t TypeNo, const TKeTypeRec& T) {
  Out.append("Var [");
  AppendSigned(Out, static_cast<int32_t>(No));
  Out.append("]: ");
  AppendUnsigned(Out, TypeNo);
  Out.push_back(' ');
  Out.append(BaseTypeLabel(T.BaseType));
  Out.push_back(' ');
  Out.append(T.ExportName);
  Out.append("\r\n", 2);
}

void AppendProcLine(std::string& Out, size_t No, const TKeProcRec& P) {
  Out.append("Proc [");
  AppendSigned(Out, static_cast<int32_t>(No));
  if (P.External && !P.ExportDecl.empty()) {
    Out.append("]: External Decl: ");
    AppendEscapedDecl(Out, P.ExportDecl);
  } else if (P.External) {
    Out.append("]: External: ");
    Out.append(P.Name);
  } else if (!P.ExportName.empty()) {
    Out.append("] Export: ");
    Out.append(P.ExportName);
    Out.push_back(' ');
    Out.append(P.ExportDecl);
  } else {
    Out.push_back(']');
  }
  Out.append("\r\n", 2);
}

}  // namespace

TMyKestExec::TMyKestExec() {
  // Never asked while ImportProc accepts everything itself; kept so that the
  // executor accepts every unnamed import by its own rules too.
  RegisterSpecialProcImport("", AcceptAnyImport, nullptr);
}

bool TMyKestExec::ImportProc(const std::string&, TKeProcRec* Proc) { return AcceptAnyImport(this, Proc, nullptr); }

bool TMyKestExec::ListModule(std::string_view Module, std::string& Text) {
  if (!LoadData(Module)) return false;
  Text.clear();
  AppendListing(Text);
  return true;
}

void TMyKestExec::AppendListing(std::string& Text) const {
  AppendLine(Text, "[TYPES]");
  for (uint32_t I = 0; I < TypeCount(); ++I) AppendTypeLine(Text, I, *GetType(I));

  AppendLine(Text, "[VARS]");
  // Each variable's type by its position in the type table (kNone were it
  // not there); one map, as a module may hold very many of both.
  std::unordered_map<const TKeTypeRec*, uint32_t> TypeNos;
  for (uint32_t J = TypeCount(); J-- > 0;) TypeNos[GetType(J)] = J;
  for (uint32_t I = 0; I < VarCount(); ++I) {
    const auto Found = TypeNos.find(GetVarType(I));
    AppendVarLine(Text, I, Found != TypeNos.end() ? Found->second : kNone, *GetVarType(I));
  }

  AppendLine(Text, "[PROCS]");
  for (uint32_t I = 0; I < ProcCount(); ++I) {
    const TKeProcRec& P = *GetProc(I);
    AppendProcLine(Text, I, P);
    if (!P.External) AppendProcCode(Text, P, *this);
  }
}

bool ModuleToText(std::string_view Module, std::string& Text) {
  TMyKestExec Exec;
  return Exec.ListModule(Module, Text);
}

}  // namespace kest
