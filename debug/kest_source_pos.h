// Line and column of a source offset, for reporting positions to a person.
//
// Compiler messages and the debug executor give positions as byte offsets
// into the script text; these helpers turn them into the 1-based line and
// column an editor shows. They depend on nothing else of the engine, so a
// host that only compiles can use them without the debug executor.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kest {

// 1-based line and column of a byte offset in a source text. A line ends at
// LF (a CR is an ordinary byte of its line); columns count bytes. An offset
// beyond the text counts as the text's end.
struct TKeLineCol {
  uint32_t Line;
  uint32_t Col;
};

TKeLineCol SourceLineCol(std::string_view Source, uint32_t Offset);

// The line starts of one source text, for many look-ups (a trace of every
// statement): each is a binary search. Holds no reference to the text.
class TKeSourceLines {
 public:
  explicit TKeSourceLines(std::string_view Source);
  // As SourceLineCol on the text given to the constructor.
  TKeLineCol LineCol(uint32_t Offset) const;

 private:
  std::vector<uint32_t> FLineStarts;  // offset of each line's first byte; [0] is 0
  uint32_t FSize;
};

}  // namespace kest
