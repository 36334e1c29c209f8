// TKestDebugExec: the executor with source-level debug information.
//
// Besides the module, the compiler writes a byte string of debug information:
// the names of procedures, global variables, parameters and locals, and for
// every compiled statement the pair (code offset, source offset). A host
// loads the module into a TKestDebugExec as into any executor (LoadData),
// then hands it the debug information (LoadDebugData). While a script runs,
// the executor notices every statement start, tells the host (OnSourceLine),
// and can hold the run in a host callback (OnIdleCall): pause, step into,
// step over, run to a statement, breakpoints.
//
// Debug information: a sequence of records, each a kind byte and its fields
// (numbers u32 little-endian; a name list is names each followed by the byte
// 1, the list ended by the byte 0):
//   0  name list: procedure names, by procedure number
//   1  name list: global variable names, by variable number
//   2  procedure number; name list: "RESULT" for a function, then parameters
//   3  procedure number; name list: the local variables
//   4  procedure number; code offset; source offset (one statement start)
//
// Holding. A hold happens only at a statement start, only while the status
// is isRunning, and only in the outermost run (FRunDepth 1): a script
// procedure that the host runs with RunProc from inside OnIdleCall (an event
// handler) runs to its end without being debugged at all, and a RunProc
// nested in a host routine reports its statements but neither steps, stops
// at breakpoints nor holds. The hold is a loop on the script's thread that
// calls OnIdleCall until the mode is no longer dmPaused (or the run stops);
// without OnIdleCall there is nothing to hold in, so a pause becomes the
// plain executor's Pause: RunScript answers with the status isPaused and a
// later RunScript resumes at that statement.
//
// Single-threaded, like TKestExec: every callback runs on the script's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debug/kest_source_pos.h"
#include "exec/kest_exec.h"
#include "foundation/kelist.h"

namespace kest {

class TKestDebugExec;

enum TDebugMode : uint8_t {
  dmRun = 0,       // run on; OnSourceLine is still called at every statement
  dmStepOver = 1,  // hold at the next statement whose stack base is at or below FStepDepth
  dmStepInto = 2,  // hold at the next statement
  dmPaused = 3,    // hold at the next statement start (now, if the run stands at one)
};

// Called when execution reaches a statement with a known source position.
using TKestSourceLineEvent = void (*)(TKestDebugExec* Sender, uint32_t Position);
// Called again and again while a hold lasts; it must let the host process its
// events and ends the hold by changing the debug mode (StepInto, StepOver,
// Resume, RunTo, SetDebugMode) or by Stop.
using TKestIdleCallEvent = void (*)(TKestDebugExec* Sender);

// One statement start: the offset of its first instruction in the
// procedure's code, and the source offset of its first token.
struct TDebugPosition {
  uint32_t CodePos;
  uint32_t SourcePos;
};

// The debug information of one procedure.
struct TProcDebugInfo {
  TKeProcRec* Proc = nullptr;             // the executor's procedure record (not owned)
  TKeStringList ParamNames;               // "RESULT" first for a function, then the parameters
  TKeStringList VarNames;                 // the local variables, in declaration order
  std::vector<TDebugPosition> Positions;  // in the order of the data (ascending code order)
  // Derived from Positions once the data is read: for each code offset
  // 0 .. Proc->Length, the index in Positions of the first pair with that
  // code offset, kNone where no statement starts. Pairs whose code offset
  // lies beyond the code can never be reached and are not indexed.
  std::vector<uint32_t> FirstPairAt;
};

class TKestDebugExec : public TKestExec {
 public:
  // The inherited construction; no debug information; dmRun.
  TKestDebugExec();
  // Clear, then the inherited destruction.
  ~TKestDebugExec() override;

  // ---- Debug information ----
  // Replaces all debug information with the records of Data. Requires a
  // loaded module (load the module first: LoadData discards the debug
  // information); otherwise it only clears. Never fails: reading stops at a
  // procedure number of 4294967295 or outside the procedure table, and at
  // data that ends inside a record, keeping what was read before; a record
  // kind other than 0 to 4 discards everything. May be called during a run
  // (from a callback): the module is the same, only the information changes.
  void LoadDebugData(std::string_view Data);
  // Whether the debug information loaded last can be the compiler's for the
  // loaded module and a script of SourceLength bytes: null when it can, else
  // what is wrong with it, for a person (data cut short or damaged, data of
  // another module, source offsets beyond the script). LoadDebugData keeps
  // what it could read in any case; hosts that want all or nothing ask here.
  const char* DebugDataProblem(uint32_t SourceLength) const;
  // Forgets all debug information; FCurrentSourcePos none, dmRun, no pending
  // run-to. Breakpoints are the host's and stay.
  void ClearDebugData();
  // Source offset for code offset CodePos of procedure ProcNo: the statement
  // starting exactly there, else the last statement starting before it (the
  // pairs are taken in data order, which is ascending); 0 when the procedure
  // has no debug information or CodePos lies before its first statement.
  uint32_t TranslatePosition(uint32_t ProcNo, uint32_t CodePos) const;
  // Source offset of the statement in which an error occurred, for reporting
  // it to a person; kNone when unknown. ErrorPos is an error position as the
  // executor records it (ExceptionPos): the position reached inside the
  // failing instruction, so after at least its opcode byte, and after the
  // whole instruction when it failed at its end. Translating it directly would
  // name the next statement whenever the failing instruction ends its
  // statement; instead the lookup takes the instruction's last byte read,
  // ErrorPos - 1 (0 stays 0), and answers the statement that starts last at
  // or before it: the greatest statement code offset not above it, and of
  // pairs with that offset the last in the data (the innermost statement).
  // No statement start lies inside an instruction, so that is the statement
  // whose code holds the failing instruction. Code that belongs to a
  // statement but follows a nested statement (a for loop's step after its
  // body) is attributed to the nested statement before it.
  uint32_t ErrorSourcePosition(uint32_t ProcNo, uint32_t ErrorPos) const;
  // ErrorSourcePosition of the recorded error (ExceptionProcNo, ExceptionPos).
  uint32_t ExceptionSourcePos() const { return ErrorSourcePosition(ExceptionProcNo(), ExceptionPos()); }
  // One activation of the chain of active calls (GetCallChain) in source
  // terms: the procedure's name ("main" for the main procedure, the name
  // from the debug information otherwise, "PROC n" without one) and the
  // source offset of the statement it stands at (kNone when unknown).
  struct TSourceCallSite {
    std::string ProcName;
    uint32_t SourcePos;
  };
  // GetCallChain, translated entry by entry (innermost first); false and an
  // empty Chain when there is no chain.
  bool GetSourceCallChain(std::vector<TSourceCallSite>& Chain) const;
  // The debug information of procedure ProcNo, or null. Valid until the debug
  // information changes (LoadDebugData, ClearDebugData, Clear, LoadData).
  const TProcDebugInfo* DebugInfoOf(uint32_t ProcNo) const;
  // The smallest statement source offset at or after SourcePos in any
  // procedure, or kNone: how a host turns a line's first offset into the
  // statement a breakpoint or run-to on that line means.
  uint32_t StatementAtOrAfter(uint32_t SourcePos) const;

  // Whether the run follows statements (on after construction). Off, RunLine
  // is no longer called before every instruction for the statement check, so
  // nothing steps, holds, hits a breakpoint or calls OnSourceLine, and
  // CurrentSourcePos is not kept (the OnRunLine hook, when set, still runs);
  // position translation and ExceptionSourcePos work as before. For hosts that
  // want only the source position of an error, at the plain executor's speed.
  void SetFollowStatements(bool On) { SetRunLineAlways(On); }
  bool FollowStatements() const { return RunLineAlways(); }

  // ---- Overridden operations of the executor ----
  // The inherited hook (OnRunLine), then the statement check: at a statement
  // start FCurrentSourcePos is set, StepCheck runs and, if the mode is then
  // dmPaused, the run holds (see the file comment). In a procedure without
  // debug information FCurrentSourcePos is none.
  void RunLine() override;
  // The inherited behaviour. When a try frame took the error, the run
  // continues at the handler without the loop calling RunLine; the handler's
  // first instruction gets the RunLine call here instead, so OnSourceLine,
  // stepping and breakpoints see the handler's first statement.
  void HandleException(uint32_t ProcNo, uint32_t Position, TKeException Code, std::string_view Param) override;
  // The inherited loading (which clears the debug information through
  // Clear); afterwards dmRun. Refused while a run is active, as inherited.
  bool LoadData(std::string_view Data) override;
  // The inherited Clear, then ClearDebugData. While a run is active the
  // inherited Clear only stops the run and the module stays; so does its
  // debug information.
  void Clear() override;
  // dmRun, no pending run-to, then the inherited Stop (which also ends a hold).
  void Stop() override;
  // A pause request: dmPaused, which holds at the next statement start. When
  // no hold is possible (no OnIdleCall, or no statement positions loaded) the
  // inherited Pause instead.
  void Pause() override;

  // ---- Stepping (each ends a hold in progress) ----
  // Hold at the next statement start, in whatever procedure.
  void StepInto();
  // Hold at the next statement start in the current procedure or one of its
  // callers: FStepDepth := the current stack base (main's when no run is
  // active), dmStepOver.
  void StepOver();
  // Run on and hold at the next statement start whose source offset is
  // SourcePos (a statement offset, see StatementAtOrAfter). Any other hold
  // (a breakpoint, a pause) cancels it.
  void RunTo(uint32_t SourcePos);
  // Run on (dmRun).
  void Resume();

  // ---- Breakpoints, by statement source offset ----
  // A breakpoint holds the run when a statement starting at that source
  // offset is reached (in the outermost run). They belong to the host and
  // survive new debug information and new modules.
  void SetBreakpoint(uint32_t SourcePos);
  void ClearBreakpoint(uint32_t SourcePos);
  void ClearBreakpoints() { FBreakpoints.clear(); }
  bool HasBreakpoint(uint32_t SourcePos) const;
  const std::vector<uint32_t>& Breakpoints() const { return FBreakpoints; }  // ascending

  // ---- Properties ----
  uint32_t CurrentSourcePos() const { return FCurrentSourcePos; }
  TDebugMode DebugMode() const { return FDebugMode; }
  void SetDebugMode(TDebugMode M) { FDebugMode = M; }
  uint32_t StepDepth() const { return FStepDepth; }
  void SetStepDepth(uint32_t D) { FStepDepth = D; }
  TKestSourceLineEvent OnSourceLine() const { return FOnSourceLine; }
  void SetOnSourceLine(TKestSourceLineEvent E) { FOnSourceLine = E; }
  TKestIdleCallEvent OnIdleCall() const { return FOnIdleCall; }
  void SetOnIdleCall(TKestIdleCallEvent E) { FOnIdleCall = E; }
  const TKeStringList& ProcNames() const { return FProcNames; }
  const TKeStringList& GlobalVarNames() const { return FGlobalVarNames; }
  const std::vector<std::unique_ptr<TProcDebugInfo>>& DebugProcs() const { return FDebugProcs; }
  // True while the run is held in OnIdleCall.
  bool Holding() const { return FHolding; }

 protected:
  // At a statement start (FCurrentSourcePos set, a breakpoint there already
  // made the mode dmPaused): completes a step (dmStepInto becomes dmPaused;
  // dmStepOver too when the stack base, read as a signed number so that
  // main's -1 is lowest, is at or below FStepDepth's) or a run-to; then calls
  // OnSourceLine.
  void StepCheck();

  // Entries in the order in which each procedure first occurs in the data.
  std::vector<std::unique_ptr<TProcDebugInfo>> FDebugProcs;
  TKeProcRec* FLastProc = nullptr;                    // FCurrProc when FCurrentDebugInfo was looked up
  const TProcDebugInfo* FCurrentDebugInfo = nullptr;  // FLastProc's entry, or null
  TKeStringList FProcNames;                           // index: procedure number
  TKeStringList FGlobalVarNames;                      // index: global variable number
  uint32_t FCurrentSourcePos = kNone;                 // statement being executed; kNone when none
  TKestSourceLineEvent FOnSourceLine = nullptr;
  TDebugMode FDebugMode = dmRun;
  uint32_t FStepDepth = kNone;  // for dmStepOver
  TKestIdleCallEvent FOnIdleCall = nullptr;

 private:
  // The statement check of RunLine (also run for a handler's first
  // instruction by HandleException).
  void CheckStatement();
  uint32_t StatementHere();
  void ArmSkip();
  bool ConsumeSkip();
  // Holds while dmPaused (see the file comment).
  void Hold();
  bool BreakpointAt(const TProcDebugInfo& D, uint32_t FirstPair) const;
  // Reading the data (debugdata.cpp).
  bool ReadRecords(std::string_view Data);
  TProcDebugInfo* EntryFor(uint32_t ProcNo);
  void BuildStatementIndex();
  bool CanHold() const { return FOnIdleCall && FPositionCount > 0; }

  // FDebugProcs by procedure number (null: no entry), for the lookup on every
  // change of procedure.
  std::vector<TProcDebugInfo*> FDebugByProcNo;
  uint32_t FPositionCount = 0;     // statement positions loaded, all procedures
  bool FDebugDataWhole = false;    // LoadDebugData read its data to the end
  bool FDebugDataForeign = false;  // it named a procedure the module does not have
  bool StopAtProcNo(uint32_t ProcNo);
  std::vector<uint32_t> FBreakpoints;  // ascending, no duplicates
  uint32_t FRunToPos = kNone;
  bool FHolding = false;
  // A run paused during the check of a statement start (by a callback, or by
  // a hold without OnIdleCall) has reported that statement; RunScript resumes
  // with a RunLine at that very place, which must not report it again. Armed
  // by such a pause, disarmed by the resume's check, Stop and ClearDebugData.
  bool FSkipArmed = false;
  TKeProcRec* FSkipProc = nullptr;
  uint32_t FSkipPos = 0;
  uint32_t FSkipBase = 0;
};

}  // namespace kest
