// The fuzz targets' harness in the suite: bounded randomized mutation of
// valid modules (every mutant either fails to load with an error or loads
// and runs to an end: normal, error or a budget, with no crash and no
// sanitizer report), and the budgets that keep every fuzz run short.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>

#include "exec/kest_exec.h"
#include "tests/fuzz/fuzz_host.h"
#include "tests/fuzz/module_seeds.h"

using namespace kest;

// No single request for memory of this test may pass four times the fuzz
// runs' memory budget: a routine that builds a huge result before the
// budget sees it takes the memory the budget is there to protect.
void* operator new(std::size_t Size) {
  if (Size > 4 * kFuzzMemoryLimit) throw std::bad_alloc();
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }

namespace {

std::string Mutate(const std::string& Seed, std::mt19937& Rng) {
  std::string M = Seed;
  int Edits = 1 + static_cast<int>(Rng() % 4);
  for (int E = 0; E < Edits && !M.empty(); ++E) {
    size_t At = Rng() % M.size();
    switch (Rng() % 5) {
      case 0: M[At] = static_cast<char>(Rng()); break;                        // any byte
      case 1: M[At] = static_cast<char>(M[At] ^ (1u << (Rng() % 8))); break;  // one bit
      case 2: M.resize(At); break;                                            // truncate
      case 3: M.insert(At, 1, static_cast<char>(Rng())); break;               // insert
      case 4: {                                                               // a boundary u32
        static const uint32_t Nasty[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x40000000, 0x60000000, 0x5FFFFFFF};
        uint32_t V = Nasty[Rng() % 8];
        if (At + 4 <= M.size()) std::memcpy(&M[At], &V, 4);
        break;
      }
    }
  }
  return M;
}

TEST(ModuleFuzz, SeedsLoadAndRun) {
  for (const std::string& Seed : FuzzSeedModules()) EXPECT_TRUE(RunBounded(Seed).Loaded);
}

// The fuzz targets' seeds: every golden script and example that compiles
// must give a module that loads with the fuzz host (the standard library
// bound), or the fuzzers would explore little past the loader.
TEST(ModuleFuzz, ModulesOfTheGoldenScriptsLoadInTheFuzzHost) {
  namespace fs = std::filesystem;
  int Compiled = 0;
  for (const char* Dir : {"tests/scripts", "examples"})
    for (const auto& E : fs::recursive_directory_iterator(fs::path(KEST3_SOURCE_DIR) / Dir)) {
      if (E.path().extension() != ".kest3") continue;
      std::ifstream F(E.path(), std::ios::binary);
      const std::string Source((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
      std::string Module;
      if (!CompileForFuzz(Source, Module)) continue;
      ++Compiled;
      EXPECT_TRUE(RunBounded(Module, 1000000).Loaded) << E.path();
    }
  EXPECT_GT(Compiled, 10);
}

TEST(ModuleFuzz, MutatedModulesNeverCrash) {
  std::mt19937 Rng(20261220);  // seeded: every run tries the same mutants
  auto Seeds = FuzzSeedModules();
  int Loaded = 0;
  for (int I = 0; I < 6000; ++I) {
    std::string M = Mutate(Seeds[I % Seeds.size()], Rng);
    Loaded += RunBounded(M, 2000).Loaded;
  }
  EXPECT_GT(Loaded, 0);  // the mutants reach the interpreter, not just the header check
}

TEST(ModuleFuzz, EveryTruncatedPrefixFailsCleanly) {
  for (const std::string& Seed : FuzzSeedModules())
    for (size_t Len = 0; Len < Seed.size(); ++Len) {
      TKestExec Exec;
      Exec.RegisterFunctionName("WRITELN", [](TKestExec*, TKeProcRec*, TKeList*, TKeList*) { return true; });
      if (Exec.LoadData(Seed.substr(0, Len))) continue;  // the code blocks may be cut without harm
      EXPECT_NE(Exec.ExceptionCode(), ErNoError) << Len;
      EXPECT_EQ(Exec.Status(), isNotLoaded) << Len;
    }
}

// Runaway scripts end on a budget with erLimitExceeded, at once: a loop
// without end, and memory bombs that are refused before the memory is taken.
TEST(ModuleFuzz, BudgetsEndRunawayScripts) {
  struct TCase {
    const char* Source;
    const char* Limit;
  };
  const TCase Cases[] = {
      {"begin while True do ; end.", "steps"},
      {"var I: Integer; begin repeat I := I + 1; until I < 0; end.", "steps"},
      {"procedure P(N: Integer); begin if N > 0 then P(N - 1); end;\n"
       "begin while True do P(10); end.",
       "steps"},
      {"var S: string; I: Integer; begin S := 'ab'; for I := 1 to 40 do S := S + S; end.", "memory"},
      {"var A: array of Integer; begin SetArrayLength(A, 2000000000); end.", "memory"},
      {"type TR = record A: Integer; B: string; C: Double; end;\n"
       "var A: array of TR; begin SetArrayLength(A, 1000000000); end.",
       "memory"},
      {"var S: string; begin S := StringOfChar('x', 2000000000); end.", "memory"},
      {"var S: string; begin SetLength(S, 2000000000); end.", "memory"},
      {"var S: string; begin S := Padl('x', 2000000000); end.", "memory"},
      {"var S: string; begin S := Padr('x', 1000000000); end.", "memory"},
  };
  for (const TCase& K : Cases) {
    std::string Module;
    ASSERT_TRUE(CompileForFuzz(K.Source, Module)) << K.Source;
    const TFuzzOutcome Out = RunBounded(Module);
    EXPECT_TRUE(Out.Loaded) << K.Source;
    EXPECT_EQ(Out.Code, erLimitExceeded) << K.Source << "\n" << ErrorToString(Out.Code, Out.Param);
    EXPECT_EQ(Out.Param, K.Limit) << K.Source;
  }
}

}  // namespace
