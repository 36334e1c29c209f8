// The runner's visual side: the Qt-backed class groups, the Application
// variable and pictures of the main form.
//
// They live in the visual runner (kest3_visual, beside the runner's
// libraries), a twin of the runner that links them and Qt: the runner itself
// links no Qt and, when the module it is about to run imports a class that
// the core and utility groups do not hold, hands the run over to the twin
// (handover.h). A script that makes no window never maps Qt's libraries. Qt
// itself starts only when a script makes something visual (a control's
// constructor makes the QApplication), and `check` and `build` never do.
#pragma once

#include <string>

namespace kest {

class TKestExec;
class TKestRuntimeClassImporter;

// The visual classes and their part in a run: one object for the process.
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

// The visual side, on the first import of a class the core and utility
// groups do not hold: the visual runner answers its own; the runner hands
// the run over to the visual runner and returns (null, after a message on
// standard error) only when it cannot.
TVisualSide* AcquireVisualSide();

// Registers the class import handler on Exec (before LoadData). The class
// groups are bound once per process and serve every executor: core and
// utility on the first class import, the visual groups (AcquireVisualSide)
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

}  // namespace kest
