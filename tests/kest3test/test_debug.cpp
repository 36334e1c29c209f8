// The debugger: breakpoints from F5 and the gutter, the hold with its
// current line and Variables pane, stepping into and over calls, running to
// the cursor, pausing and stopping a held run.
#include <QAction>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>

#include "apps/kest3test/mainform.h"
#include "apps/kest3test/scripteditor.h"
#include "apps/kest3test/variablesview.h"
#include "modal_driver.h"

using namespace kest;

namespace {

// The numbers at the right are 0-based line numbers, as the editor counts them. The tests use them
// for breakpoints and for the expected holds, so a line added or removed here shifts those values
// too.
const char* const kScript =
    "type TPoint = record X: Integer; Y: Integer; Name: string; end;\n"  // 0
    "var Count: Integer; P: TPoint; Items: array of Integer; Done: Boolean;\n"
    "procedure Bump(var N: Integer; Step: Integer);\n"  // 2
    "var Before: Integer;\n"
    "begin\n"
    "  Before := N;\n"         // 5
    "  N := Before + Step;\n"  // 6
    "end;\n"
    "begin\n"
    "  P.X := 3; P.Name := 'pt';\n"                 // 9
    "  SetArrayLength(Items, 2); Items[1] := 7;\n"  // 10
    "  Bump(Count, 5);\n"                           // 11
    "  Done := Count = 5;\n"                        // 12
    "  Writeln(IntToStr(Count));\n"                 // 13
    "end.";

// The item under Parent (or at the top) whose first column is Name.
QTreeWidgetItem* Find(QTreeWidget* T, QTreeWidgetItem* Parent, const QString& Name) {
  const int N = Parent ? Parent->childCount() : T->topLevelItemCount();
  for (int I = 0; I < N; ++I) {
    QTreeWidgetItem* It = Parent ? Parent->child(I) : T->topLevelItem(I);
    if (It->text(0) == Name) return It;
  }
  return nullptr;
}

// "value" of a path such as {"Globals", "P", "NAME"}.
QString ValueAt(TMainForm& F, const QStringList& Path) {
  // Null stands for the top level. For {"Globals", "P", "X"} the loop finds Globals there, then P
  // under it, then X under P, and the second column of X is the result. A missing step gives its
  // name, such as "<no P>", so the failed comparison shows where the path broke. Path needs at
  // least one name.
  QTreeWidgetItem* It = nullptr;
  for (const QString& Name : Path) {
    It = Find(F.Variables(), It, Name);
    if (!It) return QStringLiteral("<no %1>").arg(Name);
  }
  return It->text(1);
}

void Trigger(TMainForm& F, const char* Action) {
  QAction* A = F.findChild<QAction*>(QLatin1String(Action));
  // On failure QVERIFY2 returns from Trigger alone; the test that called it goes on, but is marked
  // as failed.
  QVERIFY2(A && A->isEnabled(), Action);
  A->trigger();
}

}  // namespace

class TestDebug : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init before each test function and cleanup after it, so every test starts with
  // kScript in a new window.
  void init() {
    F = std::make_unique<TMainForm>();
    F->Window()->resize(900, 600);
    F->show();
    SetScript(*F, QString::fromUtf8(kScript));
  }
  void cleanup() {
    CancelModalAnswers();
    F.reset();
  }

  void BreakpointHoldShowsVariables();
  void StepOverGoesAcrossTheCall();
  void StepIntoEntersTheCall();
  void GutterClickTogglesABreakpoint();
  void RunToCursorHoldsThere();
  void PauseHoldsARunningLoopAndStopEndsIt();
  void BreakpointSetDuringTheHoldIsHit();

 private:
  // Lines (0-based) of the successive holds; at each, Act chooses the
  // command that resumes.
  QList<int> HoldLines(std::function<const char*(int Hold)> Act);
  std::unique_ptr<TMainForm> F;
};

// Runs the script and answers each hold with the action Act names. Compile1Click returns once the
// run is over, so Lines is complete by then, and the locals captured by reference are still alive
// at every hold.
QList<int> TestDebug::HoldLines(std::function<const char*(int Hold)> Act) {
  QList<int> Lines;
  auto C = connect(F.get(), &TMainForm::Held, F.get(), [&] {
    Lines << F->Editor()->CurrentLine();
    // The line has just been added, so the first hold calls Act(0). From the 21st hold on the run
    // is stopped instead, so stepping that never finishes fails the test rather than hanging it.
    const char* Next = Lines.size() > 20 ? "Stop1" : Act(Lines.size() - 1);
    // Resume from the event loop, as a person's key press would.
    QTimer::singleShot(0, F.get(), [this, Next] { Trigger(*F, Next); });
  });
  F->Compile1Click();
  disconnect(C);
  return Lines;
}

void TestDebug::BreakpointHoldShowsVariables() {
  QTextCursor Cursor(F->Memo1()->document()->findBlockByNumber(6));
  F->Memo1()->setTextCursor(Cursor);
  Trigger(*F, "ToggleBreakpoint1");  // F5 on the caret's line
  QVERIFY(F->Editor()->HasBreakpoint(6));
  QMap<QString, QString> Seen;
  bool ReadOnlyWhileHeld = false;
  // The values are only collected here and are compared after the run. A failing check inside the
  // lambda would return before the timer below is set, and nothing would resume the held script.
  auto C = connect(F.get(), &TMainForm::Held, F.get(), [&] {
    ReadOnlyWhileHeld = F->Memo1()->isReadOnly();
    for (const QStringList& Path : {QStringList{"Globals", "COUNT"},
                                    {"Globals", "P", "X"},
                                    {"Globals", "P", "Y"},
                                    {"Globals", "P", "NAME"},
                                    {"Globals", "ITEMS"},
                                    {"Globals", "ITEMS", "[1]"},
                                    {"Globals", "DONE"},
                                    {"Globals", "MEMO2"},
                                    {"BUMP", "N"},
                                    {"BUMP", "STEP"},
                                    {"BUMP", "BEFORE"}})
      Seen[Path.join('.')] = ValueAt(*F, Path);
    // The third column holds the type.
    Seen["type of P"] = Find(F->Variables(), Find(F->Variables(), nullptr, "Globals"), "P")->text(2);
    Seen["type of N"] = Find(F->Variables(), Find(F->Variables(), nullptr, "BUMP"), "N")->text(2);
    QTimer::singleShot(0, F.get(), [this] { Trigger(*F, "Compile1"); });  // F9 runs on
  });
  F->Compile1Click();
  disconnect(C);
  QCOMPARE(Seen.value("Globals.COUNT"), QStringLiteral("0"));
  QCOMPARE(Seen.value("Globals.P.X"), QStringLiteral("3"));
  QCOMPARE(Seen.value("Globals.P.Y"), QStringLiteral("0"));
  QCOMPARE(Seen.value("Globals.P.NAME"), QStringLiteral("'pt'"));
  QCOMPARE(Seen.value("Globals.ITEMS"), QStringLiteral("array[2]"));
  QCOMPARE(Seen.value("Globals.ITEMS.[1]"), QStringLiteral("7"));
  QCOMPARE(Seen.value("Globals.DONE"), QStringLiteral("False"));
  // MEMO2 is not declared in kScript, yet it is listed among the globals; an object shows its
  // class in parentheses.
  QCOMPARE(Seen.value("Globals.MEMO2"), QStringLiteral("(TMemo)"));
  QCOMPARE(Seen.value("BUMP.N"), QStringLiteral("0"));
  QCOMPARE(Seen.value("BUMP.STEP"), QStringLiteral("5"));
  QCOMPARE(Seen.value("BUMP.BEFORE"), QStringLiteral("0"));
  QCOMPARE(Seen.value("type of P"), QStringLiteral("TPOINT"));
  // A parameter passed by reference is marked with var, and Integer appears under the name
  // LONGINT.
  QCOMPARE(Seen.value("type of N"), QStringLiteral("var LONGINT"));
  QVERIFY(ReadOnlyWhileHeld);
  QCOMPARE(PaneLines(*F), QStringList({"Succesfully compiled", "5", "Successfully executed"}));
  // With the run over there is no current line, which reads as -1, and the Variables pane is
  // empty.
  QCOMPARE(F->Editor()->CurrentLine(), -1);
  QCOMPARE(F->Variables()->topLevelItemCount(), 0);
}

void TestDebug::StepOverGoesAcrossTheCall() {
  F->Editor()->SetBreakpoint(11, true);
  // Holds 0 and 1 step over and hold 2 runs on, which gives three lines.
  const QList<int> Lines = HoldLines([](int Hold) { return Hold < 2 ? "StepOver1" : "Compile1"; });
  // The call's line, then the next statements of the main block: the
  // procedure's own statements are not held at.
  QCOMPARE(Lines, QList<int>({11, 12, 13}));
}

void TestDebug::StepIntoEntersTheCall() {
  F->Editor()->SetBreakpoint(11, true);
  const QList<int> Lines = HoldLines([](int Hold) { return Hold < 3 ? "StepInto1" : "Compile1"; });
  QCOMPARE(Lines, QList<int>({11, 5, 6, 12}));
}

void TestDebug::GutterClickTogglesABreakpoint() {
  QWidget* Gutter = F->Editor()->Gutter();
  const QRect Line12 = F->Memo1()->cursorRect(QTextCursor(F->Memo1()->document()->findBlockByNumber(12)));
  // The caret rectangle is in the coordinates of the editor's viewport, while the click needs
  // those of the gutter. Going through global coordinates keeps the height right even if the two
  // widgets start at different heights.
  const QPoint At(4, Gutter->mapFromGlobal(F->Memo1()->viewport()->mapToGlobal(Line12.center())).y());
  QTest::mouseClick(Gutter, Qt::LeftButton, {}, At);
  QCOMPARE(F->Editor()->Breakpoints(), std::vector<int>({12}));
  const QList<int> Lines = HoldLines([](int) { return "Compile1"; });
  QCOMPARE(Lines, QList<int>({12}));
  QTest::mouseClick(Gutter, Qt::LeftButton, {}, At);
  QVERIFY(F->Editor()->Breakpoints().empty());
}

void TestDebug::RunToCursorHoldsThere() {
  F->Memo1()->setTextCursor(QTextCursor(F->Memo1()->document()->findBlockByNumber(6)));
  QList<int> Lines;
  // HoldLines starts its run with Compile1Click, so this test needs a handler of its own to start
  // with RunToCursor1.
  auto C = connect(F.get(), &TMainForm::Held, F.get(), [&] {
    Lines << F->Editor()->CurrentLine();
    QTimer::singleShot(0, F.get(), [this] { Trigger(*F, "Compile1"); });
  });
  Trigger(*F, "RunToCursor1");  // F4 with no run starts one
  disconnect(C);
  QCOMPARE(Lines, QList<int>({6}));
  QCOMPARE(PaneLines(*F).last(), QStringLiteral("Successfully executed"));
}

void TestDebug::PauseHoldsARunningLoopAndStopEndsIt() {
  SetScript(*F, QStringLiteral("var I: Integer;\nbegin\n  while True do\n    I := I + 1;\nend."));
  // Neither a line number nor the -1 of no current line, so a run that was never held is told
  // apart.
  int HoldLine = -2;
  QString Counter;
  // Set before the run starts, since Compile1Click does not return while the endless loop runs.
  // The delay leaves time for at least one pass, which the check that the counter is above 0
  // needs.
  QTimer::singleShot(40, F.get(), [this] { Trigger(*F, "Pause1"); });
  auto C = connect(F.get(), &TMainForm::Held, F.get(), [&] {
    HoldLine = F->Editor()->CurrentLine();
    Counter = ValueAt(*F, {"Globals", "I"});
    QTimer::singleShot(0, F.get(), [this] { Trigger(*F, "Stop1"); });
  });
  F->Compile1Click();
  disconnect(C);
  // The pause can land on either line of the loop: the condition at 2 or the assignment at 3.
  QVERIFY(HoldLine == 2 || HoldLine == 3);
  QVERIFY2(Counter.toInt() > 0, qPrintable(Counter));
  QCOMPARE(PaneLines(*F), QStringList({"Succesfully compiled", "Successfully executed"}));
  QVERIFY(!F->Running());
}

void TestDebug::BreakpointSetDuringTheHoldIsHit() {
  F->Editor()->SetBreakpoint(9, true);
  QList<int> Lines;
  auto C = connect(F.get(), &TMainForm::Held, F.get(), [&] {
    Lines << F->Editor()->CurrentLine();
    // Only the first hold moves the breakpoint, from 9 to 13. The second hold then proves that a
    // run already under way takes up the change.
    if (Lines.size() == 1) {
      F->Editor()->SetBreakpoint(9, false);
      F->Editor()->SetBreakpoint(13, true);
    }
    QTimer::singleShot(0, F.get(), [this] { Trigger(*F, "Compile1"); });
  });
  F->Compile1Click();
  disconnect(C);
  QCOMPARE(Lines, QList<int>({9, 13}));
}

// Creates the QApplication that the widgets need and runs the test slots. The moc output is
// included after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestDebug)
#include "test_debug.moc"
