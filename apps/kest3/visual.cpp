#include "apps/kest3/visual.h"

#include <cstdio>
#include <string_view>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_visual_tables.h"
#include "exec/kest_exec.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_qtapp.h"

namespace {

// Classes of the visual groups: a module that imports one of their members
// is a visual script.
constexpr std::string_view kVisualClasses[] = {
    "TGRAPHICSOBJECT", "TFONT", "TPEN", "TBRUSH", "TCANVAS", "TCONTROL", "TWINCONTROL", "TGRAPHICCONTROL",
    "TCUSTOMCONTROL", "TCUSTOMGROUPBOX", "TGROUPBOX", "TCUSTOMLABEL", "TLABEL", "TCUSTOMEDIT", "TEDIT",
    "TCUSTOMMEMO", "TMEMO", "TCUSTOMCOMBOBOX", "TCOMBOBOX", "TBUTTONCONTROL", "TBUTTON", "TCUSTOMCHECKBOX",
    "TCHECKBOX", "TRADIOBUTTON", "TCUSTOMLISTBOX", "TLISTBOX", "TSCROLLBAR", "TCONTROLSCROLLBAR",
    "TSCROLLINGWINCONTROL", "TSCROLLBOX", "TFORM", "TAPPLICATION",
};

struct TWatch {
  kest::TKestRuntimeClassImporter* Importer = nullptr;
  bool UsesVisual = false;
};
TWatch Watch;  // the runner loads one module per process

bool WatchingHandler(TKestExec* Caller, TKeProcRec* Proc, void* Tag) {
  auto* W = static_cast<TWatch*>(Tag);
  std::string_view Decl = Proc->ExportDecl;
  if (Decl.substr(0, 6) == "class:") {
    const std::string_view Class = Decl.substr(6, Decl.find('|', 6) == std::string_view::npos ? 0 : Decl.find('|', 6) - 6);
    for (std::string_view V : kVisualClasses)
      if (Class == V) W->UsesVisual = true;
  }
  return kest::ClassImportHandler(Caller, Proc, W->Importer);
}

}  // namespace

void BindVisualClasses(kest::TKestRuntimeClassImporter& Importer) {
  kest::BindGraphicsClasses(&Importer);
  kest::BindControlClasses(&Importer);
  kest::BindStandardControls(&Importer);
  kest::BindFormClasses(&Importer);
}

void WatchClassImports(TKestExec& Exec, kest::TKestRuntimeClassImporter& Importer) {
  Watch = TWatch{&Importer, false};
  Exec.RegisterSpecialProcImport("class", WatchingHandler, &Watch);  // the later handler wins
}

void TVisualRun::Loaded(TKestExec& Exec) {
  TKeValue* V = Exec.GetVarByName("APPLICATION");
  if (V == nullptr || !Watch.UsesVisual) return;
  kest::TApplication* App = nullptr;
  try {
    App = kest::ApplicationObject();
  } catch (const std::exception&) {
    return;  // no display: the variable stays nil and visual constructors fail cleanly
  }
  kest::SetHostObject(V, App);
  if (!FGrab.empty()) {
    App->SetRunHook([this] {
      Take();
      return false;  // the picture is the run's purpose: no message loop
    });
  } else if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
    // Nobody can use an offscreen window: Run handles what is pending and
    // returns instead of waiting for ever.
    App->SetRunHook([App] {
      App->ProcessMessages();
      return false;
    });
  }
}

bool TVisualRun::Take() {
  if (FTaken) return !FFailed;
  FTaken = true;
  kest::TApplication* App = kest::ExistingApplicationObject();
  QWidget* W = App != nullptr && App->MainForm() != nullptr ? App->MainForm()->Widget() : nullptr;
  if (W == nullptr) {
    std::fprintf(stderr, "kest3: no form to grab for %s\n", FGrab.c_str());
    FFailed = true;
    return false;
  }
  kest::FlushDeferredDeletes();
  if (!W->grab().toImage().save(QString::fromLocal8Bit(FGrab.c_str()), "PNG")) {
    std::fprintf(stderr, "kest3: cannot write %s\n", FGrab.c_str());
    FFailed = true;
  }
  return !FFailed;
}

bool TVisualRun::Finished() {
  if (FGrab.empty()) return true;
  return Take();
}

TVisualRun::~TVisualRun() {
  kest::FlushDeferredDeletes();
  kest::ReleaseApplicationObject();
  kest::ShutdownQtApplication();
}
