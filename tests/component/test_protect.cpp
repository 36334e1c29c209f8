// Scripts cannot free the running component, whatever owns it, or the
// objects the host hands them as its own; the failed call is a catchable
// run-time error and the next run works.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/kest_class_import.h"
#include "classes/kest_class_runtime.h"
#include "classes/tables/kest_class_tables.h"
#include "component/kest_component.h"
#include "foundation/codepage.h"

using namespace kest;

namespace {

std::vector<std::string> gLog;
void Log(const char* S) { gLog.emplace_back(S); }

// A form-like owner of the engine, its plug-in and a spare component; the
// script sees the owner as SELF, the engine as ENGINE, a host string list as
// LIST (the host's own) and a part the script may free as PART.
class ProtectTest : public ::testing::Test {
 public:
  void SetUp() override {
    gLog.clear();
    Owner = new TComponent();
    Engine = new TKest3CompExec(Owner);
    Classes = new TKest3ClassesPlugin(Owner);
    Spare = new TComponent(Owner);
    Part = new TComponent(Owner);
    Classes->SetCompExec(Engine);
    Classes->SetOnCompImport(CompImportEvent(+[](void*, TObject*, TKestCompileTimeClassesImporter* I) {
      DeclareCoreClasses(I);
      DeclareUtilityClasses(I);
    }));
    Classes->SetOnExecImport(ExecImportEvent(+[](void*, TObject*, TKestRuntimeClassImporter* I) {
      BindCoreClasses(I);
      BindUtilityClasses(I);
    }));
    Engine->SetOnCompile(CompExecEvent(+[](void*, TKest3CompExec* C) {
      C->AddHostFunction(&Log, "procedure Log(S: string);");
      C->AddHostVariable("Self", "TComponent");
      C->AddHostVariable("Engine", "TComponent");
      C->AddHostVariable("List", "TStringList");
      C->AddHostVariable("Part", "TComponent");
    }));
    Engine->SetOnExecute(MethodOf<&ProtectTest::Store>(this));
  }
  void TearDown() override { delete Owner; }

  void StoreGiven(TKest3CompExec* Sender) {
    Store(Sender);
    Classes->StoreObject("LIST", HandOver);         // the host's own first,
    Classes->StoreObject("LIST", HandOver, false);  // then the script's
  }

  void Store(TKest3CompExec*) {
    Classes->StoreObject("SELF", Owner);
    Classes->StoreObject("ENGINE", Engine);
    Classes->StoreObject("LIST", &List);
    if (IsLiveObject(Part)) Classes->StoreObject("PART", Part, false);
  }

  // Compiles Text; answers whether the run succeeded.
  bool Run(const std::string& Text) {
    Engine->Script()->SetText(Text);
    EXPECT_TRUE(Engine->Compile()) << Text;
    return Engine->Execute();
  }

  void ExpectAllAlive() {
    EXPECT_TRUE(IsLiveObject(Owner));
    EXPECT_TRUE(IsLiveObject(Engine));
    EXPECT_TRUE(IsLiveObject(Classes));
    EXPECT_EQ(Engine->Owner(), Owner);
    EXPECT_EQ(List.Count(), 1);
  }

  TStringList List;
  TComponent* Owner = nullptr;
  TKest3CompExec* Engine = nullptr;
  TKest3ClassesPlugin* Classes = nullptr;
  TComponent* Spare = nullptr;
  TComponent* Part = nullptr;
  TStringList* HandOver = nullptr;
};

// Components[0] is the engine, [1] the plug-in, [2] the spare.
TEST_F(ProtectTest, FreeingWhatTheRunStandsOnFails) {
  const struct {
    const char* Name;
    const char* Call;
  } Cases[] = {
      {"the owner", "Self.Free"},
      {"the component", "Engine.Free"},
      {"the component through its owner", "Self.Components[0].Free"},
      {"the owner's components", "Self.DestroyComponents"},
      {"the component taken from its owner", "Self.RemoveComponent(Engine)"},
      {"the owner moved under a script object", "C := TComponent.Create(nil); C.InsertComponent(Self)"},
      {"the component moved under a script object", "C := TComponent.Create(nil); C.InsertComponent(Engine)"},
      {"the component given no owner", "Engine.Owner := nil"},
      {"the owner given to a script object", "C := TComponent.Create(nil); Self.Owner := C"},
      {"a host-owned object", "List.Free"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    List.Clear();
    gLog.clear();
    EXPECT_FALSE(Run(std::string("var C: TComponent; begin List.Add('x'); ") + C.Call + "; Log('not reached'); end."));
    EXPECT_EQ(Engine->ErrorCode(), erCouldNotCallProc) << Cp1251ToUtf8(Engine->ErrorText());
    EXPECT_TRUE(gLog.empty());
    ExpectAllAlive();
    // The same module runs again, from its beginning.
    List.Clear();
    EXPECT_FALSE(Engine->Execute());
    EXPECT_EQ(List.Count(), 1);
  }
  EXPECT_TRUE(IsLiveObject(Spare));
}

TEST_F(ProtectTest, TheScriptCatchesTheRefusalAndGoesOn) {
  EXPECT_TRUE(
      Run("begin\n"
          "  List.Add('x');\n"
          "  try Self.Free; except Log('owner kept'); end;\n"
          "  try Engine.Free; except Log('engine kept'); end;\n"
          "  Log(IntToStr(Self.ComponentCount));\n"
          "end."))
      << Cp1251ToUtf8(Engine->ErrorText());
  EXPECT_EQ(gLog, (std::vector<std::string>{"owner kept", "engine kept", "4"}));
  ExpectAllAlive();
}

TEST_F(ProtectTest, EverythingElseMayStillBeFreed) {
  EXPECT_TRUE(
      Run("var L: TStringList; C: TComponent;\n"
          "begin\n"
          "  List.Add('x');\n"
          "  L := TStringList.Create; L.Free;\n"
          "  C := TComponent.Create(nil); C.InsertComponent(TComponent.Create(nil)); C.DestroyComponents; C.Free;\n"
          "  Self.Components[2].Free;\n"   // the spare
          "  Part.Free;\n"                 // stored as the script's to free
          "  Engine.DestroyComponents;\n"  // owns nothing
          "  Log(IntToStr(Self.ComponentCount));\n"
          "end."))
      << Cp1251ToUtf8(Engine->ErrorText());
  EXPECT_EQ(gLog, (std::vector<std::string>{"2"}));
  EXPECT_FALSE(IsLiveObject(Spare));
  EXPECT_FALSE(IsLiveObject(Part));
  ExpectAllAlive();
  // The next compilation protects anew; Part is gone and not stored.
  List.Clear();
  EXPECT_FALSE(Run("begin List.Add('x'); Self.Free; end."));
  ExpectAllAlive();
}

// Protection lasts while the module is loaded: a handler the host fires
// after the run cannot free the host's object that fired it.
TEST_F(ProtectTest, HandlersRunAfterTheRunAreRefusedToo) {
  ASSERT_TRUE(
      Run("procedure Changed(Sender: TObject);\n"
          "begin try Sender.Free; except Log('refused'); end; end;\n"
          "begin List.Add('x'); List.OnChange := @Changed; end."))
      << Cp1251ToUtf8(Engine->ErrorText());
  List.Add("fires");
  EXPECT_EQ(gLog, (std::vector<std::string>{"refused"}));
  EXPECT_TRUE(IsLiveObject(&List));
  List.Delete(1);
  ExpectAllAlive();
}

// A host that stores an object a second time as not its own hands it over.
TEST_F(ProtectTest, StoredAsNotHostOwnedTheScriptMayFreeIt) {
  auto* Given = new TStringList();
  Engine->SetOnExecute(MethodOf<&ProtectTest::StoreGiven>(this));
  HandOver = Given;
  EXPECT_TRUE(Run("begin List.Add('x'); List.Free; end.")) << Cp1251ToUtf8(Engine->ErrorText());
  EXPECT_FALSE(IsLiveObject(Given));
  HandOver = nullptr;
}

}  // namespace
