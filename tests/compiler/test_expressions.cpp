// The expression compiler through the whole pipeline: scripts compiled with
// the standard declarations, run with the standard library, their output
// checked; the emitted instructions where the code is the contract; the
// messages of every type rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/compiler/expr_fixture.h"

using namespace kest;

namespace {

using etest::Listing;

// The script text lacks the shared types, because WithDecls puts kDecls in front of it before it
// is compiled. Both members point at string literals, so a case can be copied freely while the
// parameter lists are built.
struct TOutputCase {
  // Starts right after the type section of kDecls, so it may open with var, const, type, a
  // procedure or begin. It may use TColor, TPoint, TRect, TIntArr, TProc2 and TFunc without
  // declaring them.
  const char* Text;
  // Compared as a whole with the collected output, so every Writeln needs its own "\n" here, the
  // last one included.
  const char* Output;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the script as the
// parameter of a failing case. It has to stay in the namespace of TOutputCase, or the lookup fails
// and the parameter is shown as raw bytes.
std::ostream& operator<<(std::ostream& O, const TOutputCase& C) { return O << C.Text; }

// The order matters: TRect uses TPoint, so TPoint comes first. Flattened, TRect has A.X and A.Y in
// slots 0 and 1, B.X and B.Y in slots 2 and 3, and Name in slot 4. The listings in
// NestedRecordFieldsAreCopiedSlotBySlot contain these slot numbers, so a field added before B
// breaks them. TProc2 takes two Integers, which the refused assignment of a one-parameter
// procedure in TypeRules relies on.
const char* const kDecls =
    "type TColor = (cRed, cGreen, cBlue);"
    " TPoint = record X: Integer; Y: Integer; end;"
    " TRect = record A: TPoint; B: TPoint; Name: string; end;"
    " TIntArr = array of Integer;"
    " TProc2 = procedure(A: Integer; B: Integer);"
    " TFunc = function(X: Integer): Integer;\n";

// Error positions count from the start of this joined string, not from the start of Body. A test
// that checks a position must therefore search the same joined text it compiled.
std::string WithDecls(const char* Body) { return std::string(kDecls) + Body; }

// Carries no state of its own; it only gives the test body access to GetParam. Each
// INSTANTIATE_TEST_SUITE_P below adds a list under its own prefix, and the cases are numbered by
// their place in that list, so inserting one in the middle renumbers those after it.
class ExpressionOutput : public ::testing::TestWithParam<TOutputCase> {};

// The checks run from cause to effect: compilation, then the run's error code, then the text. The
// first failure reported is thus the one closest to the source of the problem.
TEST_P(ExpressionOutput, RunsToTheExpectedOutput) {
  const etest::TRun R = etest::Run(WithDecls(GetParam().Text));
  // Fatal, because a script that did not compile has no output worth comparing. The printed
  // position includes the length of kDecls; subtract that to find the place in the case's own
  // text.
  ASSERT_TRUE(R.Compiled) << MessageToString(R.Error) << " at " << R.Error.Position;
  // Not fatal, so after a run error the output is still compared, and the difference shows how far
  // the script got.
  EXPECT_EQ(R.RunError, ErNoError);
  EXPECT_EQ(R.Output, GetParam().Output);
}

// Joins adjacent string literals: W("IntToStr(x)") becomes "Writeln(IntToStr(x));" inside the
// script. S must therefore be a literal, or several in a row, never a variable. The result ends in
// a semicolon, so it cannot stand directly before a script's else.
#define W(S) "Writeln(" S ");"

// With a = 2, b = 3, c = 4 the precedence case gives 2 + 12 - 20 = -6, and its condition reads as
// 14 > (10 or 2), which is 14 > 10. In the prefix case 3 and 4 is 0, so the logical NOT gives 1,
// where a bitwise one would give -1. Literals wrap to 32 bits: 4294967295 prints as -1. In the
// last case 'a' 'b', with a blank between the two pieces, yields a'b, just as a doubled quote
// does.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ExpressionOutput,
    ::testing::Values(
        // The operation is carried out in the destination's type: a real
        // destination divides in real arithmetic, an integer one truncates.
        TOutputCase{"var i, j, k: Integer; r: Extended; begin i := 7; j := 2; r := i / j; k := i / j;" W(
                        "FloatToStr(r) + ' ' + IntToStr(k)") " end.",
                    "3.500000000000 3\n"},
        TOutputCase{"var x: Integer; begin x := 5; x := x + 1; x := 1 + x; x := 10 - x;" W("IntToStr(x)") " end.",
                    "3\n"},
        // Precedence: * before +, every relational operator after OR.
        TOutputCase{
            "var a, b, c: Integer; begin a := 2; b := 3; c := 4;" W(
                "IntToStr(a + b * c - (a + b) * c)") "if a + b * c > 10 or a then " W("'or binds like +'") " end.",
            "-6\nor binds like +\n"},
        TOutputCase{"var a, b: Integer; begin a := 6; b := 4;" W(
                        "IntToStr(a mod b) + ' ' + IntToStr(a shl 2) + ' ' + IntToStr(a shr 1) + ' ' +"
                        " IntToStr(a and b) + ' ' + IntToStr(a or b) + ' ' + IntToStr(a xor b) + ' ' + IntToStr(a div "
                        "b)") " end.",
                    "2 24 3 4 6 2 1\n"},
        // Prefixes: applied once, to a copy; -(-x) cancels; NOT is logical on constants.
        TOutputCase{"var a, b, x: Integer; begin a := 3; b := 4; x := -(a + b);" W("IntToStr(x)") "x := -(-a);" W(
                        "IntToStr(x)") "x := not (a and b);" W("IntToStr(x)") W("IntToStr(-a * 2) + ' ' + IntToStr(a)")
                        W("IntToStr(not 0) + ' ' + IntToStr(not 5)") " end.",
                    "-7\n3\n1\n-6 3\n1 0\n"},
        TOutputCase{"var a, b: Integer; begin a := 1; b := 2; if not (a > b) then " W("'ok'") "if -a < 0 then " W(
                        "'neg'") " end.",
                    "ok\nneg\n"},
        // Literals.
        TOutputCase{"begin " W("IntToStr(4294967295) + ' ' + IntToStr($FF) + ' ' + IntToStr(2147483648)") " end.",
                    "-1 255 -2147483648\n"},
        TOutputCase{"begin " W("'it''s' + 'a' 'b' + 'x'#65#$42'y'") " end.", "it'sa'bxABy\n"}));

// Arrays count from 0 and strings from 1: a[2] is 30, while s[2] := 'x' turns 'abc' into 'axc'. In
// the first case a[1] becomes 1 + 20 = 21, and i then becomes 1 + 21 = 22, still using the old i
// as index. The record case computes 1 + 2 * 3 - 4 = 3, then prints the name, -4 and 4 with no
// blanks between them, hence "3n-44".
INSTANTIATE_TEST_SUITE_P(Designators, ExpressionOutput,
                         ::testing::Values(
                             TOutputCase{
                                 "var a, b: array of Integer; i: Integer; begin a := [10, 20, 30]; b := [0, 1, 2]; i "
                                 ":= 1;" W(
                                     "IntToStr(GetArrayLength(a)) + ' ' + IntToStr(a[b[1]]) + ' ' + IntToStr(a[-i + "
                                     "2]) + ' ' +"
                                     " IntToStr(-a[i + 1]) + ' ' + IntToStr(a[2])") "a[i] := 1 + a[i]; i := 1 + "
                                                                                    "a[i];" W("IntToStr(a[1]) + ' ' + "
                                                                                              "IntToStr(i)") "a := "
                                                                                                             "[];" W("I"
                                                                                                                     "n"
                                                                                                                     "t"
                                                                                                                     "T"
                                                                                                                     "o"
                                                                                                                     "S"
                                                                                                                     "t"
                                                                                                                     "r"
                                                                                                                     "("
                                                                                                                     "G"
                                                                                                                     "e"
                                                                                                                     "t"
                                                                                                                     "A"
                                                                                                                     "r"
                                                                                                                     "r"
                                                                                                                     "a"
                                                                                                                     "y"
                                                                                                                     "L"
                                                                                                                     "e"
                                                                                                                     "n"
                                                                                                                     "g"
                                                                                                                     "t"
                                                                                                                     "h"
                                                                                                                     "("
                                                                                                                     "a"
                                                                                                                     ")"
                                                                                                                     ")") " end.",
                                 "3 20 20 -30 30\n21 22\n0\n"},
                             TOutputCase{"var r: TRect; x: Integer; begin r.A.X := 1; r.A.Y := 2; r.B.X := 3; r.B.Y := "
                                         "4; r.Name := 'n';"
                                         "x := -r.B.Y;" W("IntToStr(r.A.X + r.A.Y * r.B.X - r.B.Y) + r.Name + "
                                                          "IntToStr(x) + IntToStr(r.B.Y)") " end.",
                                         "3n-44\n"},
                             TOutputCase{
                                 "var p: array of TPoint; i: Integer; begin SetArrayLength(p, 2); i := 1; p[1].Y := 42;"
                                 "p[i].X := p[i].Y + 1;" W("IntToStr(p[1].X) + ' ' + IntToStr(p[i].Y)") " end.",
                                 "43 42\n"},
                             TOutputCase{"var m: array of TIntArr; begin SetArrayLength(m, 2); m[1] := [5, 6];" W(
                                             "IntToStr(m[1][1])") " end.",
                                         "6\n"},
                             // String characters read through StrGet and written through StrSet.
                             TOutputCase{
                                 "var s: string; c: Char; begin s := 'abc'; s[2] := 'x'; c := s[3];" W(
                                     "s + c") "if s[1] = 'a' then " W("'a'") "if Ord(s[1]) > 64 then " W("'gt'") " end"
                                                                                                                 ".",
                                 "axcc\na\ngt\n"},
                             // Calls: value and var arguments, recursion, results, procedural variables.
                             TOutputCase{
                                 "var P: TProc2; F: TFunc; k: Integer;"
                                 "procedure Show(X1, X2: Integer); begin " W(
                                     "IntToStr(X1) + ',' + IntToStr(X2)") " end;"
                                                                          "function Twice(X: Integer): Integer; begin "
                                                                          "Result := X * 2; end;"
                                                                          "procedure Inc2(var V: Integer); begin V := "
                                                                          "V + 2; end;"
                                                                          "function Fact(N: Integer): Integer; begin "
                                                                          "if N <= 1 then Result := 1"
                                                                          " else Result := N * Fact(N - 1); end;"
                                                                          "begin P := @Show; P^(1, 2); F := @Twice; k "
                                                                          ":= 5; Inc2(k);" W(
                                                                              "IntToStr(F^(21)) + ' ' + IntToStr(k) + "
                                                                              "' ' + IntToStr(Fact(10))") " end.",
                                 "1,2\n42 7 3628800\n"},
                             // A var argument reached through computed selectors stays that element.
                             TOutputCase{"var a: array of Integer; i: Integer; procedure Inc2(var V: Integer); begin V "
                                         ":= V + 2; end;"
                                         "begin a := [1, 2, 3]; i := 0; Inc2(a[i + 1]); Inc2(a[2]);" W(
                                             "IntToStr(a[0]) + IntToStr(a[1]) + IntToStr(a[2])") " end.",
                                         "145\n"},
                             // An element destination of a function result, reached through a pointer.
                             TOutputCase{"var a: array of string; i: Integer; begin a := ['', '']; i := 0; a[i + 1] := "
                                         "IntToStr(7);"
                                         "a[i] := Copy('hello', 2, 3);" W("a[0] + a[1]") " end.",
                                         "ell7\n"}));

// Chr(j + (k mod 3) + 70) is Chr(-4 + 1 + 70), code 67, the letter C. Byte(-4) is 252 and the
// minus comes after the cast, so -252 is printed; negating first would give 4. High(TColor) has
// ordinal 2, hence the 3 after adding 1. Assigned on a string tells an empty one from a filled
// one.
INSTANTIATE_TEST_SUITE_P(
    BuiltIns, ExpressionOutput,
    ::testing::Values(
        TOutputCase{
            "var c: Char; col: TColor; begin c := 'A'; col := cBlue;" W(
                "IntToStr(Ord(c) + 1) + Chr(Ord(c) + 2) + Chr(66) + IntToStr(Ord('a'))")
                W("IntToStr(Ord(col)) + ' ' + IntToStr(Ord(High(TColor)) + 1) + ' ' + IntToStr(Ord(Low(col)))") " end.",
            "66CB97\n2 3 0\n"},
        // A cast's operand compiles whatever its shape; a prefix in front of a
        // cast applies to the converted value.
        TOutputCase{"var j, k: Integer; begin j := -4; k := 7;" W(
                        "Chr(j + (k mod 3) + 70) + IntToStr(-Byte(j)) + ' ' + IntToStr(not Integer(0)) + ' ' +"
                        " IntToStr(-Ord('a'))") " end.",
                    "C-252 1 -97\n"},
        TOutputCase{"var s: string; begin s := '';"
                    "if not Assigned(s) then " W("'empty'") "s := 'x'; if Assigned(s) then " W("'set'") " end.",
                    "empty\nset\n"},
        // b := x < y into a local Variant retypes its slot.
        TOutputCase{"procedure P; var v: Variant; begin v := 1 < 2; if v = 1 then " W("'variant'") " end;"
                                                                                                   "begin P; end.",
                    "variant\n"},
        // Comparisons of strings and characters.
        TOutputCase{"var s: string; c, d: Char; begin s := 'abc'; c := 'a'; d := 'a';"
                    "if s < 'abd' then " W("'less'") "if c = d then " W("'same'") "if c + d = 'aa' then " W(
                        "'aa'") "if s <> c then " W("'differ'") " end.",
                    "less\nsame\naa\ndiffer\n"}));

// Everyday forms that need care: cast operands
// computed into temporaries, a prefix on a computed left operand applied
// once, the address of a host routine called through CALLVAR.
INSTANTIATE_TEST_SUITE_P(
    Mended, ExpressionOutput,
    ::testing::Values(
        TOutputCase{"var x: Integer; begin x := 3; if -(x + 1) < -3 then " W(
                        "'minus once'") "if not (x > 5) = True then " W("'not once'") " end.",
                    "minus once\nnot once\n"},
        TOutputCase{"var s: string; k, i: Integer; begin s := 'abc'; k := 98; if s[2] = Chr(k) then " W(
                        "'chr'") "for i := 0 to Ord(High(TColor)) do " W("IntToStr(i)") "case Ord(s[1]) of "
                                                                                        "Ord('a'): " W("'case a'") " en"
                                                                                                                   "d; "
                                                                                                                   "end"
                                                                                                                   ".",
                    "chr\n0\n1\n2\ncase a\n"},
        TOutputCase{"type TW = procedure(s: string); var w: TW; begin w := @Writeln; w^('through CALLVAR'); end.",
                    "through CALLVAR\n"},
        // NOT is logical: two prefixes on one value are applied one after
        // the other, never cancelled (only -(-x) cancels).
        TOutputCase{"var i, j, x: Integer; b: Boolean; begin i := 5; j := 0; b := True;"
                    "x := not (not i);" W("IntToStr(x)") "x := -(not j);" W("IntToStr(x)") "x := not (-i);" W(
                        "IntToStr(x)") "x := -(-i);" W("IntToStr(x)") "if not (not b) then " W("'b'") " end.",
                    "1\n-1\n0\n5\nb\n"},
        // An element destination is addressed once, however the value is
        // built: its index expression runs once.
        TOutputCase{
            "var a: array of Integer; n, x, y: Integer;"
            "function Next: Integer; begin n := n + 1; Result := n; end;"
            "begin a := [0, 0, 0, 0, 0]; x := 1; y := 2; a[Next()] := x + y;" W(
                "IntToStr(n) + ' ' + IntToStr(a[1]) + IntToStr(a[2])") "a[Next()] := -Next();" W("IntToStr(n) + ' ' + "
                                                                                                 "IntToStr(a[2]) + "
                                                                                                 "IntToStr(a[3])") " en"
                                                                                                                   "d.",
            "1 30\n3 0-2\n"}));

// A record field of a record type has no value of its own at run time
// (records are flattened); as a whole record it is copied slot by slot.
INSTANTIATE_TEST_SUITE_P(
    NestedRecordFields, ExpressionOutput,
    ::testing::Values(
        TOutputCase{
            "var r: TRect; p: TPoint; begin p.X := 1; p.Y := 2; r.A := p; r.B := r.A; p.X := 9;"
            "r.B.Y := 5; p := r.B;" W("IntToStr(r.A.X) + IntToStr(r.A.Y) + IntToStr(r.B.X) + IntToStr(p.Y)") " end.",
            "1215\n"},
        // Function results, value arguments and RESULT, through an array
        // element whose index runs once; a Variant holds a copy.
        TOutputCase{"var a: array of TRect; n: Integer; v: Variant;"
                    "function Pt(X: Integer): TPoint; begin Result.X := X; Result.Y := -X; end;"
                    "function Sum(P: TPoint): Integer; begin Result := P.X * 10 + P.Y; end;"
                    "function Second(R: TRect): TPoint; begin Result := R.B; end;"
                    "function Next: Integer; begin n := n + 1; Result := 1; end;"
                    "begin SetArrayLength(a, 2); a[Next()].B := Pt(4); a[0].A := Second(a[1]); v := a[1].B;"
                    "a[1].B.X := 0; a[0].B := v;" W(
                        "IntToStr(n) + ' ' + IntToStr(Sum(a[0].A)) + ' ' + IntToStr(Sum(a[0].B)) + ' ' +"
                        " IntToStr(Sum(a[1].B))") " end.",
                    "1 36 36 -4\n"}));

// ---- Instruction sequences --------------------------------------------------

// The lines of procedure Proc's listing (instruction text after "[pos] ").
std::vector<std::string> Code(const std::string& Text, int Proc = 0) {
  // The whole script is compiled and listed, and the block of one procedure is then cut out of the
  // text. Number 0 is the main program, and declared procedures follow, so the only procedure of a
  // script is number 1.
  const std::string L = Listing(Text);
  // EXPECT rather than ASSERT, because the fatal macros return without a value and so work only in
  // functions returning void. After an empty listing the search below finds no heading, and the
  // caller compares against an empty vector.
  EXPECT_FALSE(L.empty()) << Text;
  std::vector<std::string> Out;
  // The closing bracket and the line end belong to the pattern, so that looking for procedure 1
  // cannot stop at the heading of procedure 10.
  const std::string Head = "Proc [" + std::to_string(Proc) + "]\r\n";
  size_t P = L.find(Head);
  if (P == std::string::npos) return Out;
  P += Head.size();
  // Instruction lines start with a blank and a bracket, and the first line that does not ends the
  // block. The bound on P is tested first, so the comparison never starts beyond the text.
  while (P < L.size() && L.compare(P, 2, " [") == 0) {
    const size_t E = L.find("\r\n", P);
    const std::string Line = L.substr(P, E - P);
    // The first "] " closes the position, because find takes the leftmost match, and the text
    // after it is kept. Dropping the positions lets an expected listing name instructions only,
    // with no byte offsets that would move whenever an earlier instruction changes size.
    Out.push_back(Line.substr(Line.find("] ") + 2));
    P = E + 2;
  }
  return Out;
}

using TLines = std::vector<std::string>;

// The first operand is assigned to r itself, which converts it to the real type, and CALC then
// divides in place. With 7 and 2 this gives 3.5; dividing as integers first would leave 3. No
// temporary is needed, since r does not occur on the right-hand side.
TEST(ExpressionCode, IntegerDivisionIntoARealIsCarriedOutInReal) {
  EXPECT_EQ(Code("var i, j: Integer; r: Extended; begin r := i / j; end."),
            (TLines{"ASSIGN GlobalVar[2], GlobalVar[0]", "CALC GlobalVar[2] / GlobalVar[1]", "RET"}));
}

// Building the value directly in x would destroy an operand that is still to be read: for x := 10
// - x, storing 10 first would lose the old x. The result is therefore built in Base[1] and copied
// to x at the end, and the POP gives the temporary back.
TEST(ExpressionCode, ASourceThatMentionsTheDestinationGoesThroughATemporary) {
  EXPECT_EQ(Code("var x: Integer; begin x := x + 1; end."),
            (TLines{"PUSHTYPE 0", "ASSIGN Base[1], GlobalVar[0]", "CALC Base[1] + [1]", "ASSIGN GlobalVar[0], Base[1]",
                    "POP", "RET"}));
}

// The globals are a, b, i and x in slots 0 to 3. For a[b[1]] the pointer in Base[1] is first set
// to the array, then the index is loaded above it, and then the same pointer is moved on to the
// element. The index is popped before the element is read, as it is no longer needed, and the
// pointer goes last, so the pops mirror the pushes.
TEST(ExpressionCode, ElementsAreAddressedDirectlyOrThroughAPointer) {
  // a[i]: the direct mode-3 operand; -a[1]: a negated copy; a[b[1]]: the
  // index in a U32 temporary and the element through a Pointer temporary.
  EXPECT_EQ(Code("var a, b: array of Integer; i, x: Integer; begin x := a[i]; x := -a[1]; x := a[b[1]]; end."),
            (TLines{"ASSIGN GlobalVar[3], GlobalVar[0].GlobalVar[2]", "PUSHTYPE 0", "ASSIGN Base[1], GlobalVar[0].[1]",
                    "MINUS Base[1]", "ASSIGN GlobalVar[3], Base[1]", "POP", "PUSHTYPE 2",
                    "SETPOINTER Base[1]: GlobalVar[0]", "PUSHTYPE 3", "ASSIGN Base[2], GlobalVar[1].[1]",
                    "SETPOINTER Base[1]: Base[1].Base[2]", "POP", "ASSIGN GlobalVar[3], Base[1]", "POP", "RET"}));
}

// The array grows in the temporary Base[1], and a stays untouched until the final ASSIGN replaces
// it as a whole.
TEST(ExpressionCode, ArrayConstructorSetsTheLengthThenEachElement) {
  // For the call the length 2 is pushed first and the reference to the array on top of it. The two
  // POPs after CALL 1 remove just these, so the temporary array stays in Base[1] for the element
  // assignments, which need the length already set.
  EXPECT_EQ(
      Code("var a: array of Integer; begin a := [7, 8]; end."),
      (TLines{"PUSHTYPE 1", "PUSHTYPE 0", "ASSIGN Base[2], [2]", "PUSHVAR Base[1]", "CALL 1", "POP", "POP",
              "ASSIGN Base[1].[0], [7]", "ASSIGN Base[1].[1], [8]", "ASSIGN GlobalVar[0], Base[1]", "POP", "RET"}));
}

// The arguments go on the stack last first: a reference to s, then the index 2, then the character
// as its code, 120 for 'x'. The string is passed by reference because it is changed in place.
// There is no result slot, so three pushes are matched by three POPs.
TEST(ExpressionCode, StringCharacterAssignmentCallsStrSetValueIndexString) {
  EXPECT_EQ(Code("var s: string; begin s[2] := 'x'; end."),
            (TLines{"PUSHVAR GlobalVar[0]", "PUSHTYPE 1", "ASSIGN Base[2], [2]", "PUSHTYPE 2", "ASSIGN Base[3], [120]",
                    "CALL 1", "POP", "POP", "POP", "RET"}));
}

// The listing is that of procedure 1, Q, whose local v is the first slot pushed, Base[1]. The
// comparison lands in a temporary of its own, Base[2], and is copied to v after SETSTACKTYPE. The
// single POP removes only that temporary; v itself stays on the stack until RET.
TEST(ExpressionCode, ComparisonIntoALocalVariantRetypesItsSlot) {
  EXPECT_EQ(Code("var i, j: Integer; procedure Q; var v: Variant; begin v := i < j; end; begin Q; end.", 1),
            (TLines{"PUSHTYPE 1", "PUSHTYPE 2", "COMPARE into Base[2]: GlobalVar[0] < GlobalVar[1]",
                    "SETSTACKTYPE Base[0] 1", "ASSIGN Base[1], Base[2]", "POP", "RET"}));
}

// Copy(s, 2, 3) pushes 3, then 2, then a copy of s, and on top a reference to the destination.
// Because the string argument is a copy, writing the result straight into s cannot disturb the
// source. No ASSIGN follows the call, and four POPs match the four pushes.
TEST(ExpressionCode, FunctionCallPushesArgumentsLastFirstThenTheResultReference) {
  EXPECT_EQ(
      Code("var s: string; begin s := Copy(s, 2, 3); end."),
      (TLines{"PUSHTYPE 1", "ASSIGN Base[1], [3]", "PUSHTYPE 1", "ASSIGN Base[2], [2]", "PUSHTYPE 0",
              "ASSIGN Base[3], GlobalVar[0]", "PUSHVAR GlobalVar[0]", "CALL 1", "POP", "POP", "POP", "POP", "RET"}));
}

// 4294967296 is 2 to the power 32, the first value that no longer fits 32 bits, and it is kept
// whole. 4294967295 still fits as a bit pattern with all bits set, so it reaches the Variant as
// -1. The minus sign is folded into the constant, which is why no MINUS instruction appears.
TEST(ExpressionCode, IntegerLiteralsAboveThirtyTwoBitsAreS64) {
  EXPECT_EQ(Code("var q: Int64; v: Variant; begin q := -4294967296; q := 4294967296; v := 4294967295; end."),
            (TLines{"ASSIGN GlobalVar[0], [-4294967296]", "ASSIGN GlobalVar[0], [4294967296]",
                    "ASSIGN GlobalVar[1], [-1]", "RET"}));
}

// @Q is stored as the procedure's number, 1 here because the main program is 0, and CALLVAR takes
// the number from the variable at run time. The arguments are still pushed last first, 2 before 1.
// A procedure has no result reference, so two POPs are enough.
TEST(ExpressionCode, ProceduralVariableCallGoesThroughCallVar) {
  EXPECT_EQ(Code("type T = procedure(A: Integer; B: Integer); var P: T;"
                 "procedure Q(A, B: Integer); begin end; begin P := @Q; P^(1, 2); end."),
            (TLines{"ASSIGN GlobalVar[0], [1]", "PUSHTYPE 0", "ASSIGN Base[1], [2]", "PUSHTYPE 0",
                    "ASSIGN Base[2], [1]", "CALLVAR GlobalVar[0]", "POP", "POP", "RET"}));
}

// In the first script p is global 0 and r global 1, and r.B starts at slot 2 because A fills slots
// 0 and 1. In the second, .[1] on the array selects the element, while .[2] and .[3] on the
// pointer are slots of that element. Type numbers belong to one script: the Pointer type is 5 here
// but 2 in ElementsAreAddressedDirectlyOrThroughAPointer.
TEST(ExpressionCode, NestedRecordFieldsAreCopiedSlotBySlot) {
  // r.A := p: slot k of r.A (r's element 0 + k) from slot k of p.
  EXPECT_EQ(Code(WithDecls("var p: TPoint; r: TRect; begin r.A := p; p := r.B; end.")),
            (TLines{"ASSIGN GlobalVar[1].[0], GlobalVar[0].[0]", "ASSIGN GlobalVar[1].[1], GlobalVar[0].[1]",
                    "ASSIGN GlobalVar[0].[0], GlobalVar[1].[2]", "ASSIGN GlobalVar[0].[1], GlobalVar[1].[3]", "RET"}));
  // Inside an array element the element is reached once, through a
  // Pointer temporary, and its slots are addressed on the pointer.
  EXPECT_EQ(Code(WithDecls("var p: TPoint; a: array of TRect; begin a[1].B := p; end.")),
            (TLines{"PUSHTYPE 5", "SETPOINTER Base[1]: GlobalVar[1]", "SETPOINTER Base[1]: Base[1].[1]",
                    "ASSIGN Base[1].[2], GlobalVar[0].[0]", "ASSIGN Base[1].[3], GlobalVar[0].[1]", "POP", "RET"}));
}

// ---- Messages -----------------------------------------------------------------

struct TErrorCase {
  // Joined to kDecls just as in the output cases, but only compiled. It must contain an error,
  // since the test requires compilation to fail.
  const char* Text;
  uint8_t Code;
  // Identifiers are expected in upper case however the script spells them, so Undefined is
  // reported as UNDEFINED. It is empty where the message carries no name, as for the type
  // mismatches and for the missing field r.Z.
  const char* Param;
  // An empty marker stands for the end of the text. Otherwise it has to be long enough to skip
  // earlier matches: in the case that passes the constant K to V, "K" alone would hit the const
  // declaration, so the marker is "K);".
  const char* Marker;  // the error's position is the first occurrence
};

std::ostream& operator<<(std::ostream& O, const TErrorCase& C) { return O << C.Text; }

// Separate from ExpressionOutput because these scripts are compiled and never run, and their cases
// carry an error in place of an output.
class ExpressionError : public ::testing::TestWithParam<TErrorCase> {};

// Code, parameter and position are checked independently, so one run shows everything that
// differs, such as the right message at the wrong place.
TEST_P(ExpressionError, IsReportedAtItsPosition) {
  const TErrorCase& K = GetParam();
  const std::string Text = WithDecls(K.Text);
  const etest::TRun R = etest::Compile(Text);
  // Fatal, since the error fields below describe a failed compilation and mean nothing after a
  // successful one.
  ASSERT_FALSE(R.Compiled);
  EXPECT_EQ(R.Error.Code, K.Code) << MessageToString(R.Error);
  EXPECT_EQ(R.Error.Param, K.Param);
  // The search starts behind kDecls, so that a marker cannot match inside the shared declarations.
  // The offset found still counts from the start of the whole text, as the compiler's position
  // does. An empty marker must be handled apart, because searching for an empty string would match
  // at once, right behind the declarations.
  const size_t At = *K.Marker ? Text.find(K.Marker, std::string(kDecls).size()) : Text.size();
  EXPECT_EQ(R.Error.Position, At) << MessageToString(R.Error);
}

// The position tells which part is blamed. For 'a' + 1 and for c < d it is the right operand, and
// for a prefix it is the operand behind the sign. A comparison assigned to an unsuitable variable
// is reported at that variable ("v :="), but one passed as an argument at its own first operand.
// Characters can be compared with =, as the BuiltIns cases do, but not with <.
INSTANTIATE_TEST_SUITE_P(
    TypeRules, ExpressionError,
    ::testing::Values(TErrorCase{"var s: string; begin s := -'abc'; end.", ceTypeMismatch, "", "'abc'"},
                      TErrorCase{"var i: Integer; begin i := 'a' + 1; end.", ceTypeMismatch, "", "1;"},
                      TErrorCase{"var i: Integer; s: string; begin i := 1 + s; end.", ceTypeMismatch, "", "s;"},
                      TErrorCase{"var c, d: Char; b: Boolean; begin b := c < d; end.", ceTypeMismatch, "", "d;"},
                      TErrorCase{"var b: Boolean; begin b := Ord('ab') = 1; end.", ceTypeMismatch, "", "'ab'"},
                      TErrorCase{"var b: Boolean; begin b := -Assigned(b); end.", ceTypeMismatch, "", "Assigned"},
                      TErrorCase{"var i: Integer; begin i := nil; end.", ceTypeMismatch, "", "nil"},
                      TErrorCase{"var s: string; begin s[2] := 'xy'; end.", ceTypeMismatch, "", "'xy'"},
                      TErrorCase{"var c: Char; begin c := 'ab'; end.", ceTypeMismatch, "", "'ab'"},
                      TErrorCase{"var i: Integer; begin i := Chr(i); end.", ceTypeMismatch, "", "Chr"},
                      TErrorCase{"var b: Boolean; begin b := not 2.5 = 1; end.", ceTypeMismatch, "", "2.5"},
                      // Relational results go only into Booleans and local Variants.
                      TErrorCase{"var i, j: Integer; v: Variant; begin v := i < j; end.", ceTypeMismatch, "", "v :="},
                      TErrorCase{"var i, j: Integer; procedure Q(v: Variant); begin v := i < j; end; begin end.",
                                 ceTypeMismatch, "", "v :="},
                      TErrorCase{"var i, j: Integer; procedure Q; var s: string; begin s := i < j; end; begin end.",
                                 ceTypeMismatch, "", "s :="},
                      TErrorCase{"var i, j: Integer; procedure Q(k: Integer); begin end; begin Q(i < j); end.",
                                 ceTypeMismatch, "", "i < j"},
                      TErrorCase{"var P: TProc2; procedure Q(A: Integer); begin end; begin P := @Q; end.",
                                 ceTypeMismatch, "", "@Q"},
                      TErrorCase{"var s: string; procedure V(var X: Integer); begin end; begin V(s); end.",
                                 ceTypeMismatch, "", "s);"}));

// Whole-record uses of a nested record field that slot copies cannot
// express are refused at the field (or at the value it cannot take).
INSTANTIATE_TEST_SUITE_P(
    NestedRecordFields, ExpressionError,
    ::testing::Values(
        TErrorCase{"procedure V(var P: TPoint); begin end; var r: TRect; begin V(r.B); end.", ceVariableExpected, "R",
                   "r.B"},
        TErrorCase{"var r: TRect; begin SetArrayLength(r.A, 1); end.", ceVariableExpected, "R", "r.A"},
        TErrorCase{"type TOther = record X: Integer; Y: Integer; end; var o: TOther; r: TRect; begin r.A := o; end.",
                   ceTypeMismatch, "", "o;"},
        TErrorCase{"type TOther = record X: Integer; Y: Integer; end; var o: TOther; r: TRect; begin o := r.A; end.",
                   ceTypeMismatch, "", "r.A"},
        TErrorCase{"var r: TRect; i: Integer; begin i := r.A; end.", ceTypeMismatch, "", "r.A"},
        TErrorCase{"var r: TRect; begin r.B := 1; end.", ceTypeMismatch, "", "1;"},
        TErrorCase{"var r: TRect; v: Variant; begin if v = r.A then v := 1; end.", ceTypeMismatch, "", "r.A"},
        TErrorCase{"var r: TRect; v: Variant; begin if r.B <> v then v := 1; end.", ceTypeMismatch, "", "r.B"}));

// Some of these inputs are reported less directly than one might expect. A second bare NOT is a
// syntax error at that NOT, although not (not i) compiles. Indexing the plain Integer i ends the
// expression before the bracket, so a semicolon is asked for there. A constructor nested in
// another is reported at the outer bracket, "[1", not at the inner one. For a text that simply
// stops, the position is its length.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ExpressionError,
    ::testing::Values(
        TErrorCase{"var b: Boolean; begin b := not not b; end.", ceSyntaxError, "", "not b"},
        TErrorCase{"var i: Integer; begin i := 1 2; end.", ceSyntaxError, "", "2;"},
        TErrorCase{"var i: Integer; begin i := (1 + 2; end.", ceCloseRoundExpected, "", "; end"},
        TErrorCase{"var a: array of Variant; begin a := [1, [2]]; end.", ceIdentifierExpected, "", "[1"},
        TErrorCase{"var a: array of Integer; i: Integer; begin i := a[1, 2]; end.", ceCloseBlockExpected, "", ", 2"},
        TErrorCase{"var i: Integer; begin i := i[1]; end.", ceSemicolonExpected, "", "[1]"},
        TErrorCase{"var i: Integer; begin i := Undefined; end.", ceUnknownIdentifier, "UNDEFINED", "Undefined"},
        TErrorCase{"var r: TPoint; begin r.Z := 1; end.", ceUnknownIdentifier, "", "Z :="},
        TErrorCase{"var i: Integer; begin i := @Nothing; end.", ceUnknownIdentifier, "NOTHING", "Nothing"},
        TErrorCase{"var i: Integer; begin i := Low(i); end.", ceTypeMismatch, "", ");"},
        TErrorCase{"var i: Integer; begin i := Copy('a', 1); end.", ceCommaExpected, "", ");"},
        TErrorCase{"var i: Integer; begin i := Length; end.", ceOpenRoundExpected, "", "; end"},
        TErrorCase{"var i: Integer; procedure Q; begin end; begin i := Q; end.", ceNoResult, "", "Q; end"},
        TErrorCase{"var i: Integer; begin i := TPoint; end.", cePeriodExpected, "", "; end"},
        TErrorCase{"var i: Integer; begin i := Integer.Create; end.", ceClassTypeExpected, "", ".Create"},
        TErrorCase{"var i: Integer; begin i := i^(1); end.", ceTypeMismatch, "", "^"},
        TErrorCase{"var i: Integer; begin i := 1 +", ceUnexpectedEndOfFile, "", ""}));

// The position is the start of the whole designator and the parameter its first identifier, so
// s[1] gives S and Integer(i) gives INTEGER, even though i alone would be accepted. The last two
// cases differ on purpose: a constant as a statement is refused at its name, while a variable
// could still begin an assignment, so the error comes at the semicolon after it.
INSTANTIATE_TEST_SUITE_P(
    NotAVariable, ExpressionError,
    ::testing::Values(
        // var arguments must be variables in the strict sense
        TErrorCase{"var s: string; begin Delete(s[1], 1, 1); end.", ceVariableExpected, "S", "s[1]"},
        TErrorCase{"var F: TFunc; procedure V(var X: Integer); begin end; begin V(F^(1)); end.", ceVariableExpected,
                   "F", "F^"},
        TErrorCase{"var i: Integer; procedure V(var X: Integer); begin end; begin V(Integer(i)); end.",
                   ceVariableExpected, "INTEGER", "Integer(i)"},
        TErrorCase{"const K = 1; procedure V(var X: Integer); begin end; begin V(K); end.", ceVariableExpected, "K",
                   "K);"},
        // a statement that is neither an assignment nor a call
        TErrorCase{"var i: Integer; begin Integer(i); end.", ceVariableExpected, "INTEGER", "Integer(i)"},
        TErrorCase{"const K = 1; begin K; end.", ceVariableExpected, "K", "K;"},
        TErrorCase{"var i: Integer; begin i; end.", ceAssignmentExpected, "", "; end"}));

// Two warnings are told apart. True and c equals c, so the constant is superfluous and the message
// quotes it together with its operator. c and False is False whatever c holds, so the message
// names only the constant that decides the result.
TEST(ExpressionWarnings, BooleanConstantsInAndOrAreReportedAtTheConstant) {
  struct TCase {
    // Compiled without kDecls, as only Boolean is needed, so positions are offsets into this text
    // itself.
    const char* Text;
    uint8_t Code;
    const char* Param;
    const char* Marker;
  } Cases[] = {
      {"var b, c: Boolean; begin b := True and c; end.", cwIsNotNeeded, "\"True and\"", "True"},
      {"var b, c: Boolean; begin b := c and True; end.", cwIsNotNeeded, "\"and True\"", "True"},
      {"var b, c: Boolean; begin b := c and False; end.", cwConstantResult, "False", "False"},
      {"var b, c: Boolean; begin b := False or c; end.", cwIsNotNeeded, "\"False or\"", "False"},
      {"var b, c: Boolean; begin b := c or False; end.", cwIsNotNeeded, "\"or False\"", "False"},
      {"var b, c: Boolean; begin b := c or True; end.", cwConstantResult, "True", "True"},
  };
  for (const TCase& K : Cases) {
    const etest::TRun R = etest::Compile(K.Text);
    EXPECT_TRUE(R.Compiled) << K.Text;
    // Ends up pointing at the last warning of the compilation, or stays null if there is none. It
    // points into R.Messages, so it is valid only within this turn of the loop.
    const TKestPascalCompilerMessage* W = nullptr;
    for (const auto& M : R.Messages)
      if (M.MessageType == mtWarning) W = &M;
    // Must be fatal, because W is dereferenced right below. It leaves the whole test, so the cases
    // after a missing warning are not tried.
    ASSERT_NE(W, nullptr) << K.Text;
    EXPECT_EQ(W->Code, K.Code) << K.Text;
    EXPECT_EQ(W->Param, K.Param) << K.Text;
    EXPECT_EQ(W->Position, std::string(K.Text).find(K.Marker)) << K.Text;
  }
}

}  // namespace

namespace {

// The compiler is driven directly instead of through etest::Compile, because both callbacks have
// to be installed before compilation starts. One script covers the two subjects: the references
// made in F and in the main program, and the effect of @F on the procedure itself.
TEST(ExpressionDesignators, ReportVariableUseAndMarkAddressTakenProcedures) {
  struct TUse {
    uint8_t Kind;
    uint32_t No;
    int32_t Proc;
  };
  // Filled by the callbacks through references. This and ExportMode are declared before the
  // compiler, so they are destroyed after it.
  std::vector<TUse> Uses;
  // Starts at 0, so the final check also fails if the callback never meets F.
  uint8_t ExportMode = 0;
  TKestPascalCompiler C;
  etest::Declare(C);
  const std::string Text =
      "type TF = function(A: Integer; B: Integer): Integer; var g: Integer; h: TF;"
      "function F(A, B: Integer): Integer; var L: Integer; begin L := B; Result := A + L + g; end;"
      "begin h := @F; end.";
  // Marks where the body of F begins. The references of interest lie behind this offset, and the
  // declarations of g, h, the parameters and L lie before it.
  const uint32_t Body = static_cast<uint32_t>(Text.find("begin L"));
  C.FOnUseVariable = [&](TKestPascalCompiler*, uint8_t Kind, uint32_t No, int32_t Proc, uint32_t Pos) {
    if (Pos > Body) Uses.push_back({Kind, No, Proc});  // references, not declarations
  };
  // The mode is copied at the moment of the call, so the test also shows that the mark was already
  // set when F was checked. The name is compared exactly; F is a capital in the script as well, so
  // the upper-casing of identifiers makes no difference.
  C.FOnCheckProcedure = [&](TKestPascalCompiler*, TKestProcedure* P, const std::string&) {
    if (P->Name == "F") ExportMode = P->ExportMode;
    return true;
  };
  ASSERT_TRUE(C.Compile(Text));
  // In the order of the source: L := B gives local 0 and parameter 2, then Result := A + L + g
  // gives parameter 0, parameter 1, local 0 and global 0, and h in the main program is global 1. A
  // destination is reported before its source. Parameter 0 of a function is its Result, which
  // moves A to 1 and B to 2.
  const std::vector<std::pair<uint8_t, uint32_t>> Want = {
      {uvLocal, 0}, {uvParameter, 2}, {uvParameter, 0}, {uvParameter, 1}, {uvLocal, 0}, {uvGlobal, 0}, {uvGlobal, 1}};
  // Fatal, since the loop indexes both vectors up to the length of Want.
  ASSERT_EQ(Uses.size(), Want.size());
  for (size_t I = 0; I < Want.size(); ++I) {
    EXPECT_EQ(Uses[I].Kind, Want[I].first) << I;
    EXPECT_EQ(Uses[I].No, Want[I].second) << I;
    // The first six uses are in F, procedure 1; only the last, h, belongs to the main program,
    // procedure 0. For I = 5 the test 6 < 7 still holds and gives 1, and for I = 6 it fails and
    // gives 0.
    EXPECT_EQ(Uses[I].Proc, I + 1 < Want.size() ? 1 : 0) << I;
  }
  EXPECT_EQ(ExportMode, 2);
}

}  // namespace
