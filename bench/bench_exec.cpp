// Executor benchmarks: value allocation and release per cell, array element
// storage, and the interpreter's instructions per second on a hand-assembled
// loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "exec/kest_exec.h"
#include "tests/support/kasm.h"

using namespace kest;

namespace {

// One value created and destroyed while another keeps its page alive (an
// empty page goes back to the heap at once, so without it every iteration
// would allocate a page).
void BM_ValueCreateDestroy(benchmark::State& State) {
  TKeVariantMemoryManager MM;
  TKeTypeRec Type(static_cast<uint8_t>(State.range(0)));
  TKeValue* Keeper = CreateValue(MM, &Type);
  for (auto _ : State) {
    TKeValue* V = CreateValue(MM, &Type);
    benchmark::DoNotOptimize(V);
    DestroyValue(MM, V);
  }
  DestroyValue(MM, Keeper);
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_ValueCreateDestroy)->Arg(btS32)->Arg(btString)->Arg(btVariant);

// 1,000 live values allocated and released in bulk: page creation and release.
void BM_ValueBulk(benchmark::State& State) {
  TKeVariantMemoryManager MM;
  TKeTypeRec Type(btS32);
  std::vector<TKeValue*> Live(1000);
  for (auto _ : State) {
    for (auto& V : Live) V = CreateValue(MM, &Type);
    for (auto* V : Live) DestroyValue(MM, V);
  }
  State.SetItemsProcessed(State.iterations() * 1000);
}
BENCHMARK(BM_ValueBulk);

// SetArrayLength to N elements and back to 0: element storage made and
// released in bulk (one run of cells per 8,192 elements).
void BM_ArrayGrowRelease(benchmark::State& State) {
  TKeVariantMemoryManager MM;
  TKeTypeRec Elem(btS32), Arr(btArray);
  Arr.ElementType = &Elem;
  TKeValue* A = CreateValue(MM, &Arr);
  const auto N = static_cast<uint32_t>(State.range(0));
  for (auto _ : State) {
    SetArrayLength(MM, A, N);
    SetArrayLength(MM, A, 0);
  }
  DestroyValue(MM, A);
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_ArrayGrowRelease)->Arg(1000)->Arg(500000);

// Reading every element of an array in order, as an indexed loop does: the
// cost of reaching the cells. The array is made after the manager's pages
// were churned (values made and freed in a scattered order), as in a script
// that has run for a while.
void BM_ArraySequentialRead(benchmark::State& State) {
  TKeVariantMemoryManager MM;
  TKeTypeRec Elem(btS32), Arr(btArray);
  Arr.ElementType = &Elem;
  std::vector<TKeValue*> Churn(200000);
  for (auto& V : Churn) V = CreateValue(MM, &Elem);
  for (size_t I = 0; I < Churn.size(); I += 2) DestroyValue(MM, Churn[I]);
  TKeValue* A = CreateValue(MM, &Arr);
  const auto N = static_cast<uint32_t>(State.range(0));
  SetArrayLength(MM, A, N);
  TKeValue* const* Items = A->Block->Items();
  for (uint32_t I = 0; I < N; ++I) Items[I]->S32 = static_cast<int32_t>(I);
  for (auto _ : State) {
    int64_t Sum = 0;
    for (uint32_t I = 0; I < N; ++I) Sum += Items[I]->Base == btS32 ? Items[I]->S32 : 0;
    benchmark::DoNotOptimize(Sum);
  }
  DestroyValue(MM, A);
  for (size_t I = 1; I < Churn.size(); I += 2) DestroyValue(MM, Churn[I]);
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_ArraySequentialRead)->Arg(500000);

// i := 0; repeat i := i + 1; flag := i < N; until not flag — four
// instructions an iteration: CALC, COMPARE, COND_NOT_GOTO, GOTO.
std::string LoopModule(int32_t N) {
  kasm::Module M;
  uint32_t S32 = M.AddType(btS32);
  uint32_t U32 = M.AddType(btU32);
  uint32_t I = M.AddVar(S32);
  uint32_t Flag = M.AddVar(U32);
  kasm::Proc& Main = M.AddProc();
  Main.Assign(kasm::Var(I), kasm::ConstS32(S32, 0))
      .Label("top")
      .Calc(coAdd, kasm::Var(I), kasm::ConstS32(S32, 1))
      .Compare(cmLT, kasm::Var(Flag), kasm::Var(I), kasm::ConstS32(S32, N))
      .CondNotGoto("done", kasm::Var(Flag))
      .Goto("top")
      .Label("done")
      .Ret();
  M.SetMain(Main.No());
  return M.Build();
}

void BM_InterpreterLoop(benchmark::State& State) {
  const int32_t N = static_cast<int32_t>(State.range(0));
  std::string Module = LoopModule(N);
  TKestExec Exec;
  if (!Exec.LoadData(Module)) {
    State.SkipWithError("module does not load");
    return;
  }
  for (auto _ : State) {
    Exec.RunScript();
    if (Exec.ExceptionCode() != ErNoError) {
      State.SkipWithError("run failed");
      return;
    }
  }
  State.SetItemsProcessed(State.iterations() * int64_t(N) * 4);  // instructions
  State.SetLabel("items = instructions");
}
BENCHMARK(BM_InterpreterLoop)->Arg(100000);

}  // namespace
