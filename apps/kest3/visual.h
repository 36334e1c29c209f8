// The runner's visual side: the Qt-backed class groups, the Application
// variable and pictures of the main form.
//
// Qt starts only when a script makes something visual (a control's
// constructor makes the QApplication); scripts that use no visual class never
// start it, and `check` and `build` never do.
#pragma once

#include <string>

class TKestExec;

namespace kest {
class TKestRuntimeClassImporter;
}

// Binds the graphics, controls, standard controls and forms groups.
void BindVisualClasses(kest::TKestRuntimeClassImporter& Importer);
// Installs the class import handler through which the runner learns whether
// the module uses the visual classes (after RegisterClassImporter).
void WatchClassImports(TKestExec& Exec, kest::TKestRuntimeClassImporter& Importer);

// Lives around one run: stores the application object into the script's
// Application variable when the module uses TApplication or any visual
// class, and at the end frees what the run left (deferred widgets, the
// application object).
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
  // message on standard error) when it cannot be written.
  bool Finished();

 private:
  bool Take();
  std::string FGrab;
  bool FTaken = false;
  bool FFailed = false;
};
