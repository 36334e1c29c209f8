/*
 * Turns file bytes into editor text and back. Reading detects the line-end style and the encoding,
 * records both in a TTextFormat and reduces the breaks to '\n'; writing needs that same format to
 * restore them. UTF-8 output comes from TSourceMap, while Windows-1251 goes through a table built
 * from the engine's converter. The last two functions only prepare bytes for display.
 */
#include "apps/kest3test/textfile.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>

#include "foundation/codepage.h"

namespace kest {

namespace {

// Unicode code of each Windows-1251 byte 0x80..0xFF, from the engine's own
// converter, and the way back.
struct TCp1251Table {
  char16_t High[128];
  QHash<char16_t, char> Back;
  TCp1251Table() {
    for (int B = 0x80; B <= 0xFF; ++B) {
      std::string One(1, static_cast<char>(B));
      QString U = QString::fromUtf8(Cp1251ToUtf8(One));
      // A byte without a character becomes U+FFFD and is left out of Back, so U+FFFD itself never
      // counts as encodable.
      High[B - 0x80] = U.isEmpty() ? u'\uFFFD' : U[0].unicode();
      if (High[B - 0x80] != u'\uFFFD') Back.insert(High[B - 0x80], static_cast<char>(B));
    }
  }
};

const TCp1251Table& Cp1251() {
  // Built on first use and then shared by decoding, CanEncode and encoding.
  static const TCp1251Table Table;
  return Table;
}

TLineEnd DetectLineEnd(const std::string& Bytes) {
  for (size_t I = 0; I < Bytes.size(); ++I) {
    if (Bytes[I] == '\n') return leLF;
    // The first break decides for the whole text, even if later ones differ. A CR LF is met at its
    // CR, so the LF test above cannot mistake it.
    if (Bytes[I] == '\r') return I + 1 < Bytes.size() && Bytes[I + 1] == '\n' ? leCRLF : leCR;
  }
  return leCRLF;
}

// Every CR LF, lone CR and lone LF becomes one '\n'.
QString NormalizeBreaks(const QString& S) {
  QString Out;
  Out.reserve(S.size());
  for (int I = 0; I < S.size(); ++I) {
    if (S[I] == u'\r') {
      Out += u'\n';
      // Skips the LF of a CR LF, which would otherwise become a second line break.
      if (I + 1 < S.size() && S[I + 1] == u'\n') ++I;
    } else {
      Out += S[I];
    }
  }
  return Out;
}

}  // namespace

QString DecodeText(const std::string& Bytes, TTextFormat& Format) {
  Format.LineEnd = DetectLineEnd(Bytes);
  std::string_view Body(Bytes);
  QString Text;
  // The mark alone is not enough: if the bytes after it are malformed, the whole text is decoded
  // as Windows-1251, mark included.
  if (Body.substr(0, 3) == "\xEF\xBB\xBF" && IsValidUtf8(Body.substr(3))) {
    Format.Encoding = teUtf8Bom;
    Text = QString::fromUtf8(Body.data() + 3, static_cast<qsizetype>(Body.size() - 3));
  } else if (IsValidUtf8(Body)) {
    // Plain ASCII and an empty file also end here, as UTF-8 without a mark.
    Format.Encoding = teUtf8;
    Text = QString::fromUtf8(Body.data(), static_cast<qsizetype>(Body.size()));
  } else {
    Format.Encoding = teCp1251;
    const TCp1251Table& T = Cp1251();
    Text.reserve(static_cast<qsizetype>(Body.size()));
    // The unsigned type matters: a signed char would turn bytes from 0x80 up into negative values
    // and miss the table.
    for (unsigned char C : Body) Text += C < 0x80 ? QChar(C) : QChar(T.High[C - 0x80]);
  }
  return NormalizeBreaks(Text);
}

bool ReadTextFile(const QString& Path, QString& Text, TTextFormat& Format, QString& Error) {
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) {
    Error = F.errorString();
    return false;
  }
  QByteArray Data = F.readAll();
  // readAll has no failure result of its own, so without this test a partly read file would pass
  // as complete. Text and Format are left untouched on failure.
  if (F.error() != QFileDevice::NoError) {
    Error = F.errorString();
    return false;
  }
  Text = DecodeText(Data.toStdString(), Format);
  return true;
}

bool CanEncode(const QString& Text, TTextEncoding Encoding) {
  if (Encoding != teCp1251) return true;
  // The test goes by UTF-16 units, so a character outside the BMP fails because its surrogates
  // have no code.
  const TCp1251Table& T = Cp1251();
  for (QChar C : Text)
    if (C.unicode() >= 0x80 && !T.Back.contains(C.unicode())) return false;
  return true;
}

std::string EncodeText(const QString& Text, const TTextFormat& Format) {
  std::string Out;
  if (Format.Encoding != teCp1251) {
    // The same bytes the compiler is given for this text.
    Out = TSourceMap(Text, Format.LineEnd).Bytes();
    // The mark is added only here, so the compiler's byte offsets do not count it.
    if (Format.Encoding == teUtf8Bom) Out.insert(0, "\xEF\xBB\xBF");
    return Out;
  }
  const char* Break = Format.LineEnd == leCRLF ? "\r\n" : Format.LineEnd == leLF ? "\n" : "\r";
  const TCp1251Table& T = Cp1251();
  Out.reserve(static_cast<size_t>(Text.size()));
  // A character without a code is written as '?', and a surrogate pair as two, so CanEncode has to
  // be asked beforehand if loss matters.
  for (QChar C : Text) {
    if (C == u'\n')
      Out += Break;
    else if (C.unicode() < 0x80)
      Out += static_cast<char>(C.unicode());
    else
      Out += T.Back.value(C.unicode(), '?');
  }
  return Out;
}

bool WriteTextFile(const QString& Path, const QString& Text, const TTextFormat& Format, QString& Error) {
  std::string Bytes = EncodeText(Text, Format);
  QSaveFile F(Path);
  if (!F.open(QIODevice::WriteOnly)) {
    Error = F.errorString();
    return false;
  }
  // Nothing replaces the old file until commit succeeds, and a short write stops before it. The
  // error text is taken before the write is cancelled.
  if (F.write(Bytes.data(), static_cast<qint64>(Bytes.size())) != static_cast<qint64>(Bytes.size()) || !F.commit()) {
    Error = F.errorString();
    F.cancelWriting();
    return false;
  }
  return true;
}

QString ScriptTextToDisplay(const std::string& Bytes) {
  if (IsValidUtf8(Bytes)) return QString::fromStdString(Bytes);
  return QString::fromStdString(Cp1251ToUtf8(Bytes));
}

// No UTF-8 test here: engine text is Windows-1251 even when its bytes happen to be well-formed
// UTF-8. D0 96 gives two characters, where ScriptTextToDisplay would give one.
QString EngineText(const std::string& Bytes) { return QString::fromStdString(Cp1251ToUtf8(Bytes)); }

}  // namespace kest
