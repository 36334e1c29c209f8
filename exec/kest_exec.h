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
#include "foundation/kelist.h"
#include "format/format.h"

namespace kest {

class TKestExec;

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
  uint32_t ProcNo = 0;       // index in the procedure table
  std::string ExportName;    // script procedure: export name
  std::string ExportDecl;    // script: export declaration; external: the import declaration
  uint32_t ExportNameHash = 0;
  // Script procedure: its code (owned).
  std::vector<uint8_t> Code;
  uint32_t Length = 0;       // == Code.size()
  // External procedure.
  std::string Name;          // import name (at most 255 bytes)
  TKestProc ProcPtr = nullptr;  // bound host routine
  void* Ext1 = nullptr;      // given by the binding to the host routine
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

struct TRegisteredProc {
  std::string Name;  // at most 255 bytes
  uint32_t NameHash = 0;
  TKestProc ProcPtr = nullptr;
  TRegisteredProcFree FreeProc = nullptr;  // none when registered through RegisterFunctionName
  void* Ext1 = nullptr;
  void* Ext2 = nullptr;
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
  // Calls the OnRunLine hook. A subclass that overrides RunLine must set
  // FRunLineAlways in its constructor, else the loop skips the call while no
  // hook is set.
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
  // Fields in the order of the design.
  void* FUserData = nullptr;
  bool FJumpFlag = false;
  bool FResetVarsAfterRun = true;
  TKeVariantMemoryManager FMemoryManager;
  std::vector<TKeTryFrame> FTryFrames;  // innermost last
  std::vector<TKestResource> FResources;
  std::vector<TKestExportedVar> FExportedVars;
  std::vector<std::unique_ptr<TKeTypeRec>> FTypes;
  std::vector<std::unique_ptr<TKeProcRec>> FProcs;
  TKeList FGlobalVars;  // TKeValue* per global variable
  TKeList FStack;       // TKeValue* per stack slot
  uint32_t FMainProc = 0;
  TKestStatus FStatus = isNotLoaded;
  TKeProcRec* FCurrProc = nullptr;
  uint32_t FCurrentPosition = 0;
  uint32_t FCurrStackBase = kNone;
  TKestRunLineEvent FOnRunLine = nullptr;
  std::vector<TSpecialProc> FSpecialProcList;
  std::vector<std::unique_ptr<TRegisteredProc>> FRegProcs;
  uint32_t FExceptionProcNo = kNone;
  uint32_t FExceptionPos = kNone;
  TKeException FExceptionCode = ErNoError;
  std::string FExceptionParam;

  // Set by subclasses that override RunLine (see RunLine).
  bool FRunLineAlways = false;

  // ---- Loader internals (loader.cpp, exec.cpp) ----
  // The loader's cursor over the module bytes (loader.cpp).
  struct TKeModuleReader;
  // Table readers: each answers ErNoError or the failure's code (Param is
  // the failure's parameter text). What they loaded stays in the tables
  // until Clear.
  TKeException LoadTypeTable(TKeModuleReader& R, uint32_t Count);
  TKeException LoadTypeEntry(TKeModuleReader& R);
  TKeException LoadRecordFields(TKeModuleReader& R, TKeRecordType& Rec);
  TKeException LoadProcTable(TKeModuleReader& R, uint32_t Count, std::string& Param);
  TKeException LoadScriptProc(TKeModuleReader& R, uint8_t Flags, TKeProcRec& P);
  TKeException LoadExternalProc(TKeModuleReader& R, uint8_t Flags, TKeProcRec& P, std::string& Param);
  TKeException LoadVarTable(TKeModuleReader& R, uint32_t Count);
  TKeException LoadModule(std::string_view Data, std::string& Param);
  // The registered host routine of that exact name, or null.
  TRegisteredProc* FindRegisteredProc(std::string_view Name, uint32_t Hash) const;
  // Releases everything loaded (Clear without the run check).
  void ReleaseModule();

  // Declared type of each global variable, in FGlobalVars order
  // (ResetGlobalVars recreates values of these).
  std::vector<TKeTypeRec*> FGlobalTypes;

  // ---- Interpreter internals (interp.cpp, tryframes.cpp, run.cpp) ----
  // Nesting depth of RunScript on the native stack (0: no run active).
  uint32_t FRunDepth = 0;

  // Limits that turn runaway scripts into errors (erOutOfStackRange) long
  // before memory runs out: a million stack entries is far beyond any sane
  // recursion (a few per activation), a hundred thousand open try statements
  // likewise. RunProc nests at most 64 deep (an event whose handler fires the
  // same event must not exhaust the native stack).
  static constexpr uint32_t kMaxStackEntries = 1000000;
  static constexpr uint32_t kMaxTryFrames = 100000;
  static constexpr uint32_t kMaxRunProcDepth = 64;
  // The stack limit in force (a subclass may set a lower one).
  uint32_t FMaxStackEntries = kMaxStackEntries;
  uint32_t FMaxTryFrames = kMaxTryFrames;

  // ---- Budgets (limits.cpp) ----
  uint64_t FStepLimit = 0;
  double FTimeLimit = 0;
  // Steps left until the next budget check; each counted step takes one.
  // Without limits it never runs out.
  uint64_t FStepCountdown = UINT64_MAX;
  uint64_t FSliceSteps = UINT64_MAX;  // what the countdown started from
  uint64_t FStepsUsed = 0;            // steps of the run before this slice
  int64_t FDeadlineNs = 0;            // steady clock, when a time limit is set
  // The run ended on a budget: later errors of it are not recorded over it.
  bool FLimitHit = false;
  // The string budget this executor replaced while it runs (KeStrSetBudget).
  // A run starts: the budgets begin afresh.
  void StartBudgets();
  // The countdown ran out, or memory was refused: checks every budget;
  // false when one is exceeded (the run has been ended).
  bool CheckBudgets();
  // Ends the run with erLimitExceeded naming the limit.
  void EndByLimit(const char* Limit);
  bool CountStep() {
    if (--FStepCountdown == 0) [[unlikely]]
      return CheckBudgets();
    return true;
  }
  // The executor's memory budget counts the strings made while it works.
  struct TKeBudgetScope {
    explicit TKeBudgetScope(TKestExec& E) : Old(KeStrSetBudget(&E.FMemoryManager.Budget())) {}
    ~TKeBudgetScope() { KeStrSetBudget(Old); }
    TKeMemoryBudget* Old;
  };
  // An instruction has at most three operands (COMPARE).
  static constexpr uint32_t kMaxTemps = 4;

  // The type of the ReturnInfo values pushed by CALL and RunProc.
  TKeTypeRec FReturnInfoType{btReturnInfo};
  // The running procedure's code (kept in step with FCurrProc by SetCurrProc).
  const uint8_t* FCode = nullptr;
  uint32_t FCodeLen = 0;
  // Temporaries of the running instruction (operand constants), destroyed
  // when it ends on any path. Numeric constants live in FScratch cells and
  // cost no allocation; the others are cells of the memory manager.
  TKeValue* FTemps[kMaxTemps] = {};
  uint32_t FTempCount = 0;
  TKeValue FScratch[kMaxTemps] = {};
  uint32_t FScratchUsed = 0;
  // Only a run stopped by Pause is resumed by RunScript.
  bool FResumable = false;
  // A host routine is running inside CALL: raising waits until it returns.
  bool FInHostCall = false;
  bool FRaiseDeferred = false;
  // Set by a RET that reached a RunProc boundary.
  bool FReturnedToBoundary = false;
  uint32_t FRunProcDepth = 0;
  TKestErrorRecord FLastProcError;

  void SetCurrProc(TKeProcRec* P) {
    FCurrProc = P;
    FCode = P ? P->Code.data() : nullptr;
    FCodeLen = P ? static_cast<uint32_t>(P->Code.size()) : 0;
  }

  // interp.cpp: the loop and the opcodes.
  void Interpret();
  void InterpretLoop();
  // Decodes one operand at FCurrentPosition without raising: ErNoError and
  // Out set, or the error (Out null). IsTemporary tells an operand constant.
  TKeException DecodeOperand(TKeValue*& Out, bool& IsTemporary);
  TKeException DecodeSlow(TKeValue*& Out, bool& IsTemporary);
  TKeException RefValue(uint32_t V, TKeValue*& Out);
  TKeException DecodeConstant(uint32_t TypeNo, TKeValue*& Out);
  TKeValue* ScratchConstant(TKeTypeRec* Type, const uint8_t* P, int Size);
  TKeException DecodeElement(uint8_t Kind, uint32_t V, TKeValue*& Out);
  // DecodeOperand, then (Dereference) through a Pointer and a Variant; a
  // failure is raised and answers null.
  TKeValue* ReadVariable(bool& IsTemporary, bool Dereference);
  TKeValue* ReadVarOperand(bool Dereference);  // as ReadVariable, a constant refused
  TKeValue* DerefSlow(TKeValue* V);
  void ReleaseTemps();
  bool Fail(TKeException Code);
  bool ReadU32Field(uint32_t& V);
  bool ReadByteField(uint8_t& V);
  bool PushValue(TKeValue* V);
  // Cells of numbers POP removed, kept for the next PUSHTYPE of a number
  // (still live to the memory manager; returned when a run ends).
  static constexpr uint32_t kSpareCells = 16;
  TKeValue* FSpare[kSpareCells] = {};
  uint32_t FSpareCount = 0;
  TKeValue* NewTemp(TKeTypeRec* Type);
  void ReleaseSpares() {
    while (FSpareCount) FMemoryManager.FreeSlot(FSpare[--FSpareCount]);
  }
  void TruncateStack(uint32_t Height);
  // A jump that leaves a try statement of the running activation first runs
  // that statement's finally block (LeaveFrames).
  void JumpTo(uint32_t Target) {
    if (FrameOfCurrentActivation()) [[unlikely]] {
      const TKeTryFrame& F = FTryFrames.back();
      if ((Target < F.StartPos || Target >= F.EndPos) && LeaveFrames(Target, false)) return;
    }
    FCurrentPosition = Target;
  }
  bool OpAssign();
  bool OpCalc();
  bool OpPush();
  bool OpPushVar();
  bool OpPop();
  bool OpCall();
  bool OpGoto();
  bool OpCondGoto(bool JumpIfNonZero);
  bool OpRet();
  bool OpSetStackType();
  bool OpPushType();
  bool OpCompare();
  bool OpCallVar();
  bool OpSetPointer();
  bool OpNot();
  bool OpMinus();
  bool OpSetFlag();
  bool OpFlagGoto();
  bool CallProc(uint32_t ProcNo);
  bool CallExternal(TKeProcRec* P);
  bool CallScript(TKeProcRec* P);

  // fastform.cpp, fastloop.cpp: the decoded form of every script procedure,
  // built at load time and run while nothing watches each instruction.
  // Instructions it does not decode, and every case its steps do not take,
  // run through the opcode functions above, at the same positions.
  struct TKeFastOperand;
  struct TKeFastInsn;
  struct TKeFastProc;
  struct TKeFastBuilder;
  struct TKeFastProcFree {
    void operator()(TKeFastProc* P) const;
  };
  std::vector<std::unique_ptr<TKeFastProc, TKeFastProcFree>> FFastProcs;  // by procedure number
  bool FDecodedForm = true;
  void BuildFastForm();
  void FastLoop();
  TKeValue* FastOperand(const TKeFastOperand& O);
  TKeValue* FastElement(const TKeFastOperand& O);
  // One instruction at FCurrentPosition, as the loop runs it.
  void SlowStep();

  // appendsites.cpp: `S := S + X` appending in place. A site is a CALC
  // whose temporary ends up in Target (a variable reference) after Pops POPs.
  // In a chain `S := S + X + Y ...` the CALCs after it append Extra bytes of
  // constants and the variables of FAppendTemps[TempsFrom ..], TempsCount
  // pairs of a variable reference and the POPs before its CALC.
  //
  // A chain whose later operands are computed by code of their own (calls:
  // `S := S + ',' + IntToStr(I)`) has a start site, its first CALC (Target:
  // the temporary's reference), and an end site, its last CALC (Target and
  // Pops as above). The start puts the temporary's string, S's, aside in a
  // chain record and lets the temporary collect the rest alone; the end
  // appends what was collected to the string put aside, in place when S is
  // its only other holder. S is untouched in between, so the code computing
  // the operands sees it as it was. While a record exists every string CALC
  // consults AppendInPlace, watched or not; a failure the end cannot recover
  // from is raised there, with FAppendRaised set for the caller.
  enum TKeAppendKind : uint8_t { akAppend, akChainStart, akChainEnd };
  struct TKeAppendSite {
    uint32_t Position;
    uint32_t Target;
    uint32_t Pops;
    uint32_t Extra = 0;
    uint32_t TempsFrom = 0;
    uint32_t TempsCount = 0;
    TKeAppendKind Kind = akAppend;
  };
  struct TKeAppendChain {
    TKeValue* Temp;  // the chain's temporary
    uint32_t Index;  // its stack index
    TKeStr* Head;    // the string put aside (one reference)
  };
  std::vector<std::vector<TKeAppendSite>> FAppendSites;  // per procedure, by position
  std::vector<uint32_t> FAppendTemps;
  std::vector<TKeAppendChain> FAppendChains;
  bool FAppendRaised = false;
  void FindAppendSites();
  bool AppendInPlace(uint32_t At, TKeValue* D, TKeValue* Src);
  bool AppendChain(const TKeAppendSite& Site, TKeValue* D, TKeValue* Src);
  void DropAppendChains();

  // calc.cpp: CALC and COMPARE. Each raises its error and answers false.
  bool DoCalc(TKeValue* Dest, TKeValue* Src, uint8_t Op);
  bool DoBooleanCalc(TKeValue* Left, TKeValue* Right, TKeValue* Into, uint8_t Op);

  // tryframes.cpp.
  bool OpPushTry();
  bool OpEndTry();
  // Hands the recorded error to the innermost frame that can take it, or
  // ends the run (isPaused).
  void RaisePending();
  // Frames of the running activation (innermost last) that a jump to Target
  // (or, with IsReturn, a return) leaves: the innermost one with a finally
  // block left runs it first (true, FCurrentPosition set); those without are
  // discarded.
  bool LeaveFrames(uint32_t Target, bool IsReturn);
  bool CloseFrame();
  void RestoreHandledError();
  bool FrameOfCurrentActivation() const {
    return !FTryFrames.empty() && FTryFrames.back().StackBase == FCurrStackBase &&
           FTryFrames.back().Owner == FCurrProc;
  }

  // run.cpp.
  struct TKeSavedRun;
  void ReleaseStack();
  void StopRun();
  bool PushRunProcEntries(TKeList* Params, uint32_t N, TKeValue* Boundary);
  void SaveRun(TKeSavedRun& S);
  void RestoreRun(TKeSavedRun& S, bool WithErrorState);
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
