/*
 * Turns instruction-level calls into the bytes of a module. The free functions encode operands as
 * strings, and Proc appends opcodes and operands to one code string, noting each labelled jump as
 * a fixup. Fixups are resolved only in Code(), so a label may be defined after the jumps that use
 * it. Module keeps types and variables as finished bytes but procedures as entries, because their
 * code offsets are unknown until Build() has written the tables. Code() and Build() work on
 * copies, so a fixture can build, add more and build again.
 */
#include "tests/support/kasm.h"

#include <cstring>
#include <stdexcept>

namespace kest {

namespace kasm {

namespace {

std::string U32Bytes(uint32_t V) {
  std::string S;
  AppendU32(S, V);
  return S;
}

Operand Ref(uint8_t Kind, uint32_t V) { return Operand{std::string(1, static_cast<char>(Kind)) + U32Bytes(V)}; }

Operand Ref2(uint8_t Kind, uint32_t V, uint32_t W) {
  Operand O = Ref(Kind, V);
  O.Bytes += U32Bytes(W);
  return O;
}

// Kind 1 with type T and the first N bytes of the object at P.
Operand ConstBytes(uint32_t T, const void* P, size_t N) {
  // N alone decides the payload size; T is written without being looked up, so the caller must
  // pair type and width. The bytes are copied in the host's order, with no conversion.
  Operand O = Ref(okConst, T);
  O.Bytes.append(static_cast<const char*>(P), N);
  return O;
}

}  // namespace

Operand Var(uint32_t V) { return Ref(okVar, V); }
Operand Local(uint32_t K) { return Ref(okVar, LocalRef(K)); }
Operand Param(uint32_t J) { return Ref(okVar, ParamRef(J)); }
Operand Elem(uint32_t V, uint32_t I) { return Ref2(okElem, V, I); }
Operand ElemVar(uint32_t V, uint32_t W) { return Ref2(okElemByVar, V, W); }
Operand ConstU8(uint32_t T, uint8_t X) { return ConstBytes(T, &X, 1); }
Operand ConstS8(uint32_t T, int8_t X) { return ConstBytes(T, &X, 1); }
Operand ConstU16(uint32_t T, uint16_t X) { return ConstBytes(T, &X, 2); }
Operand ConstS16(uint32_t T, int16_t X) { return ConstBytes(T, &X, 2); }
Operand ConstU32(uint32_t T, uint32_t X) { return ConstBytes(T, &X, 4); }
Operand ConstS32(uint32_t T, int32_t X) { return ConstBytes(T, &X, 4); }
Operand ConstS64(uint32_t T, int64_t X) { return ConstBytes(T, &X, 8); }
Operand ConstSingle(uint32_t T, float X) { return ConstBytes(T, &X, 4); }
Operand ConstDouble(uint32_t T, double X) { return ConstBytes(T, &X, 8); }

Operand ConstExtended(uint32_t T, long double X) {
  unsigned char B[sizeof(long double)];
  std::memset(B, 0, sizeof B);
  std::memcpy(B, &X, sizeof X);
  // Counts on the 80-bit x87 format, whose value fills the first 10 bytes of a long double; the
  // rest is padding and stays out of the module.
  return ConstBytes(T, B, 10);
}

Operand ConstStr(uint32_t T, std::string_view S) {
  Operand O = Ref(okConst, T);
  // The length is a byte count and no terminator follows, so embedded NULs survive. "abc" gives 1
  // + 4 + 4 + 3 = 12 bytes: kind, type, length, text.
  O.Bytes += U32Bytes(static_cast<uint32_t>(S.size()));
  O.Bytes.append(S);
  return O;
}

Operand ConstRaw(uint32_t T, std::string_view PayloadBytes) {
  Operand O = Ref(okConst, T);
  O.Bytes.append(PayloadBytes);
  return O;
}

Operand RawOperand(std::string_view Bytes) { return Operand{std::string(Bytes)}; }

// ---- Proc ---------------------------------------------------------------------

Proc& Proc::Label(const std::string& Name) {
  // emplace leaves an existing entry alone and returns false in second, so the first definition
  // stands when this throws.
  if (!FLabels.emplace(Name, Here()).second) throw std::runtime_error("kasm: label defined twice: " + Name);
  return *this;
}

Proc& Proc::Emit(uint8_t Opcode) { return U8(Opcode); }

Proc& Proc::U8(uint8_t V) {
  FCode.push_back(static_cast<char>(V));
  return *this;
}

Proc& Proc::U32(uint32_t V) {
  AppendU32(FCode, V);
  return *this;
}

Proc& Proc::Opnd(const Operand& A) {
  FCode += A.Bytes;
  return *this;
}

void Proc::JumpField(const std::string& L) {
  // Must come before U32(0): Here() is then the position of the field itself. Base stays 0 until
  // EndJumps() fills it in.
  FFixups.push_back({Here(), 0, L});
  ++FOpenFixups;
  U32(0);
}

void Proc::EndJumps() {
  // The open fixups are the last FOpenFixups entries. Jumps count from the end of the whole
  // instruction, so this has to run after its last operand is written, and before the next
  // instruction starts.
  for (size_t I = FFixups.size() - FOpenFixups; I < FFixups.size(); ++I) FFixups[I].Base = Here();
  FOpenFixups = 0;
}

Proc& Proc::Assign(Operand D, Operand S) { return Emit(opASSIGN).Opnd(D).Opnd(S); }
Proc& Proc::Calc(uint8_t C, Operand D, Operand S) { return Emit(opCALC).U8(C).Opnd(D).Opnd(S); }
Proc& Proc::Push(Operand A) { return Emit(opPUSH).Opnd(A); }
Proc& Proc::PushVar(Operand A) { return Emit(opPUSHVAR).Opnd(A); }
Proc& Proc::Pop() { return Emit(opPOP); }
Proc& Proc::Call(uint32_t P) { return Emit(opCALL).U32(P); }
Proc& Proc::Ret() { return Emit(opRET); }
Proc& Proc::SetStackType(uint32_t T, uint32_t X) { return Emit(opSETSTACKTYPE).U32(T).U32(X); }
Proc& Proc::PushType(uint32_t T) { return Emit(opPUSHTYPE).U32(T); }
Proc& Proc::Compare(uint8_t C, Operand D, Operand L, Operand R) {
  return Emit(opCOMPARE).U8(C).Opnd(D).Opnd(L).Opnd(R);
}
Proc& Proc::CallVar(Operand A) { return Emit(opCALLVAR).Opnd(A); }
Proc& Proc::SetPointer(Operand D, Operand S) { return Emit(opSETPOINTER).Opnd(D).Opnd(S); }
Proc& Proc::Not(Operand A) { return Emit(opNOT).Opnd(A); }
Proc& Proc::Minus(Operand A) { return Emit(opMINUS).Opnd(A); }
Proc& Proc::SetFlag(Operand A, uint8_t M) { return Emit(opSETFLAG).Opnd(A).U8(M); }
Proc& Proc::EndTry(uint8_t K) { return Emit(opENDTRY).U8(K); }
// A negative offset is stored in two's complement. The instruction is 5 bytes long, so -5 leads
// back to its own opcode.
Proc& Proc::GotoRel(int32_t Offset) { return Emit(opGOTO).U32(static_cast<uint32_t>(Offset)); }

Proc& Proc::Raw(std::string_view Bytes) {
  FCode.append(Bytes);
  return *this;
}

// With the opcode at 0, the field is at 1 and the base is 5, so a label at 20 resolves to 15.
Proc& Proc::Goto(const std::string& L) {
  Emit(opGOTO);
  JumpField(L);
  EndJumps();
  return *this;
}

Proc& Proc::CondGoto(const std::string& L, Operand A) {
  Emit(opCOND_GOTO);
  JumpField(L);
  // The operand follows the jump field but still belongs to the instruction, so EndJumps() waits
  // for it. With a Var operand the base lies 1 + 4 + 5 = 10 bytes after the opcode.
  Opnd(A);
  EndJumps();
  return *this;
}

Proc& Proc::CondNotGoto(const std::string& L, Operand A) {
  Emit(opCOND_NOT_GOTO);
  JumpField(L);
  Opnd(A);
  EndJumps();
  return *this;
}

Proc& Proc::FlagGoto(const std::string& L) {
  Emit(opFLAGGOTO);
  JumpField(L);
  EndJumps();
  return *this;
}

Proc& Proc::PushTry(const std::string& A, const std::string& B, const std::string& C, const std::string& D) {
  Emit(opPUSHTRY);
  for (const std::string* L : {&A, &B, &C, &D}) {
    // An absent target is written as kNone at once and gets no fixup, so Code() leaves it
    // untouched. The labels that are present share one base, 17 bytes after the opcode.
    if (L->empty())
      U32(kNone);
    else
      JumpField(*L);
  }
  EndJumps();
  return *this;
}

std::string Proc::Code() const {
  std::string S = FCode;
  for (const TFixup& F : FFixups) {
    auto It = FLabels.find(F.Label);
    if (It == FLabels.end()) throw std::runtime_error("kasm: unknown label: " + F.Label);
    // The subtraction is unsigned and wraps for backward jumps: label 0 with base 5 gives
    // 4294967291, which is -5 as a signed offset.
    PatchU32(S, F.At, It->second - F.Base);
  }
  return S;
}

// ---- Module -------------------------------------------------------------------

namespace {

void AppendName32(std::string& S, const std::string& Name) {
  AppendU32(S, static_cast<uint32_t>(Name.size()));
  S += Name;
}

// The flag announces the name that TypeTail() appends, so both must be given the same ExportName.
std::string TypeHead(uint8_t Code, const std::string& ExportName) {
  return std::string(1, static_cast<char>(ExportName.empty() ? Code : (Code | kTypeExportFlag)));
}

void TypeTail(std::string& Entry, const std::string& ExportName) {
  if (!ExportName.empty()) AppendName32(Entry, ExportName);
}

}  // namespace

uint32_t Module::AddType(uint8_t Code, const std::string& ExportName) {
  std::string E = TypeHead(Code, ExportName);
  TypeTail(E, ExportName);
  FTypes.push_back(E);
  // The index of the new entry is the type number that operands, variables, records and arrays
  // refer to.
  return static_cast<uint32_t>(FTypes.size() - 1);
}

uint32_t Module::AddRecord(const std::vector<uint32_t>& Fields, const std::string& ExportName) {
  std::string E = TypeHead(btRecord, ExportName);
  // Count first, then one type number per field: two fields and no export name make 1 + 4 + 8 = 13
  // bytes. The field numbers are not checked against FTypes.
  AppendU32(E, static_cast<uint32_t>(Fields.size()));
  for (uint32_t F : Fields) AppendU32(E, F);
  TypeTail(E, ExportName);
  FTypes.push_back(E);
  return static_cast<uint32_t>(FTypes.size() - 1);
}

uint32_t Module::AddArray(uint32_t ElementType, const std::string& ExportName) {
  std::string E = TypeHead(btArray, ExportName);
  AppendU32(E, ElementType);
  TypeTail(E, ExportName);
  FTypes.push_back(E);
  return static_cast<uint32_t>(FTypes.size() - 1);
}

uint32_t Module::AddVar(uint32_t TypeNo, const std::string& ExportName) {
  std::string E;
  AppendU32(E, TypeNo);
  AppendU8(E, ExportName.empty() ? 0 : kVarExported);
  if (!ExportName.empty()) AppendName32(E, ExportName);
  FVars.push_back(E);
  return static_cast<uint32_t>(FVars.size() - 1);
}

Proc& Module::AddScript(uint8_t Flags, const std::string& Name, const std::string& Decl) {
  TProcEntry E;
  E.Flags = Flags;
  E.Name = Name;
  E.Decl = Decl;
  // The size before the push is the index the entry is about to get, so No() matches its place in
  // the table.
  E.Code = std::make_unique<Proc>(static_cast<uint32_t>(FProcs.size()));
  FProcs.push_back(std::move(E));
  // The Proc lives on the heap behind a unique_ptr, so this reference stays valid when FProcs
  // grows and moves its entries.
  return *FProcs.back().Code;
}

Proc& Module::AddProc() { return AddScript(0, "", ""); }

Proc& Module::AddExportedProc(const std::string& Name, const std::string& Decl) {
  return AddScript(kProcHasDecl, Name, Decl);
}

// Externals share one numbering with script procedures, so the order of the Add calls fixes the
// numbers used by Call(). Code stays null, which is how P() and Build() tell them apart.
uint32_t Module::AddExternal(const std::string& ImportName) {
  TProcEntry E;
  E.Flags = kProcExternal;
  E.Name = ImportName;
  FProcs.push_back(std::move(E));
  return static_cast<uint32_t>(FProcs.size() - 1);
}

uint32_t Module::AddExternalDecl(const std::string& ImportName, const std::string& Decl) {
  TProcEntry E;
  E.Flags = kProcExternal | kProcHasDecl;
  E.Name = ImportName;
  E.Decl = Decl;
  FProcs.push_back(std::move(E));
  return static_cast<uint32_t>(FProcs.size() - 1);
}

Proc& Module::P(uint32_t No) {
  if (No >= FProcs.size() || !FProcs[No].Code) throw std::out_of_range("kasm: not a script procedure");
  return *FProcs[No].Code;
}

std::string Module::Build() const {
  std::string M(kModuleMagic, 4);
  AppendU32(M, FVersion);
  AppendU32(M, static_cast<uint32_t>(FTypes.size()));
  AppendU32(M, static_cast<uint32_t>(FProcs.size()));
  AppendU32(M, static_cast<uint32_t>(FVars.size()));
  AppendU32(M, FMain);
  AppendU32(M, 0);  // reserved
  for (const std::string& T : FTypes) M += T;

  // Entries vary in length, so the start of each is remembered for patching its offset and length
  // later.
  std::vector<size_t> FlagAt(FProcs.size());
  for (size_t I = 0; I < FProcs.size(); ++I) {
    const TProcEntry& E = FProcs[I];
    FlagAt[I] = M.size();
    AppendU8(M, E.Flags);
    // The Code pointer, not the flag byte, picks the layout: script entries have two 32-bit fields
    // and 32-bit name lengths, external ones a single length byte before the name.
    if (E.Code) {
      AppendU32(M, 0);  // CodeOffset, patched below
      AppendU32(M, 0);  // CodeLength
      if (E.Flags & kProcHasDecl) {
        AppendName32(M, E.Name);
        AppendName32(M, E.Decl);
      }
    } else {
      AppendU8(M, static_cast<uint8_t>(E.Name.size()));
      M += E.Name.substr(0, 255);
      if (E.Flags & kProcHasDecl) AppendName32(M, E.Decl);
    }
  }
  for (const std::string& V : FVars) M += V;

  // Runs after the variable table because offsets count from the start of the module and all
  // tables must have their final size by now.
  for (size_t I = 0; I < FProcs.size(); ++I) {
    if (!FProcs[I].Code) continue;
    // Labels are resolved here, so an unknown one makes Build() throw.
    std::string C = FProcs[I].Code->Code();
    // Patched before the block is appended, while M.size() is still the position where the block
    // will start.
    PatchU32(M, FlagAt[I] + kProcCodeOffsetField, static_cast<uint32_t>(M.size()));
    PatchU32(M, FlagAt[I] + kProcCodeLengthField, static_cast<uint32_t>(C.size()));
    M += C;
  }
  return M;
}

}  // namespace kasm

}  // namespace kest
