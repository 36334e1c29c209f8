// The module writer byte for byte, the debug information, and modules
// loading and running in the executor.
#include "compile_fixture.h"
#include "exec/kest_exec.h"

using namespace kest;

using namespace ctest;

namespace {

// Builds the table entry of a procedure with script code: flag byte, code offset, code length, 9
// bytes in all. The offset counts from the start of the module, so each test must add up
// everything written before the code. Flag 0 marks a plain procedure; flag 2 is followed by the
// exported name and a declaration.
std::string ScriptProc(uint8_t Flag, uint32_t Offset, uint32_t Length) { return U8(Flag) + U32(Offset) + U32(Length); }
// An empty body compiles to this single byte, which is why the expected code lengths are 1 and
// each expected module ends with one RET per script procedure.
const std::string RET = U8(opRET);

// The header takes 28 bytes and the main procedure's entry 9, so the code starts at 28 + 9 = 37
// and its one byte makes 38.
TEST(Writer, EmptyProgramIs38BytesWithCodeAt37) {
  const TResult R = Compile("begin end.");
  ASSERT_TRUE(R.Ok);
  const std::string Want = Header(0, 1, 0, 0) + ScriptProc(0, 37, 1) + RET;
  EXPECT_EQ(R.Module.size(), 38u);
  EXPECT_EQ(Hex(R.Module), Hex(Want));
}

TEST(Writer, StringVariable) {
  const TResult R = Compile("var S: string; begin end.");
  ASSERT_TRUE(R.Ok);
  // The code offset is 28 for the header, 1 for the type, 9 for the procedure entry and 5 for the
  // variable (type index plus a zero export flag), which gives 43.
  const std::string Want = Header(1, 1, 1, 0) + U8(btString) + ScriptProc(0, 43, 1) + U32(0) + U8(0) + RET;
  EXPECT_EQ(Hex(R.Module), Hex(Want));
}

TEST(Writer, ExportedHostVariable) {
  const TResult R = Compile("begin end.", [](TKestPascalCompiler& C) {
    // The expected bytes show that this hook runs even though the script has no uses clause, so a
    // host can add variables to any program.
    C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
      S->SetVarExportName(S->AddVariableByTypeName("Memo1", "String"), "MEMO1");
      return true;
    };
  });
  ASSERT_TRUE(R.Ok);
  // A set export flag puts the length-prefixed name after the variable. Str32("MEMO1") adds 4 + 5
  // bytes, moving the code from 43 in the unexported case to 52.
  const std::string Want =
      Header(1, 1, 1, 0) + U8(btString) + ScriptProc(0, 52, 1) + U32(0) + U8(1) + Str32("MEMO1") + RET;
  EXPECT_EQ(Hex(R.Module), Hex(Want));
  ASSERT_EQ(R.Count(mtHint), 1u);  // the host variable is never used by the script
  // The host variable has no declaration in the script text, so its hint carries position 0.
  EXPECT_EQ(R.Messages[0].Position, 0u);
}

// The main procedure stays entry 0 and P follows as entry 1, with code laid out in the same order.
// The offsets are 28 + 9 + 9 + 5 for the name + 4 for the empty declaration = 55, then 56.
TEST(Writer, ExportProcedureCarriesItsNameAndNoDeclaration) {
  const TResult R = Compile("procedure P; export; begin end; begin end.");
  ASSERT_TRUE(R.Ok);
  const std::string Want =
      Header(0, 2, 0, 0) + ScriptProc(0, 55, 1) + ScriptProc(2, 56, 1) + Str32("P") + U32(0) + RET + RET;
  EXPECT_EQ(Hex(R.Module), Hex(Want));
}

TEST(Writer, ExternalEntriesByNameAndByDeclaration) {
  const TResult R = Compile(
      "procedure A; external 'byname';\n"
      "procedure B(var X: Byte); external 'dll:lib:b';\n"
      "procedure C; external 'both';\n"
      "begin end.",
      [](TKestPascalCompiler& C) {
        // The text after "external" reaches the hook as Ext, and the record it returns decides how
        // the entry is written. The three scripts' strings select name only, declaration only, and
        // both.
        C.FOnExternalProc = [](TKestPascalCompiler*, const std::string& Name, const std::string&,
                               const std::string& Ext) {
          auto Reg = std::make_unique<TKestRegProc>();
          Reg->Name = Name;
          Reg->NameHash = MakeHash(Name);
          if (Ext == "byname") Reg->ExportNameFlag = true;
          if (Ext == "dll:lib:b") Reg->ImportDecl = Ext;
          if (Ext == "both") {
            Reg->ExportNameFlag = true;
            Reg->ImportDecl = "class:x";
          }
          return Reg;
        };
      });
  ASSERT_TRUE(R.Ok) << (R.Error() ? MessageToString(*R.Error()) : "");
  // External entries hold no code offset or length. Flag 1 is followed by a name with a one-byte
  // length; flag 3 adds a 32-bit length and the import declaration. B does not set ExportNameFlag,
  // so its name is written with length 0, yet the declaration still follows.
  const std::string Procs = ScriptProc(0, 0, 1) + U8(1) + U8(1) + "A" + U8(3) + U8(0) + Str32("dll:lib:b") + U8(3) +
                            U8(1) + "C" + Str32("class:x");
  const std::string Want = Header(1, 4, 0, 0) + U8(btU8) + Procs + RET;
  std::string W = Want;
  // The main offset was written as 0 because it depends on the variable-length entries after it.
  // It sits past the 28-byte header, the one type byte and the flag byte. The code is the last
  // byte, here at 70 in a module of 71 bytes.
  PatchU32(W, 28 + 1 + 1, static_cast<uint32_t>(W.size() - 1));
  EXPECT_EQ(Hex(R.Module), Hex(W));
}

TEST(Writer, CompileTimeTypesAreMappedToModuleCodes) {
  const TResult R = Compile(
      "type E = (A, B); R = record X: Byte; Y: string; end; TP = procedure(A1: Integer);\n"
      "var ve: E; vc: Char; vp: PChar; vq: TP; vr: R; va: array of Char; vb: Boolean; begin end.");
  ASSERT_TRUE(R.Ok) << (R.Error() ? MessageToString(*R.Error()) : "");
  // Type indexes follow first use, not declaration: E 0, Char 1, PChar 2, TP's Integer parameter
  // 3, TP 4, the record's Byte and string 5 and 6, R 7, the array 8, Boolean 9. Parts precede the
  // type that refers to them. Enumerations, Boolean and procedural types are all written as btU32.
  const std::string Types = U8(btU32) + U8(btU8) + U8(btPChar) + U8(btS32) + U8(btU32) + U8(btU8) + U8(btString) +
                            U8(btRecord) + U32(2) + U32(5) + U32(6) + U8(btArray) + U32(1) + U8(btU32);
  std::string Vars;
  // Indexes 3, 5 and 6 are left out because those types serve only as a parameter or record field,
  // and no variable has them directly.
  for (uint32_t T : {0u, 1u, 2u, 4u, 7u, 8u, 9u}) Vars += U32(T) + U8(0);
  // The type table is 26 bytes, as the record adds a field count and two indexes and the array
  // adds its element index. With 7 variables of 5 bytes the code starts at 28 + 26 + 9 + 35 = 98.
  const uint32_t Code = static_cast<uint32_t>(28 + Types.size() + 9 + Vars.size());
  const std::string Want = Header(10, 1, 7, 0) + Types + ScriptProc(0, Code, 1) + Vars + RET;
  EXPECT_EQ(Hex(R.Module), Hex(Want));
}

// Reports a fixed value type for a class type, letting a test choose which module code the writer
// derives from it.
struct TValueTypeAdapter : TKestExternalClass {
  TValueTypeAdapter(TKestPascalCompiler* C, uint32_t T) : TKestExternalClass(C), FType(T) {}
  uint32_t GetValueType() override { return FType; }
  uint32_t FType;
};

TEST(Writer, ClassTypesAreWrittenAsTheirValueTypeWithTheirName) {
  const char* T = "var a: TAsCardinal; b: TNoValueType; c: TUnexported; begin end.";
  const TResult R = Compile(T, [](TKestPascalCompiler& C) {
    C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
      TKestType* A = S->AddType("TAsCardinal", btClass);
      A->SetClassAdapter(new TValueTypeAdapter(S, ptCardinal));  // an alias stands for its target
      A->Exported = true;
      TKestType* B = S->AddType("TNoValueType", btClass);
      // The base adapter is used unchanged here, to show what is written when a class gives no
      // value type of its own: btResourcePointer.
      B->SetClassAdapter(new TKestExternalClass(S));
      B->Exported = true;
      S->AddType("TUnexported", btClass)->SetClassAdapter(new TValueTypeAdapter(S, ptVariantArray));
      return true;
    };
  });
  ASSERT_TRUE(R.Ok);
  // An exported type has kTypeExportFlag set in its code byte and its upper-case name behind it.
  // The third type is not exported, so it is a bare byte, and its ptVariantArray value type also
  // ends up as btResourcePointer.
  const std::string Types = U8(btU32 | kTypeExportFlag) + Str32("TASCARDINAL") +
                            U8(btResourcePointer | kTypeExportFlag) + Str32("TNOVALUETYPE") + U8(btResourcePointer);
  std::string Vars = U32(0) + U8(0) + U32(1) + U8(0) + U32(2) + U8(0);
  const uint32_t Code = static_cast<uint32_t>(28 + Types.size() + 9 + Vars.size());
  EXPECT_EQ(Hex(R.Module), Hex(Header(3, 1, 3, 0) + Types + ScriptProc(0, Code, 1) + Vars + RET));
}

TEST(DebugInfo, RecordsInCompilationOrderThenTheNameLists) {
  const std::string T =
      "var g: Byte;\n"
      "function F(A: Integer; var S: string): Byte; var B: Byte; C: string; begin exit end;\n"
      "procedure External1; external 'x';\n"
      "begin exit end.";
  const TResult R = Compile(T, [](TKestPascalCompiler& C) {
    C.FOnExternalProc = [](TKestPascalCompiler*, const std::string& Name, const std::string&, const std::string&) {
      auto Reg = std::make_unique<TKestRegProc>();
      Reg->Name = Name;
      return Reg;
    };
  });
  ASSERT_TRUE(R.Ok);
  // Names are upper-case, each ended by byte 1, and byte 0 closes a list. The literals are split
  // on purpose: a hex escape takes in every hex digit that follows, so "\x01A" in one piece would
  // be a different character. F is procedure 1 and compiles before the main block, so its records
  // come first. A position record holds procedure number, code offset and source position.
  const std::string Want = U8(drParamNames) + U32(1) +
                           "RESULT\x01"
                           "A\x01"
                           "S\x01" +
                           U8(0) +  //
                           U8(drLocalNames) + U32(1) +
                           "B\x01"
                           "C\x01" +
                           U8(0) +                                                        //
                           U8(drPosition) + U32(1) + U32(10) + U32(At(T, "exit end;")) +  //
                           U8(drPosition) + U32(0) + U32(0) + U32(At(T, "exit end.")) +   //
                           U8(drProcNames) +
                           "\x01"
                           "F\x01"
                           "EXTERNAL1\x01" +
                           U8(0) +  //
                           U8(drVarNames) + "G\x01" + U8(0);
  EXPECT_EQ(Hex(R.Debug), Hex(Want));
}

TEST(DebugInfo, FailedCompilationLeavesNoDebugOutput) {
  TKestPascalCompiler C;
  // P compiles completely before the missing final period fails the program, so the test covers a
  // compiler that has already processed code. Both getters must then return false and leave the
  // caller's string as it was.
  ASSERT_FALSE(C.Compile("procedure P; begin exit end; begin exit end"));
  std::string D = "untouched";
  EXPECT_FALSE(C.GetDebugOutput(D));
  EXPECT_FALSE(C.GetOutput(D));
  EXPECT_EQ(D, "untouched");
}

// ---- Modules load and run ----------------------------------------------------------------

bool GCalled = false;
bool HostProc(TKestExec*, TKeProcRec*, TKeList*, TKeList*) {
  GCalled = true;
  return true;
}

// Loads a module into a fresh executor and runs it once. After a normal run the status must be
// back at isLoaded with no error code.
void ExpectRuns(const std::string& Module) {
  TKestExec E;
  // Registered ahead of the load so that the name is already known when a module importing
  // HOSTPROC is read.
  E.RegisterFunctionName("HOSTPROC", HostProc);
  // A failed assertion returns only from this helper, which is enough to keep a module that did
  // not load from being run.
  ASSERT_TRUE(E.LoadData(Module)) << "load error " << static_cast<int>(E.ExceptionCode()) << " " << Hex(Module);
  EXPECT_TRUE(E.RunScript());
  EXPECT_EQ(E.ExceptionCode(), ErNoError);
  EXPECT_EQ(E.Status(), isLoaded);
}

TEST(RoundTrip, CompiledModulesLoadAndRun) {
  const char* Texts[] = {
      "begin end.",
      "program P; var S: string; c: Char; e: (X1, X2); p: PChar; v: Variant; i: Int64; d: Double; begin end.",
      "type R = record A: Byte; B: record C: string; D: Extended; end; end; var r1: R; a: array of R; begin end.",
      "type TP = function(A: Integer): Byte; var p: TP; begin end.",
      "procedure P(A: Integer; var S: string); export; var L: Byte; M: string; begin exit end; begin exit end.",
      "procedure HostProc; external 'host'; label L; begin L: end.",
  };
  for (const char* T : Texts) {
    SCOPED_TRACE(T);
    // Both hooks are set for every text, so each module also carries the exported Memo1 variable,
    // even the empty program.
    const TResult R = Compile(T, [](TKestPascalCompiler& C) {
      C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
        S->SetVarExportName(S->AddVariableByTypeName("Memo1", "String"), "MEMO1");
        return true;
      };
      C.FOnExternalProc = [](TKestPascalCompiler*, const std::string& Name, const std::string&, const std::string&) {
        auto Reg = std::make_unique<TKestRegProc>();
        Reg->Name = Name;
        Reg->ExportNameFlag = true;
        return Reg;
      };
    });
    ASSERT_TRUE(R.Ok) << (R.Error() ? MessageToString(*R.Error()) : "");
    ExpectRuns(R.Module);
  }
}

// Each case turns on only the option its text needs: a missing end, a missing main begin, or a
// unit header. Without a main block the compiler still has to emit a return for the main
// procedure, otherwise running it would not finish normally.
TEST(RoundTrip, ScriptsWithoutAMainBlockStillReturn) {
  struct {
    const char* Text;
    bool NoBegin, NoEnd, Unit;
  } Cases[] = {{"", false, true, false},
               {"var x: Byte;", false, true, false},
               {"procedure P; begin end; end.", true, false, false},
               {"unit U; procedure P; begin end; end.", false, false, true}};
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.Text);
    const TResult R = Compile(K.Text, [&](TKestPascalCompiler& C) {
      C.FAllowNoBegin = K.NoBegin;
      C.FAllowNoEnd = K.NoEnd;
      C.FAllowUnit = K.Unit;
    });
    ASSERT_TRUE(R.Ok);
    // The module is a string of char, which may be signed, so the opcode is cast to the same type
    // before comparing.
    EXPECT_EQ(R.Module.back(), static_cast<char>(opRET));
    ExpectRuns(R.Module);
  }
}

TEST(RoundTrip, ExportedVariableIsFoundByTheHost) {
  const TResult R = Compile("var mine: Byte; begin end.", [](TKestPascalCompiler& C) {
    C.FOnUses = [](TKestPascalCompiler* S, const std::string&) {
      S->SetVarExportName(S->AddVariableByTypeName("Memo1", "String"), "MEMO1");
      return true;
    };
  });
  ASSERT_TRUE(R.Ok);
  TKestExec E;
  ASSERT_TRUE(E.LoadData(R.Module));
  // The uses hook adds Memo1 before the script's own declarations are compiled, so it gets index
  // 0. The script's variable is in the module but has no export name, so a lookup by name gives
  // kNone.
  EXPECT_EQ(E.GetVar("MEMO1"), 0u);
  EXPECT_EQ(E.GetVar("MINE"), kNone);
}

}  // namespace

namespace {

// A procedure whose address the script takes is exported with its
// declaration; the expression compiler sets the mark, here the procedure
// check does it for the writer to see.
TEST(Writer, AddressTakenProcedureCarriesItsDeclarationWithoutNames) {
  const char* T = "procedure P(A: Integer; var S: string); begin end; begin end.";
  const TResult R = Compile(T, [](TKestPascalCompiler& C) {
    C.FOnCheckProcedure = [](TKestPascalCompiler*, TKestProcedure* P, const std::string&) {
      if (P->Name == "P") P->ExportMode = 2;
      return true;
    };
  });
  ASSERT_TRUE(R.Ok);
  // Types: LONGINT 0, STRING 1.
  const std::string Procs = ScriptProc(0, 0, 1) + ScriptProc(2, 0, 1) + Str32("P") + Str32("-1 @0 !1");
  std::string Want = Header(2, 2, 0, 0) + U8(btS32) + U8(btString) + Procs + RET + RET;
  // Two type bytes put the procedure table at 30, and each offset field lies one byte into its
  // 9-byte entry, at 31 and 40. The two RET bytes close the module, main first, so the offsets are
  // size - 2 and size - 1.
  PatchU32(Want, 30 + 1, static_cast<uint32_t>(Want.size() - 2));
  PatchU32(Want, 30 + 9 + 1, static_cast<uint32_t>(Want.size() - 1));
  EXPECT_EQ(Hex(R.Module), Hex(Want));
}

TEST(Services, ProcTypeMatchingAndDeclarationForms) {
  Inspect(
      "type TP = procedure(A: Integer);\n"
      "procedure P1(X: Longint); begin end;\n"
      "procedure P2(A: Integer; B: Integer); begin end;\n"
      "procedure P3(var A: Integer); begin end;\n"
      "function F(A: Integer): Integer; begin end;\n"
      "var v: TP; begin end.",
      [](TKestPascalCompiler& C) {
        // Procedures are numbered in declaration order after the main one, so P1, P2, P3 and F are
        // 1 to 4. P1 matches although its parameter is named X and typed Longint. The others fail
        // on parameter count, on var passing and on having a result. The LongInt check shows that
        // a type that is not procedural matches nothing.
        const uint32_t TP = C.GlobalVar(0)->TypeNo;
        EXPECT_TRUE(C.ProcTypeMatches(TP, 1));
        EXPECT_FALSE(C.ProcTypeMatches(TP, 2));
        EXPECT_FALSE(C.ProcTypeMatches(TP, 3));
        EXPECT_FALSE(C.ProcTypeMatches(TP, 4));
        EXPECT_FALSE(C.ProcTypeMatches(static_cast<uint32_t>(C.UseType(ptLongInt)), 1));
        EXPECT_TRUE(C.IsBooleanOrInteger(static_cast<uint32_t>(C.UseType(ptBoolean))));
        EXPECT_TRUE(C.IsBooleanOrInteger(static_cast<uint32_t>(C.UseType(ptInt64))));
        EXPECT_FALSE(C.IsBooleanOrInteger(static_cast<uint32_t>(C.UseType(ptChar))));
        EXPECT_EQ(C.FindUsedBaseType(btS32), C.UseType(ptLongInt));
        // The script uses no type of this base, so the first call creates an unnamed one. The
        // second call must find that same entry instead of adding another.
        const int32_t Fresh = C.FindUsedBaseType(btResourcePointer);
        EXPECT_TRUE(C.UsedType(static_cast<uint32_t>(Fresh))->Name.empty());
        EXPECT_EQ(C.FindUsedBaseType(btResourcePointer), Fresh);
      });
  // The name after each @ or ! is dropped and the type index moves up against the mark, so "!A 7"
  // becomes "!7". The leading result type is kept.
  EXPECT_EQ(TKestPascalCompiler::DeclWithoutNames("1 !A 7 @S 10"), "1 !7 @10");
  EXPECT_EQ(TKestPascalCompiler::DeclWithoutNames("-1"), "-1");
}

}  // namespace
