// Statements: the code of IF, WHILE, REPEAT, FOR, CASE and TRY where the
// instruction sequence is the contract, their messages, the goto checks,
// the debugger's statement positions, and programs run in the executor
// (loops, BREAK/CONTINUE out of CASE and TRY statements, the try forms).
#include <cstring>

#include "compile_fixture.h"
#include "disasm/kest_disasm.h"
#include "exec/kest_exec.h"

using namespace kest;

using namespace ctest;

namespace {

// ---- Fixture: a host routine Log(I: Integer) that records its argument ----

std::vector<int32_t> GLog;

bool HostLog(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  GLog.push_back(GetInt(Stack, Stack->Count() - 1));
  return true;
}

void DeclareLog(TKestPascalCompiler& C) {
  C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
    return S->AddFunction("procedure Log(I: Integer);") != nullptr;
  };
}

std::string FirstError(const TResult& R) { return R.Error() ? MessageToString(*R.Error()) : std::string(); }

// Compiles Text (Log declared) and runs it: the logged values, and the
// run's error code.
struct TRunResult {
  std::vector<int32_t> Log;
  TKeException Error = ErNoError;
};

TRunResult Run(const std::string& Text) {
  TRunResult Out;
  const TResult R = Compile(Text, DeclareLog);
  EXPECT_TRUE(R.Ok) << Text << "\n" << FirstError(R);
  if (!R.Ok) return Out;
  TKestExec E;
  E.RegisterFunctionName("LOG", HostLog);
  EXPECT_TRUE(E.LoadData(R.Module)) << Text << "\nload error " << static_cast<int>(E.ExceptionCode());
  GLog.clear();
  EXPECT_TRUE(E.RunScript()) << Text;
  Out.Log = GLog;
  Out.Error = E.ExceptionCode();
  return Out;
}

// The instruction lines of "!MAIN" in the module's listing, each ended by
// "\n" (instead of CR LF) and without the leading blank.
std::string MainListing(const std::string& Text) {
  const TResult R = Compile(Text, DeclareLog);
  EXPECT_TRUE(R.Ok) << Text << "\n" << FirstError(R);
  std::string L;
  if (!R.Ok || !ModuleToText(R.Module, L)) return "<no module>";
  const size_t Start = L.find("Proc [0]\r\n");
  if (Start == std::string::npos) return "<no main>";
  std::string Out;
  size_t P = Start + std::strlen("Proc [0]\r\n");
  while (P < L.size() && L.compare(P, 5, "Proc ") != 0) {
    const size_t E = L.find("\r\n", P);
    Out.append(L, P + 1, E - P - 1);  // without the leading blank
    Out += '\n';
    P = E + 2;
  }
  return Out;
}

// The code of "!MAIN", read while the symbol tables exist.
std::string MainCode(const std::string& Text) {
  std::string Code;
  const TResult R = Inspect(
      Text, [&](TKestPascalCompiler& C) { Code = static_cast<const TKestProcedure*>(C.ProcEntry(0))->ByteCode; });
  EXPECT_TRUE(R.Ok) << Text << "\n" << FirstError(R);
  return Code;
}

// ---- Messages ------------------------------------------------------------------------

const char* const kDecls = "var b: Boolean; i: Integer; s: string; r: Double; q: Int64; c: Char; ";

class StatementErrors : public testing::TestWithParam<TErrorCase> {};
TEST_P(StatementErrors, ReportAtTheToken) {
  TErrorCase K = GetParam();
  const std::string Text = std::string(kDecls) + K.Text;
  K.Text = Text.c_str();
  ExpectError(K);
}
INSTANTIATE_TEST_SUITE_P(
    Statements, StatementErrors,
    testing::Values(TErrorCase{"begin if b i := 1 end.", ceSyntaxError, "", "i :="},
                    TErrorCase{"begin if b; end.", ceThenExpected, "", "; end"},
                    TErrorCase{"begin if b then else else end.", ceIdentifierExpected, "", "else end"},
                    TErrorCase{"begin while b; end.", ceDoExpected, "", "; end"},
                    TErrorCase{"begin repeat i := 1 end.", ceIdentifierExpected, "", "end."},
                    TErrorCase{"begin repeat until end.", ceSyntaxError, "", "end."},
                    // UNTIL, EXCEPT and FINALLY end an assignment only where a block expects them.
                    TErrorCase{"begin i := 1 until end.", ceSyntaxError, "", "until end"},
                    TErrorCase{"begin i := 1 except end.", ceSyntaxError, "", "except end"},
                    TErrorCase{"begin try i := 1 until end end.", ceSyntaxError, "", "until end"},
                    TErrorCase{"begin repeat i := 1 finally until b end.", ceSyntaxError, "", "finally"},
                    TErrorCase{"begin for 1 := 1 to 2 do end.", ceIdentifierExpected, "", "1 :="},
                    TErrorCase{"begin for i = 1 to 2 do end.", ceAssignmentExpected, "", "= 1"},
                    TErrorCase{"begin for i := 1; end.", ceToExpected, "", "; end"},
                    TErrorCase{"begin for i := 1 to 2; end.", ceDoExpected, "", "; end"},
                    TErrorCase{"begin for q := 1 to 2 do end.", ceTypeMismatch, "", ":= 1"},
                    TErrorCase{"begin for r := 1 to 2 do end.", ceTypeMismatch, "", ":= 1"},
                    TErrorCase{"begin for s := 1 to 2 do end.", ceTypeMismatch, "", ":= 1"},
                    TErrorCase{"begin for c := 1 to 2 do end.", ceTypeMismatch, "", ":= 1"},
                    TErrorCase{"begin for b := 1 to 2 do end.", ceTypeMismatch, "", ":= 1"},
                    TErrorCase{"begin for True := 1 to 2 do end.", ceVariableExpected, "TRUE", "True"},
                    TErrorCase{"begin case i; end.", ceOfExpected, "", "; end"},
                    TErrorCase{"begin case i of 1, 2: end end.", ceColonExpected, "", ", 2"},
                    TErrorCase{"begin case i of 1 i := 1 end end.", ceSyntaxError, "", "i := 1 end end"},
                    TErrorCase{"begin case i of 1: ; else ; i := 1 end end.", ceEndExpected, "", "i := 1 end end"},
                    TErrorCase{"begin try i := 1 end end.", ceIdentifierExpected, "", "end end"},
                    TErrorCase{"begin try except except end end.", ceEndExpected, "", "except end"},
                    TErrorCase{"begin try finally finally end end.", ceEndExpected, "", "finally end"},
                    TErrorCase{"begin try except finally except end end.", ceEndExpected, "", "except end"},
                    TErrorCase{"begin try finally except finally end end.", ceEndExpected, "", "finally end"},
                    TErrorCase{"begin repeat until b; break end.", ceNotInLoop, "", "break end"},
                    TErrorCase{"begin while b do ; continue end.", ceNotInLoop, "", "continue end"},
                    TErrorCase{"begin try break finally end end.", ceNotInLoop, "", "break"}));

// A goto may not cross the edge of a loop or CASE body, from either side,
// nor enter a part of a TRY statement.
// Gotos compiled before the statement ends are reported at its end, later
// ones (and ones whose label moved) at the goto when the procedure ends.
class GotoErrors : public testing::TestWithParam<TErrorCase> {};
TEST_P(GotoErrors, AreInvalidJumps) {
  TErrorCase K = GetParam();
  const std::string Text = std::string("label L; ") + kDecls + K.Text;
  K.Text = Text.c_str();
  ExpectError(K);
}
INSTANTIATE_TEST_SUITE_P(
    Statements, GotoErrors,
    testing::Values(TErrorCase{"begin for i := 1 to 2 do goto L; L: end.", ceInvalidJump, "", "; L:"},
                    TErrorCase{"begin while b do begin L: end; goto L end.", ceInvalidJump, "", "goto"},
                    TErrorCase{"begin goto L; repeat L: until b end.", ceInvalidJump, "", "end."},
                    TErrorCase{"begin case i of 1: goto L end; L: end.", ceInvalidJump, "", "; L:"},
                    TErrorCase{"begin goto L; case i of 1: L: end end.", ceInvalidJump, "", "end."},
                    TErrorCase{"begin case i of 1: L: end; goto L end.", ceInvalidJump, "", "goto"},
                    // The label moves out of the body after the check of the loop.
                    TErrorCase{"begin while b do begin goto L; L: end; L: i := 1 end.", ceInvalidJump, "", "goto"},
                    TErrorCase{"procedure P; label M; begin while b do M: ; goto M end; begin L: end.", ceInvalidJump,
                               "", "goto"},
                    // Into a part of a TRY statement (its ENDTRY would end another frame).
                    TErrorCase{"begin goto L; try L: finally end end.", ceInvalidJump, "", "goto"},
                    TErrorCase{"begin try try L: finally end except goto L end end.", ceInvalidJump, "", "goto"},
                    TErrorCase{"begin try i := 1; finally L: end; goto L end.", ceInvalidJump, "", "goto"}));

TEST(Statements, GotosInsideOneBodyOrAroundItCompile) {
  const char* Texts[] = {
      "label L; var i: Integer; begin for i := 1 to 2 do begin goto L; L: end end.",
      "label L; var i: Integer; begin while i < 2 do begin L: i := i + 1; if i < 1 then goto L end end.",
      "label L; var i: Integer; begin goto L; while i < 2 do i := i + 1; L: end.",
      "label L; var i: Integer; begin L: for i := 1 to 2 do ; goto L end.",
      "label L; var i: Integer; begin case i of 1: begin goto L; L: end end end.",
      "label L; var i: Integer; begin try goto L; finally end; L: end.",
      "label L; var i: Integer; begin try except goto L; i := 1; L: end end.",
  };
  for (const char* T : Texts) {
    const TResult R = Compile(T);
    EXPECT_TRUE(R.Ok) << T << "\n" << FirstError(R);
  }
}

// ---- Code layout ---------------------------------------------------------------------

TEST(StatementCode, IfElseCarriesTheConditionInTheFlag) {
  EXPECT_EQ(MainListing("var a: Boolean; b: Integer; begin if a then b := 1 else b := 2 end."),
            "[0] PUSHTYPE 0\n"
            "[5] ASSIGN Base[1], GlobalVar[0]\n"
            "[16] SETFLAG NOT Base[1]\n"
            "[23] POP\n"
            "[24] FLAGGOTO currpos + 20 [49]\n"
            "[29] ASSIGN GlobalVar[1], [1]\n"
            "[44] GOTO currpos + 15 [64]\n"
            "[49] ASSIGN GlobalVar[1], [2]\n"
            "[64] RET\n");
  // An empty then part; no else: the FLAGGOTO lands after the then part.
  EXPECT_EQ(MainListing("var a: Boolean; b: Integer; begin if a then ; else b := 1; if a then b := 2 end."),
            "[0] PUSHTYPE 0\n"
            "[5] ASSIGN Base[1], GlobalVar[0]\n"
            "[16] SETFLAG NOT Base[1]\n"
            "[23] POP\n"
            "[24] FLAGGOTO currpos + 5 [34]\n"
            "[29] GOTO currpos + 15 [49]\n"
            "[34] ASSIGN GlobalVar[1], [1]\n"
            "[49] PUSHTYPE 0\n"
            "[54] ASSIGN Base[1], GlobalVar[0]\n"
            "[65] SETFLAG NOT Base[1]\n"
            "[72] POP\n"
            "[73] FLAGGOTO currpos + 15 [93]\n"
            "[78] ASSIGN GlobalVar[1], [2]\n"
            "[93] RET\n");
}

TEST(StatementCode, WhileKeepsItsFlagAroundTheLoop) {
  // BREAK lands on the POP after the loop, CONTINUE on the condition.
  EXPECT_EQ(MainListing("var i: Integer; begin while i < 10 do begin if i = 5 then break; continue end end."),
            "[0] PUSHTYPE 1\n"
            "[5] COMPARE into Base[1]: GlobalVar[0] < [10]\n"
            "[26] COND_NOT_GOTO currpos + 54 Base[1] [90]\n"
            "[36] PUSHTYPE 1\n"
            "[41] COMPARE into Base[2]: GlobalVar[0] = [5]\n"
            "[62] SETFLAG NOT Base[2]\n"
            "[69] POP\n"
            "[70] FLAGGOTO currpos + 5 [80]\n"
            "[75] GOTO currpos + 10 [90]\n"
            "[80] GOTO currpos + 4294967216 [5]\n"
            "[85] GOTO currpos + 4294967211 [5]\n"
            "[90] POP\n"
            "[91] RET\n");
}

TEST(StatementCode, RepeatContinueEvaluatesTheCondition) {
  EXPECT_EQ(MainListing("var i: Integer; begin repeat i := i + 1; if i > 2 then continue; until i >= 3 end."),
            "[0] PUSHTYPE 1\n"
            "[5] PUSHTYPE 0\n"
            "[10] ASSIGN Base[2], GlobalVar[0]\n"
            "[21] CALC Base[2] + [1]\n"
            "[37] ASSIGN GlobalVar[0], Base[2]\n"
            "[48] POP\n"
            "[49] PUSHTYPE 1\n"
            "[54] COMPARE into Base[2]: GlobalVar[0] > [2]\n"
            "[75] SETFLAG NOT Base[2]\n"
            "[82] POP\n"
            "[83] FLAGGOTO currpos + 5 [93]\n"
            "[88] GOTO currpos + 0 [93]\n"
            "[93] COMPARE into Base[1]: GlobalVar[0] >= [3]\n"
            "[114] COND_NOT_GOTO currpos + 4294967177 Base[1] [5]\n"
            "[124] POP\n"
            "[125] RET\n");
}

TEST(StatementCode, ForDowntoComparesAndStepsInTheCounterType) {
  EXPECT_EQ(MainListing("var i: Byte; begin for i := 10 downto 1 do Log(i) end."),
            "[0] ASSIGN GlobalVar[0], [10]\n"
            "[15] PUSHTYPE 2\n"
            "[20] COMPARE into Base[1]: GlobalVar[0] >= [1]\n"
            "[41] COND_NOT_GOTO currpos + 40 Base[1] [91]\n"
            "[51] PUSHTYPE 1\n"
            "[56] ASSIGN Base[2], GlobalVar[0]\n"
            "[67] CALL 1\n"
            "[72] POP\n"
            "[73] CALC GlobalVar[0] - [1]\n"  // a one-byte constant
            "[86] GOTO currpos + 4294967225 [20]\n"
            "[91] POP\n"
            "[92] RET\n");
}

// A limit that is the last value of the counter's type ends the loop after
// that iteration (instead of wrapping around), for every counter width and
// both directions, whether the limit is written as a constant or computed;
// the counter keeps the limit.
TEST(StatementRuns, ForLoopEndsAtTheCounterTypesExtreme) {
  struct TCase {
    const char* Type;
    int64_t Start, Limit;
    bool Down;
  };
  const TCase Cases[] = {
      {"Byte", 253, 255, false},
      {"Byte", 2, 0, true},
      {"ShortInt", 125, 127, false},
      {"ShortInt", -126, -128, true},
      {"Word", 65533, 65535, false},
      {"Word", 2, 0, true},
      {"SmallInt", 32765, 32767, false},
      {"SmallInt", -32766, -32768, true},
      {"Cardinal", 4294967293, 4294967295, false},
      {"Cardinal", 2, 0, true},
      {"Integer", 2147483645, 2147483647, false},
      {"Integer", -2147483646, -2147483648LL, true},
  };
  // A literal beyond the Integer range reads as its low 32 bits, which is
  // what a Cardinal counter needs; the smallest Integer is written as a sum.
  auto Literal = [](int64_t V) { return V == -2147483648LL ? std::string("(-2147483647 - 1)") : std::to_string(V); };
  for (const TCase& K : Cases) {
    std::vector<int32_t> Expected;
    for (int64_t V = K.Start; K.Down ? V >= K.Limit : V <= K.Limit; V += K.Down ? -1 : 1)
      Expected.push_back(static_cast<int32_t>(V));
    Expected.push_back(static_cast<int32_t>(K.Limit));  // the counter after the loop
    const std::string Dir = K.Down ? " downto " : " to ";
    for (bool Computed : {false, true}) {
      const std::string Limit = Computed ? "lim" : Literal(K.Limit);
      const std::string Text = std::string("var v, lim: ") + K.Type + "; begin lim := " + Literal(K.Limit) +
                               "; for v := " + Literal(K.Start) + Dir + Limit + " do Log(v); Log(v) end.";
      const TRunResult R = ::Run(Text);
      EXPECT_EQ(R.Error, ErNoError) << Text;
      EXPECT_EQ(R.Log, Expected) << Text;
    }
  }
}

// The guard before the step is there only when the limit may be the
// extreme: a computed limit, or a constant at the extreme (a constant limit
// short of it keeps the plain layout above).
TEST(StatementCode, ForToTheExtremeTestsTheCounterBeforeStepping) {
  EXPECT_EQ(MainListing("var i: Byte; begin for i := 1 to 255 do Log(i) end."),
            "[0] ASSIGN GlobalVar[0], [1]\n"
            "[15] PUSHTYPE 2\n"
            "[20] COMPARE into Base[1]: GlobalVar[0] <= [255]\n"
            "[41] COND_NOT_GOTO currpos + 68 Base[1] [119]\n"
            "[51] PUSHTYPE 1\n"
            "[56] ASSIGN Base[2], GlobalVar[0]\n"
            "[67] CALL 1\n"
            "[72] POP\n"
            "[73] COMPARE into Base[1]: GlobalVar[0] >= [255]\n"
            "[91] COND_GOTO currpos + 18 Base[1] [119]\n"
            "[101] CALC GlobalVar[0] + [1]\n"
            "[114] GOTO currpos + 4294967197 [20]\n"
            "[119] POP\n"
            "[120] RET\n");
}

TEST(StatementCode, CaseTestsEachBranchAndJumpsToTheEnd) {
  EXPECT_EQ(MainListing("var x, a: Integer; begin case x of 1: a := 1; 2: a := 2 else a := 3 end end."),
            "[0] PUSHTYPE 0\n"
            "[5] ASSIGN Base[1], GlobalVar[0]\n"
            "[16] PUSHTYPE 1\n"
            "[21] COMPARE into Base[2]: [1] = Base[1]\n"
            "[42] COND_NOT_GOTO currpos + 20 Base[2] [72]\n"
            "[52] ASSIGN GlobalVar[1], [1]\n"
            "[67] GOTO currpos + 66 [138]\n"
            "[72] COMPARE into Base[2]: [2] = Base[1]\n"
            "[93] COND_NOT_GOTO currpos + 20 Base[2] [123]\n"
            "[103] ASSIGN GlobalVar[1], [2]\n"
            "[118] GOTO currpos + 15 [138]\n"
            "[123] ASSIGN GlobalVar[1], [3]\n"
            "[138] POP\n"
            "[139] POP\n"
            "[140] RET\n");
}

// A CASE holds its selector and flag: BREAK and CONTINUE from one of its
// branches land on POPs that remove them before the loop's own targets.
TEST(StatementCode, JumpsOutOfACaseLandOnPops) {
  EXPECT_EQ(MainListing("var i: Integer; begin while i < 3 do case i of 1: break; 2: continue end end."),
            "[0] PUSHTYPE 1\n"
            "[5] COMPARE into Base[1]: GlobalVar[0] < [3]\n"
            "[26] COND_NOT_GOTO currpos + 119 Base[1] [155]\n"
            "[36] PUSHTYPE 0\n"
            "[41] ASSIGN Base[2], GlobalVar[0]\n"
            "[52] PUSHTYPE 1\n"
            "[57] COMPARE into Base[3]: [1] = Base[2]\n"
            "[78] COND_NOT_GOTO currpos + 10 Base[3] [98]\n"
            "[88] GOTO currpos + 60 [153]\n"  // break: to the break pad
            "[93] GOTO currpos + 41 [139]\n"
            "[98] COMPARE into Base[3]: [2] = Base[2]\n"
            "[119] COND_NOT_GOTO currpos + 10 Base[3] [139]\n"
            "[129] GOTO currpos + 12 [146]\n"  // continue: to the continue pad
            "[134] GOTO currpos + 0 [139]\n"
            "[139] POP\n"
            "[140] POP\n"
            "[141] GOTO currpos + 4294967155 [5]\n"
            "[146] POP\n"  // continue pad
            "[147] POP\n"
            "[148] GOTO currpos + 4294967148 [5]\n"
            "[153] POP\n"  // break pad
            "[154] POP\n"
            "[155] POP\n"  // the loop's exit
            "[156] RET\n");
}

// PUSHTRY's four fields count from the end of PUSHTRY; absent parts keep
// all bits set. The parts here are single EXITs (RET, one byte).
struct TTryCase {
  const char* Text;
  uint32_t A, B, C, D;
  std::string Tail;  // the code after PUSHTRY
};

TEST(StatementCode, TryFormsFillThePushTryFields) {
  const std::string Ret = U8(opRET);
  auto EndTry = [](uint8_t K) { return U8(opENDTRY) + U8(K); };
  const TTryCase Cases[] = {
      {"begin try exit finally exit end end.", 3, kNone, kNone, 6, Ret + EndTry(0) + Ret + EndTry(1)},
      {"begin try exit except exit end end.", kNone, 3, kNone, 6, Ret + EndTry(0) + Ret + EndTry(2)},
      {"begin try exit except exit finally exit end end.", kNone, 3, 6, 9,
       Ret + EndTry(0) + Ret + EndTry(2) + Ret + EndTry(3)},
      {"begin try exit finally exit except exit end end.", 3, 6, kNone, 9,
       Ret + EndTry(0) + Ret + EndTry(1) + Ret + EndTry(2)},
      {"begin try except end end.", kNone, 2, kNone, 4, EndTry(0) + EndTry(2)},
  };
  for (const TTryCase& K : Cases) {
    const std::string Want = U8(opPUSHTRY) + U32(K.A) + U32(K.B) + U32(K.C) + U32(K.D) + K.Tail + Ret;
    EXPECT_EQ(Hex(MainCode(K.Text)), Hex(Want)) << K.Text;
  }
}

// ---- Statement positions for the debugger ----------------------------------------------------

struct TPosRecord {
  uint32_t Code, Source;
  bool operator==(const TPosRecord&) const = default;
};

std::ostream& operator<<(std::ostream& O, const TPosRecord& P) { return O << "{" << P.Code << ", " << P.Source << "}"; }

// The kind-4 records of procedure 0 in Debug.
std::vector<TPosRecord> MainPositions(const std::string& Debug) {
  std::vector<TPosRecord> Out;
  const auto* P = reinterpret_cast<const uint8_t*>(Debug.data());
  size_t I = 0;
  auto SkipNames = [&] {
    while (I < Debug.size() && Debug[I] != 0) {
      while (I < Debug.size() && Debug[I] != 1) ++I;
      ++I;
    }
    ++I;
  };
  while (I < Debug.size()) {
    const uint8_t Kind = P[I++];
    if (Kind == drPosition) {
      if (ReadU32LE(P + I) == 0) Out.push_back({ReadU32LE(P + I + 4), ReadU32LE(P + I + 8)});
      I += 12;
    } else {
      if (Kind == drParamNames || Kind == drLocalNames) I += 4;
      SkipNames();
    }
  }
  return Out;
}

TEST(StatementPositions, RecordTheFirstInstructionOfEachStatement) {
  const std::string T = "var i: Integer; begin while i < 1 do i := 2; repeat exit until i > 0; goto L; L: end.";
  const std::string Text = "label L; " + T;
  const TResult R = Compile(Text);
  ASSERT_TRUE(R.Ok) << FirstError(R);
  const std::vector<TPosRecord> Want = {
      {0, At(Text, "while")},                               // PUSHTYPE of the flag
      {36, At(Text, "i := 2")},                             // the body
      {51, At(Text, "; repeat")},                           // after the body, before the jump back
      {57, At(Text, "repeat")},                             // PUSHTYPE of the flag
      {62, At(Text, "exit")},     {63, At(Text, "until")},  // the condition
      {95, At(Text, "goto")},                               // after COND_NOT_GOTO and POP
  };
  EXPECT_EQ(MainPositions(R.Debug), Want);
}

TEST(StatementPositions, OnStatementPosCanSuppressRecords) {
  const char* Text = "var i: Integer; begin if i > 0 then exit; for i := 1 to 2 do ; exit end.";
  std::vector<uint32_t> Asked;
  const TResult R = Compile(Text, [&](TKestPascalCompiler& C) {
    C.FOnStatementPos = [&](TKestPascalCompiler*, uint32_t Pos) {
      Asked.push_back(Pos);
      return Pos != At(Text, "for");
    };
  });
  ASSERT_TRUE(R.Ok) << FirstError(R);
  EXPECT_EQ(Asked, (std::vector<uint32_t>{At(Text, "if"), At(Text, "exit;"), At(Text, "for"), At(Text, "exit end")}));
  const std::vector<TPosRecord> Got = MainPositions(R.Debug);
  ASSERT_EQ(Got.size(), 3u);
  EXPECT_EQ(Got[0].Source, At(Text, "if"));
  EXPECT_EQ(Got[2].Source, At(Text, "exit end"));
}

// ---- Programs run in the executor -------------------------------------------------------------

struct TRunCase {
  const char* Name;
  std::string Text;
  std::vector<int32_t> Log;
  TKeException Error = ErNoError;
};

void ExpectRuns(const std::vector<TRunCase>& Cases) {
  for (const TRunCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    const TRunResult R = Run(K.Text);
    EXPECT_EQ(R.Log, K.Log) << K.Text;
    EXPECT_EQ(R.Error, K.Error) << K.Text;
  }
}

TEST(StatementRuns, BranchesAndLoops) {
  ExpectRuns({
      {"if/else",
       "var i: Integer; begin i := 3; if i > 2 then Log(1) else Log(2); if i > 5 then Log(3) else Log(4); "
       "if i = 3 then ; else Log(5); if i = 3 then if i = 4 then Log(6) else Log(7) end.",
       {1, 4, 7}},
      {"while with break and continue",
       "var i: Integer; begin while i < 10 do begin i := i + 1; if i = 2 then continue; if i = 5 then break; "
       "Log(i) end; Log(i) end.",
       {1, 3, 4, 5}},
      {"repeat: continue evaluates the condition",
       "var i: Integer; begin repeat i := i + 1; if i >= 3 then continue; Log(i) until i >= 3; Log(i) end.",
       {1, 2, 3}},
      {"repeat with exit in a then part",
       "procedure P; var i: Integer; begin repeat i := i + 1; if i = 2 then exit "
       "until i > 5; Log(99) end; begin P; Log(1) end.",
       {1}},
      {"for: to, downto, zero iterations, the counter afterwards",
       "var i: Integer; begin for i := 1 to 3 do Log(i); Log(i); for i := 3 downto 1 do Log(i); Log(i); "
       "for i := 10 to 1 do Log(99); Log(i) end.",
       {1, 2, 3, 4, 3, 2, 1, 0, 10}},
      {"for: the limit is computed again before every iteration",
       "var i, n: Integer; begin n := 5; for i := 1 to n do n := n - 1; Log(i); Log(n) end.",
       {4, 2}},
      {"for over Byte and ShortInt counters",
       "var b: Byte; s: ShortInt; begin for b := 253 to 254 do Log(b); for s := -1 downto -2 do Log(s) end.",
       {253, 254, -1, -2}},
      {"for with a continue and a break",
       "var i: Integer; begin for i := 1 to 9 do begin if i = 2 then continue; if i = 4 then break; Log(i) end; "
       "Log(i) end.",
       {1, 3, 4}},
      {"nested loops: break leaves the inner one",
       "var i, j: Integer; begin for i := 1 to 3 do for j := 1 to 3 do begin if j = 2 then break; Log(i * 10 + j) "
       "end end.",
       {11, 21, 31}},
      {"case with else",
       "var i: Integer; begin for i := 1 to 4 do case i of 1: Log(10); 2: Log(20) else Log(i) end end.",
       {10, 20, 3, 4}},
      {"case of strings and chars",
       "var s: string; c: Char; begin s := 'b'; c := 'y'; case s of 'a': Log(1); 'b': Log(2) end; "
       "case c of 'x': Log(3); 'y': Log(4) end end.",
       {2, 4}},
      {"goto backwards and forwards",
       "label L1, L2; var i: Integer; begin L1: i := i + 1; if i < 3 then goto L1; Log(i); goto L2; Log(99); "
       "L2: end.",
       {3}},
      {"goto inside a loop body",
       "label L; var i: Integer; begin for i := 1 to 2 do begin goto L; Log(99); "
       "L: Log(i) end end.",
       {1, 2}},
      {"a label placed twice keeps the later place", "label L; begin goto L; L: Log(1); L: Log(2) end.", {2}},
  });
}

// Labels are a procedure's own: the main program's are not seen inside a
// procedure, nor one procedure's in the main program or in the next
// procedure; a label left unset is reported when its procedure ends. The
// same name may label a place in each.
TEST(Statements, LabelsBelongToTheirProcedure) {
  const TErrorCase Cases[] = {
      {"label L; procedure P; begin goto L end; begin L: end.", ceUnknownIdentifier, "L", "L end;"},
      {"procedure P; label M; begin M: end; begin goto M end.", ceUnknownIdentifier, "M", "M end."},
      {"procedure P; label M; begin M: end; procedure Q; begin goto M end; begin end.", ceUnknownIdentifier, "M",
       "M end; begin end"},
      {"procedure P; label M; begin end; begin end.", ceLabelNotSet, "M", "begin end."},
  };
  for (const TErrorCase& K : Cases) ExpectError(K, DeclareLog);
  ExpectRuns({{"one name, a label in each",
               "label L; procedure P; label L; begin goto L; Log(1); L: Log(2) end; "
               "begin P; goto L; Log(3); L: Log(4) end.",
               {2, 4}}});
}

// The temporaries of a CASE (selector and flag) stay on the stack while a
// branch runs: a BREAK or CONTINUE from the branch must not take them along,
// or every slot after them would be read in the wrong place.
TEST(StatementRuns, BreakAndContinueOutOfACaseKeepTheSlots) {
  ExpectRuns({
      {"break in a case in a for",
       "var i, j: Integer; begin j := 7; for i := 1 to 10 do case i of 3: break; end; Log(i); Log(j); "
       "for i := 1 to 2 do Log(i + j) end.",
       {3, 7, 8, 9}},
      {"continue and break in a case in a while",
       "var i, j: Integer; begin j := 7; while i < 9 do begin i := i + 1; case i of 2: continue; 4: break end; "
       "Log(i) end; Log(i); Log(j) end.",
       {1, 3, 4, 7}},
      {"locals of a procedure around a case in a repeat",
       "procedure P(a: Integer); var k: Integer; begin k := 5; repeat a := a + 1; case a of 2: continue; "
       "3: case k of 5: break end end; Log(a) until a > 9; Log(a); Log(k) end; begin P(0) end.",
       {1, 3, 5}},
      {"break from a try in a case",
       "var i, j: Integer; begin j := 7; for i := 1 to 3 do case i of 2: try break "
       "finally Log(50) end end; Log(i); Log(j) end.",
       {50, 2, 7}},
      {"continue from a case in a try",
       "var i, j: Integer; begin j := 7; for i := 1 to 3 do try case i of 2: "
       "continue end; Log(i) finally Log(50 + i) end; Log(j) end.",
       {1, 51, 52, 3, 53, 7}},
  });
}

TEST(StatementRuns, TryForms) {
  const std::string V = "var z, x, i: Integer; ";
  ExpectRuns({
      {"except takes the error", V + "begin try x := 1 div z; Log(1) except Log(2) end; Log(3) end.", {2, 3}},
      {"except skipped without an error", V + "begin try Log(1) except Log(2) end; Log(3) end.", {1, 3}},
      {"finally, then the error goes on",
       V + "begin try x := 1 div z; finally Log(1) end; Log(2) end.",
       {1},
       ErDivideByZero},
      {"finally then except", V + "begin try x := 1 div z; finally Log(1) except Log(2) end; Log(3) end.", {1, 2, 3}},
      {"except then finally", V + "begin try x := 1 div z; except Log(1) finally Log(2) end; Log(3) end.", {1, 2, 3}},
      {"except then finally without an error", V + "begin try Log(0) except Log(1) finally Log(2) end end.", {0, 2}},
      {"nested", V + "begin try try x := 1 div z; finally Log(1) end except Log(2) end; Log(3) end.", {1, 2, 3}},
      {"exit runs the finally part",
       "procedure P; begin try exit finally Log(1) end; Log(2) end; begin P; Log(3) end.",
       {1, 3}},
      {"break out of try-finally in a loop",
       V + "begin for i := 1 to 5 do try if i = 2 then break; Log(i) finally Log(100 + i) end; Log(i) end.",
       {1, 101, 102, 2}},
      {"continue out of try-finally in a while",
       V + "begin while i < 3 do try i := i + 1; if i = 2 then continue; Log(i) finally Log(100 + i) end; Log(i) end.",
       {1, 101, 102, 3, 103, 3}},
      {"break out of an except part",
       V + "begin for i := 1 to 3 do try x := 1 div z; except Log(i); break end; Log(i); x := 1 div z end.",
       {1, 1},
       ErDivideByZero},
      {"goto out of a try",
       "label L; " + V + "begin try goto L; Log(1) finally Log(2) end; Log(3); L: Log(4) end.",
       {2, 4}},
  });
}

// An assignment needs no ';' before the keyword that closes its block, just
// as a call does not.
TEST(StatementRuns, AssignmentEndsAtTheBlocksClosingKeyword) {
  const std::string V = "var z, x, i, j: Integer; ";
  ExpectRuns({
      {"repeat", V + "begin repeat i := i + 1 until i > 3; Log(i) end.", {4}},
      {"nested repeats", V + "begin repeat repeat i := i + 1 until i > 2 until True; Log(i) end.", {3}},
      {"in a branch of a repeat body",
       V + "begin i := 2; repeat if i > 0 then i := i - 1 else i := 9 until i = 0; Log(i) end.",
       {0}},
      {"a record field",
       "type TR = record a: Integer; end; var r: TR; begin repeat r.a := 7 until True; Log(r.a) end.",
       {7}},
      {"try except", V + "begin try x := 1 div z except x := -1 end; Log(x) end.", {-1}},
      {"try finally", V + "begin try x := 5 finally Log(x) end end.", {5}},
      {"except then finally", V + "begin try x := 1 div z except x := 2 finally Log(x) end end.", {2}},
      {"until inside a try", V + "begin try repeat i := i + 1 until i > 1 finally Log(i) end end.", {2}},
      {"try inside a repeat", V + "begin repeat try i := i + 1 finally j := i end until j > 1; Log(j) end.", {2}},
  });
}

}  // namespace
