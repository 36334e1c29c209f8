// Routines called again and again: the first call fixes how the arguments
// and the result travel, later calls reuse it. Register boundaries of the
// native convention, values that change from call to call, and a host
// function whose declaration changes from one module to the next.

#include <cstring>

#include "tests/dll/dll_fixture.h"

using namespace kest;

namespace {

// Full takes six integer-class and eight vector-class arguments, which exactly fill the registers;
// Ints7 and Floats9 each have one too many, so their last argument goes on the stack. Values
// change with i, so a call that reused old arguments would print the wrong sum.
TEST(RepeatedCalls, ArgumentsFillTheRegistersOrSpillToTheStack) {
  TScriptHost Host;
  // The native routines weight each argument by its position. Floats9 with i = 1 gives 0.5 + 2.5 -
  // 6 + 0.5 + 15 - 4.5 + 10.5 + 16 - 2.25 = 32.25, and each round adds 0.5 * 1 + 1.5 * 7 = 11. For
  // Ints7, div and mod both keep the sign, so both halves print negative.
  EXPECT_EQ(Host.Run(R"(
program P;
function Full(A: ShortInt; B: Single; C: Word; D: Double; E: Longint; F: Single; G: Int64; H: Double;
  I: PChar; J: Double; K: Byte; L: Single; M, N: Double): Double; external 'tn_regs_full@$LIB cdecl';
function Ints7(A: SmallInt; B: Longint; C: ShortInt; D: Int64; E: Cardinal; F: Byte; G: SmallInt): Int64;
  external 'tn_ints7@$LIB cdecl';
function Floats9(A: Single; B: Double; C: Single; D: Double; E: Single; F: Double; G: Single; H: Double;
  I: Single): Single; external 'tn_floats9@$LIB cdecl';
var i: Longint; s: string; big, r, hi, lo: Int64;
begin
  s := '';
  big := 1;
  big := big shl 40;
  for i := 1 to 3 do
  begin
    s := s + 'abc';
    Writeln(FloatToStr(Full(-i, 0.5 * i, 60000, 0.25, -100000 * i, 1.5, 10000000000, 2, s, -1, 200, 0.75, 3 * i, -0.5)));
    r := Ints7(-300 * i, -2000000000, -100 + i, -big, 4000000000, 255, i);
    hi := r div 1000000;
    lo := r mod 1000000;
    Writeln(IntToStr(hi) + ' ' + IntToStr(lo));
    Writeln(FloatToStr(Floats9(0.5 * i, 1.25, -2, 0.125, 3, -0.75, 1.5 * i, 2, -0.25)));
  end;
end.
)"),
            "69999682284.000000000000\n-4382046 -510164\n32.250000000000\n"
            "69999182350.000000000000\n-4382046 -510454\n43.250000000000\n"
            "69998682416.000000000000\n-4382046 -510744\n54.250000000000\n");
}

// Ten increments carry most variables past their range: 250 + 10 wraps to 4 in a Byte, 120 + 10 to
// -126 in a ShortInt. The Longint stops at 2147483640, short of overflow. Greet answers from a
// static buffer that its next call overwrites, so the growing string stays right only if each text
// is copied.
TEST(RepeatedCalls, VarArgumentsAndResultsAccumulateOverManyCalls) {
  TScriptHost Host;
  EXPECT_EQ(Host.Run(R"(
program P;
procedure IncRefs(var A: Byte; var B: ShortInt; var C: Word; var D: SmallInt; var E: Cardinal; var F: Longint;
  var G: Int64); external 'tn_inc_refs@$LIB cdecl';
function Greet(Name: string): PChar; external 'tn_greet@$LIB cdecl';
function JoinC(A, B: PChar): string; external 'tn_join_c@$LIB cdecl';
var a: Byte; b: ShortInt; c: Word; d: SmallInt; e: Cardinal; f: Longint; g: Int64; i: Longint; t: string;
begin
  a := 250; b := 120; c := 65530; d := 32760; e := 4294967290; f := 2147483630; g := 0;
  for i := 1 to 10 do IncRefs(a, b, c, d, e, f, g);
  Writeln(IntToStr(a) + ' ' + IntToStr(b) + ' ' + IntToStr(c) + ' ' + IntToStr(d) + ' ' + IntToStr(e) + ' ' +
    IntToStr(f) + ' ' + IntToStr(g));
  t := '';
  for i := 1 to 3 do t := t + Greet(IntToStr(i)) + '/' + JoinC(IntToStr(i), t) + ';';
  Writeln(t);
end.
)"),
            "4 -126 4 -32766 4 2147483640 10\n"
            "Hello, 1/1+;Hello, 2/2+Hello, 1/1+;;Hello, 3/3+Hello, 1/1+;Hello, 2/2+Hello, 1/1+;;;\n");
}

int32_t HostLength(const char* S) { return static_cast<int32_t>(std::strlen(S)); }

// The registration outlives the module: a later module may declare the
// routine with other parameter types, and the calls still convert them.
TEST(RepeatedCalls, AHostFunctionDeclaredAnewByTheNextModule) {
  TScriptHost Host;
  std::string Param = "S: string";
  // Param is captured by reference, so assigning to it later changes what the next compilation
  // declares.
  Host.Declare = [&Param](TKestPascalCompiler& C) {
    kest::DeclareHostFunction(C, "function HostLength(" + Param + "): Longint;");
  };
  Host.Register = [](TKestExec& E) { kest::RegisterHostFunction(E, HostLength, "HOSTLENGTH", kest::cvCdecl); };
  const char* Source =
      "program P; var i: Longint; begin for i := 1 to 2 do Writeln(IntToStr(HostLength('abcd'))); end.";
  EXPECT_EQ(Host.Run(Source), "4\n4\n");
  // The host function still takes a const char*; only the script's view of the parameter changes.
  Param = "S: PChar";
  ASSERT_TRUE(Host.Compile(Source)) << Host.Messages;
  // Clears and reloads the same executor instead of making a new one, so the earlier registration
  // meets the new declaration.
  Host.Exec->Clear();
  ASSERT_TRUE(Host.Exec->LoadData(Host.Module)) << ErrorText(*Host.Exec);
  // Leaves only the second module's lines for the check below.
  Host.Out.clear();
  Host.Exec->RunScript();
  EXPECT_EQ(Host.Out, "4\n4\n") << ErrorText(*Host.Exec);
}

}  // namespace
