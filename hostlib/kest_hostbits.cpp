// TBits.
#include "hostlib/kest_hostbits.h"

namespace kest {
namespace {
[[noreturn]] void BitsError() { throw EBitsError("Bits index out of range"); }
}  // namespace

TClass TBits::StaticClass() {
  static const TClassRec Rec("TBits", TObject::StaticClass(), &AllocateInstance<TBits>, {});
  return &Rec;
}

void TBits::SetSize(int32_t Value) {
  if (Value < 0) BitsError();
  // Rounds up to whole words: 64 bits take one word, 65 take two.
  FWords.resize((static_cast<size_t>(Value) + 63) / 64, 0);
  // Bits past the new end must read as false when the array grows again.
  if (Value % 64) FWords.back() &= (uint64_t{1} << (Value % 64)) - 1;
  FSize = Value;
}

bool TBits::Bits(int32_t Index) const {
  if (Index < 0 || Index >= FSize) BitsError();
  return (FWords[static_cast<size_t>(Index) / 64] >> (Index % 64)) & 1;
}

void TBits::SetBits(int32_t Index, bool Value) {
  if (Index < 0) BitsError();
  if (Index >= FSize) SetSize(Index + 1);
  uint64_t Mask = uint64_t{1} << (Index % 64);
  uint64_t& Word = FWords[static_cast<size_t>(Index) / 64];
  Word = Value ? (Word | Mask) : (Word & ~Mask);
}

int32_t TBits::OpenBit() const {
  for (size_t W = 0; W < FWords.size(); ++W) {
    if (FWords[W] == ~uint64_t{0}) continue;
    int32_t Bit = static_cast<int32_t>(W * 64);
    for (uint64_t Word = FWords[W]; Word & 1; Word >>= 1) ++Bit;
    // With 70 bits all set, the second word holds six ones, so the scan stops at 70, which is
    // FSize.
    return Bit < FSize ? Bit : FSize;
  }
  return FSize;
}

}  // namespace kest
