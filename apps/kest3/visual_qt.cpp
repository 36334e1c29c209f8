// The visual runner's side: the Qt-backed class groups, the Application
// variable and pictures of the main form.
#include <cstdio>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "apps/kest3/visual.h"
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_visual_tables.h"
#include "exec/kest_exec.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_qtapp.h"

namespace kest {

namespace {

class TQtVisualSide final : public TVisualSide {
 public:
  void BindClasses(TKestRuntimeClassImporter& Importer) override {
    BindGraphicsClasses(&Importer);
    BindControlClasses(&Importer);
    BindStandardControls(&Importer);
    BindFormClasses(&Importer);
  }

  void BeginRun(TKestExec& Exec, const std::string& Grab) override {
    FGrab = Grab;
    FTaken = FFailed = false;
    TKeValue* V = Exec.GetVarByName("APPLICATION");
    if (V == nullptr) return;
    TApplication* App = nullptr;
    try {
      App = ApplicationObject();
    } catch (const std::exception&) {
      return;  // no display: the variable stays nil and visual constructors fail cleanly
    }
    SetHostObject(V, App);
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

  bool FinishRun() override { return FGrab.empty() || Take(); }

  void EndRun() override {
    FlushDeferredDeletes();
    ReleaseApplicationObject();
    ShutdownQtApplication();
  }

 private:
  bool Take() {
    if (FTaken) return !FFailed;
    FTaken = true;
    TApplication* App = ExistingApplicationObject();
    QWidget* W = App != nullptr && App->MainForm() != nullptr ? App->MainForm()->Widget() : nullptr;
    if (W == nullptr) {
      std::fprintf(stderr, "kest3: no form to grab for %s\n", FGrab.c_str());
      FFailed = true;
      return false;
    }
    FlushDeferredDeletes();
    if (!W->grab().toImage().save(QString::fromLocal8Bit(FGrab.c_str()), "PNG")) {
      std::fprintf(stderr, "kest3: cannot write %s\n", FGrab.c_str());
      FFailed = true;
    }
    return !FFailed;
  }

  std::string FGrab;
  bool FTaken = false;
  bool FFailed = false;
};

}  // namespace

TVisualSide* AcquireVisualSide() {
  static TQtVisualSide Side;
  return &Side;
}

}  // namespace kest
