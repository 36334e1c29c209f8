// The script text as the compiler sees it, and the way back to the editor.
//
// The editor holds Unicode text whose line breaks count as one position each;
// the compiler gets UTF-8 bytes with the file's own line ends (CR LF, LF or
// CR) and reports byte offsets into them. A TSourceMap is built from one
// editor text and answers both directions for that text only.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace kest {

enum TLineEnd : uint8_t { leCRLF = 0, leLF = 1, leCR = 2 };

class TSourceMap {
 public:
  TSourceMap() = default;
  // Text: the editor's plain text ('\n' between lines).
  TSourceMap(const QString& Text, TLineEnd LineEnd);

  // The bytes handed to the compiler.
  const std::string& Bytes() const { return FBytes; }
  // The editor position (index into the text) of a byte offset. An offset
  // inside a character's UTF-8 sequence or inside a CR LF gives that
  // character or line break; one at or beyond the end gives the text's end.
  int EditorPos(uint32_t Offset) const;
  // The byte offset of an editor position (clamped to the text).
  uint32_t ByteOffset(int Pos) const;
  // 0-based line of a byte offset, and the first byte of a line (the end of
  // the bytes for a line beyond the last).
  int LineOf(uint32_t Offset) const;
  uint32_t LineStart(int Line) const;
  int LineCount() const { return static_cast<int>(FLines.size()); }

 private:
  struct TLine {
    uint32_t Byte;  // first byte of the line
    int Pos;        // editor position of its first character
  };
  std::vector<TLine> FLines;  // at least one
  std::string FBytes;
  QString FText;
};

// UTF-8 length of the character at Text[I] and how many UTF-16 units it
// takes (a lone surrogate counts as U+FFFD, 3 bytes).
void Utf8Width(const QString& Text, int I, int& Bytes, int& Units);

}  // namespace kest
