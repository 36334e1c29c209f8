// Syntax highlighting of the script dialect: reserved words, strings and
// character codes, numbers, and the three comment forms ({ }, (* *) and //),
// the two bracketed ones across lines.
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace kest {

class TPascalHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  explicit TPascalHighlighter(QTextDocument* Document);

 protected:
  void highlightBlock(const QString& Text) override;

 private:
  // Block states: inside no comment, inside { }, inside (* *).
  enum : int { bsNormal = 0, bsBrace = 1, bsParen = 2 };
  // Colours a comment from Start; answers where it ends (Text's size when
  // it goes on in the next line, with the block state set accordingly).
  int Comment(const QString& Text, int Start, int Kind);

  QTextCharFormat FKeyword, FString, FNumber, FComment;
};

}  // namespace kest
