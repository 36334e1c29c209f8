// The executor's internals, shared by its source files: the loader's table
// readers, the instruction loop and its opcodes, the decoded form and its
// loop, try frames, run control and the budgets of a run.
//
// TKeInterp works on one executor's private state. It holds nothing itself:
// a caller makes one on the spot (detail::TKeInterp(Exec).Interpret()), so
// everything the loops need stays in the executor's own fields, one load
// away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exec/kest_exec.h"

namespace kest::detail {

struct TKeModuleReader;
struct TKeFastOperand;
struct TKeFastInsn;
struct TKeFastProc;

// `S := S + X` appending in place (appendsites.cpp). A site is a CALC whose
// temporary ends up in Target (a variable reference) after Pops POPs. In a
// chain `S := S + X + Y ...` the CALCs after it append Extra bytes of
// constants and the variables of TKeCodeForms::AppendTemps[TempsFrom ..],
// TempsCount pairs of a variable reference and the POPs before its CALC.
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
// from is raised there, with TKeCodeForms::AppendRaised set for the caller.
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

// What the load-time passes derive from a module's code.
struct TKeCodeForms {
  TKeCodeForms();
  ~TKeCodeForms();
  // The decoded form of every script procedure, by procedure number (null
  // for external ones).
  std::vector<std::unique_ptr<TKeFastProc>> FastProcs;
  std::vector<std::vector<TKeAppendSite>> AppendSites;  // per procedure, by position
  std::vector<uint32_t> AppendTemps;
  // The chains of calls in progress in the run (records stay until a later
  // start finds them dead, or the module goes), and the flag an end that
  // raised a failure sets for its caller.
  std::vector<TKeAppendChain> AppendChains;
  bool AppendRaised = false;
};

// The executor's memory budget counts the strings made on its thread while
// it works (KeStrSetBudget), for the scope's lifetime.
struct TKeBudgetScope {
  explicit TKeBudgetScope(TKestExec& E) : Old(KeStrSetBudget(&E.MemoryManager().Budget())) {}
  ~TKeBudgetScope() { KeStrSetBudget(Old); }
  TKeBudgetScope(const TKeBudgetScope&) = delete;
  TKeBudgetScope& operator=(const TKeBudgetScope&) = delete;
  TKeMemoryBudget* Old;
};

class TKeInterp {
 public:
  explicit TKeInterp(TKestExec& E) : Exec(E) {}

  // ---- Loading (loader.cpp, exec.cpp) ----
  // TKestExec::LoadData, RunScript and RunProc forward to these.
  bool LoadData(std::string_view Data);
  // Table readers: each answers ErNoError or the failure's code (Param is
  // the failure's parameter text). What they loaded stays in the tables
  // until Clear.
  TKeException LoadModule(std::string_view Data, std::string& Param);
  TKeException LoadTypeTable(TKeModuleReader& R, uint32_t Count);
  TKeException LoadTypeEntry(TKeModuleReader& R);
  TKeException LoadRecordFields(TKeModuleReader& R, TKeRecordType& Rec);
  TKeException LoadProcTable(TKeModuleReader& R, uint32_t Count, std::string& Param);
  TKeException LoadScriptProc(TKeModuleReader& R, uint8_t Flags, TKeProcRec& P);
  TKeException LoadExternalProc(TKeModuleReader& R, uint8_t Flags, TKeProcRec& P, std::string& Param);
  TKeException LoadVarTable(TKeModuleReader& R, uint32_t Count);
  // The registered host routine of that exact name, or null.
  TRegisteredProc* FindRegisteredProc(std::string_view Name, uint32_t Hash) const;
  // Releases everything loaded (Clear without the run check).
  void ReleaseModule();
  // The load-time passes over the code: the in-place append sites, the
  // decoded form.
  void FindAppendSites();
  void BuildFastForm();

  // ---- Budgets (limits.cpp) ----
  // A run starts: the budgets begin afresh.
  void StartBudgets();
  // The countdown ran out, or memory was refused: checks every budget;
  // false when one is exceeded (the run has been ended).
  bool CheckBudgets();
  // Ends the run with erLimitExceeded naming the limit.
  void EndByLimit(const char* Limit);
  bool CountStep() {
    if (--Exec.FStepCountdown == 0) [[unlikely]]
      return CheckBudgets();
    return true;
  }

  // ---- The instruction loop and the opcodes (interp.cpp, interp_ops.h) ----
  void SetCurrProc(TKeProcRec* P) {
    Exec.FCurrProc = P;
    Exec.FCode = P ? P->Code.data() : nullptr;
    Exec.FCodeLen = P ? static_cast<uint32_t>(P->Code.size()) : 0;
  }
  // Runs from the current position while the run is running, through the
  // decoded loop or the instruction loop.
  void Interpret();
  void InterpretLoop();
  // One instruction at the current position, as the instruction loop runs it.
  void SlowStep();
  // Decodes one operand at the current position without raising: ErNoError
  // and Out set, or the error (Out null). IsTemporary tells an operand
  // constant.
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
  TKeValue* NewTemp(TKeTypeRec* Type);
  void ReleaseTemp(TKeValue* V);
  void ReleaseSpares() {
    while (Exec.FSpareCount) Exec.FMemoryManager.FreeSlot(Exec.FSpare[--Exec.FSpareCount]);
  }
  void TruncateStack(uint32_t Height);
  // A jump that leaves a try statement of the running activation first runs
  // that statement's finally block (LeaveFrames).
  void JumpTo(uint32_t Target) {
    if (FrameOfCurrentActivation()) [[unlikely]] {
      const TKeTryFrame& F = Exec.FTryFrames.back();
      if ((Target < F.StartPos || Target >= F.EndPos) && LeaveFrames(Target, false)) return;
    }
    Exec.FCurrentPosition = Target;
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
  [[gnu::cold]] bool HostThrew(uint32_t Height, const char* What);
  bool CallScript(TKeProcRec* P);
  // `S := S + X` (appendsites.cpp): D (the temporary) += Src in D's own
  // buffer, when the site's shape holds at run time; false: nothing was done.
  bool AppendInPlace(uint32_t At, TKeValue* D, TKeValue* Src);
  // A chain's start or end site (appendsites.cpp): true when it did the
  // CALC's work (or raised its failure, AppendRaised set); false: the CALC
  // goes on the plain way.
  bool AppendChain(const TKeAppendSite& Site, TKeValue* D, TKeValue* Src);
  // Releases the heads of every chain record.
  void DropAppendChains();

  // ---- The decoded loop (fastloop.cpp) ----
  // Runs the decoded form while nothing watches each instruction; returns
  // when the run ends or a hook is set. Instructions it does not decode, and
  // every case its steps do not take, run through the opcode functions.
  void FastLoop();
  TKeValue* FastOperand(const TKeFastOperand& O);
  TKeValue* FastElement(const TKeFastOperand& O);
  int FastTemp(const TKeFastInsn* I, TKeValue*& D);
  int TempUse(const TKeFastInsn* I, const uint32_t* Temp, TKeValue*& D);
  bool TempLoad(const TKeFastOperand& O, const TKeTypeRec* Type, uint32_t& Out);
  bool TempOperand(const TKeFastOperand& O, uint32_t& Out);
  bool LeafValue(const TKeFastOperand& Y, const TKeTypeRec* Type, const TKeFastInsn* J, const TKeFastInsn* End,
                 uint32_t& Acc);
  bool FreshTop(uint32_t Ref) const;

  // ---- CALC and COMPARE (calc.cpp): each raises its error and answers false ----
  bool DoCalc(TKeValue* Dest, TKeValue* Src, uint8_t Op);
  bool DoBooleanCalc(TKeValue* Left, TKeValue* Right, TKeValue* Into, uint8_t Op);

  // ---- Try frames (tryframes.cpp) ----
  bool OpPushTry();
  bool OpEndTry();
  // Hands the recorded error to the innermost frame that can take it, or
  // ends the run (isPaused).
  void RaisePending();
  // Frames of the running activation (innermost last) that a jump to Target
  // (or, with IsReturn, a return) leaves: the innermost one with a finally
  // block left runs it first (true, the position set); those without are
  // discarded.
  bool LeaveFrames(uint32_t Target, bool IsReturn);
  bool CloseFrame();
  void RestoreHandledError();
  bool FrameOfCurrentActivation() const {
    return !Exec.FTryFrames.empty() && Exec.FTryFrames.back().StackBase == Exec.FCurrStackBase &&
           Exec.FTryFrames.back().Owner == Exec.FCurrProc;
  }

  // ---- Run control (run.cpp) ----
  struct TKeSavedRun;
  bool RunScript();
  bool RunProc(TKeList* Params, uint32_t ProcNo);
  void ReleaseStack();
  void StopRun();
  bool PushRunProcEntries(TKeList* Params, uint32_t N, TKeValue* Boundary);
  void SaveRun(TKeSavedRun& S);
  void RestoreRun(TKeSavedRun& S, bool WithErrorState);

  // ---- Errors (errors.cpp) ----
  void RaiseError(TKeException Code, std::string_view Param = {}) { Exec.RaiseError(Code, Param); }
  TKeValue* CreateValue(TKeTypeRec* Type) { return kest::CreateValue(Exec.FMemoryManager, Type); }
  void DestroyValue(TKeValue* V) { kest::DestroyValue(Exec.FMemoryManager, V); }

 private:
  TKestExec& Exec;
};

}  // namespace kest::detail
