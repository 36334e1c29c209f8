/*
 * Colours a script one line at a time in a single left-to-right scan, where the first character of
 * each token picks the branch. The block state carries an open bracketed comment from one line to
 * the next; Qt rescans the following line when that state changes.
 */
#include "apps/kest3test/highlighter.h"

#include "foundation/tokenizer.h"

namespace kest {

namespace {

bool IsIdentStart(QChar C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_'; }
bool IsDigit(QChar C) { return C >= u'0' && C <= u'9'; }
bool IsHexDigit(QChar C) { return IsDigit(C) || (C >= u'A' && C <= u'F') || (C >= u'a' && C <= u'f'); }

}  // namespace

TPascalHighlighter::TPascalHighlighter(QTextDocument* Document) : QSyntaxHighlighter(Document) {
  FKeyword.setForeground(QColor(0x00, 0x00, 0x90));
  FKeyword.setFontWeight(QFont::Bold);
  FString.setForeground(QColor(0xA0, 0x10, 0x10));
  FNumber.setForeground(QColor(0x00, 0x70, 0x70));
  FComment.setForeground(QColor(0x30, 0x80, 0x30));
  FComment.setFontItalic(true);
}

// Start lies past the opening bracket, or is 0 on a continued line. Callers colour the opener
// themselves. Searching from past it keeps "(*)" from counting as closed, since its star belongs
// to the opener.
int TPascalHighlighter::Comment(const QString& Text, int Start, int Kind) {
  int Close = Kind == bsBrace ? Text.indexOf(u'}', Start) : Text.indexOf(QStringLiteral("*)"), Start);
  int End = Close < 0 ? static_cast<int>(Text.size()) : Close + (Kind == bsBrace ? 1 : 2);
  setFormat(Start, End - Start, FComment);
  if (Close < 0) setCurrentBlockState(Kind);
  return End;
}

void TPascalHighlighter::highlightBlock(const QString& Text) {
  // Must come before any call to Comment, which overrides it when a comment stays open.
  setCurrentBlockState(bsNormal);
  const int N = static_cast<int>(Text.size());
  int I = 0;
  const int Previous = previousBlockState();
  if (Previous == bsBrace || Previous == bsParen) I = Comment(Text, 0, Previous);
  while (I < N) {
    const QChar C = Text[I];
    const int Start = I;
    if (C == u'{') {
      I = Comment(Text, I + 1, bsBrace);
      setFormat(Start, 1, FComment);
    } else if (C == u'(' && I + 1 < N && Text[I + 1] == u'*') {
      I = Comment(Text, I + 2, bsParen);
      setFormat(Start, 2, FComment);
    } else if (C == u'/' && I + 1 < N && Text[I + 1] == u'/') {
      setFormat(I, N - I, FComment);
      I = N;
    } else if (C == u'\'') {
      // A doubled quote needs no case of its own: 'it''s' is coloured as two strings that touch,
      // 'it' and 's'.
      int Close = Text.indexOf(u'\'', I + 1);
      I = Close < 0 ? N : Close + 1;
      setFormat(Start, I - Start, FString);
    } else if (C == u'#') {
      ++I;
      if (I < N && Text[I] == u'$') {
        ++I;
        while (I < N && IsHexDigit(Text[I])) ++I;
      } else {
        while (I < N && IsDigit(Text[I])) ++I;
      }
      setFormat(Start, I - Start, FString);
    } else if (C == u'$') {
      ++I;
      while (I < N && IsHexDigit(Text[I])) ++I;
      setFormat(Start, I - Start, FNumber);
    } else if (IsDigit(C)) {
      while (I < N && (IsDigit(Text[I]) || Text[I] == u'.')) {
        // In "1..2" the number stops after 1, the dots stay plain and 2 starts a new number, while
        // "1.5" is taken whole.
        if (Text[I] == u'.' && I + 1 < N && Text[I + 1] == u'.') break;  // a range "1..2"
        ++I;
      }
      setFormat(Start, I - Start, FNumber);
    } else if (IsIdentStart(C)) {
      while (I < N && (IsIdentStart(Text[I]) || IsDigit(Text[I]))) ++I;
      // Upper case makes the keyword lookup ignore how the script spells the word.
      QByteArray Word = Text.mid(Start, I - Start).toLatin1().toUpper();
      if (KeywordKind(std::string_view(Word.constData(), static_cast<size_t>(Word.size()))) != tkIdentifier)
        setFormat(Start, I - Start, FKeyword);
    } else {
      ++I;
    }
  }
}

}  // namespace kest
