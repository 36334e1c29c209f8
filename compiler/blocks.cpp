// Statement blocks: the block frame of every mode (where a block ends and
// what it consumes), compound and empty statements, EXIT, BREAK/CONTINUE,
// labels and GOTO, and the position records for the debugger.
//
// The statements that compute values (assignments and calls, IF, WHILE,
// REPEAT, FOR, CASE, TRY) need the expression compiler and are not compiled
// yet: they are refused with a message.
#include "compiler/compiler_internal.h"
#include "compiler/kest_compiler.h"

using namespace kestc;

namespace {

// Placeholder of a forward jump's offset until it is patched.
constexpr uint32_t kJumpPlaceholder = 0x12345678u;

bool EndsAtEnd(TBlockMode Mode) { return Mode != bmRepeatBody && Mode != bmTryBody; }

}  // namespace

void TKestPascalCompiler::WriteStatementPos(uint32_t ProcNo, TKestProcedure* Proc) {
  if (!FOnStatementPos || FOnStatementPos(this, FParser.TokenPos())) WriteDebugPosition(ProcNo, Proc);
}

// The end of a block at END: the main block and procedure bodies return and
// consume END with the '.' or ';' behind it; other modes leave END to their
// caller.
bool TKestPascalCompiler::CloseBlock(TBlockMode Mode, TKestProcedure* Proc) {
  if (Mode != bmMainBlock && Mode != bmProcBody) return true;
  EmitByte(Proc->ByteCode, opRET);
  FParser.Next();
  const TKeTokenKind Want = Mode == bmMainBlock ? tkPeriod : tkSemiColon;
  if (FParser.TokenKind() != Want) {
    MakeError("", Mode == bmMainBlock ? cePeriodExpected : ceSemicolonExpected, "");
    return false;
  }
  FParser.Next();
  return true;
}

//   block := [BEGIN] {statement} terminator      (terminator by Mode)
bool TKestPascalCompiler::CompileBlock(TBlockMode Mode, uint32_t ProcNo, TKestProcedure* Proc) {
  if (!EnterNesting()) return false;
  struct TLeave {
    TKestPascalCompiler& C;
    ~TLeave() { C.LeaveNesting(); }
  } Leave{*this};
  if (Mode == bmMainBlock || Mode == bmProcBody || Mode == bmCompound) FParser.Next();
  for (;;) {
    switch (FParser.TokenKind()) {
      case tkEOF:
        MakeError("", ceUnexpectedEndOfFile, "");
        return false;
      case tkEnd:
        if (EndsAtEnd(Mode)) return CloseBlock(Mode, Proc);
        MakeError("", ceIdentifierExpected, "");
        return false;
      case tkUntil:
        WriteStatementPos(ProcNo, Proc);
        if (Mode == bmRepeatBody) return true;
        MakeError("", ceIdentifierExpected, "");
        return false;
      case tkElse:
        if (Mode == bmThenPart) return true;
        MakeError("", ceIdentifierExpected, "");
        return false;
      case tkExcept:
      case tkFinally:
        if (Mode == bmTryBody || Mode == bmHandlerBody) return true;
        MakeError("", ceEndExpected, "");
        return false;
      default: {
        bool Counted = true;
        if (!CompileStatement(Mode, ProcNo, Proc, Counted)) return false;
        if (Counted && (Mode == bmStatement || Mode == bmThenPart)) return true;
        break;
      }
    }
  }
}

// One statement at the current token. Counted is false for a label, which
// is not the statement of a single-statement block.
bool TKestPascalCompiler::CompileStatement(TBlockMode, uint32_t ProcNo, TKestProcedure* Proc, bool& Counted) {
  Counted = true;
  switch (FParser.TokenKind()) {
    case tkIdentifier: {
      bool Placed = false;
      if (!PlaceLabel(Proc, Placed)) return false;
      if (Placed) {
        Counted = false;
        return true;
      }
      MakeError("", ceCustomError, "Statement not supported yet");
      return false;
    }
    case tkBegin:
      if (!CompileBlock(bmCompound, ProcNo, Proc)) return false;
      FParser.Next();  // END
      return true;
    case tkSemiColon:
      FParser.Next();
      return true;
    case tkExit:
      WriteStatementPos(ProcNo, Proc);
      EmitByte(Proc->ByteCode, opRET);
      FParser.Next();
      return true;
    case tkBreak:
      return CompileJumpOut(FBreakFixups, Proc);
    case tkContinue:
      return CompileJumpOut(FContinueFixups, Proc);
    case tkGoto:
      return CompileGoto(ProcNo, Proc);
    case tkIf:
    case tkWhile:
    case tkRepeat:
    case tkFor:
    case tkCase:
    case tkTry:
      MakeError("", ceCustomError, "Statement not supported yet");
      return false;
    default:
      MakeError("", ceIdentifierExpected, "");
      return false;
  }
}

// BREAK / CONTINUE: a GOTO patched when the innermost loop ends.
bool TKestPascalCompiler::CompileJumpOut(std::vector<uint32_t>* Fixups, TKestProcedure* Proc) {
  if (FBreakFixups == nullptr || Fixups == nullptr) {
    MakeError("", ceNotInLoop, "");
    return false;
  }
  EmitByte(Proc->ByteCode, opGOTO);
  EmitLong(Proc->ByteCode, kJumpPlaceholder);
  Fixups->push_back(static_cast<uint32_t>(Proc->ByteCode.size()));
  FParser.Next();
  return true;
}

namespace {

// Index of the label of that name in Labels, or -1.
int32_t FindLabel(const TKestProcedure* Proc, const std::string& Name) {
  const uint32_t H = MakeHash(Name);
  for (uint32_t I = 0; I < Proc->Labels.Count(); ++I) {
    const std::string L = Proc->Labels.GetItem(I);
    if (ReadU32LE(reinterpret_cast<const uint8_t*>(L.data()) + 4) == H && L.compare(8, std::string::npos, Name) == 0)
      return static_cast<int32_t>(I);
  }
  return -1;
}

}  // namespace

//   labelled := label ':'
// Placing a label twice keeps the later position.
bool TKestPascalCompiler::PlaceLabel(TKestProcedure* Proc, bool& Placed) {
  Placed = false;
  const int32_t I = FindLabel(Proc, FParser.TokenText());
  if (I < 0) return true;
  std::string L = Proc->Labels.GetItem(static_cast<uint32_t>(I));
  PatchU32(L, 0, static_cast<uint32_t>(Proc->ByteCode.size()));
  Proc->Labels.SetItem(static_cast<uint32_t>(I), L);
  FParser.Next();
  if (FParser.TokenKind() != tkColon) {
    MakeError("", ceColonExpected, "");
    return false;
  }
  FParser.Next();
  Placed = true;
  return true;
}

//   goto := GOTO label
bool TKestPascalCompiler::CompileGoto(uint32_t ProcNo, TKestProcedure* Proc) {
  WriteStatementPos(ProcNo, Proc);
  FParser.Next();
  const std::string Name = FParser.TokenKind() == tkIdentifier ? FParser.TokenText() : std::string();
  const int32_t I = Name.empty() ? -1 : FindLabel(Proc, Name);
  if (I < 0) {
    MakeError("", ceUnknownIdentifier, Name);
    return false;
  }
  FParser.Next();
  EmitByte(Proc->ByteCode, opGOTO);
  EmitLong(Proc->ByteCode, kJumpPlaceholder);
  std::string Record;
  AppendU32(Record, static_cast<uint32_t>(Proc->ByteCode.size()));
  AppendU32(Record, static_cast<uint32_t>(I));
  Proc->Gotos.Add(Record);
  return true;
}

bool TKestPascalCompiler::ResolveLabels(TKestProcedure* Proc) {
  for (uint32_t I = 0; I < Proc->Labels.Count(); ++I) {
    const std::string L = Proc->Labels.GetItem(I);
    if (ReadU32LE(reinterpret_cast<const uint8_t*>(L.data())) == kNone) {
      MakeError("", ceLabelNotSet, L.substr(8));
      return false;
    }
  }
  for (uint32_t I = Proc->Gotos.Count(); I-- > 0;) {
    const std::string G = Proc->Gotos.GetItem(I);
    const uint32_t At = ReadU32LE(reinterpret_cast<const uint8_t*>(G.data()));
    const std::string L = Proc->Labels.GetItem(ReadU32LE(reinterpret_cast<const uint8_t*>(G.data()) + 4));
    const uint32_t Target = ReadU32LE(reinterpret_cast<const uint8_t*>(L.data()));
    PatchU32(Proc->ByteCode, At - 4, Target - At);
  }
  return true;
}
