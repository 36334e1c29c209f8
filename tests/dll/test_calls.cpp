// Scripts calling the test library through EXTERNAL declarations: every
// argument and result form, by value and by reference, checked value for
// value.

#include "tests/dll/dll_fixture.h"

namespace {

// One row of the table: a script, the text it must print and the label it runs under. The fields
// are plain pointers to string literals, which live as long as the program, so a copied row stays
// valid. Rows are filled by position, so the order of the fields matters: with Source and Expected
// swapped the table would still compile, and the expected text would be handed to the Pascal
// compiler.
struct TScriptCase {
  // Becomes the last part of the test's full name, as in
  // Dll/ScriptCalls.WritesExpectedOutput/FloatsOfEachPrecision, so a single row can be picked with
  // a gtest filter. GoogleTest accepts only letters, digits and underscores here, and the name
  // must be unique and not empty. A space, a hyphen or a name used twice stops the run when the
  // tests are registered, instead of failing one row.
  const char* Name;
  const char* Source;
  // Compared with the collected output character for character, so every Writeln needs its newline
  // here, the last one included. FloatToStr prints twelve decimals in these rows, hence
  // 385.000000000000. Values that this would round, and many of the wide integers, are compared
  // inside the script instead, which prints a word such as 'product' only when the comparison
  // holds; a wrong value then shows up as a missing line. An exception the script does not catch
  // adds a line in angle brackets, which none of the rows expects.
  const char* Expected;
};

// Adds nothing to the gtest base class, neither members nor SetUp, so rows share no state through
// the fixture. What a row needs, such as its executor and output buffer, is created in the test
// body, which reads the row through GetParam.
class ScriptCalls : public ::testing::TestWithParam<TScriptCase> {};

// Runs once for each row. Besides plain values, the rows fix what comes back from a call. Var
// numbers, strings, records and numeric arrays are written back, but a var array of strings is
// not: s[0] is still 'mine' after Overwrite. By-value arguments stay untouched, so FillS32ByValue
// leaves 9 9. If native code throws, write-back still happens before the script sees the
// exception, which is why n and s print as 42 and partial after the handler. Unsupported types
// raise exception 17, and tn_calls still answers 0 afterwards.
TEST_P(ScriptCalls, WritesExpectedOutput) {
  // A new host for each row keeps rows independent, as no compiled module, executor or output is
  // carried over. Its destructor destroys the executor and with it that executor's hold on the
  // native libraries. Declare and Register stay empty, so a script has only the standard library,
  // Writeln and what it imports itself.
  TScriptHost Host;
  // Run returns a std::string, so this compares contents although Expected is a char pointer. If
  // the script does not compile or load, Run has already recorded a failure with the reason and
  // returns an empty string. This line then reports a second failure, and the first is the one to
  // read.
  EXPECT_EQ(Host.Run(GetParam().Source), GetParam().Expected);
}

// The inputs are values where a wrong width, sign or order changes the output. Read as a signed
// 32-bit number, 4000000000 would be -294967296 and fail the > 0 test; IncU8(255) must wrap to 0.
// Several expected sums weight each item by its position, so swapped items show. The Longints -1,
// -2, -3 give -1 - 4 - 9 = -14, where a plain sum is -6 in any order, and 385 is 1*1 + 2*2 and so
// on up to 10*10. HighOf on an empty array must give -1, not 0.
const TScriptCase kCases[] = {
    {"IntegersKeepWidthAndSign", R"(
program P;
function S8(X: ShortInt): Longint; external 'tn_s8@$LIB cdecl';
function U8(X: Byte): Longint; external 'tn_u8@$LIB cdecl';
function S16(X: SmallInt): Longint; external 'tn_s16@$LIB cdecl';
function U16(X: Word): Longint; external 'tn_u16@$LIB cdecl';
function U32(X: Cardinal): Int64; external 'tn_u32@$LIB cdecl';
function S32(X: Longint): Int64; external 'tn_s32@$LIB cdecl';
function NegS8(X: ShortInt): ShortInt; external 'tn_neg_s8@$LIB cdecl';
function IncU8(X: Byte): Byte; external 'tn_inc_u8@$LIB cdecl';
function NegS16(X: SmallInt): SmallInt; external 'tn_neg_s16@$LIB cdecl';
function IncU16(X: Word): Word; external 'tn_inc_u16@$LIB cdecl';
function IncU32(X: Cardinal): Cardinal; external 'tn_inc_u32@$LIB cdecl';
function NegS32(X: Longint): Longint; external 'tn_neg_s32@$LIB cdecl';
var c: Cardinal;
begin
  Writeln(IntToStr(S8(-56)) + ' ' + IntToStr(U8(200)) + ' ' + IntToStr(S16(-30000)) + ' ' + IntToStr(U16(60000)));
  if U32(4000000000) > 0 then Writeln('u32 zero-extended');
  if S32(-2) = -2 then Writeln('s32 sign-extended');
  Writeln(IntToStr(NegS8(100)) + ' ' + IntToStr(IncU8(255)) + ' ' + IntToStr(NegS16(-1234)) + ' ' + IntToStr(IncU16(65535)));
  c := IncU32(4294967294);
  if c = 4294967295 then Writeln('u32 result');
  Writeln(IntToStr(NegS32(-2147483647)));
end.
)",
     "-56 200 -30000 60000\nu32 zero-extended\ns32 sign-extended\n-100 0 1234 0\nu32 result\n2147483647\n"},

    {"Int64ArgumentsAndResultsTravelByValue", R"(
program P;
function S64(X: Int64): Int64; external 'tn_s64@$LIB cdecl';
function Mul(A, B: Int64): Int64; external 'tn_mul_s64@$LIB cdecl';
function AtoLL(S: PChar): Int64; external 'atoll@libc.so.6 cdecl';
var x: Int64;
begin
  x := S64(-123456789012);
  if x = -123456789012 then Writeln('identity');
  x := Mul(5000000000, -3);
  if x = -15000000000 then Writeln('product');
  x := AtoLL('9007199254740993');
  if x = 9007199254740993 then Writeln('atoll');
end.
)",
     "identity\nproduct\natoll\n"},

    {"VarIntegersOfEveryWidthAreWrittenBack", R"(
program P;
procedure IncRefs(var A: Byte; var B: ShortInt; var C: Word; var D: SmallInt; var E: Cardinal;
  var F: Longint; var G: Int64); external 'tn_inc_refs@$LIB cdecl';
procedure Swap(var A, B: Longint); external 'tn_swap@$LIB cdecl';
procedure SetBool(var B: Boolean; V: Boolean); external 'tn_set_bool@$LIB cdecl';
function IsOdd(X: Longint): Boolean; external 'tn_is_odd@$LIB cdecl';
var a: Byte; b: ShortInt; c: Word; d: SmallInt; e: Cardinal; f: Longint; g: Int64; x, y: Longint; t: Boolean;
begin
  a := 255; b := -1; c := 9; d := -9; e := 99; f := -100; g := 10000000000;
  IncRefs(a, b, c, d, e, f, g);
  Writeln(IntToStr(a) + ' ' + IntToStr(b) + ' ' + IntToStr(c) + ' ' + IntToStr(d) + ' ' + IntToStr(e) + ' ' + IntToStr(f));
  if g = 10000000001 then Writeln('int64 by reference');
  x := 1; y := 2;
  Swap(x, y);
  Writeln(IntToStr(x) + ' ' + IntToStr(y));
  Swap(x, x);
  Writeln(IntToStr(x));
  SetBool(t, True);
  if t then Writeln('true');
  SetBool(t, False);
  if not t then Writeln('false');
  if IsOdd(3) and not IsOdd(4) then Writeln('boolean results');
end.
)",
     "0 0 10 -8 100 -99\nint64 by reference\n2 1\n2\ntrue\nfalse\nboolean results\n"},

    {"ArgumentsBeyondTheRegistersArriveInPlace", R"(
program P;
function ManyInts(A: ShortInt; B: Byte; C: SmallInt; D: Word; E: Longint; F: Cardinal; G: Int64; H: ShortInt;
  I: SmallInt; J: Longint): Int64; external 'tn_many_ints@$LIB cdecl';
function ManyDoubles(A, B, C, D, E, F, G, H, I, J: Double): Double; external 'tn_many_doubles@$LIB cdecl';
function Mixed(A: ShortInt; B: Double; C: SmallInt; D: Single; E: Longint; F: Extended; G: Int64; H: Double;
  I: Byte; J: Extended; K: Single; L: Double; M: Longint; N, O, P, Q: Double): Extended; external 'tn_mixed@$LIB stdcall';
var x: Int64;
begin
  x := ManyInts(-1, 2, -3, 4, -5, 6, -7, 8, -9, 10);
  if x = 5 then Writeln('ints');
  Writeln(FloatToStr(ManyDoubles(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)));
  Writeln(FloatToStr(Mixed(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17)));
end.
)",
     "ints\n385.000000000000\n1785.000000000000\n"},

    {"FloatsOfEachPrecision", R"(
program P;
function HalfF(X: Single): Single; external 'tn_half_f@$LIB cdecl';
function HalfD(X: Double): Double; external 'tn_half_d@$LIB cdecl';
function HalfE(X: Extended): Extended; external 'tn_half_ld@$LIB cdecl';
function Tiny(X: Extended): Extended; external 'tn_ld_tiny@$LIB cdecl';
function MinusOne(X: Extended): Extended; external 'tn_ld_minus_one@$LIB cdecl';
procedure Scale(var F: Single; var D: Double; var E: Extended); external 'tn_scale_refs@$LIB cdecl';
function Pow(X, Y: Double): Double; external 'pow@libm.so.6 cdecl';
function Floor(X: Double): Double; external 'floor@libm.so.6 cdecl';
var f: Single; d: Double; e: Extended;
begin
  Writeln(FloatToStr(HalfF(3)) + ' ' + FloatToStr(HalfD(5)) + ' ' + FloatToStr(HalfE(7)));
  e := MinusOne(Tiny(1));
  if e > 0 then Writeln('extended precision in and out');
  f := 1.5; d := 2.5; e := 1;
  Scale(f, d, e);
  Writeln(FloatToStr(f) + ' ' + FloatToStr(d));
  if (e > 3) and (e - 3 < 0.000001) then Writeln('var extended');
  Writeln(FloatToStr(Pow(2, 0.5) * Pow(2, 0.5)) + ' ' + FloatToStr(Floor(-2.5)));
end.
)",
     "1.500000000000 2.500000000000 3.500000000000\nextended precision in and out\n4.500000000000 7.500000000000\n"
     "var extended\n2.000000000000 -3.000000000000\n"},

    {"StringsByValueByReferenceAndAsResults", R"(
program P;
function StrLen(S: string): Longint; external 'tn_strlen@$LIB cdecl';
function PLen(S: PChar): Longint; external 'strlen@libc.so.6 cdecl';
function Greet(Name: string): PChar; external 'tn_greet@$LIB cdecl';
function NullText: PChar; external 'tn_null_text@$LIB cdecl';
procedure Upper(var S: string); external 'tn_upper_ref@$LIB cdecl';
procedure MakeNull(var S: string); external 'tn_null_ref@$LIB cdecl';
function Peek(var S: string): Longint; external 'tn_peek_ref@$LIB cdecl';
function JoinC(A, B: string): string; external 'tn_join_c@$LIB cdecl';
function JoinReg(A, B: string): string; external 'tn_join_reg@$LIB register';
function JoinDefault(A, B: string): string; external 'tn_join_reg@$LIB';
function AtoI(S: string): Longint; external 'atoi@libc.so.6 cdecl';
function ToUpper(C: Longint): Longint; external 'toupper@libc.so.6 cdecl';
var s, t: string;
begin
  Writeln(IntToStr(StrLen('four')) + ' ' + IntToStr(StrLen('')) + ' ' + IntToStr(PLen('')) + ' ' + IntToStr(PLen('abc')));
  Writeln(Greet('you'));
  Writeln('[' + NullText + ']');
  s := 'mixed Case';
  t := s;
  Upper(s);
  Writeln(s + ' / ' + t);
  MakeNull(s);
  Writeln('[' + s + '] ' + IntToStr(Length(s)));
  Writeln(IntToStr(Peek(s)));
  s := 'kept';
  Peek(s);
  Writeln(s);
  Writeln(JoinC('a', 'b') + ' ' + JoinReg('c', 'd') + ' ' + JoinDefault('e', ''));
  Writeln(IntToStr(AtoI('-417')) + ' ' + Chr(ToUpper(Ord('q'))));
end.
)",
     "4 0 0 3\nHello, you\n[]\nMIXED CASE / mixed Case\n[] 0\n0\nkept\na+b c+d e+\n-417 Q\n"},

    {"RecordsAsPackedImages", R"(
program P;
type
  TRec5 = record B: Byte; L: Longint; end;
  TMixed = record B: Byte; I: SmallInt; W: Cardinal; F: Single; D: Double; Q: Int64; E: Extended; S: string; T: ShortInt; end;
  TInts = array of Longint;
  TWithArray = record N: Longint; A: TInts; S: string; end;
function Rec5Sum(R: TRec5): Longint; external 'tn_rec5_sum@$LIB cdecl';
procedure Rec5Set(var R: TRec5); external 'tn_rec5_set@$LIB cdecl';
procedure Rec5SetByValue(R: TRec5); external 'tn_rec5_set@$LIB cdecl';
function MixedText(R: TMixed): PChar; external 'tn_mixed_text@$LIB cdecl';
procedure MixedChange(var R: TMixed); external 'tn_mixed_change@$LIB cdecl';
function WithArraySum(R: TWithArray): Longint; external 'tn_witharray_sum@$LIB cdecl';
var r: TRec5; m: TMixed; w: TWithArray;
begin
  r.B := 200; r.L := -5;
  Writeln(IntToStr(Rec5Sum(r)));
  Rec5SetByValue(r);
  Writeln(IntToStr(r.B) + ' ' + IntToStr(r.L));
  Rec5Set(r);
  Writeln(IntToStr(r.B) + ' ' + IntToStr(r.L));
  m.B := 1; m.I := -2; m.W := 3; m.F := 4.5; m.D := 5.25; m.Q := 6000000000; m.E := 7; m.S := ''; m.T := -8;
  Writeln(MixedText(m));
  m.S := 'text';
  MixedChange(m);
  Writeln(MixedText(m));
  Writeln(m.S + ' ' + IntToStr(m.B) + ' ' + IntToStr(m.T));
  if m.E > 7 then Writeln('extended field written back');
  w.N := 1;
  SetArrayLength(w.A, 3);
  w.A[0] := 10; w.A[1] := 20; w.A[2] := 30;
  w.S := 'abcd';
  Writeln(IntToStr(WithArraySum(w)));
end.
)",
     "195\n200 -5\n201 -10\n1 -2 3 4.5 5.25 6000000000 7 [] -8\n"
     "2 2 6 5 21 6000000000000 7.00000000000000000087 [text!] 8\n"
     "text! 2 8\nextended field written back\n65\n"},

    {"OpenArraysOfEachElementType", R"(
program P;
type
  TU8 = array of Byte; TS8 = array of ShortInt; TU16 = array of Word; TS16 = array of SmallInt;
  TU32 = array of Cardinal; TS32 = array of Longint; TF = array of Single; TD = array of Double;
  TE = array of Extended; TStr = array of string; TPc = array of PChar; TVar = array of Variant;
function SumU8(A: TU8): Extended; external 'tn_sum_u8@$LIB cdecl';
function SumS8(A: TS8): Extended; external 'tn_sum_s8@$LIB cdecl';
function SumU16(A: TU16): Extended; external 'tn_sum_u16@$LIB cdecl';
function SumS16(A: TS16): Extended; external 'tn_sum_s16@$LIB cdecl';
function SumU32(A: TU32): Extended; external 'tn_sum_u32@$LIB cdecl';
function SumS32(A: TS32): Extended; external 'tn_sum_s32@$LIB cdecl';
function SumF(A: TF): Extended; external 'tn_sum_f@$LIB cdecl';
function SumD(A: TD): Extended; external 'tn_sum_d@$LIB cdecl';
function SumE(A: TE): Extended; external 'tn_sum_ld@$LIB cdecl';
function JoinS(A: TStr): PChar; external 'tn_join_strings@$LIB cdecl';
function JoinP(A: TPc): PChar; external 'tn_join_strings@$LIB cdecl';
function Consts(A: TVar): PChar; external 'tn_describe_consts@$LIB cdecl';
function HighOf(A: TS32): Longint; external 'tn_high@$LIB cdecl';
var u8: TU8; s8: TS8; u16: TU16; s16: TS16; u32: TU32; s32: TS32; f: TF; d: TD; e: TE; s: TStr; pc: TPc; v: TVar;
begin
  SetArrayLength(u8, 2); u8[0] := 255; u8[1] := 1;
  SetArrayLength(s8, 2); s8[0] := -1; s8[1] := -2;
  SetArrayLength(u16, 2); u16[0] := 65535; u16[1] := 2;
  SetArrayLength(s16, 2); s16[0] := -300; s16[1] := 5;
  SetArrayLength(u32, 1); u32[0] := 4000000000;
  SetArrayLength(s32, 3); s32[0] := -1; s32[1] := -2; s32[2] := -3;
  SetArrayLength(f, 2); f[0] := 0.5; f[1] := 0.25;
  SetArrayLength(d, 2); d[0] := 1.5; d[1] := 2.5;
  SetArrayLength(e, 2); e[0] := 3; e[1] := 4;
  Writeln(FloatToStr(SumU8(u8)) + ' ' + FloatToStr(SumS8(s8)) + ' ' + FloatToStr(SumU16(u16)) + ' ' + FloatToStr(SumS16(s16)));
  Writeln(FloatToStr(SumU32(u32)) + ' ' + FloatToStr(SumS32(s32)) + ' ' + FloatToStr(SumF(f)) + ' ' + FloatToStr(SumD(d)) + ' ' + FloatToStr(SumE(e)));
  SetArrayLength(s, 3); s[0] := 'x'; s[1] := ''; s[2] := 'zz';
  SetArrayLength(pc, 2); pc[0] := 'p'; pc[1] := '';
  Writeln(JoinS(s) + ' ' + JoinP(pc));
  SetArrayLength(v, 6);
  v[0] := 7; v[1] := -3; v[2] := 'str'; v[3] := 2.5; v[5] := ''; 
  Writeln(Consts(v));
  SetArrayLength(s32, 0);
  Writeln(IntToStr(HighOf(s32)));
end.
)",
     "257.000000000000 -5.000000000000 65539.000000000000 -290.000000000000\n"
     "4000000000.000000000000 -14.000000000000 1.000000000000 6.500000000000 11.000000000000\n"
     "x,,zz p,\n0:7,0:-3,11:str,0:0,13:1,11:\n-1\n"},

    {"VarOpenArraysOfNumbersComeBack", R"(
program P;
type
  TU8 = array of Byte; TS8 = array of ShortInt; TU16 = array of Word; TS16 = array of SmallInt;
  TU32 = array of Cardinal; TS32 = array of Longint; TF = array of Single; TD = array of Double;
  TE = array of Extended; TStr = array of string;
procedure FillU8(var A: TU8); external 'tn_fill_u8@$LIB cdecl';
procedure FillS8(var A: TS8); external 'tn_fill_s8@$LIB cdecl';
procedure FillU16(var A: TU16); external 'tn_fill_u16@$LIB cdecl';
procedure FillS16(var A: TS16); external 'tn_fill_s16@$LIB cdecl';
procedure FillU32(var A: TU32); external 'tn_fill_u32@$LIB cdecl';
procedure FillS32(var A: TS32); external 'tn_fill_s32@$LIB cdecl';
procedure FillF(var A: TF); external 'tn_fill_f@$LIB cdecl';
procedure FillD(var A: TD); external 'tn_fill_d@$LIB cdecl';
procedure FillE(var A: TE); external 'tn_fill_ld@$LIB cdecl';
procedure FillS32ByValue(A: TS32); external 'tn_fill_s32@$LIB cdecl';
procedure Overwrite(var A: TStr); external 'tn_overwrite_strings@$LIB cdecl';
var u8: TU8; s8: TS8; u16: TU16; s16: TS16; u32: TU32; s32: TS32; f: TF; d: TD; e: TE; s: TStr;
begin
  SetArrayLength(u8, 2); SetArrayLength(s8, 2); SetArrayLength(u16, 2); SetArrayLength(s16, 2);
  SetArrayLength(u32, 2); SetArrayLength(s32, 3); SetArrayLength(f, 2); SetArrayLength(d, 2); SetArrayLength(e, 2);
  FillU8(u8); FillS8(s8); FillU16(u16); FillS16(s16); FillU32(u32); FillS32(s32); FillF(f); FillD(d); FillE(e);
  Writeln(IntToStr(u8[0]) + ' ' + IntToStr(u8[1]) + ' ' + IntToStr(s8[0]) + ' ' + IntToStr(s8[1]) + ' ' + IntToStr(u16[1]) + ' ' + IntToStr(s16[1]));
  if u32[1] > u32[0] then Writeln('u32 ' + IntToStr(u32[1] - u32[0]));
  Writeln(IntToStr(s32[0]) + ' ' + IntToStr(s32[1]) + ' ' + IntToStr(s32[2]));
  Writeln(FloatToStr(f[1]) + ' ' + FloatToStr(d[1]));
  if (e[0] > 1) and (e[1] > e[0]) then Writeln('extended elements');
  SetArrayLength(s32, 2); s32[0] := 9; s32[1] := 9;
  FillS32ByValue(s32);
  Writeln(IntToStr(s32[0]) + ' ' + IntToStr(s32[1]));
  SetArrayLength(s, 1); s[0] := 'mine';
  Overwrite(s);
  Writeln(s[0]);
end.
)",
     "250 251 -1 -2 65531 -2000\nu32 1\n-5 -4 -1\n1.250000000000 0.125000000000\nextended elements\n9 9\nmine\n"},

    {"VariantsInOutAndAsResults", R"(
program P;
type TS32 = array of Longint; TVars = array of Variant;
function Describe(V: Variant): PChar; external 'tn_describe@$LIB cdecl';
procedure SetV(var V: Variant; Kind: Longint); external 'tn_set_variant@$LIB cdecl';
function VResult(Kind: Longint): Variant; external 'tn_variant_result@$LIB cdecl';
function DescribeAndSet(var V: Variant; Kind: Longint): PChar; external 'tn_describe_and_set@$LIB cdecl';
var v, w: Variant; a: TS32; vs: TVars; k: Longint; s: string; d: Double;
begin
  Writeln(Describe(5) + ' / ' + Describe('hi') + ' / ' + Describe(2.5) + ' / ' + Describe(v));
  SetArrayLength(a, 3); a[0] := 1; a[1] := -2; a[2] := 3;
  w := a;
  Writeln(Describe(w));
  SetArrayLength(vs, 3); vs[0] := 'x'; vs[1] := 4; 
  w := vs;
  Writeln(Describe(w));
  SetV(v, 2);
  Writeln(IntToStr(Ord(VarGetType(v))) + ' ' + Describe(v));
  SetV(v, 3);
  Writeln(IntToStr(Ord(VarGetType(v))) + ' ' + Describe(v));
  SetV(v, 302);
  Writeln(Describe(v));
  SetV(v, 99);
  Writeln(Describe(v));
  SetV(v, 4);
  Writeln(IntToStr(Ord(VarGetType(v))) + ' ' + Describe(v));
  SetV(v, 11);
  k := v;
  Writeln(IntToStr(Ord(VarGetType(v))) + ' ' + IntToStr(k));
  SetV(v, 256);
  s := v;
  Writeln(IntToStr(Length(s)));
  SetV(v, 300);
  Writeln(Describe(v));
  SetV(v, 301);
  Writeln(Describe(v));
  SetV(v, 303);
  Writeln(Describe(v));
  SetV(v, 1);
  Writeln(Describe(v));
  d := VResult(6);
  Writeln(FloatToStr(d));
  d := VResult(7);
  Writeln(FloatToStr(d));
  w := VResult(5);
  Writeln(IntToStr(Ord(VarGetType(w))) + ' ' + Describe(w));
  v := 'in';
  Writeln(DescribeAndSet(v, 5) + ' -> ' + Describe(v));
end.
)",
     "integer 5 / string 2 [hi] / double 2.5 / null\n"
     "array 3 0..2 (integer 1; integer -2; integer 3)\n"
     "array 12 0..2 (string 1 [x]; integer 4; null)\n"
     "5 integer -7\n3 integer 123456\ninteger 123456\ninteger 123456\n9 double 1.5\n8 1\n8\n"
     "array 12 0..2 (integer 10; integer 20; integer 30)\n"
     "array 12 0..3 (integer 1; string 3 [two]; double 3.5; null)\n"
     "array 12 0..1 (string 1 [a]; string 2 [bc])\n"
     "null\n1234.567800000000\n3.500000000000\n10 double 2.25\nstring 2 [in] -> double 2.25\n"},

    {"ExceptionsOfNativeCodeFailTheCallAfterWriteBack", R"(
program P;
procedure Throw(var N: Longint; var S: string); external 'tn_throw@$LIB cdecl';
var n: Longint; s: string;
begin
  try
    Throw(n, s);
    Writeln('not reached');
  except
    Writeln('caught ' + IntToStr(Ord(ExceptionType)));
  end;
  Writeln(IntToStr(n) + ' ' + s);
end.
)",
     "caught 17\n42 partial\n"},

    {"UnsupportedTypesFailBeforeTheCall", R"(
program P;
type TRec5 = record B: Byte; L: Longint; end; TI64 = array of Int64; TS32 = array of Longint;
function RecordResult: TRec5; external 'tn_counted@$LIB cdecl';
function ArrayResult: TS32; external 'tn_counted@$LIB cdecl';
function PCharByRef(var P: PChar): Longint; external 'tn_counted@$LIB cdecl';
function Int64Elements(A: TI64): Longint; external 'tn_counted@$LIB cdecl';
function Calls: Longint; external 'tn_calls@$LIB cdecl';
var r: TRec5; p: PChar; a: TI64; b: TS32;
begin
  try r := RecordResult; except Writeln('record result ' + IntToStr(Ord(ExceptionType))); end;
  try b := ArrayResult; except Writeln('array result ' + IntToStr(Ord(ExceptionType))); end;
  try PCharByRef(p); except Writeln('var PChar ' + IntToStr(Ord(ExceptionType))); end;
  SetArrayLength(a, 1);
  try Int64Elements(a); except Writeln('Int64 elements ' + IntToStr(Ord(ExceptionType))); end;
  Writeln('calls ' + IntToStr(Calls));
end.
)",
     "record result 17\narray result 17\nvar PChar 17\nInt64 elements 17\ncalls 0\n"},
};

// A row added to kCases becomes a test of its own without further registration. ValuesIn copies
// the rows, and the copies still point at the same literals. The lambda supplies the readable
// suffix; without it gtest would number the rows, and inserting one in the middle would rename all
// that follow. The conversion to std::string is needed because the name generator has to return
// that type.
INSTANTIATE_TEST_SUITE_P(Dll, ScriptCalls, ::testing::ValuesIn(kCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
