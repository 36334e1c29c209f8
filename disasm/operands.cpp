// The operand, constant and number printers of the listing.
#include <charconv>
#include <cstring>

#include "disasm/disasm_internal.h"

namespace kest {

namespace kedisasm {

namespace {

constexpr const char* kBaseTypeLabels[] = {
    "Unknown", "U8",       "S8",     "U16",    "S16",   "U32",     "S32",     "Single",
    "Double",  "Extended", "String", "Record", "Array", "Pointer", "Unknown", "ResourcePointer",
    "Variant", "S64",
};
static_assert(sizeof(kBaseTypeLabels) / sizeof(kBaseTypeLabels[0]) == kLastBaseType + 1);

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Little-endian integer of the N (at most 8) bytes of B.
uint64_t LittleEndian(std::string_view B) {
  uint64_t V = 0;
  for (size_t I = B.size(); I-- > 0;) V = (V << 8) | static_cast<unsigned char>(B[I]);
  return V;
}

// The printed value of a numeric constant of base type Base from its bytes
// (Bytes.size() is the width ConstPayloadSize gives).
void AppendNumber(std::string& Out, uint8_t Base, std::string_view Bytes) {
  const uint64_t U = LittleEndian(Bytes.substr(0, 8));
  switch (Base) {
    case btU8:
    case btU16:
    case btU32: AppendUnsigned(Out, U); break;
    case btS8: AppendSigned(Out, static_cast<int8_t>(U)); break;
    case btS16: AppendSigned(Out, static_cast<int16_t>(U)); break;
    case btS32: AppendSigned(Out, static_cast<int32_t>(U)); break;
    case btS64: AppendSigned(Out, static_cast<int64_t>(U)); break;
    case btSingle: {
      float F;
      std::memcpy(&F, Bytes.data(), sizeof F);
      AppendFloat(Out, F);
      break;
    }
    case btDouble: {
      double D;
      std::memcpy(&D, Bytes.data(), sizeof D);
      AppendFloat(Out, D);
      break;
    }
    case btExtended: {
      long double X = 0;  // the 10 bytes of the x87 format (see kest_value.h)
      std::memcpy(&X, Bytes.data(), 10);
      AppendFloat(Out, X);
      break;
    }
    default: break;
  }
}

// The text of a constant of type TypeNo at R's position, without the
// brackets. Empty when the type does not exist, has no printer (nothing is
// read then) or its bytes cannot be read (what was read stays consumed).
void AppendConstant(std::string& Out, TKeCodeReader& R, const TKestExec& E, uint32_t TypeNo) {
  const TKeTypeRec* T = E.GetType(TypeNo);
  if (!T) return;
  const int Width = ConstPayloadSize(T->BaseType);
  std::string_view Bytes;
  if (Width == kConstIsString) {
    uint32_t Length;
    if (R.ReadU32(Length) && R.ReadBytes(Length, Bytes)) AppendQuoted(Out, Bytes);
  } else if (Width > 0) {
    if (R.ReadBytes(static_cast<uint32_t>(Width), Bytes)) AppendNumber(Out, T->BaseType, Bytes);
  }
}

}  // namespace

const char* BaseTypeLabel(uint8_t Code) { return Code <= kLastBaseType ? kBaseTypeLabels[Code] : "Unknown"; }

void AppendUnsigned(std::string& Out, uint64_t V) {
  char B[24];
  const auto R = std::to_chars(B, B + sizeof B, V);
  Out.append(B, R.ptr);
}

void AppendSigned(std::string& Out, int64_t V) {
  char B[24];
  const auto R = std::to_chars(B, B + sizeof B, V);
  Out.append(B, R.ptr);
}

// std::to_chars, unlike printf, never consults the locale.
void AppendFloat(std::string& Out, long double V) {
  char B[64];  // 15 digits, sign, point and a five-digit exponent fit easily
  const auto R = std::to_chars(B, B + sizeof B, V, std::chars_format::general, 15);
  if (R.ec == std::errc()) Out.append(B, R.ptr);
}

void AppendEscapedDecl(std::string& Out, std::string_view Decl) {
  for (const char C : Decl) {
    const unsigned char U = static_cast<unsigned char>(C);
    if (U < 32 || U > 128) {
      Out.push_back('\\');
      Out.push_back(kHexDigits[U >> 4]);
      Out.push_back(kHexDigits[U & 15]);
    } else if (C == '\\') {
      Out.append("\\\\", 2);
    } else {
      Out.push_back(C);
    }
  }
}

void AppendQuoted(std::string& Out, std::string_view Bytes) {
  Out.push_back('\'');
  for (const char C : Bytes) {
    const unsigned char U = static_cast<unsigned char>(C);
    if (C == '\'') {
      Out.append("''", 2);
    } else if (U >= 32 && U <= 127) {
      Out.push_back(C);
    } else {
      Out.append("'#", 2);
      AppendUnsigned(Out, U);
      Out.push_back('\'');
    }
  }
  Out.push_back('\'');
}

void AppendVarRef(std::string& Out, uint32_t V) {
  if (V < kFirstStackRef) {
    Out.append("GlobalVar[");
    AppendUnsigned(Out, V);
  } else {
    Out.append("Base[");
    AppendSigned(Out, static_cast<int32_t>(V - kStackRefBias));
  }
  Out.push_back(']');
}

// operand = kind:u8 ( v:u32                  kind 0
//                   | type:u32 constant      kind 1
//                   | v:u32 i:u32            kind 2
//                   | v:u32 w:u32 )          kind 3
// Any other kind is the kind byte alone.
void AppendOperand(std::string& Out, TKeCodeReader& R, const TKestExec& E) {
  uint8_t Kind;
  uint32_t First, Second;
  if (!R.ReadByte(Kind) || Kind > kLastOperandKind || !R.ReadU32(First)) return;
  switch (Kind) {
    case okVar: AppendVarRef(Out, First); break;
    case okConst:
      Out.push_back('[');
      AppendConstant(Out, R, E, First);
      Out.push_back(']');
      break;
    case okElem:
      if (!R.ReadU32(Second)) return;
      AppendVarRef(Out, First);
      Out.append(".[");
      AppendUnsigned(Out, Second);
      Out.push_back(']');
      break;
    case okElemByVar:
      if (!R.ReadU32(Second)) return;
      AppendVarRef(Out, First);
      Out.push_back('.');
      AppendVarRef(Out, Second);
      break;
  }
}

}  // namespace kedisasm

}  // namespace kest
