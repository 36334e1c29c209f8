// Debug information as read: every record kind, the rules for malformed data,
// the position look-ups, and line/column of a source offset.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/debug/debug_fixture.h"

namespace kest {

namespace debug_test {
namespace {

std::vector<std::string> Items(const TKeStringList& L) {
  std::vector<std::string> R;
  for (uint32_t I = 0; I < L.Count(); ++I) R.push_back(L.GetItem(I));
  return R;
}

uint32_t PositionCount(const TKestDebugExec& X) {
  uint32_t N = 0;
  for (const auto& P : X.DebugProcs()) N += static_cast<uint32_t>(P->Positions.size());
  return N;
}

using DebugDataTest = TDebugTest;

TEST_F(DebugDataTest, EveryRecordKindLandsInItsList) {
  BuildCallProgram();
  ASSERT_TRUE(E->LoadData(M.Build()));
  TDebugData Data;
  Data.ProcNames(2, 1, {"RESULT", "X"})
      .ProcNames(3, 1, {"Y", ""})
      .Pos(1, 0, 100)
      .Pos(0, 0, 10)
      .Pos(1, 7, 110)
      .Names(0, {"", "P"})
      .Raw(std::string("\x01"
                       "A\x01"
                       "B\x01"
                       "ignored\x00",
                       13));
  E->LoadDebugData(Data.Bytes());

  EXPECT_EQ(Items(E->ProcNames()), (std::vector<std::string>{"", "P"}));
  EXPECT_EQ(Items(E->GlobalVarNames()), (std::vector<std::string>{"A", "B"}));
  // Entries in the order of first occurrence: procedure 1, then 0.
  ASSERT_EQ(E->DebugProcs().size(), 2u);
  const TProcDebugInfo& P = *E->DebugProcs()[0];
  EXPECT_EQ(P.Proc, E->GetProc(1));
  EXPECT_EQ(E->DebugProcs()[1]->Proc, E->GetProc(0));
  EXPECT_EQ(E->DebugInfoOf(1), &P);
  EXPECT_EQ(Items(P.ParamNames), (std::vector<std::string>{"RESULT", "X"}));
  EXPECT_EQ(Items(P.VarNames), (std::vector<std::string>{"Y", ""}));
  ASSERT_EQ(P.Positions.size(), 2u);
  EXPECT_EQ(P.Positions[1].CodePos, 7u);
  EXPECT_EQ(P.Positions[1].SourcePos, 110u);
}

TEST_F(DebugDataTest, DebugDataLivesOnlyWithItsModule) {
  BuildCallProgram();
  // Before the module: nothing is kept.
  E->LoadDebugData(D.Bytes());
  EXPECT_TRUE(E->DebugProcs().empty());
  ASSERT_TRUE(E->LoadData(M.Build()));
  EXPECT_TRUE(E->DebugProcs().empty());

  E->LoadDebugData(D.Names(0, {"", "P"}).Bytes());
  EXPECT_EQ(PositionCount(*E), 5u);
  // Loading the module again, and Clear, discard it.
  ASSERT_TRUE(E->LoadData(M.Build()));
  EXPECT_TRUE(E->DebugProcs().empty());
  EXPECT_EQ(E->ProcNames().Count(), 0u);
  E->LoadDebugData(D.Bytes());
  E->Clear();
  EXPECT_TRUE(E->DebugProcs().empty());
  EXPECT_EQ(E->DebugInfoOf(0), nullptr);
}

struct TMalformedCase {
  const char* Name;
  std::string Data;
  uint32_t ProcNames;  // names kept
  uint32_t Positions;  // statement positions kept
};

std::string Bytes(const char* S, size_t N) { return std::string(S, N); }

TEST_F(DebugDataTest, MalformedDataStopsAndKeepsWhatCameBefore) {
  BuildCallProgram();  // procedures 0 and 1
  const std::string Good = TDebugData().Pos(0, 0, 10).Names(0, {"M"}).Bytes();
  const std::string After = TDebugData().Pos(0, 5, 30).Bytes();  // never read
  const std::vector<TMalformedCase> Cases = {
      {"empty data", "", 0, 0},
      {"unknown kind discards everything", Good + "\x09" + After, 0, 0},
      {"kind 5 discards everything", Good + "\x05", 0, 0},
      {"cut inside a position record", Good + Bytes("\x04\0\0\0\0\x05", 6), 1, 1},
      {"cut inside a name list",
       Good + Bytes("\x00"
                    "A\x01"
                    "B",
                    5),
       2, 1},
      {"cut inside a procedure number", Good + Bytes("\x02\x01\x00", 3), 1, 1},
      {"position of procedure none", Good + TDebugData().Pos(kNone, 0, 20).Bytes() + After, 1, 1},
      {"position beyond the procedure table", Good + TDebugData().Pos(2, 0, 20).Bytes() + After, 1, 1},
      {"names of procedure none", Good + TDebugData().ProcNames(3, kNone, {"X"}).Bytes() + After, 1, 1},
      {"names beyond the procedure table", Good + TDebugData().ProcNames(2, 7, {"X"}).Bytes() + After, 1, 1},
  };
  ASSERT_TRUE(E->LoadData(M.Build()));
  for (const TMalformedCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    E->LoadDebugData(C.Data);
    EXPECT_EQ(E->ProcNames().Count(), C.ProcNames);
    EXPECT_EQ(PositionCount(*E), C.Positions);
    if (C.Positions == 0) {
      EXPECT_TRUE(E->DebugProcs().empty());
    }
  }
}

// Procedure 1: statements at code offsets 0, 8 (twice: an inner statement
// starting with its outer one) and 20; procedure 0: one statement at 5.
class PositionLookupTest : public TDebugTest {
 protected:
  void SetUp() override {
    BuildCallProgram();
    ASSERT_TRUE(E->LoadData(M.Build()));
    E->LoadDebugData(TDebugData().Pos(1, 0, 100).Pos(1, 8, 110).Pos(1, 8, 115).Pos(1, 20, 120).Pos(0, 5, 50).Bytes());
  }
};

TEST_F(PositionLookupTest, TranslatePositionGivesTheStatementAtOrBefore) {
  struct {
    uint32_t ProcNo, CodePos, Source;
  } const Cases[] = {
      {1, 0, 100},              // exactly a statement start
      {1, 4, 100},              // between two starts: the earlier statement
      {1, 8, 110},              // exact: the first pair with that offset
      {1, 12, 115},             // between: the pair right before the next start
      {1, 25, 120},             // after the last start
      {0, 2, 0},                // before the first statement
      {0, 5, 50},   {7, 0, 0},  // beyond the procedure table
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.ProcNo << ":" << C.CodePos);
    EXPECT_EQ(E->TranslatePosition(C.ProcNo, C.CodePos), C.Source);
  }
  E->ClearDebugData();
  EXPECT_EQ(E->TranslatePosition(1, 8), 0u);
}

TEST_F(PositionLookupTest, ErrorSourcePositionNamesTheStatementHoldingTheFailingInstruction) {
  struct {
    uint32_t ProcNo, ErrorPos, Source;
  } const Cases[] = {
      {1, 1, 100},                  // failed on its first byte
      {1, 8, 100},                  // failed at its end, right where the next statement starts
      {1, 9, 115},                  // inside a statement that starts with its outer one: the inner
      {1, 0, 100},                  // no position reached (kept at 0)
      {1, 30, 120}, {0, 5, kNone},  // the failing instruction lies before the first statement
      {0, 6, 50},   {1, kNone, kNone}, {7, 3, kNone},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.ProcNo << ":" << C.ErrorPos);
    EXPECT_EQ(E->ErrorSourcePosition(C.ProcNo, C.ErrorPos), C.Source);
  }
}

TEST_F(PositionLookupTest, StatementAtOrAfterFindsTheNextStatementInAnyProcedure) {
  EXPECT_EQ(E->StatementAtOrAfter(0), 50u);
  EXPECT_EQ(E->StatementAtOrAfter(101), 110u);
  EXPECT_EQ(E->StatementAtOrAfter(115), 115u);
  EXPECT_EQ(E->StatementAtOrAfter(121), kNone);
}

// A run-time error in the last instruction of a statement is recorded with
// the position after it, which is where the next statement starts; a person
// reading the report must see the failing statement.
class ErrorStatementTest : public TDebugTest {
 protected:
  // main: 10: G0 := 7; 20: Failing; 30: G1 := 1; RET. Runs it and checks that
  // the error, recorded at the start of statement 30, is reported at 20.
  void RunAndCheck(const std::function<void(kasm::Proc&)>& Failing, TKeException Code) {
    kasm::Proc& Main = M.AddProc();
    M.SetMain(Main.No());
    Stmt(Main, 10).Assign(kasm::Var(G0), Int(7));
    Failing(Stmt(Main, 20));
    const uint32_t Next = Main.Here();
    Stmt(Main, 30).Assign(kasm::Var(G1), Int(1));
    Main.Ret();
    Load();
    ASSERT_TRUE(E->RunScript());
    EXPECT_EQ(E->ExceptionCode(), Code);
    EXPECT_EQ(E->ExceptionPos(), Next);
    EXPECT_EQ(E->TranslatePosition(E->ExceptionProcNo(), E->ExceptionPos()), 30u);  // the next statement
    EXPECT_EQ(E->ExceptionSourcePos(), 20u);
    EXPECT_EQ(GInt(G1), 0);
  }
};

TEST_F(ErrorStatementTest, DivisionByZeroIsReportedAtItsStatement) {
  RunAndCheck([this](kasm::Proc& P) { P.Calc(3, kasm::Var(G0), Int(0)); }, ErDivideByZero);
}

TEST_F(ErrorStatementTest, HostRoutineErrorIsReportedAtTheCallingStatement) {
  const uint32_t Raise = Host("RAISE", [](TKestDebugExec* C, TKeList*) {
    C->RaiseError(erCustomError, "boom");
    return true;
  });
  RunAndCheck([Raise](kasm::Proc& P) { P.Call(Raise); }, erCustomError);
}

TEST(SourceLineColTest, LinesEndAtLineFeed) {
  const std::string Text = "ab\ncd\r\n\nx";
  struct {
    uint32_t Offset, Line, Col;
  } const Cases[] = {
      {0, 1, 1},   {1, 1, 2}, {2, 1, 3},             // the LF belongs to its line
      {3, 2, 1},   {5, 2, 3},                        // a CR is an ordinary byte
      {6, 2, 4},   {7, 3, 1}, {8, 4, 1}, {9, 4, 2},  // the end of the text
      {100, 4, 2},                                   // beyond it: the end
  };
  const TKeSourceLines Lines(Text);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Offset);
    const TKeLineCol A = SourceLineCol(Text, C.Offset);
    EXPECT_EQ(A.Line, C.Line);
    EXPECT_EQ(A.Col, C.Col);
    const TKeLineCol B = Lines.LineCol(C.Offset);
    EXPECT_EQ(B.Line, C.Line);
    EXPECT_EQ(B.Col, C.Col);
  }
  const TKeLineCol Empty = TKeSourceLines("").LineCol(3);
  EXPECT_EQ(Empty.Line, 1u);
  EXPECT_EQ(Empty.Col, 1u);
}

}  // namespace
}  // namespace debug_test

}  // namespace kest
