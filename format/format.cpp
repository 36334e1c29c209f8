/*
 * Answers two questions about a base type code, its printable name and the size of its constant
 * bytes in an operand, and stops the build on a big-endian host.
 */
#include "format/format.h"

#include <bit>

namespace kest {

static_assert(std::endian::native == std::endian::little, "modules are little-endian; so is the host");

const char* BaseTypeName(uint8_t Code) {
  // Indexed by the code itself, so the order must match TKeBaseType: 17 (btS64) picks the last
  // entry. Raising kLastBaseType without adding a name would read past the end.
  static const char* const kNames[] = {
      "ReturnInfo", "U8",       "S8",     "U16",    "S16",   "U32",     "S32",   "Single",
      "Double",     "Extended", "String", "Record", "Array", "Pointer", "PChar", "ResourcePointer",
      "Variant",    "S64"};
  return Code <= kLastBaseType ? kNames[Code] : "?";
}

int ConstPayloadSize(uint8_t BaseType) {
  switch (BaseType) {
    case btU8:
    case btS8: return 1;
    case btU16:
    case btS16: return 2;
    case btU32:
    case btS32:
    case btSingle: return 4;
    case btDouble:
    case btS64: return 8;
    // The encoded size, not sizeof(long double), which is often padded to 16.
    case btExtended: return 10;
    // Negative results are markers, so test for them before using the result as a length.
    case btString:
    case btPChar: return kConstIsString;
    default: return kConstInvalid;
  }
}

}  // namespace kest
