// The runner's visual side: the Qt-backed class groups, the Application
// variable and pictures of the main form.
//
// They live in a module of their own (kest3_visual.so, beside the runner's
// libraries), which the runner loads only when the module it runs imports a
// class that the core and utility groups do not hold: a script that makes no
// window never maps Qt's libraries. Qt itself starts only when a script makes
// something visual (a control's constructor makes the QApplication), and
// `check` and `build` never load the module.
#pragma once

#include <string>

namespace kest {

class TKestExec;
class TKestRuntimeClassImporter;

// What the visual module offers the runner: one object for the process
// (the module stays loaded until the process ends), made by the module's
// entry kest3_visual_side.
class TVisualSide {
 public:
  // Binds the graphics, controls, standard controls and forms groups.
  virtual void BindClasses(TKestRuntimeClassImporter& Importer) = 0;
  // After LoadData: stores the application object into the script's
  // Application variable and, with Grab not empty, arranges the picture of
  // the main form (taken when the script enters Application.Run).
  virtual void BeginRun(TKestExec& Exec, const std::string& Grab) = 0;
  // After RunScript: takes the picture if none was taken. False (with a
  // message on standard error) when there is no form or the file cannot be
  // written.
  virtual bool FinishRun() = 0;
  // After the executor, which frees the script's objects, is gone: frees
  // deferred widgets and the application object and ends Qt.
  virtual void EndRun() = 0;

 protected:
  ~TVisualSide() = default;
};

// The entry the runner looks up in the module.
extern "C" {
using TVisualSideEntry = TVisualSide* (*)();
}
inline constexpr const char kVisualSideEntry[] = "kest3_visual_side";

// Registers the class import handler on Exec (before LoadData). The class
// groups are bound once per process and serve every executor: core and
// utility on the first class import, the visual groups (loading the module)
// on the first import of a class those two do not hold.
void RegisterRunnerClasses(TKestExec& Exec);

// Lives around one run: stores the application object into the script's
// Application variable when the module uses the visual classes, and at the
// end frees what the run left (deferred widgets, the application object).
class TVisualRun {
 public:
  // Grab: where to save a picture of the main form (PNG), empty for none;
  // it is taken when the script enters Application.Run (which then returns
  // at once) or else when the script ends.
  explicit TVisualRun(std::string Grab) : FGrab(std::move(Grab)) {}
  ~TVisualRun();
  TVisualRun(const TVisualRun&) = delete;
  TVisualRun& operator=(const TVisualRun&) = delete;

  // After LoadData.
  void Loaded(TKestExec& Exec);
  // After RunScript: takes the picture if none was taken. False (with a
  // message on standard error) when there is no form or the picture cannot
  // be written.
  bool Finished();

 private:
  std::string FGrab;
  TVisualSide* FSide = nullptr;  // the run uses the visual classes
};

// Whether this process has loaded the visual module (and with it Qt).
bool VisualModuleLoaded();

}  // namespace kest
