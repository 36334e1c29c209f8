// LoadData: reads a module into the executor's tables.
//
// A module is untrusted input. Every read is bounded by the bytes that
// remain, every count is checked against those bytes before anything is
// allocated for it, every index is checked against what is already loaded,
// and no offset or size is ever summed in 32 bits. Any failure records its
// error, unloads whatever was read so far and answers false: a partial module
// is never runnable.
#include <limits>
#include <new>

#include "exec/exec_internal.h"
#include "foundation/ketext.h"

namespace kest {

// One cursor over the module bytes. Reads fail (answer false) when fewer
// bytes remain than they need; the cursor then stays where it was.
struct detail::TKeModuleReader {
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;

  TKeModuleReader(std::string_view S) : Data(reinterpret_cast<const uint8_t*>(S.data())), Size(S.size()) {}

  size_t Remaining() const { return Size - Pos; }

  bool ReadU8(uint8_t& V) {
    if (Remaining() < 1) return false;
    V = Data[Pos++];
    return true;
  }
  bool ReadU32(uint32_t& V) {
    if (Remaining() < 4) return false;
    V = ReadU32LE(Data + Pos);
    Pos += 4;
    return true;
  }
  bool ReadBytes(size_t N, std::string& S) {
    if (Remaining() < N) return false;
    S.assign(reinterpret_cast<const char*>(Data + Pos), N);
    Pos += N;
    return true;
  }
  // A u32 length, then that many bytes; a length above MaxLen fails with
  // TooLong, a short read with erUnexpectedEof.
  TKeException ReadName32(std::string& S, uint32_t MaxLen, TKeException TooLong) {
    uint32_t Len;
    if (!ReadU32(Len)) return erUnexpectedEof;
    if (Len > MaxLen) return TooLong;
    return ReadBytes(Len, S) ? ErNoError : erUnexpectedEof;
  }
  // True when Count entries of at least MinBytes each can still follow.
  bool CanHold(uint32_t Count, size_t MinBytes) const { return Count <= Remaining() / MinBytes; }
};

namespace {

// Smallest encoded entry of each table: a plain type is its code byte; an
// external procedure its flag and name-length bytes; a variable its type
// number and flag byte.
constexpr size_t kMinTypeEntry = 1;
constexpr size_t kMinProcEntry = 2;
constexpr size_t kMinVarEntry = 5;

bool IsPlainType(uint8_t Code) { return Code >= btU8 && Code <= kLastBaseType && Code != btRecord && Code != btArray; }

}  // namespace

bool TKestExec::LoadData(std::string_view Data) { return detail::TKeInterp(*this).LoadData(Data); }

bool detail::TKeInterp::LoadData(std::string_view Data) {
  if (Exec.FRunDepth > 0) return false;  // the running loop still uses the loaded tables
  Exec.Clear();
  std::string Param;
  TKeException Code;
  try {
    Code = LoadModule(Data, Param);
  } catch (const std::bad_alloc&) {
    Code = erOutOfMemory;
    Param.clear();
  }
  if (Code != ErNoError) {
    RaiseError(Code, Param);  // no run and no try frames: this only records
    Exec.Clear();
    return false;
  }
  Exec.FForms = std::make_unique<TKeCodeForms>();
  FindAppendSites();
  BuildFastForm();
  Exec.FStatus = isLoaded;
  return true;
}

// Header, then the three tables strictly one after the other. The code
// blocks are reached through the procedure table only.
TKeException detail::TKeInterp::LoadModule(std::string_view Data, std::string& Param) {
  TKeModuleReader R(Data);
  if (R.Size < kHeaderSize || std::memcmp(R.Data, kModuleMagic, 4) != 0) return erInvalidHeader;
  const uint32_t Version = ReadU32LE(R.Data + kHdrVersion);
  if (Version < kMinModuleVersion || Version > kMaxModuleVersion) return erInvalidHeader;
  const uint32_t TypeCount = ReadU32LE(R.Data + kHdrTypeCount);
  const uint32_t ProcCount = ReadU32LE(R.Data + kHdrProcCount);
  const uint32_t VarCount = ReadU32LE(R.Data + kHdrVarCount);
  const uint32_t MainProcNo = ReadU32LE(R.Data + kHdrMainProcNo);
  R.Pos = kHeaderSize;

  TKeException Code = LoadTypeTable(R, TypeCount);
  if (Code == ErNoError) Code = LoadProcTable(R, ProcCount, Param);
  if (Code == ErNoError) Code = LoadVarTable(R, VarCount);
  if (Code != ErNoError) return Code;
  if (MainProcNo != kNone && MainProcNo >= ProcCount) return erNoMainProc;
  Exec.FMainProc = MainProcNo;
  return ErNoError;
}

// ---- Types ----------------------------------------------------------------------

TKeException detail::TKeInterp::LoadTypeTable(TKeModuleReader& R, uint32_t Count) {
  if (!R.CanHold(Count, kMinTypeEntry)) return erUnexpectedEof;
  Exec.FTypes.reserve(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    TKeException Code = LoadTypeEntry(R);
    if (Code != ErNoError) return Code;
  }
  return ErNoError;
}

// type = code:u8 [record-fields | element:u32] [name-length:u32 name]
// where record-fields = count:u32 type:u32{count}, present for code 11, the
// element for code 12, and the name when bit 7 of the code byte is set.
TKeException detail::TKeInterp::LoadTypeEntry(TKeModuleReader& R) {
  uint8_t CodeByte;
  if (!R.ReadU8(CodeByte)) return erUnexpectedEof;
  const uint8_t Base = CodeByte & ~kTypeExportFlag;
  auto T = std::make_unique<TKeTypeRec>(Base);
  if (Base == btRecord) {
    T->RecordType = new TKeRecordType;
    TKeException Code = LoadRecordFields(R, *T->RecordType);
    if (Code != ErNoError) return Code;
  } else if (Base == btArray) {
    uint32_t Elem;
    if (!R.ReadU32(Elem)) return erUnexpectedEof;
    if (Elem >= Exec.FTypes.size()) return ErTypeMismatch;
    T->ElementTypeNo = Elem;
    T->ElementType = Exec.FTypes[Elem].get();
  } else if (!IsPlainType(Base)) {
    return erInvalidType;
  }
  if (CodeByte & kTypeExportFlag) {
    TKeException Code = R.ReadName32(T->ExportName, kMaxNameLength, erInvalidType);
    if (Code != ErNoError) return Code;
    T->ExportNameHash = MakeHash(T->ExportName);
  }
  Exec.FTypes.push_back(std::move(T));
  return ErNoError;
}

// Reads the direct field types and flattens them: a field of record type is
// replaced in place by that record's (already flat) field list.
TKeException detail::TKeInterp::LoadRecordFields(TKeModuleReader& R, TKeRecordType& Rec) {
  uint32_t FieldCount;
  if (!R.ReadU32(FieldCount) || FieldCount == 0) return erUnexpectedEof;
  if (!R.CanHold(FieldCount, 4)) return erUnexpectedEof;
  Rec.Fields.reserve(FieldCount);
  uint64_t Total = 0;  // each addend is at most kMaxRecordFields: no overflow
  for (uint32_t I = 0; I < FieldCount; ++I) {
    uint32_t FieldNo;
    if (!R.ReadU32(FieldNo)) return erUnexpectedEof;
    if (FieldNo >= Exec.FTypes.size()) return erInvalidType;
    TKeTypeRec* F = Exec.FTypes[FieldNo].get();
    const bool Nested = F->BaseType == btRecord;
    Total += Nested ? F->RecordType->Fields.size() : 1;
    if (Total > kMaxRecordFields) return erOutOfMemory;
    if (Nested)
      Rec.Fields.insert(Rec.Fields.end(), F->RecordType->Fields.begin(), F->RecordType->Fields.end());
    else
      Rec.Fields.push_back(F);
  }
  return ErNoError;
}

// ---- Procedures -------------------------------------------------------------------

TKeException detail::TKeInterp::LoadProcTable(TKeModuleReader& R, uint32_t Count, std::string& Param) {
  if (!R.CanHold(Count, kMinProcEntry)) return erUnexpectedEof;
  Exec.FProcs.reserve(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    uint8_t Flags;
    if (!R.ReadU8(Flags)) return erUnexpectedEof;
    // In the table before binding: an import handler may look the
    // procedure up by number.
    Exec.FProcs.push_back(std::make_unique<TKeProcRec>());
    TKeProcRec& P = *Exec.FProcs.back();
    P.ProcNo = I;
    P.External = (Flags & kProcExternal) != 0;
    TKeException Code = P.External ? LoadExternalProc(R, Flags, P, Param) : LoadScriptProc(R, Flags, P);
    if (Code != ErNoError) return Code;
  }
  return ErNoError;
}

// script-proc = offset:s32 length:u32 [name-length:u32 name decl-length:u32 decl]
// (the name and declaration when flag bit 1 is set). The code block must lie
// inside the module; it is copied out.
TKeException detail::TKeInterp::LoadScriptProc(TKeModuleReader& R, uint8_t Flags, TKeProcRec& P) {
  uint32_t RawOffset, Length;
  if (!R.ReadU32(RawOffset) || !R.ReadU32(Length)) return erUnexpectedEof;
  const int32_t Offset = static_cast<int32_t>(RawOffset);
  if (Offset < 0 || static_cast<size_t>(Offset) >= R.Size) return erUnexpectedEof;
  if (Length > R.Size - static_cast<size_t>(Offset)) return erUnexpectedEof;
  P.Code.assign(R.Data + Offset, R.Data + Offset + Length);
  P.Length = Length;
  if (Flags & kProcHasDecl) {
    TKeException Code = R.ReadName32(P.ExportName, kMaxNameLength, erUnexpectedEof);
    if (Code == ErNoError) Code = R.ReadName32(P.ExportDecl, kMaxNameLength, erUnexpectedEof);
    if (Code != ErNoError) return Code;
    P.ExportNameHash = MakeHash(P.ExportName);
  }
  return ErNoError;
}

// external-proc = name-length:u8 name [decl-length:u32 decl]
// (the declaration when flag bit 1 is set), then bound through ImportProc.
TKeException detail::TKeInterp::LoadExternalProc(TKeModuleReader& R, uint8_t Flags, TKeProcRec& P, std::string& Param) {
  uint8_t NameLen;
  if (!R.ReadU8(NameLen) || !R.ReadBytes(NameLen, P.Name)) return erUnexpectedEof;
  if (Flags & kProcHasDecl) {
    uint32_t DeclLen;
    if (!R.ReadU32(DeclLen)) return erUnexpectedEof;
    // Read as signed: a negative length is as invalid as one past the end.
    if (static_cast<int32_t>(DeclLen) < 0 || !R.ReadBytes(DeclLen, P.ExportDecl)) return erUnexpectedEof;
  }
  if (Exec.ImportProc(P.Name, &P)) return ErNoError;
  Param = !P.Name.empty() ? P.Name : !P.ExportDecl.empty() ? P.ExportDecl : P.ExportName;
  return erCannotImport;
}

// ---- Global variables ---------------------------------------------------------------

// var = type:u32 flags:u8 [name-length:u32 name] (the name when bit 0 is set)
TKeException detail::TKeInterp::LoadVarTable(TKeModuleReader& R, uint32_t Count) {
  if (!R.CanHold(Count, kMinVarEntry)) return erUnexpectedEof;
  Exec.FGlobalTypes.reserve(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    uint32_t TypeNo;
    uint8_t Flags;
    if (!R.ReadU32(TypeNo) || !R.ReadU8(Flags)) return erUnexpectedEof;
    if (TypeNo >= Exec.FTypes.size()) return erInvalidType;
    TKeTypeRec* T = Exec.FTypes[TypeNo].get();
    TKeValue* V = CreateValue(T);
    if (!V) return erInvalidType;
    try {
      Exec.FGlobalVars.Add(V);
      Exec.FGlobalTypes.push_back(T);
    } catch (...) {
      if (Exec.FGlobalVars.Count() > Exec.FGlobalTypes.size()) Exec.FGlobalVars.Pop();
      DestroyValue(V);
      throw;
    }
    if (Flags & kVarExported) {
      TKestExportedVar E;
      TKeException Code = R.ReadName32(E.Name, std::numeric_limits<uint32_t>::max(), erUnexpectedEof);
      if (Code != ErNoError) return Code;
      E.NameHash = MakeHash(E.Name);
      E.VarNo = I;
      Exec.FExportedVars.push_back(std::move(E));
    }
  }
  return ErNoError;
}

}  // namespace kest
