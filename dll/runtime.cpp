// The run-time half: the "dll" import handler, the libraries it holds and
// the call routines of DLL imports and host functions.

#include "dll/kest_dll.h"
#include "dll/marshal_internal.h"
#include "dll/native.h"
#include "dll/plan.h"
#include "foundation/ketext.h"

namespace kest {

using namespace dll;

namespace {

constexpr std::string_view kDllPrefix = "dll:";
// The import name of a procedure entry holds at most this many bytes.
constexpr size_t kMaxImportName = 255;

// The parts of a "dll:" import declaration:
//   "dll:" library 0 routine 0 convention result-flag parameter-flag*
struct TDllDecl {
  std::string_view Library;
  std::string_view Routine;
  uint8_t Convention = 0;
  std::string_view Flags;  // result flag, then one flag per parameter
};

// False for a declaration cut short (a name without its end byte, or fewer
// than two bytes after the names).
bool ParseDllDecl(std::string_view Decl, TDllDecl& Out) {
  if (Decl.substr(0, kDllPrefix.size()) != kDllPrefix) return false;
  Decl.remove_prefix(kDllPrefix.size());
  const size_t LibEnd = Decl.find('\0');
  if (LibEnd == std::string_view::npos) return false;
  Out.Library = Decl.substr(0, LibEnd);
  Decl.remove_prefix(LibEnd + 1);
  const size_t RoutineEnd = Decl.find('\0');
  if (RoutineEnd == std::string_view::npos) return false;
  Out.Routine = Decl.substr(0, RoutineEnd);
  Decl.remove_prefix(RoutineEnd + 1);
  if (Decl.size() < 2) return false;
  Out.Convention = static_cast<uint8_t>(Decl[0]);
  Out.Flags = Decl.substr(1);
  return true;
}

// A failed import names the library and the routine. The loader reports an
// unnamed import by its declaration, whose text stops at the first zero
// byte (the library alone); the entry's import name, empty for these, is
// what it reports first, so the readable form goes there.
bool RefuseImport(TKeProcRec* Proc, const TDllDecl& D) {
  std::string Text;
  Text.append(kDllPrefix).append(D.Library).append(1, ' ').append(D.Routine);
  for (char& C : Text)
    if (static_cast<unsigned char>(C) < 32) C = ' ';
  if (Text.size() > kMaxImportName) Text.resize(kMaxImportName);
  Proc->Name = std::move(Text);
  return false;
}

// What a bound DLL import keeps for its calls: where the convention byte of
// its declaration is, and the call plan. One per procedure, held as an
// executor resource.
struct TDllBinding {
  size_t FlagsAt = 0;
  TCallPlan Plan;
};

// What RegisterHostFunction binds: the routine's convention and the call
// plan, owned by the registration.
struct THostFunctionBinding {
  uint8_t Convention = 0;
  TCallPlan Plan;
};

void FreeHostFunctionBinding(TKestExec*, TRegisteredProc* Rec) {
  delete static_cast<THostFunctionBinding*>(Rec->Ext2);
  Rec->Ext2 = nullptr;
}

void FreeDllBinding(TKestExec*, void* Data) { delete static_cast<TDllBinding*>(Data); }

// The library of that name this executor already holds, or null.
TLoadedDll* FindLoadedDll(TKestExec* Exec, std::string_view Name, uint32_t Hash) {
  int32_t Index = INT32_MAX;
  while (true) {
    auto* D = static_cast<TLoadedDll*>(Exec->FindProcResource(FreeDll, Index));
    if (D && D->NameHash == Hash && D->Name == Name) return D;
    if (Index < 0) return nullptr;
  }
}

}  // namespace

void RegisterDllRuntime(TKestExec& Exec) { Exec.RegisterSpecialProcImport("dll", DllImportHandler, nullptr); }

bool DllImportHandler(TKestExec* Caller, TKeProcRec* Proc, void*) {
  TDllDecl D;
  if (!Caller || !Proc) return false;
  if (!ParseDllDecl(Proc->ExportDecl, D)) return false;
  // An empty library name would make dlopen answer the program itself, whose
  // every global symbol would then be callable; an empty routine name is
  // never a routine.
  if (D.Library.empty() || D.Routine.empty() || !IsKnownConvention(D.Convention)) return RefuseImport(Proc, D);
  const std::string Library(D.Library);
  const uint32_t Hash = MakeHash(Library);
  TLoadedDll* Dll = FindLoadedDll(Caller, Library, Hash);
  if (!Dll) {
    const char* Error;
    void* Handle = OpenLibrary(Library.c_str(), Error);
    if (!Handle) return RefuseImport(Proc, D);
    auto Rec = std::make_unique<TLoadedDll>();
    Rec->NameHash = Hash;
    Rec->Name = Library;
    Rec->Handle = Handle;
    try {
      Caller->AddResource(FreeDll, Rec.get());
    } catch (...) {
      CloseLibrary(Handle);
      throw;
    }
    Dll = Rec.release();
  }
  void* Address = FindSymbol(Dll->Handle, std::string(D.Routine).c_str());
  if (!Address) return RefuseImport(Proc, D);
  auto Binding = std::make_unique<TDllBinding>();
  Binding->FlagsAt = static_cast<size_t>(D.Flags.data() - 1 - Proc->ExportDecl.data());
  Caller->AddResource(FreeDllBinding, Binding.get());
  Proc->ProcPtr = DllCall;
  Proc->Ext1 = Address;
  Proc->Ext2 = Binding.release();
  return true;
}

void FreeDll(TKestExec*, void* Data) {
  auto* D = static_cast<TLoadedDll*>(Data);
  if (!D) return;
  CloseLibrary(D->Handle);
  delete D;
}

// The flags are read where the import handler found them, without looking
// for the names again.
bool DllCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  auto* Binding = Proc ? static_cast<TDllBinding*>(Proc->Ext2) : nullptr;
  if (!Binding) return false;
  const std::string_view Decl = Proc->ExportDecl;
  const size_t At = Binding->FlagsAt;
  if (Decl.size() < 2 || At > Decl.size() - 2) return false;
  const auto Convention = static_cast<uint8_t>(Decl[At]);
  return Binding->Plan.StackCall(Caller, Stack, Proc->Ext1, Convention, Decl.substr(At + 1));
}

TRegisteredProc* RegisterHostFunction(TKestExec& Exec, void* Code, std::string_view Name, uint8_t Convention) {
  auto Binding = std::make_unique<THostFunctionBinding>();
  Binding->Convention = Convention;
  TRegisteredProc* Rec =
      Exec.RegisterFunctionNameEx(Name, HostFunctionCall, Code, Binding.get(), FreeHostFunctionBinding);
  if (Rec) Binding.release();
  return Rec;
}

bool HostFunctionCall(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  auto* Binding = Proc ? static_cast<THostFunctionBinding*>(Proc->Ext2) : nullptr;
  if (!Binding || Proc->ExportDecl.empty()) return false;
  return Binding->Plan.StackCall(Caller, Stack, Proc->Ext1, Binding->Convention, Proc->ExportDecl);
}

}  // namespace kest
