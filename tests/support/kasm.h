// tests/support/kasm.h — test-only module assembler.
//
// Builds module byte strings from short readable fixtures: types, global
// variables, script procedures written instruction by instruction (with
// labels for jumps and try targets), external procedure entries. Build()
// lays the module out as the module writer does: header, type table,
// procedure table, variable table, then the code blocks in procedure order
// with each script procedure's CodeOffset/CodeLength back-patched.
//
// Nothing here validates what it writes: fixtures may build broken modules
// on purpose (raw bytes, bad numbers, truncated operands).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"

namespace kest {

namespace kasm {

// One encoded operand (kind byte + fields).
struct Operand {
  std::string Bytes;
};

Operand Var(uint32_t V);                  // kind 0, raw reference
Operand Local(uint32_t K);                // kind 0, 0x60000000 + K
Operand Param(uint32_t J);                // kind 0, 0x60000000 - J
Operand Elem(uint32_t V, uint32_t I);     // kind 2
Operand ElemVar(uint32_t V, uint32_t W);  // kind 3
Operand ConstU8(uint32_t T, uint8_t X);
Operand ConstS8(uint32_t T, int8_t X);
Operand ConstU16(uint32_t T, uint16_t X);
Operand ConstS16(uint32_t T, int16_t X);
Operand ConstU32(uint32_t T, uint32_t X);
Operand ConstS32(uint32_t T, int32_t X);
Operand ConstS64(uint32_t T, int64_t X);
Operand ConstSingle(uint32_t T, float X);
Operand ConstDouble(uint32_t T, double X);
Operand ConstExtended(uint32_t T, long double X);             // the 10 significant bytes
Operand ConstStr(uint32_t T, std::string_view S);             // u32 length + bytes
Operand ConstRaw(uint32_t T, std::string_view PayloadBytes);  // kind 1, type, then the bytes as given
Operand RawOperand(std::string_view Bytes);                   // the bytes as given

// One script procedure's code.
class Proc {
 public:
  explicit Proc(uint32_t No) : FNo(No) {}

  uint32_t No() const { return FNo; }                                    // procedure number
  uint32_t Here() const { return static_cast<uint32_t>(FCode.size()); }  // current code position
  // Defines Name at Here(). Defining a name twice throws std::runtime_error.
  Proc& Label(const std::string& Name);

  Proc& Assign(Operand D, Operand S);
  Proc& Calc(uint8_t Op, Operand D, Operand S);
  Proc& Push(Operand A);
  Proc& PushVar(Operand A);
  Proc& Pop();
  Proc& Call(uint32_t P);
  Proc& Goto(const std::string& L);
  Proc& CondGoto(const std::string& L, Operand A);
  Proc& CondNotGoto(const std::string& L, Operand A);
  Proc& Ret();
  Proc& SetStackType(uint32_t T, uint32_t X);
  Proc& PushType(uint32_t T);
  Proc& Compare(uint8_t Op, Operand D, Operand L, Operand R);
  Proc& CallVar(Operand A);
  Proc& SetPointer(Operand D, Operand S);
  Proc& Not(Operand A);
  Proc& Minus(Operand A);
  Proc& SetFlag(Operand A, uint8_t M);
  Proc& FlagGoto(const std::string& L);
  // Try targets by label; "" = absent (4294967295). Offsets relative to the end of D.
  Proc& PushTry(const std::string& A, const std::string& B, const std::string& C, const std::string& D);
  Proc& EndTry(uint8_t K);
  Proc& GotoRel(int32_t Offset);      // raw jump offset
  Proc& Raw(std::string_view Bytes);  // arbitrary bytes

  // The code with every label reference resolved; throws std::runtime_error
  // on an unknown label.
  std::string Code() const;

 private:
  // A 32-bit field at At that becomes (label position - Base).
  struct TFixup {
    uint32_t At;
    uint32_t Base;
    std::string Label;
  };
  Proc& Emit(uint8_t Opcode);
  Proc& U8(uint8_t V);
  Proc& U32(uint32_t V);
  Proc& Opnd(const Operand& A);
  // Reserves a jump field for L; its base is set by EndJumps().
  void JumpField(const std::string& L);
  void EndJumps();

  uint32_t FNo;
  std::string FCode;
  std::map<std::string, uint32_t> FLabels;
  std::vector<TFixup> FFixups;
  size_t FOpenFixups = 0;  // fixups of the instruction being written, base not yet known
};

class Module {
 public:
  uint32_t AddType(uint8_t Code, const std::string& ExportName = "");  // plain type
  uint32_t AddRecord(const std::vector<uint32_t>& Fields, const std::string& ExportName = "");
  uint32_t AddArray(uint32_t ElementType, const std::string& ExportName = "");
  uint32_t AddVar(uint32_t TypeNo, const std::string& ExportName = "");              // exported if name not empty
  Proc& AddProc();                                                                   // script procedure, flag 0
  Proc& AddExportedProc(const std::string& Name, const std::string& Decl);           // flag 2
  uint32_t AddExternal(const std::string& ImportName);                               // flag 1
  uint32_t AddExternalDecl(const std::string& ImportName, const std::string& Decl);  // flag 3
  // A script procedure by number; throws std::out_of_range for an external or
  // unknown number.
  Proc& P(uint32_t No);
  void SetMain(uint32_t ProcNo) { FMain = ProcNo; }  // default 4294967295
  void SetVersion(uint32_t V) { FVersion = V; }      // default 17
  // Header, types, procs, vars, then the code blocks in procedure order.
  std::string Build() const;

 private:
  struct TProcEntry {
    uint8_t Flags = 0;
    std::string Name;  // export name (script) or import name (external)
    std::string Decl;
    std::unique_ptr<Proc> Code;  // script procedures only
  };
  Proc& AddScript(uint8_t Flags, const std::string& Name, const std::string& Decl);

  std::vector<std::string> FTypes;  // encoded entries
  std::vector<std::string> FVars;   // encoded entries
  std::vector<TProcEntry> FProcs;
  uint32_t FMain = kNone;
  uint32_t FVersion = kModuleVersion;
};

}  // namespace kasm

}  // namespace kest
