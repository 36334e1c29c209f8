/*
 * Binds class groups on demand while a module's imports are resolved, and ties a run to the visual
 * side. The import handler binds the core groups first and asks for the visual side only when a
 * class is still not found. What it gets is kept for the process, where TVisualRun picks it up
 * after loading.
 */
#include "apps/kest3/visual.h"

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

// The class named by a member's import declarations ("class:CLASS|..."),
// empty for the helpers ("class:-", "class:+", "class:*").
std::string_view ImportedClass(std::string_view Decl) {
  // The search starts after the six characters of "class:". In "class:TFORM|X" the bar is at 11,
  // so five characters from 6 give TFORM.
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
    // Set before the call, so a null answer is not asked for again.
    G->VisualTried = true;
    G->Visual = AcquireVisualSide();
    if (G->Visual != nullptr) G->Visual->BindClasses(G->Importer);
  }
  return ClassImportHandler(Caller, Proc, &G->Importer);
}

}  // namespace

void RegisterRunnerClasses(TKestExec& Exec) { Exec.RegisterSpecialProcImport("class", RunnerClassImport, &Groups()); }

void TVisualRun::Loaded(TKestExec& Exec) {
  // Read only now because the imports resolved during loading are what set it.
  FSide = Groups().Visual;
  if (FSide != nullptr) FSide->BeginRun(Exec, FGrab);
}

bool TVisualRun::Finished() {
  if (FGrab.empty()) return true;
  if (FSide != nullptr) return FSide->FinishRun();
  std::fprintf(stderr, "kest3: no form to grab for %s\n", FGrab.c_str());
  return false;
}

// EndRun expects the executor to be gone, so this object must outlive it.
TVisualRun::~TVisualRun() {
  if (FSide != nullptr) FSide->EndRun();
}

}  // namespace kest
