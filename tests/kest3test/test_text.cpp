// The script text between editor, compiler and file: byte offsets against
// editor positions, and files that keep their encoding and line ends.
#include <QTemporaryDir>
#include <QTest>

#include "apps/kest3test/sourcemap.h"
#include "apps/kest3test/textfile.h"

using namespace kest;

// Checks the two conversions a script's text goes through. TSourceMap turns editor text, with its
// single line feeds, into the bytes the compiler sees and maps byte offsets back to editor
// positions and lines. DecodeText and the file functions find the encoding and line end of a file
// and write it back byte for byte, with TTextFormat carrying both from reading to writing. The
// metatype declarations let the enums serve as columns in the data tables.
Q_DECLARE_METATYPE(kest::TLineEnd)
Q_DECLARE_METATYPE(kest::TTextEncoding)

class TestText : public QObject {
  Q_OBJECT

 private slots:
  void BytesUseTheLineEndStyle_data();
  void BytesUseTheLineEndStyle();
  void OffsetsMapToEditorPositions_data();
  void OffsetsMapToEditorPositions();
  void EveryCharacterStartRoundTrips();
  void LinesOfOffsets();
  void FilesKeepEncodingAndLineEnds_data();
  void FilesKeepEncodingAndLineEnds();
  void Cp1251CannotHoldEveryCharacter();
  void ScriptBytesAreShownAsUtf8OrCp1251();
  void UnreadableFileIsAnError();
};

void TestText::BytesUseTheLineEndStyle_data() {
  QTest::addColumn<QString>("Text");
  QTest::addColumn<TLineEnd>("LineEnd");
  QTest::addColumn<QByteArray>("Bytes");
  QTest::newRow("crlf") << QStringLiteral("a\nb\n") << leCRLF << QByteArray("a\r\nb\r\n");
  QTest::newRow("lf") << QStringLiteral("a\nb") << leLF << QByteArray("a\nb");
  QTest::newRow("cr") << QStringLiteral("a\nb") << leCR << QByteArray("a\rb");
  // я takes two bytes and € three, though each is one editor position.
  QTest::newRow("utf8") << QStringLiteral("я€\n") << leLF << QByteArray("\xD1\x8F\xE2\x82\xAC\n");
  // Outside the basic plane: two UTF-16 units in the editor, one four-byte sequence for the
  // compiler.
  QTest::newRow("astral") << QString::fromUcs4(U"\U0001F600x", 2) << leLF << QByteArray("\xF0\x9F\x98\x80x");
  // Half a surrogate pair has no UTF-8 form, so it becomes the replacement character U+FFFD.
  QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << leLF << QByteArray("\xEF\xBF\xBD");
}

void TestText::BytesUseTheLineEndStyle() {
  QFETCH(QString, Text);
  QFETCH(TLineEnd, LineEnd);
  QFETCH(QByteArray, Bytes);
  QCOMPARE(QByteArray::fromStdString(TSourceMap(Text, LineEnd).Bytes()), Bytes);
}

void TestText::OffsetsMapToEditorPositions_data() {
  QTest::addColumn<QString>("Text");
  QTest::addColumn<TLineEnd>("LineEnd");
  QTest::addColumn<uint>("Offset");
  QTest::addColumn<int>("Pos");
  // Byte offsets are a 0, b 1, CR 2, LF 3, п 4, р 6, space 8, x 9, end 10. Editor positions are a
  // 0, b 1, line break 2, п 3, р 4, space 5, x 6, end 7.
  const QString Cyr = QStringLiteral("ab\nпр x");  // bytes: a b CR LF п(2) р(2) ' ' x
  QTest::newRow("first line") << Cyr << leCRLF << 1u << 1;
  QTest::newRow("cr of crlf") << Cyr << leCRLF << 2u << 2;
  // CR and LF are one character in the editor, so both map to the same position.
  QTest::newRow("lf of crlf") << Cyr << leCRLF << 3u << 2;
  QTest::newRow("after crlf") << Cyr << leCRLF << 4u << 3;
  // An offset in the middle of a character maps back to its start.
  QTest::newRow("inside a two-byte character") << Cyr << leCRLF << 5u << 3;
  QTest::newRow("second character") << Cyr << leCRLF << 6u << 4;
  QTest::newRow("after two characters") << Cyr << leCRLF << 9u << 6;
  QTest::newRow("lf style") << Cyr << leLF << 8u << 6;
  QTest::newRow("end") << Cyr << leCRLF << 10u << 7;
  // Offsets past the text are clamped to its end.
  QTest::newRow("beyond the end") << Cyr << leCRLF << 99u << 7;
  // The character fills four bytes but two editor positions, so x is at 2.
  QTest::newRow("after an astral character") << QString::fromUcs4(U"\U0001F600x", 2) << leLF << 4u << 2;
}

void TestText::OffsetsMapToEditorPositions() {
  QFETCH(QString, Text);
  QFETCH(TLineEnd, LineEnd);
  QFETCH(uint, Offset);
  QFETCH(int, Pos);
  QCOMPARE(TSourceMap(Text, LineEnd).EditorPos(Offset), Pos);
}

void TestText::EveryCharacterStartRoundTrips() {
  const QString Text =
      QStringLiteral("program Т;\n\n  s := 'ü€';\n") + QString::fromUcs4(U"\U0001F600", 1) + QStringLiteral("!");
  for (TLineEnd E : {leCRLF, leLF, leCR}) {
    TSourceMap M(Text, E);
    // The position after the last character is included, since an error can be reported at the end
    // of the text.
    for (int Pos = 0; Pos <= Text.size(); ++Pos) {
      // The second half of a surrogate pair is not the start of a character, so it has no byte
      // offset of its own to return from.
      if (Pos < Text.size() && Text[Pos].isLowSurrogate()) continue;
      QCOMPARE(M.EditorPos(M.ByteOffset(Pos)), Pos);
    }
  }
}

void TestText::LinesOfOffsets() {
  TSourceMap M(QStringLiteral("a\nbb\n\nc"), leCRLF);  // lines start at 0, 3, 7, 9
  QCOMPARE(M.LineCount(), 4);
  QCOMPARE(M.LineStart(2), 7u);
  // One past the last line gives the total length, 10 bytes.
  QCOMPARE(M.LineStart(4), 10u);
  // Line break bytes belong to the line they end: 6 is the LF after "bb". Offset 50 is past the
  // end and falls on the last line.
  const std::pair<uint32_t, int> Cases[] = {{0, 0}, {2, 0}, {3, 1}, {6, 1}, {7, 2}, {9, 3}, {50, 3}};
  for (auto [Offset, Line] : Cases) QCOMPARE(M.LineOf(Offset), Line);
}

void TestText::FilesKeepEncodingAndLineEnds_data() {
  QTest::addColumn<QByteArray>("File");
  QTest::addColumn<TTextEncoding>("Encoding");
  QTest::addColumn<TLineEnd>("LineEnd");
  QTest::addColumn<QString>("Text");
  QTest::newRow("utf-8 crlf") << QByteArray("a\r\n\xD0\xB6") << teUtf8 << leCRLF << QStringLiteral("a\nж");
  QTest::newRow("utf-8 lf") << QByteArray("a\nb\n") << teUtf8 << leLF << QStringLiteral("a\nb\n");
  QTest::newRow("utf-8 cr") << QByteArray("a\rb") << teUtf8 << leCR << QStringLiteral("a\nb");
  // The byte order mark is remembered in the encoding and does not appear in the text.
  QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBFx\r\n") << teUtf8Bom << leCRLF << QStringLiteral("x\n");
  // CF must be followed by a continuation byte in UTF-8 and F0 is not one, so the bytes are read
  // as Windows-1251.
  QTest::newRow("windows-1251") << QByteArray("\xCF\xF0\xE8\n") << teCp1251 << leLF << QStringLiteral("При\n");
  // With no line break to go by, CRLF is assumed.
  QTest::newRow("no line break") << QByteArray("x") << teUtf8 << leCRLF << QStringLiteral("x");
}

void TestText::FilesKeepEncodingAndLineEnds() {
  QFETCH(QByteArray, File);
  QFETCH(TTextEncoding, Encoding);
  QFETCH(TLineEnd, LineEnd);
  QFETCH(QString, Text);
  TTextFormat Format;
  QCOMPARE(DecodeText(File.toStdString(), Format), Text);
  QCOMPARE(Format.Encoding, Encoding);
  QCOMPARE(Format.LineEnd, LineEnd);

  QTemporaryDir Dir;
  const QString Path = Dir.filePath(QStringLiteral("s.kest3"));
  QString Error;
  QVERIFY(WriteTextFile(Path, Text, Format, Error));
  QFile F(Path);
  QVERIFY(F.open(QIODevice::ReadOnly));
  // Opened without text mode, so the bytes are compared exactly as written, line ends included.
  QCOMPARE(F.readAll(), File);
  QString Again;
  TTextFormat AgainFormat;
  QVERIFY(ReadTextFile(Path, Again, AgainFormat, Error));
  QCOMPARE(Again, Text);
}

void TestText::Cp1251CannotHoldEveryCharacter() {
  QVERIFY(CanEncode(QStringLiteral("Привет, мир"), teCp1251));
  QVERIFY(CanEncode(QStringLiteral("€ №"), teCp1251));
  QVERIFY(!CanEncode(QStringLiteral("中"), teCp1251));
  QVERIFY(CanEncode(QStringLiteral("中"), teUtf8));
}

void TestText::ScriptBytesAreShownAsUtf8OrCp1251() {
  QCOMPARE(ScriptTextToDisplay("\xD0\xB6"), QStringLiteral("ж"));
  // A lone E6 is not valid UTF-8, so it is read as Windows-1251, where it is the same ж.
  QCOMPARE(ScriptTextToDisplay("\xE6"), QStringLiteral("ж"));
  QCOMPARE(ScriptTextToDisplay("plain"), QStringLiteral("plain"));
}

// Failures come back as false with a message in Error. Writing does not create missing
// directories.
void TestText::UnreadableFileIsAnError() {
  QTemporaryDir Dir;
  QString Text, Error;
  TTextFormat Format;
  QVERIFY(!ReadTextFile(Dir.filePath(QStringLiteral("missing.kest3")), Text, Format, Error));
  QVERIFY(!Error.isEmpty());
  QVERIFY(!WriteTextFile(Dir.filePath(QStringLiteral("no/such/dir/x.kest3")), QStringLiteral("x"), Format, Error));
  QVERIFY(!Error.isEmpty());
}

// These tests need no widgets, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
