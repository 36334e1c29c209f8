// The script benchmarks of bench/scripts/ run inside the process on a plain
// executor: the interpreter's own time, without process start, compilation
// or the debug executor the runner uses. Writeln output is kept and checked
// to be non-empty once, so a program that failed to run does not count.
// Each program is first run once with a per-instruction hook that counts the
// script instructions it executes: the counters show that count and the
// time per script instruction.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compiler/kest_compiler.h"
#include "exec/kest_exec.h"
#include "stdlib/kest_stdlib.h"

using namespace kest;

#ifndef KEST3_BENCH_SCRIPTS
#error "KEST3_BENCH_SCRIPTS must name the folder of the benchmark scripts"
#endif

namespace {

std::string GOutput;
uint64_t GExecuted = 0;

void CountInstruction(TKestExec*) { ++GExecuted; }

bool BenchWriteln(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  GOutput += GetString(Stack, Stack->Count() - 1);
  GOutput += '\n';
  return true;
}

bool CompileScript(const std::string& Name, std::string& Module) {
  std::ifstream In(std::string(KEST3_BENCH_SCRIPTS) + "/" + Name + ".kest3", std::ios::binary);
  if (!In) return false;
  std::stringstream Text;
  Text << In.rdbuf();
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = [](TKestPascalCompiler* C, const std::string& Unit) {
    if (Unit != "SYSTEM" || !RegisterStandardDeclarations(*C)) return false;
    C->AddFunction("procedure Writeln(s: string);");
    return true;
  };
  if (!Compiler.Compile(Text.str())) return false;
  Compiler.GetOutput(Module);
  return true;
}

void BM_Script(benchmark::State& State, const std::string& Name) {
  std::string Module;
  if (!CompileScript(Name, Module)) {
    State.SkipWithError("the script does not compile");
    return;
  }
  TKestExec Exec;
  Exec.RegisterFunctionName("WRITELN", BenchWriteln);
  RegisterStandardLibrary(Exec);
  if (!Exec.LoadData(Module)) {
    State.SkipWithError("the module does not load");
    return;
  }
  GExecuted = 0;
  Exec.SetOnRunLine(CountInstruction);
  Exec.RunScript();
  Exec.SetOnRunLine(nullptr);
  const uint64_t Executed = GExecuted;
  for (auto _ : State) {
    GOutput.clear();
    Exec.RunScript();
    if (Exec.ExceptionCode() != ErNoError || GOutput.empty()) {
      State.SkipWithError("the script failed");
      return;
    }
  }
  State.SetLabel(GOutput.substr(0, GOutput.size() - 1));
  State.counters["instructions"] = static_cast<double>(Executed);
  // Seconds per script instruction (shown as ns with the time unit).
  State.counters["per_instruction"] = benchmark::Counter(
      static_cast<double>(Executed), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_Script, loop, std::string("loop"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, fib, std::string("fib"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, strings, std::string("strings"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, arrays, std::string("arrays"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, sieve, std::string("sieve"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, bubble, std::string("bubble"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, records, std::string("records"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, strbuild, std::string("strbuild"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, strchain, std::string("strchain"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, variants, std::string("variants"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, calls, std::string("calls"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Script, fields, std::string("fields"))->Unit(benchmark::kMillisecond);

}  // namespace
