// Statement blocks: the block frame of every mode (where a block ends and
// what it consumes), the statement dispatch, compound and empty statements,
// EXIT, BREAK/CONTINUE with the loops' landing pads, labels, GOTO and the
// checks that keep gotos out of loop and CASE bodies, and the position
// records for the debugger. The structured statements are in statements.cpp.
#include "compiler/compiler_internal.h"
#include "compiler/name_index.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

namespace {

bool EndsAtEnd(TBlockMode Mode) { return Mode != bmRepeatBody && Mode != bmTryBody; }

}  // namespace

void TProcCompiler::WriteStatementPos() {
  if (!FCompiler.FOnStatementPos || FCompiler.FOnStatementPos(&FCompiler, FParser.TokenPos())) WriteDebugPosition();
}

// The end of a block at END: the main block and procedure bodies return and
// consume END with the '.' or ';' behind it; other modes leave END to their
// caller.
bool TProcCompiler::CloseBlock(TBlockMode Mode) {
  if (Mode != bmMainBlock && Mode != bmProcBody) return true;
  EmitByte(Proc->ByteCode, opRET);
  FParser.Next();
  const TKeTokenKind Want = Mode == bmMainBlock ? tkPeriod : tkSemiColon;
  if (FParser.TokenKind() != Want) return Fail(Mode == bmMainBlock ? cePeriodExpected : ceSemicolonExpected);
  FParser.Next();
  return true;
}

//   block := [BEGIN] {statement} terminator      (terminator by Mode)
bool TProcCompiler::CompileBlock(TBlockMode Mode) {
  const TNestingGuard Nesting(*this);
  if (!Nesting.Entered()) return false;
  struct TRestoreEnds {
    uint8_t& Ends;
    uint8_t Saved;
    ~TRestoreEnds() { Ends = Saved; }
  } RestoreEnds{FBlockEnds, FBlockEnds};
  // A one-statement block ends where its enclosing block goes on.
  switch (Mode) {
    case bmRepeatBody: FBlockEnds = beUntil; break;
    case bmTryBody:
    case bmHandlerBody: FBlockEnds = beExceptFinally; break;
    case bmStatement:
    case bmThenPart: break;
    default: FBlockEnds = 0; break;
  }
  if (Mode == bmMainBlock || Mode == bmProcBody || Mode == bmCompound) FParser.Next();
  for (;;) {
    switch (FParser.TokenKind()) {
      case tkEOF: return Fail(ceUnexpectedEndOfFile);
      case tkEnd:
        if (EndsAtEnd(Mode)) return CloseBlock(Mode);
        return Fail(ceIdentifierExpected);
      case tkUntil:
        WriteStatementPos();
        if (Mode == bmRepeatBody) return true;
        return Fail(ceIdentifierExpected);
      case tkElse:
        if (Mode == bmThenPart) return true;
        return Fail(ceIdentifierExpected);
      case tkExcept:
      case tkFinally:
        if (Mode == bmTryBody || Mode == bmHandlerBody) return true;
        return Fail(ceEndExpected);
      default: {
        bool Counted = true;
        if (!CompileStatement(Mode, Counted)) return false;
        if (Counted && (Mode == bmStatement || Mode == bmThenPart)) return true;
        break;
      }
    }
  }
}

// One statement at the current token. Counted is false for a label, which
// is not the statement of a single-statement block.
bool TProcCompiler::CompileStatement(TBlockMode, bool& Counted) {
  Counted = true;
  switch (FParser.TokenKind()) {
    case tkIdentifier: {
      bool Placed = false;
      if (!PlaceLabel(Placed)) return false;
      if (Placed) {
        Counted = false;
        return true;
      }
      return CompileAssignOrCall();
    }
    case tkBegin:
      if (!CompileBlock(bmCompound)) return false;
      FParser.Next();  // END
      return true;
    case tkSemiColon: FParser.Next(); return true;
    case tkExit:
      WriteStatementPos();
      EmitByte(Proc->ByteCode, opRET);
      FParser.Next();
      return true;
    case tkBreak: return CompileJumpOut(true);
    case tkContinue: return CompileJumpOut(false);
    case tkGoto: return CompileGoto();
    case tkIf: return CompileIf();
    case tkWhile: return CompileWhile();
    case tkRepeat: return CompileRepeat();
    case tkFor: return CompileFor();
    case tkCase: return CompileCase();
    case tkTry: return CompileTry();
    default: return Fail(ceIdentifierExpected);
  }
}

// ---- Loops: BREAK, CONTINUE and their landing pads ------------------------------

TProcCompiler::TLoopScope::TLoopScope(TProcCompiler& P, uint32_t Locals)
    : Owner(P), SavedScope(P.FLoop), BodyLocals(Locals) {
  P.FLoop = this;
}

TProcCompiler::TLoopScope::~TLoopScope() { Owner.FLoop = SavedScope; }

// BREAK / CONTINUE: a GOTO patched when the innermost loop ends. A CASE
// around the jump holds its selector and flag on the stack; the jump records
// how many such temporaries it leaves, and CloseLoop lands it on as many
// POPs. The compile-time list of temporaries stays as it is: the code after
// the jump still has them.
bool TProcCompiler::CompileJumpOut(bool IsBreak) {
  if (FLoop == nullptr) return Fail(ceNotInLoop);
  const uint32_t Held = FLoop->TryLocals != kNone ? FLoop->TryLocals : static_cast<uint32_t>(Proc->LocalVars.size());
  EmitJump(Proc, opGOTO);
  (IsBreak ? FLoop->Breaks : FLoop->Continues).push_back(Here(Proc));
  (IsBreak ? FLoop->BreakPops : FLoop->ContinuePops).push_back(Held - FLoop->BodyLocals);
  FParser.Next();
  return true;
}

namespace {

uint32_t MaxOf(const std::vector<uint32_t>& V) {
  uint32_t M = 0;
  for (const uint32_t X : V) M = X > M ? X : M;
  return M;
}

void AppendPops(std::string& Code, uint32_t N) { Code.append(N, static_cast<char>(opPOP)); }

}  // namespace

// Layout after the loop's own code, when jumps left temporaries behind:
//   [GOTO exit]                       only when the loop falls through here
//   POP * Kc; GOTO ContinueTarget     continue pad (Kc: most a continue leaves)
//   POP * Kb                          break pad (Kb: most a break leaves)
//   exit:
// A jump that leaves n temporaries lands n POPs before its pad's end.
uint32_t TProcCompiler::CloseLoop(TLoopScope& Scope, uint32_t ContinueTarget, bool SkipPads) {
  std::string& Code = Proc->ByteCode;
  const uint32_t Kc = MaxOf(Scope.ContinuePops), Kb = MaxOf(Scope.BreakPops);
  uint32_t Skip = 0;
  if (SkipPads && Kc + Kb > 0) Skip = EmitJump(Proc, opGOTO) + 4;
  AppendPops(Code, Kc);
  const uint32_t ContinuePadEnd = Here(Proc);
  if (Kc > 0) EmitJumpTo(Proc, opGOTO, ContinueTarget);
  AppendPops(Code, Kb);
  const uint32_t Exit = Here(Proc);
  if (Skip != 0) PatchJumpEndingAt(Proc, Skip, Exit);
  for (size_t I = 0; I < Scope.Breaks.size(); ++I) PatchJumpEndingAt(Proc, Scope.Breaks[I], Exit - Scope.BreakPops[I]);
  for (size_t I = 0; I < Scope.Continues.size(); ++I) {
    const uint32_t N = Scope.ContinuePops[I];
    PatchJumpEndingAt(Proc, Scope.Continues[I], N == 0 ? ContinueTarget : ContinuePadEnd - N);
  }
  return Exit;
}

// Labels are looked up through the compiler's index of this procedure.
int32_t TProcCompiler::FindLabel(const std::string& Name) const {
  return static_cast<int32_t>(
      FCompiler.Indexes().Labels[Proc].Find(Name, FLabels.size(), [this](size_t I, std::string& N) {
        N = FLabels[I].Name;
        return true;
      }));
}

//   labelled := label ':'
// Placing a label twice keeps the later position.
bool TProcCompiler::PlaceLabel(bool& Placed) {
  Placed = false;
  const int32_t I = FindLabel(FParser.TokenText());
  if (I < 0) return true;
  FLabels[static_cast<uint32_t>(I)].CodePos = Here(Proc);
  FParser.Next();
  if (!Expect(tkColon, ceColonExpected)) return false;
  Placed = true;
  return true;
}

//   goto := GOTO label
bool TProcCompiler::CompileGoto() {
  WriteStatementPos();
  const uint32_t SourcePos = FParser.TokenPos();
  FParser.Next();
  const std::string Name = FParser.TokenKind() == tkIdentifier ? FParser.TokenText() : std::string();
  const int32_t I = Name.empty() ? -1 : FindLabel(Name);
  if (I < 0) return Fail(ceUnknownIdentifier, Name);
  FParser.Next();
  EmitJump(Proc, opGOTO);
  FGotos.push_back({Here(Proc), static_cast<uint32_t>(I), SourcePos});
  return true;
}

// ---- Goto checks ----------------------------------------------------------------
//
// A loop or CASE body keeps temporaries of its statement on the stack (the
// loop's condition flag, the CASE selector), so code inside it and code
// outside it see different stacks: a goto across the body's edge would make
// every slot number after it wrong. A part of a TRY statement ends in an
// ENDTRY that acts on the statement's frame: a goto into it would end some
// other statement's section, or fail for want of a frame.

// A goto at At (after its offset field) to Target (kNone: a label not placed
// yet, which is outside every range) crosses a forbidden edge of one of the
// ranges from FirstRange on.
bool TProcCompiler::GotoCrossesRanges(uint32_t At, uint32_t Target, size_t FirstRange) const {
  for (size_t I = FirstRange; I < FJumpRanges.size(); ++I) {
    const TJumpRange& R = FJumpRanges[I];
    const bool From = At >= R.Start && At < R.End, To = Target >= R.Start && Target < R.End;
    if (From != To && !(From && R.MayLeave)) return true;
  }
  return false;
}

bool TProcCompiler::CheckJumps(uint32_t Start, uint32_t End) {
  FJumpRanges.push_back({Start, End, false});
  for (const TGoto& G : FGotos) {
    if (GotoCrossesRanges(G.At, FLabels[G.Label].CodePos, FJumpRanges.size() - 1)) return Fail(ceInvalidJump);
  }
  return true;
}

// Every label placed; then every goto checked against every body once more
// with the labels' final positions (a goto written after a loop may jump
// back into its body, a label placed twice may have moved) and patched.
bool TProcCompiler::ResolveLabels() {
  for (const TLabel& L : FLabels) {
    if (L.CodePos == kNone) return Fail(ceLabelNotSet, L.Name);
  }
  for (const TGoto& G : FGotos) {
    if (GotoCrossesRanges(G.At, FLabels[G.Label].CodePos, 0)) return FailAt(ceInvalidJump, G.SourcePos);  // at the goto
  }
  for (size_t I = FGotos.size(); I-- > 0;) PatchJumpEndingAt(Proc, FGotos[I].At, FLabels[FGotos[I].Label].CodePos);
  return true;
}

}  // namespace kest
