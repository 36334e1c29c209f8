// The compiler folds operators on constants with the same arithmetic the
// interpreter runs on variables: for tables of operands and every operator
// and prefix,
// the folded constant and the value computed at run time are the same, bit
// for bit, and an operation the folder refuses with a fault fails at run
// time with the same fault.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "compiler/kest_compiler.h"
#include "exec/kest_value.h"
#include "stdlib/kest_stdlib.h"
#include "tests/exec/script_host.h"

namespace kest::test {
namespace {

TEST(FoldAndRun, IntegerOperatorsAgree) {
  const std::vector<std::string> Values = {"0",     "1",       "-1",       "2",          "-2",         "7",
                                           "-7",    "13",      "31",       "32",         "33",         "46341",
                                           "65536", "1000003", "-1000003", "2147483647", "-2147483647"};
  const std::vector<std::string> Ops = {"+", "-", "*", "div", "mod", "shl", "shr", "and", "or", "xor"};
  std::string Consts = "const\n", Body;
  int N = 0;
  for (const std::string& Op : Ops)
    for (const std::string& A : Values)
      for (const std::string& B : Values) {
        if ((Op == "div" || Op == "mod") && B == "0") continue;
        const std::string K = "K" + std::to_string(N++);
        Consts += "  " + K + " = (" + A + ") " + Op + " (" + B + ");\n";
        Body += "  V := " + A + "; W := " + B + "; V := V " + Op + " W;\n";
        Body += "  Writeln('" + A + " " + Op + " " + B + " = ' + IntToStr(" + K + ") + ' ' + IntToStr(V));\n";
      }
  TScriptExec E;
  ASSERT_TRUE(E.Load(Consts + "var V, W: Integer;\nbegin\n" + Body + "end."));
  E.RunScript();
  ASSERT_EQ(E.ExceptionCode(), ErNoError) << ErrorToString(E.ExceptionCode(), E.ExceptionParam());
  size_t Start = 0, Lines = 0;
  while (Start < E.Output.size()) {
    const size_t End = E.Output.find('\n', Start);
    const std::string Line = E.Output.substr(Start, End - Start);
    const size_t Eq = Line.find(" = ");
    const std::string Results = Line.substr(Eq + 3);
    const size_t Space = Results.find(' ');
    EXPECT_EQ(Results.substr(0, Space), Results.substr(Space + 1)) << Line;
    ++Lines;
    Start = End + 1;
  }
  EXPECT_EQ(Lines, static_cast<size_t>(N));
}

// ---- Typed operands: every width, signedness and real precision ----

template <typename T>
std::string Raw(T V) {
  std::string S(sizeof V, '\0');
  std::memcpy(S.data(), &V, sizeof V);
  return S;
}
std::string Ext(long double V) { return Raw(V).substr(0, 10); }

enum TValueKind { vtInteger, vtReal, vtString, vtChar };

// A script type and operand values of it, as host constants' data bytes.
struct TTypedValues {
  const char* TypeName;
  TValueKind Kind;
  std::vector<std::string> Values;
};

const TTypedValues kByte{"Byte",
                         vtInteger,
                         {Raw<uint8_t>(0), Raw<uint8_t>(1), Raw<uint8_t>(7), Raw<uint8_t>(13), Raw<uint8_t>(128),
                          Raw<uint8_t>(200), Raw<uint8_t>(255)}};
const TTypedValues kShortInt{"ShortInt",
                             vtInteger,
                             {Raw<int8_t>(0), Raw<int8_t>(1), Raw<int8_t>(-1), Raw<int8_t>(7), Raw<int8_t>(-7),
                              Raw<int8_t>(127), Raw<int8_t>(-128)}};
const TTypedValues kWord{"Word",
                         vtInteger,
                         {Raw<uint16_t>(0), Raw<uint16_t>(1), Raw<uint16_t>(7), Raw<uint16_t>(256),
                          Raw<uint16_t>(32768), Raw<uint16_t>(65535)}};
const TTypedValues kSmallInt{
    "SmallInt",
    vtInteger,
    {Raw<int16_t>(0), Raw<int16_t>(1), Raw<int16_t>(-1), Raw<int16_t>(300), Raw<int16_t>(32767), Raw<int16_t>(-32768)}};
const TTypedValues kCardinal{"Cardinal",
                             vtInteger,
                             {Raw<uint32_t>(0), Raw<uint32_t>(1), Raw<uint32_t>(7), Raw<uint32_t>(32),
                              Raw<uint32_t>(2147483648u), Raw<uint32_t>(4294967295u)}};
const TTypedValues kInteger{"Integer",
                            vtInteger,
                            {Raw<int32_t>(0), Raw<int32_t>(1), Raw<int32_t>(-1), Raw<int32_t>(-7), Raw<int32_t>(31),
                             Raw<int32_t>(INT32_MAX), Raw<int32_t>(INT32_MIN)}};
const TTypedValues kInt64{
    "Int64",
    vtInteger,
    {Raw<int64_t>(0), Raw<int64_t>(1), Raw<int64_t>(-1), Raw<int64_t>(-7), Raw<int64_t>(64), Raw<int64_t>(4294967297LL),
     Raw<int64_t>(-4294967296LL), Raw<int64_t>(INT64_MAX), Raw<int64_t>(INT64_MIN)}};
const TTypedValues kSingle{
    "Single",
    vtReal,
    {Raw<float>(0), Raw<float>(1.5f), Raw<float>(-2.25f), Raw<float>(1e-30f), Raw<float>(3e38f), Raw<float>(FLT_MAX),
     Raw<float>(std::numeric_limits<float>::infinity()), Raw<float>(std::numeric_limits<float>::quiet_NaN())}};
const TTypedValues kDouble{
    "Double",
    vtReal,
    {Raw<double>(0), Raw<double>(1.5), Raw<double>(-2.25), Raw<double>(1.0 / 3), Raw<double>(1e300),
     Raw<double>(DBL_MAX), Raw<double>(-std::numeric_limits<double>::infinity()),
     Raw<double>(std::numeric_limits<double>::quiet_NaN())}};
const TTypedValues kExtended{
    "Extended",
    vtReal,
    {Ext(0), Ext(-0.0L), Ext(1.5L), Ext(1.0L / 3), Ext(1e4000L), Ext(LDBL_MAX),
     Ext(std::numeric_limits<long double>::infinity()), Ext(std::numeric_limits<long double>::quiet_NaN())}};

const TTypedValues kString{"String", vtString, {"", "a", "ab", "b", "A", "\xC8", std::string("a\0b", 3)}};
const TTypedValues kChar{"Char", vtChar, {"a", "b", "A", "\xC8", std::string(1, '\0')}};

struct TTypePair {
  const TTypedValues* Left;
  const TTypedValues* Right;
};

std::ostream& operator<<(std::ostream& O, const TTypePair& P) {
  return O << P.Left->TypeName << " op " << P.Right->TypeName;
}

const char* const kIntegerOps[] = {"+",  "-",   "*",  "div", "mod", "shl", "shr", "and",
                                   "or", "xor", ">=", "<=",  ">",   "<",   "<>",  "="};
const char* const kRealOps[] = {"+", "-", "*", "/", ">=", "<=", ">", "<", "<>", "="};
const char* const kStringOps[] = {"+", ">=", "<=", ">", "<", "<>", "="};
const char* const kCharOps[] = {"+", "<>", "="};  // two Chars have no order

// The operators the expression compiler takes between the pair's types.
std::vector<const char*> OperatorsFor(const TTypePair& P) {
  const auto List = [](const auto& Ops) { return std::vector<const char*>(std::begin(Ops), std::end(Ops)); };
  switch (P.Left->Kind) {
    case vtInteger: return List(kIntegerOps);
    case vtReal: return List(kRealOps);
    case vtString: return List(kStringOps);
    default: return P.Right->Kind == vtChar ? List(kCharOps) : List(kStringOps);
  }
}

bool IsComparison(const std::string& Op) { return Op.find_first_of("<>=") != std::string::npos; }

constexpr size_t kUnary = static_cast<size_t>(-1);

// One operation: constants A<X> and B<Y> with operator Op, or the prefix Op
// on A<X> (Y kUnary).
struct TOperation {
  size_t X, Y;
  std::string Op;
  std::string Expr() const {
    return Y == kUnary ? Op + "A" + std::to_string(X) : "A" + std::to_string(X) + " " + Op + " B" + std::to_string(Y);
  }
  // The same on the variables L and R.
  std::string OnVariables() const { return Y == kUnary ? Op + "L" : "L " + Op + " R"; }
};

// Compiles Source with the standard declarations (when Library) and the
// operands of Pair as the host constants A0.. and B0... Answers the module,
// or "" with the first message's code in Code.
std::string CompileWithOperands(const std::string& Source, const TTypePair& Pair, bool Library, uint8_t& Code) {
  TKestPascalCompiler C;
  C.FOnUses = [&](TKestPascalCompiler* S, const std::string& Unit) {
    if (Unit != "SYSTEM" || (Library && !RegisterStandardDeclarations(*S))) return false;
    for (size_t I = 0; I < Pair.Left->Values.size(); ++I)
      S->AddConstantByTypeName("A" + std::to_string(I), Pair.Left->TypeName)->Value.Data = Pair.Left->Values[I];
    for (size_t I = 0; I < Pair.Right->Values.size(); ++I)
      S->AddConstantByTypeName("B" + std::to_string(I), Pair.Right->TypeName)->Value.Data = Pair.Right->Values[I];
    return true;
  };
  std::string Module;
  Code = 0;
  if (C.Compile(Source))
    C.GetOutput(Module);
  else if (C.MessageCount() > 0)
    Code = C.GetMessage(0)->Code;
  return Module;
}

// The bytes a value holds at its type's width.
std::string ValueBytes(const TKeValue* V) {
  switch (V->Base) {
    case btU8:
    case btS8: return Raw(V->U8);
    case btU16:
    case btS16: return Raw(V->U16);
    case btU32:
    case btS32: return Raw(V->U32);
    case btS64: return Raw(V->S64);
    case btSingle: return Raw(V->F32);
    case btDouble: return Raw(V->F64);
    case btExtended: return std::string(reinterpret_cast<const char*>(V->Ext), 10);
    case btString: return "'" + std::string(KeStrView(V->Str)) + "'";
    default: return "base " + std::to_string(V->Base);
  }
}

// Whether a real operand's bytes (Single, Double or Extended) hold a zero.
bool RealIsZero(const std::string& Bytes) {
  long double V = 1;
  if (Bytes.size() == 4) {
    float F;
    std::memcpy(&F, Bytes.data(), 4);
    V = F;
  } else if (Bytes.size() == 8) {
    double D;
    std::memcpy(&D, Bytes.data(), 8);
    V = D;
  } else if (Bytes.size() == 10) {
    V = 0;
    std::memcpy(&V, Bytes.data(), 10);
  }
  return V == 0;
}

std::string Hex(const std::string& S) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string H;
  for (const unsigned char C : S) {
    H += kDigits[C >> 4];
    H += kDigits[C & 15];
  }
  return H;
}

// The run-time fault that matches a folding failure: a constant division by
// zero is ErDivideByZero, any other arithmetic fault (an invalid operation,
// an overflow of the left operand's type) ErMathError, except that the
// folder reports 0 / 0 among reals as an invalid operation where the
// interpreter sees its zero divisor first.
bool FaultsMatch(uint8_t FoldCode, int32_t RunCode, bool ZeroByZero) {
  if (FoldCode == ceDivideByZero) return RunCode == ErDivideByZero;
  if (FoldCode == ceMathError) return RunCode == (ZeroByZero ? ErDivideByZero : ErMathError);
  return false;
}

class FoldAndRunTyped : public testing::TestWithParam<TTypePair> {};

// For each operation the folder's answer is found first (a const section of
// that operation alone); then one script folds every operation that folds
// twice, in a statement into F<i> and as the constant K<i> of its const
// section copied into C<i> (variables of the left operand's type, Boolean
// for comparisons), and computes R<i> := L op R from variables holding the
// same operands, catching a fault into E<i>. The script runs in the decoded
// form and again through the instruction loop (a per-instruction hook).
TEST_P(FoldAndRunTyped, FoldedConstantsEqualComputedValues) {
  const TTypePair& P = GetParam();
  std::vector<TOperation> Ops;
  for (const char* Op : OperatorsFor(P))
    for (size_t X = 0; X < P.Left->Values.size(); ++X)
      for (size_t Y = 0; Y < P.Right->Values.size(); ++Y) Ops.push_back({X, Y, Op});
  for (size_t X = 0; X < P.Left->Values.size() && P.Left->Kind <= vtReal; ++X) {
    Ops.push_back({X, kUnary, "-"});
    if (P.Left->Kind == vtInteger) Ops.push_back({X, kUnary, "not "});
  }

  std::vector<uint8_t> FoldCode(Ops.size());
  std::string Vars = "var\n  L: " + std::string(P.Left->TypeName) + ";\n  R: " + P.Right->TypeName + ";\n";
  std::string Consts = "const\n  KNone = 0;\n", Body;
  for (size_t I = 0; I < Ops.size(); ++I) {
    const TOperation& O = Ops[I];
    const std::string N = std::to_string(I);
    const bool Folds = !CompileWithOperands("const K = " + O.Expr() + ";\nbegin end.", P, false, FoldCode[I]).empty();
    ASSERT_TRUE(Folds || FoldCode[I] == ceDivideByZero || FoldCode[I] == ceMathError)
        << O.Expr() << ": folding fails with code " << int(FoldCode[I]);
    const std::string T = IsComparison(O.Op)       ? "Boolean"
                          : P.Left->Kind == vtChar ? "String"  // Char + Char, Char + String
                                                   : P.Left->TypeName;
    Vars += "  F" + N + ", C" + N + ", R" + N + ": " + T + ";\n  E" + N + ": Integer;\n";
    if (Folds) {
      Consts += "  K" + N + " = " + O.Expr() + ";\n";
      Body += "  F" + N + " := " + O.Expr() + "; C" + N + " := K" + N + ";\n";
    }
    Body += "  E" + N + " := 0; L := A" + std::to_string(O.X) + ";";
    if (O.Y != kUnary) Body += " R := B" + std::to_string(O.Y) + ";";
    Body += "\n  try R" + N + " := " + O.OnVariables() + "; except E" + N + " := Ord(ExceptionType); end;\n";
  }
  uint8_t Code;
  const std::string Module = CompileWithOperands(Consts + Vars + "begin\n" + Body + "end.", P, true, Code);
  ASSERT_FALSE(Module.empty()) << "the script does not compile: code " << int(Code);

  TScriptExec E;
  E.SetResetVarsAfterRun(false);  // the globals are read after the run
  ASSERT_TRUE(E.LoadData(Module)) << ErrorToString(E.ExceptionCode(), E.ExceptionParam());
  for (const bool InstructionLoop : {false, true}) {
    const TKestRunLineEvent Watch = [](TKestExec*) {};
    E.SetOnRunLine(InstructionLoop ? Watch : nullptr);
    ASSERT_TRUE(E.RunScript()) << ErrorToString(E.ExceptionCode(), E.ExceptionParam());
    TKeList* G = E.GlobalVars();
    const uint32_t First = G->Count() - static_cast<uint32_t>(4 * Ops.size());  // F0, the first of the script's
    for (size_t I = 0; I < Ops.size(); ++I) {
      const TOperation& O = Ops[I];
      const auto At = [&](size_t K) {
        return static_cast<const TKeValue*>(G->GetItem(First + static_cast<uint32_t>(4 * I + K)));
      };
      const TKeValue *F = At(0), *C = At(1), *R = At(2), *Fault = At(3);
      const std::string Where = O.Expr() + (InstructionLoop ? " (instruction loop)" : "");
      if (FoldCode[I] == 0) {
        EXPECT_EQ(Fault->S32, ErNoError) << Where << ": folds, but fails at run time";
        EXPECT_EQ(Hex(ValueBytes(F)), Hex(ValueBytes(R))) << Where << ": folded in a statement, then computed";
        EXPECT_EQ(Hex(ValueBytes(C)), Hex(ValueBytes(R))) << Where << ": folded in a const section, then computed";
      } else {
        const bool ZeroByZero = O.Op == "/" && RealIsZero(P.Left->Values[O.X]);
        EXPECT_TRUE(FaultsMatch(FoldCode[I], Fault->S32, ZeroByZero))
            << Where << ": folding fails with code " << int(FoldCode[I]) << ", the run with error " << Fault->S32;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    FoldAndRun, FoldAndRunTyped,
    testing::Values(
        // 64-bit, unsigned 32-bit and mixed integer widths.
        TTypePair{&kInt64, &kInt64}, TTypePair{&kInt64, &kInteger}, TTypePair{&kInt64, &kCardinal},
        TTypePair{&kInteger, &kInt64}, TTypePair{&kCardinal, &kInt64}, TTypePair{&kCardinal, &kCardinal},
        TTypePair{&kCardinal, &kInteger}, TTypePair{&kInteger, &kCardinal}, TTypePair{&kByte, &kByte},
        TTypePair{&kByte, &kShortInt}, TTypePair{&kShortInt, &kByte}, TTypePair{&kWord, &kInteger},
        TTypePair{&kSmallInt, &kWord}, TTypePair{&kByte, &kInt64},
        // Reals of each precision, with reals and integers on the right.
        TTypePair{&kExtended, &kExtended}, TTypePair{&kSingle, &kSingle}, TTypePair{&kDouble, &kDouble},
        TTypePair{&kSingle, &kDouble}, TTypePair{&kDouble, &kExtended}, TTypePair{&kExtended, &kSingle},
        TTypePair{&kSingle, &kInteger}, TTypePair{&kDouble, &kInt64}, TTypePair{&kExtended, &kCardinal},
        TTypePair{&kSingle, &kInt64}, TTypePair{&kExtended, &kByte},
        // Strings and characters: joining and byte-wise comparison.
        TTypePair{&kString, &kString}, TTypePair{&kString, &kChar}, TTypePair{&kChar, &kChar},
        TTypePair{&kChar, &kString}));

}  // namespace
}  // namespace kest::test
