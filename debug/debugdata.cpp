// Reading the debug information, and the look-ups over it: statement starts
// by code offset, source positions of code and error positions.
//
// The data comes from a file beside the module and is not trusted: every
// read is bounded, every procedure number checked against the loaded
// procedure table. Malformed data is never an error: reading stops and keeps
// what it read, except for a record kind it does not know, after which
// nothing read can be trusted to mean what it seems, so all of it goes.
#include <algorithm>
#include <new>

#include "debug/kest_debug_exec.h"

namespace kest {

namespace {

// Record kinds and name-list bytes: drProcNames … drPosition, kDebugNameEnd,
// kDebugListEnd (format/format.h).
constexpr uint8_t kNameEnd = kDebugNameEnd;
constexpr uint8_t kListEnd = kDebugListEnd;

// A bounded cursor over the data.
class TKeDebugReader {
 public:
  explicit TKeDebugReader(std::string_view Data) : FData(Data) {}

  bool AtEnd() const { return FPos >= FData.size(); }

  bool ReadByte(uint8_t& B) {
    if (AtEnd()) return false;
    B = static_cast<uint8_t>(FData[FPos++]);
    return true;
  }

  bool ReadU32(uint32_t& V) {
    if (FData.size() - FPos < 4) return false;
    V = ReadU32LE(reinterpret_cast<const uint8_t*>(FData.data()) + FPos);
    FPos += 4;
    return true;
  }

  // name-list = { name-byte* 1 } name-byte* 0, where a name byte is neither 0
  // nor 1. Each name is appended as soon as its 1 is read; the bytes between
  // the last 1 and the 0 are dropped. False when the data ends before the 0
  // (the names completed before stay appended).
  bool ReadNames(TKeStringList& List) {
    size_t Start = FPos;
    while (FPos < FData.size()) {
      const uint8_t B = static_cast<uint8_t>(FData[FPos++]);
      if (B == kListEnd) return true;
      if (B == kNameEnd) {
        List.Add(std::string(FData.substr(Start, FPos - 1 - Start)));
        Start = FPos;
      }
    }
    return false;
  }

 private:
  std::string_view FData;
  size_t FPos = 0;
};

}  // namespace

// ---- Loading --------------------------------------------------------------------

void TKestDebugExec::ClearDebugData() {
  FDebugProcs.clear();
  FDebugByProcNo.clear();
  FPositionCount = 0;
  FProcNames.Clear();
  FGlobalVarNames.Clear();
  FLastProc = nullptr;
  FCurrentDebugInfo = nullptr;
  FCurrentSourcePos = kNone;
  FDebugMode = dmRun;
  FRunToPos = kNone;
  FSkipArmed = false;
}

void TKestDebugExec::LoadDebugData(std::string_view Data) {
  ClearDebugData();
  if (Status() == isNotLoaded) return;
  try {
    FDebugDataWhole = FDebugDataForeign = false;
    if (!ReadRecords(Data)) {
      ClearDebugData();
      return;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory part-way: what was read stays, as for data cut short.
  }
  try {
    BuildStatementIndex();
  } catch (const std::bad_alloc&) {
    ClearDebugData();  // half-built indexes are worse than none
  }
}

// Answers false for an unknown record kind (the caller discards everything),
// true when the data ended or a record stopped the reading.
bool TKestDebugExec::ReadRecords(std::string_view Data) {
  TKeDebugReader R(Data);
  uint8_t Kind;
  while (R.ReadByte(Kind)) {
    uint32_t ProcNo = kNone;
    TProcDebugInfo* D = nullptr;
    switch (Kind) {
      case drProcNames:
        if (!R.ReadNames(FProcNames)) return true;
        break;
      case drVarNames:
        if (!R.ReadNames(FGlobalVarNames)) return true;
        break;
      case drParamNames:
      case drLocalNames:
        if (!R.ReadU32(ProcNo)) return true;
        D = EntryFor(ProcNo);
        if (!D) return StopAtProcNo(ProcNo);
        if (!R.ReadNames(Kind == drParamNames ? D->ParamNames : D->VarNames)) return true;
        break;
      case drPosition: {
        uint32_t Code, Source;
        if (!R.ReadU32(ProcNo) || !R.ReadU32(Code) || !R.ReadU32(Source)) return true;
        D = EntryFor(ProcNo);
        if (!D) return StopAtProcNo(ProcNo);
        D->Positions.push_back(TDebugPosition{Code, Source});
        ++FPositionCount;
        break;
      }
      default: return false;
    }
  }
  FDebugDataWhole = true;
  return true;
}

// 4294967295 ends the data on purpose; any other number beyond the table
// is another module's.
bool TKestDebugExec::StopAtProcNo(uint32_t ProcNo) {
  if (ProcNo == kNone)
    FDebugDataWhole = true;
  else
    FDebugDataForeign = true;
  return true;
}

const char* TKestDebugExec::DebugDataProblem(uint32_t SourceLength) const {
  const char* Foreign = "the debug information does not belong to this module";
  if (FDebugDataForeign) return Foreign;
  if (!FDebugDataWhole) return "the debug information is cut short or damaged";
  if (FProcNames.Count() != ProcCount() || FGlobalVarNames.Count() != VarCount()) return Foreign;
  for (const auto& D : FDebugProcs) {
    if (D->Proc->External && !D->Positions.empty()) return Foreign;
    uint32_t Last = 0;
    for (const TDebugPosition& P : D->Positions) {
      if (P.CodePos > D->Proc->Length || P.CodePos < Last) return Foreign;
      if (P.SourcePos > SourceLength) return "the debug information does not belong to this script";
      Last = P.CodePos;
    }
  }
  return nullptr;
}

// The entry of procedure ProcNo, created (empty) on its first record; null
// for a number outside the procedure table (4294967295 included).
TProcDebugInfo* TKestDebugExec::EntryFor(uint32_t ProcNo) {
  if (ProcNo >= ProcCount()) return nullptr;
  if (FDebugByProcNo.size() != ProcCount()) FDebugByProcNo.assign(ProcCount(), nullptr);
  TProcDebugInfo*& Slot = FDebugByProcNo[ProcNo];
  if (!Slot) {
    auto D = std::make_unique<TProcDebugInfo>();
    D->Proc = GetProc(ProcNo);
    Slot = D.get();
    FDebugProcs.push_back(std::move(D));
  }
  return Slot;
}

// The first pair at each code offset, as RunLine's data-order search would
// find it, but in one step per instruction.
void TKestDebugExec::BuildStatementIndex() {
  for (const auto& D : FDebugProcs) {
    const uint32_t Len = D->Proc->External ? 0 : D->Proc->Length;
    D->FirstPairAt.assign(static_cast<size_t>(Len) + 1, kNone);
    for (uint32_t I = 0; I < D->Positions.size(); ++I) {
      const uint32_t Code = D->Positions[I].CodePos;
      if (Code <= Len && D->FirstPairAt[Code] == kNone) D->FirstPairAt[Code] = I;
    }
  }
}

// ---- Look-ups --------------------------------------------------------------------

const TProcDebugInfo* TKestDebugExec::DebugInfoOf(uint32_t ProcNo) const {
  return ProcNo < FDebugByProcNo.size() ? FDebugByProcNo[ProcNo] : nullptr;
}

uint32_t TKestDebugExec::TranslatePosition(uint32_t ProcNo, uint32_t CodePos) const {
  const TProcDebugInfo* D = DebugInfoOf(ProcNo);
  if (!D) return 0;
  uint32_t Result = 0;
  for (const TDebugPosition& P : D->Positions) {
    if (P.CodePos == CodePos) return P.SourcePos;
    if (P.CodePos > CodePos) return Result;
    Result = P.SourcePos;
  }
  return Result;
}

// Does not rely on the pairs being sorted: the data may not be the
// compiler's.
uint32_t TKestDebugExec::ErrorSourcePosition(uint32_t ProcNo, uint32_t ErrorPos) const {
  const TProcDebugInfo* D = DebugInfoOf(ProcNo);
  if (!D || ErrorPos == kNone) return kNone;
  const uint32_t At = ErrorPos > 0 ? ErrorPos - 1 : 0;
  const TDebugPosition* Best = nullptr;
  for (const TDebugPosition& P : D->Positions)
    if (P.CodePos <= At && (!Best || P.CodePos >= Best->CodePos)) Best = &P;
  return Best ? Best->SourcePos : kNone;
}

uint32_t TKestDebugExec::StatementAtOrAfter(uint32_t SourcePos) const {
  uint32_t Best = kNone;
  for (const auto& D : FDebugProcs)
    for (const TDebugPosition& P : D->Positions)
      if (P.SourcePos >= SourcePos && P.SourcePos < Best) Best = P.SourcePos;
  return Best;
}

}  // namespace kest
