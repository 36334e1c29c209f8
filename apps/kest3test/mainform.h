// The workbench's main window: the script editor, the message pane below it
// (the two are host-library TMemo objects, Memo1 and Memo2), the Variables
// pane of the debugger, and the File, Script and Debug menus.
//
// A run happens inside the command that starts it: Compile (F9) compiles the
// editor's text, loads the module into a debug executor and runs it, letting
// the window's events through every 15th instruction, so the Stop command
// and the debugger's commands reach the running script. While a run holds
// (a breakpoint, a step, Pause) the window runs its events until a debugger
// command resumes or stops it. One run at a time: the commands that would
// start another, or replace the text, are refused meanwhile.
#pragma once

#include <QMainWindow>

#include <chrono>
#include <memory>
#include <string>

#include "apps/kest3test/scripthost.h"
#include "apps/kest3test/sourcemap.h"
#include "apps/kest3test/textfile.h"

class QAction;
class QDockWidget;
class QFileDialog;
class QMenu;
class QPlainTextEdit;
class QSplitter;

namespace kest {

class TKestDebugExec;
class TKestExec;
class TKestPascalCompiler;

class TKestRuntimeClassImporter;
class TForm;
class TMemo;
class TObject;
class TScriptEditor;
class TVariablesView;
class Tdwin;

// The window's title when no file is open.
extern const char* const kEngineTitle;
// The script a new window or New starts with.
extern const char* const kDefaultScript;

class TMainForm : public QMainWindow, public TScriptHostSink {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* Parent = nullptr);
  ~TMainForm() override;

  // ---- Commands (the menu items call these) ----
  // Compiles and runs the editor's text. FromMenu installs the run-line hook
  // (Stop and the debugger work); without it the run goes through unhooked,
  // as the timed run wants. While a run holds, it resumes the run instead;
  // while one runs, it does nothing.
  void Compile1Click(bool FromMenu = true);
  void CompilewithTimer1Click();
  void Stop1Click();
  void CompileandDisassemble1Click();
  void New1Click();
  void Open1Click();
  void Save1Click();
  void SaveAs1Click();
  void Exit1Click();
  // Debugger.
  void ToggleBreakpointClick();
  void StepIntoClick();
  void StepOverClick();
  void RunToCursorClick();
  void PauseClick();

  // Asks to save a changed text: true when the caller may go on.
  bool SaveChanges();
  // Loads a file into the editor (Open and the recent files); false after
  // telling the user why it could not.
  bool LoadFile(const QString& Path);

  // ---- State, for the tests and the screenshot ----
  TMemo* HostMemo1() const { return FHostMemo1.get(); }
  TMemo* HostMemo2() const { return FHostMemo2.get(); }
  TForm* HostFormObject() const { return FHostForm.get(); }
  // The top-level window (the host form's).
  QWidget* Window() const;

  void setVisible(bool Visible) override;
  QPlainTextEdit* Memo1() const { return FMemo1; }
  QPlainTextEdit* Memo2() const { return FMemo2; }
  TScriptEditor* Editor() const { return FEditor; }
  TVariablesView* Variables() const { return FVariables; }
  Tdwin* DisasmWindow() const { return FDisasm; }
  QFileDialog* OpenDialog1() const { return FOpenDialog; }
  QFileDialog* SaveDialog1() const { return FSaveDialog; }
  const QString& FileName() const { return FFileName; }
  bool Changed() const { return FChanged; }
  const TTextFormat& TextFormat() const { return FFormat; }
  bool Running() const { return FExec != nullptr; }
  bool Holding() const;
  QStringList RecentFiles() const;

 signals:
  // A run holds at a statement; the current line and the Variables pane
  // show it.
  void Held();
  // A run has ended (the message pane has its last line).
  void RunFinished();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  // The window's own close button asks the same as Exit.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // TScriptHostSink.
  void ScriptWriteln(const std::string& S) override;
  std::string ScriptReadln(const std::string& Question) override;

  void CreateMenus();
  QAction* AddAction(QMenu* Menu, const char* Name, const QString& Caption, const QKeySequence& Key,
                     void (TMainForm::*Handler)());
  void UpdateTitle();
  void UpdateActions();
  void Memo1Change();
  void SetEditorText(const QString& Text);
  bool WriteFile(const QString& Path);
  void AddRecentFile(const QString& Path);
  void UpdateRecentMenu();

  // How a run starts.
  enum TStartMode : uint8_t { smRun, smStepInto, smRunTo };
  void StartRun(bool FromMenu, TStartMode Mode, int RunToLine = -1);
  void RunCompiled(const std::string& Module, const std::string& Debug, bool FromMenu, TStartMode Mode, int RunToLine);
  // Compiles the editor's text; lists the messages. False when no module
  // came out (the reason is in the pane).
  bool CompileText(bool CheckProcedures, std::string& Module, std::string* Debug);
  void ListMessages(const TKestPascalCompiler& Compiler);
  void AppendLine(const QString& Line);
  void ShowErrorAt(uint32_t Offset);
  // Breakpoints of the editor as statement offsets of the running module.
  void SyncBreakpoints();
  uint32_t StatementOfLine(int Line) const;
  // A hold: show it (first call of OnIdleCall), end its display (on resume).
  void ShowHold();
  void EndHold();

  // Unbinds every event handler a script set on the workbench's own objects
  // (they would point into the executor about to be freed).
  void ClearScriptEvents();
  // Puts Memo1, Memo2, the form and the application into the script's
  // host-object variables.
  void StoreHostObjects(TKestExec& Exec);
  TObject* HostForm() const;

  static void RunLineHook(TKestExec* Sender);
  static void IdleCall(TKestDebugExec* Sender);
  static TMainForm* FormOf(TKestExec* Sender);

  // The two memos are host-library objects, the ones scripts are meant to
  // reach; the window lays out their widgets. Freed before the window's own
  // widgets, which would otherwise delete theirs a second time.
  std::unique_ptr<TMemo> FHostMemo1;
  std::unique_ptr<TMemo> FHostMemo2;
  // The form scripts reach as Self: the window; this main window lives in
  // its client area.
  std::unique_ptr<TForm> FHostForm;
  // Widgets.
  QPlainTextEdit* FMemo1;
  QPlainTextEdit* FMemo2;
  QSplitter* FSplitter1;
  TScriptEditor* FEditor;
  TVariablesView* FVariables;
  QDockWidget* FVariablesDock;
  QFileDialog* FOpenDialog;
  QFileDialog* FSaveDialog;
  Tdwin* FDisasm;
  QMenu* FRecentMenu = nullptr;

  // File state.
  QString FFileName;
  bool FChanged = false;
  TTextFormat FFormat;
  bool FSettingText = false;  // the text is being replaced by the workbench itself

  // Run state. FExec is the running executor, only while a run is active.
  TKestDebugExec* FExec = nullptr;
  bool FTimedRun = false;
  uint32_t FInstructionCount = 0;
  bool FHoldShown = false;
  bool FCloseAfterRun = false;
  bool FClosingWindow = false;       // the window is closing; closeEvent has decided
  bool FWindowShownAtStart = false;  // the window was visible when the run began
  bool FEditorWasReadOnly = false;
  TSourceMap FRunMap;          // the text the running module was compiled from
  TScriptSymbols FRunSymbols;  // its types and procedures
  // The program-wide run-time class importer, registered on every run.
  std::unique_ptr<TKestRuntimeClassImporter> FClasses;
};

}  // namespace kest
