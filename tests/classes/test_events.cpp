// The event bridge: script procedures as host event handlers, fired by the
// host as plain C calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "classes/kest_class_runtime.h"
#include "hostlib/kest_hostlib.h"
#include "hostlib/kest_hostprops.h"
#include "tests/classes/runtime_fixture.h"

using namespace kest;
using ctest::TClassHost;

namespace {

// Event types of the test: a var Boolean, a var Word and a var Char
// parameter, and a Boolean function.
void DeclareTestEvents(TKestPascalCompiler* C) {
  C->AddTypeByDecl("TFlagEvent", "procedure (Sender: TObject; var Done: Boolean)");
  C->AddTypeByDecl("TKeysEvent", "procedure (Sender: TObject; var Key: Word; var Ch: Char; N: Integer)");
  C->AddTypeByDecl("TAskEvent", "function (Command: Word; Data: Longint; var CallHelp: Boolean): Boolean");
  AddHostObjectVar(C, "Host", "TStringList");
}

const char* kHandlers =
    "var F: TFlagEvent; K: TKeysEvent; A: TAskEvent; Seen: Integer;\n"
    "procedure OnFlag(Sender: TObject; var Done: Boolean);\n"
    "begin\n"
    "  if Sender = nil then Writeln('nil sender');\n"
    "  Done := not Done;\n"
    "end;\n"
    "procedure OnKeys(Sender: TObject; var Key: Word; var Ch: Char; N: Integer);\n"
    "begin\n"
    "  Key := Key + N; Ch := 'z'; Seen := Seen + 1;\n"
    "end;\n"
    "function OnAsk(Command: Word; Data: Longint; var CallHelp: Boolean): Boolean;\n"
    "begin\n"
    "  CallHelp := False; Result := Command = 7;\n"
    "end;\n"
    "procedure OnNotify(Sender: TObject);\n"
    "begin\n"
    "  Seen := Seen + 10;\n"
    "end;\n"
    "begin\n"
    "  F := @OnFlag; K := @OnKeys; A := @OnAsk;\n"
    "  Host.OnChange := @OnNotify;\n"
    "end.";

struct TGuarded {
  uint8_t Value;
  uint8_t Guard[7];
};

// By-reference parameters are copied in and out at the host's width: a
// guard byte right after a one-byte Boolean, Char or enumeration stays.
TEST(EventBridge, ByReferenceParametersKeepTheHostWidth) {
  TClassHost H;
  ASSERT_TRUE(H.Load(kHandlers, DeclareTestEvents));
  H.Exec.SetResetVarsAfterRun(false);
  TMethod M;
  ASSERT_TRUE(ProcNoToMethod(H.Exec, ctest::ProcNumber(H.Exec, "ONFLAG"), "v:oB", M));
  TGuarded Flag{0, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};
  reinterpret_cast<void (*)(void*, TObject*, uint8_t*)>(M.Code)(M.Data, nullptr, &Flag.Value);
  EXPECT_EQ(Flag.Value, 1);
  EXPECT_EQ(Flag.Guard[0], 0xAA);
  EXPECT_EQ(H.Output, "nil sender\n");

  ASSERT_TRUE(ProcNoToMethod(H.Exec, ctest::ProcNumber(H.Exec, "ONKEYS"), "v:oWCi", M));
  struct {
    uint16_t Key;
    uint8_t Guard1;
    char Ch;
    uint8_t Guard2;
  } Keys{40, 0x55, 'a', 0x55};
  TStringList Sender;
  reinterpret_cast<void (*)(void*, TObject*, uint16_t*, char*, int32_t)>(M.Code)(M.Data, &Sender, &Keys.Key, &Keys.Ch,
                                                                                 2);
  EXPECT_EQ(Keys.Key, 42);
  EXPECT_EQ(Keys.Ch, 'z');
  EXPECT_EQ(Keys.Guard1, 0x55);
  EXPECT_EQ(Keys.Guard2, 0x55);
}

TEST(EventBridge, FunctionHandlerAnswersTheHost) {
  TClassHost H;
  ASSERT_TRUE(H.Load(kHandlers, DeclareTestEvents));
  TMethod M;
  ASSERT_TRUE(ProcNoToMethod(H.Exec, ctest::ProcNumber(H.Exec, "ONASK"), "u:wiB", M));
  using TAsk = uint32_t (*)(void*, uint16_t, int32_t, uint8_t*);
  uint8_t CallHelp = 1;
  EXPECT_EQ(reinterpret_cast<TAsk>(M.Code)(M.Data, 7, 0, &CallHelp), 1u);
  EXPECT_EQ(CallHelp, 0);
  EXPECT_EQ(reinterpret_cast<TAsk>(M.Code)(M.Data, 8, 0, &CallHelp), 0u);
}

// Only script procedures of the loaded module whose declaration has the
// event's shape become handlers.
TEST(EventBridge, ProcNoToMethodRefusesWhatCannotHandleTheEvent) {
  TClassHost H;
  ASSERT_TRUE(H.Load(kHandlers, DeclareTestEvents));
  const uint32_t Flag = ctest::ProcNumber(H.Exec, "ONFLAG");
  const uint32_t Ask = ctest::ProcNumber(H.Exec, "ONASK");
  struct TCase {
    uint32_t ProcNo;
    const char* Signature;
    bool Ok;
  };
  const TCase Cases[] = {
      {Flag, "v:oB", true},
      {Flag, "v:o", false},   // a parameter too many
      {Flag, "v:ob", false},  // by value where the handler takes var
      {Flag, "u:oB", false},  // a procedure for a function
      {Ask, "v:wiB", false},  // a function for a procedure
      {Flag, "v:oI", true},   // an Integer and a Boolean look alike at run time
      {Flag, "v:oE", true},   // so does an enumeration held in one host byte
      {Flag, "v:sB", false},  // a string for an object
      {H.Exec.ProcCount(), "v:o", false},
      {9999, "v:o", false},
      {Flag, "bad", false},
  };
  for (const TCase& K : Cases) {
    TMethod M{&H, &H};
    EXPECT_EQ(ProcNoToMethod(H.Exec, K.ProcNo, K.Signature, M), K.Ok) << K.ProcNo << " " << K.Signature;
  }
  for (uint32_t I = 0; I < H.Exec.ProcCount(); ++I) {
    TMethod M;
    if (H.Exec.GetProc(I)->External) {
      EXPECT_FALSE(ProcNoToMethod(H.Exec, I, "v:o", M));
    }
  }
  TMethod None{&H, &H};
  EXPECT_TRUE(ProcNoToMethod(H.Exec, 0, "v:o", None));
  EXPECT_FALSE(None.Assigned());
}

TEST(EventBridge, OneBindingPerProcedureAndOnlyOwnBindingsAreAnswered) {
  TClassHost H, Other;
  ASSERT_TRUE(H.Load(kHandlers, DeclareTestEvents));
  ASSERT_TRUE(Other.Load(kHandlers, DeclareTestEvents));
  const uint32_t Flag = ctest::ProcNumber(H.Exec, "ONFLAG");
  TMethod A, B, C;
  ASSERT_TRUE(ProcNoToMethod(H.Exec, Flag, "v:oB", A));
  ASSERT_TRUE(ProcNoToMethod(H.Exec, Flag, "v:oB", B));
  ASSERT_TRUE(ProcNoToMethod(Other.Exec, Flag, "v:oB", C));
  EXPECT_TRUE(A == B);
  EXPECT_EQ(MethodToProcNo(H.Exec, A), Flag);
  EXPECT_EQ(MethodToProcNo(Other.Exec, A), 0u);
  EXPECT_EQ(MethodToProcNo(H.Exec, C), 0u);
  int HostCode = 0;
  EXPECT_EQ(MethodToProcNo(H.Exec, TMethod{&HostCode, &HostCode}), 0u);  // set by host code
  EXPECT_EQ(MethodToProcNo(H.Exec, TMethod{A.Code, nullptr}), 0u);
}

// A script sets an event of a host object; Clear takes its bridge pair off
// again, so firing the event afterwards runs nothing (and touches no freed
// binding).
TEST(EventBridge, ClearResetsTheEventsTheScriptSet) {
  TStringList List;
  {
    TClassHost H;
    ASSERT_TRUE(H.Load(kHandlers, DeclareTestEvents));
    SetHostObject(H.Exec.GetVarByName("HOST"), &List);
    H.Exec.SetResetVarsAfterRun(false);
    EXPECT_EQ(H.Run(), ErNoError);
    EXPECT_TRUE(List.OnChange().Assigned());
    List.Add("x");  // fires the handler
    H.Exec.Clear();
    EXPECT_FALSE(List.OnChange().Assigned());
  }
  List.Add("y");
  EXPECT_EQ(List.Count(), 2);
}

// A host class with three events, reached through its published properties.
class TSignals : public TComponent {
 public:
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  TMethod OnOpen() const { return FOnOpen; }
  void SetOnOpen(const TMethod& M) { FOnOpen = M; }
  TMethod OnMove() const { return FOnMove; }
  void SetOnMove(const TMethod& M) { FOnMove = M; }
  TMethod OnClose() const { return FOnClose; }
  void SetOnClose(const TMethod& M) { FOnClose = M; }

 private:
  TMethod FOnOpen, FOnMove, FOnClose;
};

constexpr TPropInfo kSignalsProps[] = {
    MethodProp<TSignals, &TSignals::OnOpen, &TSignals::SetOnOpen>("OnOpen", "TNotifyEvent"),
    MethodProp<TSignals, &TSignals::OnMove, &TSignals::SetOnMove>("OnMove", "TNotifyEvent"),
    MethodProp<TSignals, &TSignals::OnClose, &TSignals::SetOnClose>("OnClose", "TNotifyEvent"),
};

TClass TSignals::StaticClass() {
  static const TClassRec Rec("TSignals", TComponent::StaticClass(), &AllocateInstance<TSignals>, kSignalsProps, {});
  return &Rec;
}

// Host objects A, B (string lists) and S (a TSignals) for the script.
void DeclareEventHosts(TKestPascalCompiler* C) {
  auto* Imp = new TKestCompileTimeClassesImporter(C, true);
  TKestCompileTimeClass* Signals = Imp->AddClass(nullptr, "TSignals");
  for (const char* Event : {"OnOpen", "OnMove", "OnClose"}) Signals->AddProperty(Event, "TNotifyEvent", paReadWrite);
  AddHostObjectVar(C, "A", "TStringList");
  AddHostObjectVar(C, "B", "TStringList");
  AddHostObjectVar(C, "S", "TSignals");
}

// Clear resets every event the script set, whatever the number of events,
// objects and handler procedures: each event's bridge pair is taken off
// before any binding is released (a pair left behind would run freed code
// when the host fires the event).
TEST(EventBridge, ClearResetsEveryEventOfEveryObject) {
  struct TCase {
    const char* Sets;
  };
  const TCase Cases[] = {
      {"A.OnChange := @P1; A.OnChanging := @P1;"},  // one handler for both
      {"A.OnChange := @P1; A.OnChanging := @P2;"},
      {"A.OnChange := @P1; B.OnChange := @P2;"},
      {"S.OnOpen := @P1; S.OnMove := @P2; S.OnClose := @P3;"},
      {"A.OnChange := @P1; A.OnChanging := @P2; B.OnChange := @P3;"},
      {"A.OnChanging := @P3; S.OnClose := @P2; B.OnChange := @P1; S.OnOpen := @P3;"},
  };
  for (const TCase& K : Cases) {
    TStringList A, B;
    TSignals S;
    {
      TClassHost H;
      H.Importer.AddClass(TSignals::StaticClass());
      ASSERT_TRUE(H.Load(std::string("var N: Integer;\n"
                                     "procedure P1(Sender: TObject); begin N := N + 1; end;\n"
                                     "procedure P2(Sender: TObject); begin N := N + 10; end;\n"
                                     "procedure P3(Sender: TObject); begin N := N + 100; end;\n"
                                     "begin ") +
                             K.Sets + " end.",
                         DeclareEventHosts));
      SetHostObject(H.Exec.GetVarByName("A"), &A);
      SetHostObject(H.Exec.GetVarByName("B"), &B);
      SetHostObject(H.Exec.GetVarByName("S"), &S);
      EXPECT_EQ(H.Run(), ErNoError) << K.Sets;
      H.Exec.Clear();
    }
    const TMethod Events[] = {A.OnChange(), A.OnChanging(), B.OnChange(), B.OnChanging(),
                              S.OnOpen(),   S.OnMove(),     S.OnClose()};
    bool AllReset = true;
    for (size_t I = 0; I < std::size(Events); ++I) {
      EXPECT_FALSE(Events[I].Assigned()) << K.Sets << " event " << I;
      AllReset = AllReset && !Events[I].Assigned();
    }
    if (!AllReset) continue;  // firing a pair left behind would run released code
    // Firing them now runs nothing.
    A.Add("x");
    B.Add("y");
    for (const TMethod& E : Events) CallNotifyEvent(E, &S);
  }
}

// Fired by the host while no run is active, a failing handler leaves its
// error for the host to read, and the next run is not affected.
TEST(EventBridge, HandlerErrorOutsideARunGoesToTheHost) {
  TStringList List;
  TClassHost H;
  ASSERT_TRUE(
      H.Load("var N: Integer;\n"
             "procedure Changed(Sender: TObject); begin N := 1 div N; end;\n"
             "begin\n"
             "  if Host.Count = 0 then Host.OnChange := @Changed;\n"
             "  Host.Add('run');\n"
             "end.",
             [](TKestPascalCompiler* C) { AddHostObjectVar(C, "Host", "TStringList"); }));
  SetHostObject(H.Exec.GetVarByName("HOST"), &List);
  H.Exec.SetResetVarsAfterRun(false);
  EXPECT_EQ(H.Run(), erCouldNotCallProc);  // the handler failed inside Host.Add
  H.Exec.Stop();
  List.Add("host");
  EXPECT_EQ(H.Exec.ExceptionCode(), ErDivideByZero);
  List.SetOnChange(TMethod{});
  EXPECT_EQ(H.Run(), ErNoError) << int(H.Exec.ExceptionCode());
  H.Exec.Clear();
}

// Members that are not bound resolve to the host class's published
// properties, events included.
TEST(EventBridge, PublishedEventsAndPropertiesNeedNoBinding) {
  TClassHost H;
  H.Importer.AddClass(TStringList::StaticClass());  // found first, binds nothing
  ASSERT_TRUE(
      H.Load("var L: TStringList; N: Integer;\n"
             "procedure Changed(Sender: TObject); begin N := N + 1; end;\n"
             "begin\n"
             "  L := TStringList.Create;\n"
             "  L.OnChange := @Changed;\n"
             "  L.Sorted := True;\n"
             "  L.Add('b'); L.Add('a');\n"
             "  if Assigned(L.OnChange) and L.Sorted then Writeln(L.Strings[0] + IntToStr(N));\n"
             "  L.OnChange := nil;\n"
             "  if not Assigned(L.OnChange) then Writeln('unbound');\n"
             "  L.Free;\n"
             "end."));
  EXPECT_EQ(H.Run(), ErNoError);
  EXPECT_EQ(H.Output, "a2\nunbound\n");
}

// A handler may free the object whose event it handles.
TEST(EventBridge, HandlerMayFreeItsOwnObject) {
  TClassHost H;
  ASSERT_TRUE(
      H.Load("var L: TStringList;\n"
             "procedure Gone(Sender: TObject); begin TStringList(Sender).Free; Writeln('freed'); end;\n"
             "begin\n"
             "  L := TStringList.Create; L.OnChange := @Gone; L.Add('x');\n"
             "  Writeln('back');\n"
             "end."));
  const size_t Before = LiveObjectCount();
  H.Run();  // the Add that fired the event may report that its list is gone
  EXPECT_EQ(H.Output.substr(0, 6), "freed\n");
  H.Exec.Clear();
  EXPECT_EQ(LiveObjectCount(), Before);
}

// A handler runs nested in the script run that fired its event: the outer
// run's try frames, error state and stack stay as they were; Stop ends the
// handler and then the outer run; an error in the handler fails the class
// call, which the outer script may catch.
TEST(EventBridge, NestedHandlerRunsLeaveTheOuterRunIntact) {
  struct TCase {
    const char* Handler;
    const char* Output;
    TKeException Code;
  };
  const TCase Cases[] = {
      {"Writeln('in handler')", "in handler\nafter\nend\n", ErNoError},
      {"begin Writeln('in handler'); N := 1 div N; end", "in handler\ncaught\nend\n", ErNoError},
      {"begin try N := 1 div N; except Writeln('inner caught'); end; end", "inner caught\nafter\nend\n", ErNoError},
  };
  for (const TCase& K : Cases) {
    TClassHost H;
    ASSERT_TRUE(H.Load(std::string("var L: TStringList; N: Integer;\n"
                                   "procedure Changed(Sender: TObject); begin ") +
                       K.Handler +
                       "; end;\n"
                       "begin\n"
                       "  L := TStringList.Create; L.OnChange := @Changed;\n"
                       "  try\n"
                       "    L.Add('x');\n"
                       "    Writeln('after');\n"
                       "  except\n"
                       "    Writeln('caught');\n"
                       "  end;\n"
                       "  Writeln('end');\n"
                       "end."));
    EXPECT_EQ(H.Run(), K.Code) << K.Handler;
    EXPECT_EQ(H.Output, K.Output) << K.Handler;
  }
}

// Stop called while a handler runs ends the handler at once and the run
// that fired the event once control is back in it.
bool StopNow(TKestExec* Caller, TKeProcRec*, TKeList*, TKeList*) {
  Caller->Stop();
  return true;
}

TEST(EventBridge, StopInAHandlerEndsTheOuterRun) {
  TClassHost H;
  H.Exec.RegisterFunctionName("STOPNOW", StopNow);
  ASSERT_TRUE(
      H.Load("var L: TStringList;\n"
             "procedure Changed(Sender: TObject); begin Writeln('handler'); StopNow; Writeln('not after stop'); end;\n"
             "begin\n"
             "  L := TStringList.Create; L.OnChange := @Changed;\n"
             "  try L.Add('x'); finally Writeln('finally'); end;\n"
             "  Writeln('not reached');\n"
             "end.",
             [](TKestPascalCompiler* C) { C->AddFunction("procedure StopNow;"); }));
  EXPECT_EQ(H.Run(), ErNoError);
  EXPECT_EQ(H.Exec.Status(), isLoaded);
  EXPECT_EQ(H.Output.substr(0, 8), "handler\n");
  EXPECT_EQ(H.Output.find("not reached"), std::string::npos);
}

}  // namespace
