// Compile-time class import: descriptions, member look-up, the procedure
// entries and import declarations written into modules, and what scripts
// may and may not do with host classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "classes/kest_class_import.h"
#include "classes/tables/kest_class_tables.h"
#include "compiler/kest_compiler.h"
#include "disasm/kest_disasm.h"
#include "exec/kest_exec.h"
#include "foundation/ketext.h"
#include "stdlib/kest_stdlib.h"

using namespace kest;

namespace {

using TDeclare = std::function<void(TKestPascalCompiler*)>;

// The standard declarations, the core and utility groups and a TComponent
// variable C; then Extra.
void DeclareStandard(TKestPascalCompiler* C, const TDeclare& Extra) {
  // A class member that names an undeclared type is not registered, so the standard types go in
  // before the classes. Extra runs last and can therefore refer to both.
  RegisterStandardDeclarations(*C);
  C->AddFunction("procedure Writeln(s: string);");
  auto* Imp = new TKestCompileTimeClassesImporter(C, true);
  DeclareCoreClasses(Imp);
  DeclareUtilityClasses(Imp);
  if (Extra) Extra(C);
}

// Messages holds errors only, one per line, as the code, the quoted parameter and the source text
// at the error. Tests match on the start of it, so a change of this format breaks them.
struct TCompiled {
  bool Ok = false;
  std::string Module;
  std::string Messages;
};

TCompiled Compile(const std::string& Source, const TDeclare& Extra = nullptr) {
  TKestPascalCompiler C;
  C.FOnUses = [&](TKestPascalCompiler* Sender, const std::string& Name) {
    if (Name != "SYSTEM") return false;
    DeclareStandard(Sender, Extra);
    return true;
  };
  TCompiled R;
  R.Ok = C.Compile(Source);
  C.GetOutput(R.Module);
  for (uint32_t I = 0; I < C.MessageCount(); ++I) {
    const TKestPascalCompilerMessage& M = *C.GetMessage(I);
    // The excerpt is at most 12 characters and shorter near the end of the source. A position
    // equal to the length gives an empty excerpt, while one beyond it would make substr throw.
    if (M.MessageType == mtError)
      R.Messages += "E" + std::to_string(M.Code) + " '" + M.Param + "' at " + Source.substr(M.Position, 12) + "\n";
  }
  return R;
}

// The import declarations of the module's external entries, in order.
std::vector<std::string> ImportDecls(const std::string& Module) {
  // A module that does not load gives an empty list, the same as one without class imports, so
  // callers must compare against entries they expect. Other external routines, such as Writeln,
  // are filtered out by the prefix test.
  TMyKestExec E;
  std::vector<std::string> R;
  if (!E.LoadData(Module)) return R;
  for (uint32_t I = 0; I < E.ProcCount(); ++I) {
    const TKeProcRec* P = E.GetProc(I);
    if (P->External && P->ExportDecl.rfind("class:", 0) == 0) R.push_back(P->ExportDecl);
  }
  return R;
}

// Built byte by byte because the expected declarations contain zeros, at which a string made from
// a plain literal would end.
std::string Bytes(std::initializer_list<int> B) {
  std::string S;
  for (int X : B) S += static_cast<char>(X);
  return S;
}

// Ends inside the var section, so a test can append further variables before its begin.
const char* kHead = "var C: TComponent; F: TComponent; L: TStringList; S: TStream; M: TMemoryStream;\n";

TEST(ClassImportDecls, WorkedExampleOfFindComponentCountAndTag) {
  // Entries appear in the order the script first uses the members, with names in upper case.
  // Reading ComponentCount gives the bare name, while writing Tag adds an @ to it.
  const TCompiled R = Compile(std::string(kHead) +
                              "begin C := C.FindComponent('X'); Writeln(IntToStr(C.ComponentCount)); C.Tag := 5; end.");
  ASSERT_TRUE(R.Ok) << R.Messages;
  const std::vector<std::string> D = ImportDecls(R.Module);
  // Has to be fatal, since the next lines index three elements. Writeln and IntToStr are called
  // too but do not count here.
  ASSERT_EQ(D.size(), 3u);
  EXPECT_EQ(D[0], "class:TCOMPONENT|FINDCOMPONENT|" + Bytes({0, 1, 0}));
  EXPECT_EQ(D[1], "class:TCOMPONENT|COMPONENTCOUNT|" + Bytes({1, 0, 0, 0}));
  EXPECT_EQ(D[2], "class:TCOMPONENT|TAG@|" + Bytes({1, 0, 0, 0}));
}

TEST(ClassImportDecls, EachKindOfMemberHasItsDeclaration) {
  struct TCase {
    const char* Statement;
    std::string Decl;
  };
  const TCase Cases[] = {
      // A var parameter is flagged; the member names the class it was declared on.
      {"if L.Find('a', I) then;", "class:TSTRINGLIST|FIND|" + Bytes({0, 1, 0, 1})},
      {"L.Add('x');", "class:TSTRINGS|ADD|" + Bytes({0, 1, 0})},
      {"M.Clear;", "class:TMEMORYSTREAM|CLEAR|" + Bytes({0, 0})},
      {"I := M.Read(T, 3);", "class:TSTREAM|READ|" + Bytes({0, 1, 0, 0})},
      {"L := TStringList.Create;", "class:TOBJECT|CREATE|" + Bytes({0, 1})},
      {"C := TComponent.Create(nil);", "class:TCOMPONENT|CREATE|" + Bytes({0, 1, 0})},
      // An indexed property counts its index; Values is indexed by a string.
      {"T := L.Strings[0];", "class:TSTRINGS|STRINGS|" + Bytes({2, 0, 0, 0})},
      {"L.Values['k'] := 'v';", "class:TSTRINGS|VALUES@|" + Bytes({2, 0, 0, 0})},
      {"C := C.Components[0];", "class:TCOMPONENT|COMPONENTS|" + Bytes({2, 0, 0, 0})},
  };
  for (const TCase& K : Cases) {
    const TCompiled R = Compile(std::string(kHead) + "I: Integer; T: string;\nbegin " + K.Statement + " end.");
    ASSERT_TRUE(R.Ok) << K.Statement << "\n" << R.Messages;
    const std::vector<std::string> D = ImportDecls(R.Module);
    // Only presence is checked, not position or number, so a statement may import other members as
    // well.
    EXPECT_NE(std::find(D.begin(), D.end(), K.Decl), D.end()) << K.Statement;
  }
}

TEST(ClassImportDecls, HelpersForNilCastAndCompare) {
  // None of these three statements names a member, yet each leaves an import: assigning nil,
  // casting to a class and comparing two objects use helper entries without a class or member
  // name.
  const TCompiled R = Compile(std::string(kHead) + "begin C := nil; L := TStringList(C); if C = F then; end.");
  ASSERT_TRUE(R.Ok) << R.Messages;
  const std::vector<std::string> D = ImportDecls(R.Module);
  EXPECT_NE(std::find(D.begin(), D.end(), "class:-"), D.end());
  EXPECT_NE(std::find(D.begin(), D.end(), "class:+"), D.end());
  EXPECT_NE(std::find(D.begin(), D.end(), "class:*"), D.end());
}

TEST(ClassImportDecls, OneEntryPerMemberAndOnePerDirectionOfAProperty) {
  // Five uses make three entries: the two writes of Tag share one, its single read has another,
  // and both calls of DestroyComponents share the third.
  const TCompiled R = Compile(std::string(kHead) +
                              "begin C.Tag := 1; C.Tag := C.Tag + 1; C.DestroyComponents; C.DestroyComponents; end.");
  ASSERT_TRUE(R.Ok) << R.Messages;
  EXPECT_EQ(ImportDecls(R.Module).size(), 3u);
}

TEST(ClassImportDecls, ClassTypesAreExportedResourcePointers) {
  const TCompiled R = Compile("var L: TStringList; M: TMemoryStream; begin end.");
  ASSERT_TRUE(R.Ok) << R.Messages;
  TMyKestExec E;
  ASSERT_TRUE(E.LoadData(R.Module));
  std::vector<std::string> Exported;
  for (uint32_t I = 0; I < E.TypeCount(); ++I)
    if (E.GetType(I)->BaseType == btResourcePointer) Exported.push_back(E.GetType(I)->ExportName);
  // Comparing the whole list also shows that the ancestors TStrings and TStream, which the script
  // does not mention, add no exported class type.
  EXPECT_EQ(Exported, (std::vector<std::string>{"TSTRINGLIST", "TMEMORYSTREAM"}));
}

// ---- What scripts may write ----------------------------------------------------------

TEST(ClassImportScripts, AcceptedForms) {
  // These statements are compiled and not run, so it does not matter that the object variables
  // were never assigned.
  const char* Cases[] = {
      "C := F;",
      "S := M;",                // a descendant into an ancestor variable
      "I := M.Read(T, 1);",     // found on the ancestor TStream
      "TComponent.Create(C);",  // a constructor as a statement: the owner keeps it
      "if L = nil then;",       // nil on either side
      "if nil <> L then;",
      "L.OnChange := nil;",  // nil unbinds an event
      "if Assigned(L) then;",
      "L.AddObject('x', nil);",
      "I := C.ComponentState and csLoading;",
      "I := fmOpenRead or fmShareDenyWrite;",
      "R.Left := 1; R.Top := 2; R.Right := 3; R.Bottom := R.Left + R.Top;",  // TRect's four fields
  };
  for (const char* K : Cases) {
    const TCompiled R = Compile(std::string(kHead) + "I: Integer; T: string; R: TRect;\nbegin " + K + " end.");
    EXPECT_TRUE(R.Ok) << K << "\n" << R.Messages;
  }
}

TEST(ClassImportScripts, RefusedFormsSayWhy) {
  struct TCase {
    const char* Statement;
    TKestErrorCode Code;
    const char* Param;
  };
  // The first case is the reverse of the accepted S := M: an ancestor does not fit into a
  // descendant's variable. Param is the offending name in upper case, or empty where the error
  // carries none.
  const TCase Cases[] = {
      {"M := S;", ceTypeMismatch, ""},
      {"I := C.NoSuchMember;", ceUnknownIdentifier, "NOSUCHMEMBER"},
      {"C.ComponentCount := 1;", ceReadOnlyProperty, ""},
      {"TStringList(C);", ceNoResult, ""},  // a cast as a statement stays refused
      {"if L = 1 then;", ceTypeMismatch, ""},
      {"C := TComponent.NoCtor;", ceUnknownIdentifier, "NOCTOR"},
      // TResourceStream's constructors name THANDLE, which nobody declares.
      {"S := TResourceStream.CreateFromID(0, 1, 'y');", ceUnknownIdentifier, "CREATEFROMID"},
  };
  for (const TCase& K : Cases) {
    const TCompiled R = Compile(std::string(kHead) + "I: Integer;\nbegin " + K.Statement + " end.");
    EXPECT_FALSE(R.Ok) << K.Statement;
    EXPECT_FALSE(R.Messages.empty()) << K.Statement;
    const std::string Want = "E" + std::to_string(K.Code) + " '" + K.Param + "'";
    // Only the first error has to match, so errors that follow from it do not disturb the test.
    EXPECT_EQ(R.Messages.rfind(Want, 0), 0u) << K.Statement << "\n" << R.Messages;
  }
}

// The component-state constants are distinct bits of a Byte.
TEST(ClassTables, ComponentStateConstantsAreDistinctBits) {
  uint32_t Seen = 0;
  // The checks sit in the callback because the constants can be looked up only while the compiler
  // is at work. A failed ASSERT leaves just the lambda, not the test.
  Compile("begin end.", [&](TKestPascalCompiler* C) {
    for (const char* Name : {"CSLOADING", "CSREADING", "CSWRITING", "CSDESTROYING", "CSDESIGNING", "CSANCESTOR",
                             "CSUPDATING", "CSFIXUPS"}) {
      const TKestConstant* K = C->FindConstant(Name);
      ASSERT_NE(K, nullptr) << Name;
      ASSERT_EQ(K->Value.Data.size(), 1u) << Name;
      const uint32_t V = static_cast<uint8_t>(K->Value.Data[0]);
      // A single bit shares nothing with the number below it: 4 & 3 is 0, but 6 & 5 is 4. Zero
      // would pass as well, and is caught by the final check of Seen.
      EXPECT_EQ(V & (V - 1), 0u) << Name;  // one bit
      EXPECT_EQ(Seen & V, 0u) << Name;
      Seen |= V;
    }
    // Char constants take one byte, Longint ones four.
    EXPECT_EQ(C->FindConstant("TOFLOAT")->Value.Data, std::string(1, '\4'));
    // The explicit length keeps the two trailing zeros, which would otherwise end the string.
    EXPECT_EQ(C->FindConstant("FMCREATE")->Value.Data, std::string("\xFF\xFF\0\0", 4));
  });
  // Eight constants can fill eight bits only if each brings one of its own, so a zero or a repeat
  // leaves a gap. The check also fails if the callback never ran.
  EXPECT_EQ(Seen, 0xFFu);
}

// ---- Descriptions -------------------------------------------------------------------

TEST(ClassDescriptions, MethodHeadersAndPropertyTypes) {
  struct TCase {
    const char* Header;
    bool Ok;
    const char* Decl;  // type names for numbers
  };
  // Decl starts with the result type, or -1 for a procedure, followed by a name and a type for
  // each parameter. A var parameter is marked !, the others @. In the second case B shares A's
  // var, and a constructor's result is its own class.
  const TCase Cases[] = {
      {"procedure P(const S: string)", true, "-1 @S STRING"},
      {"function F(var A, B: Integer; C: TObject): Boolean; virtual;", true,
       "BOOLEAN !A INTEGER !B INTEGER @C TOBJECT"},
      {"constructor Create", true, "TTHING"},
      {"constructor Make(X: Byte)", true, "TTHING @X BYTE"},
      {"procedure P()", true, "-1"},
      {"procedure P(A: TUnknown)", false, ""},
      {"function F: TUnknown", false, ""},
      {"function F", false, ""},
      {"destructor Destroy", false, ""},
      {"procedure P(A: Integer;)", false, ""},
      {"procedure P(A Integer)", false, ""},
      {"procedure 'x'", false, ""},
  };
  for (const TCase& K : Cases) {
    std::string Got;
    bool Ok = false;
    Compile("begin end.", [&](TKestPascalCompiler* C) {
      auto* Imp = new TKestCompileTimeClassesImporter(C, true);
      TKestCompileTimeClass* Root = Imp->AddClass(nullptr, "TObject2");
      TKestCompileTimeClass* T = Imp->AddClass(Root, "TThing");
      Ok = T->AddMethod(K.Header);
      if (Ok) {
        std::string Rest = T->Item(0)->Decl;
        // GrabWord takes the first word off Rest, which ends the loop. Words at even positions are
        // type numbers and are turned into names, because the numbers depend on what was declared
        // before. The names at odd positions are kept as they are.
        for (int N = 0; !Rest.empty(); ++N) {
          const std::string W = GrabWord(Rest);
          if (!Got.empty()) Got += ' ';
          Got += N % 2 == 0 && W != "-1" ? C->AvailableType(std::stoul(W))->Name : W;
        }
      }
      // A refused header must leave nothing behind, not even a partly read item.
      EXPECT_EQ(T->ItemCount(), Ok ? 1u : 0u);
    });
    EXPECT_EQ(Ok, K.Ok) << K.Header;
    EXPECT_EQ(Got, K.Decl) << K.Header;
  }
}

TEST(ClassDescriptions, LookupWalksAncestorsLatestFirst) {
  Compile("begin end.", [](TKestPascalCompiler* C) {
    auto* Imp = new TKestCompileTimeClassesImporter(C, true);
    TKestCompileTimeClass* A = Imp->AddClass(nullptr, "TA");
    TKestCompileTimeClass* B = Imp->AddClass(A, "TB");
    ASSERT_TRUE(A->AddMethod("procedure Clear"));
    // The repeated Clear is kept as a second item rather than replacing the first, so A holds
    // Clear at 0 and 1 and the property Count at 2. Looking up CLEAR from B must then answer item
    // 1, the later one.
    ASSERT_TRUE(A->AddMethod("procedure Clear"));
    ASSERT_TRUE(B->AddMethod("function Count: Integer"));
    A->AddProperty("Count", "Integer", paReadOnly);
    B->AddProperty("Bad", "TNoSuchType", paReadWrite);
    B->AddProperty("Indexed", "String Integer Integer", paReadWrite);
    EXPECT_EQ(A->ItemCount(), 3u);
    EXPECT_EQ(B->ItemCount(), 2u);  // the property naming an unknown type is not registered
    EXPECT_EQ(B->FindItem("CLEAR", ckMethod), A->Item(1));
    EXPECT_EQ(B->FindItem("COUNT", ckMethod), B->Item(0));
    // The kind takes part in the search: B's own method Count is passed over and the property of
    // that name is found on A.
    EXPECT_EQ(B->FindItem("COUNT", ckProperty), A->Item(2));
    EXPECT_EQ(A->FindItem("COUNT", ckMethod), nullptr);
    // An indexed property lists several types in its Decl, separated by spaces.
    EXPECT_EQ(B->FindItem("INDEXED", ckProperty)->Decl.find(' ') != std::string::npos, true);
    EXPECT_EQ(Imp->LookupClass("tb"), B);
    EXPECT_EQ(Imp->LookupClass("TC"), nullptr);
  });
}

TEST(ClassDescriptions, HostObjectVariablesAreExportedAndUsed) {
  const TCompiled R = Compile("begin end.", [](TKestPascalCompiler* C) {
    // The class must already be declared, as TStringList is by the utility or core group. An
    // unknown class answers false, and the compilation still succeeds.
    EXPECT_TRUE(AddHostObjectVar(C, "Memo1", "TStringList"));
    EXPECT_FALSE(AddHostObjectVar(C, "Bad", "TNoSuchClass"));
  });
  ASSERT_TRUE(R.Ok) << R.Messages;
  EXPECT_EQ(R.Messages.find("MEMO1"), std::string::npos) << R.Messages;  // no unused-variable hint
  TMyKestExec E;
  ASSERT_TRUE(E.LoadData(R.Module));
  EXPECT_NE(E.GetVar("MEMO1"), kNone);
}

// A host-owned importer serves two compilations and is filled again for the
// second: the class look-up finds the first descriptions, whose procedure
// numbers belong to the first module and must not leak into the second.
TEST(ClassDescriptions, ReusedImporterStartsEachCompilationAfresh) {
  TKestPascalCompiler C;
  // With false the importer stays the test's own, on the stack and alive through both
  // compilations. The other tests pass true and leave the object they allocated to the compiler.
  TKestCompileTimeClassesImporter Imp(&C, false);
  C.FOnUses = [&](TKestPascalCompiler* Sender, const std::string&) {
    RegisterStandardDeclarations(*Sender);
    DeclareCoreClasses(&Imp);
    return true;
  };
  // Free comes after two other members here, so its procedure number in this module differs from
  // the one it must get in the second, where it is the only import.
  ASSERT_TRUE(C.Compile("var O: TComponent; begin O.Tag := 1; O.DestroyComponents; O.Free; end."));
  ASSERT_TRUE(C.Compile("var O: TComponent; begin O.Free; end.")) << MessageToString(*C.GetMessage(0));
  std::string Second;
  C.GetOutput(Second);
  // Exactly one entry may remain. Numbers kept from the first module would leave Free without an
  // entry of its own.
  EXPECT_EQ(ImportDecls(Second), (std::vector<std::string>{"class:TOBJECT|FREE|" + Bytes({0, 0})}));
}

TEST(ClassDescriptions, WriteOnlyPropertyCannotBeRead) {
  const TCompiled R =
      Compile("var O: TSink; I: Integer; begin O.Level := 1; I := O.Level; end.", [](TKestPascalCompiler* C) {
        auto* Imp = new TKestCompileTimeClassesImporter(C, true);
        Imp->AddClass(nullptr, "TSink")->AddProperty("Level", "Integer", paWriteOnly);
      });
  EXPECT_FALSE(R.Ok);
  // The first error must be the one for reading, which shows that the assignment to Level before
  // it was accepted.
  EXPECT_EQ(R.Messages.rfind("E" + std::to_string(ceWriteOnlyProperty) + " ''", 0), 0u) << R.Messages;
}

// A bare adapter offers nothing.
TEST(ClassDescriptions, ClassWithTheAbstractAdapterHasNoMembers) {
  const TCompiled R = Compile("var X: TBare; begin X.Anything; end.", [](TKestPascalCompiler* C) {
    TKestType* T = C->AddType("TBare", btClass);
    // The type is made directly, without an importer, so the base adapter alone answers the member
    // look-up. The error must still name the member instead of the compiler failing some other
    // way.
    T->SetClassAdapter(new TKestExternalClass(C));
  });
  EXPECT_FALSE(R.Ok);
  EXPECT_NE(R.Messages.find("ANYTHING"), std::string::npos) << R.Messages;
}

}  // namespace
