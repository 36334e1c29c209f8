// Plug-ins: attaching and detaching both ways, the DLL and class plug-ins,
// objects handed to scripts, and what survives a plug-in that goes away.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classes/kest_class_import.h"
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_class_tables.h"
#include "component/kest_component.h"
#include "foundation/codepage.h"

using namespace kest;

namespace {

// The fixture below clears this log in SetUp; the attachment tests do not use it.
std::vector<std::string> gLog;
void Log(const char* S) { gLog.emplace_back(S); }

std::vector<TKest3Plugin*> PluginsOf(const TKest3CompExec& E) {
  std::vector<TKest3Plugin*> Out;
  for (int32_t I = 0; I < E.PluginCount(); ++I) Out.push_back(E.Plugins(I));
  return Out;
}

// ---- Attaching and detaching ------------------------------------------------------

TEST(PluginAttachment, FollowsCompExecInAttachmentOrder) {
  TKest3CompExec A, B;
  TKest3DllPlugin Dll;
  TKest3ClassesPlugin Classes;
  Classes.SetCompExec(&A);
  Dll.SetCompExec(&A);
  Dll.SetCompExec(&A);  // the same one: nothing
  // The order is that of the SetCompExec calls, not of the declarations: Classes comes first
  // although Dll was declared before it. The repeated call adds no second entry and does not move
  // the plug-in.
  EXPECT_EQ(PluginsOf(A), (std::vector<TKest3Plugin*>{&Classes, &Dll}));
  // No detaching is needed beforehand: the plug-in leaves A's list and joins B's in one call.
  Classes.SetCompExec(&B);  // moves
  EXPECT_EQ(PluginsOf(A), (std::vector<TKest3Plugin*>{&Dll}));
  EXPECT_EQ(PluginsOf(B), (std::vector<TKest3Plugin*>{&Classes}));
  Dll.SetCompExec(nullptr);
  EXPECT_EQ(A.PluginCount(), 0);
  EXPECT_EQ(Dll.CompExec(), nullptr);
  // An index outside the list, past the end or negative, gives a null pointer rather than an
  // error.
  EXPECT_EQ(A.Plugins(0), nullptr);
  EXPECT_EQ(A.Plugins(-1), nullptr);
}

TEST(PluginAttachment, ThroughThePublishedProperty) {
  TKest3CompExec Engine;
  TKest3DllPlugin Dll;
  const TPropInfo* P = Dll.ClassType()->FindProp("CompExec");
  ASSERT_NE(P, nullptr);
  SetObjectProp(&Dll, *P, &Engine);
  EXPECT_EQ(Dll.CompExec(), &Engine);
  EXPECT_EQ(Engine.PluginCount(), 1);
  EXPECT_EQ(GetObjectProp(&Dll, *P), &Engine);
  TStringList NotAnEngine;
  // The property accepts an object only if it is of the component's class. Another object raises
  // the cast exception, while null is allowed and detaches the plug-in, as the next lines show.
  EXPECT_THROW(SetObjectProp(&Dll, *P, &NotAnEngine), EInvalidCast);
  SetObjectProp(&Dll, *P, nullptr);
  EXPECT_EQ(Engine.PluginCount(), 0);
}

TEST(PluginAttachment, DestroyingTheComponentDetachesItsPlugins) {
  TKest3DllPlugin Dll;
  TKest3ClassesPlugin Classes;
  {
    // The engine lives in an inner scope so that it dies before both plug-ins. It compiles first,
    // so it is taken down after real work with the plug-ins and not in its initial state.
    TKest3CompExec Engine;
    Dll.SetCompExec(&Engine);
    Classes.SetCompExec(&Engine);
    Engine.Script()->SetText("begin end.");
    ASSERT_TRUE(Engine.Compile());
  }
  EXPECT_EQ(Dll.CompExec(), nullptr);
  EXPECT_EQ(Classes.CompExec(), nullptr);
  // Without a component there is no variable to store into, so the call just answers false. The
  // object passed is merely one at hand.
  EXPECT_FALSE(Classes.StoreObject("SELF", &Dll));
}

TEST(PluginAttachment, DestroyingAPluginRemovesItFromItsComponent) {
  TKest3CompExec Engine;
  auto Dll = std::make_unique<TKest3DllPlugin>();
  auto Classes = std::make_unique<TKest3ClassesPlugin>();
  Dll->SetCompExec(&Engine);
  Classes->SetCompExec(&Engine);
  // Dll is destroyed first while Classes stays attached, which checks that a plug-in removes just
  // its own entry.
  Dll.reset();
  EXPECT_EQ(PluginsOf(Engine), (std::vector<TKest3Plugin*>{Classes.get()}));
  Classes.reset();
  EXPECT_EQ(Engine.PluginCount(), 0);
}

// The form case: every part owned by one component, freed in either order.
TEST(PluginAttachment, OwnerFreesThemInEitherOrder) {
  for (bool PluginsFirst : {false, true}) {
    SCOPED_TRACE(PluginsFirst ? "plug-ins created first" : "component created first");
    auto* Owner = new TComponent();
    TKest3Plugin* Dll = nullptr;
    TKest3ClassesPlugin* Classes = nullptr;
    TKest3CompExec* Engine = nullptr;
    // The order of creation is what differs between the two passes; attaching comes after it and
    // is the same in both.
    if (PluginsFirst) {
      Dll = new TKest3DllPlugin(Owner);
      Classes = new TKest3ClassesPlugin(Owner);
    }
    Engine = new TKest3CompExec(Owner);
    if (!PluginsFirst) {
      Dll = new TKest3DllPlugin(Owner);
      Classes = new TKest3ClassesPlugin(Owner);
    }
    Dll->SetCompExec(Engine);
    Classes->SetCompExec(Engine);
    // Two handlers are needed for the same classes: this one tells the compiler about them, and
    // the one below binds their code for the run. A script that uses TStringList needs both.
    Classes->SetOnCompImport(CompImportEvent(+[](void*, TObject*, TKestCompileTimeClassesImporter* I) {
      DeclareCoreClasses(I);
      DeclareUtilityClasses(I);
    }));
    Classes->SetOnExecImport(ExecImportEvent(+[](void*, TObject*, TKestRuntimeClassImporter* I) {
      BindCoreClasses(I);
      BindUtilityClasses(I);
    }));
    Engine->Script()->SetText("var L: TStringList; begin L := TStringList.Create; L.Free; end.");
    ASSERT_TRUE(Engine->Compile());
    EXPECT_TRUE(Engine->Execute());
    // The owner is deleted with the module loaded and all parts still attached, so each part has
    // to cope with the others having gone before it.
    delete Owner;
  }
}

// ---- The class plug-in -------------------------------------------------------------

// An engine with both plug-ins, the core and utility groups, and a host
// string list handed to scripts as LIST.
class ClassesPluginTest : public ::testing::Test {
 public:
  void SetUp() override {
    gLog.clear();
    Dll.SetCompExec(&Engine);
    // Held by a smart pointer, unlike Dll, so that a test can destroy the plug-in while the rest
    // of the fixture lives on.
    Classes = std::make_unique<TKest3ClassesPlugin>();
    Classes->SetCompExec(&Engine);
    Classes->SetOnCompImport(CompImportEvent(+[](void*, TObject*, TKestCompileTimeClassesImporter* I) {
      DeclareCoreClasses(I);
      DeclareUtilityClasses(I);
    }));
    Classes->SetOnExecImport(MethodOf<&ClassesPluginTest::Bind>(this));
    Engine.SetOnCompile(CompExecEvent(+[](void*, TKest3CompExec* C) {
      C->AddHostFunction(&Log, "procedure Log(S: string);");
      C->AddHostVariable("List", "TStringList");
    }));
    Engine.SetOnExecute(MethodOf<&ClassesPluginTest::Store>(this));
  }

  // Called for each compilation with that compilation's importer. Setting BindGroups to false
  // leaves the importer empty, which lets a test produce classes that are declared but not bound.
  void Bind(TObject* Sender, TKestRuntimeClassImporter* Importer) {
    EXPECT_EQ(Sender, Classes.get());
    ++Binds;
    if (BindGroups) {
      BindCoreClasses(Importer);
      BindUtilityClasses(Importer);
    }
  }
  // Runs from OnExecute, so LIST holds the host's object before the script's first instruction.
  // The null check covers tests that have already destroyed the plug-in.
  void Store(TKest3CompExec*) { Stored = Classes && Classes->StoreObject("LIST", &List); }
  void DetachClasses(TKest3CompExec*) { Classes.reset(); }
  // Store goes through the fixture's own plug-in; this variant serves a second engine whose
  // plug-in is given in Target.
  void StoreInto(TKest3CompExec*) {
    if (Target) Target->StoreObject("LIST", &List);
  }

  bool CompileText(const std::string& Text) {
    Engine.Script()->SetText(Text);
    return Engine.Compile();
  }

  // Declared before the engine and the plug-ins, and so destroyed after them. A script may have
  // set handlers on this list, and they are taken off when the module goes, which needs the list
  // to be alive still.
  TStringList List;
  TKest3CompExec Engine;
  TKest3DllPlugin Dll;
  std::unique_ptr<TKest3ClassesPlugin> Classes;
  TKest3ClassesPlugin* Target = nullptr;
  bool BindGroups = true;
  bool Stored = false;
  int Binds = 0;
};

TEST_F(ClassesPluginTest, StoredObjectIsTheScriptsVariable) {
  ASSERT_TRUE(CompileText("begin List.Add('from script'); Log(IntToStr(List.Count)); end."));
  ASSERT_TRUE(Engine.Execute()) << Cp1251ToUtf8(Engine.ErrorText());
  EXPECT_TRUE(Stored);
  // The script worked on the host's own list and not on a copy, so the line it added is visible
  // here.
  EXPECT_EQ(List.Text(), "from script\n");
  EXPECT_EQ(gLog, (std::vector<std::string>{"1"}));
}

TEST_F(ClassesPluginTest, StoreObjectNeedsAnExportedVariable) {
  ASSERT_TRUE(CompileText("begin List.Clear; end."));
  EXPECT_FALSE(Classes->StoreObject("NOSUCH", &List));
  EXPECT_FALSE(Classes->StoreObject("List", &List)) << "export names are upper case";
  // The answer tells whether the variable was found. A null object is a valid value, so storing it
  // succeeds.
  EXPECT_TRUE(Classes->StoreObject("LIST", nullptr));
}

TEST_F(ClassesPluginTest, UsesSystemKeepsOneVariable) {
  ASSERT_TRUE(CompileText("uses System;\nbegin List.Add('once'); end."));
  ASSERT_TRUE(Engine.Execute()) << Cp1251ToUtf8(Engine.ErrorText());
  // With two variables for one declaration, the script could use another one than the host fills,
  // and this line would not arrive in the host's list.
  EXPECT_EQ(List.Text(), "once\n");
}

TEST_F(ClassesPluginTest, EveryCompileRebuildsTheImporter) {
  const char* Script = "var L: TStringList; begin L := TStringList.Create; L.Free; end.";
  ASSERT_TRUE(CompileText(Script));
  TKestRuntimeClassImporter* First = Classes->RuntimeImporter();
  ASSERT_TRUE(CompileText(Script));
  // One call for each of the two compilations. Comparing the importers' addresses would prove
  // nothing, because a new object may be given the address of a freed one.
  EXPECT_EQ(Binds, 2);
  EXPECT_NE(Classes->RuntimeImporter(), nullptr);
  (void)First;  // freed by the second Compile: only the new one is asked
  EXPECT_TRUE(Engine.Execute());
}

// The second compilation's importer knows no classes: the loader must refuse
// the imports instead of asking the first compilation's handler, whose
// importer is gone.
TEST_F(ClassesPluginTest, EarlierHandlersAreNotAskedAgain) {
  const char* Script = "var L: TStringList; begin L := TStringList.Create; L.Free; end.";
  ASSERT_TRUE(CompileText(Script));
  ASSERT_TRUE(Engine.Execute());
  BindGroups = false;
  // The compile-time declarations are unchanged, so the text still compiles. The missing bindings
  // show up when the module is loaded, which is why Compile succeeds while Loaded is false.
  ASSERT_TRUE(CompileText(Script));
  EXPECT_FALSE(Engine.Loaded());
  EXPECT_EQ(Engine.LoadErrorCode(), erCannotImport);
  EXPECT_FALSE(Engine.Execute());
}

TEST_F(ClassesPluginTest, DetachingOrDestroyingTheClassPluginUnloads) {
  // Detaching comes first because the plug-in can then be attached again for the next pass; after
  // the destroying pass there is none left.
  for (bool Destroy : {false, true}) {
    SCOPED_TRACE(Destroy ? "destroyed" : "detached");
    ASSERT_TRUE(CompileText("begin List.Add('x'); end."));
    ASSERT_TRUE(Engine.Loaded());
    if (Destroy)
      Classes.reset();
    else
      Classes->SetCompExec(nullptr);
    EXPECT_FALSE(Engine.Loaded());
    EXPECT_FALSE(Engine.Execute());
    // The one remaining is the DLL plug-in.
    EXPECT_EQ(Engine.PluginCount(), 1);
    if (!Destroy) Classes->SetCompExec(&Engine);
  }
  EXPECT_EQ(List.Count(), 0);
}

// A handler that destroys the class plug-in while the script runs: the run
// goes on with the importer it was bound to; afterwards nothing is loaded.
std::unique_ptr<TKest3ClassesPlugin>* gDropTarget = nullptr;
// A host procedure without a data argument, so it finds the smart pointer through the global. That
// must be set before the script calls it; the test sets it just before the run and clears it
// afterwards.
void DropDuringRun() { gDropTarget->reset(); }

TEST_F(ClassesPluginTest, DestroyedDuringARunKeepsTheRunsBindings) {
  // Replaces the handler from SetUp, so List has to be declared here again.
  Engine.SetOnCompile(CompExecEvent(+[](void*, TKest3CompExec* C) {
    C->AddHostFunction(&DropDuringRun, "procedure Drop;");
    C->AddHostVariable("List", "TStringList");
  }));
  ASSERT_TRUE(CompileText("begin List.Add('before'); Drop; List.Add('after'); end."));
  gDropTarget = &Classes;
  List.Clear();
  // OnExecute stores LIST; the plug-in is gone by the second Add.
  EXPECT_TRUE(Engine.Execute()) << Cp1251ToUtf8(Engine.ErrorText());
  gDropTarget = nullptr;
  EXPECT_EQ(List.Text(), "before\nafter\n");
  // Destroying the plug-in unloads the module, but not under a running script: both lines were
  // added, and the module is gone once Execute has returned.
  EXPECT_FALSE(Engine.Loaded());
}

// Handlers a script sets on host objects are taken off when the module goes:
// at the next Compile and when the component is destroyed.
TEST_F(ClassesPluginTest, ScriptHandlersLeaveHostObjects) {
  const char* Script =
      "procedure Changing(Sender: TObject); begin Log('changing'); end;\n"
      "procedure Changed(Sender: TObject); begin Log('changed'); end;\n"
      "begin List.OnChanging := @Changing; List.OnChange := @Changed; List.Add('a'); end.";
  ASSERT_TRUE(CompileText(Script));
  ASSERT_TRUE(Engine.Execute()) << Cp1251ToUtf8(Engine.ErrorText());
  // The single Add fires both events, OnChanging before OnChange. Assigning the handlers logs
  // nothing.
  EXPECT_EQ(gLog, (std::vector<std::string>{"changing", "changed"}));
  EXPECT_TRUE(List.OnChange().Assigned());
  // This script sets no handlers and is never run, so compiling alone must have removed the
  // earlier ones.
  ASSERT_TRUE(CompileText("begin end."));
  EXPECT_FALSE(List.OnChanging().Assigned());
  EXPECT_FALSE(List.OnChange().Assigned());

  {
    TKest3CompExec Other;
    TKest3ClassesPlugin OtherClasses;
    OtherClasses.SetCompExec(&Other);
    OtherClasses.SetOnCompImport(Classes->OnCompImport());
    // The fixture's Bind cannot be reused here, since it expects the fixture's own plug-in as the
    // sender. The declaring handlers can be shared because they work with the importer or
    // component passed to them.
    OtherClasses.SetOnExecImport(ExecImportEvent(+[](void*, TObject*, TKestRuntimeClassImporter* I) {
      BindCoreClasses(I);
      BindUtilityClasses(I);
    }));
    Other.SetOnCompile(Engine.OnCompile());
    Other.SetOnExecute(MethodOf<&ClassesPluginTest::StoreInto>(this));
    Other.Script()->SetText(Script);
    Target = &OtherClasses;
    ASSERT_TRUE(Other.Compile());
    ASSERT_TRUE(Other.Execute()) << Cp1251ToUtf8(Other.ErrorText());
    EXPECT_TRUE(List.OnChange().Assigned());
    OtherClasses.SetCompExec(nullptr);  // unloads
    EXPECT_FALSE(List.OnChange().Assigned());
    OtherClasses.SetCompExec(&Other);
    // Detaching unloaded the module, so attaching again is not enough: it has to be compiled
    // before it can run and set the handlers once more.
    ASSERT_TRUE(Other.Compile());
    ASSERT_TRUE(Other.Execute());
    EXPECT_TRUE(List.OnChange().Assigned());
  }
  // The handlers were set when the block ended, so the destructors there must have removed them.
  EXPECT_FALSE(List.OnChange().Assigned());
  List.Add("no handler runs");
}

// A script handler that the host fires after the run: the component runs a
// script procedure then, and refuses to compile under it.
TKest3CompExec* gEngine = nullptr;
void TryCompile() { gLog.push_back(gEngine->Compile() ? "compiled" : "refused"); }

TEST_F(ClassesPluginTest, CompileIsRefusedWhileAHostEventRunsAHandler) {
  Engine.SetOnCompile(CompExecEvent(+[](void*, TKest3CompExec* C) {
    C->AddHostFunction(&TryCompile, "procedure TryCompile;");
    C->AddHostVariable("List", "TStringList");
  }));
  ASSERT_TRUE(
      CompileText("procedure Changed(Sender: TObject); begin TryCompile; end;\n"
                  "begin List.OnChange := @Changed; end."));
  // This run just assigns the handler. TryCompile is first called by the Add below, when Execute
  // has already returned, so the refusal there depends on the handler's run and not on Execute.
  ASSERT_TRUE(Engine.Execute()) << Cp1251ToUtf8(Engine.ErrorText());
  gEngine = &Engine;
  List.Add("fires the handler");
  gEngine = nullptr;
  EXPECT_EQ(gLog, (std::vector<std::string>{"refused"}));
  // The refused Compile must not have dropped the module whose procedure was running.
  EXPECT_TRUE(Engine.Loaded());
}

TEST_F(ClassesPluginTest, OnExecuteThatDetachesTheClassPluginRunsNothing) {
  Engine.SetOnExecute(MethodOf<&ClassesPluginTest::DetachClasses>(this));
  ASSERT_TRUE(CompileText("begin List.Add('x'); end."));
  // The plug-in is destroyed in OnExecute, before the first instruction, and that unloads the
  // module. Execute has to notice this after the handler returns and give up.
  EXPECT_FALSE(Engine.Execute());
  EXPECT_FALSE(Engine.Loaded());
  EXPECT_EQ(List.Count(), 0);
}

// ---- The DLL plug-in -------------------------------------------------------------

TEST_F(ClassesPluginTest, DllPluginCallsSharedLibraries) {
  ASSERT_TRUE(
      CompileText("function CAbs(X: Integer): Integer; external 'abs@libc.so.6 cdecl';\n"
                  "begin Log(IntToStr(CAbs(-5))); end."));
  ASSERT_TRUE(Engine.Execute()) << Cp1251ToUtf8(Engine.ErrorText());
  EXPECT_EQ(gLog, (std::vector<std::string>{"5"}));
}

TEST_F(ClassesPluginTest, WithoutTheDllPluginExternalsDoNotCompile) {
  const char* Script = "function CAbs(X: Integer): Integer; external 'abs@libc.so.6 cdecl';\nbegin end.";
  // Compiling once with the plug-in attached shows that the text is valid, so the later failure
  // comes from its absence.
  ASSERT_TRUE(CompileText(Script));
  Dll.SetCompExec(nullptr);
  EXPECT_FALSE(CompileText(Script));
}

TEST_F(ClassesPluginTest, LoadFailureIsReadableAfterCompile) {
  // A missing library is no compile error, because it is looked for when the module is loaded.
  // Compile returns true, and the failure has to be read from Loaded and the load error.
  ASSERT_TRUE(
      CompileText("function Nope: Integer; external 'nope@libkest3-no-such-library.so.9 cdecl';\n"
                  "begin Log(IntToStr(Nope)); end."));
  EXPECT_FALSE(Engine.Loaded());
  EXPECT_EQ(Engine.LoadErrorCode(), erCannotImport);
  const std::string Text = Engine.LoadErrorText();
  EXPECT_NE(Text.find("libkest3-no-such-library.so.9"), std::string::npos) << Text;
  EXPECT_FALSE(Engine.Execute());
  EXPECT_EQ(Engine.ErrorText(), Text) << "the error state still holds the load error";
  // A good module afterwards clears it.
  ASSERT_TRUE(CompileText("begin Log('fine'); end."));
  EXPECT_TRUE(Engine.Loaded());
  EXPECT_EQ(Engine.LoadErrorCode(), ErNoError);
  EXPECT_EQ(Engine.LoadErrorText(), "");
}

}  // namespace
