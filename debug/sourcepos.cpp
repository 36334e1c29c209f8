// Line and column of a source offset, for reporting positions to a person.
#include <algorithm>

#include "debug/kest_source_pos.h"

namespace kest {

namespace {

uint32_t Clamp(std::string_view Source, uint32_t Offset) {
  return Offset < Source.size() ? Offset : static_cast<uint32_t>(Source.size());
}

}  // namespace

TKeLineCol SourceLineCol(std::string_view Source, uint32_t Offset) {
  const uint32_t End = Clamp(Source, Offset);
  TKeLineCol R{1, 1};
  for (uint32_t I = 0; I < End; ++I) {
    if (Source[I] == '\n') {
      ++R.Line;
      R.Col = 1;
    } else {
      ++R.Col;
    }
  }
  return R;
}

TKeSourceLines::TKeSourceLines(std::string_view Source) : FSize(static_cast<uint32_t>(Source.size())) {
  FLineStarts.push_back(0);
  for (uint32_t I = 0; I < FSize; ++I)
    if (Source[I] == '\n') FLineStarts.push_back(I + 1);
}

TKeLineCol TKeSourceLines::LineCol(uint32_t Offset) const {
  const uint32_t At = std::min(Offset, FSize);
  // The last line start at or before At.
  const auto It = std::upper_bound(FLineStarts.begin(), FLineStarts.end(), At) - 1;
  return TKeLineCol{static_cast<uint32_t>(It - FLineStarts.begin()) + 1, At - *It + 1};
}

}  // namespace kest
