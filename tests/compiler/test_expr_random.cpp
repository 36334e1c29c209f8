// Seeded random integer expressions, compiled and run, against a reference
// evaluator of the same rules: 32-bit wrap-around, division truncating
// toward zero, MOD with the sign of the left operand, logical shifts,
// logical NOT, and precedence (* div mod shl shr and) over (+ - or xor).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/compiler/expr_fixture.h"

using namespace kest;

namespace {

struct TGen {
  std::mt19937 R;
  int32_t I, J, K;  // the variables' values

  explicit TGen(uint32_t Seed) : R(Seed) {
    I = Pick(-1000, 1000);
    J = Pick(-50, 50);
    K = Pick(1, 100000);
  }
  int32_t Pick(int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(R); }

  // Operators with their precedence level (0 binds tighter).
  static constexpr const char* kOps[] = {"*", "div", "mod", "shl", "shr", "and", "+", "-", "or", "xor"};
  static int Level(int Op) { return Op < 6 ? 0 : 1; }

  static int32_t Apply(int Op, int32_t A, int32_t B) {
    const uint32_t UA = static_cast<uint32_t>(A), UB = static_cast<uint32_t>(B);
    switch (Op) {
      case 0: return static_cast<int32_t>(UA * UB);
      case 1: return A / B;  // B is a positive constant
      case 2: return A % B;
      case 3: return static_cast<int32_t>(UA << (UB & 31));
      case 4: return static_cast<int32_t>(UA >> (UB & 31));
      case 5: return A & B;
      case 6: return static_cast<int32_t>(UA + UB);
      case 7: return static_cast<int32_t>(UA - UB);
      case 8: return A | B;
      default: return A ^ B;
    }
  }

  // Text of a random expression at nesting Depth, its value, and its level
  // (2 for an operand, which needs no parentheses).
  std::string Expr(int Depth, int32_t& Value, int& Lvl) {
    const int Kind = Pick(0, 99);
    Lvl = 2;
    if (Depth > 3 || Kind < 30) {
      switch (Pick(0, 3)) {
        case 0: Value = I; return "i";
        case 1: Value = J; return "j";
        case 2: Value = K; return "k";
        default: Value = Pick(0, 3000); return std::to_string(Value);
      }
    }
    int SubLvl;
    int32_t A, B;
    if (Kind < 45) {
      const bool Not = Kind < 38;
      const std::string S = Expr(Depth + 1, A, SubLvl);
      Value = Not ? (A == 0 ? 1 : 0) : static_cast<int32_t>(0u - static_cast<uint32_t>(A));
      return std::string(Not ? "not (" : "-(") + S + ")";
    }
    const int Op = Pick(0, 9);
    Lvl = Level(Op);
    std::string L = Expr(Depth + 1, A, SubLvl);
    if (SubLvl < 2 && SubLvl > Lvl) L = "(" + L + ")";
    std::string Rt;
    if (Op == 1 || Op == 2) {
      B = Pick(1, 97);
      Rt = std::to_string(B);
    } else if (Op == 3 || Op == 4) {
      B = Pick(0, 31);
      Rt = std::to_string(B);
    } else {
      Rt = Expr(Depth + 1, B, SubLvl);
      if (SubLvl < 2 && SubLvl >= Lvl) Rt = "(" + Rt + ")";  // left-associative
    }
    Value = Apply(Op, A, B);
    return L + " " + kOps[Op] + " " + Rt;
  }
};

TEST(ExpressionRandom, IntegerExpressionsMatchTheReferenceEvaluator) {
  for (uint32_t Seed = 1; Seed <= 40; ++Seed) {
    TGen G(Seed);
    std::string Text = "var i, j, k, x: Integer; begin i := " + std::to_string(G.I) + "; j := " + std::to_string(G.J) +
                       "; k := " + std::to_string(G.K) + ";\n";
    std::string Want;
    for (int N = 0; N < 25; ++N) {
      int32_t V;
      int Lvl;
      Text += "x := " + G.Expr(0, V, Lvl) + "; Writeln(IntToStr(x));\n";
      Want += std::to_string(V) + "\n";
    }
    Text += "end.";
    const etest::TRun R = etest::Run(Text);
    ASSERT_TRUE(R.Compiled) << Text << "\n" << MessageToString(R.Error);
    EXPECT_EQ(R.Output, Want) << Text;
  }
}

}  // namespace
