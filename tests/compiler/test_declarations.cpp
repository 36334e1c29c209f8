// TYPE, VAR, CONST and LABEL sections and procedure declarations: every
// message at its token, the name-clash rules, and the symbols they make.
#include "compile_fixture.h"

using namespace kest;

using namespace ctest;

namespace {

// One empty fixture class per table. GoogleTest runs every TEST_P of a suite against every table
// instantiated for it, so the class keeps these cases apart, and the shared prefix Declarations
// stays legal because the suite names differ.
class TypeSectionErrors : public testing::TestWithParam<TErrorCase> {};
TEST_P(TypeSectionErrors, ReportAtTheToken) { ExpectError(GetParam()); }
// Each case holds the script, the expected code, the message parameter and the source text where
// the message must sit. Names come back in upper case ("Integer" gives "INTEGER") while the
// position text keeps the spelling of the script. Where a name occurs twice the text is lengthened
// to hit the right one: "A);" selects the A inside F, as plain "A" already occurs in E. An unknown
// name is ceUnknownType after "=" or OF, but ceUnknownIdentifier in the header of a procedural
// type.
INSTANTIATE_TEST_SUITE_P(
    Declarations, TypeSectionErrors,
    testing::Values(TErrorCase{"type = Byte; begin end.", ceIdentifierExpected, "", "="},
                    TErrorCase{"type T Byte; begin end.", ceEqualExpected, "", "Byte"},
                    TErrorCase{"type T = Byte begin end.", ceSemicolonExpected, "", "begin"},
                    TErrorCase{"type Integer = Byte; begin end.", ceDuplicateIdentifier, "INTEGER", "Integer"},
                    TErrorCase{"type True = Byte; begin end.", ceDuplicateIdentifier, "TRUE", "True"},
                    TErrorCase{"type T = Nothing; begin end.", ceUnknownType, "NOTHING", "Nothing"},
                    TErrorCase{"type T = ; begin end.", ceIdentifierExpected, "", ";"},
                    TErrorCase{"type E = (); begin end.", ceIdentifierExpected, "", ")"},
                    TErrorCase{"type E = (A, B, C); F = (A); begin end.", ceDuplicateIdentifier, "A", "A);"},
                    TErrorCase{"type E = (A B); begin end.", ceCloseRoundExpected, "", "B"},
                    TErrorCase{"type E = (A, ); begin end.", ceIdentifierExpected, "", ")"},
                    TErrorCase{"type A = array Byte; begin end.", ceOfExpected, "", "Byte"},
                    TErrorCase{"type A = array of Nothing; begin end.", ceUnknownType, "NOTHING", "Nothing"},
                    TErrorCase{"type R = record X, Y: Byte; end; begin end.", ceColonExpected, "", ","},
                    TErrorCase{"type R = record end; begin end.", ceIdentifierExpected, "", "end"},
                    TErrorCase{"type R = record X: Byte; X: Byte; end; begin end.", ceDuplicateIdentifier, "X",
                               "X: Byte; end"},
                    TErrorCase{"type R = record X: Byte end; begin end.", ceSemicolonExpected, "", "end"},
                    TErrorCase{"type R = record X Byte; end; begin end.", ceColonExpected, "", "Byte"},
                    TErrorCase{"type R = record X: Byte; 5 end; begin end.", ceIdentifierExpected, "", "5"},
                    TErrorCase{"type P = procedure(A: Integer; B); begin end.", ceColonExpected, "", ")"},
                    TErrorCase{"type P = procedure(A: Nothing); begin end.", ceUnknownIdentifier, "NOTHING", "Nothing"},
                    TErrorCase{"type P = procedure(A: Integer B: Byte); begin end.", ceSemicolonExpected, "", "B:"},
                    TErrorCase{"type P = procedure(A: Byte;); begin end.", ceIdentifierExpected, "", ")"},
                    TErrorCase{"type P = procedure(, A: Byte); begin end.", ceIdentifierExpected, "", ","},
                    TErrorCase{"type P = procedure(A: array of Byte); begin end.", ceIdentifierExpected, "", "array"},
                    TErrorCase{"type P = function(A: Integer); begin end.", ceColonExpected, "", "; begin"},
                    TErrorCase{"type P = function: Nothing; begin end.", ceUnknownIdentifier, "NOTHING", "Nothing"}));

// A failing element or field type is reported twice: its own error, then an
// unknown identifier (empty for an element, the current token for a field).
TEST(Declarations, FailedElementAndFieldTypesAreReportedTwice) {
  const char* A = "type A = array of Nothing; begin end.";
  TResult R = Compile(A);
  // ASSERT rather than EXPECT, since the lines below index Messages and would read past its end if
  // the second report were absent.
  ASSERT_EQ(R.Count(mtError), 2u);
  EXPECT_EQ(R.Messages[1].Code, ceUnknownIdentifier);
  EXPECT_EQ(R.Messages[1].Param, "");
  // The second report has no name to show but still points at the same token as the first.
  EXPECT_EQ(R.Messages[1].Position, At(A, "Nothing"));
  const char* F = "type R = record X: array of; end; begin end.";
  R = Compile(F);
  ASSERT_EQ(R.Count(mtError), 3u);  // field type, its element, the field
  EXPECT_EQ(R.Messages[0].Code, ceIdentifierExpected);
  EXPECT_EQ(R.Messages[1].Code, ceUnknownIdentifier);
  EXPECT_EQ(R.Messages[1].Param, "");
  EXPECT_EQ(R.Messages[2].Code, ceUnknownIdentifier);
  // The bad type did not consume the semicolon after OF, so it is still the current token when the
  // field itself is reported.
  EXPECT_EQ(R.Messages[2].Position, At(F, "; end"));
}

class VarConstLabelErrors : public testing::TestWithParam<TErrorCase> {};
TEST_P(VarConstLabelErrors, ReportAtTheToken) { ExpectError(GetParam()); }
// The clash cases show that variables, constants, labels, procedures, types and the built-in True
// and False share one name space at the global level, compared without regard to case: "procedure
// P" blocks "var p". Result is refused too, even outside a function. Two near twins differ in
// code: "const C = 1 begin" is a syntax error at begin, while "const C = 1) begin" asks for a
// semicolon at the parenthesis.
INSTANTIATE_TEST_SUITE_P(
    Declarations, VarConstLabelErrors,
    testing::Values(TErrorCase{"var a, : Integer; begin end.", ceIdentifierExpected, "", ":"},
                    TErrorCase{"var x: Integer; x: Byte; begin end.", ceDuplicateIdentifier, "X", "x: Byte"},
                    TErrorCase{"var x, x: Byte; begin end.", ceDuplicateIdentifier, "X", "x: Byte"},
                    TErrorCase{"var x Byte; begin end.", ceColonExpected, "", "Byte"},
                    TErrorCase{"var x: Byte begin end.", ceSemicolonExpected, "", "begin"},
                    TErrorCase{"var Byte: Integer; begin end.", ceDuplicateIdentifier, "BYTE", "Byte"},
                    TErrorCase{"var False: Integer; begin end.", ceDuplicateIdentifier, "FALSE", "False"},
                    TErrorCase{"var Result: Integer; begin end.", ceDuplicateIdentifier, "RESULT", "Result"},
                    TErrorCase{"procedure P; begin end; var p: Byte; begin end.", ceDuplicateIdentifier, "P", "p:"},
                    TErrorCase{"var x: Nothing; begin end.", ceUnknownType, "NOTHING", "Nothing"},
                    TErrorCase{"var ; begin end.", ceIdentifierExpected, "", ";"},
                    TErrorCase{"const C = 1; C = 2; begin end.", ceDuplicateIdentifier, "C", "C = 2"},
                    TErrorCase{"var V: Byte; const v = 2; begin end.", ceDuplicateIdentifier, "V", "v ="},
                    TErrorCase{"const C 1; begin end.", ceEqualExpected, "", "1"},
                    TErrorCase{"const C = 1 begin end.", ceSyntaxError, "", "begin"},
                    TErrorCase{"const C = (1; begin end.", ceCloseRoundExpected, "", ";"},
                    TErrorCase{"const C = ; begin end.", ceSyntaxError, "", ";"},
                    TErrorCase{"const C = 1) begin end.", ceSemicolonExpected, "", ")"},
                    TErrorCase{"const ; begin end.", ceIdentifierExpected, "", ";"},
                    TErrorCase{"label L1, L1; begin end.", ceDuplicateIdentifier, "L1", "L1;"},
                    TErrorCase{"label L1 L2; begin end.", ceCommaExpected, "", "L2"},
                    TErrorCase{"label ; begin end.", ceIdentifierExpected, "", ";"},
                    TErrorCase{"var v: Byte; label v; begin end.", ceDuplicateIdentifier, "V", "v;"},
                    TErrorCase{"label Result; begin end.", ceDuplicateIdentifier, "RESULT", "Result"},
                    TErrorCase{"label L; begin end.", ceLabelNotSet, "L", nullptr},
                    TErrorCase{"label L; begin L end.", ceColonExpected, "", "end"},
                    TErrorCase{"begin goto Nowhere end.", ceUnknownIdentifier, "NOWHERE", "Nowhere"},
                    TErrorCase{"begin break end.", ceNotInLoop, "", "break"},
                    TErrorCase{"begin continue end.", ceNotInLoop, "", "continue"},
                    TErrorCase{"begin until end.", ceIdentifierExpected, "", "until"},
                    TErrorCase{"begin else end.", ceIdentifierExpected, "", "else"},
                    TErrorCase{"begin except end.", ceEndExpected, "", "except"},
                    TErrorCase{"begin begin end", ceUnexpectedEndOfFile, "", nullptr},
                    TErrorCase{"begin with end.", ceIdentifierExpected, "", "with"}));

class ProcedureErrors : public testing::TestWithParam<TErrorCase> {};
TEST_P(ProcedureErrors, ReportAtTheToken) { ExpectError(GetParam()); }
// A parameter may not repeat the procedure's name, Result, another parameter or a global variable.
// A local may not repeat another local, the procedure's name or a type, and a label may not repeat
// a parameter or a local. A label left unset in a procedure is reported after its body: "begin
// end." matches the main block, not the procedure's own "begin end;". A header that disagrees with
// its FORWARD is reported as a duplicate at the name in the second header.
INSTANTIATE_TEST_SUITE_P(
    Declarations, ProcedureErrors,
    testing::Values(
        TErrorCase{"procedure ; begin end.", ceIdentifierExpected, "", ";"},
        TErrorCase{"procedure Byte; begin end; begin end.", ceDuplicateIdentifier, "BYTE", "Byte"},
        TErrorCase{"procedure P(const A: Integer); begin end; begin end.", ceIdentifierExpected, "", "const"},
        TErrorCase{"procedure P(A Integer); begin end; begin end.", ceColonExpected, "", "Integer"},
        TErrorCase{"procedure P(A: Integer B: Byte); begin end; begin end.", ceSemicolonExpected, "", "B:"},
        TErrorCase{"procedure P(A: Integer; A: Byte); begin end; begin end.", ceDuplicateIdentifier, "A", "A: Byte"},
        TErrorCase{"procedure P(A, a: Byte); begin end; begin end.", ceDuplicateIdentifier, "A", "a:"},
        TErrorCase{"procedure P(P: Integer); begin end; begin end.", ceDuplicateIdentifier, "P", "P: "},
        TErrorCase{"procedure P(Result: Integer); begin end; begin end.", ceDuplicateIdentifier, "RESULT", "Result"},
        TErrorCase{"var g: Byte; procedure P(g: Integer); begin end; begin end.", ceDuplicateIdentifier, "G", "g: I"},
        TErrorCase{"procedure P(A: Nothing); begin end; begin end.", ceUnknownType, "NOTHING", "Nothing"},
        TErrorCase{"procedure P(A: Integer) begin end; begin end.", ceSemicolonExpected, "", "begin"},
        TErrorCase{"function F; begin end; begin end.", ceColonExpected, "", ";"},
        TErrorCase{"function F: Nothing; begin end; begin end.", ceUnknownType, "NOTHING", "Nothing"},
        TErrorCase{"procedure P; external; begin end.", ceStringExpected, "", "; begin"},
        TErrorCase{"procedure P; external 'x' begin end.", ceSemicolonExpected, "", "begin"},
        TErrorCase{"procedure P; external 'x'; begin end.", ceCustomError, "", "; begin"},
        TErrorCase{"procedure P; forward begin end.", ceSemicolonExpected, "", "begin"},
        TErrorCase{"procedure P; export begin end; begin end.", ceSemicolonExpected, "", "begin"},
        TErrorCase{"procedure P; const C = 1; begin end; begin end.", ceBeginExpected, "", "const"},
        TErrorCase{"procedure P; var x: Byte; x: Byte; begin end; begin end.", ceDuplicateIdentifier, "X",
                   "x: Byte; b"},
        TErrorCase{"procedure P; var P: Byte; begin end; begin end.", ceDuplicateIdentifier, "P", "P: "},
        TErrorCase{"procedure P; var Byte: Byte; begin end; begin end.", ceDuplicateIdentifier, "BYTE", "Byte:"},
        TErrorCase{"procedure P; label P; begin end; begin end.", ceDuplicateIdentifier, "P", "P; b"},
        TErrorCase{"procedure P(A: Byte); label a; begin end; begin end.", ceDuplicateIdentifier, "A", "a;"},
        TErrorCase{"procedure P; var v: Byte; label V; begin end; begin end.", ceDuplicateIdentifier, "V", "V;"},
        TErrorCase{"procedure P; label L; begin end; begin end.", ceLabelNotSet, "L", "begin end."},
        TErrorCase{"procedure P; begin end", ceSemicolonExpected, "", nullptr},
        TErrorCase{"procedure P; begin end.", ceSemicolonExpected, "", "."},
        TErrorCase{"procedure P; forward; procedure P; forward; begin end.", ceBeginExpected, "", "forward; begin"},
        // A repeated FORWARD header must agree with the first one.
        TErrorCase{"procedure P(A: Byte); forward; procedure P(A: Integer); begin end; begin end.",
                   ceDuplicateIdentifier, "P", "P(A: Integer"},
        TErrorCase{"procedure P(A: Byte); forward; procedure P(B: Byte); begin end; begin end.", ceDuplicateIdentifier,
                   "P", "P(B"},
        TErrorCase{"procedure P(A: Byte); forward; procedure P(var A: Byte); begin end; begin end.",
                   ceDuplicateIdentifier, "P", "P(var"},
        TErrorCase{"procedure P(A: Byte); forward; procedure P(A, B: Byte); begin end; begin end.",
                   ceDuplicateIdentifier, "P", "P(A, B"},
        TErrorCase{"procedure P(A: Byte); forward; procedure P(); begin end; begin end.", ceDuplicateIdentifier, "P",
                   "P()"},
        TErrorCase{"function F: Byte; forward; function F: Integer; begin end; begin end.", ceDuplicateIdentifier, "F",
                   "F: I"},
        TErrorCase{"function F: Byte; forward; procedure F; begin end; begin end.", ceDuplicateIdentifier, "F",
                   "F; b"}));

// The second header may leave out its parameter list and result type altogether. This differs from
// writing an empty list: "procedure P()" after "P(A: Byte)" is refused in the table above, while
// "procedure P" is accepted here.
TEST(Declarations, RepeatedForwardHeadersThatAgreeAreAccepted) {
  // When the list is repeated, names match without regard to case and types match by identity, not
  // spelling, so "A: Integer" agrees with "a: Longint".
  for (const char* T : {"procedure P(A: Byte); forward; procedure P; begin end; begin end.",
                        "procedure P(A: Integer); forward; procedure P(a: Longint); begin end; begin end.",
                        "procedure P(); forward; procedure P; begin end; begin end.",
                        "function F(A: Byte): Integer; forward; function F; begin end; begin end.",
                        "function F(A: Byte): Integer; forward; function F(A: Byte): Longint; begin end; begin end."}) {
    const TResult R = Compile(T);
    // Error() is null when nothing failed, so it is tested before the message is formatted.
    EXPECT_TRUE(R.Ok) << T << ": " << (R.Error() ? MessageToString(*R.Error()) : "");
  }
}

// ---- The symbols declarations make ---------------------------------------------------

TEST(Declarations, ArraysWrittenInPlaceShareOneAnonymousType) {
  Inspect(
      "type T = array of Integer; var a: array of Integer; b: T; c: array of Integer;\n"
      "d: array of array of Integer; e: array of array of Integer; begin end.",
      [](TKestPascalCompiler& C) {
        // Looks a global variable up by its stored name, which is upper case, hence "A" for the
        // script's a. A variable's TypeNo counts in the table of used types, whereas FindType
        // returns a number in the table of available types; mixing the two would fetch an
        // unrelated type. Both tables hand out the same objects, so types can be compared by
        // pointer.
        auto TypeOf = [&](const char* N) {
          for (uint32_t I = 0; I < C.VarCount(); ++I)
            if (C.GlobalVar(I)->Name == N) return C.UsedType(C.GlobalVar(I)->TypeNo);
          // The cast gives this return the same type as the one in the loop, which a lambda with a
          // deduced return type requires.
          return static_cast<TKestType*>(nullptr);
        };
        TKestType* T = C.AvailableType(static_cast<uint32_t>(C.FindType("T")));
        EXPECT_EQ(TypeOf("B"), T);
        EXPECT_EQ(TypeOf("A"), TypeOf("C"));
        // A named array type stays distinct from the anonymous one, even with the same element
        // type.
        EXPECT_NE(TypeOf("A"), T);
        EXPECT_TRUE(TypeOf("A")->Name.empty());
        EXPECT_EQ(TypeOf("D"), TypeOf("E"));
        // For an array, Ext is the used number of the element type. The inner "array of Integer"
        // of d is therefore the very type that a and c share, not a second copy.
        EXPECT_EQ(C.UsedType(static_cast<uint32_t>(TypeOf("D")->Ext)), TypeOf("A"));
        EXPECT_EQ(C.UsedType(static_cast<uint32_t>(TypeOf("A")->Ext)), C.AvailableType(ptLongInt));
      },
      {});
}

TEST(Declarations, EnumerationsRecordsAliasesAndProceduralTypes) {
  Inspect(
      "type E = (A, B, C);\n"
      "  R = record X: Byte; Y: Byte; end;\n"
      "  R2 = record A2: Byte; B2: R; Z: Byte; end;\n"
      "  I2 = Integer;\n"
      "  TP = procedure();\n"
      "  TF = function(var A1: Integer; const S: string): Boolean;\n"
      "begin end.",
      [](TKestPascalCompiler& C) {
        const TKestType* E = C.AvailableType(static_cast<uint32_t>(C.FindType("E")));
        EXPECT_EQ(E->BaseType, btEnum);
        // For an enumeration, Ext is the highest ordinal, not the number of names: A, B, C are 0,
        // 1, 2, so it is 2.
        EXPECT_EQ(E->Ext, 2u);
        const char* Names[] = {"A", "B", "C"};
        for (int I = 0; I < 3; ++I) {
          const TKestConstant* K = C.FindConstant(Names[I]);
          ASSERT_NE(K, nullptr);
          // Each enumeration name becomes a constant of the enumeration's type. Its type is given
          // by available number, unlike the TypeNo of a variable.
          EXPECT_EQ(K->Value.TypeNo, E->AvailableNo);
          EXPECT_EQ(K->Value.Data, TKestPascalCompiler::Int32Bytes(I));
        }
        const TKestType* R2 = C.AvailableType(static_cast<uint32_t>(C.FindType("R2")));
        ASSERT_EQ(R2->RecordFields.size(), 3u);
        // A nested record takes as many slots as it has itself. A2 is at slot 0, B2 of type R
        // covers slots 1 and 2 for its X and Y, so Z starts at 3 and the total is 4.
        EXPECT_EQ(R2->RecordFields[0].FirstSlot, 0u);
        EXPECT_EQ(R2->RecordFields[1].FirstSlot, 1u);
        EXPECT_EQ(R2->RecordFields[2].FirstSlot, 3u);
        EXPECT_EQ(R2->RecordFields[1].FieldType, static_cast<uint32_t>(C.FindType("R")));
        EXPECT_EQ(R2->SlotCount, 4u);
        const TKestType* I2 = C.AvailableType(static_cast<uint32_t>(C.FindType("I2")));
        EXPECT_EQ(I2->AliasOf(), C.AvailableType(ptLongInt));
        // The alias keeps no slot count of its own; a caller that needs the real type has to go
        // through AliasOf.
        EXPECT_EQ(I2->SlotCount, 0u);
        EXPECT_EQ(C.AvailableType(static_cast<uint32_t>(C.FindType("TP")))->ProcType()->Decl, "-1");
        // The string starts with the result type, -1 when there is none, followed by a mark, a
        // name and a type number for each parameter. VAR is marked "!", and CONST is marked "@"
        // just like a plain value parameter, so the string does not tell those two apart.
        EXPECT_EQ(C.AvailableType(static_cast<uint32_t>(C.FindType("TF")))->ProcType()->Decl, "1 !A1 7 @S 10");
      });
}

TEST(Declarations, RecordSlotCountsAreBounded) {
  // Each level doubles the slots: 2^17 passes the limit long before 32 bits.
  std::string T = "type R0 = record A: Byte; B: Byte; end;\n";
  for (int I = 1; I <= 17; ++I) {
    const std::string Prev = "R" + std::to_string(I - 1);
    T += "R" + std::to_string(I) + " = record A: " + Prev + "; B: " + Prev + "; end;\n";
  }
  T += "begin end.";
  const TResult R = Compile(T);
  ASSERT_FALSE(R.Ok);
  EXPECT_EQ(R.Error()->Code, ceCustomError);
  // The text "B: R15;" occurs only inside R16, and 6 characters on is its semicolon: the error is
  // raised once the field's type has been read, at the token after it.
  EXPECT_EQ(R.Error()->Position, At(T, "B: R15;") + 6);
}

TEST(Declarations, ProcedureDeclarationStringPrologueAndHints) {
  const std::string T =
      "procedure P(A, B: Integer; var S: string; X: array of Byte); var l1: Byte; l2: string; begin end;\n"
      "function F: Integer; begin end;\n"
      "begin end.";
  const TResult R = Inspect(T, [](TKestPascalCompiler& C) {
    // Entry 0 is the main program, so declared procedures start at 1.
    const auto* P = static_cast<const TKestProcedure*>(C.ProcEntry(1));
    ASSERT_EQ(P->Name, "P");
    const int32_t I = C.UseType(ptLongInt), S = C.UseType(ptString), B = C.UseType(ptByte);
    const TKestType* Arr = nullptr;
    // The array type of X has no name to look up, so it is found by its base type. This works
    // because the script has only one array type.
    for (const TKestType* T2 : C.UsedTypes())
      if (T2->BaseType == btArray) Arr = T2;
    ASSERT_NE(Arr, nullptr);
    // "A, B: Integer" is written out as two parameters, each with its own mark and type. The
    // numbers here are used numbers, as returned by UseType, not available ones.
    EXPECT_EQ(P->Decl, "-1 @A " + std::to_string(I) + " @B " + std::to_string(I) + " !S " + std::to_string(S) + " @X " +
                           std::to_string(Arr->UsedNo));
    // Builds the expected code by hand: one opPUSHTYPE with a 32-bit type number for each local,
    // in declaration order, then the return. Parameters add nothing to the code of the procedure.
    std::string Code;
    AppendU8(Code, opPUSHTYPE);
    AppendU32(Code, static_cast<uint32_t>(B));
    AppendU8(Code, opPUSHTYPE);
    AppendU32(Code, static_cast<uint32_t>(S));
    AppendU8(Code, opRET);
    EXPECT_EQ(Hex(P->ByteCode), Hex(Code));
    // Positions count from 0 and this one is the name's: "procedure " is 10 characters long, so P
    // is at 10.
    EXPECT_EQ(P->DeclarePos, 10u);
  });
  ASSERT_TRUE(R.Ok);
  // Exactly three hints, though P uses none of its four parameters: only unused locals and an
  // unset Result are reported. Hints leave the compilation successful.
  ASSERT_EQ(R.Count(mtHint), 3u);
  EXPECT_EQ(R.Messages[0].Param, "L1");
  // A local's hint sits on the token after its type, here the semicolon before l2, not on the
  // name. The hint for Result points at the function's name.
  EXPECT_EQ(R.Messages[0].Position, At(T, "; l2"));
  EXPECT_EQ(R.Messages[1].Param, "L2");
  EXPECT_EQ(R.Messages[2].Param, "RESULT");
  EXPECT_EQ(R.Messages[2].Position, At(T, "F:"));
}

// Locals are looser than parameters and labels: a parameter may not repeat a global variable and a
// label may not repeat a parameter, but a local variable may do both.
TEST(Declarations, LocalsMayRepeatGlobalAndParameterNames) {
  for (const char* T : {"var g: Byte; procedure P; var g: Byte; begin end; begin end.",
                        "procedure P(A: Byte); var A: Byte; begin end; begin end."}) {
    EXPECT_TRUE(Compile(T).Ok) << T;
  }
}

TEST(Declarations, ExportAndExternal) {
  // Declared outside the callbacks so that the handler can record its calls and the test can check
  // them after the compiler is done.
  std::vector<std::string> Calls;
  const TResult R = Inspect(
      "procedure E; export; begin end;\n"
      "function X(A: Integer; var S: string): Byte; external 'lib:x';\n"
      "begin end.",
      [](TKestPascalCompiler& C) {
        EXPECT_EQ(static_cast<const TKestProcedure*>(C.ProcEntry(1))->ExportMode, 1);
        const TKestProcEntry* X = C.ProcEntry(2);
        // Has to hold before the cast below, because only an entry that is not internal is a
        // TKestExternalEntry.
        ASSERT_EQ(X->Internal, 0);
        const TKestRegProc* Reg = static_cast<const TKestExternalEntry*>(X)->RegProc;
        ASSERT_NE(Reg, nullptr);
        EXPECT_EQ(Reg->ImportDecl, "lib:x");
        // The object returned by the handler is the last one in the compiler's list, and the
        // procedure entry points to that same object rather than to a copy.
        EXPECT_EQ(C.RegProc(C.RegProcCount() - 1), Reg);
      },
      [&](TKestPascalCompiler& C) {
        // The last argument of Inspect sets the compiler up before it runs, since the handler has
        // to be in place when EXTERNAL is parsed. The handler receives the name, the declaration
        // string and the text after EXTERNAL without its quotes.
        C.FOnExternalProc = [&](TKestPascalCompiler* S, const std::string& Name, const std::string& Decl,
                                const std::string& Ext) {
          const std::string I = std::to_string(S->UseType(ptLongInt)), Str = std::to_string(S->UseType(ptString)),
                            B = std::to_string(S->UseType(ptByte));
          // A function's string starts with the used number of its result type, here Byte, where a
          // procedure has -1.
          EXPECT_EQ(Decl, B + " @A " + I + " !S " + Str);
          Calls.push_back(Name + "|" + Ext);
          auto Reg = std::make_unique<TKestRegProc>();
          Reg->Name = Name;
          Reg->ImportDecl = Ext;
          // Ownership passes to the compiler here.
          return Reg;
        };
      });
  ASSERT_TRUE(R.Ok) << (R.Error() ? MessageToString(*R.Error()) : "");
  // One call in all: EXPORT on E does not go through the handler.
  EXPECT_EQ(Calls, (std::vector<std::string>{"X|lib:x"}));
}

TEST(Declarations, ExternalRefusedByAHandlerWithItsOwnMessage) {
  const TResult R = Compile("procedure P; external 'bad'; begin end.", [](TKestPascalCompiler& C) {
    C.FOnExternalProc = [](TKestPascalCompiler* S, const std::string&, const std::string&, const std::string&) {
      // The handler reports its own error and then returns an empty pointer. The compiler must not
      // add a general message on top, which is why exactly one error is expected.
      S->MakeError("", ceCustomError, "Invalid External");
      return std::unique_ptr<TKestRegProc>();
    };
  });
  ASSERT_EQ(R.Count(mtError), 1u);
  EXPECT_EQ(R.Error()->Param, "Invalid External");
}

TEST(Declarations, LabelsAndGotosArePatched) {
  // L at 0; GOTO L at 0 jumps back 5 bytes; then RET.
  TResult R = Inspect("label L; begin L: goto L end.", [](TKestPascalCompiler& C) {
    const auto* Main = static_cast<const TKestProcedure*>(C.ProcEntry(0));
    // The offset counts from the end of the instruction. GOTO takes 1 byte for the opcode and 4
    // for the offset, so the jump from 5 back to 0 is -5, or 0xFFFFFFFB.
    EXPECT_EQ(Hex(Main->ByteCode), Hex(U8(opGOTO) + U32(0xFFFFFFFBu) + U8(opRET)));
  });
  EXPECT_TRUE(R.Ok);
  // A forward jump over nothing: offset 0.
  R = Inspect("procedure P; label L1, L2; begin goto L2; L1: L2: end; begin end.", [](TKestPascalCompiler& C) {
    const auto* P = static_cast<const TKestProcedure*>(C.ProcEntry(1));
    EXPECT_EQ(Hex(P->ByteCode), Hex(U8(opGOTO) + U32(0) + U8(opRET)));
  });
  EXPECT_TRUE(R.Ok);
}

}  // namespace

namespace {

// Names are found through indexes over the symbol tables: one compiler used
// for several scripts must see only the names of the script at hand, and
// many names of every kind resolve to the right declarations.
TEST(Declarations, NameLookupsFollowTheTablesAcrossCompilations) {
  // The same compiler object serves every script below; a fresh one for each would not show names
  // left over from an earlier run.
  TKestPascalCompiler C;
  std::string Many = "label";
  for (int I = 0; I < 3000; ++I) Many += std::string(I ? ", L" : " L") + std::to_string(I);
  Many += ";\nconst";
  for (int I = 0; I < 3000; ++I) Many += " K" + std::to_string(I) + " = " + std::to_string(I) + ";";
  Many += "\nvar";
  for (int I = 0; I < 3000; ++I) Many += " V" + std::to_string(I) + ": Integer;";
  Many += "\n";
  // Every procedure looks up one variable and one constant among the 3000 of each kind.
  for (int I = 0; I < 3000; ++I)
    Many +=
        "procedure P" + std::to_string(I) + "; begin V" + std::to_string(I) + " := K" + std::to_string(I) + " end;\n";
  Many += "begin\n";
  // Sets every declared label, as one left unset would end in ceLabelNotSet, and calls every
  // procedure on the way.
  for (int I = 0; I < 3000; ++I) Many += " L" + std::to_string(I) + ": P" + std::to_string(I) + ";";
  Many += " goto L2999\nend.\n";
  EXPECT_TRUE(C.Compile(Many)) << (C.MessageCount() ? MessageToString(*C.GetMessage(0)) : "");
  // One script for each kind of name: procedure, variable, label and constant. The last declares x
  // itself, so that K1 is the only unknown name in it.
  for (const char* Gone :
       {"begin P1 end.", "begin V1 := 0 end.", "begin goto L1 end.", "var x: Integer; begin x := K1 end."}) {
    EXPECT_FALSE(C.Compile(Gone)) << Gone;
    ASSERT_GT(C.MessageCount(), 0u);
    // The message at index 0 must already belong to this run, so messages of the previous script
    // may not linger either.
    EXPECT_EQ(C.GetMessage(0)->Code, ceUnknownIdentifier) << Gone;
  }
  // The same names declared anew belong to the new script.
  EXPECT_TRUE(C.Compile("procedure P1; begin end; begin P1 end."));
}

}  // namespace

// Every recursive construct shares one depth bound of 256 levels: the
// deepest form that fits compiles, one level more is refused with a message
// (instead of exhausting the native stack on hostile input).
TEST(Declarations, NestingIsBoundedOneLevelPastTheDeepestAccepted) {
  auto Repeat = [](const char* S, int N) {
    std::string R;
    for (int I = 0; I < N; ++I) R += S;
    return R;
  };
  // Text builds a script with the given number of nested levels. Deepest is smaller than 256 by
  // the levels the script uses anyway: 255 + 1 for types, constants and blocks, 254 + 2 for an
  // expression inside the main block.
  struct TCase {
    const char* Construct;
    int Deepest;  // levels the construct itself adds that still compile
    std::function<std::string(int)> Text;
  };
  const TCase Cases[] = {
      // ParseType per ARRAY OF and once for the element's name.
      {"types", 255, [&](int N) { return "type T = " + Repeat("array of ", N) + "Integer;\nbegin end."; }},
      // The constant expression itself, then one level per parenthesis.
      {"constant parentheses", 255,
       [&](int N) { return "const C = " + Repeat("(", N) + "1" + Repeat(")", N) + ";\nbegin end."; }},
      // The main block and the expression, then one level per parenthesis.
      {"expression parentheses", 254,
       [&](int N) { return "var X: Integer;\nbegin X := " + Repeat("(", N) + "1" + Repeat(")", N) + "; end."; }},
      // The main block, then one level per compound statement.
      {"blocks", 255, [&](int N) { return "begin " + Repeat("begin ", N) + Repeat("end; ", N) + "end."; }},
  };
  for (const TCase& C : Cases) {
    // Names the construct in any failure from this pass, since all four run through the same
    // lines.
    SCOPED_TRACE(C.Construct);
    EXPECT_TRUE(Compile(C.Text(C.Deepest)).Ok);
    // One level more is the smallest script that has to be refused, so together with the line
    // above it fixes the bound exactly.
    const TResult R = Compile(C.Text(C.Deepest + 1));
    ASSERT_FALSE(R.Ok);
    ASSERT_NE(R.Error(), nullptr);
    EXPECT_EQ(R.Error()->Code, ceCustomError);
    // The code alone is not enough: ceCustomError also reports other failures, such as a record
    // with too many slots, so the text is checked as well.
    EXPECT_EQ(R.Error()->Param, "Nesting too deep");
  }
}
