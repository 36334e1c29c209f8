// Structured statements: IF, WHILE, REPEAT, FOR, CASE and TRY.
//
// Conditions are computed into a Boolean temporary. IF releases its
// temporary before the branches and carries the condition in the
// executor's flag; the loops keep theirs from before the loop to after its
// exit, and CASE keeps its selector and flag across all branches. Every
// temporary is popped after the statement's exit point, which is where the
// forward jumps out of it land.
#include "compiler/compiler_internal.h"
#include "compiler/expr_tree.h"
#include "compiler/kest_compiler.h"

namespace kest {

using namespace kestc;

namespace {

bool IsCounterType(uint8_t Base) { return Base >= btU8 && Base <= btS32; }

// The value 1 in the width of a counter's base type (empty for others).
std::string OneOfWidth(uint8_t Base) {
  switch (Base) {
    case btU8:
    case btS8:
      return std::string("\x01", 1);
    case btU16:
    case btS16:
      return std::string("\x01\x00", 2);
    case btU32:
    case btS32:
      return std::string("\x01\x00\x00\x00", 4);
    default:
      return std::string();
  }
}

bool IsUnsignedCounter(uint8_t Base) { return Base == btU8 || Base == btU16 || Base == btU32; }

// The last value a counter of base type Base takes: its largest value when
// counting up, its smallest when counting down.
int64_t CounterExtreme(uint8_t Base, bool Down) {
  const unsigned Bits = static_cast<unsigned>(OneOfWidth(Base).size()) * 8;
  if (IsUnsignedCounter(Base)) return Down ? 0 : static_cast<int64_t>((uint64_t(1) << Bits) - 1);
  return Down ? -(int64_t(1) << (Bits - 1)) : (int64_t(1) << (Bits - 1)) - 1;
}

// The value of an integer constant node (little-endian, sign-extended when
// its type is signed) and whether it is 64 bits wide; false for any other
// node.
bool IntegerConstantValue(const TKestPascalCompiler& C, const TKestValueNode& Node, int64_t& Value, bool& Is64) {
  if (Node.Kind != vkConstant) return false;
  const uint8_t B = UsedBase(C, static_cast<int32_t>(Node.Constant.TypeNo));
  const std::string& D = Node.Constant.Data;
  if (!TKestPascalCompiler::IsIntegerType(B) || D.empty() || D.size() > 8) return false;
  uint64_t U = 0;
  for (size_t I = 0; I < D.size(); ++I) U |= uint64_t(static_cast<uint8_t>(D[I])) << (8 * I);
  const bool Signed = B == btS8 || B == btS16 || B == btS32 || B == btS64;
  if (Signed && D.size() < 8 && (U >> (8 * D.size() - 1)) != 0) U |= ~uint64_t(0) << (8 * D.size());
  Value = static_cast<int64_t>(U);
  Is64 = B == btS64;
  return true;
}

}  // namespace

std::unique_ptr<TKestValueNode> TKestPascalCompiler::ReadExpressionBefore(TKeTokenKind StopToken,
                                                                          TKestErrorCode Missing, uint32_t ProcNo,
                                                                          TKestProcedure* Proc) {
  std::unique_ptr<TKestValueNode> E = ReadExpression(StopToken, ProcNo, Proc);
  if (!E) return nullptr;
  if (FParser.TokenKind() != StopToken) {
    Fail(Missing);
    return nullptr;
  }
  return E;
}

//   if := IF expression THEN statement [ELSE statement]
// Layout: condition into B; SETFLAG B negated; POP B; FLAGGOTO else;
// then part; [GOTO end; else: else part;] end:
bool TKestPascalCompiler::CompileIf(uint32_t ProcNo, TKestProcedure* Proc) {
  WriteStatementPos(ProcNo, Proc);
  FParser.Next();
  std::unique_ptr<TKestValueNode> C = ReadExpressionBefore(tkThen, ceThenExpected, ProcNo, Proc);
  if (!C) return false;
  std::unique_ptr<TKestValueNode> B = AllocTemp(Proc, UsedBooleanType());
  if (!EmitAssign(Proc, *C, *B)) return false;
  EmitByte(Proc->ByteCode, opSETFLAG);
  if (!WriteOperand(Proc, *B, false)) return InternalError("00018");
  EmitByte(Proc->ByteCode, 1);  // the flag is set when the condition is false
  ReleaseTemp(Proc, std::move(B));
  const uint32_t ToElse = EmitJump(Proc, opFLAGGOTO);
  FParser.Next();  // THEN
  if (!CompileBlock(bmThenPart, ProcNo, Proc)) return false;
  if (FParser.TokenKind() != tkElse) {
    PatchJumpEndingAt(Proc, ToElse + 4, Here(Proc));
    return true;
  }
  const uint32_t ToEnd = EmitJump(Proc, opGOTO);
  PatchJumpEndingAt(Proc, ToElse + 4, Here(Proc));
  FParser.Next();
  if (!CompileBlock(bmStatement, ProcNo, Proc)) return false;
  PatchJumpEndingAt(Proc, ToEnd + 4, Here(Proc));
  return true;
}

//   while := WHILE expression DO statement
// Layout: PUSHTYPE B; top: condition into B; COND_NOT_GOTO exit, B; body;
// GOTO top; [pads]; exit: POP B. CONTINUE goes to top, BREAK to exit.
bool TKestPascalCompiler::CompileWhile(uint32_t ProcNo, TKestProcedure* Proc) {
  WriteStatementPos(ProcNo, Proc);
  FParser.Next();
  std::unique_ptr<TKestValueNode> C = ReadExpressionBefore(tkDo, ceDoExpected, ProcNo, Proc);
  if (!C) return false;
  std::unique_ptr<TKestValueNode> B = AllocTemp(Proc, UsedBooleanType());
  const uint32_t Top = Here(Proc);
  if (!EmitAssign(Proc, *C, *B)) return false;
  FParser.Next();  // DO
  const uint32_t ToExit = EmitJump(Proc, opCOND_NOT_GOTO);
  if (!WriteOperand(Proc, *B, false)) return InternalError("00017");
  const uint32_t BodyStart = Here(Proc);
  uint32_t Exit;
  {
    TLoopScope Scope(*this, static_cast<uint32_t>(Proc->LocalVars.size()));
    if (!CompileBlock(bmStatement, ProcNo, Proc)) return false;
    WriteStatementPos(ProcNo, Proc);
    EmitJumpTo(Proc, opGOTO, Top);
    Exit = CloseLoop(Proc, Scope, Top, false);
  }
  PatchJump(Proc, ToExit, BodyStart, Exit);
  ReleaseTemp(Proc, std::move(B));
  return CheckJumps(Proc, BodyStart, Here(Proc));
}

//   repeat := REPEAT {statement} UNTIL expression
// Layout: PUSHTYPE B; top: body; cond: condition into B; COND_NOT_GOTO top,
// B; [GOTO exit; pads]; exit: POP B. CONTINUE goes to cond, BREAK to exit.
bool TKestPascalCompiler::CompileRepeat(uint32_t ProcNo, TKestProcedure* Proc) {
  WriteStatementPos(ProcNo, Proc);
  FParser.Next();
  std::unique_ptr<TKestValueNode> B = AllocTemp(Proc, UsedBooleanType());
  const uint32_t Top = Here(Proc);
  {
    TLoopScope Scope(*this, static_cast<uint32_t>(Proc->LocalVars.size()));
    if (!CompileBlock(bmRepeatBody, ProcNo, Proc)) return false;
    FParser.Next();  // UNTIL
    const uint32_t Cond = Here(Proc);
    std::unique_ptr<TKestValueNode> C = ReadExpression(tkSemiColon, ProcNo, Proc, true);
    if (!C || !EmitAssign(Proc, *C, *B)) return false;
    const uint32_t ToTop = EmitJump(Proc, opCOND_NOT_GOTO);
    if (!WriteOperand(Proc, *B, false)) return InternalError("00016");
    PatchJump(Proc, ToTop, Here(Proc), Top);
    CloseLoop(Proc, Scope, Cond, true);
  }
  ReleaseTemp(Proc, std::move(B));
  return CheckJumps(Proc, Top, Here(Proc));
}

//   for := FOR variable ':=' expression (TO | DOWNTO) expression DO statement
// Layout: start into V; PUSHTYPE B; top: COMPARE B, V <= L (>= for DOWNTO),
// the limit computed again each time; COND_NOT_GOTO exit, B; body; step:
// [COMPARE B, V >= X (<= X); COND_GOTO exit, B;] CALC V + 1 (- 1); GOTO top;
// [pads]; exit: POP B. CONTINUE goes to step.
// X is the last value of V's type in the loop's direction: when the limit
// may be X (a computed limit, or a constant at or beyond X), V would wrap
// around instead of passing the limit, so the loop ends after the iteration
// with V = X, and V keeps that value. Otherwise V ends one past the limit.
bool TKestPascalCompiler::CompileFor(uint32_t ProcNo, TKestProcedure* Proc) {
  WriteStatementPos(ProcNo, Proc);
  FParser.Next();
  if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
  std::unique_ptr<TKestValueNode> V = ReadDesignator(dmVariable, ProcNo, Proc);
  if (!V) return false;
  const TKestType* VType = UsedType(static_cast<uint32_t>(TypeOf(*V, Proc)));
  if (VType == nullptr || !IsCounterType(VType->BaseType)) return Fail(ceTypeMismatch);
  if (!Expect(tkAssignment, ceAssignmentExpected)) return false;
  std::unique_ptr<TKestValueNode> S = ReadExpression(tkDownTo, ProcNo, Proc);
  if (!S) return false;
  const bool Down = FParser.TokenKind() == tkDownTo;
  if (!Down && !Expect(tkTo, ceToExpected)) return false;
  if (Down) FParser.Next();
  std::unique_ptr<TKestValueNode> L = ReadExpressionBefore(tkDo, ceDoExpected, ProcNo, Proc);
  if (!L) return false;
  FParser.Next();  // DO
  if (!EmitAssign(Proc, *S, *V)) return false;
  std::unique_ptr<TKestValueNode> B = AllocTemp(Proc, UsedBooleanType());
  const uint32_t Top = Here(Proc);
  if (!PrepareOperand(Proc, *V) || !PrepareOperand(Proc, *L)) return false;
  EmitByte(Proc->ByteCode, opCOMPARE);
  EmitByte(Proc->ByteCode, Down ? cmGE : cmLE);
  if (!WriteOperand(Proc, *B, false) || !WriteOperand(Proc, *V, true) || !WriteOperand(Proc, *L, true))
    return InternalError("00019");
  FinishOperand(Proc, *L);
  FinishOperand(Proc, *V);
  const uint32_t ToExit = EmitJump(Proc, opCOND_NOT_GOTO);
  if (!WriteOperand(Proc, *B, false)) return InternalError("00019");
  const uint32_t BodyStart = Here(Proc);
  uint32_t Exit;
  TForGuard GuardExit;
  {
    TLoopScope Scope(*this, static_cast<uint32_t>(Proc->LocalVars.size()));
    if (!CompileBlock(bmStatement, ProcNo, Proc)) return false;
    const uint32_t Step = Here(Proc);
    if (LimitMayBeExtreme(*L, *V, Down, Proc) && !CompileForGuard(Proc, *V, *B, Down, GuardExit)) return false;
    if (!CompileForStep(Proc, *V, Down)) return false;
    EmitJumpTo(Proc, opGOTO, Top);
    Exit = CloseLoop(Proc, Scope, Step, false);
  }
  PatchJump(Proc, ToExit, BodyStart, Exit);
  if (GuardExit.Field != 0) PatchJump(Proc, GuardExit.Field, GuardExit.End, Exit);
  ReleaseTemp(Proc, std::move(B));
  return CheckJumps(Proc, BodyStart, Here(Proc));
}

// The comparison at the top reads the limit in the counter's domain: its
// low 32 bits, unsigned or signed as the counter is (64 bits for an Int64
// limit).
bool TKestPascalCompiler::LimitMayBeExtreme(const TKestValueNode& Limit, const TKestValueNode& Counter, bool Down,
                                            const TKestProcedure* Proc) {
  int64_t L;
  bool Is64;
  if (!IntegerConstantValue(*this, Limit, L, Is64)) return true;
  const uint8_t Base = UsedBase(*this, TypeOf(Counter, Proc));
  if (!Is64) L = IsUnsignedCounter(Base) ? int64_t(uint32_t(L)) : int64_t(int32_t(L));
  const int64_t Extreme = CounterExtreme(Base, Down);
  return Down ? L <= Extreme : L >= Extreme;
}

// COMPARE B, V >= X (<= X counting down); COND_GOTO exit, B.
bool TKestPascalCompiler::CompileForGuard(TKestProcedure* Proc, TKestValueNode& Counter, TKestValueNode& B, bool Down,
                                          TForGuard& Guard) {
  const int32_t TypeNo = TypeOf(Counter, Proc);
  const uint8_t Base = UsedBase(*this, TypeNo);
  const uint64_t Extreme = static_cast<uint64_t>(CounterExtreme(Base, Down));
  std::string Data = OneOfWidth(Base);
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<char>(Extreme >> (8 * I));
  const TKestNodePtr X = NewConstantNode(static_cast<uint32_t>(TypeNo), std::move(Data), Counter.Position);
  if (!PrepareOperand(Proc, Counter)) return false;
  EmitByte(Proc->ByteCode, opCOMPARE);
  EmitByte(Proc->ByteCode, Down ? cmLE : cmGE);
  if (!WriteOperand(Proc, B, false) || !WriteOperand(Proc, Counter, true) || !WriteOperand(Proc, *X, true))
    return InternalError("00019");
  FinishOperand(Proc, Counter);
  Guard.Field = EmitJump(Proc, opCOND_GOTO);
  if (!WriteOperand(Proc, B, false)) return InternalError("00019");
  Guard.End = Here(Proc);
  return true;
}

// CALC V + 1 (V - 1 when counting down), the constant in V's own type.
bool TKestPascalCompiler::CompileForStep(TKestProcedure* Proc, TKestValueNode& Counter, bool Down) {
  const int32_t TypeNo = TypeOf(Counter, Proc);
  const TKestType* T = UsedType(static_cast<uint32_t>(TypeNo));
  const std::string One = T != nullptr ? OneOfWidth(T->BaseType) : std::string();
  if (One.empty()) return InternalError("00019");
  const TKestNodePtr Step = NewConstantNode(static_cast<uint32_t>(TypeNo), One, Counter.Position);
  if (!PrepareOperand(Proc, Counter)) return false;
  EmitByte(Proc->ByteCode, opCALC);
  EmitByte(Proc->ByteCode, Down ? coSub : coAdd);
  if (!WriteOperand(Proc, Counter, false) || !WriteOperand(Proc, *Step, true)) return InternalError("00019");
  FinishOperand(Proc, Counter);
  return true;
}

//   case := CASE expression OF {value ':' statement [';']} [ELSE statement [';']] END
// Layout: selector into R; PUSHTYPE B; per branch: COMPARE B, value = R;
// COND_NOT_GOTO next, B; statement; GOTO end; next: ... [else part;]
// end: POP B; POP R.
bool TKestPascalCompiler::CompileCase(uint32_t ProcNo, TKestProcedure* Proc) {
  WriteStatementPos(ProcNo, Proc);
  FParser.Next();
  std::unique_ptr<TKestValueNode> E = ReadExpressionBefore(tkOf, ceOfExpected, ProcNo, Proc);
  if (!E) return false;
  const int32_t SelectorType = TypeOf(*E, Proc);
  if (SelectorType < 0) return Fail(ceTypeMismatch);
  FParser.Next();  // OF
  std::unique_ptr<TKestValueNode> R = AllocTemp(Proc, static_cast<uint32_t>(SelectorType));
  if (!EmitAssign(Proc, *E, *R)) return false;
  std::unique_ptr<TKestValueNode> B = AllocTemp(Proc, UsedBooleanType());
  const uint32_t Start = Here(Proc);
  std::vector<uint32_t> ExitJumps;
  while (FParser.TokenKind() != tkEnd) {
    if (!CompileCaseBranch(ProcNo, Proc, *R, *B, ExitJumps)) return false;
    if (FParser.TokenKind() == tkSemiColon) FParser.Next();
    if (FParser.TokenKind() != tkElse) continue;
    FParser.Next();
    if (!CompileBlock(bmStatement, ProcNo, Proc)) return false;
    if (FParser.TokenKind() == tkSemiColon) FParser.Next();
    if (FParser.TokenKind() != tkEnd) return Fail(ceEndExpected);
  }
  FParser.Next();  // END
  for (const uint32_t Field : ExitJumps) PatchJumpEndingAt(Proc, Field + 4, Here(Proc));
  ReleaseTemp(Proc, std::move(B));
  ReleaseTemp(Proc, std::move(R));
  return CheckJumps(Proc, Start, Here(Proc));
}

// One branch: a single value (no lists, no ranges), compared with the
// selector without a type check of its own.
bool TKestPascalCompiler::CompileCaseBranch(uint32_t ProcNo, TKestProcedure* Proc, TKestValueNode& Selector,
                                            TKestValueNode& Flag, std::vector<uint32_t>& ExitJumps) {
  std::unique_ptr<TKestValueNode> V = ReadExpression(tkColon, ProcNo, Proc);
  if (!V || !Expect(tkColon, ceColonExpected)) return false;
  const TKestNodePtr Test = NewEvalNode(std::move(V), eoEQ, CloneNode(Selector), UsedBooleanType());
  if (!EmitAssign(Proc, *Test, Flag)) return false;
  const uint32_t ToNext = EmitJump(Proc, opCOND_NOT_GOTO);
  if (!WriteOperand(Proc, Flag, false)) return InternalError("0001A");
  const uint32_t TestEnd = Here(Proc);
  if (!CompileBlock(bmThenPart, ProcNo, Proc)) return false;
  ExitJumps.push_back(EmitJump(Proc, opGOTO));
  PatchJump(Proc, ToNext, TestEnd, Here(Proc));
  return true;
}

// A TRY statement inside a loop body: the temporaries it is entered with
// are the last ones a BREAK or CONTINUE from inside it must pop itself;
// leaving the statement cuts the stack back to them.
bool TKestPascalCompiler::CompileTry(uint32_t ProcNo, TKestProcedure* Proc) {
  TLoopScope* const Loop = FLoop;
  const bool Outermost = Loop != nullptr && Loop->TryLocals == kNone;
  if (Outermost) Loop->TryLocals = static_cast<uint32_t>(Proc->LocalVars.size());
  const bool Ok = CompileTryParts(ProcNo, Proc);
  if (Outermost) Loop->TryLocals = kNone;
  return Ok;
}

//   try := TRY {statement} ( EXCEPT {statement} [FINALLY {statement}]
//                          | FINALLY {statement} [EXCEPT {statement}] ) END
// Layout: PUSHTRY A B C D; body; ENDTRY 0; then the parts in source order,
// each ended by its ENDTRY (1 first finally, 2 except, 3 finally after
// except); D is the end. The four fields count from the end of PUSHTRY; a
// part that is absent keeps all bits set.
bool TKestPascalCompiler::CompileTryParts(uint32_t ProcNo, TKestProcedure* Proc) {
  FParser.Next();
  EmitByte(Proc->ByteCode, opPUSHTRY);
  const uint32_t Base = Here(Proc);
  for (int I = 0; I < 4; ++I) EmitLong(Proc->ByteCode, kNone);
  if (!CompileBlock(bmTryBody, ProcNo, Proc)) return false;
  EmitByte(Proc->ByteCode, opENDTRY);
  EmitByte(Proc->ByteCode, etBody);
  AddTryPartRange(Base + 16, Here(Proc));
  if (FParser.TokenKind() == tkExcept) {
    if (!CompileTryHandler(ProcNo, Proc, Base, 1, etExcept)) return false;
    if (FParser.TokenKind() == tkFinally && !CompileTryHandler(ProcNo, Proc, Base, 2, etFinally2)) return false;
  } else {
    if (!CompileTryHandler(ProcNo, Proc, Base, 0, etFinally)) return false;
    if (FParser.TokenKind() == tkExcept && !CompileTryHandler(ProcNo, Proc, Base, 1, etExcept)) return false;
  }
  if (!Expect(tkEnd, ceEndExpected)) return false;
  PatchU32(Proc->ByteCode, Base + 12, Here(Proc) - (Base + 16));
  return true;
}

// The part at the current EXCEPT or FINALLY: its start into PUSHTRY field
// Field, its statements, its ENDTRY.
bool TKestPascalCompiler::CompileTryHandler(uint32_t ProcNo, TKestProcedure* Proc, uint32_t Base, uint32_t Field,
                                            uint8_t EndKind) {
  FParser.Next();
  const uint32_t Start = Here(Proc);
  PatchU32(Proc->ByteCode, Base + 4 * Field, Start - (Base + 16));
  if (!CompileBlock(bmHandlerBody, ProcNo, Proc)) return false;
  EmitByte(Proc->ByteCode, opENDTRY);
  EmitByte(Proc->ByteCode, EndKind);
  AddTryPartRange(Start, Here(Proc));
  return true;
}

}  // namespace kest
