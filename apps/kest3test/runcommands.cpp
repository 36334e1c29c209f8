// The Script and Debug commands of the main window: compiling, running,
// timing, stopping, disassembling and debugging the editor's text.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "apps/kest3test/disasmwindow.h"
#include "apps/kest3test/mainform.h"
#include "apps/kest3test/scripteditor.h"
#include "apps/kest3test/variablesview.h"
#include "classes/kest_class_runtime.h"
#include "compiler/kest_compiler.h"
#include "debug/kest_debug_exec.h"
#include "disasm/kest_disasm.h"
#include "dll/kest_dll.h"
#include "exec/kest_exec.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_stdctrls.h"

namespace kest {

namespace {

// Every 15th instruction of a hooked run lets the window's events through.
constexpr uint32_t kEventsEvery = 15;

// A procedure number or position as the pane prints it: none is -1.
QString SignedNumber(uint32_t V) { return QString::number(static_cast<int32_t>(V)); }

}  // namespace

bool TMainForm::Holding() const { return FExec && FExec->Holding(); }

// The user data was stored as a TScriptHostSink pointer. That base lies at another address than
// the QMainWindow part, so the cast must go through the same type before it reaches TMainForm.
TMainForm* TMainForm::FormOf(TKestExec* Sender) {
  return static_cast<TMainForm*>(static_cast<TScriptHostSink*>(Sender->UserData()));
}

void TMainForm::AppendLine(const QString& Line) { FMemo2->appendPlainText(Line); }

// Offset counts in the bytes the compiler was given, not in editor characters. FRunMap translates
// it, and is right only for the text of the last compile.
void TMainForm::ShowErrorAt(uint32_t Offset) {
  const int Pos = FRunMap.EditorPos(Offset);
  FEditor->SetCaretPos(Pos);
  FEditor->SetErrorLine(FRunMap.LineOf(Offset));
}

void TMainForm::ListMessages(const TKestPascalCompiler& Compiler) {
  bool ErrorShown = false;
  for (uint32_t I = 0; I < Compiler.MessageCount(); ++I) {
    const TKestPascalCompilerMessage* M = Compiler.GetMessage(I);
    AppendLine(EngineText(MessageToString(*M)));
    // The caret goes to the first error; later errors and other messages are just listed.
    if (M->MessageType == mtError && !ErrorShown) {
      ErrorShown = true;
      ShowErrorAt(M->Position);
    }
  }
}

bool TMainForm::CompileText(bool CheckProcedures, std::string& Module, std::string* Debug) {
  FMemo2->clear();
  FEditor->SetErrorLine(-1);
  // The map is built before compiling because its bytes are what the compiler reads, which makes
  // every reported offset one that the map can turn back. The symbols are emptied as well, so a
  // failed compile leaves none from the previous run.
  FRunMap = TSourceMap(FMemo1->toPlainText(), FFormat.LineEnd);
  FRunSymbols = TScriptSymbols();
  TKestPascalCompiler Compiler;
  TUsesState Uses;
  // Uses lives for one compile and is shared by the calls for its several units.
  Compiler.FOnUses = [&Uses](TKestPascalCompiler* C, const std::string& Name) { return WorkbenchUses(*C, Name, Uses); };
  Compiler.FOnExternalProc = DllExternalProc;
  if (CheckProcedures) {
    // Every procedure is accepted; the tables are complete now, so this is
    // where the types are described for the Variables pane.
    Compiler.FOnCheckProcedure = [this, Described = false](TKestPascalCompiler* C, TKestProcedure*,
                                                           const std::string&) mutable {
      // The callback may come for many procedures; describing the symbols at the first is enough.
      // With CheckProcedures false it is not installed, and FRunSymbols stays empty.
      if (!Described) FRunSymbols = DescribeSymbols(*C);
      Described = true;
      return true;
    };
  }
  if (!Compiler.Compile(FRunMap.Bytes())) {
    AppendLine(QStringLiteral("Failed when compiling"));
    ListMessages(Compiler);
    return false;
  }
  AppendLine(QStringLiteral("Succesfully compiled"));
  ListMessages(Compiler);
  if (!Compiler.GetOutput(Module)) {
    AppendLine(QStringLiteral("[Error] : Could not get data"));
    return false;
  }
  if (Debug) Compiler.GetDebugOutput(*Debug);
  return true;
}

void TMainForm::Compile1Click(bool FromMenu) {
  // With a run active, this command arrives from events handled inside that run. It may resume a
  // hold but must not start a second run on top of the first.
  if (FExec) {
    if (FExec->Holding()) {
      FExec->Resume();
      EndHold();
    }
    return;
  }
  StartRun(FromMenu, smRun);
}

// FromMenu also decides whether the symbols are described, so a timed run skips that work. The
// window's visibility is noted first, because the script may change it.
void TMainForm::StartRun(bool FromMenu, TStartMode Mode, int RunToLine) {
  std::string Module, Debug;
  FWindowShownAtStart = Window()->isVisible();
  try {
    if (!CompileText(FromMenu, Module, &Debug)) return;
    RunCompiled(Module, Debug, FromMenu, Mode, RunToLine);
  } catch (const std::exception& X) {
    // Nothing may pass into Qt's event dispatch; the run has been wound up.
    AppendLine(QStringLiteral("[Error] : ") + QString::fromLocal8Bit(X.what()));
  } catch (...) {
    AppendLine(QStringLiteral("[Error] : unknown exception"));
  }
  // A script that hid the window (Self.Close, Self.Hide) asked to close
  // the workbench: it is closed as the user would close it, and shown
  // again when that is cancelled.
  if (FWindowShownAtStart && !Window()->isVisible()) {
    // Shown again before close is called, so that a cancelled save question leaves a window the
    // user can see.
    FHostForm->SetVisible(true);
    FCloseAfterRun = true;
  }
  if (FCloseAfterRun) {
    // Cleared before close: if the user cancels, a mark left set would close the workbench at the
    // end of the next run.
    FCloseAfterRun = false;
    close();
  }
}

void TMainForm::RunCompiled(const std::string& Module, const std::string& Debug, bool FromMenu, TStartMode Mode,
                            int RunToLine) {
  // Whatever ends the run (its end, an error, an exception passing), the
  // executor is freed and the window is back to no run.
  struct TRunGuard {
    TMainForm& F;
    std::unique_ptr<TKestDebugExec> Exec = std::make_unique<TKestDebugExec>();
    explicit TRunGuard(TMainForm& Form) : F(Form) {}
    ~TRunGuard() {
      // FExec is cleared first, so that UpdateActions sees no run. The script's event handlers are
      // removed while the executor they point into still exists, and RunFinished comes last, when
      // its receivers find the form ready for another run.
      F.FExec = nullptr;
      F.FHoldShown = false;
      F.FEditor->SetCurrentLine(-1);
      F.FVariables->ClearState();
      F.FMemo1->setReadOnly(F.FEditorWasReadOnly);
      F.statusBar()->clearMessage();
      F.UpdateActions();
      F.ClearScriptEvents();
      Exec.reset();
      emit F.RunFinished();
    }
  } Guard(*this);
  TKestDebugExec& Exec = *Guard.Exec;
  FExec = &Exec;
  FEditorWasReadOnly = FMemo1->isReadOnly();
  FMemo1->setReadOnly(true);  // the text stays the one the module came from
  UpdateActions();
  Exec.SetUserData(static_cast<TScriptHostSink*>(this));
  FInstructionCount = 0;
  // The hook is what lets events through between instructions. Without it, Stop and the debugger's
  // commands do not reach a moving script.
  if (FromMenu) Exec.SetOnRunLine(RunLineHook);
  RegisterWorkbenchRoutines(Exec, *FClasses);

  if (!Exec.LoadData(Module)) {
    AppendLine(QStringLiteral("[Error] : Could not load data: ") +
               EngineText(ErrorToString(Exec.ExceptionCode(), Exec.ExceptionParam())));
    return;
  }
  // Must come before the breakpoints and RunTo: StatementOfLine finds statements in the positions
  // loaded here.
  Exec.LoadDebugData(Debug);
  StoreHostObjects(Exec);
  if (FromMenu) {
    Exec.SetOnIdleCall(IdleCall);
    SyncBreakpoints();
    if (Mode == smStepInto) Exec.StepInto();
    // If there is no statement on the line or after it, this turns into a plain run.
    if (Mode == smRunTo && StatementOfLine(RunToLine) != kNone) Exec.RunTo(StatementOfLine(RunToLine));
  } else {
    Exec.SetFollowStatements(false);  // a timed run measures the engine, not the debugger
  }

  // Returns when the run is over. Holds happen inside this call, with IdleCall keeping the window
  // alive.
  Exec.RunScript();
  if (Exec.Status() == isPaused) Exec.Stop();
  if (Exec.ExceptionCode() != ErNoError) {
    AppendLine(QStringLiteral("[Runtime Error] : ") +
               EngineText(ErrorToString(Exec.ExceptionCode(), Exec.ExceptionParam())) + QStringLiteral(" in ") +
               SignedNumber(Exec.ExceptionProcNo()) + QStringLiteral(" at ") + SignedNumber(Exec.ExceptionPos()));
    // An error may have no place in the source; the message then stands alone and the caret stays
    // where it is.
    const uint32_t Where = Exec.ExceptionSourcePos();
    if (Where != kNone) ShowErrorAt(Where);
  } else {
    AppendLine(QStringLiteral("Successfully executed"));
  }
}

TObject* TMainForm::HostForm() const { return FHostForm.get(); }

void TMainForm::StoreHostObjects(TKestExec& Exec) {
  // The order must be that of kHostObjectVars, since the two are paired by index. The assertion
  // below compares the lengths only, so swapped entries would compile.
  TObject* const Objects[] = {FHostMemo1.get(), FHostMemo2.get(), HostForm(), ApplicationObject()};
  static_assert(std::size(Objects) == std::size(kHostObjectVars));
  for (size_t I = 0; I < std::size(Objects); ++I) {
    std::string Name = kHostObjectVars[I].Name;
    // The variables are looked up by upper-case name. The lambda takes an unsigned char because
    // toupper is undefined for negative values.
    std::transform(Name.begin(), Name.end(), Name.begin(), [](unsigned char C) { return std::toupper(C); });
    if (TKeValue* V = Exec.GetVarNo(Exec.GetVar(Name))) SetHostObject(V, Objects[I]);
  }
}

// Goes through all properties of the four objects and resets those event properties that can be
// read and written and have a handler. It asks for the existing application object, which may be
// null and is then skipped.
void TMainForm::ClearScriptEvents() {
  for (TObject* O : {static_cast<TObject*>(FHostMemo1.get()), static_cast<TObject*>(FHostMemo2.get()),
                     static_cast<TObject*>(FHostForm.get()), static_cast<TObject*>(ExistingApplicationObject())})
    if (O)
      for (const TPropInfo* P : O->ClassType()->AllProps())
        if (P->IsMethod() && P->GetMethod && P->SetMethod && P->GetMethod(O).Assigned()) P->SetMethod(O, TMethod());
}

void TMainForm::RunLineHook(TKestExec* Sender) {
  TMainForm* F = FormOf(Sender);
  if (F->FTimedRun) return;
  // Counts 1 to 14 return at once; the 15th starts the count again and handles events. Those
  // events may run Stop, Pause or closeEvent on top of the script, so such handlers only leave
  // requests for the executor.
  if (++F->FInstructionCount < kEventsEvery) return;
  F->FInstructionCount = 0;
  QCoreApplication::processEvents();
  // Nobody can reach a script that runs on in a hidden window: end it.
  if (F->FExec && F->FWindowShownAtStart && !F->Window()->isVisible()) F->FExec->Stop();
}

void TMainForm::IdleCall(TKestDebugExec* Sender) {
  TMainForm* F = FormOf(Sender);
  if (!F->FHoldShown) F->ShowHold();
  // The Held signal sent by ShowHold may already have led to a resume or a stop. Waiting then
  // would block until some unrelated event came, so the state is checked again first.
  if (Sender->DebugMode() != dmPaused || Sender->Status() != isRunning) return;
  // Sleeps until an event arrives instead of spinning; the debugger command that ends the hold is
  // such an event.
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TMainForm::ShowHold() {
  // Set first, so that the hold is displayed once however often IdleCall is called during it.
  FHoldShown = true;
  const uint32_t Pos = FExec->CurrentSourcePos();
  const int Line = Pos == kNone ? -1 : FRunMap.LineOf(Pos);
  FEditor->SetCurrentLine(Line);
  if (Pos != kNone) FEditor->SetCaretPos(FRunMap.EditorPos(Pos));
  FVariables->ShowState(*FExec, FRunSymbols);
  FVariablesDock->show();
  statusBar()->showMessage(tr("Paused at line %1").arg(Line + 1));
  UpdateActions();
  emit Held();
}

// Called after the executor has been told to go on, so that UpdateActions reads its new state. The
// Variables pane keeps the old values until the next hold or the end of the run.
void TMainForm::EndHold() {
  FHoldShown = false;
  FEditor->SetCurrentLine(-1);
  statusBar()->showMessage(tr("Running"));
  UpdateActions();
}

// Takes the lowest statement offset from the line's start up to, but not including, the next
// line's start. If a line covers 40 to 59 and has statements at 52 and 44, the result is 44.
// Starting from kNone works with min because no offset is greater.
uint32_t TMainForm::StatementOfLine(int Line) const {
  if (!FExec || Line < 0) return kNone;
  const uint32_t Start = FRunMap.LineStart(Line);
  const uint32_t End = FRunMap.LineStart(Line + 1);
  uint32_t First = kNone;
  for (const auto& D : FExec->DebugProcs())
    for (const TDebugPosition& P : D->Positions)
      if (P.SourcePos >= Start && P.SourcePos < End) First = std::min(First, P.SourcePos);
  // A line without a statement of its own (begin, a declaration) means the
  // next statement after it.
  return First != kNone ? First : FExec->StatementAtOrAfter(Start);
}

// Needs an active run. The set is rebuilt from the editor, which also drops the breakpoints
// removed there. A line with no statement on it or after it gets none in the run but keeps its
// mark in the editor.
void TMainForm::SyncBreakpoints() {
  FExec->ClearBreakpoints();
  for (int Line : FEditor->Breakpoints()) {
    const uint32_t S = StatementOfLine(Line);
    if (S != kNone) FExec->SetBreakpoint(S);
  }
}

// Only asks the executor to stop; RunCompiled cleans up once RunScript has returned.
void TMainForm::Stop1Click() {
  if (FExec) FExec->Stop();
}

void TMainForm::CompilewithTimer1Click() {
  if (FExec) return;  // a run is in progress
  using TClock = std::chrono::steady_clock;
  const TClock::time_point Start = TClock::now();
  // Resets the mark however the block is left, so that a later run from the menu is not taken for
  // a timed one.
  struct TTimedMark {
    bool& Mark;
    explicit TTimedMark(bool& M) : Mark(M) { Mark = true; }
    ~TTimedMark() { Mark = false; }
  };
  {
    TTimedMark Timed(FTimedRun);
    Compile1Click(false);
  }
  // The time covers compiling, loading and running, and is printed even when the compile failed.
  const std::chrono::duration<double> Elapsed = TClock::now() - Start;
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.15g", Elapsed.count());
  AppendLine(QStringLiteral("Time: ") + QLatin1String(Buf) + QStringLiteral(" sec"));
}

void TMainForm::CompileandDisassemble1Click() {
  if (FExec) return;
  std::string Module;
  // No symbols and no debug data are asked for, since the module is turned into text and not run.
  if (!CompileText(false, Module, nullptr)) return;
  std::string Text;
  ModuleToText(Module, Text);
  FDisasm->Memo1->setPlainText(ScriptTextToDisplay(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  FDisasm->exec();
}

void TMainForm::ToggleBreakpointClick() { FEditor->ToggleBreakpoint(FEditor->CaretLine()); }

void TMainForm::StepIntoClick() {
  // Without a run, stepping starts one that has the step request set before its first instruction.
  if (!FExec) return StartRun(true, smStepInto);
  if (!FExec->Holding()) return;
  FExec->StepInto();
  EndHold();
}

void TMainForm::StepOverClick() {
  if (!FExec) return StartRun(true, smStepInto);  // the first statement is where stepping begins
  if (!FExec->Holding()) return;
  FExec->StepOver();
  EndHold();
}

void TMainForm::RunToCursorClick() {
  if (!FExec) return StartRun(true, smRunTo, FEditor->CaretLine());
  if (!FExec->Holding()) return;
  const uint32_t S = StatementOfLine(FEditor->CaretLine());
  // With no statement to run to, the script stays held and the display is left alone.
  if (S == kNone) return;
  FExec->RunTo(S);
  EndHold();
}

void TMainForm::PauseClick() {
  // The script holds later, when the executor acts on the request; IdleCall then shows where.
  if (FExec && !FExec->Holding()) FExec->Pause();
}

}  // namespace kest
