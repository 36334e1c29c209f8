/*
 * Converts editor text to the compiler's UTF-8 bytes and translates positions between the two. The
 * constructor builds the bytes and, for each line, a pair of starting byte and starting editor
 * position. Lookups find the line by binary search and then walk its characters with Utf8Width,
 * the same measure used to write the bytes, so both directions agree with them.
 */
#include "apps/kest3test/sourcemap.h"

#include <algorithm>

namespace kest {

void Utf8Width(const QString& Text, int I, int& Bytes, int& Units) {
  const char16_t C = Text[I].unicode();
  Units = 1;
  if (C < 0x80) {
    Bytes = 1;
  } else if (C < 0x800) {
    Bytes = 2;
  } else if (QChar::isHighSurrogate(C) && I + 1 < Text.size() && Text[I + 1].isLowSurrogate()) {
    Bytes = 4;
    Units = 2;
  } else {
    Bytes = 3;  // a BMP character, or a lone surrogate written as U+FFFD
  }
}

namespace {

// Bytes must come from Utf8Width for the same I, since 4 makes this read Text[I + 1]. For example,
// U+0416 with 2 bytes becomes D0 96.
void AppendUtf8(std::string& Out, const QString& Text, int I, int Bytes) {
  char32_t U = Text[I].unicode();
  if (Bytes == 4)
    U = QChar::surrogateToUcs4(Text[I], Text[I + 1]);
  else if (Bytes == 3 && Text[I].isSurrogate())
    U = 0xFFFD;
  switch (Bytes) {
    case 1: Out += static_cast<char>(U); break;
    case 2:
      Out += static_cast<char>(0xC0 | (U >> 6));
      Out += static_cast<char>(0x80 | (U & 0x3F));
      break;
    case 3:
      Out += static_cast<char>(0xE0 | (U >> 12));
      Out += static_cast<char>(0x80 | ((U >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (U & 0x3F));
      break;
    default:
      Out += static_cast<char>(0xF0 | (U >> 18));
      Out += static_cast<char>(0x80 | ((U >> 12) & 0x3F));
      Out += static_cast<char>(0x80 | ((U >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (U & 0x3F));
      break;
  }
}

}  // namespace

TSourceMap::TSourceMap(const QString& Text, TLineEnd LineEnd) : FText(Text) {
  const char* Break = LineEnd == leCRLF ? "\r\n" : LineEnd == leLF ? "\n" : "\r";
  FBytes.reserve(static_cast<size_t>(Text.size()) + Text.size() / 8);
  FLines.push_back({0, 0});
  for (int I = 0; I < Text.size();) {
    if (Text[I] == u'\n') {
      FBytes += Break;
      ++I;
      // Recorded after the break, so a break belongs to the line it ends. "a\nb" with CR LF gives
      // the lines {0, 0} and {3, 2}.
      FLines.push_back({static_cast<uint32_t>(FBytes.size()), I});
      continue;
    }
    int Bytes, Units;
    Utf8Width(Text, I, Bytes, Units);
    AppendUtf8(FBytes, Text, I, Bytes);
    I += Units;
  }
}

int TSourceMap::LineOf(uint32_t Offset) const {
  // Finds the first line starting after Offset and steps back one; offsets past the end give the
  // last line.
  auto It =
      std::upper_bound(FLines.begin(), FLines.end(), Offset, [](uint32_t O, const TLine& L) { return O < L.Byte; });
  return static_cast<int>(It - FLines.begin()) - 1;
}

uint32_t TSourceMap::LineStart(int Line) const {
  if (Line < 0) return 0;
  if (Line >= LineCount()) return static_cast<uint32_t>(FBytes.size());
  return FLines[Line].Byte;
}

int TSourceMap::EditorPos(uint32_t Offset) const {
  if (Offset >= FBytes.size()) return static_cast<int>(FText.size());
  const TLine& L = FLines[LineOf(Offset)];
  uint32_t Byte = L.Byte;
  int Pos = L.Pos;
  while (Pos < FText.size() && FText[Pos] != u'\n') {
    int Bytes, Units;
    Utf8Width(FText, Pos, Bytes, Units);
    // True for any byte of the character, so an offset into its middle gives its start.
    if (Offset < Byte + Bytes) return Pos;
    Byte += Bytes;
    Pos += Units;
  }
  return Pos;  // inside the line break
}

uint32_t TSourceMap::ByteOffset(int Pos) const {
  Pos = std::clamp(Pos, 0, static_cast<int>(FText.size()));
  auto It = std::upper_bound(FLines.begin(), FLines.end(), Pos, [](int P, const TLine& L) { return P < L.Pos; });
  const TLine& L = *(It - 1);
  uint32_t Byte = L.Byte;
  // The line found is the last one starting at or before Pos, so the walk never crosses a break. A
  // Pos between the halves of a surrogate pair gives the offset after the whole character.
  for (int I = L.Pos; I < Pos;) {
    int Bytes, Units;
    Utf8Width(FText, I, Bytes, Units);
    Byte += Bytes;
    I += Units;
  }
  return Byte;
}

}  // namespace kest
