// TKestExec: the virtual machine.
//
// A host creates one, registers the host routines scripts may import
// (RegisterFunctionName) and the special import handlers (for example the DLL
// bridge's "dll"), loads one module (LoadData), stores host objects into the
// script's exported variables (GetVar / GetVarNo), runs the main procedure
// (RunScript) and reads the error state afterwards (ExceptionCode, ...).
// RunProc calls a single script procedure (host events).
//
// Errors are reported by result and state, never by exceptions: operations
// answer a Boolean and record a TKeException code, a parameter text, a
// procedure number and a position.
//
// Single-threaded: every call, host routine and hook runs on the host's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exec/kest_errors.h"
#include "exec/kest_value.h"
#include "format/format.h"
#include "foundation/kelist.h"

namespace kest {

class TKestExec;
namespace detail {
class TKeInterp;
struct TKeCodeForms;
}  // namespace detail

enum TKestStatus : uint8_t {
  isNotLoaded = 0,
  isLoaded = 1,
  isRunning = 2,
  isPaused = 3,
};

// A host routine callable from scripts. Global is the executor's global
// variable list, Stack its value stack: the caller has pushed the arguments
// last first and, for a function, the result slot last, so with n entries the
// result is at n-1, the first argument at n-2 (n-1 for a procedure without
// result). Value arguments are private copies; var arguments are the caller's
// own values. The routine stores the result into the result slot and must not
// push or pop. Answering false fails the call with erCouldNotCallProc.
using TKestProc = bool (*)(TKestExec* Caller, TKeProcRec* Proc, TKeList* Global, TKeList* Stack);

// Asked at load time about an external procedure entry whose import name is
// empty. Accepting it means: fill Proc->ProcPtr (and Ext1/Ext2 if wanted) and
// answer true.
using TSpecialProcHandler = bool (*)(TKestExec* Caller, TKeProcRec* Proc, void* Tag);

using TKestRunLineEvent = void (*)(TKestExec* Sender);
using TKestResourceProc = void (*)(TKestExec* Caller, void* Data);

// One procedure of the loaded module.
struct TKeProcRec {
  bool External = false;
  uint32_t ProcNo = 0;     // index in the procedure table
  std::string ExportName;  // script procedure: export name
  std::string ExportDecl;  // script: export declaration; external: the import declaration
  uint32_t ExportNameHash = 0;
  // Script procedure: its code (owned).
  std::vector<uint8_t> Code;
  uint32_t Length = 0;  // == Code.size()
  // External procedure.
  std::string Name;             // import name (at most 255 bytes)
  TKestProc ProcPtr = nullptr;  // bound host routine
  void* Ext1 = nullptr;         // given by the binding to the host routine
  void* Ext2 = nullptr;
};

struct TKestExportedVar {
  std::string Name;
  uint32_t NameHash = 0;
  uint32_t VarNo = 0;
};

struct TSpecialProc {
  TSpecialProcHandler Handler = nullptr;
  uint32_t NameHash = 0;
  std::string Name;
  void* Tag = nullptr;
};

struct TRegisteredProc;
using TRegisteredProcFree = void (*)(TKestExec* Caller, TRegisteredProc* Rec);

// A routine of the standard library the decoded loop may run in place of its
// call; only the standard library's registration sets one. A host that puts
// another routine or other data into a marked record (ProcPtr, Ext1, Ext2)
// resets Builtin to kbNone, or its routine is not called from the decoded loop.
enum TKeBuiltin : uint8_t { kbNone, kbStrGet, kbLength, kbGetArrayLength };

struct TRegisteredProc {
  std::string Name;  // at most 255 bytes
  uint32_t NameHash = 0;
  TKestProc ProcPtr = nullptr;
  TRegisteredProcFree FreeProc = nullptr;  // none when registered through RegisterFunctionName
  void* Ext1 = nullptr;
  void* Ext2 = nullptr;
  TKeBuiltin Builtin = kbNone;
};

struct TKestResource {
  TKestResourceProc Proc = nullptr;
  void* Data = nullptr;
};

// One open try statement (positions absolute in the owner's code).
struct TKeTryFrame {
  uint32_t StackBase;
  uint32_t StackHeight;
  uint32_t FinallyPos;   // A, kNone when absent or taken
  uint32_t ExceptPos;    // B
  uint32_t Finally2Pos;  // C
  uint32_t EndPos;       // D
  TKeProcRec* Owner;     // procedure whose code the positions belong to
  uint32_t RunDepth;     // RunScript nesting level that opened the frame
  // Where to continue when this frame closes normally, instead of EndPos:
  // the RET, or the target of a jump out of the statement, that was diverted
  // into this frame's finally block; kNone when none.
  uint32_t PendingReturn;
  // The error this frame took (re-raised when the frame closes); ErNoError
  // when it took none or its except block handled it.
  TKeException ErrCode;
  uint32_t ErrProcNo;
  uint32_t ErrPos;
  std::string ErrParam;
  // First position of the statement's code (just after the PUSHTRY): a jump
  // to a target outside [StartPos, EndPos) leaves the statement.
  uint32_t StartPos;
};

// Most flattened fields one record type of a module may have; LoadData
// fails with erOutOfMemory beyond it. Nested records multiply (31 levels of
// two-field records are 2^31 fields from a few hundred bytes); a million is
// far beyond any real script and keeps one record value's element block at a
// few megabytes.
constexpr uint64_t kMaxRecordFields = 1000000;

// One activation of a script procedure in the chain of active calls
// (TKestExec::GetCallChain): its procedure number and the code offset of a
// byte of the instruction it stands at (for a caller: its call instruction).
struct TKestCallSite {
  uint32_t ProcNo;
  uint32_t Position;
};

class TKestExec {
 public:
  TKestExec();
  virtual ~TKestExec();
  TKestExec(const TKestExec&) = delete;
  TKestExec& operator=(const TKestExec&) = delete;

  // ---- Registration (any number of times, before LoadData) ----
  // Adds a host routine under Name (compared byte for byte: register upper
  // case, "WRITELN"). The first registration of a name wins: a later one
  // changes nothing and answers null. The record stays owned by the executor.
  TRegisteredProc* RegisterFunctionName(std::string_view Name, TKestProc ProcPtr, void* Ext1 = nullptr,
                                        void* Ext2 = nullptr);
  // As RegisterFunctionName, with a routine called for the record when the
  // executor is destroyed (class importers use it to free Ext data).
  TRegisteredProc* RegisterFunctionNameEx(std::string_view Name, TKestProc ProcPtr, void* Ext1, void* Ext2,
                                          TRegisteredProcFree FreeProc);
  // Appends a special import handler. The handler registered last is asked
  // first; an empty Name makes a handler asked about every unnamed import.
  void RegisterSpecialProcImport(std::string_view Name, TSpecialProcHandler Handler, void* Tag);

  // The per-instruction hook (called after every completed instruction).
  void SetOnRunLine(TKestRunLineEvent Hook);
  TKestRunLineEvent OnRunLine() const { return FOnRunLine; }

  // ---- Virtual operations (slot order of the design) ----
  // Calls the OnRunLine hook. A subclass that overrides RunLine must call
  // SetRunLineAlways(true) in its constructor, else the loop skips the call
  // while no hook is set.
  virtual void RunLine();
  // Binds one external procedure at load time: by registered name, or, for an
  // empty name, through the special handlers (the declaration's text before
  // its first ':' selects them).
  virtual bool ImportProc(const std::string& Name, TKeProcRec* Proc);
  // Records an error; unless Code is ErNoError, raises it (try frames, or the
  // run pauses).
  virtual void HandleException(uint32_t ProcNo, uint32_t Position, TKeException Code, std::string_view Param);
  // Loads a module; on failure the error is recorded, nothing stays loaded and
  // the answer is false. Refused (false, nothing touched) while a run is
  // active.
  virtual bool LoadData(std::string_view Data);
  // Unloads the module and releases the resources, last first. While a run is
  // active only stops it.
  virtual void Clear();
  // Gives every global variable a fresh value of its type (only when loaded).
  virtual void ResetGlobalVars();
  // Ends a run (after the current instruction) or a pause (the stack is
  // released). Idle: nothing.
  virtual void Stop();
  // Pauses a run after the current instruction; RunScript resumes it.
  virtual void Pause();

  // ---- Running ----
  // Runs (or resumes after Pause) the main procedure. True when something ran;
  // a run-time error does not change the answer: look at ExceptionCode. A run
  // paused by an uncaught error is not resumed: the main procedure starts
  // afresh. False, touching nothing, while a run is active (use RunProc).
  bool RunScript();
  // Calls script procedure ProcNo with Params pushed first entry first (the
  // caller keeps owning them). May be called while a script runs (from a host
  // routine or the hook): the running script's state is kept. Answers true
  // when the procedure returned; false when it cannot run, or when Pause,
  // Stop or an uncaught error ended it (Stop also ends the run it nests in).
  bool RunProc(TKeList* Params, uint32_t ProcNo);

  // ---- Limits for untrusted scripts ----
  // Budgets of one run (RunScript, or RunProc while no run is active), set
  // before it starts. A run
  // that exceeds one ends at once, as Stop ends it: no except or finally
  // block of the script runs. The error state then holds erLimitExceeded,
  // whose parameter names the limit ("steps", "memory", "time"), at the
  // position reached. 0 means no limit.
  // Steps are counted at every call and every backward jump taken.
  void SetStepLimit(uint64_t Steps) { FStepLimit = Steps; }
  // Bytes held by values, strings and element blocks (MemoryInUse).
  void SetMemoryLimit(uint64_t Bytes) { FMemoryManager.Budget().Limit = Bytes; }
  // Wall-clock seconds, checked where steps are counted.
  void SetTimeLimit(double Seconds) { FTimeLimit = Seconds > 0 ? Seconds : 0; }
  // Most stack entries and open try statements (default 1,000,000 and
  // 100,000; 0 restores the default); beyond them erOutOfStackRange.
  void SetStackLimit(uint32_t Entries) { FMaxStackEntries = Entries ? Entries : kMaxStackEntries; }
  void SetTryFrameLimit(uint32_t Frames) { FMaxTryFrames = Frames ? Frames : kMaxTryFrames; }
  uint64_t StepLimit() const { return FStepLimit; }
  uint64_t MemoryLimit() const { return FMemoryManager.Budget().Limit; }
  double TimeLimit() const { return FTimeLimit; }
  uint32_t StackLimit() const { return FMaxStackEntries; }
  uint32_t TryFrameLimit() const { return FMaxTryFrames; }
  // Scripts run in a decoded form of their code while no OnRunLine hook
  // watches them (on by default); off, every instruction is decoded as it
  // runs. Both give the same results, errors and positions.
  void SetDecodedForm(bool On) { FDecodedForm = On; }
  bool DecodedForm() const { return FDecodedForm; }
  // Bytes the executor's values hold now.
  uint64_t MemoryInUse() const { return FMemoryManager.Budget().InUse; }

  // ---- Module access ----
  // Global variable number exported under Name (the last export of the name
  // wins), or kNone.
  uint32_t GetVar(std::string_view Name) const;
  TKeValue* GetVarNo(uint32_t VarNo) const;
  uint32_t VarCount() const { return static_cast<uint32_t>(FGlobalTypes.size()); }
  // The declared type of global variable VarNo (ResetGlobalVars gives the
  // variable a fresh value of it), or null beyond the variables.
  TKeTypeRec* GetVarType(uint32_t VarNo) const { return VarNo < FGlobalTypes.size() ? FGlobalTypes[VarNo] : nullptr; }
  TKeValue* GetVarByName(std::string_view Name) const { return GetVarNo(GetVar(Name)); }
  TKeTypeRec* GetType(uint32_t TypeNo) const;
  // First type at or above StartIndex with that base type (FoundIndex := its
  // number), or null.
  TKeTypeRec* FindBaseType(uint8_t BaseType, uint32_t StartIndex, uint32_t& FoundIndex) const;
  uint32_t TypeCount() const { return static_cast<uint32_t>(FTypes.size()); }
  uint32_t ProcCount() const { return static_cast<uint32_t>(FProcs.size()); }
  TKeProcRec* GetProc(uint32_t ProcNo) const { return ProcNo < FProcs.size() ? FProcs[ProcNo].get() : nullptr; }
  uint32_t MainProc() const { return FMainProc; }

  // ---- Resources (released last first by Clear) ----
  void AddResource(TKestResourceProc Proc, void* Data);
  // Searches downwards from Index (from the last entry when Index is beyond
  // it) for an entry of Proc: answers its Data and sets Index below the hit;
  // without a hit answers null and sets Index to -1.
  void* FindProcResource(TKestResourceProc Proc, int32_t& Index) const;

  // ---- Errors ----
  void RaiseError(TKeException Code) { RaiseError(Code, std::string_view()); }
  void RaiseError(TKeException Code, std::string_view Param);
  TKeException ExceptionCode() const { return FExceptionCode; }
  const std::string& ExceptionParam() const { return FExceptionParam; }
  uint32_t ExceptionProcNo() const { return FExceptionProcNo; }
  uint32_t ExceptionPos() const { return FExceptionPos; }
  // How the last RunProc ended: ErNoError when the procedure returned, else
  // the error that ended it (also when RunProc then restored the error state
  // of the run it nested in), so a host routine that fired an event can learn
  // why its handler failed.
  struct TKestErrorRecord {
    TKeException Code = ErNoError;
    std::string Param;
    uint32_t ProcNo = kNone;
    uint32_t Pos = kNone;
  };
  const TKestErrorRecord& LastProcError() const { return FLastProcError; }

  // ---- Call chain (callchain.cpp) ----
  // The script activations of the run in progress, or of the run an
  // uncaught error ended (it stands where the error left it until the next
  // run, Stop or Clear), innermost first, the procedure the run started with
  // last (the main procedure for RunScript; a RunProc ends the chain at the
  // procedure it called). The innermost entry stands at the failing
  // instruction after an uncaught error in that procedure, else at the
  // instruction that runs next. False (Chain empty) when nothing runs or
  // stands paused.
  bool GetCallChain(std::vector<TKestCallSite>& Chain) const;

  // ---- Values, for hosts and library routines ----
  TKeVariantMemoryManager& MemoryManager() { return FMemoryManager; }
  TKeList* GlobalVars() { return &FGlobalVars; }
  TKeList* Stack() { return &FStack; }
  TKeValue* CreateValue(TKeTypeRec* Type) { return kest::CreateValue(FMemoryManager, Type); }
  void DestroyValue(TKeValue* V) { kest::DestroyValue(FMemoryManager, V); }
  // Dest := Src with conversion; on failure raises the error once and answers
  // false.
  bool SetVariantValue(TKeValue* Dest, TKeValue* Src);
  bool CopyArray(TKeValue* Dest, TKeValue* Src);

  // ---- State ----
  TKestStatus Status() const { return FStatus; }
  bool ResetVarsAfterRun() const { return FResetVarsAfterRun; }
  void SetResetVarsAfterRun(bool B) { FResetVarsAfterRun = B; }
  void* UserData() const { return FUserData; }
  void SetUserData(void* P) { FUserData = P; }
  TKeProcRec* CurrProc() const { return FCurrProc; }
  uint32_t CurrentPosition() const { return FCurrentPosition; }
  uint32_t CurrStackBase() const { return FCurrStackBase; }

 protected:
  // ---- For subclasses ----
  // A subclass that overrides RunLine sets this (in its constructor, or
  // while it wants each instruction seen): the loop then calls RunLine after
  // every instruction even while no hook is set, and runs the instruction
  // loop instead of the decoded form.
  void SetRunLineAlways(bool On) { FRunLineAlways = On; }
  bool RunLineAlways() const { return FRunLineAlways; }
  // Nesting depth of RunScript and RunProc on the native stack (0: no run
  // active).
  uint32_t RunDepth() const { return FRunDepth; }
  // The run was stopped by Pause: RunScript resumes it.
  bool Resumable() const { return FResumable; }
  // A host routine called by CALL is running.
  bool InHostCall() const { return FInHostCall; }
  // Forgets every registered host routine (each release routine sees its
  // record once) and every special import handler. Only while nothing is
  // loaded: loaded procedures hold copies of their bindings' data.
  void ClearRegistrations();

 private:
  // The loader, the two loops, the opcodes, try frames, run control and the
  // budgets (exec/exec_internal.h): everything below is theirs.
  friend class detail::TKeInterp;

  // Limits that turn runaway scripts into errors (erOutOfStackRange) long
  // before memory runs out: a million stack entries is far beyond any sane
  // recursion (a few per activation), a hundred thousand open try statements
  // likewise. RunProc nests at most 64 deep (an event whose handler fires the
  // same event must not exhaust the native stack).
  static constexpr uint32_t kMaxStackEntries = 1000000;
  static constexpr uint32_t kMaxTryFrames = 100000;
  static constexpr uint32_t kMaxRunProcDepth = 64;
  // An instruction has at most three operands (COMPARE).
  static constexpr uint32_t kMaxTemps = 4;
  // Number cells POP removed, kept for the next PUSHTYPE of a number.
  static constexpr uint32_t kSpareCells = 16;

  // ---- The loaded module ----
  TKeVariantMemoryManager FMemoryManager;  // declared before every value holder: destroyed after them
  std::vector<TKestResource> FResources;
  std::vector<TKestExportedVar> FExportedVars;
  std::vector<std::unique_ptr<TKeTypeRec>> FTypes;
  std::vector<std::unique_ptr<TKeProcRec>> FProcs;
  std::vector<TKeTypeRec*> FGlobalTypes;  // declared type of each global, in FGlobalVars order
  TKeList FGlobalVars;                    // TKeValue* per global variable
  uint32_t FMainProc = 0;
  // What the load-time passes derived from the code: the decoded form of
  // each procedure and the in-place append sites (with the records of the
  // append chains a run has in progress).
  std::unique_ptr<detail::TKeCodeForms> FForms;

  // ---- Registrations and settings ----
  std::vector<TSpecialProc> FSpecialProcList;
  std::vector<std::unique_ptr<TRegisteredProc>> FRegProcs;
  TKestRunLineEvent FOnRunLine = nullptr;
  bool FRunLineAlways = false;
  bool FResetVarsAfterRun = true;
  bool FDecodedForm = true;
  void* FUserData = nullptr;
  uint32_t FMaxStackEntries = kMaxStackEntries;
  uint32_t FMaxTryFrames = kMaxTryFrames;

  // ---- The run: registers the loops read on every instruction ----
  TKestStatus FStatus = isNotLoaded;
  TKeProcRec* FCurrProc = nullptr;
  const uint8_t* FCode = nullptr;  // FCurrProc's code, kept in step with it
  uint32_t FCodeLen = 0;
  uint32_t FCurrentPosition = 0;
  uint32_t FCurrStackBase = kNone;      // the running activation's ReturnInfo slot; kNone in main
  TKeList FStack;                       // TKeValue* per stack slot
  std::vector<TKeTryFrame> FTryFrames;  // innermost last
  bool FJumpFlag = false;
  // Temporaries of the running instruction (operand constants), destroyed
  // when it ends on any path: numeric constants in FScratch cells, the
  // others cells of the memory manager.
  TKeValue* FTemps[kMaxTemps] = {};
  uint32_t FTempCount = 0;
  TKeValue FScratch[kMaxTemps] = {};
  uint32_t FScratchUsed = 0;
  // Number cells POP removed, still live to the memory manager; returned
  // when a run ends.
  TKeValue* FSpare[kSpareCells] = {};
  uint32_t FSpareCount = 0;
  TKeTypeRec FReturnInfoType{btReturnInfo};  // of the ReturnInfo values CALL and RunProc push

  // ---- Run control ----
  uint32_t FRunDepth = 0;  // RunScript and RunProc nesting on the native stack
  uint32_t FRunProcDepth = 0;
  bool FResumable = false;           // only a run stopped by Pause is resumed
  bool FInHostCall = false;          // a host routine runs inside CALL: raising waits
  bool FRaiseDeferred = false;       // until it returns
  bool FReturnedToBoundary = false;  // a RET reached a RunProc boundary
  TKestErrorRecord FLastProcError;

  // ---- The error state ----
  uint32_t FExceptionProcNo = kNone;
  uint32_t FExceptionPos = kNone;
  TKeException FExceptionCode = ErNoError;
  std::string FExceptionParam;

  // ---- Budgets ----
  uint64_t FStepLimit = 0;
  double FTimeLimit = 0;
  // Steps left until the next budget check; each counted step takes one.
  // Without limits it never runs out.
  uint64_t FStepCountdown = UINT64_MAX;
  uint64_t FSliceSteps = UINT64_MAX;  // what the countdown started from
  uint64_t FStepsUsed = 0;            // steps of the run before this slice
  int64_t FDeadlineNs = 0;            // steady clock, when a time limit is set
  bool FLimitHit = false;             // the run ended on a budget: its record stays
};

// ---- Host parameter access on a stack list ----
// Index is a position in the list (see TKestProc). A missing entry counts as
// a value of the wrong kind.
int32_t GetInt(TKeList* Stack, uint32_t Index);
uint32_t GetUInt(TKeList* Stack, uint32_t Index);
void SetInt(TKeList* Stack, uint32_t Index, int32_t Value);
long double GetReal(TKeList* Stack, uint32_t Index);
void SetReal(TKeList* Stack, uint32_t Index, long double Value);
std::string GetString(TKeList* Stack, uint32_t Index);
void SetString(TKeList* Stack, uint32_t Index, std::string_view Value);

}  // namespace kest
