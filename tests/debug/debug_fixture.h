// Shared fixture of the debug executor tests: debug information written
// record by record, a small module with statement marks, and callbacks that
// record what the host sees and drive it like a debugger's user.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debug/kest_debug_exec.h"
#include "tests/support/kasm.h"

namespace kest {

namespace debug_test {

// Debug information bytes, as the compiler lays them out.
class TDebugData {
 public:
  // Kind 0 or 1: a name list.
  TDebugData& Names(uint8_t Kind, std::initializer_list<std::string_view> List) {
    U8(Kind);
    NameList(List);
    return *this;
  }
  // Kind 2 or 3: a procedure number and a name list.
  TDebugData& ProcNames(uint8_t Kind, uint32_t ProcNo, std::initializer_list<std::string_view> List) {
    U8(Kind);
    U32(ProcNo);
    NameList(List);
    return *this;
  }
  // Kind 4: one statement start.
  TDebugData& Pos(uint32_t ProcNo, uint32_t Code, uint32_t Source) {
    U8(4);
    U32(ProcNo);
    U32(Code);
    U32(Source);
    return *this;
  }
  TDebugData& Raw(std::string_view Bytes) {
    FBytes.append(Bytes);
    return *this;
  }
  const std::string& Bytes() const { return FBytes; }

 private:
  void U8(uint8_t B) { FBytes.push_back(static_cast<char>(B)); }
  void U32(uint32_t V) {
    for (int I = 0; I < 4; ++I) U8(static_cast<uint8_t>(V >> (8 * I)));
  }
  void NameList(std::initializer_list<std::string_view> List) {
    for (std::string_view N : List) {
      FBytes.append(N);
      U8(1);
    }
    U8(0);
  }
  std::string FBytes;
};

using THostFn = std::function<bool(TKestDebugExec* Caller, TKeList* Stack)>;

inline bool HostTrampoline(TKestExec* Caller, TKeProcRec* Proc, TKeList*, TKeList* Stack) {
  return (*static_cast<THostFn*>(Proc->Ext1))(static_cast<TKestDebugExec*>(Caller), Stack);
}

// One hold as the idle callback saw it on its first call.
struct THeld {
  uint32_t SourcePos;
  int32_t G0;  // global 0 at that moment: tells which statements have run
};

class TDebugTest : public ::testing::Test {
 protected:
  kasm::Module M;
  const uint32_t tS32 = M.AddType(btS32);
  const uint32_t G0 = M.AddVar(tS32);
  const uint32_t G1 = M.AddVar(tS32);
  const uint32_t G2 = M.AddVar(tS32);
  std::vector<std::unique_ptr<THostFn>> FHostFns;  // before E: outlives it
  std::unique_ptr<TKestDebugExec> E = std::make_unique<TKestDebugExec>();
  TDebugData D;  // the statement marks of the program built

  // What the host saw: every OnSourceLine position, every hold.
  std::vector<uint32_t> Lines;
  std::vector<THeld> Held;
  // Run at each OnSourceLine call (after it was recorded).
  std::function<void(uint32_t)> LineAction;
  // Each hold takes the next command (it must end the hold); none left: Resume.
  std::deque<std::function<void()>> Commands;
  uint32_t IdleCalls = 0;

  TDebugTest() { E->SetResetVarsAfterRun(false); }

  // Marks a statement of source offset Src starting at P's current position.
  kasm::Proc& Stmt(kasm::Proc& P, uint32_t Src) {
    D.Pos(P.No(), P.Here(), Src);
    return P;
  }

  kasm::Operand Int(int32_t X) const { return kasm::ConstS32(tS32, X); }

  // main (0): 10: G0 := 1; 20: P; 30: G1 := G0; RET
  // P (1):   100: G0 := G0 + 10; 110: G0 := G0 + 100; RET
  void BuildCallProgram() {
    kasm::Proc& Main = M.AddProc();
    M.SetMain(Main.No());
    kasm::Proc& P = M.AddProc();
    Stmt(Main, 10).Assign(kasm::Var(G0), Int(1));
    Stmt(Main, 20).Call(P.No());
    Stmt(Main, 30).Assign(kasm::Var(G1), kasm::Var(G0));
    Main.Ret();
    Stmt(P, 100).Calc(0, kasm::Var(G0), Int(10));
    Stmt(P, 110).Calc(0, kasm::Var(G0), Int(100));
    P.Ret();
  }

  // Registers Fn under Name and adds an external procedure importing it.
  uint32_t Host(const std::string& Name, THostFn Fn) {
    FHostFns.push_back(std::make_unique<THostFn>(std::move(Fn)));
    E->RegisterFunctionName(Name, HostTrampoline, FHostFns.back().get());
    return M.AddExternal(Name);
  }

  // Loads the module and the debug information, installs the recorders.
  void Load(bool WithIdle = true) {
    ASSERT_TRUE(E->LoadData(M.Build())) << "load error " << int(E->ExceptionCode());
    E->LoadDebugData(D.Bytes());
    E->SetUserData(this);
    E->SetOnSourceLine(RecordLine);
    if (WithIdle) E->SetOnIdleCall(RecordIdle);
  }

  int32_t GInt(uint32_t VarNo) const { return E->GetVarNo(VarNo)->S32; }

  std::vector<uint32_t> HeldAt() const {
    std::vector<uint32_t> R;
    for (const THeld& H : Held) R.push_back(H.SourcePos);
    return R;
  }

 private:
  static TDebugTest* Self(TKestDebugExec* S) { return static_cast<TDebugTest*>(S->UserData()); }

  static void RecordLine(TKestDebugExec* S, uint32_t Position) {
    TDebugTest* T = Self(S);
    T->Lines.push_back(Position);
    if (T->LineAction) T->LineAction(Position);
  }

  static void RecordIdle(TKestDebugExec* S) {
    TDebugTest* T = Self(S);
    if (++T->IdleCalls > 100) {  // a command that does not end its hold
      ADD_FAILURE() << "hold never ends";
      S->Stop();
      return;
    }
    T->Held.push_back(THeld{S->CurrentSourcePos(), T->GInt(T->G0)});
    if (T->Commands.empty()) {
      S->Resume();
      return;
    }
    auto Cmd = std::move(T->Commands.front());
    T->Commands.pop_front();
    Cmd();
  }
};

}  // namespace debug_test

}  // namespace kest
