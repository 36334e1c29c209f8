// The component demo's form driven as a person would: the editor's script,
// Program > Compile, the lines of the output pane, the caret.
#include <QApplication>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest/QtTest>

#include <string>
#include <vector>

#include "apps/compdemo/form1.h"
#include "hostlib/qt/kest_qtapp.h"

using namespace kest;

namespace {

// The strings are copied into a new vector, so a result kept by a test does not change when a
// later run rewrites the memo.
std::vector<std::string> Lines(TStrings* S) {
  std::vector<std::string> Out;
  for (int32_t I = 0; I < S->Count(); ++I) Out.push_back(S->Get(I));
  return Out;
}

// Puts a line feed after each entry, so {"a", "b"} becomes "a\nb\n". Comparing two joined texts
// instead of two vectors lets a failing check print the whole pane at once.
QString Joined(const std::vector<std::string>& L) {
  QString Out;
  for (const std::string& S : L) Out += QString::fromStdString(S) + "\n";
  return Out;
}

// The editor's caret as Qt counts it (characters).
int CaretChars(TMemo* Memo) {
  // The cast gives null when the memo's widget is not a QPlainTextEdit. The -1 returned then
  // matches no real caret position, so a comparison fails instead of crashing.
  auto* Edit = qobject_cast<QPlainTextEdit*>(Memo->Widget());
  return Edit ? Edit->textCursor().position() : -1;
}

}  // namespace

// QtTest calls init and cleanup around each test slot, and around each row of a data-driven one,
// so a script that damages the form cannot disturb the next test. The slots share nothing but the
// global Form1. A click on Compile1 returns only when the script has ended, so the pane can be
// read straight after it. Whatever must happen during a run has to be queued with a timer
// beforehand.
class CompDemoTest : public QObject {
  Q_OBJECT

 private:
  // Puts Script into the editor, chooses Program > Compile and answers the
  // output pane's lines.
  std::vector<std::string> Run(const std::string& Script) {
    Form1->Memo1->Lines()->SetText(Script);
    Form1->Compile1->Click();
    // A missing output pane gives an empty vector, so callers check the size before they index
    // from the end.
    return Form1->Memo2 ? Lines(Form1->Memo2->Lines()) : std::vector<std::string>{};
  }

 private slots:
  void init() {
    Form1 = new TForm1(ApplicationObject());
    Form1->Show();
  }
  void cleanup() {
    delete Form1;
    // The test never sets Form1 to null itself: deleting the form has to clear the global pointer.
    QVERIFY(Form1 == nullptr);
    FlushDeferredDeletes();
  }

  void formHasItsParts() {
    // Both plug-ins must be attached to the very engine that Compile uses, or their declarations
    // would not reach the scripts.
    QCOMPARE(Form1->Kest3DllPlugin1->CompExec(), Form1->Kest3CompExec1);
    QCOMPARE(Form1->Kest3ClassesPlugin1->CompExec(), Form1->Kest3CompExec1);
    QCOMPARE(Form1->Menu(), Form1->MainMenu1);
    QCOMPARE(Form1->Compile1->Parent(), Form1->Program1);
    QCOMPARE(QString::fromStdString(Form1->Compile1->ShortCut()), QString("F9"));
    QVERIFY(Form1->Memo2->ReadOnly());
    QVERIFY(Form1->Splitter1->Neighbour() == Form1->Memo2);
    QCOMPARE(Form1->ClassName(), "TForm1");
  }

  void defaultScriptRuns() {
    // No text is set first, so this runs the script the form itself brings along.
    Form1->Compile1->Click();
    const auto Out = Lines(Form1->Memo2->Lines());
    QVERIFY2(!Out.empty() && Out.back() == "Succesfully executed", qPrintable(Joined(Out)));
  }

  void menuActionCompiles() {
    Form1->Memo1->Lines()->SetText("begin Writeln('from the menu'); end.");
    // Triggers the Qt action instead of calling Click, which also tests the link from the action
    // to the component's handler.
    Form1->Compile1->Action()->trigger();
    const auto Out = Lines(Form1->Memo2->Lines());
    // The pane ends with the status line, so the script's last output is the entry before it. The
    // size test comes first because size() - 2 would wrap around on a shorter pane.
    QVERIFY2(Out.size() >= 2 && Out[Out.size() - 2] == "from the menu", qPrintable(Joined(Out)));
  }

  void f9CompilesFromTheKeyboard() {
    Form1->Memo1->Lines()->SetText("begin Writeln('from F9'); end.");
    Form1->Widget()->activateWindow();
    // A shortcut is matched only in the active window, and activation is asynchronous. Without the
    // wait the key could arrive too early and do nothing.
    QVERIFY(QTest::qWaitForWindowActive(Form1->Widget()));
    QTest::keyClick(Form1->Widget(), Qt::Key_F9);
    const auto Out = Lines(Form1->Memo2->Lines());
    QVERIFY2(Out.size() >= 2 && Out[Out.size() - 2] == "from F9", qPrintable(Joined(Out)));
  }

  void classGroupsReachTheForm() {
    const auto Out =
        Run("var B: TButton; L: TStringList;\n"
            "begin\n"
            "  Self.Caption := 'Changed by the script';\n"
            "  B := TButton.Create(Self);\n"
            "  B.Parent := Self;\n"
            "  B.Caption := 'Made by the script';\n"
            "  L := TStringList.Create;\n"
            "  L.Add(Application.Title);\n"
            "  Writeln(IntToStr(L.Count) + ' ' + B.Caption);\n"
            "  L.Free;\n"
            "end.");
    QVERIFY2(Out.size() >= 2 && Out.back() == "Succesfully executed", qPrintable(Joined(Out)));
    QCOMPARE(Out[Out.size() - 2], std::string("1 Made by the script"));
    QCOMPARE(QString::fromStdString(Form1->Text()), QString("Changed by the script"));
    // The button belongs to the form and dies with it (cleanup).
    bool Found = false;
    // The script frees L but not B, so the button must still be among the components of its owner,
    // the form.
    for (int32_t I = 0; I < Form1->ComponentCount(); ++I)
      if (std::string(Form1->Components(I)->ClassName()) == "TButton") Found = true;
    QVERIFY(Found);
  }

  void emptyScriptFailsToCompile() {
    const auto Out = Run("");
    QVERIFY2(Out.size() >= 3, qPrintable(Joined(Out)));
    QCOMPARE(Out.front(), std::string("Compiling"));
    // Checks that each line between the first and the last begins with the prefix. With three
    // lines only I = 1 is looked at. Writing I + 1 < size() avoids subtracting from an unsigned
    // size.
    for (size_t I = 1; I + 1 < Out.size(); ++I) QVERIFY(Out[I].rfind("Compiler: ", 0) == 0);
    QVERIFY(Out[1].find("[Error]") != std::string::npos);
    QCOMPARE(Out.back(), std::string("Compiling failed"));
  }

  void writelnShowsHintsAndItsLine() {
    const auto Out = Run("begin Writeln('a'); end.");
    // The whole pane is compared, so the order of the hints counts as well as their text. This
    // script uses none of the four host variables, hence one hint for each.
    const std::vector<std::string> Expected = {
        "Compiling",
        "Compiler: [Hint] : Переменная 'APPLICATION' нигде не используется",
        "Compiler: [Hint] : Переменная 'SELF' нигде не используется",
        "Compiler: [Hint] : Переменная 'MEMO1' нигде не используется",
        "Compiler: [Hint] : Переменная 'MEMO2' нигде не используется",
        "Compiled succesfully",
        "a",
        "Succesfully executed",
    };
    QCOMPARE(Joined(Out), Joined(Expected));
  }

  void unitNamesAreRefused() {
    const std::string Script = "program P;\nuses Foo;\nbegin end.";
    const auto Out = Run(Script);
    QCOMPARE(Joined(Out),
             Joined({"Compiling", "Compiler: [Error] : Неизвестный идентификатор 'FOO'", "Compiling failed"}));
    // The caret stands at the error (on the uses clause's line).
    const int Caret = CaretChars(Form1->Memo1);
    // The search for the semicolon starts at 11, where "uses" begins, to skip the one at 9 that
    // ends the program line. The caret may therefore stand from 11 to 19. The script is plain
    // ASCII, so byte offsets and character positions agree.
    QVERIFY2(Caret >= static_cast<int>(Script.find("uses")) && Caret <= static_cast<int>(Script.find(';', 11)),
             qPrintable(QString::number(Caret)));
  }

  void usesSystemCompilesOnce() {
    const auto Out = Run("uses System;\nbegin Memo1.Lines.Add('once'); Writeln('ran'); end.");
    QVERIFY2(!Out.empty() && Out.back() == "Succesfully executed", qPrintable(Joined(Out)));
    // The script appends to the editor that holds its own source, so the added text must be the
    // editor's last line.
    QCOMPARE(Form1->Memo1->Lines()->Get(Form1->Memo1->Lines()->Count() - 1), std::string("once"));
  }

  void memo1LinesAddWritesIntoTheEditor() {
    const auto Out = Run("begin\n  Memo1.Lines.Add('x');\nend.");
    QVERIFY2(!Out.empty() && Out.back() == "Succesfully executed", qPrintable(Joined(Out)));
    // Comparing the complete editor shows that the source lines stay as they were and that "x" was
    // added exactly once.
    QCOMPARE(Joined(Lines(Form1->Memo1->Lines())), Joined({"begin", "  Memo1.Lines.Add('x');", "end.", "x"}));
  }

  void importTestTexts() {
    // ImportTest both returns a text and changes S. The first Writeln prints the result, the
    // second the new S, which starts with the old value "five".
    const auto Out =
        Run("var S: string;\n"
            "begin\n"
            "  S := 'five';\n"
            "  Writeln(ImportTest('one', 2, 3, 4, S));\n"
            "  Writeln(S);\n"
            "end.");
    QVERIFY2(Out.size() >= 4, qPrintable(Joined(Out)));
    QCOMPARE(Out[Out.size() - 3], std::string("one 2 3 4 - OK!"));
    QCOMPARE(Out[Out.size() - 2], std::string("five one 2 3 4 - OK! -   OK2!"));
  }

  void scriptOutputInEitherEncoding() {
    // Valid UTF-8 passes; other bytes are read as Windows-1251.
    const auto Out = Run("begin Writeln('héllo'); Writeln(#207#240#232#226#229#242); end.");
    QVERIFY2(Out.size() >= 3, qPrintable(Joined(Out)));
    QCOMPARE(Out[Out.size() - 3], std::string("héllo"));
    QCOMPARE(Out[Out.size() - 2], std::string("Привет"));
  }

  void runTimeErrorPlacesTheCaret() {
    // The non-ASCII text stands before the failing statement on purpose: it takes 12 more bytes
    // than characters, so the two ways of counting differ from there on.
    const std::string Script =
        "var Z: Integer;\n"
        "begin\n"
        "  Writeln('ünïcödé – строка');\n"
        "  Z := 0;\n"
        "  Z := 10 div Z;\n"
        "  Writeln('not reached');\n"
        "end.";
    const auto Out = Run(Script);
    QVERIFY2(Out.size() >= 2, qPrintable(Joined(Out)));
    QCOMPARE(Out[Out.size() - 2], std::string("ünïcödé – строка"));
    // The procedure number and code position are asked of the engine after the run, so the test
    // does not depend on how the module's code is laid out.
    const std::string Expected = "Деление на ноль at " + std::to_string(Form1->Kest3CompExec1->Exec()->MainProc()) +
                                 "." + std::to_string(Form1->Kest3CompExec1->ErrorCodePos());
    QCOMPARE(Out.back(), Expected);
    // The caret at the failing statement, counted in characters.
    const QString Text = QString::fromStdString(Script);
    QCOMPARE(CaretChars(Form1->Memo1), static_cast<int>(Text.indexOf("Z := 10 div Z")));
    // SelStart counts bytes where the Qt caret counts characters: the statement is at character 65
    // but at byte 77.
    QCOMPARE(Form1->Memo1->SelStart(), static_cast<int32_t>(Script.find("Z := 10 div Z")));
  }

  void loadFailureIsShown() {
    const auto Out =
        Run("function Nope: Integer; external 'nope@libkest3-no-such-library.so.9 cdecl';\n"
            "begin Writeln(IntToStr(Nope)); end.");
    QVERIFY2(Out.size() >= 2, qPrintable(Joined(Out)));
    // The library is not needed for compiling. The failure comes afterwards, and its message takes
    // the place of the success line.
    QCOMPARE(Out[Out.size() - 2], std::string("Compiled succesfully"));
    QVERIFY2(Out.back().find("libkest3-no-such-library.so.9") != std::string::npos, Out.back().c_str());
  }

  void readlnAsksThroughTheInputBox() {
    // Run blocks while the input box is open, so the answer must be queued before it. The timer
    // fires once events are processed, finds the visible dialog and accepts it, which lets the
    // script go on.
    QTimer::singleShot(0, [] {
      for (QWidget* W : QApplication::topLevelWidgets())
        if (auto* D = qobject_cast<QInputDialog*>(W); D && D->isVisible()) {
          QCOMPARE(D->windowTitle(), QString("Your name?"));
          D->setTextValue("Ada");
          D->accept();
        }
    });
    const auto Out = Run("begin Writeln('got ' + Readln('Your name?')); end.");
    QVERIFY2(Out.size() >= 2, qPrintable(Joined(Out)));
    QCOMPARE(Out[Out.size() - 2], std::string("got Ada"));
  }

  void compileIsIgnoredDuringARun() {
    // The command arrives while the script lets events through.
    QTimer::singleShot(0, [] { Form1->Compile1->Click(); });
    const auto Out =
        Run("var I: Integer;\n"
            "begin\n"
            "  for I := 1 to 20 do Application.ProcessMessages;\n"
            "  Writeln('done');\n"
            "end.");
    QVERIFY2(Out.size() >= 2, qPrintable(Joined(Out)));
    QCOMPARE(Out.back(), std::string("Succesfully executed"));
    QCOMPARE(Out[Out.size() - 2], std::string("done"));
    // A second command that was let in would compile again. One "Compiling" together with "done"
    // shows that the first run went through undisturbed.
    QCOMPARE(std::count(Out.begin(), Out.end(), std::string("Compiling")), 1);
  }

  void closingTheWindowStopsTheScript() {
    // The script loops forever, so Run can return only because closing the window stops it. The
    // delay lets the loop get going first.
    QTimer::singleShot(20, [] { Form1->Close(); });
    const auto Out = Run("begin while True do Application.ProcessMessages; end.");
    QVERIFY2(!Out.empty(), "the run returned");
    // Form1 is still used here and deleted in cleanup, so closing must not destroy the form.
    QVERIFY(!Form1->Kest3CompExec1->Running());
  }

  // The form, its memos, the application and the engine stay: each attempt
  // fails as a run-time error on its line, and the next command runs.
  void theFormsOwnObjectsCannotBeFreed_data() {
    QTest::addColumn<QString>("Call");
    QTest::newRow("the form") << "Self.Free";
    QTest::newRow("the form released") << "Self.Release";
    QTest::newRow("the form's components") << "Self.DestroyComponents";
    QTest::newRow("the editor") << "Memo1.Free";
    QTest::newRow("the output pane") << "Memo2.Free";
    // The index is the engine's place in the form's component list. Adding or reordering
    // components in the form means adjusting these numbers, here and in the other data table.
    QTest::newRow("the engine") << "Self.Components[3].Free";
    QTest::newRow("the engine taken from the form") << "Self.RemoveComponent(Self.Components[3])";
    QTest::newRow("the application") << "Application.Free";
  }
  void theFormsOwnObjectsCannotBeFreed() {
    QFETCH(QString, Call);
    const std::string Script = "begin\n  Writeln('before');\n  " + Call.toStdString() + ";\n  Writeln('after');\nend.";
    const auto Out = Run(Script);
    QVERIFY(Form1 && Form1->Memo1 && Form1->Memo2 && Form1->Kest3CompExec1);
    QVERIFY2(Out.size() >= 2 && Out[Out.size() - 2] == "before", qPrintable(Joined(Out)));
    // A run-time error is shown as its message, " at " and the code position. With "before" as the
    // line above it, this also proves that "after" was never printed.
    QVERIFY2(Out.back().rfind(" at ") != std::string::npos, Out.back().c_str());
    // The failing call stands on a line of its own, at offset 29 in each row, and the selection
    // must start exactly there.
    QCOMPARE(Form1->Memo1->SelStart(), static_cast<int32_t>(Script.find(Call.toStdString())));
    QCOMPARE(Form1->Kest3CompExec1->Owner(), Form1);
    // Gives a deletion that was merely postponed, as Release might do, the chance to happen before
    // the form is used again.
    FlushDeferredDeletes();
    // The refusal is an ordinary script exception: try/except catches it and the script ends
    // successfully.
    const auto Again = Run("begin try Self.Free; except Writeln('kept'); end; end.");
    QVERIFY2(Again.size() >= 2 && Again[Again.size() - 2] == "kept", qPrintable(Joined(Again)));
    QCOMPARE(Again.back(), std::string("Succesfully executed"));
  }

  // What the form does not hand over as its own a script may free, even the
  // menu command that runs it: the form forgets it.
  void aScriptMayFreeTheFormsOtherParts_data() {
    QTest::addColumn<int>("Index");
    QTest::newRow("the splitter") << 2;
    QTest::newRow("the DLL plug-in") << 4;
    QTest::newRow("the class plug-in") << 5;
    QTest::newRow("the menu") << 6;
    QTest::newRow("the menu command") << 8;
  }
  void aScriptMayFreeTheFormsOtherParts() {
    QFETCH(int, Index);
    // Fetched before the run, since the part is gone afterwards. From then on the pointer is only
    // handed to IsLiveObject and never dereferenced.
    TComponent* Part = Form1->Components(Index);
    const auto Out = Run("begin Self.Components[" + std::to_string(Index) + "].Free; Writeln('gone'); end.");
    QVERIFY2(Out.size() >= 2 && Out[Out.size() - 2] == "gone", qPrintable(Joined(Out)));
    QVERIFY(!IsLiveObject(Part));
    // The limit is an upper bound, not an exact count, so a part that takes others along with it
    // passes too.
    QVERIFY(Form1->ComponentCount() < 9);
    // The next command (from the menu, if it is left) still runs.
    Form1->Memo1->Lines()->SetText("begin Writeln('still runs'); end.");
    // Compile1 is null once the command has been freed. The form's handler is then called
    // directly, and it has to manage without a sender.
    if (Form1->Compile1)
      Form1->Compile1->Click();
    else
      Form1->Compile1Click(nullptr);
    const auto Again = Lines(Form1->Memo2->Lines());
    QVERIFY2(!Again.empty() && Again.back() == "Succesfully executed", qPrintable(Joined(Again)));
  }

  void scriptHandlersLeaveTheFormsObjects() {
    auto Out =
        Run("procedure Clicked(Sender: TObject); begin Writeln('clicked'); end;\n"
            "procedure Edited(Sender: TObject); begin end;\n"
            "begin Self.OnClick := @Clicked; Memo1.OnChange := @Edited; end.");
    QVERIFY2(!Out.empty() && Out.back() == "Succesfully executed", qPrintable(Joined(Out)));
    QVERIFY(Form1->Event<evClick>().Assigned());
    QVERIFY(Form1->Memo1->Event<evChange>().Assigned());
    // Calls the script's procedure after its run has ended, so the compiled script must still be
    // loaded. Its output lands below the status line, as the pane's last entry.
    CallNotifyEvent(Form1->Event<evClick>(), Form1);
    QVERIFY(Lines(Form1->Memo2->Lines()).back() == "clicked");
    // Even an empty script must detach the earlier script's handlers, because the procedures they
    // point to belong to the module being replaced.
    Out = Run("begin end.");
    QVERIFY(!Form1->Event<evClick>().Assigned());
    QVERIFY(!Form1->Memo1->Event<evChange>().Assigned());
    // Set again and left for the form's destruction (cleanup).
    Run("procedure Clicked(Sender: TObject); begin end;\nbegin Self.OnClick := @Clicked; end.");
    QVERIFY(Form1->Event<evClick>().Assigned());
  }
};

QTEST_MAIN(CompDemoTest)
#include "test_compdemo.moc"
