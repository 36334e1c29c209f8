// The component without plug-ins: compiling, host routines and variables,
// running, errors, the guard against re-entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/kest_component.h"
#include "foundation/codepage.h"

using namespace kest;

namespace {

// What the host routines below saw; reset by each test's fixture.
std::vector<std::string> gLog;
// Host routines such as Reenter are plain functions with no data argument, so they reach the
// engine through this pointer. It refers to the fixture's own member: SetUp sets it and TearDown
// clears it before the fixture and its engine are destroyed.
TKest3CompExec* gEngine = nullptr;

void LogA(const char* S) { gLog.push_back(std::string("A:") + S); }
void LogB(const char* S) { gLog.push_back(std::string("B:") + S); }
void Mark(int32_t N) { gLog.push_back("mark " + std::to_string(N)); }
void Report(int32_t N) { gLog.push_back("value " + std::to_string(N)); }
// Tries to start the engine again from inside its own run.
void Reenter() {
  // The word logged reflects the plain Boolean result, so "refused" stands for any false return.
  // Compile is tried before Execute, and the test that uses this routine expects the two log
  // entries in that order.
  gLog.push_back(std::string("compile ") + (gEngine->Compile() ? "ran" : "refused"));
  gLog.push_back(std::string("execute ") + (gEngine->Execute() ? "ran" : "refused"));
}

// The engine with a fixture-supplied OnCompile handler.
class CompExecTest : public ::testing::Test {
 public:
  void SetUp() override {
    gLog.clear();
    gEngine = &Engine;
    // The handler is bound to this fixture object, so a compilation of Engine calls Declare until
    // a test installs another handler with SetOnCompile.
    Engine.SetOnCompile(MethodOf<&CompExecTest::Declare>(this));
  }
  void TearDown() override { gEngine = nullptr; }

  // Declares what Declarations lists: (code, header) pairs and host variables.
  void Declare(TKest3CompExec* Sender) {
    ++CompileEvents;
    // Functions are offered before variables, and Answers follows that order. Nothing clears
    // Answers, so after two compilations it holds the results of both, one after the other.
    for (const auto& [Code, Header] : Functions) Answers.push_back(Sender->AddHostFunction(Code, Header));
    for (const auto& [Name, Type] : Variables) Answers.push_back(Sender->AddHostVariable(Name, Type));
  }

  // The result tells whether the text compiled, not whether the module also loaded; a test that
  // cares about loading has to ask Loaded as well.
  bool CompileText(const std::string& Text) {
    Engine.Script()->SetText(Text);
    return Engine.Compile();
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> Out;
    // Message texts come in code page 1251. They are converted to UTF-8 so that they can be
    // compared with the Russian literals in this source.
    for (uint32_t I = 0; I < Engine.MessageCount(); ++I) Out.push_back(Cp1251ToUtf8(Engine.MessageText(I)));
    return Out;
  }

  TKest3CompExec Engine;
  std::vector<std::pair<void*, std::string>> Functions;
  std::vector<std::pair<std::string, std::string>> Variables;
  std::vector<bool> Answers;
  int CompileEvents = 0;
};

// The overload is picked by the routine's parameter list, and the cast then erases that type.
// Nothing checks it against the header text any more, so the Pascal header given beside it must
// describe the same parameters: an Integer for int32_t, a string for const char*.
void* Code(void (*F)(const char*)) { return reinterpret_cast<void*>(F); }
void* Code(void (*F)(int32_t)) { return reinterpret_cast<void*>(F); }
void* Code(void (*F)()) { return reinterpret_cast<void*>(F); }

TEST_F(CompExecTest, StandardLibraryAloneCompilesAndRuns) {
  TKest3CompExec Plain;  // no handler, no plug-in
  // The script checks itself: 6 * 7 converted to text must be '42', and any other result raises an
  // exception, which would make Execute return false.
  Plain.Script()->SetText(
      "var S: string;\nbegin\n  S := IntToStr(6 * 7);\n  if S <> '42' then RaiseException(erCustomError, S);\nend.");
  ASSERT_TRUE(Plain.Compile());
  EXPECT_TRUE(Plain.Loaded());
  EXPECT_TRUE(Plain.Execute());
  EXPECT_EQ(Plain.ErrorCode(), ErNoError);
}

TEST_F(CompExecTest, HostFunctionAndVariableReachTheScript) {
  Functions = {{Code(&Report), "procedure Report(N: Integer);"}};
  Variables = {{"Counter", "Integer"}};
  ASSERT_TRUE(CompileText("begin Report(Counter + 1); end."));
  EXPECT_EQ(Answers, (std::vector<bool>{true, true}));
  // The variable is looked up after the compilation and filled before the run. The script adds 1
  // to the 41 stored here, so Report logs "value 42"; a copy that the script did not share would
  // give another number.
  TKeValue* Counter = Engine.FindVariable("COUNTER");
  ASSERT_NE(Counter, nullptr);
  Counter->S32 = 41;
  EXPECT_TRUE(Engine.Execute());
  EXPECT_EQ(gLog, (std::vector<std::string>{"value 42"}));
  EXPECT_EQ(Engine.FindVariable("Counter"), nullptr) << "export names are upper case";
}

// An unused host variable must not fail the compilation: it yields exactly one message of the hint
// type, and that message names the variable in upper case.
TEST_F(CompExecTest, UnusedHostVariableGivesAHint) {
  Variables = {{"Unused", "Integer"}};
  ASSERT_TRUE(CompileText("begin end."));
  ASSERT_EQ(Engine.MessageCount(), 1u);
  EXPECT_EQ(Engine.GetMessage(0)->MessageType, mtHint);
  EXPECT_NE(Messages()[0].find("'UNUSED'"), std::string::npos) << Messages()[0];
}

TEST_F(CompExecTest, UnitNamesAreRefused) {
  struct TCase {
    const char* Uses;
    // The name the error must quote. In "System, Classes" it is CLASSES, which shows that System
    // itself is accepted and that the refusal concerns the unit after it.
    const char* Named;
  } Cases[] = {{"Foo", "FOO"}, {"System, Classes", "CLASSES"}, {"Windows", "WINDOWS"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Uses);
    EXPECT_FALSE(CompileText(std::string("uses ") + C.Uses + ";\nbegin end."));
    ASSERT_GE(Engine.MessageCount(), 1u);
    // The error is taken from the end of the list, since the check above allows other messages to
    // come before it.
    const TKestPascalCompilerMessage* M = Engine.GetMessage(Engine.MessageCount() - 1);
    EXPECT_EQ(M->MessageType, mtError);
    EXPECT_EQ(M->Code, ceUnknownIdentifier);
    EXPECT_EQ(Messages().back(), std::string("[Error] : Неизвестный идентификатор '") + C.Named + "'");
    EXPECT_FALSE(Engine.Loaded());
    EXPECT_FALSE(Engine.Compiling()) << "a failed compilation ends the declaring stage too";
  }
}

TEST_F(CompExecTest, UsesSystemDeclaresEverythingOnce) {
  Functions = {{Code(&Report), "procedure Report(N: Integer);"}};
  Variables = {{"Counter", "Integer"}};
  ASSERT_TRUE(CompileText("uses System;\nbegin Report(Counter); end."));
  // Naming System in the uses clause must not fire the event a second time. A repeated round would
  // raise this count and add more entries to Answers than the two expected below.
  EXPECT_EQ(CompileEvents, 1);
  EXPECT_EQ(Answers, (std::vector<bool>{true, true}));
  Engine.FindVariable("COUNTER")->S32 = 7;
  EXPECT_TRUE(Engine.Execute());
  EXPECT_EQ(gLog, (std::vector<std::string>{"value 7"})) << "the variable the host fills is the script's";
}

TEST_F(CompExecTest, SecondCompileBindsOnlyItsOwnHostRoutines) {
  Functions = {{Code(&LogA), "procedure Log(S: string);"}, {Code(&Mark), "procedure OnlyFirst(N: Integer);"}};
  ASSERT_TRUE(CompileText("begin Log('one'); OnlyFirst(1); end."));
  std::string FirstModule;
  // The first module's bytes are saved now because the next Compile produces a new output; they
  // are loaded by hand at the end of the test.
  ASSERT_TRUE(Engine.Compiler()->GetOutput(FirstModule));
  ASSERT_TRUE(Engine.Execute());

  // LOG is declared again with the same header but other code. The expected "B:two" proves that
  // the second compilation replaced the binding, as a leftover one would have logged "A:two".
  Functions = {{Code(&LogB), "procedure Log(S: string);"}};
  ASSERT_TRUE(CompileText("begin Log('two'); end."));
  ASSERT_TRUE(Engine.Execute());
  EXPECT_EQ(gLog, (std::vector<std::string>{"A:one", "mark 1", "B:two"}));

  // The first module's ONLYFIRST is no longer bound on the executor.
  EXPECT_FALSE(Engine.Exec()->LoadData(FirstModule));
  // The saved module is handed straight to the executor, past the component, so the outcome
  // depends on what is bound there at that moment. Its import of ONLYFIRST finds nothing, and the
  // load ends with the import error.
  EXPECT_EQ(Engine.Exec()->ExceptionCode(), erCannotImport);
}

TEST_F(CompExecTest, HostDeclarationsOnlyInsideOnCompile) {
  // Before any compilation there is no declaring stage, so both calls are refused even though
  // their arguments are well formed. The last line of the test repeats this after a finished
  // compilation.
  EXPECT_FALSE(Engine.AddHostFunction(Code(&Mark), "procedure Mark(N: Integer);"));
  EXPECT_FALSE(Engine.AddHostVariable("X", "Integer"));
  Functions = {{Code(&Mark), "procedure Mark(N: Integer);"},
               {Code(&Mark), "procedure (N: Integer);"},  // no name
               {Code(&Mark), "procedure Odd(N: NoSuchType);"},
               {nullptr, "procedure NoCode;"},
               {Code(&Mark), "procedure Mark(N: Integer);"}};  // second Mark: bound already
  Variables = {{"V", "NoSuchType"}, {"W", "string"}};
  ASSERT_TRUE(CompileText("begin W := 'x'; end."));
  // The answers are five for the functions, then two for the variables: the first Mark succeeds,
  // the four after it fail, V fails on its type and W succeeds. A refused declaration leaves the
  // compilation itself intact, as the script still compiles and uses W.
  EXPECT_EQ(Answers, (std::vector<bool>{true, false, false, false, false, false, true}));
  EXPECT_FALSE(Engine.AddHostVariable("Late", "Integer"));
}

TEST_F(CompExecTest, UnknownCallingConventionIsRefused) {
  // The handler below cannot capture anything, because it is turned into a plain function pointer.
  // This array reaches it as the data pointer, so it has to exist while Compile runs.
  bool Ok[5] = {};
  Engine.SetOnCompile(CompExecEvent(
      +[](void* Data, TKest3CompExec* C) {
        auto* Out = static_cast<bool*>(Data);
        // Conventions 0 to 3 are accepted and 4 is the first one refused. Each gets a procedure
        // name of its own, M0 to M4, so that the answers do not depend on one another.
        for (uint8_t Cv = 0; Cv < 5; ++Cv)
          Out[Cv] = C->AddHostFunctionCC(&Mark, "procedure M" + std::to_string(Cv) + "(N: Integer);", Cv);
      },
      Ok));
  // Each accepted procedure is called with its own number, so the log shows that all four
  // conventions pass the argument correctly. M4 is left out because its declaration was refused.
  ASSERT_TRUE(CompileText("begin M0(0); M1(1); M2(2); M3(3); end."));
  EXPECT_TRUE(Ok[0] && Ok[1] && Ok[2] && Ok[3]);
  EXPECT_FALSE(Ok[4]);
  ASSERT_TRUE(Engine.Execute());
  EXPECT_EQ(gLog, (std::vector<std::string>{"mark 0", "mark 1", "mark 2", "mark 3"}));
}

// ---- Run-time errors --------------------------------------------------------------

constexpr const char* kFailing =
    "begin\n"
    "  Mark(1);\n"
    "  RaiseException(erCustomError, 'boom');\n"
    "  Mark(2);\n"
    "end.";

// The script fails between its two Mark calls, in the main body, so the procedure number must be
// that of the main procedure.
TEST_F(CompExecTest, RunTimeErrorIsReportedWithItsSourcePosition) {
  Functions = {{Code(&Mark), "procedure Mark(N: Integer);"}};
  ASSERT_TRUE(CompileText(kFailing));
  EXPECT_FALSE(Engine.Execute());
  EXPECT_EQ(Engine.ErrorCode(), erCustomError);
  EXPECT_EQ(Engine.ErrorText(), "boom");
  EXPECT_EQ(Engine.ErrorProcNo(), Engine.Exec()->MainProc());
  EXPECT_GT(Engine.ErrorCodePos(), 0u);
  const std::string Text = Engine.Script()->Text();
  EXPECT_EQ(Engine.ErrorSourcePos(), Text.find("RaiseException"));
}

TEST_F(CompExecTest, WithoutDebugInfoTheSourcePositionIsZero) {
  Functions = {{Code(&Mark), "procedure Mark(N: Integer);"}};
  // Debug information is switched off before compiling. The position in the code is still known
  // afterwards, but it can no longer be mapped to the source, so zero here does not mean that the
  // error is at the start of the text.
  Engine.SetUseDebugInfo(false);
  ASSERT_TRUE(CompileText(kFailing));
  EXPECT_FALSE(Engine.Execute());
  EXPECT_EQ(Engine.ErrorCode(), erCustomError);
  EXPECT_GT(Engine.ErrorCodePos(), 0u);
  EXPECT_EQ(Engine.ErrorSourcePos(), 0u);
}

// Had the second call continued after the failed statement, the log would contain "mark 2". Two
// "mark 1" entries show that a failed run leaves the module loaded and that the next run begins at
// the first statement.
TEST_F(CompExecTest, EveryExecuteStartsTheMainProcedureAfresh) {
  Functions = {{Code(&Mark), "procedure Mark(N: Integer);"}};
  ASSERT_TRUE(CompileText(kFailing));
  EXPECT_FALSE(Engine.Execute());
  EXPECT_FALSE(Engine.Execute());
  EXPECT_EQ(Engine.ErrorText(), "boom");
  EXPECT_EQ(gLog, (std::vector<std::string>{"mark 1", "mark 1"}));
}

TEST_F(CompExecTest, CompileAndExecuteAreRefusedDuringARun) {
  Functions = {{Code(&Reenter), "procedure Reenter;"}, {Code(&Mark), "procedure Mark(N: Integer);"}};
  ASSERT_TRUE(CompileText("begin Reenter; Mark(1); end."));
  EXPECT_TRUE(Engine.Execute());
  // The refused calls must also leave the outer run undisturbed: it goes on to Mark(1) and ends
  // successfully.
  EXPECT_EQ(gLog, (std::vector<std::string>{"compile refused", "execute refused", "mark 1"}));
  EXPECT_FALSE(Engine.Running());
  EXPECT_TRUE(Engine.Execute()) << "the module is still loaded";
}

TEST_F(CompExecTest, CompileIsRefusedFromInsideOnCompile) {
  // Starts as true so that the test also fails if the handler is never called; a refusal from
  // inside it is what turns the value to false.
  bool Inner = true;
  Engine.SetOnCompile(CompExecEvent(
      +[](void* Data, TKest3CompExec* C) { *static_cast<bool*>(Data) = C->Compile(); }, &Inner));
  ASSERT_TRUE(CompileText("begin end."));
  EXPECT_FALSE(Inner);
  EXPECT_TRUE(Engine.Execute());
}

TEST_F(CompExecTest, OnExecuteRunsBeforeEveryRunAndOnLineAfterInstructions) {
  // Both handlers get the address of this local struct as their data, so it has to outlive the
  // runs that call them. The last Execute is inside this test.
  struct TCounts {
    int Execute = 0, Line = 0;
    TObject* LineSender = nullptr;
  } Counts;
  Engine.SetOnExecute(CompExecEvent(
      +[](void* D, TKest3CompExec*) { ++static_cast<TCounts*>(D)->Execute; }, &Counts));
  ASSERT_TRUE(CompileText("var I: Integer; begin for I := 1 to 10 do ; end."));
  ASSERT_TRUE(Engine.Execute());
  EXPECT_EQ(Counts.Line, 0);
  // TMethod holds an untyped code pointer and a data pointer. The cast drops the signature, so the
  // function must take the data first and then the sender, as this event passes them.
  Engine.SetOnLine(TMethod{reinterpret_cast<void*>(+[](void* D, TObject* Sender) {
                             auto* C = static_cast<TCounts*>(D);
                             ++C->Line;
                             C->LineSender = Sender;
                           }),
                           &Counts});
  ASSERT_TRUE(Engine.Execute());
  EXPECT_EQ(Counts.Execute, 2);
  // The script is a single line of text, so a count above 10 shows that the event follows executed
  // instructions and not source lines: ten passes of the loop already give more than ten calls.
  EXPECT_GT(Counts.Line, 10);
  EXPECT_EQ(Counts.LineSender, &Engine);
  // An empty TMethod removes the handler. The third run must leave the count where it was.
  Engine.SetOnLine(TMethod{});
  const int Lines = Counts.Line;
  ASSERT_TRUE(Engine.Execute());
  EXPECT_EQ(Counts.Line, Lines);
}

TEST_F(CompExecTest, CompilerOptionsReachTheCompiler) {
  struct TCase {
    TKest3CompOptions Options;
    const char* Text;
    bool Compiles;
  } Cases[] = {
      {0, "var X: Integer;\nend.", false}, {icAllowNoBegin, "var X: Integer;\nend.", true},
      {0, "unit U;\nbegin end.", false},   {icAllowUnit, "unit U;\nbegin end.", true},
      {0, "var X: Integer;", false},       {icAllowNoEnd, "var X: Integer;", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    // Options stay in force on the engine, so they are set for every case, including back to 0.
    Engine.SetCompilerOptions(C.Options);
    EXPECT_EQ(CompileText(C.Text), C.Compiles);
  }
}

TEST_F(CompExecTest, ExecuteWithoutAModuleFails) {
  EXPECT_FALSE(Engine.Execute());
  // The text lacks its end, so the compilation fails and leaves nothing to run, just as before the
  // first Compile.
  EXPECT_FALSE(CompileText("begin"));
  EXPECT_FALSE(Engine.Execute());
}

// ---- Published properties --------------------------------------------------------

TEST(CompExecProperties, PublishedInTheirOrder) {
  const char* Expected[] = {"About", "Script", "CompilerOptions", "OnLine", "OnCompile", "OnExecute", "UseDebugInfo"};
  auto Own = TKest3CompExec::StaticClass()->OwnProps();
  // The sizes are compared with an assertion that stops the test, because the loop below uses one
  // index for both lists.
  ASSERT_EQ(Own.size(), std::size(Expected));
  for (size_t I = 0; I < Own.size(); ++I) EXPECT_STREQ(Own[I].Name, Expected[I]);
}

TEST(CompExecProperties, ReadAndWrittenThroughTheClassRecord) {
  TKest3CompExec Engine;
  TClass C = Engine.ClassType();
  const std::string About = GetStrProp(&Engine, *C->FindProp("About"));
  EXPECT_EQ(About, Engine.About());
  EXPECT_NE(About.find("kest3"), std::string::npos);
  EXPECT_EQ(About.find('\n'), std::string::npos);
  EXPECT_TRUE(C->FindProp("About")->IsReadOnly());

  // Through the class record a Boolean property is read and written as an ordinal, 1 for true and
  // 0 for false.
  EXPECT_EQ(GetOrdProp(&Engine, *C->FindProp("UseDebugInfo")), 1);
  SetOrdProp(&Engine, *C->FindProp("UseDebugInfo"), 0);
  EXPECT_FALSE(Engine.UseDebugInfo());
  SetOrdProp(&Engine, *C->FindProp("CompilerOptions"), icAllowNoBegin | icAllowNoEnd);
  EXPECT_EQ(Engine.CompilerOptions(), icAllowNoBegin | icAllowNoEnd);

  TStringList Lines;
  Lines.Add("begin");
  Lines.Add("end.");
  SetObjectProp(&Engine, *C->FindProp("Script"), &Lines);
  EXPECT_NE(Engine.Script(), &Lines) << "assigning copies the lines";
  // The text gets a line end after its last line too, so two lines give two line ends.
  EXPECT_EQ(Engine.Script()->Text(), "begin\nend.\n");
  // Emptying the source list after the assignment must not touch the engine: its script keeps both
  // lines and still compiles.
  Lines.Clear();
  EXPECT_EQ(Engine.Script()->Count(), 2);
  EXPECT_TRUE(Engine.Compile());
}

TEST(CompExecProperties, OwnedByAComponent) {
  auto* Owner = new TComponent();
  auto* Engine = new TKest3CompExec(Owner);
  EXPECT_EQ(Engine->Owner(), Owner);
  Engine->Script()->SetText("begin end.");
  EXPECT_TRUE(Engine->Compile());
  // The engine belongs to its owner from construction, so it must not be deleted here as well.
  delete Owner;  // frees the engine
}

}  // namespace
