// Compiler benchmark: source lines per second on a generated program of
// about 10,000 lines, mostly declarations (constants, record types, global
// variables, small routines) with a main block that uses some of them.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/kest_compiler.h"
#include "stdlib/kest_stdlib.h"

using namespace kest;

namespace {

struct TGenerated {
  std::string Text;
  int64_t Lines = 0;
};

void AddLine(TGenerated& G, const std::string& Line) {
  G.Text += Line;
  G.Text += '\n';
  ++G.Lines;
}

// N groups of 21 lines each: a constant, a record type, two variables and a
// function with a local variable, a loop and a branch.
TGenerated GenerateProgram(int Groups) {
  TGenerated G;
  AddLine(G, "program Generated;");
  for (int I = 0; I < Groups; ++I) {
    const std::string N = std::to_string(I);
    AddLine(G, "const");
    AddLine(G, "  Limit" + N + " = " + std::to_string(I * 3 + 1) + ";");
    AddLine(G, "type");
    AddLine(G, "  TRec" + N + " = record");
    AddLine(G, "    X: Integer;");
    AddLine(G, "    Y: Integer;");
    AddLine(G, "    Name: string;");
    AddLine(G, "  end;");
    AddLine(G, "var");
    AddLine(G, "  Rec" + N + ": TRec" + N + ";");
    AddLine(G, "  Count" + N + ": Integer;");
    AddLine(G, "function Work" + N + "(A: Integer; S: string): Integer;");
    AddLine(G, "var I: Integer;");
    AddLine(G, "begin");
    AddLine(G, "  Result := Length(S);");
    AddLine(G, "  for I := 1 to Limit" + N + " do");
    AddLine(G, "    Result := Result + A * I;");
    AddLine(G, "  if Result > 1000 then Result := Result mod 1000");
    AddLine(G, "  else Result := Result + Rec" + N + ".X;");
    AddLine(G, "end;");
    AddLine(G, "");
  }
  AddLine(G, "begin");
  for (int I = 0; I < Groups; I += 50) {
    const std::string N = std::to_string(I);
    AddLine(G, "  Count" + N + " := Work" + N + "(" + N + ", 'x');");
  }
  AddLine(G, "end.");
  return G;
}

void BM_CompileDeclarations(benchmark::State& State) {
  const TGenerated G = GenerateProgram(static_cast<int>(State.range(0)));
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = [](TKestPascalCompiler* C, const std::string& Unit) {
    return Unit == "SYSTEM" && RegisterStandardDeclarations(*C);
  };
  std::string Module;
  for (auto _ : State) {
    if (!Compiler.Compile(G.Text)) {
      State.SkipWithError("the generated program does not compile");
      return;
    }
    Compiler.GetOutput(Module);
    benchmark::DoNotOptimize(Module.data());
  }
  State.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(G.Lines) * State.iterations(), benchmark::Counter::kIsRate);
  State.SetLabel(std::to_string(G.Lines) + " lines");
}
BENCHMARK(BM_CompileDeclarations)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
