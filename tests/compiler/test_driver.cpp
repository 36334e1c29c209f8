// The compiler driver: the top-level walk, the uses clause, the callbacks and
// the lifecycle of one compilation.
#include <cmath>
#include <stdexcept>

#include "compile_fixture.h"

using namespace kest;

using namespace ctest;

namespace {

// One row of the walk table. The last three fields are read just for refused texts, because the
// test returns early once an accepted text has produced a module.
struct TWalkCase {
  const char* Text;
  bool AllowNoBegin, AllowNoEnd, AllowUnit;
  bool Ok;
  uint8_t Code;  // first error (when !Ok)
  const char* Param;
  const char* Marker;  // the error's position: first occurrence; null = end of text
};

class TopLevelWalk : public testing::TestWithParam<TWalkCase> {};

TEST_P(TopLevelWalk, AcceptsOrRefusesAtTheRightToken) {
  const TWalkCase& K = GetParam();
  // The three switches are set through the callback on each row, so a row can combine them freely
  // and none carries over to the next.
  const TResult R = Compile(K.Text, [&](TKestPascalCompiler& C) {
    C.FAllowNoBegin = K.AllowNoBegin;
    C.FAllowNoEnd = K.AllowNoEnd;
    C.FAllowUnit = K.AllowUnit;
  });
  ASSERT_EQ(R.Ok, K.Ok) << K.Text;
  if (K.Ok) {
    EXPECT_EQ(R.Error(), nullptr);
    EXPECT_FALSE(R.Module.empty());
    return;
  }
  ASSERT_NE(R.Error(), nullptr);
  EXPECT_EQ(R.Error()->Code, K.Code) << K.Text;
  EXPECT_EQ(R.Error()->Param, K.Param) << K.Text;
  // Markers are chosen so that their first occurrence is the offending token. In "uses A, A; begin
  // end." the marker "A;" skips the first A, which a comma follows, and gives position 8. A null
  // marker gives the text's length, so "begin" expects its error at 5.
  const uint32_t Pos = K.Marker ? At(K.Text, K.Marker) : static_cast<uint32_t>(std::string_view(K.Text).size());
  EXPECT_EQ(R.Error()->Position, Pos) << K.Text;
  // A refused text must leave neither a partial module nor partial debug data behind.
  EXPECT_TRUE(R.Module.empty());
  EXPECT_TRUE(R.Debug.empty());
}

// Several rows differ in a single switch or token: the empty text passes with AllowNoEnd and fails
// without it, and "end." passes with AllowNoBegin. In "a ! b" the unreadable character is reported
// rather than the misplaced a before it. Markers are case sensitive, so "p;" in the last row finds
// the second declaration, while the expected parameter is the upper-case "P".
INSTANTIATE_TEST_SUITE_P(
    Driver, TopLevelWalk,
    testing::Values(
        TWalkCase{"", false, true, false, true, 0, "", nullptr},
        TWalkCase{"", false, false, false, false, ceUnexpectedEndOfFile, "", nullptr},
        TWalkCase{"program P; begin end.", false, false, false, true, 0, "", nullptr},
        TWalkCase{"begin end.", false, false, false, true, 0, "", nullptr},
        TWalkCase{"begin end. anything after ( is not read", false, false, false, true, 0, "", nullptr},
        TWalkCase{"program P begin end.", false, false, false, false, ceSemicolonExpected, "", "begin"},
        TWalkCase{"program ; begin end.", false, false, false, false, ceIdentifierExpected, "", ";"},
        TWalkCase{"end.", false, false, false, false, ceBeginExpected, "", "end"},
        TWalkCase{"end.", true, false, false, true, 0, "", nullptr},
        TWalkCase{"end", true, false, false, false, cePeriodExpected, "", nullptr},
        TWalkCase{"unit U; procedure X; begin end; end.", false, false, true, true, 0, "", nullptr},
        TWalkCase{"unit U; begin end.", false, false, false, false, ceBeginExpected, "", "unit"},
        TWalkCase{"program A; program B; begin end.", false, false, false, false, ceBeginExpected, "", "program B"},
        TWalkCase{"var x: Byte; program P; begin end.", false, false, false, false, ceBeginExpected, "", "program"},
        TWalkCase{"var x: Byte; uses A; begin end.", false, false, false, false, ceBeginExpected, "", "uses"},
        TWalkCase{"program P; uses A; uses B; begin end.", false, false, false, false, ceBeginExpected, "", "uses B"},
        TWalkCase{"uses A, A; begin end.", false, false, false, false, ceDuplicateIdentifier, "A", "A;"},
        TWalkCase{"uses A B; begin end.", false, false, false, false, ceSemicolonExpected, "", "B"},
        TWalkCase{"uses ; begin end.", false, false, false, false, ceIdentifierExpected, "", ";"},
        TWalkCase{"begin end", false, false, false, false, cePeriodExpected, "", nullptr},
        TWalkCase{"begin", false, false, false, false, ceUnexpectedEndOfFile, "", nullptr},
        TWalkCase{"x := 1;", false, false, false, false, ceBeginExpected, "", "x"},
        TWalkCase{"begin { not closed", false, false, false, false, ceCommentError, "", "{"},
        TWalkCase{"begin 'abc\nend.", false, false, false, false, ceStringError, "", "'"},
        TWalkCase{"begin #65x end.", false, false, false, false, ceCharError, "", "#"},
        TWalkCase{"a ! b", false, false, false, false, ceSyntaxError, "", "!"},
        TWalkCase{"procedure P; forward; begin end.", false, false, false, false, ceUnresolvedDeclaration, "P", "P;"},
        TWalkCase{"procedure P; begin end; end.", true, false, false, true, 0, "", nullptr},
        TWalkCase{"procedure P; begin end; procedure p; begin end; begin end.", false, false, false, false,
                  ceDuplicateIdentifier, "P", "p;"}));

TEST(Driver, UnitSetsIsUnitAndMainStillReturns) {
  TKestPascalCompiler C;
  // Without this switch the word "unit" is refused with ceBeginExpected, as the walk table shows.
  C.FAllowUnit = true;
  ASSERT_TRUE(C.Compile("unit U; procedure X; begin end; end."));
  EXPECT_TRUE(C.IsUnit());
  std::string M;
  ASSERT_TRUE(C.GetOutput(M));
  // "!MAIN" is procedure 0 and its code is a single RET.
  EXPECT_EQ(M.substr(20, 4), U32(0));
  // The unit has no main block, yet the module still ends in the RET of the main procedure.
  EXPECT_EQ(M.back(), static_cast<char>(opRET));
  // The same object compiles an ordinary program next, with FAllowUnit still on. IsUnit must
  // follow the latest text and not keep the earlier answer.
  ASSERT_TRUE(C.Compile("begin end."));
  EXPECT_FALSE(C.IsUnit());
}

// The hint points at the token after the type and not at the variable's name: for x that is the
// semicolon at position 14, while the name itself stands at 4. Names are reported in upper case.
TEST(Driver, UnusedGlobalGivesHintAtTheTokenAfterItsType) {
  const char* T = "var x: Integer; y: Byte; begin end.";
  const TResult R = Compile(T);
  ASSERT_TRUE(R.Ok);
  ASSERT_EQ(R.Messages.size(), 2u);
  EXPECT_EQ(R.Messages[0].MessageType, mtHint);
  EXPECT_EQ(R.Messages[0].Code, chVariableNotUsed);
  EXPECT_EQ(R.Messages[0].Param, "X");
  EXPECT_EQ(R.Messages[0].Position, At(T, "; y"));
  EXPECT_EQ(R.Messages[1].Param, "Y");
  // The non-ASCII part is spelled as byte escapes, so the comparison is byte for byte whatever the
  // encoding of this source. A hex escape swallows any hex digits that follow it, so keep a
  // backslash, a space, a quote or another non-hex character after each one.
  EXPECT_EQ(MessageToString(R.Messages[0]),
            "[Hint] : \xCF\xE5\xF0\xE5\xEC\xE5\xED\xED\xE0\xFF 'X' \xED\xE8\xE3\xE4\xE5 "
            "\xED\xE5 \xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF");
}

// ---- OnUses ------------------------------------------------------------------------

TEST(Driver, OnUsesSeesSystemThenEachUnitUpperCase) {
  // SYSTEM is asked for first although the clause doesn't start with it. Naming it in the clause
  // asks a second time and isn't taken for a duplicate, unlike "uses A, A" in the walk table.
  std::vector<std::string> Seen;
  const TResult R = Compile("uses alpha, Beta, system; begin end.", [&](TKestPascalCompiler& C) {
    C.FOnUses = [&](TKestPascalCompiler*, const std::string& N) {
      Seen.push_back(N);
      return true;
    };
  });
  ASSERT_TRUE(R.Ok);
  EXPECT_EQ(Seen, (std::vector<std::string>{"SYSTEM", "ALPHA", "BETA", "SYSTEM"}));
}

TEST(Driver, OnUsesExceptionBecomesCustomErrorAndTablesAreFreed) {
  const TResult R = Compile("uses Boomer; begin end.", [](TKestPascalCompiler& C) {
    C.FOnUses = [](TKestPascalCompiler* S, const std::string& N) -> bool {
      S->AddVariable("V", ptString);  // something to free
      // The exception derives from std::exception, so its text becomes the parameter of a custom
      // error. The position is that of the unit name being imported, 5 in this text. SYSTEM passes
      // first without throwing.
      if (N == "BOOMER") throw std::runtime_error("boom");
      return true;
    };
  });
  ASSERT_FALSE(R.Ok);
  ASSERT_EQ(R.Messages.size(), 1u);
  EXPECT_EQ(R.Messages[0].Code, ceCustomError);
  EXPECT_EQ(R.Messages[0].Param, "boom");
  EXPECT_EQ(R.Messages[0].Position, 5u);
  // A custom error prints its parameter alone after the prefix, with no fixed wording around it.
  EXPECT_EQ(MessageToString(R.Messages[0]), "[Error] : boom");
  EXPECT_TRUE(R.Debug.empty());
}

// An exception that isn't a std::exception reaches the caller of Compile. The compiler must still
// leave its compiling state on the way out, so that the same object can run again.
TEST(Driver, OtherExceptionsPassThroughAndTheCompilerStaysUsable) {
  TKestPascalCompiler C;
  bool Throw = true;
  C.FOnUses = [&](TKestPascalCompiler* S, const std::string&) -> bool {
    // Something is registered before the throw, so the unwinding has a table entry to deal with.
    // The second run registers the same name again.
    S->AddType("T", btU8);
    if (Throw) throw 42;
    return true;
  };
  EXPECT_THROW(C.Compile("begin end."), int);
  EXPECT_FALSE(C.InCompilation());
  // The registration calls work during a compilation alone, so a null here confirms that the
  // aborted run is closed.
  EXPECT_EQ(C.AddType("X", btU8), nullptr);
  Throw = false;
  EXPECT_TRUE(C.Compile("begin end."));
}

TEST(Driver, RefusalWithoutMessageGetsOne) {
  const char* T = "uses Foo; begin end.";
  const TResult R = Compile(T, [](TKestPascalCompiler& C) {
    // SYSTEM has to be accepted, or the compilation would stop before it reaches Foo. For Foo the
    // callback just returns false, and the compiler supplies ceUnknownIdentifier at the unit's
    // name.
    C.FOnUses = [](TKestPascalCompiler*, const std::string& N) { return N == "SYSTEM"; };
  });
  ASSERT_FALSE(R.Ok);
  ASSERT_EQ(R.Messages.size(), 1u);
  EXPECT_EQ(R.Messages[0].Code, ceUnknownIdentifier);
  EXPECT_EQ(R.Messages[0].Param, "FOO");
  EXPECT_EQ(R.Messages[0].Position, At(T, "Foo"));
}

TEST(Driver, RefusalWithItsOwnMessageKeepsOnlyThat) {
  const TResult R = Compile("uses Foo; begin end.", [](TKestPascalCompiler& C) {
    C.FOnUses = [](TKestPascalCompiler* S, const std::string& N) {
      if (N == "SYSTEM") return true;
      // The callback reports its own error before refusing. A message count of one then proves
      // that the compiler adds no default error on top.
      S->MakeError("", ceCustomError, "no such unit");
      return false;
    };
  });
  ASSERT_EQ(R.Messages.size(), 1u);
  EXPECT_EQ(R.Messages[0].Param, "no such unit");
}

TEST(Driver, CompileFromInsideItsOwnCallbackIsRefused) {
  // Starts as true so that the final false can come from nothing but the nested call. The outer
  // compilation must go on and succeed.
  bool Inner = true;
  const TResult R = Compile("begin end.", [&](TKestPascalCompiler& C) {
    C.FOnUses = [&](TKestPascalCompiler* S, const std::string&) {
      Inner = S->Compile("begin end.");
      return true;
    };
  });
  EXPECT_TRUE(R.Ok);
  EXPECT_FALSE(Inner);
}

// ---- OnCheckProcedure, OnUseVariable, OnStatementPos ------------------------------

TEST(Driver, CheckProcedureGetsEveryScriptProcedureWithTypeNames) {
  std::vector<std::string> Seen;
  const TResult R = Compile(
      "function F(var A: Integer; S: string): Boolean; begin end;\n"
      "procedure P(C: Char; X: array of Byte); begin end;\n"
      "begin end.",
      [&](TKestPascalCompiler& C) {
        C.FOnCheckProcedure = [&](TKestPascalCompiler*, TKestProcedure* P, const std::string& D) {
          Seen.push_back(P->Name + "=" + D);
          return true;
        };
      });
  ASSERT_TRUE(R.Ok);
  // The text after '=' is the result type, or 0 for a procedure, followed by one item per
  // parameter: '!' marks a var parameter and '@' the others. Integer appears as LONGINT because
  // the alias is resolved, and the open array has no type name, which leaves a bare '@'. The main
  // procedure is passed to the callback as well, ahead of the script's own.
  EXPECT_EQ(Seen, (std::vector<std::string>{"!MAIN=0", "F=BOOLEAN !LONGINT @STRING", "P=0 @CHAR @"}));
}

TEST(Driver, CheckProcedureRefusalFailsWithAText) {
  const char* T = "procedure Bad; begin end; begin end.";
  const TResult R = Compile(T, [](TKestPascalCompiler& C) {
    // Just BAD is refused, since !MAIN also passes through here. No message is made, so the
    // compiler has to supply the error itself.
    C.FOnCheckProcedure = [](TKestPascalCompiler*, TKestProcedure* P, const std::string&) { return P->Name != "BAD"; };
  });
  ASSERT_FALSE(R.Ok);
  ASSERT_NE(R.Error(), nullptr);
  EXPECT_EQ(R.Error()->Code, ceCustomError);
  // The search looks for the procedure's name alone, which leaves the rest of the wording free to
  // change.
  EXPECT_NE(R.Error()->Param.find("BAD"), std::string::npos);
  EXPECT_EQ(R.Error()->Position, At(T, "Bad"));
  EXPECT_TRUE(R.Module.empty());
}

// One call of FOnUseVariable, kept as a value so that the whole sequence can be compared in order.
// Proc is -1 for globals and the procedure's number otherwise.
struct TUse {
  uint8_t Kind;
  uint32_t No;
  int32_t Proc;
  uint32_t Pos;
  bool operator==(const TUse& O) const { return Kind == O.Kind && No == O.No && Proc == O.Proc && Pos == O.Pos; }
};

TEST(Driver, UseVariableReportsDeclarationsWithTheirNumbers) {
  const std::string T =
      "var g1, g2: Byte;\n"
      "function F(a, b: Byte; var c: string): Byte; forward;\n"
      "procedure Q(x: Byte); var l1: Byte; l2, l3: string; begin end;\n"
      "function F(a, b: Byte; var c: string): Byte; var z: Byte; begin end;\n"
      "begin end.";
  std::vector<TUse> Seen;
  const TResult R = Compile(T, [&](TKestPascalCompiler& C) {
    C.FOnUseVariable = [&](TKestPascalCompiler*, uint8_t K, uint32_t N, int32_t P, uint32_t Pos) {
      Seen.push_back({K, N, P, Pos});
    };
  });
  ASSERT_TRUE(R.Ok) << (R.Error() ? MessageToString(*R.Error()) : "");
  // Finds occurrence N of a marker, counting from 0, by restarting each search one character after
  // the last hit. The header of F stands in the text twice, so Nth("a,", 1) gives the a of the
  // completing header.
  const auto Nth = [&](std::string_view M, int N) {
    size_t P = 0;
    for (int I = 0; I <= N; ++I) P = T.find(M, I == 0 ? 0 : P + 1);
    return static_cast<uint32_t>(P);
  };
  // Main is procedure 0, so F is 1 and Q is 2. Parameters count from 1 in the function F but from
  // 0 in the procedure Q. Locals start at 0 and run on across groups: l1, l2 and l3 become 0, 1
  // and 2. The parameters of F are reported for both headers, each time with that header's
  // positions.
  const std::vector<TUse> Want = {
      {uvGlobal, 0, -1, Nth("g1", 0)},
      {uvGlobal, 1, -1, Nth("g2", 0)},
      {uvParameter, 1, 1, Nth("a,", 0)},
      {uvParameter, 2, 1, Nth("b:", 0)},
      {uvParameter, 3, 1, Nth("c:", 0)},
      {uvParameter, 0, 2, Nth("x:", 0)},
      {uvLocal, 0, 2, Nth("l1", 0)},
      {uvLocal, 1, 2, Nth("l2", 0)},
      {uvLocal, 2, 2, Nth("l3", 0)},
      // Completing the FORWARD: still procedure 1, not the last one.
      {uvParameter, 1, 1, Nth("a,", 1)},
      {uvParameter, 2, 1, Nth("b:", 1)},
      {uvParameter, 3, 1, Nth("c:", 1)},
      {uvLocal, 0, 1, Nth("z:", 0)},
  };
  EXPECT_EQ(Seen, Want);
}

TEST(Driver, StatementPosCallbackCanSuppressRecords) {
  const char* T = "begin exit; exit end.";
  std::vector<uint32_t> Asked;
  const TResult R = Compile(T, [&](TKestPascalCompiler& C) {
    C.FOnStatementPos = [&](TKestPascalCompiler*, uint32_t Pos) {
      Asked.push_back(Pos);
      // Returning false drops the debug record for this position and not the statement: the first
      // exit still emits its RET, which is why the second one lies at code offset 1.
      return Pos != At(T, "exit");  // drop the first
    };
  });
  ASSERT_TRUE(R.Ok);
  EXPECT_EQ(Asked, (std::vector<uint32_t>{6, 12}));
  // One kind-4 record: procedure 0, code offset 1 (after the first RET), source 12.
  const std::string Pos4 = U8(drPosition) + U32(0) + U32(1) + U32(12);
  // The debug data must open with the record of the second exit, so nothing for the first can
  // precede it. The next check then looks for a main-procedure record at code offset 0 anywhere in
  // the data.
  EXPECT_EQ(R.Debug.substr(0, Pos4.size()), Pos4);
  EXPECT_EQ(R.Debug.find(U8(drPosition) + U32(0) + U32(0)), std::string::npos);
}

// ---- Registration interface --------------------------------------------------------

TEST(Registration, EveryOperationAnswersNothingOutsideACompilation) {
  // Compile is never called on this object, so each registration call has to answer with its
  // failure value and leave the tables alone.
  TKestPascalCompiler C;
  EXPECT_EQ(C.AddType("T", btU8), nullptr);
  EXPECT_EQ(C.AddTypeByDecl("T", "array of Byte"), nullptr);
  EXPECT_EQ(C.AddFunction("procedure P;"), nullptr);
  EXPECT_EQ(C.AddConstant("C", ptByte), nullptr);
  EXPECT_EQ(C.AddConstantByTypeName("C", "Byte"), nullptr);
  EXPECT_EQ(C.AddVariable("V", ptByte), nullptr);
  EXPECT_EQ(C.AddVariableByTypeName("V", "Byte"), nullptr);
  EXPECT_EQ(C.FindType("Byte"), -1);
  EXPECT_EQ(C.UseType(ptByte), -1);
  EXPECT_EQ(C.NewProcedure("P"), nullptr);
  // A made-up non-null pointer, so that the check below can see the failing call reset it to null.
  // It is never dereferenced.
  TKestExternalEntry* E = reinterpret_cast<TKestExternalEntry*>(1);
  EXPECT_EQ(C.AddExternalEntry(E), -1);
  EXPECT_EQ(E, nullptr);
  C.SetVarExportName(nullptr, "X");  // ignored
}

TEST(Registration, PredeclaredTypesConstantsAndAssigned) {
  Inspect("begin end.", [](TKestPascalCompiler& C) {
    const char* Names[] = {"BYTE",    "BOOLEAN", "CHAR",     "SHORTINT", "WORD",          "SMALLINT",
                           "LONGINT", "INTEGER", "LONGWORD", "CARDINAL", "STRING",        "PCHAR",
                           "SINGLE",  "DOUBLE",  "EXTENDED", "VARIANT",  "TVARIANTARRAY", "INT64"};
    // Runs parallel to Names. INTEGER and CARDINAL are aliases here, and their targets are checked
    // after the loop.
    const uint8_t Bases[] = {btU8,    btEnum,   btChar,   btS8,     btU16,    btS16,      btS32,     btAlias, btU32,
                             btAlias, btString, btString, btSingle, btDouble, btExtended, btVariant, btArray, btS64};
    ASSERT_GE(C.AvailableTypes().size(), 18u);
    for (uint32_t I = 0; I < 18; ++I) {
      const TKestType* T = C.AvailableType(I);
      EXPECT_EQ(T->Name, Names[I]);
      EXPECT_EQ(T->BaseType, Bases[I]) << Names[I];
      EXPECT_EQ(T->NameHash, MakeHash(Names[I]));
      // Predeclared types have no place in the script, which kNone expresses.
      EXPECT_EQ(T->DeclarePos, kNone);
    }
    EXPECT_EQ(C.AvailableType(ptInteger)->AliasOf(), C.AvailableType(ptLongInt));
    EXPECT_EQ(C.AvailableType(ptCardinal)->AliasOf(), C.AvailableType(ptLongWord));
    EXPECT_EQ(C.AvailableType(ptInteger)->SlotCount, 0u);
    // PCHAR and STRING share the base type btString, and Ext is what tells them apart.
    EXPECT_EQ(C.AvailableType(ptPChar)->Ext, 1u);
    EXPECT_EQ(C.AvailableType(ptString)->Ext, 0u);
    EXPECT_EQ(C.AvailableType(ptVariantArray)->Ext, static_cast<uintptr_t>(ptVariant));
    EXPECT_EQ(C.AvailableType(ptBoolean)->Ext, 1u);
    EXPECT_EQ(C.BooleanType(), ptBoolean);
    const TKestConstant* F = C.FindConstant("FALSE");
    const TKestConstant* T = C.FindConstant("TRUE");
    ASSERT_TRUE(F && T);
    EXPECT_EQ(F->Value.TypeNo, ptBoolean);
    // Boolean constants hold their value as four bytes, the same form that Int32Bytes gives for an
    // integer.
    EXPECT_EQ(F->Value.Data, TKestPascalCompiler::Int32Bytes(0));
    EXPECT_EQ(T->Value.Data, TKestPascalCompiler::Int32Bytes(1));
    ASSERT_GE(C.RegProcCount(), 1u);
    EXPECT_EQ(C.RegProc(0)->Name, "!ASSIGNED");
    EXPECT_EQ(C.RegProc(0)->NameHash, MakeHash("!ASSIGNED"));
    EXPECT_EQ(C.RegProc(0)->Decl, "1 @I 6");
    const TKestProcEntry* Main = C.ProcEntry(0);
    ASSERT_NE(Main, nullptr);
    EXPECT_EQ(static_cast<const TKestProcedure*>(Main)->Name, "!MAIN");
  });
}

// Decl holds the result type's number, or -1 for a procedure, then for each parameter '!' or '@'
// with its upper-case name and its type number.
struct TFunctionCase {
  const char* Header;
  const char* Decl;  // null: refused
};

class AddFunctionHeaders : public testing::TestWithParam<TFunctionCase> {};

TEST_P(AddFunctionHeaders, StoreTheDeclarationOrRefuse) {
  const TFunctionCase& K = GetParam();
  Compile("begin end.", [&](TKestPascalCompiler& C) {
    // AddFunction works during a compilation alone, so each header is tried from inside the
    // callback. The script has no uses clause, which leaves the single call for SYSTEM.
    C.FOnUses = [&](TKestPascalCompiler* S, const std::string&) {
      const uint32_t Before = S->MessageCount();
      TKestRegProc* R = S->AddFunction(K.Header);
      EXPECT_EQ(S->MessageCount(), Before) << "registration never reports";
      if (K.Decl == nullptr) {
        EXPECT_EQ(R, nullptr) << K.Header;
      } else if (R == nullptr) {
        // The ASSERT macros can't be used in this lambda, because they return without a value and
        // it returns bool. The else-if chain guards the accesses to R instead.
        ADD_FAILURE() << "refused: " << K.Header;
      } else {
        EXPECT_EQ(R->Decl, K.Decl) << K.Header;
        EXPECT_TRUE(R->ExportNameFlag);
        EXPECT_EQ(R->NameHash, MakeHash(R->Name));
      }
      return true;
    };
  });
}

// An alias keeps its own number in a stored declaration: Integer gives 7 and Longint 6. A const
// parameter is marked '@' like a plain one, and the final semicolon may be missing. A procedure
// header with a result type is accepted and still stored with -1, while a function without one is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Registration, AddFunctionHeaders,
    testing::Values(TFunctionCase{"function Readln(question: string): string;", "10 @QUESTION 10"},
                    TFunctionCase{"function F(var A: Integer; S: string): Boolean", "1 !A 7 @S 10"},
                    TFunctionCase{"function Pi : Extended;", "14"}, TFunctionCase{"procedure a;", "-1"},
                    TFunctionCase{"procedure a", "-1"}, TFunctionCase{"procedure a();", "-1"},
                    TFunctionCase{"function copy(s: string; ifrom, icount: Longint): string;",
                                  "10 @S 10 @IFROM 6 @ICOUNT 6"},
                    TFunctionCase{"procedure delete(var s: string; ifrom, icount: Longint): string;",
                                  "-1 !S 10 @IFROM 6 @ICOUNT 6"},
                    TFunctionCase{"procedure P(const c: Char; var v: Variant);", "-1 @C 2 !V 15"},
                    TFunctionCase{"function F(x: Unknown): Byte;", nullptr},
                    TFunctionCase{"function F(x: Byte): Unknown;", nullptr},
                    TFunctionCase{"function F(x: Byte);", nullptr},
                    TFunctionCase{"function F(x: Byte;): Byte;", nullptr},
                    TFunctionCase{"function F(x Byte): Byte;", nullptr}, TFunctionCase{"procedure (x: Byte);", nullptr},
                    TFunctionCase{"var x: Byte;", nullptr}, TFunctionCase{"procedure a'", nullptr}));

// The parameter reader that AddFunction and the class importers share: it
// stops on the closing ')' and leaves it for the caller.
TEST(Registration, ParameterGroupsStopAtTheClosingParenthesis) {
  struct TCase {
    const char* Text;    // what follows the '('
    const char* Params;  // null: refused
  };
  // Each parameter starts with a space, so the text can be appended directly to a result type. A
  // group of names is spread out: "a, b: Byte" becomes " @A 0 @B 0". An empty list is valid as
  // long as the ')' is there.
  const TCase Cases[] = {
      {") x", ""},
      {"a, b: Byte; var s: string; const c: Char) x", " @A 0 @B 0 !S 10 @C 2"},
      {"a: Byte;) x", nullptr},
      {"; a: Byte) x", nullptr},
      {"a Byte) x", nullptr},
      {"a: Nothing) x", nullptr},
      {"a: Byte x", nullptr},
      {"", nullptr},
  };
  Compile("begin end.", [&](TKestPascalCompiler& C) {
    C.FOnUses = [&](TKestPascalCompiler* S, const std::string&) {
      for (const TCase& K : Cases) {
        TKePascalParser P;
        TKeParserError Err;
        // Each text must tokenize, even the ones refused later, so that a refusal comes from
        // ReadParameterGroups and not from the tokenizer.
        EXPECT_TRUE(P.SetText(K.Text, Err)) << K.Text;
        std::string Params;
        const bool Ok = S->ReadParameterGroups(P, Params);
        EXPECT_EQ(Ok, K.Params != nullptr) << K.Text;
        // The expectation above doesn't stop the loop, so this also keeps a null Params out of the
        // comparison when a text is accepted by mistake.
        if (!Ok || K.Params == nullptr) continue;
        EXPECT_EQ(Params, K.Params) << K.Text;
        EXPECT_EQ(P.TokenKind(), tkCloseRound) << K.Text;
      }
      return true;
    };
  });
  // Outside a compilation no type name is known.
  TKestPascalCompiler C;
  TKePascalParser P;
  TKeParserError Err;
  ASSERT_TRUE(P.SetText("a: Byte)", Err));
  std::string Params;
  EXPECT_FALSE(C.ReadParameterGroups(P, Params));
}

TEST(Registration, ImportNamesLongerThan255BytesAreRefused) {
  Compile("begin end.", [](TKestPascalCompiler& C) {
    C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
      // The limit applies to the name alone: 255 characters pass although the whole header is
      // longer, and one more is refused.
      EXPECT_NE(S->AddFunction("procedure " + std::string(255, 'a') + ";"), nullptr);
      EXPECT_EQ(S->AddFunction("procedure " + std::string(256, 'a') + ";"), nullptr);
      return true;
    };
  });
}

// Must be called while a compilation is open, or the registration calls would answer null. Being a
// void function, it can use the ASSERT macros, which the callback lambda can't.
void CheckConstantsVariablesAndTypes(TKestPascalCompiler* S) {
  EXPECT_EQ(S->AddConstant("C", -1), nullptr);
  EXPECT_EQ(S->AddConstant("C", 100000), nullptr);
  EXPECT_EQ(S->AddConstant("C", ptVariant), nullptr);  // no constant encoding
  EXPECT_EQ(S->AddConstant("C", ptVariantArray), nullptr);
  TKestConstant* K = S->AddConstant("clBlack", ptInteger);  // alias: stored as its target
  ASSERT_NE(K, nullptr);
  EXPECT_EQ(K->Name, "CLBLACK");
  EXPECT_EQ(K->Value.TypeNo, ptLongInt);
  // A new constant has a type but no value yet; its bytes stay empty until the caller sets them.
  EXPECT_TRUE(K->Value.Data.empty());
  EXPECT_EQ(S->AddConstantByTypeName("K2", "cardinal")->Value.TypeNo, ptLongWord);
  EXPECT_EQ(S->AddConstantByTypeName("K3", "nosuchtype"), nullptr);

  EXPECT_EQ(S->AddVariable("V", -1), nullptr);
  EXPECT_EQ(S->AddVariable("V", 100000), nullptr);
  TKestVar* V = S->AddVariable("memo1", ptInteger);
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->Name, "MEMO1");
  // A variable's TypeNo counts among the used types, not the available ones, so it has to be
  // looked up with UsedType. It leads to LONGINT, the target of the alias.
  EXPECT_EQ(S->UsedType(V->TypeNo), S->AvailableType(ptLongInt));
  EXPECT_FALSE(V->Used);
  EXPECT_EQ(V->DeclarePos, 0u);
  S->SetVarExportName(V, "MEMO1");
  EXPECT_EQ(V->ExportName, "MEMO1");

  // An alias can't be made from a base type alone, since it needs a target; AddTypeByDecl makes
  // one further down. The base type numbers 0 and 18 are refused too.
  EXPECT_EQ(S->AddType("A", btAlias), nullptr);
  EXPECT_EQ(S->AddType("Z", 0), nullptr);
  EXPECT_EQ(S->AddType("Z", 18), nullptr);
  TKestType* T = S->AddType("tHost", btResourcePointer);
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->Name, "THOST");
  EXPECT_EQ(T->SlotCount, 1u);
  EXPECT_FALSE(T->Used);
  EXPECT_EQ(S->FindType("thost"), static_cast<int32_t>(T->AvailableNo));
  // The lookup ignores case and returns the alias's own number, not that of its target.
  EXPECT_EQ(S->FindType("integer"), ptInteger);
  EXPECT_EQ(S->FindType("nothing"), -1);

  // Private parsers never report.
  const uint32_t Before = S->MessageCount();
  EXPECT_EQ(S->AddTypeByDecl("R", "record X, Y: Byte; end"), nullptr);
  EXPECT_EQ(S->AddTypeByDecl("R", "array of Nothing"), nullptr);
  EXPECT_EQ(S->AddTypeByDecl("R", "{ open"), nullptr);
  EXPECT_EQ(S->AddTypeByDecl("E", "(False)"), nullptr);  // clashes with the constant
  EXPECT_EQ(S->MessageCount(), Before);
  TKestType* P = S->AddTypeByDecl("TGetStrProc", "procedure(const S: string)");
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->ProcType()->Decl, "-1 @S 10");
  TKestType* A = S->AddTypeByDecl("TColor", "Integer");
  ASSERT_NE(A, nullptr);
  // Integer is itself an alias, and the new type points straight at LONGINT, so no chain of
  // aliases builds up.
  EXPECT_EQ(A->AliasOf(), S->AvailableType(ptLongInt));
}

TEST(Registration, ConstantsVariablesAndTypes) {
  Compile("begin end.", [](TKestPascalCompiler& C) {
    C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
      CheckConstantsVariablesAndTypes(S);
      return true;
    };
  });
}

TEST(Registration, ExtendedBytesBuildsTheSpecialValues) {
  // The arguments are the low and high halves of the mantissa, then the sign and exponent. An
  // all-ones exponent with just the top mantissa bit set is an infinity; a further mantissa bit,
  // as in 0xC0000000, makes it a NaN. The highest bit of the last argument is the sign, which
  // turns 0x7FFF into 0xFFFF.
  const std::string Inf = TKestPascalCompiler::ExtendedBytes(0, 0x80000000u, 0x7FFF);
  const std::string NegInf = TKestPascalCompiler::ExtendedBytes(0, 0x80000000u, 0xFFFF);
  const std::string NaN = TKestPascalCompiler::ExtendedBytes(0, 0xC0000000u, 0xFFFF);
  ASSERT_EQ(Inf.size(), 10u);
  // A long double can take more storage than the ten bytes copied, so the rest is zeroed first.
  // The checks rely on a platform whose long double is the 80-bit format.
  long double V[3] = {};
  std::memcpy(&V[0], Inf.data(), 10);
  std::memcpy(&V[1], NegInf.data(), 10);
  std::memcpy(&V[2], NaN.data(), 10);
  EXPECT_TRUE(std::isinf(V[0]) && V[0] > 0);
  EXPECT_TRUE(std::isinf(V[1]) && V[1] < 0);
  EXPECT_TRUE(std::isnan(V[2]));
  EXPECT_EQ(TKestPascalCompiler::Int32Bytes(-2), std::string("\xFE\xFF\xFF\xFF", 4));
}

// ---- Ownership ------------------------------------------------------------------------

int GLiveObjects = 0;

// Construction and destruction move the counter in opposite directions, so GLiveObjects is the
// number of objects alive at that moment.
struct TCounted : TKestOwnedObject {
  TCounted() { ++GLiveObjects; }
  ~TCounted() override { --GLiveObjects; }
};

struct TCountedAdapter : TKestExternalClass {
  explicit TCountedAdapter(TKestPascalCompiler* C) : TKestExternalClass(C) { ++GLiveObjects; }
  ~TCountedAdapter() override { --GLiveObjects; }
};

TEST(Ownership, ClassImportersLiveUntilTheNextCompile) {
  GLiveObjects = 0;
  {
    // The compiler lives in an inner block, so that its destructor has run before the last check
    // expects zero objects.
    TKestPascalCompiler C;
    C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
      // The compiler takes ownership of the importer, so nothing here deletes it.
      S->AddClassImporter(new TCounted);
      return true;
    };
    ASSERT_TRUE(C.Compile("begin end."));
    EXPECT_EQ(GLiveObjects, 1);
    ASSERT_TRUE(C.Compile("begin end."));
    EXPECT_EQ(GLiveObjects, 1);  // the first was freed when the second run started
  }
  EXPECT_EQ(GLiveObjects, 0);
}

TEST(Ownership, ClassAdaptersDieWithTheirTypeEvenWhenWritten) {
  GLiveObjects = 0;
  const TResult R = Compile("var o: TObj; begin end.", [](TKestPascalCompiler& C) {
    C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
      S->AddType("TObj", btClass)->SetClassAdapter(new TCountedAdapter(S));
      // TObj is used by the script's variable and TOther by nothing. Both adapters must be gone
      // once Compile has returned, whether or not their type was needed.
      S->AddType("TOther", btClass)->SetClassAdapter(new TCountedAdapter(S));
      return true;
    };
  });
  ASSERT_TRUE(R.Ok);
  EXPECT_EQ(GLiveObjects, 0);
}

TEST(ClassAdapter, TheAbstractAdapterAnswersNone) {
  TKestExternalClass A(nullptr);
  TKestClassMember M = nullptr;
  // A sentinel: each refused query must leave its output alone, so the final check still finds 7.
  uint32_t P = 7;
  std::string Types;
  EXPECT_EQ(A.GetValueType(), kNone);
  EXPECT_FALSE(A.FindConstructor("CREATE", M));
  EXPECT_FALSE(A.GetConstructorProc(M, P));
  EXPECT_FALSE(A.FindMethod("FREE", M));
  EXPECT_FALSE(A.GetMethodProc(M, P));
  EXPECT_FALSE(A.FindProperty("TEXT", M));
  EXPECT_FALSE(A.GetPropertyTypes(M, Types));
  EXPECT_FALSE(A.GetPropertyReadProc(M, P));
  EXPECT_FALSE(A.GetPropertyWriteProc(M, P));
  // The base class refuses even itself, so a host class has to override this to allow any
  // assignment between its objects.
  EXPECT_FALSE(A.AcceptsClass(&A));
  EXPECT_FALSE(A.GetNilProc(0, P));
  EXPECT_FALSE(A.GetCastProc(0, 1, P));
  EXPECT_FALSE(A.GetCompareProc(0, P));
  EXPECT_EQ(P, 7u);
}

}  // namespace
