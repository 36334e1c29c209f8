// Crafted modules against the class layer: every byte flip and every cut of
// a module that uses host classes either fails to load or runs to an end
// (an error at worst); the sanitizer build sees no bad memory access.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "hostlib/kest_hostlib.h"
#include "tests/classes/runtime_fixture.h"

using namespace kest;

namespace {

const char* kScript =
    "var L: TStringList; C, D: TComponent; M: TMemoryStream; S: string; I: Integer;\n"
    "procedure Changed(Sender: TObject); begin I := I + TStringList(Sender).Count; end;\n"
    "begin\n"
    "  L := TStringList.Create; L.OnChange := @Changed; L.Add('b'); L.Sorted := True;\n"
    "  C := TComponent.Create(nil); D := TComponent.Create(C); C.Name := 'c';\n"
    "  if C.FindComponent('x') = nil then D := TComponent(C.Components[0]);\n"
    "  M := TMemoryStream.Create; S := 'abc'; M.Write(S, 3); M.Position := 0; M.Read(S, 2);\n"
    "  L.Values['k'] := S; L.Free; M.Free; C := nil;\n"
    "end.";

// Stops a run after a bounded number of instructions (a flipped jump may
// loop for ever).
uint32_t GSteps = 0;
void StepLimit(TKestExec* E) {
  if (++GSteps > 20000) E->Stop();
}

void RunMutant(const std::string& Module) {
  ctest::TClassHost H;
  if (!H.Exec.LoadData(Module)) {
    EXPECT_NE(H.Exec.ExceptionCode(), ErNoError);
    return;
  }
  GSteps = 0;
  H.Exec.SetOnRunLine(StepLimit);
  H.Exec.RunScript();
  H.Exec.Clear();
}

TEST(CraftedClassModules, ByteFlipsAndCutsNeverReachHostMemory) {
  const std::string Module = ctest::CompileClasses(kScript);
  ASSERT_FALSE(Module.empty());
  {
    ctest::TClassHost H;
    ASSERT_TRUE(H.Exec.LoadData(Module));
    EXPECT_EQ(H.Run(), ErNoError) << int(H.Exec.ExceptionCode());
  }
  const size_t Live = LiveObjectCount();
  std::mt19937 Rng(20261220);
  for (int N = 0; N < 400; ++N) {
    std::string M = Module;
    const size_t At = std::uniform_int_distribution<size_t>(0, M.size() - 1)(Rng);
    M[At] = static_cast<char>(M[At] ^ (1 << std::uniform_int_distribution<int>(0, 7)(Rng)));
    RunMutant(M);
  }
  for (size_t Cut = 0; Cut < Module.size(); Cut += 7) RunMutant(Module.substr(0, Cut));
  EXPECT_EQ(LiveObjectCount(), Live);  // whatever ran, Clear freed what it made
}

}  // namespace
