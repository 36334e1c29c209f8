// The module format shared by compiler, executor, debug executor and
// disassembler: base type codes, the module header, the opcode table, operand
// kinds and the sub-codes of CALC, COMPARE, SETFLAG and ENDTRY.
//
// A module is: header (28 bytes), type table, procedure table, variable
// table, then the code blocks reached through the procedure table. All
// numbers are little-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kest {

// ---- Base type codes: one byte per type and per value --------------------
enum TKeBaseType : uint8_t {
  btReturnInfo = 0,  // run time only: caller's procedure, position, stack base
  btU8 = 1,
  btS8 = 2,
  btU16 = 3,
  btS16 = 4,
  btU32 = 5,  // also enumerations (Boolean) and procedural values
  btS32 = 6,
  btSingle = 7,
  btDouble = 8,
  btExtended = 9,
  btString = 10,
  btRecord = 11,
  btArray = 12,
  btPointer = 13,
  btPChar = 14,
  btResourcePointer = 15,
  btVariant = 16,
  btS64 = 17,
};
constexpr uint8_t kLastBaseType = btS64;
// In the type table bit 7 of the code byte says "an export name follows".
constexpr uint8_t kTypeExportFlag = 0x80;

// Compile-time only codes (never written to a module).
enum TKeCompileType : uint8_t {
  btClass = 128,
  btEnum = 129,
  btProcType = 130,
  btChar = 254,
  btAlias = 255,
};

const char* BaseTypeName(uint8_t Code);  // "U8", "String", ...; "?" if unknown

// ---- Header --------------------------------------------------------------
constexpr char kModuleMagic[4] = {'K', 'E', 'S', 'T'};
constexpr uint32_t kModuleVersion = 17;     // what the writer writes
constexpr uint32_t kMinModuleVersion = 12;  // oldest the loader accepts
constexpr uint32_t kMaxModuleVersion = 17;
constexpr uint32_t kHeaderSize = 28;
// Offsets of the header's u32 fields.
constexpr uint32_t kHdrMagic = 0, kHdrVersion = 4, kHdrTypeCount = 8, kHdrProcCount = 12, kHdrVarCount = 16,
                   kHdrMainProcNo = 20, kHdrReserved = 24;
// "None" for procedure numbers, positions and try targets.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Longest export name or declaration the loader accepts (1 GiB).
constexpr uint32_t kMaxNameLength = 1073741824u;

// Procedure entry flags.
constexpr uint8_t kProcExternal = 1;
constexpr uint8_t kProcHasDecl = 2;  // script: export name + decl; external: decl
// Variable entry flags.
constexpr uint8_t kVarExported = 1;
// Back-patch offsets of a script procedure's code fields from its flag byte.
constexpr uint32_t kProcCodeOffsetField = 1, kProcCodeLengthField = 5;

// ---- Variable references --------------------------------------------------
// Below kFirstStackRef: global variable number. At or above: stack slot at
// (stack base + v - kStackRefBias) mod 2^32.
constexpr uint32_t kFirstStackRef = 0x40000000u;
constexpr uint32_t kStackRefBias = 0x60000000u;
constexpr uint32_t LocalRef(uint32_t K) { return kStackRefBias + K; }  // k-th local (k >= 1)
constexpr uint32_t ParamRef(uint32_t J) { return kStackRefBias - J; }  // j-th below ReturnInfo

// ---- Operand kinds ---------------------------------------------------------
enum TKeOperandKind : uint8_t {
  okVar = 0,        // u32 v
  okConst = 1,      // u32 type, constant bytes
  okElem = 2,       // u32 v, u32 i: element i of v
  okElemByVar = 3,  // u32 v, u32 w: element (value of w) of v
};
constexpr uint8_t kLastOperandKind = okElemByVar;

// ---- Sub-codes -------------------------------------------------------------
enum TKeCalcOp : uint8_t {
  coAdd = 0,
  coSub = 1,
  coMul = 2,
  coDiv = 3,
  coMod = 4,
  coShl = 5,
  coShr = 6,
  coAnd = 7,
  coOr = 8,
  coXor = 9,
};
constexpr uint8_t kLastCalcOp = coXor;

enum TKeCompareOp : uint8_t {
  cmGE = 0,
  cmLE = 1,
  cmGT = 2,
  cmLT = 3,
  cmNE = 4,
  cmEQ = 5,
};
constexpr uint8_t kLastCompareOp = cmEQ;

// ENDTRY sub-codes: which section of a try statement ended.
enum TKeEndTryKind : uint8_t {
  etBody = 0,      // protected body
  etFinally = 1,   // first finally block (A)
  etExcept = 2,    // except block (B)
  etFinally2 = 3,  // finally block after the except block (C)
};

// ---- The opcode table ------------------------------------------------------
// X(name, number, fields, meaning). Field letters, in the order they follow
// the opcode byte:
//   B  one byte (sub-code or mode)
//   U  u32 (procedure number, type number, stack offset, try target)
//   J  s32 jump offset, relative to the end of the instruction
//   O  operand (kind byte + fields, see TKeOperandKind)
#define KEST_OPCODES(X)                                                             \
  X(ASSIGN, 0, "OO", "d := s, converted to d's type")                               \
  X(CALC, 1, "BOO", "d := d op(c) s")                                               \
  X(PUSH, 2, "O", "push a copy of a")                                               \
  X(PUSHVAR, 3, "O", "push a itself (shared, for var parameters)")                  \
  X(POP, 4, "", "remove and release the top of the stack")                          \
  X(CALL, 5, "U", "call procedure p")                                               \
  X(GOTO, 6, "J", "jump")                                                           \
  X(COND_GOTO, 7, "JO", "jump if a is not 0")                                       \
  X(COND_NOT_GOTO, 8, "JO", "jump if a is 0")                                       \
  X(RET, 9, "", "return from the procedure")                                        \
  X(SETSTACKTYPE, 10, "UU", "replace stack slot base+x by a fresh value of type t") \
  X(PUSHTYPE, 11, "U", "push a fresh value of type t")                              \
  X(COMPARE, 12, "BOOO", "d := 1 if l cmp(c) r else 0")                             \
  X(CALLVAR, 13, "O", "call the procedure whose number a holds")                    \
  X(SETPOINTER, 14, "OO", "make the Pointer d refer to s")                          \
  X(NOT, 15, "O", "a := 1 if a is 0, else 0")                                       \
  X(MINUS, 16, "O", "a := -a")                                                      \
  X(SETFLAG, 17, "OB", "flag := (a <> 0) if m = 0, else (a = 0)")                   \
  X(FLAGGOTO, 18, "J", "jump if the flag is set")                                   \
  X(PUSHTRY, 19, "UUUU", "open a try frame (finally, except, finally2, end)")       \
  X(ENDTRY, 20, "B", "end one section of a try statement")

enum TKeOpcode : uint8_t {
#define KEST_OPCODE_ENUM(Name, Num, Fields, Meaning) op##Name = Num,
  KEST_OPCODES(KEST_OPCODE_ENUM)
#undef KEST_OPCODE_ENUM
};

struct TKeOpcodeInfo {
  const char* Name;
  uint8_t Number;
  const char* Fields;
  const char* Meaning;
};
constexpr TKeOpcodeInfo kOpcodes[] = {
#define KEST_OPCODE_INFO(Name, Num, Fields, Meaning) {#Name, Num, Fields, Meaning},
    KEST_OPCODES(KEST_OPCODE_INFO)
#undef KEST_OPCODE_INFO
};
constexpr uint8_t kOpcodeCount = sizeof(kOpcodes) / sizeof(kOpcodes[0]);
static_assert(kOpcodeCount == 21, "the instruction set has 21 opcodes");

// Table entry of an opcode byte, or null for an invalid one.
inline const TKeOpcodeInfo* OpcodeInfo(uint8_t Op) { return Op < kOpcodeCount ? &kOpcodes[Op] : nullptr; }

// Bytes of the constant payload of a base type in an operand of kind 1:
// 1, 2, 4, 8 or 10; kConstIsString for String/PChar (u32 length + bytes);
// kConstInvalid for types without a constant encoding.
constexpr int kConstIsString = -1, kConstInvalid = -2;
int ConstPayloadSize(uint8_t BaseType);

// ---- Debug information ------------------------------------------------------
// A sequence of records beside a module, each starting with its kind byte. A
// name list is names each followed by kDebugNameEnd, ended by kDebugListEnd.
enum TKestDebugRecord : uint8_t {
  drProcNames = 0,   // name list: every procedure, by number ("!MAIN" empty); written last but one
  drVarNames = 1,    // name list: the global variables; written last
  drParamNames = 2,  // u32 procedure, name list: "RESULT" for a function, then the parameters
  drLocalNames = 3,  // u32 procedure, name list: the locals declared before BEGIN
  drPosition = 4,    // u32 procedure, u32 code offset, u32 source offset of a statement
};
constexpr uint8_t kLastDebugRecord = drPosition;
constexpr uint8_t kDebugNameEnd = 1;
constexpr uint8_t kDebugListEnd = 0;

// ---- Little-endian helpers -------------------------------------------------
inline uint32_t ReadU32LE(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;  // the build targets little-endian machines only (static_assert in format.cpp)
}
inline void AppendU8(std::string& S, uint8_t V) { S.push_back(static_cast<char>(V)); }
inline void AppendU32(std::string& S, uint32_t V) {
  char B[4];
  std::memcpy(B, &V, 4);
  S.append(B, 4);
}
inline void PatchU32(std::string& S, size_t At, uint32_t V) { std::memcpy(&S[At], &V, 4); }

}  // namespace kest
