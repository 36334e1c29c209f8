// Run-time class import: binding at load time, the call routines and what
// they refuse, host objects handed in by the host, objects a script leaves
// behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/kest_class_runtime.h"
#include "hostlib/kest_hostlib.h"
#include "tests/classes/runtime_fixture.h"

using namespace kest;
using ctest::TClassHost;

namespace {

// ---- Load time -------------------------------------------------------------------------

// The import declarations the handler accepts and refuses, as a crafted
// module may carry them.
TEST(ClassImportHandler, AcceptsWellFormedDeclarationsOnly) {
  TClassHost H;
  const std::string Count1("\1\0\0\0", 4), Count2("\2\0\0\0", 4);
  struct TCase {
    std::string Decl;
    bool Accepted;
  };
  const TCase Cases[] = {
      {"class:-", true},
      {"class:+", true},
      {"class:*", true},
      {std::string("class:TSTRINGS|ADD|\0\1\0", 22), true},
      {"class:TSTRINGS|COUNT|" + Count1, true},
      {"class:TSTRINGS|STRINGS@|" + Count2, true},
      {"class:TCOMPONENT|TAG|" + Count1, true},  // published, not bound
      {"class:TCOMPONENT|NAME@|" + Count1, true},
      {std::string("class:TCOMPONENT|DESTROYING|\0\0", 30), true},  // bound now
      {std::string("class:TNOSUCH|ADD|\0\1\0", 21), false},
      {std::string("class:TSTRINGS|NOSUCH|\0\1\0", 25), false},
      {"class:TCOMPONENT|TAG|" + Count2, false},  // a published property takes no index
      {"class:TSTRINGS|ADD", false},              // cut short
      {"class:TSTRINGS", false},
      {std::string("class:TSTRINGS|ADD|\0", 20), false},          // no result flag
      {"class:TSTRINGS|COUNT|\1\0", false},                       // a count cut short
      {std::string("class:TSTRINGS|COUNT|\0\0\0\0", 25), false},  // count 0
      {"class:", false},
      {"class:||", false},
      // Shapes the bound entry does not have.
      {std::string("class:TSTRINGS|ADD|\0\1\1", 22), false},        // a var parameter
      {std::string("class:TSTRINGS|ADD|\0\0\0", 22), false},        // no result
      {std::string("class:TSTRINGS|ADD|\0\1\0\0", 23), false},      // a parameter too many
      {std::string("class:TSTRINGLIST|FIND|\0\1\0\0", 27), false},  // Index by value
      {"class:TSTRINGS|COUNT|" + Count2, false},                    // an index too many
      {"class:TSTRINGS|STRINGS|" + Count1, false},                  // an index missing
  };
  for (const TCase& K : Cases) {
    TKeProcRec P;
    P.External = true;
    P.ExportDecl = K.Decl;
    EXPECT_EQ(ClassImportHandler(&H.Exec, &P, &H.Importer), K.Accepted) << K.Decl;
  }
}

TEST(ClassImportHandler, UnknownMemberFailsTheLoadWithCannotImport) {
  std::string Module = ctest::CompileClasses("var L: TStringList; begin L.Sort; end.");
  ASSERT_FALSE(Module.empty());
  const size_t At = Module.find("class:TSTRINGLIST|SORT|");
  ASSERT_NE(At, std::string::npos);
  Module[At + 18] = 'X';  // SORT -> XORT
  TClassHost H;
  EXPECT_FALSE(H.Exec.LoadData(Module));
  EXPECT_EQ(H.Exec.ExceptionCode(), erCannotImport);
}

TEST(RuntimeBindings, LaterBindingWinsAndBeatsThePublishedProperty) {
  TKestRuntimeClassImporter I;
  TKestRuntimeClass* C = I.AddClass(TComponent::StaticClass());
  int A = 0, B = 0;
  C->BindMethod(&A, "TAG");
  C->BindMethod(&B, "TAG");
  ASSERT_NE(C->FindItem("TAG"), nullptr);
  EXPECT_EQ(C->FindItem("TAG")->Target, reinterpret_cast<uintptr_t>(&B));
  EXPECT_EQ(I.FindClass("TCOMPONENT"), C);
  // A virtual method whose code the table does not hold binds nothing.
  EXPECT_EQ(C->BindVirtualMethod(&A, "X"), nullptr);
  EXPECT_EQ(C->FindItem("X"), nullptr);
}

// ---- Host objects ----------------------------------------------------------------------

TEST(HostObjects, SetHostObjectChecksTheValueAndMarksOnlyObjects) {
  TClassHost H;
  ASSERT_TRUE(H.Load(
      "var L: TStringList; I: Integer; begin if L = nil then Writeln('nil') else Writeln(IntToStr(L.Count)); end.",
      [](TKestPascalCompiler* C) { AddHostObjectVar(C, "Host", "TStringList"); }));
  TStringList List;
  List.Add("a");
  TKeValue* V = H.Exec.GetVarByName("HOST");
  ASSERT_NE(V, nullptr);
  EXPECT_TRUE(SetHostObject(V, &List));
  EXPECT_EQ(GetHostObject(V), &List);
  EXPECT_TRUE(SetHostObject(V, nullptr));
  EXPECT_EQ(GetResourceProc(V), nullptr);
  EXPECT_FALSE(SetHostObject(nullptr, &List));
  TKeValue* I = H.Exec.GetVarNo(2);  // HOST, L, I
  ASSERT_NE(I, nullptr);
  EXPECT_FALSE(SetHostObject(I, &List));  // an Integer variable is left alone
  EXPECT_EQ(I->U32, 0u);
  // A value of the host's own, outside the executor's memory, cannot be
  // marked as holding an object: it is left alone too.
  TKeValue Outside{};
  SetValueType(&Outside, V->Type);
  EXPECT_FALSE(SetHostObject(&Outside, &List));
  EXPECT_EQ(Outside.Res.Data, nullptr);
  EXPECT_EQ(GetHostObject(&Outside), nullptr);
}

// Self must be a live instance of the class the member was bound on.
TEST(HostObjects, ObjectOfTheWrongClassIsRefused) {
  TClassHost H;
  ASSERT_TRUE(
      H.Load("begin Host.Add('x'); end.", [](TKestPascalCompiler* C) { AddHostObjectVar(C, "Host", "TStringList"); }));
  TComponent NotAList;
  SetHostObject(H.Exec.GetVarByName("HOST"), &NotAList);
  EXPECT_EQ(H.Run(), erCouldNotCallProc);
  TStringList List;
  SetHostObject(H.Exec.GetVarByName("HOST"), &List);
  EXPECT_EQ(H.Run(), ErNoError);
  EXPECT_EQ(List.Count(), 1);
}

TEST(HostObjects, NilResultsAreNotMarkedAndCompareEqualToNil) {
  TClassHost H;
  ASSERT_TRUE(
      H.Load("var C, D, E: TComponent; O: TObject;\n"
             "begin\n"
             "  C := TComponent.Create(nil);\n"
             "  D := C.FindComponent('none');\n"  // a method result
             "  E := C.Owner;\n"                  // an accessor result
             "  O := TComponent(E);\n"            // a cast of nil
             "  if Assigned(D) or Assigned(E) or Assigned(O) then Writeln('marked');\n"
             "  if (D = E) and (D = nil) and (nil = O) and (C <> nil) then Writeln('equal');\n"
             "  C.Free;\n"
             "end."));
  EXPECT_EQ(H.Run(), ErNoError) << H.Exec.ExceptionParam();
  EXPECT_EQ(H.Output, "equal\n");
}

// ---- What the executor's constructors made -------------------------------------------

TEST(CreatedObjects, OwnerlessObjectsAreFreedAtClearUnlessAdopted) {
  const size_t Before = LiveObjectCount();
  TObject* Kept = nullptr;
  {
    TClassHost H;
    ASSERT_TRUE(
        H.Load("var L: TStringList; C, D: TComponent; M: TMemoryStream;\n"
               "begin\n"
               "  L := TStringList.Create; M := TMemoryStream.Create;\n"
               "  C := TComponent.Create(nil); D := TComponent.Create(C); TComponent.Create(C);\n"
               "  Host := TStringList.Create;\n"
               "  C.Free;\n"  // its components die with it
               "  C := TComponent.Create(nil);\n"
               "end.",
               [](TKestPascalCompiler* C) { AddHostObjectVar(C, "Host", "TStringList"); }));
    H.Exec.SetResetVarsAfterRun(false);
    EXPECT_EQ(H.Run(), ErNoError);
    Kept = GetHostObject(H.Exec.GetVarByName("HOST"));
    ASSERT_NE(Kept, nullptr);
    EXPECT_TRUE(AdoptHostObject(H.Exec, Kept));
    EXPECT_FALSE(AdoptHostObject(H.Exec, Kept));
    H.Exec.Clear();
    EXPECT_EQ(LiveObjectCount(), Before + 1);
  }
  EXPECT_TRUE(IsLiveInstance(Kept, TStringList::StaticClass()));
  delete Kept;
  EXPECT_EQ(LiveObjectCount(), Before);
}

// An object the host has marked dead (its destruction deferred to the host's
// event loop) is the host's to delete: Clear leaves it alone.
TEST(CreatedObjects, ObjectsMarkedDeadAreLeftToTheHost) {
  TObject* Doomed = nullptr;
  {
    TClassHost H;
    ASSERT_TRUE(H.Load("begin Host := TStringList.Create; end.",
                       [](TKestPascalCompiler* C) { AddHostObjectVar(C, "Host", "TStringList"); }));
    H.Exec.SetResetVarsAfterRun(false);
    EXPECT_EQ(H.Run(), ErNoError);
    Doomed = GetHostObject(H.Exec.GetVarByName("HOST"));
    ASSERT_NE(Doomed, nullptr);
    MarkDead(Doomed);
    H.Exec.Clear();
  }
  delete Doomed;  // once, here (the sanitizer build sees a second delete)
}

// ---- Call routines on crafted stacks ---------------------------------------------------

// Every routine reads only what the stack holds and refuses what it cannot
// use: a short stack, values of the wrong type, an unsupported convention.
TEST(CallRoutines, ShortStacksAndWrongValuesAreRefused) {
  TClassHost H;
  ASSERT_TRUE(H.Load("var L: TStringList; begin L := TStringList.Create; L.Add('a'); if L = L then; L := nil; end."));
  TKeProcRec* Add = nullptr;
  std::vector<TKeProcRec*> Helpers;
  for (uint32_t I = 0; I < H.Exec.ProcCount(); ++I) {
    TKeProcRec* P = H.Exec.GetProc(I);
    if (P->External && P->ProcPtr != nullptr && P->Ext1 != nullptr &&
        static_cast<const TKestRuntimeClassItem*>(P->Ext1)->Name == "ADD")
      Add = P;
    if (P->External && P->Ext1 == nullptr && P->ProcPtr != nullptr) Helpers.push_back(P);
  }
  ASSERT_NE(Add, nullptr);
  TKeList Empty;
  EXPECT_FALSE(Add->ProcPtr(&H.Exec, Add, H.Exec.GlobalVars(), &Empty));
  for (TKeProcRec* P : Helpers) EXPECT_FALSE(P->ProcPtr(&H.Exec, P, H.Exec.GlobalVars(), &Empty));
  // Three numbers where objects belong.
  TKeTypeRec U32{btU32};
  TKeValue* V[3];
  TKeList Numbers;
  for (TKeValue*& X : V) {
    X = H.Exec.CreateValue(&U32);
    Numbers.Add(X);
  }
  EXPECT_FALSE(Add->ProcPtr(&H.Exec, Add, H.Exec.GlobalVars(), &Numbers));
  for (TKeProcRec* P : Helpers) EXPECT_FALSE(P->ProcPtr(&H.Exec, P, H.Exec.GlobalVars(), &Numbers));
  for (TKeValue* X : V) H.Exec.DestroyValue(X);
}

TEST(CallRoutines, MarshallerFailureFailsTheCall) {
  TClassHost H;
  ASSERT_TRUE(H.Load("var L: TStringList; begin L := TStringList.Create; L.Clear; end."));
  for (uint32_t I = 0; I < H.Exec.ProcCount(); ++I) {
    TKeProcRec* P = H.Exec.GetProc(I);
    if (P->External && P->ExportDecl.size() == 2 && P->ExportDecl[0] == 0) P->ExportDecl[0] = 9;  // no such convention
  }
  EXPECT_EQ(H.Run(), erCouldNotCallProc);
}

// The class a constructor call names (by its module type) must be the bound
// class or a descendant: a crafted module naming another class never
// reaches the constructor.
int GConstructorCalls = 0;
TObject* CountingCreate(TClass, uint32_t, int32_t) {
  ++GConstructorCalls;
  return nullptr;
}

TEST(CallRoutines, ConstructorOfAnUnrelatedClassIsRefused) {
  std::string Module = ctest::CompileClasses("var C: THandleStream; begin C := THandleStream.Create(0); end.");
  ASSERT_FALSE(Module.empty());
  const size_t At = Module.find("THANDLESTREAM");  // the type table comes first
  ASSERT_NE(At, std::string::npos);
  Module.replace(At, 13, "TMEMORYSTREAM");
  TClassHost H;
  H.Importer.FindClass("THANDLESTREAM")->BindConstructor(reinterpret_cast<void*>(&CountingCreate), "CREATE");
  ASSERT_TRUE(H.Exec.LoadData(Module));
  GConstructorCalls = 0;
  EXPECT_EQ(H.Run(), erCouldNotCallProc);
  EXPECT_EQ(GConstructorCalls, 0);
}

TEST(CallRoutines, HostClassWithoutAFactoryFailsCleanly) {
  TClassHost H;
  ASSERT_TRUE(H.Load("var S: TStream; begin S := TResourceStream.Create; S.Free; end."));
  EXPECT_EQ(H.Run(), erCouldNotCallProc);
}

}  // namespace
