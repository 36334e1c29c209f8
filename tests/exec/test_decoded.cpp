// The decoded form and the instruction-by-instruction loop run the same
// script to the same end: output, error code, parameter, procedure and
// position, status. Each case also states what the script must print, so a
// fault both paths share is caught as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stdlib/kest_stdlib.h"
#include "tests/exec/script_host.h"

namespace kest::test {
namespace {

// What remains of one run, copied out of the host before the host is destroyed, so that two runs
// can be compared field by field. The initial values are also the answer for a source that does
// not load: no output, ErNoError and the status isNotLoaded.
struct TRunEnd {
  std::string Output;
  TKeException Code = ErNoError;
  std::string Param;
  // In ErrorInsideAFastLoopKeepsItsPosition z goes 2, 1, 0, so the third call of Work divides by
  // zero. The error then arises inside a procedure and not in the main block, and both loops must
  // name the same one.
  uint32_t ProcNo = 0;
  uint32_t Pos = 0;
  TKestStatus Status = isNotLoaded;
  // Hook calls leave no trace in the printed text, so a loop that called the hook too often or too
  // seldom would show only in this count.
  uint64_t HookCalls = 0;
};

// Runs Source once; a run paused is resumed up to Resumes times.
TRunEnd RunWith(const std::string& Source, bool Decoded, int Resumes, uint64_t StepLimit) {
  // Each run gets a host of its own, so output, error state and hook count start afresh and the
  // second run cannot inherit anything from the first.
  TScriptExec E;
  E.SetDecodedForm(Decoded);
  E.SetStepLimit(StepLimit);
  TRunEnd R;
  // Both loops would give this same blank result, so agreement alone does not prove that a script
  // ran. The rows of kCases with an empty Output each name an error code, which the blank result
  // fails.
  if (!E.Load(Source)) return R;
  // The return value is dropped because several cases are meant to fail; how the run ended is read
  // from the host further down.
  E.RunScript();
  // The status is tested first, so a resume is used up only by a real pause. The pause case stops
  // at k = 2, 4 and 6 and needs exactly three; with fewer, the run would be left at isPaused and
  // its last lines would be absent.
  while (E.Status() == isPaused && Resumes-- > 0) {
    // The mark goes into the host's own output before the script continues, which fixes where the
    // pause fell: "1\n|3\n" means that 3 was printed only after the resume.
    E.Output += "|";
    E.RunScript();
  }
  R.Output = E.Output;
  R.Code = E.ExceptionCode();
  R.Param = E.ExceptionParam();
  R.ProcNo = E.ExceptionProcNo();
  R.Pos = E.ExceptionPos();
  R.Status = E.Status();
  R.HookCalls = E.HookCalls;
  return R;
}

// One row of the table. Rows are filled by position and may leave off trailing fields, so a row
// that sets StepLimit must also write out Code and Resumes, as in "erLimitExceeded, 0, 1000".
struct TCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, or GoogleTest rejects it.
  const char* Name;
  const char* Source;
  const char* Output;  // what the script prints, every line ended by a line feed
  // The error the run must end with. It can go with a non-empty Output:
  // ExpressionTemporaryFailingHalfway prints 963 and then fails in its last statement, where c - 5
  // is 0.
  TKeException Code = ErNoError;
  int Resumes = 0;
  // Rows that leave this at 0 are expected to run without being cut off. With 2500,
  // StepBudgetEndsAFastLoop must get past n = 2000, which it prints, and be ended before n reaches
  // 3000.
  uint64_t StepLimit = 0;
};

// The expected texts are worked out from the language's rules, not taken from either loop. In the
// first row b goes from 250 to 260, which a byte holds as 4, and si from 120 to 130, which becomes
// -126. In TryFramesInsideALoop n is 101 after k = 1, 1201 after the division by zero at k = 2,
// then 1302, 2402 and 2503, because Continue and Break still pass through the finally part with
// its 100.
const std::vector<TCase> kCases = {
    {"IntegersWrapAtEveryWidth",
     R"(var b: Byte; si: ShortInt; w: Word; sm: SmallInt; c: Cardinal; i, k, r: Integer; q, t: Int64;
begin
  b := 250; si := 120; w := 65530; sm := 32760; c := 4294967290; i := 2147483640; q := 9223372036854775800;
  for k := 1 to 10 do
  begin
    b := b + 1; si := si + 1; w := w + 1; sm := sm + 1; c := c + 1; i := i + 1; q := q + 1;
  end;
  Writeln(IntToStr(b) + ' ' + IntToStr(si) + ' ' + IntToStr(w) + ' ' + IntToStr(sm));
  t := q mod 1000;  { Int64 arithmetic, then the 32-bit results printed }
  r := t;
  q := q div 1000000000000;
  Writeln(IntToStr(c) + ' ' + IntToStr(i) + ' ' + IntToStr(q) + ' ' + IntToStr(r));
  i := 65536; i := i * i; c := 3000000000; c := c + c; k := -2147483647 - 1;
  Writeln(IntToStr(i) + ' ' + IntToStr(c) + ' ' + IntToStr(k div -1) + ' ' + IntToStr(k mod -1));
end.)",
     "4 -126 4 -32766\n4 -2147483646 -9223372 -806\n0 1705032704 -2147483648 0\n"},
    {"MixedWidthsAndSignednessInALoop",
     R"(var c, r: Cardinal; i, k: Integer; b: Byte; q: Int64;
begin
  c := 0; i := -1; q := 0;
  for k := 1 to 5 do
  begin
    c := c + i;          { Cardinal + Integer: 32-bit wrap }
    b := k * 100;        { cut to a byte }
    q := q + c + b;      { Int64 takes both zero-extended }
    r := c mod 10;
    if c > 4294967290 then Writeln('c ' + IntToStr(r));
  end;
  Writeln(IntToStr(q - 21474836000) + ' ' + IntToStr(-7 mod 3) + ' ' + IntToStr(-7 div 2));
end.)",
     "c 5\nc 4\nc 3\nc 2\nc 1\n1197 -1 -3\n"},
    {"RealsInALoop",
     R"(var s: Single; d: Double; e: Extended; k: Integer;
begin
  s := 0; d := 0; e := 1;
  for k := 1 to 20 do
  begin
    s := s + 0.5; d := d + k / 4; e := e * 1.5;
    if d > 50 then d := d - 50;
  end;
  Writeln(IntToStr(Trunc(s)) + ' ' + IntToStr(Trunc(d * 100)) + ' ' + IntToStr(Round(e)));
end.)",
     "10 250 3325\n"},
    {"StringsSharedBetweenVariables",
     R"(var A, B, C: string; k: Integer;
begin
  A := 'ab'; B := A; C := B;
  for k := 1 to 3 do
  begin
    B := B + IntToStr(k);
    C := C + B;
  end;
  A[1] := 'X';
  Writeln(A + ' ' + B + ' ' + C);
  B := A; B := B + B; A := A + '!';
  Writeln(A + ' ' + B);
end.)",
     "Xb ab123 abab1ab12ab123\nXb! XbXb\n"},
    {"ElementsThroughVarParametersAndNesting",
     R"(type TP = record X: Integer; Y: Integer; end; TA = array of TP;
  TRow = array of Integer; TBox = record Rows: array of TRow; end;
var A: TA; B: TBox; k, j: Integer;
procedure Bump(var N: Integer; By: Integer); begin N := N + By; end;
procedure Swap(var P: TP); var T: Integer; begin T := P.X; P.X := P.Y; P.Y := T; end;
begin
  SetArrayLength(A, 4);
  SetArrayLength(B.Rows, 3);
  for k := 0 to 3 do begin A[k].X := k; A[k].Y := k * 10; Bump(A[k].X, 5); Swap(A[k]); end;
  for k := 0 to 2 do
  begin
    SetArrayLength(B.Rows[k], 3);
    for j := 0 to 2 do begin B.Rows[k][j] := k * 3 + j; Bump(B.Rows[k][j], B.Rows[k][j]); end;
  end;
  Writeln(IntToStr(A[3].X) + ' ' + IntToStr(A[3].Y) + ' ' + IntToStr(A[0].Y) + ' ' + IntToStr(B.Rows[2][2]) + ' ' +
          IntToStr(B.Rows[1][0]));
end.)",
     "30 8 5 16 6\n"},
    {"VariantChangingTypeInALoop",
     R"(var V: Variant; k, n, m: Integer; S, T: string; d, e: Double;
begin
  n := 0; S := ''; d := 0;
  for k := 1 to 9 do
  begin
    if k mod 3 = 0 then V := k;
    if k mod 3 = 1 then V := 'v' + IntToStr(k);
    if k mod 3 = 2 then begin e := k; e := e / 2; V := e; end;
    if k mod 3 = 0 then begin m := V; n := n + m; end;
    if k mod 3 = 1 then begin T := V; S := S + T; end;
    if k mod 3 = 2 then begin e := V; d := d + e; end;
  end;
  Writeln(IntToStr(n) + ' ' + S + ' ' + IntToStr(Trunc(d * 10)));
end.)",
     "18 v1v4v7 75\n"},
    {"TryFramesInsideALoop",
     R"(var k, z, n: Integer;
begin
  n := 0; z := 0;
  for k := 1 to 6 do
  begin
    try
      try
        if k mod 2 = 0 then n := n + k div z;
        n := n + 1;
        if k = 5 then Break;
        if k = 3 then Continue;
      finally
        n := n + 100;
      end;
    except
      n := n + 1000;
    end;
  end;
  Writeln(IntToStr(n) + ' ' + IntToStr(k));
end.)",
     "2503 5\n"},
    {"ErrorInsideAFastLoopKeepsItsPosition",
     R"(var k, z, n: Integer;
procedure Work(d: Integer); begin n := n + 100 div d; end;
begin
  n := 0; z := 3;
  for k := 1 to 10 do begin z := z - 1; Work(z); end;
end.)",
     "", ErDivideByZero},
    {"IndexOutOfRangeInsideALoop",
     R"(var A: array of Integer; k: Integer;
begin
  SetArrayLength(A, 5);
  for k := 0 to 10 do A[k] := k;
end.)",
     "", erOutofRecordRange},
    {"ExpressionTemporariesIntoEveryKindOfDestination",
     R"(var b: Byte; sm: SmallInt; c: Cardinal; i, j, k, m, n: Integer; q: Int64; d: Double; V: Variant; S: string;
  A: array of Integer;
begin
  n := 7; c := 4000000000; q := 0; d := 0; S := ''; m := 0;
  SetArrayLength(A, 2);
  for k := 1 to 12 do
  begin
    b := k * 100 + 7;              { cut to a byte }
    sm := k * 10000 - 3;           { cut to 16 bits, sign and all }
    i := k * 65536 * 65536 + k;    { wraps in 32 bits }
    c := c + k * 100000000 + n;    { Cardinal temporary, Integer operands }
    q := q + (k * 1000000000 + 1); { a wrapped Integer widened }
    d := d + (k * 3 - 1);          { into a Double }
    V := k * k - 1;                { into a Variant, which keeps its cell }
    A[1] := A[1] + (k mod 5);      { an element, through a Pointer }
    if (k * 7) mod 4 = n - 7 then S := S + IntToStr(k);   { compare against a temporary }
    if k * 3 > V then S := S + '<';
    if n < k * 2 then S := S + '>';
    for j := 0 to k * 2 - 1 do m := m + 1;   { the bound is a temporary }
    if c * 1 > k * 1 then S := S + 'c';      { Cardinal against Integer }
    if c + 300000000 < c * 1 then S := S + 'w';  { two Cardinal temporaries, one wrapped }
  end;
  Writeln(IntToStr(b) + ' ' + IntToStr(sm) + ' ' + IntToStr(i) + ' ' + IntToStr(c) + ' ' + IntToStr(q));
  Writeln(IntToStr(Trunc(d)) + ' ' + IntToStr(V) + ' ' + IntToStr(A[1]) + ' ' + IntToStr(m) + ' ' + S);
end.)",
     "183 -11075 12 -1084901804 690588684\n222 143 23 156 <cw<c<c4>c>c>c>c8>c>cw>c>c12>c\n"},
    {"ExpressionTemporaryFailingHalfway",
     R"(var k, z, n: Integer; c: Cardinal;
begin
  n := 0; z := 2;
  for k := 1 to 4 do
  begin
    try
      z := z - 1;
      n := n + (k * 10 + 1) div z + 1;
    except
      n := n + 1000;
    end;
  end;
  c := 5;
  Writeln(IntToStr(n));
  n := (n * 2 + 1) mod (c - 5) + 1;
end.)",
     "963\n", ErDivideByZero},
    {"ElementReferencesByEveryKindOfIndex",
     R"(type TP = record X: Integer; Y: Integer; end;
var A: array of Integer; R: array of TP; b: Byte; sm: SmallInt; c: Cardinal; k, n: Integer;
procedure Fill(var T: array of Integer; By: Integer); var j: Integer;
begin for j := 0 to 9 do T[j] := T[j] + j * By; end;
begin
  SetArrayLength(A, 10);
  SetArrayLength(R, 10);
  for k := 0 to 9 do begin A[k] := k; R[k].X := k * 2; R[k].Y := A[k] + R[k].X; end;
  Fill(A, 100);
  n := 0;
  for k := 0 to 9 do
  begin
    b := k; sm := 9 - k; c := k;
    n := n + A[b] + A[sm] * 2 + A[c] + R[b].Y + R[sm].X;
    n := n + A[9 - k] * 3 - A[c * 1] + R[b + 1 - 1].Y * 5;   { index expressions }
  end;
  Writeln(IntToStr(n) + ' ' + IntToStr(A[9]) + ' ' + IntToStr(R[9].Y));
  k := 9;
  n := A[k + 1];
end.)",
     "28170 909 27\n", erOutofRecordRange},
    {"ElementOfAnEmptyArray",
     R"(var A: array of Integer; k, n: Integer;
begin
  n := 0;
  for k := 0 to 3 do
  begin
    if k = 2 then SetArrayLength(A, 0) else SetArrayLength(A, 5);
    A[k] := k;
    n := n + A[k];
  end;
end.)",
     "", erOutofRecordRange},
    {"IfTestsOfEveryComparison",
     R"(var a, b, k: Integer; c, d: Cardinal; S: string;
begin
  S := '';
  for k := 0 to 8 do
  begin
    a := k div 3 - 1; b := k mod 3 - 1;
    c := a; d := b;   { -1 is the largest Cardinal }
    if a < b then S := S + '<';
    if a <= b then S := S + 'l';
    if a > b then S := S + '>';
    if a >= b then S := S + 'g';
    if a = b then S := S + '=';
    if a <> b then S := S + '#';
    if c < d then S := S + 'u';
    if c >= d then S := S + 'v';
    if not (a < b) then S := S + '!';
    S := S + ' ';
  end;
  Writeln(S);
end.)",
     "lg=v! <l#v <l#v >g#u! lg=v! <l#u >g#u! >g#v! lg=v! \n"},
    {"IfNotOfBooleans",
     R"(var F: array of Boolean; k, n: Integer; B: Boolean; y: Byte; S: string;
begin
  SetArrayLength(F, 8); n := 0; S := '';
  for k := 0 to 7 do F[k] := k mod 3 = 0;
  for k := 0 to 7 do
  begin
    if not F[k] then n := n + 1;
    B := k > 4;
    if not B then S := S + 'b';
    y := k * 64;
    if not (y = 0) then S := S + 'y';
  end;
  Writeln(IntToStr(n) + ' ' + S);
end.)",
     "5 bbybybybyyy\n"},
    {"StopFromAHostRoutine",
     R"(var k: Integer;
begin
  for k := 1 to 10 do
  begin
    Writeln(IntToStr(k));
    if k = 3 then HostControl(1);
  end;
end.)",
     "1\n2\n3\n"},
    {"PauseFromAHostRoutineAndResume",
     R"(var k, n: Integer;
begin
  n := 0;
  for k := 1 to 6 do
  begin
    n := n + k;
    if k mod 2 = 0 then HostControl(2);
    Writeln(IntToStr(n));
  end;
end.)",
     "1\n|3\n6\n|10\n15\n|21\n", ErNoError, 3},
    {"HookSetAndRemovedWhileRunning",
     R"(var k, n: Integer;
begin
  n := 0;
  for k := 1 to 20 do
  begin
    if k = 5 then HostControl(3);
    if k = 9 then HostControl(4);
    n := n * 3 + k;
    n := n mod 1000;
  end;
  Writeln(IntToStr(n));
end.)",
     "290\n"},
    {"StandardRoutinesOnSharedEmptyAndVarStrings",
     R"(var S, T, E: string; i, n: Integer;
procedure Mark(var X: string; K: Integer);
begin
  X[K] := '*';
end;
begin
  S := 'hello'; T := S; E := ''; n := 0;
  for i := 1 to Length(E) do n := n + 1;
  for i := 1 to Length(S) do
  begin
    n := n + Ord(S[i]);
    if i mod 2 = 1 then Mark(S, i);  { S's bytes are shared with T until the first write }
  end;
  Writeln(S + ' ' + T + ' ' + IntToStr(n) + ' ' + IntToStr(Length(S + T)));
end.)",
     "*e*l* hello 532 10\n"},
    {"StringAndNumberTemporariesShareCells",
     R"(var S, R: string; i, n: Integer;
begin
  S := 'abcdefgh'; R := ''; n := 0;
  for i := 1 to 6 do
  begin
    R := R + Copy(S, i, 2) + IntToStr(i * 3) + Uppercase(Copy(S, 9 - i, 1));
    n := n + Pos(Copy(S, i, 1), S) + Length(Copy(S, i, 3));
  end;
  Writeln(R + ' ' + IntToStr(n));
end.)",
     "ab3Hbc6Gcd9Fde12Eef15Dfg18C 39\n"},
    {"StringIndexOutOfRangeInALoop",
     R"(var S: string; i, n: Integer;
begin
  S := 'abc'; n := 0;
  for i := 1 to 5 do
  begin
    n := n + Ord(S[i]);
    Writeln(IntToStr(n));
  end;
end.)",
     "97\n195\n294\n", erCustomError},
    {"CharacterReadsOfEveryKindOfString",
     R"(type TRec = record N: Integer; T: string; end;
var S, T, E: string; i, n: Integer; u: Cardinal; c: Char; A: array of string; R: TRec; V: Variant;
function Sum(var X: string; Y: string): Integer;
var k: Integer;
begin
  Result := 0;
  for k := 1 to Length(X) do Result := Result + Ord(X[k]) * Ord(Y[Length(Y) - k + 1]);
end;
begin
  S := 'kest'; T := S; E := ''; n := 0;
  SetArrayLength(A, 2); A[1] := 'xy'; R.T := 'pq'; V := 2;
  for i := 1 to Length(E) do n := n + Ord(E[i]);
  for i := 1 to Length(T) do n := n + Ord(T[i]) + Ord(S[(i mod 4) + 1]) * 2;
  u := 3; c := S[u]; T[1] := 'K';
  Writeln(IntToStr(n) + ' ' + c + S[u - 2] + T[1] + S[1] + A[1][2] + R.T[1] + S[Integer(V)] + ' ' + IntToStr(Sum(S, T)));
end.)",
     "1317 skKkype 44342\n"},
    {"CharacterIndexesOutOfRangeAreCaught",
     R"(var S: string; i, n: Integer; Idx: array of Integer;
begin
  S := 'abc'; n := 0;
  SetArrayLength(Idx, 5); Idx[0] := 0; Idx[1] := 4; Idx[2] := -1; Idx[3] := -2147483647 - 1; Idx[4] := 2;
  for i := 0 to 4 do
    try
      n := n + Ord(S[Idx[i]]);
      Writeln('read ' + IntToStr(n));
    except
      Writeln('caught ' + IntToStr(i));
    end;
  S := '';
  try Writeln(S[1]); except Writeln('empty'); end;
  i := -1;
  Writeln(S[i + 1]);
end.)",
     "caught 0\ncaught 1\ncaught 2\ncaught 3\nread 98\nempty\n", erCustomError},
    {"CharacterReadPastTheEndEndsTheRun",
     R"(var S: string; i: Integer; c: Char;
begin
  S := 'ab';
  for i := 1 to 3 do begin c := S[i]; Writeln(c); end;
end.)",
     "a\nb\n", erCustomError},
    {"LengthsOfStringsAndArraysOfEveryKind",
     R"(type TRec = record A: array of Integer; T: string; end;
var S, E: string; A, B: array of Integer; W: array of string; R: TRec; V: Variant; i, n: Integer; c: Cardinal;
function Total(var X: array of Integer; var Y: string): Integer;
var k: Integer;
begin
  Result := 0;
  for k := 0 to GetArrayLength(X) - 1 do Result := Result + X[k] + Length(Y);
end;
begin
  S := 'abcd'; E := ''; V := 'vw'; n := 0;
  SetArrayLength(A, 3); SetArrayLength(W, 2); W[1] := 'xyz'; R.T := 'pq'; SetArrayLength(R.A, 5);
  for i := 0 to GetArrayLength(A) - 1 do A[i] := i * 10;
  B := A;
  for i := 0 to GetArrayLength(B) - 1 do begin n := n + Length(S) + GetArrayLength(R.A); SetArrayLength(A, 1); end;
  c := Length(W[1]) + Length(R.T) + Length(E) + GetArrayLength(W) + Length(V);
  Writeln(IntToStr(n) + ' ' + IntToStr(c) + ' ' + IntToStr(GetArrayLength(A)) + ' ' + IntToStr(Total(B, S)));
end.)",
     "27 9 1 42\n"},
    {"StepBudgetCountsHostCalls",
     R"(var S: string; i, n: Integer;
begin
  S := 'xyz'; n := 0;
  for i := 1 to 100000 do n := n + Length(S) + Ord(S[i mod 3 + 1]);
  Writeln(IntToStr(n));
end.)",
     "", erLimitExceeded, 0, 1000},
    {"StepBudgetEndsAFastLoop",
     R"(var k, n: Integer;
begin
  n := 0;
  while True do begin n := n + 1; if n mod 1000 = 0 then Writeln(IntToStr(n)); end;
end.)",
     "1000\n2000\n", erLimitExceeded, 0, 2500},
};

// The fixture has no state; it only hands a TCase to the test body.
class DecodedForm : public ::testing::TestWithParam<TCase> {};

TEST_P(DecodedForm, AgreesWithTheInstructionLoop) {
  const TCase& C = GetParam();
  // The two runs differ in the Decoded flag and in nothing else, so any difference between them
  // comes from the loop that was used.
  const TRunEnd Fast = RunWith(C.Source, true, C.Resumes, C.StepLimit);
  const TRunEnd Slow = RunWith(C.Source, false, C.Resumes, C.StepLimit);
  // Only the decoded run is held against the table. The instruction loop is covered through the
  // comparison of both runs below, and a mismatch there while this line passes points to the
  // instruction loop.
  EXPECT_EQ(Fast.Output, C.Output);
  EXPECT_EQ(Fast.Code, C.Code) << ErrorToString(Fast.Code, Fast.Param);
  EXPECT_EQ(Fast.Output, Slow.Output);
  EXPECT_EQ(Fast.Code, Slow.Code);
  // From here on the table has no expected values: parameter, procedure, position, status and hook
  // calls are only required to be equal in both loops.
  EXPECT_EQ(Fast.Param, Slow.Param);
  EXPECT_EQ(Fast.ProcNo, Slow.ProcNo);
  EXPECT_EQ(Fast.Pos, Slow.Pos);
  EXPECT_EQ(Fast.Status, Slow.Status);
  EXPECT_EQ(Fast.HookCalls, Slow.HookCalls);
}

// The name function puts the row's Name in place of a running number, so a failure names its
// script and inserting a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Scripts, DecodedForm, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& I) { return std::string(I.param.Name); });

// A host that registers its own STRGET, LENGTH and GETARRAYLENGTH before the
// standard library keeps them in both loops: this STRGET reads every
// character as the letter of its index and accepts any index; both lengths
// answer 2.
bool HostStrGet(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  // The result cell is on top of the stack and the index two below it. Index 0 gives 'a' and index
  // 4 gives 'e'; the string itself is not read.
  SetInt(Stack, Stack->Count() - 1, 'a' + GetInt(Stack, Stack->Count() - 3));
  return true;
}

// Serves for both LENGTH and GETARRAYLENGTH, since it reads no argument and the result is on top
// of the stack in either call.
bool HostLength(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  SetInt(Stack, Stack->Count() - 1, 2);
  return true;
}

// Ext1 is the pointer given at registration, here the test's Output. The cast is unchecked, so
// WRITELN must be registered with a std::string. A procedure has no result cell, which is why the
// argument itself is on top.
bool AppendLine(TKestExec*, TKeProcRec* P, TKeList*, TKeList* Stack) {
  *static_cast<std::string*>(P->Ext1) += GetString(Stack, Stack->Count() - 1) + "\n";
  return true;
}

// The script is chosen so that a standard routine would show: S has 3 characters and A has 5
// elements, but both lengths must print 2. The loop reads indexes i and i + 1 for i = 0 to 4,
// giving ab, bc, cd, de, ef, letters that do not occur in 'xyz'.
TEST(DecodedFormHostRoutines, AHostsOwnRoutinesKeepTheirCalls) {
  const std::string Module = CompileForTest(R"(var S, R: string; i: Integer; c: Char; A: array of Integer;
begin
  S := 'xyz'; R := ''; SetArrayLength(A, 5);
  for i := 0 to 4 do begin c := S[i]; R := R + c + S[i + 1]; end;
  Writeln(R + ' ' + IntToStr(Length(S)) + ' ' + IntToStr(GetArrayLength(A)));
end.)");
  ASSERT_FALSE(Module.empty());
  // The module is compiled once and loaded for each form, so both loops start from the same bytes.
  for (const bool Decoded : {true, false}) {
    // Declared before E, so it is destroyed after it and the pointer registered for WRITELN stays
    // valid for as long as the host exists.
    std::string Output;
    TKestExec E;
    E.RegisterFunctionName("STRGET", HostStrGet);
    E.RegisterFunctionName("LENGTH", HostLength);
    E.RegisterFunctionName("GETARRAYLENGTH", HostLength);
    E.RegisterFunctionName("WRITELN", AppendLine, &Output);
    // Must stay below the four registrations above, as the names that are already taken are the
    // ones the host keeps.
    RegisterStandardLibrary(E);
    E.SetDecodedForm(Decoded);
    ASSERT_TRUE(E.LoadData(Module));
    EXPECT_TRUE(E.RunScript());
    EXPECT_EQ(E.ExceptionCode(), ErNoError) << ErrorToString(E.ExceptionCode(), E.ExceptionParam());
    EXPECT_EQ(Output, "abbccddeef 2 2\n") << (Decoded ? "decoded" : "instruction loop");
  }
}

// Generated integer expressions over every 32-bit-and-narrower width, into
// every kind of destination and in if statements: the decoded loop takes
// most of them in its whole-sequence steps, the instruction loop runs them
// one instruction at a time.
class TExpressionMaker {
 public:
  // The seed is the whole starting state; a second Program call on the same object would go on
  // from where the first stopped and give another text.
  explicit TExpressionMaker(uint32_t Seed) : FState(Seed) {}

  // Builds a script whose loop runs Statements generated lines six times and then prints the
  // variables. k can be read by the generated lines but is not among their destinations, so the
  // loop count is fixed.
  std::string Program(int Statements) {
    // The start values bring the awkward cases in from the first pass: u lies above the largest
    // Integer, b and w are negative, and y is near the top of a Byte.
    std::string P =
        "var a, b, c, k: Integer; u, v: Cardinal; y: Byte; w: SmallInt; q: Int64; x: Variant; S: string;\n"
        "  Arr: array of Integer;\n"
        "begin\n"
        "  a := 7; b := -3; c := 100000; u := 4000000000; v := 3; y := 200; w := -300; q := 0; S := '';\n"
        "  SetArrayLength(Arr, 4);\n"
        "  for k := 1 to 6 do\n"
        "  begin\n";
    for (int I = 0; I < Statements; ++I) P += "    " + Statement(I) + "\n";
    // The Variant is printed by way of k, which is free for this once the loop is over. Of the
    // array only Arr[1] is printed; the other elements reach the output only through expressions
    // that read them.
    P += "  end;\n"
         "  k := x;\n"
         "  Writeln(IntToStr(a) + ' ' + IntToStr(b) + ' ' + IntToStr(c) + ' ' + IntToStr(u) + ' ' + IntToStr(v) + ' ' "
         "+\n"
         "          IntToStr(y) + ' ' + IntToStr(w) + ' ' + IntToStr(q) + ' ' + IntToStr(k) + ' ' + IntToStr(Arr[1]) + "
         "' ' + S);\n"
         "end.\n";
    return P;
  }

 private:
  // Gives a number from 0 to N - 1; N must not be 0. From state 1 the new state is 1103527590,
  // shifted 4310654, so Next(3) answers 2.
  uint32_t Next(uint32_t N) {
    // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus and is well defined.
    FState = FState * 1103515245u + 12345u;
    // The low bits of such a generator repeat after very few steps, the lowest one simply
    // alternating, so eight of them are dropped before the remainder is taken.
    return (FState >> 8) % N;
  }
  // q and x are left out of the terms, so operands stay at 32 bits or less; an Int64 or a Variant
  // occurs only as a destination.
  std::string Term() {
    static const char* const kTerms[] = {"a", "b", "c", "k", "u", "v", "y", "w", "Arr[k mod 4]"};
    // About one term in four is a literal from 1 to 9.
    if (Next(4) == 0) return std::to_string(1 + Next(9));
    // The number passed to Next must equal the length of the table, here and for the other tables
    // below; a larger one would read past the end. Arr[k mod 4] stays within the four elements,
    // since k runs from 1 to 6.
    return kTerms[Next(9)];
  }
  // Each compound expression is put in brackets, so the text means the same wherever it is
  // inserted and does not lean on the script's operator precedence.
  std::string Expr(int Depth) {
    // Depth falls by one with each nested call, which ends the recursion: Expr(3) has at most
    // eight terms. One call in three stops earlier, so short and long expressions are mixed.
    if (Depth == 0 || Next(3) == 0) return Term();
    static const char* const kOps[] = {" + ", " - ", " * ", " and ", " or ", " xor "};
    switch (Next(4)) {
      // The divisor is a literal from 1 to 9, here and in the mod case, so no generated program
      // can divide by zero and stop before its Writeln.
      case 0: return "(" + Expr(Depth - 1) + " div " + std::to_string(1 + Next(9)) + ")";
      case 1: return "(" + Expr(Depth - 1) + " mod " + std::to_string(1 + Next(9)) + ")";
      // Shift counts run from 0 to 7, below the width of even a Byte.
      case 2: return "(" + Expr(Depth - 1) + (Next(2) ? " shl " : " shr ") + std::to_string(Next(8)) + ")";
      default: return "(" + Expr(Depth - 1) + kOps[Next(6)] + Expr(Depth - 1) + ")";
    }
  }
  // Roughly a third of the statements are ifs, two ninths take the short form with one temporary,
  // and the rest assign a full expression.
  std::string Statement(int I) {
    static const char* const kDest[] = {"a", "b", "c", "u", "v", "y", "w", "q", "x", "Arr[k mod 4]"};
    static const char* const kCmp[] = {" < ", " <= ", " > ", " >= ", " = ", " <> "};
    // An if that is taken leaves the last digit of its statement number in S, so S records the
    // branches in order. With 40 statements, numbers 3, 13, 23 and 33 all leave a 3.
    if (Next(3) == 0)
      return "if " + Expr(2) + kCmp[Next(6)] + Expr(2) + " then S := S + '" + std::to_string(I % 10) + "';";
    // A result looks like "y := w - (u div 3);", where the bracket is computed first and the outer
    // operation can go straight into the destination.
    if (Next(3) == 0)  // one temporary, at the destination's width
      return std::string(kDest[Next(10)]) + " := " + Term() + (Next(2) ? " - (" : " + (") + Term() +
             (Next(2) ? " div " : " mod ") + std::to_string(1 + Next(9)) + ");";
    // The destination's type is picked independently of the expression, so the same kind of result
    // gets cut to a Byte or SmallInt, widened into q or stored in the Variant.
    return std::string(kDest[Next(10)]) + " := " + Expr(3) + ";";
  }
  uint32_t FState;
};

// Twelve programs of 40 statements, each statement reached six times. There are no expected
// values, so this test finds differences between the loops but not a mistake they share.
TEST(DecodedFormGenerated, ExpressionsAgreeWithTheInstructionLoop) {
  for (uint32_t Seed = 1; Seed <= 12; ++Seed) {
    // The order in which the operands of a + chain call Next is left open by C++, so a seed may
    // give another text under another compiler. Both runs get this one string, and each check
    // prints it, so a failing program can be taken from the log.
    const std::string Source = TExpressionMaker(Seed).Program(40);
    // RunWith reports a source that does not load as a blank result in both loops, so a generator
    // that writes invalid script is stopped here first.
    ASSERT_FALSE(CompileForTest(Source).empty()) << Source;
    const TRunEnd Fast = RunWith(Source, true, 0, 0);
    const TRunEnd Slow = RunWith(Source, false, 0, 0);
    // The only Writeln is the last statement, so any output shows that the program ran through its
    // whole loop. Without this check two runs that failed early in the same way would count as
    // agreement.
    EXPECT_FALSE(Fast.Output.empty()) << Source;
    EXPECT_EQ(Fast.Output, Slow.Output) << Source;
    EXPECT_EQ(Fast.Code, Slow.Code) << Source;
    EXPECT_EQ(Fast.Pos, Slow.Pos) << Source;
  }
}

}  // namespace
}  // namespace kest::test
