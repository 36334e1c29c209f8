// Helpers for the compiler tests: compile a text, look at its messages and
// outputs, and look at the symbol tables while they still exist.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/kest_compiler.h"
#include "foundation/ketext.h"

namespace kest {

namespace ctest {

struct TResult {
  bool Ok = false;
  std::vector<TKestPascalCompilerMessage> Messages;
  std::string Module;
  std::string Debug;

  // The first error, or null.
  const TKestPascalCompilerMessage* Error() const {
    for (const auto& M : Messages)
      if (M.MessageType == mtError) return &M;
    return nullptr;
  }
  size_t Count(uint8_t Type) const {
    size_t N = 0;
    for (const auto& M : Messages) N += M.MessageType == Type;
    return N;
  }
};

using TSetup = std::function<void(TKestPascalCompiler&)>;

inline TResult Compile(std::string_view Text, const TSetup& Setup = {}) {
  TKestPascalCompiler C;
  if (Setup) Setup(C);
  TResult R;
  R.Ok = C.Compile(Text);
  for (uint32_t I = 0; I < C.MessageCount(); ++I) R.Messages.push_back(*C.GetMessage(I));
  C.GetOutput(R.Module);
  C.GetDebugOutput(R.Debug);
  return R;
}

// Compiles Text and runs Inspect while the symbol tables are complete (from
// the procedure check of "!MAIN"); fails the test when it never runs.
inline TResult Inspect(std::string_view Text, const std::function<void(TKestPascalCompiler&)>& Inspect,
                       const TSetup& Setup = {}) {
  bool Ran = false;
  TResult R = Compile(Text, [&](TKestPascalCompiler& C) {
    if (Setup) Setup(C);
    C.FOnCheckProcedure = [&](TKestPascalCompiler* Sender, TKestProcedure* P, const std::string&) {
      if (P->Name == "!MAIN") {
        Ran = true;
        Inspect(*Sender);
      }
      return true;
    };
  });
  EXPECT_TRUE(Ran) << "the symbol tables were never reached";
  return R;
}

// Offset of the first occurrence of Marker in Text (the test's way of naming
// a position); fails the test when Marker is missing.
inline uint32_t At(std::string_view Text, std::string_view Marker) {
  const size_t P = Text.find(Marker);
  EXPECT_NE(P, std::string_view::npos) << "marker '" << Marker << "' not in text";
  return static_cast<uint32_t>(P);
}

// One failing text: the first error's code and parameter, and its position
// as the first occurrence of Marker (null: the end of the text).
struct TErrorCase {
  const char* Text;
  uint8_t Code;
  const char* Param;
  const char* Marker;
};

inline std::ostream& operator<<(std::ostream& O, const TErrorCase& K) { return O << K.Text; }

inline void ExpectError(const TErrorCase& K, const TSetup& Setup = {}) {
  const TResult R = Compile(K.Text, Setup);
  EXPECT_FALSE(R.Ok) << K.Text;
  ASSERT_NE(R.Error(), nullptr) << K.Text;
  EXPECT_EQ(R.Error()->Code, K.Code) << K.Text << ": " << R.Error()->Param;
  EXPECT_EQ(R.Error()->Param, K.Param) << K.Text;
  const uint32_t Pos = K.Marker ? At(K.Text, K.Marker) : static_cast<uint32_t>(std::string_view(K.Text).size());
  EXPECT_EQ(R.Error()->Position, Pos) << K.Text;
  EXPECT_TRUE(R.Module.empty());
}

inline std::string Hex(std::string_view S) {
  static const char D[] = "0123456789ABCDEF";
  std::string H;
  for (unsigned char C : S) {
    H += D[C >> 4];
    H += D[C & 15];
    H += ' ';
  }
  return H;
}

// Byte-string builders for expected modules.
inline std::string U32(uint32_t V) {
  std::string S;
  AppendU32(S, V);
  return S;
}
inline std::string U8(uint8_t V) { return std::string(1, static_cast<char>(V)); }
inline std::string Str32(std::string_view S) { return U32(static_cast<uint32_t>(S.size())) + std::string(S); }
inline std::string Header(uint32_t Types, uint32_t Procs, uint32_t Vars, uint32_t Main) {
  return std::string("KEST") + U32(17) + U32(Types) + U32(Procs) + U32(Vars) + U32(Main) + U32(0);
}

}  // namespace ctest

}  // namespace kest
