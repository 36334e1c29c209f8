// `S := S + X` appends in place when nothing else holds S's string. Each
// script runs twice: as it is, and with a per-instruction hook, which keeps
// every instruction on its ordinary path; both must print the same, and what
// they print is given.
#include <gtest/gtest.h>

#include <string>

#include "tests/exec/script_host.h"

namespace kest::test {
namespace {

void Watch(TKestExec*) {}

struct TCase {
  const char* Name;
  const char* Source;
  const char* Output;
};

const TCase kCases[] = {
    {"a copy keeps its bytes",
     "var S, T: string; I: Integer;\n"
     "begin S := 'ab'; for I := 1 to 3 do begin T := S; S := S + 'c'; end; Writeln(S + ' ' + T); end.",
     "abccc abcc\n"},
    {"appending itself",
     "var S: string; I: Integer;\n"
     "begin S := 'ab'; for I := 1 to 3 do S := S + S; Writeln(S); end.",
     "abababababababab\n"},
    {"a part of itself",
     "var S: string; I: Integer;\n"
     "begin S := 'abc'; for I := 1 to 3 do S := S + Copy(S, 2, 2); Writeln(S); end.",
     "abcbcbcbc\n"},
    {"chars and numbers",
     "var S: string; C: Char; I: Integer;\n"
     "begin S := ''; C := 'x'; for I := 1 to 3 do begin S := S + C; S := S + IntToStr(I); end; Writeln(S); end.",
     "x1x2x3\n"},
    {"a var parameter",
     "var S: string;\n"
     "procedure Add(var T: string; X: string); begin T := T + X; T := T + T; end;\n"
     "begin S := 'a'; Add(S, 'b'); Add(S, 'c'); Writeln(S); end.",
     "ababcababc\n"},
    {"a local and a result",
     "function Build(N: Integer): string; var I: Integer; S: string;\n"
     "begin S := ''; for I := 1 to N do S := S + Chr(Ord('a') + I - 1); Result := S; end;\n"
     "var A: string; begin A := Build(5); Writeln(A + Build(2)); end.",
     "abcdeab\n"},
    {"another variable's text",
     "var S, T: string; I: Integer;\n"
     "begin T := 'x'; S := 'y'; for I := 1 to 3 do begin S := T + S; T := T + S; end; Writeln(S + '/' + T); end.",
     "xxyxxyxyxxyxy/xxyxxyxyxxyxxyxyxxyxy\n"},
    {"a failed append keeps the string",
     "var S: string; Z: Integer;\n"
     "begin S := 'ab'; Z := 0; try S := S + IntToStr(10 div Z); except Writeln('failed ' + S); end; S := S + 'c'; "
     "Writeln(S); end.",
     "failed ab\nabc\n"},
    {"record fields and elements",
     "type TR = record S: string; end; var R: TR; A: array of string; I: Integer;\n"
     "begin SetArrayLength(A, 2); for I := 1 to 3 do begin R.S := R.S + 'r'; A[1] := A[1] + 'e'; end;\n"
     "Writeln(R.S + A[1] + A[0]); end.",
     "rrreee\n"},
    // Chains `S := S + X + Y`: the CALCs after the first read their operands
    // after S would have let go of its string.
    {"a chain in a loop",
     "var S: string; I: Integer;\n"
     "begin S := '>'; for I := 1 to 4 do S := S + IntToStr(I) + ' ' + 'x'; Writeln(S); end.",
     ">1 x2 x3 x4 x\n"},
    {"a chain reading itself",
     "var S: string; I: Integer;\n"
     "begin S := 'ab'; for I := 1 to 2 do begin S := S + S + '.'; S := S + '-' + S; end; Writeln(S); end.",
     "abab.-abab.abab.-abab..-abab.-abab.abab.-abab..\n"},
    {"a chain with a part of itself",
     "var S: string; I: Integer;\n"
     "begin S := 'abc'; for I := 1 to 2 do S := S + Copy(S, 1, 2) + '|' + Copy(S, 2, 1); Writeln(S); end.",
     "abcab|bab|b\n"},
    {"a chain calling a function that reads and changes S",
     "var S: string; I: Integer;\n"
     "function F: string; begin Result := '(' + S + ')'; S := S + '!'; end;\n"
     "begin S := 'a'; for I := 1 to 2 do S := S + 'x' + F + 'y'; Writeln(S); end.",
     "ax(a)yx(ax(a)y)y\n"},
    {"a chain of variables",
     "var S, T: string; C: Char; I: Integer;\n"
     "begin S := ''; T := 'tt'; C := 'c'; for I := 1 to 3 do S := S + T + C + '.'; T := S; S := S + T + S; Writeln(S); "
     "end.",
     "ttc.ttc.ttc.ttc.ttc.ttc.ttc.ttc.ttc.\n"},
    {"a chain through a var parameter",
     "var S: string;\n"
     "procedure Add(var T: string; var U: string); begin T := T + 'x' + U + T; end;\n"
     "begin S := 'a'; Add(S, S); Add(S, S); Writeln(S); end.",
     "axaaxaxaaaxaa\n"},
    {"a chain into a record field",
     "type TR = record Line: string; Sep: string; end; var R: TR; I: Integer;\n"
     "begin R.Sep := 't'; for I := 1 to 3 do R.Line := R.Line + IntToStr(I) + R.Sep + ','; Writeln(R.Line); end.",
     "1t,2t,3t,\n"},
    {"a failed chain keeps the string",
     "var S: string; Z: Integer;\n"
     "begin S := 'ab'; Z := 0; try S := S + 'x' + IntToStr(10 div Z) + 'y'; except Writeln('failed ' + S); end;\n"
     "S := S + 'c' + 'd'; Writeln(S); end.",
     "failed ab\nabcd\n"},
    // Chains with code of their own after the first CALC (calls): a head of
    // 70 bytes is put aside while that code runs, then appended to.
    {"a call after the first append",
     "var S: string; I: Integer;\n"
     "begin S := '0123456789012345678901234567890123456789012345678901234567890123456789'; for I := 1 to 3 do S := S + "
     "',' + IntToStr(I);\n"
     "Writeln(IntToStr(Length(S)) + Copy(S, 69, 20)); end.",
     "7689,1,2,3\n"},
    {"a call after the first append, the string shared",
     "var S, T: string; I: Integer;\n"
     "begin S := '0123456789012345678901234567890123456789012345678901234567890123456789'; for I := 1 to 2 do begin T "
     ":= S; S := S + ',' + IntToStr(I) + ';'; end;\n"
     "Writeln(Copy(S, 69, 20) + ' ' + Copy(T, 69, 20)); end.",
     "89,1;,2; 89,1;\n"},
    {"a call reading and changing the head",
     "var S: string; I: Integer;\n"
     "function F: string; begin Result := IntToStr(Length(S)) + Copy(S, Length(S), 1); S := 'changed'; end;\n"
     "begin S := '0123456789012345678901234567890123456789012345678901234567890123456789'; for I := 1 to 2 do S := S + "
     "'<' + F + '>'; Writeln(Copy(S, 69, 20)); end.",
     "89<709><75>>\n"},
    {"a call failing inside the chain",
     "var S: string; I: Integer;\n"
     "function Z(N: Integer): Integer; begin if N = 2 then Result := 0 else Result := N; end;\n"
     "begin S := '0123456789012345678901234567890123456789012345678901234567890123456789'; for I := 1 to 3 do try S := "
     "S + ',' + IntToStr(10 div Z(I)) + '.'; except S := S + '!'; end;\n"
     "Writeln(Copy(S, 69, 20)); end.",
     "89,10.!,3.\n"},
    {"a chain inside the chain's call",
     "function R(N: Integer): string; var L: string;\n"
     "begin L := '0123456789012345678901234567890123456789012345678901234567890123456789'; if N > 0 then L := L + '[' "
     "+ R(N - 1) + ']'; Result := L; end;\n"
     "var S: string; begin S := R(2); Writeln(IntToStr(Length(S)) + Copy(S, 69, 4) + Copy(S, 139, 4) + Copy(S, 209, "
     "6)); end.",
     "21489[0789[6789]]\n"},
    {"a call after the first append to a var parameter",
     "var S: string; I: Integer;\n"
     "procedure Add(var T: string; N: Integer); begin T := T + ',' + IntToStr(N) + T[1]; end;\n"
     "begin S := '0123456789012345678901234567890123456789012345678901234567890123456789'; for I := 1 to 3 do Add(S, "
     "I); Writeln(Copy(S, 69, 20)); end.",
     "89,10,20,30\n"},
    {"a call, then the head itself",
     "var S: string;\n"
     "begin S := '0123456789012345678901234567890123456789012345678901234567890123456789'; S := S + '|' + IntToStr(7) "
     "+ S; Writeln(IntToStr(Length(S)) + Copy(S, 69, 6) + Copy(S, 139, 4)); end.",
     "14289|7016789\n"},
    {"a hook set by the chain's call",
     "var S: string; I: Integer;\n"
     "function Hook: string; begin HostControl(3); Result := 'h'; end;\n"
     "begin S := '0123456789012345678901234567890123456789012345678901234567890123456789'; for I := 1 to 2 do S := S + "
     "',' + Hook + '.'; HostControl(4); Writeln(Copy(S, 69, 20)); end.",
     "89,h.,h.\n"},
};

TEST(AppendInPlace, PrintsWhatTheOrdinaryPathPrints) {
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    std::string Outputs[2];
    for (int Watched = 0; Watched < 2; ++Watched) {
      TScriptExec E;
      if (!E.Load(C.Source)) break;
      if (Watched) E.SetOnRunLine(Watch);
      E.RunScript();
      EXPECT_EQ(E.ExceptionCode(), ErNoError) << ErrorToString(E.ExceptionCode(), E.ExceptionParam());
      Outputs[Watched] = E.Output;
    }
    EXPECT_EQ(Outputs[0], C.Output);
    EXPECT_EQ(Outputs[1], C.Output);
  }
}

// A long string built by appends takes time and memory in proportion to its
// length: its buffer grows geometrically and is never copied per append.
TEST(AppendInPlace, TheBufferIsOnlyEverReallocated) {
  TScriptExec E;
  ASSERT_TRUE(
      E.Load("var S: string; I: Integer;\n"
             "begin S := ''; for I := 1 to 100000 do S := S + 'abcdefghij'; Writeln(IntToStr(Length(S))); end."));
  E.SetMemoryLimit(4 << 20);  // one copy of S per append would exceed it many times over
  E.SetStepLimit(200000);
  E.RunScript();
  EXPECT_EQ(E.ExceptionCode(), ErNoError) << ErrorToString(E.ExceptionCode(), E.ExceptionParam());
  EXPECT_EQ(E.Output, "1000000\n");
}

// A chain whose later part cannot fit the memory budget ends the run as an
// ordinary append does, in both loops.
TEST(AppendInPlace, AChainOverTheBudgetKeepsTheString) {
  for (int Watched = 0; Watched < 2; ++Watched) {
    SCOPED_TRACE(Watched ? "watched" : "decoded");
    TScriptExec E;
    ASSERT_TRUE(
        E.Load("var S, T: string; I: Integer;\n"
               "begin S := 'ab'; T := 'x'; for I := 1 to 22 do T := T + T;\n"
               "S := S + 'c' + T + T + 'd'; Writeln('unreachable'); end."));
    if (Watched) E.SetOnRunLine(Watch);
    E.SetMemoryLimit(10 << 20);  // T (4 MB) and its doublings fit; S + T + T beside them does not
    E.RunScript();
    EXPECT_EQ(E.ExceptionCode(), erLimitExceeded);
    EXPECT_EQ(E.Output, "");
  }
}

// A chain with a call inside under a memory budget: the run either ends on
// the budget with nothing written or completes, in both loops; at 18 MB the
// decoded loop runs out at the chain's end, where the head put aside and
// the collected 8 MB are joined.
TEST(AppendInPlace, AChainOfCallsUnderABudget) {
  const struct {
    uint64_t Budget;
    int Watched;
    const char* Output;
  } kRuns[] = {
      {12 << 20, 0, ""}, {12 << 20, 1, ""}, {18 << 20, 0, ""}, {40 << 20, 0, "8388710\n"}, {40 << 20, 1, "8388710\n"}};
  for (const auto& R : kRuns) {
    SCOPED_TRACE(std::to_string(R.Budget >> 20) + (R.Watched ? " MB watched" : " MB decoded"));
    TScriptExec E;
    ASSERT_TRUE(
        E.Load("var S, T: string; I: Integer;\n"
               "begin S := ''; for I := 1 to 10 do S := S + '0123456789'; T := 'x'; for I := 1 to 22 do T := T + T;\n"
               "S := S + 'c' + Copy(T, 1, Length(T)) + T + 'd'; Writeln(IntToStr(Length(S))); end."));
    if (R.Watched) E.SetOnRunLine(Watch);
    E.SetMemoryLimit(R.Budget);
    E.RunScript();
    EXPECT_EQ(E.ExceptionCode(), *R.Output ? ErNoError : erLimitExceeded);
    EXPECT_EQ(E.Output, R.Output);
  }
}

// A line built by a chain in a loop stays linear as `S := S + X` does.
TEST(AppendInPlace, AChainReallocatesOnly) {
  TScriptExec E;
  ASSERT_TRUE(
      E.Load("var S: string; I: Integer;\n"
             "begin S := ''; for I := 1 to 100000 do S := S + IntToStr(I mod 10) + 'abcd' + ' ' + 'wxyz'; "
             "Writeln(IntToStr(Length(S))); end."));
  E.SetMemoryLimit(4 << 20);
  E.SetStepLimit(300000);  // a call and a jump per append
  E.RunScript();
  EXPECT_EQ(E.ExceptionCode(), ErNoError) << ErrorToString(E.ExceptionCode(), E.ExceptionParam());
  EXPECT_EQ(E.Output, "1000000\n");
}

}  // namespace
}  // namespace kest::test
