// Variants in both loops, the decoded one and the instruction loop, which
// must agree; each table must also match the one recorded beside this file
// (the answer, or the error code that stopped the run). First comparisons,
// from scripts: every pair of contents, and a Variant against a typed
// variable, through every operator (variant_calc.table). Set
// KEST3_WRITE_VARIANT_TABLE=PATH to write the table the build computes, to
// review a deliberate change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "format/format.h"
#include "tests/exec/interp_fixture.h"
#include "tests/exec/script_host.h"

namespace kest::test {
namespace {

struct TContent {
  const char* Name;
  const char* Type;   // declared type of the variable the content comes from; null: empty Variant
  const char* Value;  // its literal
};

const std::vector<TContent> kContents = {
    {"Integer", "Integer", "2147483600"},
    {"IntegerNeg", "Integer", "-7"},
    {"Int64", "Int64", "5000000000"},
    {"Cardinal", "Cardinal", "4000000000"},
    {"Byte", "Byte", "200"},
    {"Double", "Double", "2.5"},
    {"DoubleBig", "Double", "12345678901.25"},
    {"Single", "Single", "1.5"},
    {"Extended", "Extended", "0.1"},
    {"String", "string", "'ab'"},
    {"Char1", "string", "'c'"},
    {"Empty", nullptr, nullptr},
    {"IntZero", "Integer", "0"},
    {"DoubleZero", "Double", "0"},
};

const std::vector<const char*> kCompareOps = {"=", "<>", "<", ">", "<=", ">="};

std::string Declare(const char* Var, const TContent& C) {
  return C.Type ? std::string(Var) + "src: " + C.Type + "; " : std::string();
}

std::string Fill(const char* Var, const TContent& C) {
  return C.Type ? std::string(Var) + "src := " + C.Value + "; " + Var + " := " + Var + "src; " : std::string();
}

// The script: prints 1 when V op W holds, 0 when not (W a Variant, or a typed
// variable when Typed).
std::string Script(const TContent& L, const TContent& R, const char* Op, bool Typed) {
  std::string S = "var V, W: Variant; " + Declare("V", L) + Declare("W", R) + "\nbegin\n  " + Fill("V", L) +
                  (Typed ? std::string("Wsrc := ") + R.Value + "; " : Fill("W", R)) + "\n";
  const std::string Rhs = Typed ? "Wsrc" : "W";
  return S + "  if V " + Op + " " + Rhs + " then Writeln('1') else Writeln('0');\nend.";
}

std::string RunOne(const std::string& Source, bool Decoded) {
  TScriptExec E;
  E.SetDecodedForm(Decoded);
  std::string Messages;
  const std::string Module = CompileForTest(Source, &Messages);
  if (Module.empty()) return "does not compile";
  if (!E.LoadData(Module)) return "does not load";
  E.RunScript();
  std::string R = E.Output.empty() ? "no result" : E.Output.substr(0, E.Output.size() - 1);
  if (E.ExceptionCode() != ErNoError) R += " error " + std::to_string(static_cast<int>(E.ExceptionCode()));
  return R;
}

// Every row of the table: "<left> <op> <right>[ typed]: <result>".
std::vector<std::string> ComputeTable(std::vector<std::string>& Disagreements) {
  std::vector<std::string> Rows;
  for (const bool Typed : {false, true})
    for (const TContent& L : kContents)
      for (const TContent& R : kContents) {
        if (Typed && !R.Type) continue;
        for (const char* Op : kCompareOps) {
          const std::string Source = Script(L, R, Op, Typed);
          const std::string Decoded = RunOne(Source, true), Stepped = RunOne(Source, false);
          const std::string Key = std::string(L.Name) + " " + Op + " " + R.Name + (Typed ? " typed" : "");
          if (Decoded != Stepped) Disagreements.push_back(Key + ": decoded " + Decoded + ", stepped " + Stepped);
          Rows.push_back(Key + ": " + Stepped);
        }
      }
  return Rows;
}

// Rows must equal the table recorded in tests/exec/File, line for line; with
// the environment variable WriteEnv set to a path, Rows are also written there
// (to review a deliberate change).
void ExpectRecordedTable(const std::vector<std::string>& Rows, const char* WriteEnv, const char* File) {
  if (const char* Out = std::getenv(WriteEnv)) {
    std::ofstream F(Out);
    for (const std::string& R : Rows) F << R << '\n';
  }
  std::ifstream In(std::string(KEST3_SOURCE_DIR "/tests/exec/") + File);
  ASSERT_TRUE(In) << "no " << File;
  std::vector<std::string> Expected;
  for (std::string Line; std::getline(In, Line);) Expected.push_back(Line);
  ASSERT_EQ(Expected.size(), Rows.size());
  for (size_t K = 0; K < Rows.size(); ++K) EXPECT_EQ(Expected[K], Rows[K]);
}

TEST(VariantCalc, EveryContentAndOperatorAsBefore) {
  std::vector<std::string> Disagreements;
  const std::vector<std::string> Rows = ComputeTable(Disagreements);
  for (const std::string& D : Disagreements) ADD_FAILURE() << D;
  ExpectRecordedTable(Rows, "KEST3_WRITE_VARIANT_TABLE", "variant_calc.table");
}

}  // namespace
}  // namespace kest::test

// CALC on a Variant (the compiler rejects Variant arithmetic, so a module is
// assembled): the content of every kind combined with an operand of every
// kind, Variant or typed, by every operator, in both loops.
namespace kest::test {
namespace {

struct TOperand {
  const char* Name;
  std::function<kasm::Operand(interp_test::TKeInterpTest&)> Make;  // null: an empty Variant
};

const std::vector<TOperand> kOperands = {
    {"S32", [](auto& T) { return kasm::ConstS32(T.tS32, 2147483600); }},
    {"S32Neg", [](auto& T) { return kasm::ConstS32(T.tS32, -7); }},
    {"S32Zero", [](auto& T) { return kasm::ConstS32(T.tS32, 0); }},
    {"S64", [](auto& T) { return kasm::ConstS64(T.tS64, 5000000000LL); }},
    {"U32", [](auto& T) { return kasm::ConstU32(T.tU32, 4000000000U); }},
    {"U8", [](auto& T) { return kasm::ConstU8(T.tU8, 200); }},
    {"Double", [](auto& T) { return kasm::ConstDouble(T.tDouble, 2.5); }},
    {"DoubleBig", [](auto& T) { return kasm::ConstDouble(T.tDouble, 1e300); }},
    {"DoubleZero", [](auto& T) { return kasm::ConstDouble(T.tDouble, 0.0); }},
    {"Single", [](auto& T) { return kasm::ConstSingle(T.tSingle, 3e38f); }},
    {"Extended", [](auto& T) { return kasm::ConstExtended(T.tExtended, 0.1L); }},
    {"String", [](auto& T) { return kasm::ConstStr(T.tString, "ab"); }},
    {"Char1", [](auto& T) { return kasm::ConstStr(T.tString, "c"); }},
    {"Empty", nullptr},
};

std::string ShowCell(const TKeValue* V) {
  if (!V) return "null";
  char Buf[64];
  switch (V->Base) {
    case btVariant: return "Variant(" + ShowCell(V->Content) + ")";
    case btU8: return "U8 " + std::to_string(V->U8);
    case btU32: return "U32 " + std::to_string(V->U32);
    case btS32: return "S32 " + std::to_string(static_cast<int32_t>(V->U32));
    case btS64: return "S64 " + std::to_string(V->S64);
    case btSingle: std::snprintf(Buf, sizeof Buf, "Single %.9g", static_cast<double>(V->F32)); return Buf;
    case btDouble: std::snprintf(Buf, sizeof Buf, "Double %.17g", V->F64); return Buf;
    case btExtended: std::snprintf(Buf, sizeof Buf, "Extended %.21Lg", GetExtended(V)); return Buf;
    case btString: {
      std::string Text = "String '";
      for (const char C : KeStrView(V->Str)) {  // bytes outside printable ASCII as \xNN
        if (C >= 0x20 && C < 0x7F) {
          Text += C;
        } else {
          std::snprintf(Buf, sizeof Buf, "\\x%02X", static_cast<unsigned char>(C));
          Text += Buf;
        }
      }
      return Text + "'";
    }
    case kBtNone: return "none";
    default: return "base " + std::to_string(V->Base);
  }
}

// The interpreter fixture's module and executor, used outside a fixture test.
struct TCalcModule : interp_test::TKeInterpTest {
  void TestBody() override {}
};

std::string RunCalc(const TOperand& L, const TOperand& R, uint8_t Op, bool Typed, bool Decoded) {
  TCalcModule T;
  T.E->SetDecodedForm(Decoded);
  const uint32_t V = T.M.AddVar(T.tVariant), W = T.M.AddVar(T.tVariant);
  kasm::Proc& P = T.Main();
  if (L.Make) P.Assign(kasm::Var(V), L.Make(T));
  kasm::Operand Src = kasm::Var(W);
  if (Typed)
    Src = R.Make(T);
  else if (R.Make)
    P.Assign(kasm::Var(W), R.Make(T));
  P.Calc(Op, kasm::Var(V), Src).Ret();
  T.Run();
  std::string Out = ShowCell(T.G(V));
  if (T.E->ExceptionCode() != ErNoError) Out += " error " + std::to_string(static_cast<int>(T.E->ExceptionCode()));
  return Out;
}

TEST(VariantCalc, ArithmeticOnEveryContentAsBefore) {
  const char* kOpNames[] = {"add", "sub", "mul", "div", "mod", "shl", "shr", "and", "or", "xor"};  // div: / as well
  std::vector<std::string> Rows;
  for (const bool Typed : {false, true})
    for (const TOperand& L : kOperands)
      for (const TOperand& R : kOperands) {
        if (Typed && !R.Make) continue;
        for (uint8_t Op = 0; Op <= kLastCalcOp; ++Op) {
          const std::string Key = std::string(L.Name) + " " + kOpNames[Op] + " " + R.Name + (Typed ? " typed" : "");
          const std::string Decoded = RunCalc(L, R, Op, Typed, true), Stepped = RunCalc(L, R, Op, Typed, false);
          EXPECT_EQ(Decoded, Stepped) << Key;
          Rows.push_back(Key + ": " + Stepped);
        }
      }
  ExpectRecordedTable(Rows, "KEST3_WRITE_VARIANT_CALC_TABLE", "variant_arith.table");
}

}  // namespace
}  // namespace kest::test
