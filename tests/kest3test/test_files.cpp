// New, Open, Save and Save As through their dialogs, the question about
// unsaved changes, the title, recent files, and files that keep their
// encoding and line ends.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "apps/kest3test/mainform.h"
#include "modal_driver.h"

using namespace kest;

namespace {

QByteArray FileBytes(const QString& Path) {
  QFile F(Path);
  // The marker keeps a file that cannot be opened from passing for an empty one, and shows up in
  // the failed comparison.
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<unreadable>");
}

void WriteBytes(const QString& Path, const QByteArray& Bytes) {
  QFile F(Path);
  // Opened without QIODevice::Text, so the line ends reach the disk exactly as given. The file is
  // closed when F goes out of scope, before the test loads it.
  QVERIFY(F.open(QIODevice::WriteOnly));
  F.write(Bytes);
}

}  // namespace

class TestFiles : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the first test, so no window is created before the settings are redirected.
  void initTestCase() { UseTemporarySettings(); }
  void init() {
    F = std::make_unique<TMainForm>();
    F->show();
    QVERIFY(Dir.isValid());
  }
  void cleanup() {
    CancelModalAnswers();
    F.reset();
  }

  void DialogsFilterKest3Files();
  void UntouchedWindowDoesNotAsk();
  void SaveAsWritesTheTextAndNamesTheWindow();
  void SaveAsCancelledKeepsTheChange();
  void OpenLoadsAndClearsTheFlag();
  void OpenKeepsEncodingAndLineEndsOnSave();
  void FailedSaveKeepsTheFlag();
  void NewAsks_data();
  void NewAsks();
  void CloseAsksAndCancelKeepsTheWindow();
  void ExitClosesTheWindowItself();
  void RecentFilesReopen();
  void MissingRecentFileIsReportedAndDropped();
  void Cp1251TextThatNoLongerFitsIsSavedAsUtf8();

 private:
  std::unique_ptr<TMainForm> F;
  // One folder serves all the tests of the run, so each test has to use file names of its own.
  QTemporaryDir Dir;
};

void TestFiles::DialogsFilterKest3Files() {
  for (QFileDialog* D : {F->OpenDialog1(), F->SaveDialog1()}) {
    QCOMPARE(D->nameFilters(), QStringList({"KEST3 files (*.kest3)"}));
    // This suffix is what turns the typed name "first" into first.kest3 in the Save As test.
    QCOMPARE(D->defaultSuffix(), QStringLiteral("kest3"));
  }
  QCOMPARE(F->OpenDialog1()->fileMode(), QFileDialog::ExistingFile);
  QCOMPARE(F->SaveDialog1()->acceptMode(), QFileDialog::AcceptSave);
}

void TestFiles::UntouchedWindowDoesNotAsk() {
  bool Asked = false;
  // Closing an unexpected dialog lets New1Click return, so the test fails instead of hanging. When
  // none appears, the handler keeps waiting until cleanup drops it.
  OnNextModal([&](QWidget* W) {
    Asked = true;
    W->close();
  });
  F->New1Click();
  // Gives the 5 ms poll several turns to notice a dialog.
  QTest::qWait(20);
  QVERIFY(!Asked);
  QVERIFY(!F->Changed());
  QVERIFY(!F->windowTitle().contains(QLatin1Char('*')));
}

void TestFiles::SaveAsWritesTheTextAndNamesTheWindow() {
  SetScript(*F, QStringLiteral("begin\n  Writeln('ß');\nend."));
  QVERIFY(F->Changed());
  QVERIFY(F->windowTitle().contains(QLatin1Char('*')));
  const QString Path = Dir.filePath(QStringLiteral("first"));  // the default extension is added
  AnswerNextFileDialog(Path);
  F->SaveAs1Click();
  QVERIFY(!F->Changed());
  QCOMPARE(F->FileName(), Path + QStringLiteral(".kest3"));
  // A new text is saved as UTF-8 without a byte order mark and with CRLF: ß becomes C3 9F, each
  // '\n' becomes "\r\n", and nothing is added after the last line.
  QCOMPARE(FileBytes(F->FileName()), QByteArray("begin\r\n  Writeln('\xC3\x9F');\r\nend."));
  QVERIFY(F->windowTitle().startsWith(QLatin1String("first.kest3")));
  QVERIFY(!F->windowTitle().contains(QLatin1Char('*')));

  // Save writes to the same file without a dialog.
  F->Memo1()->appendPlainText(QStringLiteral("{ more }"));
  // No answer is armed for this call, so a dialog here would leave the test waiting.
  F->Save1Click();
  QVERIFY(!F->Changed());
  QVERIFY(FileBytes(F->FileName()).endsWith("end.\r\n{ more }"));
}

void TestFiles::SaveAsCancelledKeepsTheChange() {
  SetScript(*F, QStringLiteral("begin end."));
  AnswerNextFileDialog(QString());
  F->Save1Click();  // no file yet: Save is Save As
  QVERIFY(F->Changed());
  QVERIFY(F->FileName().isEmpty());
}

void TestFiles::OpenLoadsAndClearsTheFlag() {
  const QString Path = Dir.filePath(QStringLiteral("open.kest3"));
  WriteBytes(Path, "begin\r\n  Writeln('opened');\r\nend.");
  // Gives the message pane something to lose, so the check below proves that opening a file
  // empties it.
  F->Memo2()->setPlainText(QStringLiteral("old output"));
  AnswerNextFileDialog(Path);
  F->Open1Click();
  QCOMPARE(F->Memo1()->toPlainText(), QStringLiteral("begin\n  Writeln('opened');\nend."));
  QVERIFY(!F->Changed());
  QCOMPARE(F->FileName(), Path);
  QVERIFY(F->Memo2()->toPlainText().isEmpty());
  // The editor holds plain '\n', so the line end of the file has to be remembered apart from the
  // text for a later save.
  QCOMPARE(F->TextFormat().LineEnd, leCRLF);
}

void TestFiles::OpenKeepsEncodingAndLineEndsOnSave() {
  const QString Path = Dir.filePath(QStringLiteral("cyr.kest3"));
  // These bytes are not valid UTF-8: CF opens a two-byte sequence that F0 cannot continue. That is
  // what lets the file be told from a UTF-8 one.
  WriteBytes(Path, "begin\n  Writeln('\xCF\xF0\xE8\xE2\xE5\xF2');\nend.\n");  // Windows-1251, LF
  QVERIFY(F->LoadFile(Path));
  QCOMPARE(F->TextFormat().Encoding, teCp1251);
  QVERIFY(F->Memo1()->toPlainText().contains(QStringLiteral("Привет")));
  F->Compile1Click();
  // The script prints the decoded word on a line of its own, between the messages about compiling
  // and running.
  QVERIFY(F->Memo2()->toPlainText().contains(QStringLiteral("\nПривет\n")));
  F->Memo1()->appendPlainText(QStringLiteral("{ й }"));
  F->Save1Click();
  // The old bytes come back unchanged and й is written as the single byte E9. The text ended with
  // a line end, so its last line was empty; the appended line comes after that one, hence the two
  // '\n'.
  QCOMPARE(FileBytes(Path), QByteArray("begin\n  Writeln('\xCF\xF0\xE8\xE2\xE5\xF2');\nend.\n\n{ \xE9 }"));
}

void TestFiles::FailedSaveKeepsTheFlag() {
  // The file's folder disappears between opening and saving.
  const QString Folder = Dir.filePath(QStringLiteral("vanishing"));
  QVERIFY(QDir().mkpath(Folder));
  const QString Path = Folder + QStringLiteral("/x.kest3");
  WriteBytes(Path, "begin end.");
  QVERIFY(F->LoadFile(Path));
  F->Memo1()->appendPlainText(QStringLiteral("{ edit }"));
  QVERIFY(QDir(Folder).removeRecursively());
  QString Seen;
  AnswerNextMessageBox(QMessageBox::Ok, &Seen);
  F->Save1Click();
  QVERIFY2(Seen.startsWith(QLatin1String("Cannot save ")), qPrintable(Seen));
  // The flag has to survive a failed save, or New and closing would discard the edit without
  // asking.
  QVERIFY(F->Changed());
  QVERIFY(F->windowTitle().contains(QLatin1Char('*')));
}

// Replaced tells whether New goes on to an empty text, Saved whether the old text reaches the disk
// first.
void TestFiles::NewAsks_data() {
  QTest::addColumn<int>("Answer");
  QTest::addColumn<bool>("Replaced");
  QTest::addColumn<bool>("Saved");
  QTest::newRow("yes saves, then goes on") << int(QMessageBox::Yes) << true << true;
  QTest::newRow("no goes on without saving") << int(QMessageBox::No) << true << false;
  QTest::newRow("cancel keeps the text") << int(QMessageBox::Cancel) << false << false;
}

void TestFiles::NewAsks() {
  QFETCH(int, Answer);
  QFETCH(bool, Replaced);
  QFETCH(bool, Saved);
  // The answer's number gives each row a path of its own. With a shared one, the file written by
  // the yes row would still exist when the other rows check that nothing was saved.
  const QString Path = Dir.filePath(QStringLiteral("asked-%1.kest3").arg(Answer));
  SetScript(*F, QStringLiteral("begin { mine } end."));
  QString Question;
  // Yes opens Save As, since the text has no file yet.
  AnswerNextMessageBox(QMessageBox::StandardButton(Answer), &Question, [&] {
    // Armed only for Yes, the one answer that leads to a second dialog.
    if (Answer == QMessageBox::Yes) AnswerNextFileDialog(Path);
  });
  F->New1Click();
  QCOMPARE(Question, QStringLiteral("File is not saved, save now?"));
  QCOMPARE(F->Memo1()->toPlainText().contains(QLatin1String("mine")), !Replaced);
  QCOMPARE(QFile::exists(Path), Saved);
  if (Saved) QCOMPARE(FileBytes(Path), QByteArray("begin { mine } end."));
  // After Yes too the window has no file name: the file just written belongs to the old text, and
  // the next Save must not overwrite it with the new one.
  if (Replaced) {
    QVERIFY(!F->Changed());
    QVERIFY(F->FileName().isEmpty());
  }
}

void TestFiles::CloseAsksAndCancelKeepsTheWindow() {
  SetScript(*F, QStringLiteral("begin end."));
  // An answer serves one dialog, so each of the three attempts to close arms its own.
  AnswerNextMessageBox(QMessageBox::Cancel);
  F->Exit1Click();
  QVERIFY(F->isVisible());
  // The window's own close button asks the same.
  QString Question;
  AnswerNextMessageBox(QMessageBox::Cancel, &Question);
  F->Window()->close();
  QCOMPARE(Question, QStringLiteral("File is not saved, save now?"));
  QVERIFY(F->Window()->isVisible());
  AnswerNextMessageBox(QMessageBox::No);
  F->Window()->close();
  QVERIFY(!F->isVisible());
  QVERIFY(!F->Window()->isVisible());
}

void TestFiles::ExitClosesTheWindowItself() {
  // Exit closes the top-level window (as its close button does), not only
  // the panes inside it, so the program ends with its last window.
  bool WindowGotClose = false;
  // Notes the Close event and returns false, so the event still reaches the window and closes it.
  struct TCloseWatch : QObject {
    bool& Seen;
    explicit TCloseWatch(bool& S) : Seen(S) {}
    bool eventFilter(QObject*, QEvent* E) override {
      if (E->type() == QEvent::Close) Seen = true;
      return false;
    }
  } Watch(WindowGotClose);
  F->Window()->installEventFilter(&Watch);
  // The text is untouched, so no question comes up and no answer is needed.
  F->Exit1Click();
  F->Window()->removeEventFilter(&Watch);
  QVERIFY(WindowGotClose);
  QVERIFY(!F->Window()->isVisible());
}

void TestFiles::RecentFilesReopen() {
  const QString A = Dir.filePath(QStringLiteral("recent-a.kest3"));
  const QString B = Dir.filePath(QStringLiteral("recent-b.kest3"));
  WriteBytes(A, "{a} begin end.");
  WriteBytes(B, "{b} begin end.");
  QVERIFY(F->LoadFile(A));
  QVERIFY(F->LoadFile(B));
  // The newest file comes first: loading A and then B gives B, A. Only the first two entries are
  // compared, as the list may still hold files from earlier tests.
  QCOMPARE(F->RecentFiles().mid(0, 2), QStringList({B, A}));
  auto* Menu = F->findChild<QMenu*>(QStringLiteral("RecentFiles1"));
  QVERIFY(Menu && Menu->isEnabled());
  QAction* Second = Menu->actions().value(1);
  QVERIFY(Second && Second->text().endsWith(A));
  Second->trigger();
  QCOMPARE(F->Memo1()->toPlainText(), QStringLiteral("{a} begin end."));
  // Opening A from the menu moves it back to the front.
  QCOMPARE(F->RecentFiles().first(), A);
}

void TestFiles::MissingRecentFileIsReportedAndDropped() {
  const QString Gone = Dir.filePath(QStringLiteral("gone.kest3"));
  WriteBytes(Gone, "begin end.");
  QVERIFY(F->LoadFile(Gone));
  // Removed only after loading, so that its entry is already the first one in the menu.
  QFile::remove(Gone);
  QString Seen;
  AnswerNextMessageBox(QMessageBox::Ok, &Seen);
  F->findChild<QMenu*>(QStringLiteral("RecentFiles1"))->actions().first()->trigger();
  QVERIFY(Seen.startsWith(QLatin1String("Cannot open ")));
  QVERIFY(!F->RecentFiles().contains(Gone));
}

void TestFiles::Cp1251TextThatNoLongerFitsIsSavedAsUtf8() {
  const QString Path = Dir.filePath(QStringLiteral("fits.kest3"));
  // E6 is ж in Windows-1251, and followed by a brace it is not valid UTF-8.
  WriteBytes(Path, "{\xE6}\r\n");
  QVERIFY(F->LoadFile(Path));
  F->Memo1()->appendPlainText(QStringLiteral("{中}"));
  // 中 does not exist in Windows-1251, so saving asks first. No leaves both the file and the
  // changed flag as they were.
  AnswerNextMessageBox(QMessageBox::No);
  F->Save1Click();
  QVERIFY(F->Changed());
  QCOMPARE(FileBytes(Path), QByteArray("{\xE6}\r\n"));
  AnswerNextMessageBox(QMessageBox::Yes);
  F->Save1Click();
  QVERIFY(!F->Changed());
  // Yes converts the whole text, not just the new line: ж goes from E6 to D0 B6, and 中 becomes E4
  // B8 AD. The CRLF line ends are kept, and later saves use UTF-8.
  QCOMPARE(FileBytes(Path), QByteArray("{\xD0\xB6}\r\n\r\n{\xE4\xB8\xAD}"));
  QCOMPARE(F->TextFormat().Encoding, teUtf8);
}

QTEST_MAIN(TestFiles)
#include "test_files.moc"
