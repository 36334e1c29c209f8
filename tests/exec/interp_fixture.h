// Shared fixture of the interpreter tests: a module with one type of each
// base type, helpers to add globals and host routines, and an executor to
// load and run it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exec/kest_exec.h"
#include "tests/support/kasm.h"

namespace kest {

namespace interp_test {

// A host routine as a closure (tests register them through Ext1).
using THostFn = std::function<bool(TKestExec* Caller, TKeList* Stack)>;

inline bool HostTrampoline(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  return (*static_cast<THostFn*>(Proc->Ext1))(Caller, Stack);
}

// The value at position I from the top of a host routine's stack (0: top).
inline TKeValue* FromTop(TKeList* Stack, uint32_t I) {
  return static_cast<TKeValue*>(Stack->GetItem(Stack->Count() - 1 - I));
}

class TKeInterpTest : public ::testing::Test {
 public:  // table fixtures build code through these
  kasm::Module M;
  uint32_t tU8, tS8, tU16, tS16, tU32, tS32, tSingle, tDouble, tExtended, tString, tPointer, tPChar, tResource,
      tVariant, tS64;
  std::unique_ptr<TKestExec> E = std::make_unique<TKestExec>();
  std::vector<std::unique_ptr<THostFn>> FHostFns;
  kasm::Proc* FMain = nullptr;

  TKeInterpTest() {
    tU8 = M.AddType(btU8);
    tS8 = M.AddType(btS8);
    tU16 = M.AddType(btU16);
    tS16 = M.AddType(btS16);
    tU32 = M.AddType(btU32);
    tS32 = M.AddType(btS32);
    tSingle = M.AddType(btSingle);
    tDouble = M.AddType(btDouble);
    tExtended = M.AddType(btExtended);
    tString = M.AddType(btString);
    tPointer = M.AddType(btPointer);
    tPChar = M.AddType(btPChar);
    tResource = M.AddType(btResourcePointer);
    tVariant = M.AddType(btVariant);
    tS64 = M.AddType(btS64);
    E->SetResetVarsAfterRun(false);  // tests read the globals after the run
    // The suite runs once per loop: the decoded one (default) and, with this
    // set, the instruction loop.
    if (std::getenv("KEST3_TEST_INSTRUCTION_LOOP")) E->SetDecodedForm(false);
  }

  // The main procedure (created on first use, so that procedure numbers of a
  // test start where it wants them).
  kasm::Proc& Main() {
    if (!FMain) {
      FMain = &M.AddProc();
      M.SetMain(FMain->No());
    }
    return *FMain;
  }

  // Registers Fn under Name and adds an external procedure importing it.
  uint32_t Host(const std::string& Name, THostFn Fn) {
    FHostFns.push_back(std::make_unique<THostFn>(std::move(Fn)));
    E->RegisterFunctionName(Name, HostTrampoline, FHostFns.back().get());
    return M.AddExternal(Name);
  }

  // A host routine that stores ExceptionCode into its result slot (the top).
  uint32_t HostExceptionType() {
    return Host("EXCEPTIONTYPE", [](TKestExec* C, TKeList* S) {
      FromTop(S, 0)->U32 = C->ExceptionCode();
      return true;
    });
  }

  // A host routine that raises Code (with Param) and answers true.
  uint32_t HostRaise(const std::string& Name, TKeException Code, std::string Param = "") {
    return Host(Name, [Code, Param](TKestExec* C, TKeList*) {
      C->RaiseError(Code, Param);
      return true;
    });
  }

  void Load() { ASSERT_TRUE(E->LoadData(M.Build())) << "load error " << int(E->ExceptionCode()); }

  // Loads and runs; answers RunScript's result.
  bool Run() {
    if (!E->LoadData(M.Build())) {
      ADD_FAILURE() << "load error " << int(E->ExceptionCode());
      return false;
    }
    return E->RunScript();
  }

  TKeValue* G(uint32_t VarNo) const { return E->GetVarNo(VarNo); }
  int32_t GInt(uint32_t VarNo) const { return G(VarNo)->S32; }
  std::string GStr(uint32_t VarNo) const { return std::string(KeStrView(G(VarNo)->Str)); }

  // Values still allocated (after Stop or a normal end: the globals' cells).
  uint32_t Live() const { return E->MemoryManager().LiveCount(); }
};

// Fixtures whose procedures append letters to the global Trace as they pass,
// so the letters show which blocks ran and in what order; Zero divides.
class TKeTraceTest : public TKeInterpTest {
 protected:
  uint32_t Trace = M.AddVar(tString);
  uint32_t Zero = M.AddVar(tS32);

  void Mark(kasm::Proc& P, const char* Letters) { P.Calc(coAdd, kasm::Var(Trace), kasm::ConstStr(tString, Letters)); }
  void DivideByZero(kasm::Proc& P) { P.Calc(coDiv, kasm::Var(Zero), kasm::ConstS32(tS32, 0)); }
  std::string Traced() const { return GStr(Trace); }
};

}  // namespace interp_test

}  // namespace kest
