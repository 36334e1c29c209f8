/*
 * Compiles a small script against a host routine and a host variable, runs it in the same process
 * and reports a run-time error by source line.
 */
#include <cstdio>

#include "component/kest_component.h"
#include "foundation/codepage.h"

using namespace kest;

void Say(const char* Text) { std::printf("script: %s\n", Text); }

int main() {
  TKest3CompExec Engine;
  Engine.SetOnCompile(CompExecEvent(+[](void*, TKest3CompExec* C) {
    C->AddHostFunction(&Say, "procedure Say(Text: string);");  // a host routine
    C->AddHostVariable("Limit", "Integer");                    // a host variable
  }));
  Engine.Script()->SetText(
      "var I: Integer;\nbegin\n  for I := 1 to Limit do Say('line ' + IntToStr(I));\n"
      "  Say(IntToStr(100 div (Limit - 3)));\nend.");
  if (!Engine.Compile()) {
    for (uint32_t I = 0; I < Engine.MessageCount(); ++I) std::puts(Cp1251ToUtf8(Engine.MessageText(I)).c_str());
    return 1;
  }
  Engine.FindVariable("LIMIT")->S32 = 3;
  if (Engine.Execute()) return 0;
  TKeLineCol At = SourceLineCol(Engine.Script()->Text(), Engine.ErrorSourcePos());
  std::printf("line %u: %s\n", At.Line, Cp1251ToUtf8(Engine.ErrorText()).c_str());
  return 3;
}
