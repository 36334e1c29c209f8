// Pieces of the disassembler shared by its own source files; not part of the
// public interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "exec/kest_exec.h"

namespace kest {

namespace kedisasm {

// Reads one procedure's code bytes from a position that starts at 0. A read
// that needs more bytes than remain fails (answers false) and leaves the
// position where it was. Requires Pos <= Count.
struct TKeCodeReader {
  const uint8_t* Code;
  uint32_t Count;
  uint32_t Pos = 0;

  uint32_t Remaining() const { return Count - Pos; }
  bool ReadByte(uint8_t& V) {
    if (Remaining() < 1) return false;
    V = Code[Pos++];
    return true;
  }
  bool ReadU32(uint32_t& V) {
    if (Remaining() < 4) return false;
    V = ReadU32LE(Code + Pos);
    Pos += 4;
    return true;
  }
  // The next N bytes, viewed in place.
  bool ReadBytes(uint32_t N, std::string_view& V) {
    if (Remaining() < N) return false;
    V = std::string_view(reinterpret_cast<const char*>(Code + Pos), N);
    Pos += N;
    return true;
  }
};

// "U8", "String", ...; "Unknown" for 0, 14 (PChar) and codes above 17.
const char* BaseTypeLabel(uint8_t Code);

// Decimal text, no leading zeros, no separators.
void AppendUnsigned(std::string& Out, uint64_t V);
void AppendSigned(std::string& Out, int64_t V);
// General format with up to 15 significant digits, trailing zeros dropped,
// exponent form for very large and very small magnitudes; the separator is
// always '.', whatever the locale.
void AppendFloat(std::string& Out, long double V);

// An import declaration: bytes below 32 and above 128 as '\' and two
// upper-case hex digits, '\' doubled, every other byte as it is.
void AppendEscapedDecl(std::string& Out, std::string_view Decl);
// A string constant in quotes: a quote doubled, bytes 32..127 as they are,
// any other byte as a closed run, '#', its decimal value, a reopened run.
void AppendQuoted(std::string& Out, std::string_view Bytes);
// "GlobalVar[v]" below 40000000 (hex), else "Base[v - 60000000]" (signed).
void AppendVarRef(std::string& Out, uint32_t V);

// Reads one operand at R's position and appends its text; an operand that
// cannot be decoded appends nothing (what it read stays consumed). Types
// are looked up in E's loaded module.
void AppendOperand(std::string& Out, TKeCodeReader& R, const TKestExec& E);

// Appends one line per instruction of script procedure P (see kest_disasm.h
// for the rules that end a listing early).
void AppendProcCode(std::string& Out, const TKeProcRec& P, const TKestExec& E);

// Appends Line and CR LF.
inline void AppendLine(std::string& Out, std::string_view Line) {
  Out.append(Line);
  Out.append("\r\n", 2);
}

}  // namespace kedisasm

}  // namespace kest
