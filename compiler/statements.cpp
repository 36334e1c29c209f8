// Structured statements: IF, WHILE, REPEAT, FOR, CASE and TRY.
//
// Conditions are computed into a Boolean temporary. IF releases its
// temporary before the branches and carries the condition in the
// executor's flag; the loops keep theirs from before the loop to after its
// exit, and CASE keeps its selector and flag across all branches. Every
// temporary is popped after the statement's exit point, which is where the
// forward jumps out of it land.
#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

namespace {

bool IsCounterType(uint8_t Base) { return Base >= btU8 && Base <= btS32; }

// The value 1 in the width of a counter's base type (empty for others).
std::string OneOfWidth(uint8_t Base) {
  switch (Base) {
    case btU8:
    case btS8: return std::string("\x01", 1);
    case btU16:
    case btS16: return std::string("\x01\x00", 2);
    case btU32:
    case btS32: return std::string("\x01\x00\x00\x00", 4);
    default: return std::string();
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

std::unique_ptr<TKestValueNode> TProcCompiler::ReadExpressionBefore(TKeTokenKind StopToken, TKestErrorCode Missing) {
  std::unique_ptr<TKestValueNode> E = ReadExpression(StopToken);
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
bool TProcCompiler::CompileIf() {
  WriteStatementPos();
  FParser.Next();
  std::unique_ptr<TKestValueNode> C = ReadExpressionBefore(tkThen, ceThenExpected);
  if (!C) return false;
  std::unique_ptr<TKestValueNode> B = AllocTemp(UsedBooleanType());
  if (!EmitAssign(*C, *B)) return false;
  EmitByte(Proc->ByteCode, opSETFLAG);
  if (!WriteOperand(*B, false)) return InternalError("00018");
  EmitByte(Proc->ByteCode, 1);  // the flag is set when the condition is false
  ReleaseTemp(std::move(B));
  const uint32_t ToElse = EmitJump(Proc, opFLAGGOTO);
  FParser.Next();  // THEN
  if (!CompileBlock(bmThenPart)) return false;
  if (FParser.TokenKind() != tkElse) {
    PatchJumpEndingAt(Proc, ToElse + 4, Here(Proc));
    return true;
  }
  const uint32_t ToEnd = EmitJump(Proc, opGOTO);
  PatchJumpEndingAt(Proc, ToElse + 4, Here(Proc));
  FParser.Next();
  if (!CompileBlock(bmStatement)) return false;
  PatchJumpEndingAt(Proc, ToEnd + 4, Here(Proc));
  return true;
}

//   while := WHILE expression DO statement
// Layout: PUSHTYPE B; top: condition into B; COND_NOT_GOTO exit, B; body;
// GOTO top; [pads]; exit: POP B. CONTINUE goes to top, BREAK to exit.
bool TProcCompiler::CompileWhile() {
  WriteStatementPos();
  FParser.Next();
  std::unique_ptr<TKestValueNode> C = ReadExpressionBefore(tkDo, ceDoExpected);
  if (!C) return false;
  std::unique_ptr<TKestValueNode> B = AllocTemp(UsedBooleanType());
  const uint32_t Top = Here(Proc);
  if (!EmitAssign(*C, *B)) return false;
  FParser.Next();  // DO
  const uint32_t ToExit = EmitJump(Proc, opCOND_NOT_GOTO);
  if (!WriteOperand(*B, false)) return InternalError("00017");
  const uint32_t BodyStart = Here(Proc);
  uint32_t Exit;
  {
    TLoopScope Scope(*this, static_cast<uint32_t>(Proc->LocalVars.size()));
    if (!CompileBlock(bmStatement)) return false;
    WriteStatementPos();
    EmitJumpTo(Proc, opGOTO, Top);
    Exit = CloseLoop(Scope, Top, false);
  }
  PatchJump(Proc, ToExit, BodyStart, Exit);
  ReleaseTemp(std::move(B));
  return CheckJumps(BodyStart, Here(Proc));
}

//   repeat := REPEAT {statement} UNTIL expression
// Layout: PUSHTYPE B; top: body; cond: condition into B; COND_NOT_GOTO top,
// B; [GOTO exit; pads]; exit: POP B. CONTINUE goes to cond, BREAK to exit.
bool TProcCompiler::CompileRepeat() {
  WriteStatementPos();
  FParser.Next();
  std::unique_ptr<TKestValueNode> B = AllocTemp(UsedBooleanType());
  const uint32_t Top = Here(Proc);
  {
    TLoopScope Scope(*this, static_cast<uint32_t>(Proc->LocalVars.size()));
    if (!CompileBlock(bmRepeatBody)) return false;
    FParser.Next();  // UNTIL
    const uint32_t Cond = Here(Proc);
    std::unique_ptr<TKestValueNode> C = ReadExpression(tkSemiColon, true);
    if (!C || !EmitAssign(*C, *B)) return false;
    const uint32_t ToTop = EmitJump(Proc, opCOND_NOT_GOTO);
    if (!WriteOperand(*B, false)) return InternalError("00016");
    PatchJump(Proc, ToTop, Here(Proc), Top);
    CloseLoop(Scope, Cond, true);
  }
  ReleaseTemp(std::move(B));
  return CheckJumps(Top, Here(Proc));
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
bool TProcCompiler::CompileFor() {
  WriteStatementPos();
  FParser.Next();
  if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
  std::unique_ptr<TKestValueNode> V = ReadDesignator(dmVariable);
  if (!V) return false;
  const TKestType* VType = FCompiler.UsedType(static_cast<uint32_t>(TypeOf(*V)));
  if (VType == nullptr || !IsCounterType(VType->BaseType)) return Fail(ceTypeMismatch);
  if (!Expect(tkAssignment, ceAssignmentExpected)) return false;
  std::unique_ptr<TKestValueNode> S = ReadExpression(tkDownTo);
  if (!S) return false;
  const bool Down = FParser.TokenKind() == tkDownTo;
  if (!Down && !Expect(tkTo, ceToExpected)) return false;
  if (Down) FParser.Next();
  std::unique_ptr<TKestValueNode> L = ReadExpressionBefore(tkDo, ceDoExpected);
  if (!L) return false;
  FParser.Next();  // DO
  if (!EmitAssign(*S, *V)) return false;
  std::unique_ptr<TKestValueNode> B = AllocTemp(UsedBooleanType());
  const uint32_t Top = Here(Proc);
  if (!PrepareOperand(*V) || !PrepareOperand(*L)) return false;
  EmitByte(Proc->ByteCode, opCOMPARE);
  EmitByte(Proc->ByteCode, Down ? cmGE : cmLE);
  if (!WriteOperand(*B, false) || !WriteOperand(*V, true) || !WriteOperand(*L, true)) return InternalError("00019");
  FinishOperand(*L);
  FinishOperand(*V);
  const uint32_t ToExit = EmitJump(Proc, opCOND_NOT_GOTO);
  if (!WriteOperand(*B, false)) return InternalError("00019");
  const uint32_t BodyStart = Here(Proc);
  uint32_t Exit;
  TForGuard GuardExit;
  {
    TLoopScope Scope(*this, static_cast<uint32_t>(Proc->LocalVars.size()));
    if (!CompileBlock(bmStatement)) return false;
    const uint32_t Step = Here(Proc);
    if (LimitMayBeExtreme(*L, *V, Down) && !CompileForGuard(*V, *B, Down, GuardExit)) return false;
    if (!CompileForStep(*V, Down)) return false;
    EmitJumpTo(Proc, opGOTO, Top);
    Exit = CloseLoop(Scope, Step, false);
  }
  PatchJump(Proc, ToExit, BodyStart, Exit);
  if (GuardExit.Field != 0) PatchJump(Proc, GuardExit.Field, GuardExit.End, Exit);
  ReleaseTemp(std::move(B));
  return CheckJumps(BodyStart, Here(Proc));
}

// The comparison at the top reads the limit in the counter's domain: its
// low 32 bits, unsigned or signed as the counter is (64 bits for an Int64
// limit).
bool TProcCompiler::LimitMayBeExtreme(const TKestValueNode& Limit, const TKestValueNode& Counter, bool Down) {
  int64_t L;
  bool Is64;
  if (!IntegerConstantValue(FCompiler, Limit, L, Is64)) return true;
  const uint8_t Base = UsedBase(FCompiler, TypeOf(Counter));
  if (!Is64) L = IsUnsignedCounter(Base) ? int64_t(uint32_t(L)) : int64_t(int32_t(L));
  const int64_t Extreme = CounterExtreme(Base, Down);
  return Down ? L <= Extreme : L >= Extreme;
}

// COMPARE B, V >= X (<= X counting down); COND_GOTO exit, B.
bool TProcCompiler::CompileForGuard(TKestValueNode& Counter, TKestValueNode& B, bool Down, TForGuard& Guard) {
  const int32_t TypeNo = TypeOf(Counter);
  const uint8_t Base = UsedBase(FCompiler, TypeNo);
  const uint64_t Extreme = static_cast<uint64_t>(CounterExtreme(Base, Down));
  std::string Data = OneOfWidth(Base);
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<char>(Extreme >> (8 * I));
  const TKestNodePtr X = NewConstantNode(static_cast<uint32_t>(TypeNo), std::move(Data), Counter.Position);
  if (!PrepareOperand(Counter)) return false;
  EmitByte(Proc->ByteCode, opCOMPARE);
  EmitByte(Proc->ByteCode, Down ? cmLE : cmGE);
  if (!WriteOperand(B, false) || !WriteOperand(Counter, true) || !WriteOperand(*X, true)) return InternalError("00019");
  FinishOperand(Counter);
  Guard.Field = EmitJump(Proc, opCOND_GOTO);
  if (!WriteOperand(B, false)) return InternalError("00019");
  Guard.End = Here(Proc);
  return true;
}

// CALC V + 1 (V - 1 when counting down), the constant in V's own type.
bool TProcCompiler::CompileForStep(TKestValueNode& Counter, bool Down) {
  const int32_t TypeNo = TypeOf(Counter);
  const TKestType* T = FCompiler.UsedType(static_cast<uint32_t>(TypeNo));
  const std::string One = T != nullptr ? OneOfWidth(T->BaseType) : std::string();
  if (One.empty()) return InternalError("00019");
  const TKestNodePtr Step = NewConstantNode(static_cast<uint32_t>(TypeNo), One, Counter.Position);
  if (!PrepareOperand(Counter)) return false;
  EmitByte(Proc->ByteCode, opCALC);
  EmitByte(Proc->ByteCode, Down ? coSub : coAdd);
  if (!WriteOperand(Counter, false) || !WriteOperand(*Step, true)) return InternalError("00019");
  FinishOperand(Counter);
  return true;
}

//   case := CASE expression OF {value ':' statement [';']} [ELSE statement [';']] END
// Layout: selector into R; PUSHTYPE B; per branch: COMPARE B, value = R;
// COND_NOT_GOTO next, B; statement; GOTO end; next: ... [else part;]
// end: POP B; POP R.
bool TProcCompiler::CompileCase() {
  WriteStatementPos();
  FParser.Next();
  std::unique_ptr<TKestValueNode> E = ReadExpressionBefore(tkOf, ceOfExpected);
  if (!E) return false;
  const int32_t SelectorType = TypeOf(*E);
  if (SelectorType < 0) return Fail(ceTypeMismatch);
  FParser.Next();  // OF
  std::unique_ptr<TKestValueNode> R = AllocTemp(static_cast<uint32_t>(SelectorType));
  if (!EmitAssign(*E, *R)) return false;
  std::unique_ptr<TKestValueNode> B = AllocTemp(UsedBooleanType());
  const uint32_t Start = Here(Proc);
  std::vector<uint32_t> ExitJumps;
  while (FParser.TokenKind() != tkEnd) {
    if (!CompileCaseBranch(*R, *B, ExitJumps)) return false;
    if (FParser.TokenKind() == tkSemiColon) FParser.Next();
    if (FParser.TokenKind() != tkElse) continue;
    FParser.Next();
    if (!CompileBlock(bmStatement)) return false;
    if (FParser.TokenKind() == tkSemiColon) FParser.Next();
    if (FParser.TokenKind() != tkEnd) return Fail(ceEndExpected);
  }
  FParser.Next();  // END
  for (const uint32_t Field : ExitJumps) PatchJumpEndingAt(Proc, Field + 4, Here(Proc));
  ReleaseTemp(std::move(B));
  ReleaseTemp(std::move(R));
  return CheckJumps(Start, Here(Proc));
}

// One branch: a single value (no lists, no ranges), compared with the
// selector without a type check of its own.
bool TProcCompiler::CompileCaseBranch(TKestValueNode& Selector, TKestValueNode& Flag,
                                      std::vector<uint32_t>& ExitJumps) {
  std::unique_ptr<TKestValueNode> V = ReadExpression(tkColon);
  if (!V || !Expect(tkColon, ceColonExpected)) return false;
  const TKestNodePtr Test = NewEvalNode(std::move(V), eoEQ, CloneNode(Selector), UsedBooleanType());
  if (!EmitAssign(*Test, Flag)) return false;
  const uint32_t ToNext = EmitJump(Proc, opCOND_NOT_GOTO);
  if (!WriteOperand(Flag, false)) return InternalError("0001A");
  const uint32_t TestEnd = Here(Proc);
  if (!CompileBlock(bmThenPart)) return false;
  ExitJumps.push_back(EmitJump(Proc, opGOTO));
  PatchJump(Proc, ToNext, TestEnd, Here(Proc));
  return true;
}

// A TRY statement inside a loop body: the temporaries it is entered with
// are the last ones a BREAK or CONTINUE from inside it must pop itself;
// leaving the statement cuts the stack back to them.
bool TProcCompiler::CompileTry() {
  TLoopScope* const Loop = FLoop;
  const bool Outermost = Loop != nullptr && Loop->TryLocals == kNone;
  if (Outermost) Loop->TryLocals = static_cast<uint32_t>(Proc->LocalVars.size());
  const bool Ok = CompileTryParts();
  if (Outermost) Loop->TryLocals = kNone;
  return Ok;
}

//   try := TRY {statement} ( EXCEPT {statement} [FINALLY {statement}]
//                          | FINALLY {statement} [EXCEPT {statement}] ) END
// Layout: PUSHTRY A B C D; body; ENDTRY 0; then the parts in source order,
// each ended by its ENDTRY (1 first finally, 2 except, 3 finally after
// except); D is the end. The four fields count from the end of PUSHTRY; a
// part that is absent keeps all bits set.
bool TProcCompiler::CompileTryParts() {
  FParser.Next();
  EmitByte(Proc->ByteCode, opPUSHTRY);
  const uint32_t Base = Here(Proc);
  for (int I = 0; I < 4; ++I) EmitLong(Proc->ByteCode, kNone);
  if (!CompileBlock(bmTryBody)) return false;
  EmitByte(Proc->ByteCode, opENDTRY);
  EmitByte(Proc->ByteCode, etBody);
  AddTryPartRange(Base + 16, Here(Proc));
  if (FParser.TokenKind() == tkExcept) {
    if (!CompileTryHandler(Base, 1, etExcept)) return false;
    if (FParser.TokenKind() == tkFinally && !CompileTryHandler(Base, 2, etFinally2)) return false;
  } else {
    if (!CompileTryHandler(Base, 0, etFinally)) return false;
    if (FParser.TokenKind() == tkExcept && !CompileTryHandler(Base, 1, etExcept)) return false;
  }
  if (!Expect(tkEnd, ceEndExpected)) return false;
  PatchU32(Proc->ByteCode, Base + 12, Here(Proc) - (Base + 16));
  return true;
}

// The part at the current EXCEPT or FINALLY: its start into PUSHTRY field
// Field, its statements, its ENDTRY.
bool TProcCompiler::CompileTryHandler(uint32_t Base, uint32_t Field, uint8_t EndKind) {
  FParser.Next();
  const uint32_t Start = Here(Proc);
  PatchU32(Proc->ByteCode, Base + 4 * Field, Start - (Base + 16));
  if (!CompileBlock(bmHandlerBody)) return false;
  EmitByte(Proc->ByteCode, opENDTRY);
  EmitByte(Proc->ByteCode, EndKind);
  AddTryPartRange(Start, Here(Proc));
  return true;
}

}  // namespace kest
