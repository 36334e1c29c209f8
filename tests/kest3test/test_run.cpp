// Compile, run, time, stop and disassemble, read from the message pane as a
// person would.
#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "apps/kest3test/disasmwindow.h"
#include "apps/kest3test/mainform.h"
#include "apps/kest3test/scripteditor.h"
#include "exec/kest_errors.h"
#include "foundation/codepage.h"
#include "hostlib/qt/kest_stdctrls.h"
#include "modal_driver.h"

using namespace kest;

namespace {

// Drives the compiler's main window through its menu actions and keys, then checks the message
// pane, caret, marked error line and window state. Each test function, and each data row, gets a
// fresh form from init. A script goes in through SetScript, a run starts with Compile1Click or a
// menu action, and PaneLines reads the report back. The call that starts a run returns only once
// the run has ended, so whatever must happen during the run or inside a dialog is queued
// beforehand, with a timer or a modal handler.
QString ErrorText(TKeException Code, const char* Param = "") {
  return QString::fromStdString(Cp1251ToUtf8(ErrorToString(Code, Param)));
}

// Finds the action by object name, so renaming one in the form breaks the tests that use it.
// QVERIFY2 returns from this helper only: when the action is missing the failure is recorded, but
// the calling test carries on with its next statement.
void Trigger(TMainForm& F, const char* Action) {
  QAction* A = F.findChild<QAction*>(QLatin1String(Action));
  QVERIFY2(A, Action);
  A->trigger();
}

}  // namespace

class TestRun : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    F = std::make_unique<TMainForm>();
    F->show();
  }
  // Handlers still waiting for a dialog are dropped before the form goes. Otherwise one armed by a
  // test whose dialog never appeared could answer a dialog of the next test.
  void cleanup() {
    CancelModalAnswers();
    F.reset();
  }

  void MenusHaveTheirCaptionsAndShortcuts();
  void ThreeWritelnsBetweenTheTwoLines();
  void PaneReports_data();
  void PaneReports();
  void F9TypedIntoTheEditorRuns();
  void CompileErrorPutsTheCaretOnTheCharacter();
  void RuntimeErrorMarksTheFailingLine();
  void StopEndsAnEndlessLoop();
  void CompileIsRefusedWhileRunning();
  void TimerLineFollowsTheRun();
  void DisassemblyWindowShowsTheListing();
  void DisassemblyOfABrokenScriptOpensNoWindow();
  void ReadlnAsksInTheInputBox();
  void ClosingDuringARunStopsIt();
  void MemosAreHostObjectsWithoutHandlersAfterARun();
  void ScriptHandlerOnTheEditorIsGoneAfterTheRun();
  void ScriptClosingTheFormEndsTheRunAndAsks();

 private:
  // Null between tests. Timers in the tests use this form as their context object, so a timer that
  // has not fired dies with the form instead of running against a destroyed one.
  std::unique_ptr<TMainForm> F;
};

void TestRun::MenusHaveTheirCaptionsAndShortcuts() {
  // An empty Key is a check too: it is compared with the action's shortcut, so an item that gains
  // a shortcut fails just like one that loses it.
  const struct {
    const char* Name;
    const char* Caption;
    QKeySequence Key;
  } Items[] = {
      {"New1", "&New", {}},
      {"Open1", "&Open...", {}},
      {"Save1", "&Save", {}},
      {"SaveAs1", "Save &As...", {}},
      {"Exit1", "E&xit", {}},
      {"Compile1", "&Compile", QKeySequence(Qt::Key_F9)},
      {"CompilewithTimer1", "Compile with &Timer", {}},
      {"Stop1", "&Stop", QKeySequence(Qt::CTRL | Qt::Key_F2)},
      {"CompileandDisassemble1", "Compile and &Disassemble", {}},
      {"ToggleBreakpoint1", "Toggle &Breakpoint", QKeySequence(Qt::Key_F5)},
      {"StepInto1", "Step &Into", QKeySequence(Qt::Key_F7)},
      {"StepOver1", "Step &Over", QKeySequence(Qt::Key_F8)},
      {"RunToCursor1", "Run to &Cursor", QKeySequence(Qt::Key_F4)},
      {"Pause1", "&Pause", {}},
  };
  for (const auto& I : Items) {
    QAction* A = F->findChild<QAction*>(QLatin1String(I.Name));
    QVERIFY2(A, I.Name);
    QCOMPARE(A->text(), QString::fromLatin1(I.Caption));
    QCOMPARE(A->shortcut(), I.Key);
  }
  // A new form starts with this skeleton program and counts as unchanged.
  QCOMPARE(F->Memo1()->toPlainText(), QStringLiteral("Program LumoTest;\nBegin\nEnd."));
  QVERIFY(!F->Changed());
  QVERIFY(F->Memo2()->isReadOnly());
}

void TestRun::ThreeWritelnsBetweenTheTwoLines() {
  SetScript(*F, QStringLiteral("begin\n  Writeln('one');\n  Writeln('два');\n  Writeln('three');\nend."));
  F->Compile1Click();
  QCOMPARE(PaneLines(*F), QStringList({"Succesfully compiled", "one", "два", "three", "Successfully executed"}));
  QVERIFY(!F->Running());
}

void TestRun::PaneReports_data() {
  QTest::addColumn<QString>("Script");
  QTest::addColumn<QStringList>("Lines");  // exact lines, or a regular expression after "~"
  // A hint does not stop the build: the unused X is reported between the two success lines and the
  // script still runs.
  QTest::newRow("hint after the compiled line")
      << "var X: Integer;\nbegin\nend."
      << QStringList({"Succesfully compiled", "~^\\[Hint\\] : .*'X'", "Successfully executed"});
  // The message text is escaped because it goes into a regular expression. The number after "in"
  // is the procedure, 0 being the main block, and the position is left open as \d+.
  QTest::newRow("division by zero in main")
      << "var A, B: Integer;\nbegin\n  B := 0;\n  A := 1 div B;\nend."
      << QStringList(
             {"Succesfully compiled",
              "~^\\[Runtime Error\\] : " + QRegularExpression::escape(ErrorText(ErDivideByZero)) + " in 0 at \\d+$"});
  QTest::newRow("unknown unit") << "uses Foo;\nbegin\nend."
                                << QStringList({"Failed when compiling", "~^\\[Error\\] : "});
  QTest::newRow("system named again") << "uses System;\nbegin\n  Writeln('ok');\nend."
                                      << QStringList({"Succesfully compiled", "ok", "Successfully executed"});
  // Comparing with large finite bounds keeps the row independent of how an infinity would be
  // printed.
  QTest::newRow("float constants")
      << "var E: Extended;\nbegin\n  E := Infinity;\n  if E > 1000000.0 then Writeln('inf');\n  E := NegInfinity;\n  "
         "if E < -1000000.0 then Writeln('-inf');\nend."
      << QStringList({"Succesfully compiled", "inf", "-inf", "Successfully executed"});
  // S is passed by reference and rewritten by the call: 'x' becomes "x", a space, the returned
  // text and the OK2 suffix. In the last Writeln the part after '|' is already the new S, so the
  // call has to finish before S is read for the concatenation.
  QTest::newRow("host function through the marshaller")
      << "var S, R: string;\nbegin\n  S := 'x';\n  R := ImportTest('a', -1, 2, 3, S);\n  Writeln(R);\n  Writeln(S);\n"
         "  S := '';\n  Writeln(ImportTest('', 0, 0, 0, S) + '|' + S);\nend."
      << QStringList({"Succesfully compiled", "a -1 2 3 - OK!", "x a -1 2 3 - OK! -   OK2!",
                      " 0 0 0 - OK!|  0 0 0 - OK! -   OK2!", "Successfully executed"});
  QTest::newRow("native library routine") << "function CAbs(X: Longint): Longint; external 'abs@libc.so.6 "
                                             "cdecl';\nbegin\n  Writeln(IntToStr(CAbs(-42)));\nend."
                                          << QStringList({"Succesfully compiled", "42", "Successfully executed"});
  // The library is looked up at load time, not by the compiler. The compiled line therefore comes
  // first, then an error, and no executed line.
  QTest::newRow("missing library fails to load")
      << "procedure Nope; external 'nope@libkest3-no-such-library.so cdecl';\nbegin\n  Nope;\nend."
      << QStringList({"Succesfully compiled", "~^\\[Error\\] : Could not load data: "});
  QTest::newRow("host classes")
      << "var L: TStringList;\nbegin\n  L := TStringList.Create;\n  L.Add('b');\n  L.Add('a');\n  L.Sort;\n"
         "  Writeln(L.Strings[0] + L.Strings[1]);\n  L.Free;\nend."
      << QStringList({"Succesfully compiled", "ab", "Successfully executed"});
  // The count is 2 because the pane already holds the compiled line and the added line. The number
  // itself is written afterwards.
  QTest::newRow("message pane as Memo2")
      << "begin\n  Memo2.Lines.Add('through the memo');\n  Writeln(IntToStr(Memo2.Lines.Count));\nend."
      << QStringList({"Succesfully compiled", "through the memo", "2", "Successfully executed"});
  // The script reads its own source: the first five characters of the editor text are "begin".
  QTest::newRow("editor as Memo1") << "begin\n  Writeln(Copy(Memo1.Text, 1, 5));\nend."
                                   << QStringList({"Succesfully compiled", "begin", "Successfully executed"});
  QTest::newRow("form as Self, Tag is the script's")
      << "begin\n  Self.Tag := 12345;\n  Writeln(IntToStr(Self.Tag));\n  Writeln(Self.Name);\nend."
      << QStringList({"Succesfully compiled", "12345", "MainForm", "Successfully executed"});
  QTest::newRow("the application") << "begin\n  if Application.MainForm = Self then Writeln('main');\nend."
                                   << QStringList({"Succesfully compiled", "main", "Successfully executed"});
  // Only the first ten characters of the escaped message are matched and the pattern has no end
  // anchor, so the detail that follows may vary. The two rows below work the same way.
  QTest::newRow("the message pane cannot be freed")
      << "begin\n  Memo2.Free;\nend."
      << QStringList({"Succesfully compiled",
                      "~^\\[Runtime Error\\] : " + QRegularExpression::escape(ErrorText(erCouldNotCallProc)).left(10)});
  QTest::newRow("the form cannot be released")
      << "begin\n  Self.Release;\nend."
      << QStringList({"Succesfully compiled",
                      "~^\\[Runtime Error\\] : " + QRegularExpression::escape(ErrorText(erCouldNotCallProc)).left(10)});
  QTest::newRow("the application cannot be freed")
      << "begin\n  Application.Free;\nend."
      << QStringList({"Succesfully compiled",
                      "~^\\[Runtime Error\\] : " + QRegularExpression::escape(ErrorText(erCouldNotCallProc)).left(10)});
  QTest::newRow("uncaught script exception")
      << "begin\n  RaiseException(erCustomError, 'boom');\nend."
      << QStringList({"Succesfully compiled", "~^\\[Runtime Error\\] : .*boom.* in 0 at \\d+$"});
}

void TestRun::PaneReports() {
  QFETCH(QString, Script);
  QFETCH(QStringList, Lines);
  SetScript(*F, Script);
  F->Compile1Click();
  const QStringList Got = PaneLines(*F);
  // However the run ended, the window is back to no run.
  QVERIFY(!F->Running());
  QVERIFY(!F->Memo1()->isReadOnly());
  // The sizes are compared first, so a missing or extra line fails here and the loop can index Got
  // with the positions of Lines.
  QCOMPARE(Got.size(), Lines.size());
  for (int I = 0; I < Lines.size(); ++I) {
    if (Lines[I].startsWith(QLatin1Char('~')))
      QVERIFY2(QRegularExpression(Lines[I].mid(1)).match(Got[I]).hasMatch(), qPrintable(Got[I]));
    else
      QCOMPARE(Got[I], Lines[I]);
  }
}

// Goes through real key events rather than Compile1Click, so it also covers the shortcut. A
// shortcut fires only in the active window, hence the wait before typing.
void TestRun::F9TypedIntoTheEditorRuns() {
  F->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(F.get()));
  F->Memo1()->setFocus();
  // Typing replaces the selection. Without it the new program would be mixed into the skeleton
  // text.
  F->Memo1()->selectAll();
  QTest::keyClicks(F->Memo1(), "begin Writeln('typed') end.");
  QVERIFY(F->Changed());
  QTest::keyClick(F->Memo1(), Qt::Key_F9);
  QCOMPARE(PaneLines(*F), QStringList({"Succesfully compiled", "typed", "Successfully executed"}));
}

void TestRun::CompileErrorPutsTheCaretOnTheCharacter() {
  // Windows line ends and two-byte characters before the error on its line:
  // the error's byte offset is well past the editor position.
  const QString Script = QStringLiteral("program Test; { Ошибка }\nvar s: string;\nbegin\n  s := 'Привет' + ;\nend.");
  SetScript(*F, Script);
  F->Compile1Click();
  QCOMPARE(PaneLines(*F).value(0), QStringLiteral("Failed when compiling"));
  QVERIFY(PaneLines(*F).value(1).startsWith(QLatin1String("[Error] : ")));
  // Counting back from the end, -5 is the line break before "end.", so the search finds the
  // semicolon after the '+', where an operand is missing. With CRLF, three line breaks and twelve
  // two-byte letters put the byte offset 15 past this editor position.
  QCOMPARE(F->Memo1()->textCursor().position(), static_cast<int>(Script.lastIndexOf(QLatin1Char(';'), -5)));
  // Lines count from 0, so 3 is the fourth line, the assignment.
  QCOMPARE(F->Editor()->ErrorLine(), 3);
}

void TestRun::RuntimeErrorMarksTheFailingLine() {
  const QString Script = QStringLiteral(
      "var A: array of Integer;\nprocedure P;\nbegin\n  Writeln('до');\n  A[5] := 1;\nend;\nbegin\n  P;\nend.");
  SetScript(*F, Script);
  F->Compile1Click();
  QVERIFY2(PaneLines(*F).value(2).startsWith(QLatin1String("[Runtime Error] : ")), qPrintable(PaneLines(*F).join('|')));
  QVERIFY(PaneLines(*F).value(2).contains(QLatin1String(" in 1 at ")));
  QCOMPARE(F->Editor()->ErrorLine(), 4);
  QCOMPARE(F->Memo1()->textCursor().position(), static_cast<int>(Script.indexOf(QLatin1String("A[5]"))));
}

void TestRun::StopEndsAnEndlessLoop() {
  SetScript(*F, QStringLiteral("var I: Integer;\nbegin\n  while True do I := I + 1;\nend."));
  bool SawRunning = false;
  // The timer can fire only because a running script lets events through. Capturing locals by
  // reference is fine here, since Compile1Click does not return before the run is over.
  QTimer::singleShot(50, F.get(), [&] {
    SawRunning = F->Running();
    QVERIFY(F->Memo1()->isReadOnly());
    Trigger(*F, "Stop1");
  });
  F->Compile1Click();
  QVERIFY(SawRunning);
  QVERIFY(!F->Running());
  QVERIFY(!F->Memo1()->isReadOnly());
  // A stopped run is not an error: it ends with the same line as one that finished by itself.
  QCOMPARE(PaneLines(*F), QStringList({"Succesfully compiled", "Successfully executed"}));
}

void TestRun::CompileIsRefusedWhileRunning() {
  SetScript(*F, QStringLiteral("begin\n  Writeln('once');\n  while True do ;\nend."));
  // Each attempt to start something else is made from inside the run, and Stop comes last because
  // it ends the endless loop.
  QTimer::singleShot(30, F.get(), [&] {
    Trigger(*F, "Compile1");
    Trigger(*F, "CompilewithTimer1");
    Trigger(*F, "CompileandDisassemble1");
    F->New1Click();
    Trigger(*F, "Stop1");
  });
  F->Compile1Click();
  // A second run would have added lines to the pane, and New would have replaced the script, which
  // the next check rules out.
  QCOMPARE(PaneLines(*F), QStringList({"Succesfully compiled", "once", "Successfully executed"}));
  QVERIFY(F->Memo1()->toPlainText().contains(QLatin1String("once")));
}

// S starts at zero, and 1 + 2 + ... + 1000 = 1000 * 1001 / 2 = 500500. The time comes as a fourth
// line after the usual report, and its pattern allows an exponent such as 1e-05.
void TestRun::TimerLineFollowsTheRun() {
  SetScript(*F, QStringLiteral(
                    "var I, S: Integer;\nbegin\n  for I := 1 to 1000 do S := S + I;\n  Writeln(IntToStr(S));\nend."));
  Trigger(*F, "CompilewithTimer1");
  const QStringList Lines = PaneLines(*F);
  QCOMPARE(Lines.mid(0, 3), QStringList({"Succesfully compiled", "500500", "Successfully executed"}));
  QVERIFY2(QRegularExpression(QStringLiteral("^Time: [0-9.e-]+ sec$")).match(Lines.value(3)).hasMatch(),
           qPrintable(Lines.value(3)));
  QCOMPARE(Lines.size(), 4);
}

void TestRun::DisassemblyWindowShowsTheListing() {
  SetScript(*F, QStringLiteral("var G: Integer;\nbegin\n  G := 5;\n  Writeln('x');\nend."));
  QString Listing, Title;
  // Armed before the action is triggered, because the window is modal and Trigger returns only
  // after it has closed. The texts are copied out first, then the button closes the window.
  OnNextModal([&](QWidget* W) {
    auto* D = qobject_cast<Tdwin*>(W);
    QVERIFY(D);
    Title = D->windowTitle();
    Listing = D->Memo1->toPlainText();
    D->Button1->click();
  });
  Trigger(*F, "CompileandDisassemble1");
  QCOMPARE(Title, QStringLiteral("Disassemble Window"));
  QVERIFY2(Listing.startsWith(QLatin1String("[TYPES]\nType [0]: ")), qPrintable(Listing));
  QVERIFY(Listing.contains(QLatin1String("\n[VARS]\nVar [0]: ")));
  QVERIFY(Listing.contains(QLatin1String("External: WRITELN")));
  QVERIFY(Listing.contains(QRegularExpression(QStringLiteral("\\] ASSIGN GlobalVar\\[\\d+\\], \\[5\\]"))));
  // A carriage return here would mean the listing's line ends were not turned into editor line
  // breaks.
  QVERIFY(!Listing.contains(QLatin1Char('\r')));
  // The script is compiled but not run: 'x' is not in the pane and there is no executed line.
  QCOMPARE(PaneLines(*F), QStringList({"Succesfully compiled"}));
  QVERIFY(!F->DisasmWindow()->isVisible());
}

void TestRun::DisassemblyOfABrokenScriptOpensNoWindow() {
  SetScript(*F, QStringLiteral("begin\n  X := ;\nend."));
  bool Opened = false;
  // Expected not to be called. If a window does open, closing it keeps the test from hanging, and
  // the flag reports it.
  OnNextModal([&](QWidget* W) {
    Opened = true;
    W->close();
  });
  Trigger(*F, "CompileandDisassemble1");
  // Gives the event loop time to show a window that was opened late, which an immediate check
  // would miss.
  QTest::qWait(30);
  QVERIFY(!Opened);
  QCOMPARE(PaneLines(*F).value(0), QStringLiteral("Failed when compiling"));
  QVERIFY(PaneLines(*F).value(1).startsWith(QLatin1String("[Error] : ")));
}

// One script asks twice, to cover both ways out of the input box: the first is accepted with a
// text, the second cancelled.
void TestRun::ReadlnAsksInTheInputBox() {
  SetScript(*F, QStringLiteral("var S: string;\nbegin\n  S := Readln('Your name?');\n  Writeln('Hi ' + S);\n"
                               "  S := Readln('Again?');\n  Writeln('[' + S + ']');\nend."));
  QString Prompt, Title;
  OnNextModal([&](QWidget* W) {
    auto* D = qobject_cast<QInputDialog*>(W);
    QVERIFY(D);
    Prompt = D->labelText();
    Title = D->windowTitle();
    D->setTextValue(QStringLiteral("Вера"));
    D->accept();
    // A handler serves a single dialog, so the one for the second question is armed from within
    // the first. Cancelling makes Readln return an empty string: S held "Вера" before, yet the
    // script prints "[]".
    OnNextModal([](QWidget* Next) { qobject_cast<QDialog*>(Next)->reject(); });
  });
  F->Compile1Click();
  QCOMPARE(Prompt, QStringLiteral("Your name?"));
  QCOMPARE(Title, F->windowTitle());  // the main form's caption
  QCOMPARE(PaneLines(*F), QStringList({"Succesfully compiled", "Hi Вера", "[]", "Successfully executed"}));
}

// The close request arrives in the middle of an endless loop. The run must end, the save question
// gets its No, and the window goes. The form object itself is still owned by the test, so its pane
// can be read afterwards.
void TestRun::ClosingDuringARunStopsIt() {
  SetScript(*F, QStringLiteral("begin\n  while True do ;\nend."));
  QTimer::singleShot(30, F.get(), [&] { F->close(); });
  AnswerNextMessageBox(QMessageBox::No);  // the changed text is not saved
  F->Compile1Click();
  QVERIFY(!F->Running());
  QVERIFY(!F->isVisible());
  QCOMPARE(PaneLines(*F).last(), QStringLiteral("Successfully executed"));
}

void TestRun::MemosAreHostObjectsWithoutHandlersAfterARun() {
  QCOMPARE(QString::fromStdString(F->HostMemo1()->ClassType()->Name()), QStringLiteral("TMemo"));
  QCOMPARE(qobject_cast<QPlainTextEdit*>(F->HostMemo1()->Widget()), F->Memo1());
  QCOMPARE(qobject_cast<QPlainTextEdit*>(F->HostMemo2()->Widget()), F->Memo2());
  QVERIFY(F->HostMemo2()->ReadOnly());
  // A handler left on a memo by a run (as a script's Memo1.OnChange := ...
  // would leave it) is gone once the run's executor is.
  const TPropInfo* OnChange = F->HostMemo1()->ClassType()->FindProp("OnChange");
  QVERIFY(OnChange && OnChange->IsMethod());
  // Only its address is used, to give the method two non-null pointers so that it counts as
  // assigned.
  static int Dummy;
  bool SetDuringRun = false;
  // A zero timer fires at the next event processing. SetDuringRun proves that this was inside the
  // run, since a handler set before or after it would test nothing.
  QTimer::singleShot(0, F.get(), [&] {
    SetDuringRun = F->Running();
    OnChange->SetMethod(F->HostMemo1(), TMethod{&Dummy, &Dummy});
  });
  SetScript(*F, QStringLiteral("var I: Integer;\nbegin\n  for I := 1 to 200 do ;\nend."));
  F->Compile1Click();
  QVERIFY(SetDuringRun);
  QCOMPARE(PaneLines(*F).last(), QStringLiteral("Successfully executed"));
  QVERIFY(!OnChange->GetMethod(F->HostMemo1()).Assigned());
}

// The handler works while the script runs: adding one line to the editor writes 'changed' once.
// Afterwards it must be unassigned, because its code lived in that run's executor.
void TestRun::ScriptHandlerOnTheEditorIsGoneAfterTheRun() {
  SetScript(*F, QStringLiteral("procedure Changed(Sender: TObject);\nbegin\n  Writeln('changed');\nend;\n"
                               "begin\n  Memo1.OnChange := @Changed;\n  Memo1.Lines.Add('{ added }');\nend."));
  F->Compile1Click();
  QCOMPARE(PaneLines(*F), QStringList({"Succesfully compiled", "changed", "Successfully executed"}));
  const TPropInfo* OnChange = F->HostMemo1()->ClassType()->FindProp("OnChange");
  QVERIFY(!OnChange->GetMethod(F->HostMemo1()).Assigned());
  // Typing now reaches no freed executor.
  F->Memo1()->appendPlainText(QStringLiteral("{ typed }"));
  // Still three lines: a handler left behind would have reported the typed text as a fourth.
  QCOMPARE(PaneLines(*F).size(), 3);
  QVERIFY(F->Changed());
}

// The endless loop after Self.Close shows that closing ends the run, as the script would not stop
// otherwise. The unsaved text then raises the save question, where Cancel keeps the window and No
// lets it go.
void TestRun::ScriptClosingTheFormEndsTheRunAndAsks() {
  SetScript(*F, QStringLiteral("var I: Integer;\nbegin\n  Self.Close;\n  while True do I := I + 1;\nend."));
  QString Question;
  AnswerNextMessageBox(QMessageBox::Cancel, &Question);
  F->Compile1Click();
  QCOMPARE(Question, QStringLiteral("File is not saved, save now?"));
  QVERIFY(!F->Running());
  QVERIFY(F->Window()->isVisible());  // Cancel keeps the window
  QCOMPARE(PaneLines(*F).last(), QStringLiteral("Successfully executed"));
  // Self.Hide in a script that ends by itself: the same question.
  SetScript(*F, QStringLiteral("begin\n  Self.Hide;\nend."));
  // Cleared so that the question from the first half cannot satisfy the second check.
  Question.clear();
  AnswerNextMessageBox(QMessageBox::No, &Question);
  F->Compile1Click();
  QCOMPARE(Question, QStringLiteral("File is not saved, save now?"));
  QVERIFY(!F->Window()->isVisible());
}

// Supplies main with an application object that can show widgets. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestRun)
#include "test_run.moc"
