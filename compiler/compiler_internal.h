// Helpers shared by the compiler's own source files; not part of the public
// interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/kest_compiler.h"
#include "foundation/ketext.h"

namespace kest {

namespace kestc {

// Deepest nesting of types written in place, parenthesised constant
// expressions and compound statements. Real scripts stay far below; the limit
// keeps the recursive-descent parsers from exhausting the native stack on
// hostile input (every level costs a few hundred bytes of stack, more under
// sanitizers).
constexpr uint32_t kMaxNesting = 256;

// Most elementary slots a record type may occupy. Every script value of a
// record type holds one value per slot, so this bounds what one variable
// costs; nested records multiply quickly (and would overflow 32 bits after a
// few dozen levels).
constexpr uint32_t kMaxRecordSlots = 65536;

// Longest import name a module can carry (its length is one byte).
constexpr size_t kMaxImportName = 255;

}  // namespace kestc

namespace kestc {

inline void EmitByte(std::string& Code, uint8_t V) { AppendU8(Code, V); }
inline void EmitLong(std::string& Code, uint32_t V) { AppendU32(Code, V); }

// ---- Jumps ----------------------------------------------------------------
// A jump instruction is its opcode and a 4-byte offset counted from the end
// of the instruction. A forward jump is written with a placeholder offset and
// patched once its target is known.
constexpr uint32_t kJumpPlaceholder = 0x12345678u;

// The position the next instruction of Proc gets.
inline uint32_t Here(const TKestProcedure* Proc) { return static_cast<uint32_t>(Proc->ByteCode.size()); }

// Opcode and placeholder offset; answers the offset field's position.
inline uint32_t EmitJump(TKestProcedure* Proc, uint8_t Op) {
  EmitByte(Proc->ByteCode, Op);
  const uint32_t Field = Here(Proc);
  EmitLong(Proc->ByteCode, kJumpPlaceholder);
  return Field;
}

// The jump whose offset field is at Field and whose instruction ends at End
// continues at Target.
inline void PatchJump(TKestProcedure* Proc, uint32_t Field, uint32_t End, uint32_t Target) {
  PatchU32(Proc->ByteCode, Field, Target - End);
}

// The same for a jump whose instruction ends with its offset field at End.
inline void PatchJumpEndingAt(TKestProcedure* Proc, uint32_t End, uint32_t Target) {
  PatchJump(Proc, End - 4, End, Target);
}

// A jump to a known Target (a backward jump).
inline void EmitJumpTo(TKestProcedure* Proc, uint8_t Op, uint32_t Target) {
  const uint32_t Field = EmitJump(Proc, Op);
  PatchJump(Proc, Field, Field + 4, Target);
}

// One parameter of a declaration string.
struct TDeclParam {
  char Mode = '@';      // '@' value, '!' var
  std::string Name;     // upper case (may be empty in derived forms)
  int32_t TypeNo = -1;  // -1: untyped
};

// Splits a declaration string into its result word and parameters. False for
// a malformed string (an odd word count, a word that is not a number where a
// type is due).
bool SplitDecl(const std::string& Decl, int32_t& Result, std::vector<TDeclParam>& Params);
// The index of the first parameter named Name (upper case, without its mode
// character) of a declaration string, -1 when none, with the result word in
// Result: what searching SplitDecl's parameters would find, without building
// them.
int64_t FindDeclParam(const std::string& Decl, std::string_view Name, int32_t& Result);
// The result word (Param < 0) or the type word of parameter Param of a
// declaration string, without splitting it; false where SplitDecl fails or
// there is no such parameter.
bool DeclTypeAt(const std::string& Decl, int32_t Param, int32_t& TypeNo);
// The types of the slots below a procedure's frame from its declaration
// string, indexed by k (k = 1: a function's result, then the parameters;
// Types[0] is -1, no slot). False, and Types empty, where the string does not
// parse.
bool DeclFrameTypes(const std::string& Decl, std::vector<int32_t>& Types);

// Bytes of a constant's value for a compile-time base type: 1, 2, 4, 8 or 10;
// kConstIsString for String (the characters); kConstInvalid for types that
// have no constant encoding.
int ConstDataWidth(uint8_t BaseType);

// Data brought to Width bytes: cut, or padded with zero bytes.
std::string FitConstData(std::string_view Data, int Width);

// The value of the run of adjacent tkString / tkChar tokens starting at the
// current token, which becomes the token after the run. Two directly adjacent
// string tokens are joined with a quote between them ('it''s' is it's); a
// character code contributes its byte.
std::string ReadStringRun(TKePascalParser& Parser);

// The value bytes of a tkIntegerNumber / tkHexInt token text: 4 bytes (an
// S32, the low 32 bits) when the upper 32 bits of the 64-bit value are zero,
// else 8 bytes (an S64; Is64 := true). False for a text that is no literal.
bool IntegerLiteralBytes(std::string_view Text, std::string& Data, bool& Is64);

// The 10 bytes of an Extended value / the value of 10 bytes.
std::string ExtendedToBytes(long double V);
long double BytesToExtended(std::string_view Data);

// The operator code of an operator token (DIV is '/'), -1 for any other
// token; constant expressions and expressions read operators alike.
inline int OperatorOf(TKeTokenKind K) {
  switch (K) {
    case tkPlus: return eoAdd;
    case tkMinus: return eoSub;
    case tkMultiply: return eoMul;
    case tkDivide:
    case tkDiv: return eoDiv;
    case tkMod: return eoMod;
    case tkShl: return eoShl;
    case tkShr: return eoShr;
    case tkAnd: return eoAnd;
    case tkOr: return eoOr;
    case tkXor: return eoXor;
    case tkGreaterEqual: return eoGE;
    case tkLessEqual: return eoLE;
    case tkGreater: return eoGT;
    case tkLess: return eoLT;
    case tkNotEqual: return eoNE;
    case tkEqual: return eoEQ;
    default: return -1;
  }
}

// Tokens that end an expression or a constant expression besides the
// caller's stop token (which is not consumed either).
inline bool EndsExpression(TKeTokenKind K, TKeTokenKind Stop) {
  switch (K) {
    case tkSemiColon:
    case tkComma:
    case tkCloseRound:
    case tkCloseBlock:
    case tkElse:
    case tkEnd:
    case tkTo: return true;
    default: return K == Stop;
  }
}

// Precedence level of an operator: 0 multiplicative (* / MOD SHL SHR AND),
// 1 additive (+ - OR XOR), 2 relational.
inline uint8_t OperatorLevel(uint8_t Op) {
  switch (Op) {
    case eoMul:
    case eoDiv:
    case eoMod:
    case eoShl:
    case eoShr:
    case eoAnd: return 0;
    case eoAdd:
    case eoSub:
    case eoOr:
    case eoXor: return 1;
    default: return 2;
  }
}

// One left-to-right pass over an alternating operand/operator list (an
// operator item's code in its Op): every operator of Level combines the
// operand kept before it with the one after it (Combine(Left, Op, Right),
// the result left in Left), and the list is compacted in place, so the pass
// is linear in the list's length. False as soon as Combine fails.
template <class TItem, class TCombine>
bool CombineLevel(std::vector<TItem>& Items, uint8_t Level, TCombine&& Combine) {
  if (Items.size() < 3) return true;
  size_t Kept = 1;  // Items[0 .. Kept) is resolved and ends with an operand
  for (size_t I = 1; I + 1 < Items.size(); I += 2) {
    if (OperatorLevel(Items[I].Op) == Level) {
      if (!Combine(Items[Kept - 1], Items[I].Op, Items[I + 1])) return false;
      continue;
    }
    if (Kept != I) {  // (a self-move would empty the item)
      Items[Kept] = std::move(Items[I]);
      Items[Kept + 1] = std::move(Items[I + 1]);
    }
    Kept += 2;
  }
  Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(Kept), Items.end());
  return true;
}

// Precedence resolution shared by expressions and constant expressions: the
// multiplicative, additive and relational levels, each in one left-to-right
// CombineLevel pass. Afterwards a list that was well formed holds one operand.
template <class TItem, class TCombine>
bool CombineLevels(std::vector<TItem>& Items, TCombine&& Combine) {
  for (uint8_t Level = 0; Level < 3; ++Level) {
    if (!CombineLevel(Items, Level, Combine)) return false;
  }
  return true;
}

// NOT (Not: zero gives 1, anything else 0) or '-' (two's complement for
// integers, a sign change for reals) applied to constant data already at its
// base type's width.
void ApplyConstPrefix(bool Not, uint8_t Base, std::string& Data);

}  // namespace kestc

}  // namespace kest
