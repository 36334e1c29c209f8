#include "apps/kest3/visual.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string_view>

#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_class_tables.h"
#include "exec/kest_exec.h"

namespace kest {

namespace {

// The class groups of the process.
struct TRunnerClassGroups {
  TKestRuntimeClassImporter Importer;
  bool CoreBound = false;
  bool VisualTried = false;
  TVisualSide* Visual = nullptr;
};

TRunnerClassGroups& Groups() {
  static TRunnerClassGroups G;
  return G;
}

// The module's path: fixed relative to the runner's own executable (as the
// build tree and an installation lay them out), never searched for.
std::string VisualModulePath() {
  char Buf[PATH_MAX];
  const ssize_t N = readlink("/proc/self/exe", Buf, sizeof Buf - 1);
  if (N <= 0) return "";
  std::string Path(Buf, static_cast<size_t>(N));
  Path.erase(Path.rfind('/') + 1);
  return Path + KEST3_VISUAL_MODULE;
}

TVisualSide* LoadVisualSide() {
  const std::string Path = VisualModulePath();
  void* Handle = Path.empty() ? nullptr : dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (Handle == nullptr) {
    std::fprintf(stderr, "kest3: cannot load the visual classes: %s\n",
                 Path.empty() ? "the runner's own path is unknown" : dlerror());
    return nullptr;
  }
  auto Entry = reinterpret_cast<TVisualSideEntry>(dlsym(Handle, kVisualSideEntry));
  TVisualSide* Side = Entry != nullptr ? Entry() : nullptr;
  if (Side == nullptr) std::fprintf(stderr, "kest3: cannot load the visual classes: %s has no entry\n", Path.c_str());
  return Side;  // the module stays loaded: objects of the run live in it
}

// The class named by a member's import declarations ("class:CLASS|..."),
// empty for the helpers ("class:-", "class:+", "class:*").
std::string_view ImportedClass(std::string_view Decl) {
  const size_t Bar = Decl.find('|', 6);
  return Bar == std::string_view::npos ? std::string_view() : Decl.substr(6, Bar - 6);
}

bool RunnerClassImport(TKestExec* Caller, TKeProcRec* Proc, void* Tag) {
  auto* G = static_cast<TRunnerClassGroups*>(Tag);
  if (!G->CoreBound) {
    G->CoreBound = true;
    BindCoreClasses(&G->Importer);
    BindUtilityClasses(&G->Importer);
  }
  const std::string_view Class = ImportedClass(Proc->ExportDecl);
  if (!Class.empty() && !G->VisualTried && G->Importer.FindClass(Class) == nullptr) {
    G->VisualTried = true;
    G->Visual = LoadVisualSide();
    if (G->Visual != nullptr) G->Visual->BindClasses(G->Importer);
  }
  return ClassImportHandler(Caller, Proc, &G->Importer);
}

}  // namespace

void RegisterRunnerClasses(TKestExec& Exec) {
  Exec.RegisterSpecialProcImport("class", RunnerClassImport, &Groups());
}

bool VisualModuleLoaded() { return Groups().Visual != nullptr; }

void TVisualRun::Loaded(TKestExec& Exec) {
  FSide = Groups().Visual;
  if (FSide != nullptr) FSide->BeginRun(Exec, FGrab);
}

bool TVisualRun::Finished() {
  if (FGrab.empty()) return true;
  if (FSide != nullptr) return FSide->FinishRun();
  std::fprintf(stderr, "kest3: no form to grab for %s\n", FGrab.c_str());
  return false;
}

TVisualRun::~TVisualRun() {
  if (FSide != nullptr) FSide->EndRun();
}

}  // namespace kest
