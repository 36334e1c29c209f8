// Reading expressions: operands with their prefixes, the built-ins LOW,
// HIGH, ASSIGNED, NIL, CHR and ORD, array constructors, '@' addresses and
// literals, collected into a flat list of operands and operators that
// precedence resolution (expr_precedence.cpp) turns into one tree.
#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

//   expression := operand {operator operand}
std::unique_ptr<TKestValueNode> TProcCompiler::ReadExpression(TKeTokenKind StopToken, bool AtBlockEnds) {
  // With AtBlockEnds false the mask is 0, so UNTIL, EXCEPT and FINALLY get no special treatment in
  // the loop below.
  const uint8_t Ends = AtBlockEnds ? FBlockEnds : 0;
  const TNestingGuard Nesting(*this);
  if (!Nesting.Entered()) return nullptr;
  std::vector<TExprItem> Items;
  // Operands and operators alternate, and the list starts and ends with an operand: a + b * c
  // gives five items. An operator item has a null Node, which is how ResolvePrecedence tells the
  // two apart.
  for (;;) {
    if (!ReadOperand(Items)) return nullptr;
    const TKeTokenKind K = FParser.TokenKind();
    if (EndsExpression(K, StopToken)) break;
    if (((Ends & beUntil) && K == tkUntil) || ((Ends & beExceptFinally) && (K == tkExcept || K == tkFinally))) break;
    const int Op = ReadOperator();
    if (Op < 0) return nullptr;
    TExprItem Item;
    Item.Op = static_cast<uint8_t>(Op);
    Items.push_back(std::move(Item));
  }
  if (!ResolvePrecedence(Items)) return nullptr;
  // ResolvePrecedence succeeds only with exactly one item left, so index 0 exists and holds the
  // root of the tree.
  return std::move(Items[0].Node);
}

// The operator code at the current token, consumed; -1 after a message.
//   operand := [NOT | '-'] (designator | built-in | '(' expression ')' | '[' elements ']'
//              | literal | '@' name | CHR '(' expression ')' | ORD '(' expression ')')
bool TProcCompiler::ReadOperand(std::vector<TExprItem>& Items) {
  const uint8_t Prefix = ReadPrefix(vmNot, vmMinus);
  TExprItem Item;
  Item.Node = ReadPrefixedOperand(Prefix);
  if (!Item.Node) return false;
  Items.push_back(std::move(Item));
  return true;
}

// NOT needs a Boolean or integer type, minus a numeric one. A node without a type gives T = -1, so
// T is tested before the cast to unsigned; UsedBase accepts -1 itself.
bool TProcCompiler::CheckPrefix(const TKestValueNode& Node, uint8_t Prefix) {
  if (Prefix == 0) return true;
  const int32_t T = TypeOf(Node);
  const bool Ok = (Prefix & vmNot) ? T >= 0 && FCompiler.IsBooleanOrInteger(static_cast<uint32_t>(T))
                                   : FCompiler.IsNumericType(UsedBase(FCompiler, T));
  if (Ok) return true;
  return FailAt(ceTypeMismatch, Node.Position);
}

std::unique_ptr<TKestValueNode> TProcCompiler::ReadPrefixedOperand(uint8_t Prefix) {
  const uint32_t Pos = FParser.TokenPos();
  auto Refuse = [&]() -> TKestNodePtr {
    Fail(ceTypeMismatch);
    return nullptr;
  };
  switch (FParser.TokenKind()) {
    case tkEOF: Fail(ceUnexpectedEndOfFile); return nullptr;
    case tkIdentifier: {
      const std::string& Name = FParser.TokenText();
      if (Name == "LOW" || Name == "HIGH") return ReadLowHigh(Name == "HIGH", Prefix);
      if (Name == "ASSIGNED") return ReadAssigned(Prefix);
      if (Name == "NIL") {
        // NIL has no type of its own, so it returns here and never reaches the TypeOf check that
        // designators must pass.
        if (Prefix != 0) return Refuse();
        FParser.Next();
        return NewNode(vkNil, Pos);
      }
      TKestNodePtr N = ReadDesignator(dmValue);
      if (!N) return nullptr;
      if (TypeOf(*N) < 0) {
        // A call without a type is a procedure used as a value and gets its own message. Anything
        // else untyped is a mismatch.
        FailAt(N->Kind == vkCall || N->Kind == vkProcVarCall ? ceNoResult : ceTypeMismatch, N->Position);
        return nullptr;
      }
      if (!CheckPrefix(*N, Prefix)) return nullptr;
      N->Modifiers |= Prefix;
      return N;
    }
    case tkOpenRound: {
      TKestNodePtr N;
      if (!ReadParenthesised(N) || !CheckPrefix(*N, Prefix)) return nullptr;
      const uint8_t Inner = N->Modifiers & kPrefixModifiers;
      // Inner holds a prefix only for values that are not constant. The nested ReadExpression has
      // already run FoldPrefix on constants and cleared their bits, so in -(-5) the folded -5
      // simply receives a new minus.
      if (Prefix == 0 || Inner == 0 || (Inner == vmMinus && Prefix == vmMinus)) {
        // With no inner prefix the XOR sets the outer one. With minus on both sides it gives 2 ^ 2
        // = 0.
        N->Modifiers ^= Prefix;  // -(-x) cancels
        return N;
      }
      // One node holds one prefix; NOT is logical (not (not 5) is 1), and
      // -(not x) is both. The outer prefix goes on a conversion to the
      // value's own type, applied after the inner one.
      const int32_t T = TypeOf(*N);
      TKestNodePtr Outer = NewNode(vkCast, Pos);
      Outer->ResultType = static_cast<uint32_t>(T);
      Outer->Modifiers = Prefix;
      Outer->Inner = std::move(N);
      return Outer;
    }
    case tkOpenBlock:
      if (Prefix != 0) return Refuse();
      return ReadArrayCtor();
    case tkIntegerNumber:
    case tkHexInt:
    case tkRealNumber:
      // Literals skip CheckPrefix, so the token kind decides: integers take either prefix, reals
      // only minus.
      if (Prefix == vmNot && FParser.TokenKind() == tkRealNumber) return Refuse();
      return ReadLiteral(Prefix);
    case tkString:
    case tkChar:
      if (Prefix != 0) return Refuse();
      return ReadLiteral(0);
    case tkAddressOf:
      if (Prefix != 0) return Refuse();
      return ReadAddressOf();
    case tkChr: return ReadChrOrd(false, Prefix);
    case tkOrd: return ReadChrOrd(true, Prefix);
    default: Fail(ceSyntaxError); return nullptr;
  }
}

//   '(' expression ')'
bool TProcCompiler::ReadParenthesised(TKestNodePtr& Node) {
  if (!Expect(tkOpenRound, ceOpenRoundExpected)) return false;
  Node = ReadExpression(tkCloseRound);
  if (!Node) return false;
  // Node is already filled when this fails, so callers must go by the result and not by whether
  // Node is null.
  if (!Expect(tkCloseRound, ceCloseRoundExpected)) return false;
  return true;
}

//   literal := integer | hex | real | {string | char}
std::unique_ptr<TKestValueNode> TProcCompiler::ReadLiteral(uint8_t Prefix) {
  const uint32_t Pos = FParser.TokenPos();
  TKestNodePtr N;
  switch (FParser.TokenKind()) {
    case tkIntegerNumber:
    case tkHexInt: {
      std::string Data;
      bool Is64 = false;
      // A text that does not convert counts as -1.
      if (!IntegerLiteralBytes(FParser.TokenText(), Data, Is64)) Data = FCompiler.Int32Bytes(-1);
      // The constant holds the literal without its sign: -5 is stored as 5 with vmMinus set, and
      // FoldPrefix applies the minus once the whole item list has been read.
      N = NewConstantNode(static_cast<uint32_t>(FCompiler.FindUsedBaseType(Is64 ? btS64 : btS32)), std::move(Data),
                          Pos);
      FParser.Next();
      break;
    }
    case tkRealNumber: {
      long double V = 0;
      if (!RealLiteralValue(FParser.TokenText(), V)) {
        Fail(ceSyntaxError);
        return nullptr;
      }
      N = NewConstantNode(static_cast<uint32_t>(FCompiler.FindUsedBaseType(btExtended)), ExtendedToBytes(V), Pos);
      FParser.Next();
      break;
    }
    default:
      // A single quoted character also becomes a string constant here. ReadChrOrd turns it into a
      // char where ORD needs one.
      N = NewConstantNode(static_cast<uint32_t>(FCompiler.FindUsedBaseType(btString)), ReadStringRun(FParser), Pos);
      break;
  }
  N->Modifiers = Prefix;
  return N;
}

//   LOW '(' (typename | designator) ')'   and HIGH the same
std::unique_ptr<TKestValueNode> TProcCompiler::ReadLowHigh(bool High, uint8_t Prefix) {
  const uint32_t Pos = FParser.TokenPos();
  FParser.Next();
  if (!Expect(tkOpenRound, ceOpenRoundExpected)) return nullptr;
  int32_t TypeNo = -1;
  const int32_t Named = FParser.TokenKind() == tkIdentifier ? FCompiler.FindType(FParser.TokenText()) : -1;
  // A type name is tried first, so it wins over a variable with the same name.
  if (Named >= 0) {
    TypeNo = FCompiler.UseType(Named);
    FParser.Next();
  } else {
    if (FParser.TokenKind() != tkIdentifier) {
      Fail(ceIdentifierExpected);
      return nullptr;
    }
    // The designator is read only for its type. The node is dropped at the end of this branch and
    // nothing is evaluated at run time.
    TKestNodePtr D = ReadDesignator(dmVariable);
    if (!D) return nullptr;
    TypeNo = TypeOf(*D);
  }
  const TKestType* T = TypeNo < 0 ? nullptr : FCompiler.UsedType(static_cast<uint32_t>(TypeNo));
  if (T == nullptr || T->BaseType != btEnum) {
    Fail(ceTypeMismatch);
    return nullptr;
  }
  if (!Expect(tkCloseRound, ceCloseRoundExpected)) return nullptr;
  // The bounds of an enumeration are 0 and Ext, its last ordinal: with Ext = 2, LOW gives 0 and
  // HIGH gives 2. As a constant, the result can be folded with its neighbours.
  TKestNodePtr N = NewConstantNode(static_cast<uint32_t>(TypeNo),
                                   FCompiler.Int32Bytes(High ? static_cast<int32_t>(T->Ext) : 0), Pos);
  N->Modifiers = Prefix;
  return N;
}

//   ASSIGNED '(' expression ')'
std::unique_ptr<TKestValueNode> TProcCompiler::ReadAssigned(uint8_t Prefix) {
  const uint32_t Pos = FParser.TokenPos();
  // Minus is refused before anything is consumed, so the message falls on ASSIGNED itself. NOT is
  // carried over to the call node below.
  if (Prefix & vmMinus) {
    Fail(ceTypeMismatch);
    return nullptr;
  }
  FParser.Next();
  TKestNodePtr Arg;
  // This is the offset just after the bracket: with '(' at 20 it is 21, even if blanks follow.
  // Without a bracket, ReadParenthesised fails next and the value goes unused.
  const uint32_t ArgPos = FParser.TokenPos() + (FParser.TokenKind() == tkOpenRound ? 1 : 0);
  if (!ReadParenthesised(Arg)) return nullptr;
  const int32_t T = TypeOf(*Arg);
  const uint8_t B = UsedBase(FCompiler, T);
  // An argument without a type, such as NIL, has base 0, matches none of the three and is refused
  // here too.
  if (B != btString && B != btClass && B != btProcType) {
    FailAt(ceTypeMismatch, Arg->Position);
    return nullptr;
  }
  const int32_t Callee = FindProc("!ASSIGNED");
  if (Callee < 0) {
    FailAt(ceUnknownIdentifier, Pos, "ASSIGNED");
    return nullptr;
  }
  TKestNodePtr N = NewNode(vkCall, Pos);
  N->ProcNo = static_cast<uint32_t>(Callee);
  N->Modifiers = Prefix;
  TKestCallArg A;
  A.Node = std::move(Arg);
  // The formal type is the argument's own type, so one helper serves strings, classes and
  // procedural variables alike.
  A.FormalType = T;
  A.Position = ArgPos;
  N->Args.push_back(std::move(A));
  return N;
}

//   '[' [expression {',' expression}] ']'
std::unique_ptr<TKestValueNode> TProcCompiler::ReadArrayCtor() {
  TKestNodePtr N = NewNode(vkArrayCtor, FParser.TokenPos());
  FParser.Next();
  while (FParser.TokenKind() != tkCloseBlock) {
    TKestNodePtr E = ReadExpression(tkCloseBlock);
    if (!E) return nullptr;
    // Constructors do not nest: [[1], [2]] is refused, and the message points at the outer
    // bracket. Parentheses do not help, as ([1]) yields the same node kind.
    if (E->Kind == vkArrayCtor) {
      FailAt(ceIdentifierExpected, N->Position);
      return nullptr;
    }
    N->Operands.push_back(std::move(E));
    if (FParser.TokenKind() == tkComma) {
      FParser.Next();
    } else if (FParser.TokenKind() != tkCloseBlock) {
      Fail(ceCloseBlockExpected);
      return nullptr;
    }
  }
  FParser.Next();
  return N;
}

//   '@' procedure-name
// Only a script procedure is marked for export with its declaration: an
// external entry has no such mark, and CALLVAR reaches it like CALL.
std::unique_ptr<TKestValueNode> TProcCompiler::ReadAddressOf() {
  const uint32_t Pos = FParser.TokenPos();
  FParser.Next();
  if (FParser.TokenKind() != tkIdentifier) {
    Fail(ceIdentifierExpected);
    return nullptr;
  }
  const std::string Name = FParser.TokenText();
  const int32_t No = FindProc(Name);
  if (No < 0) {
    Fail(ceUnknownIdentifier, Name);
    return nullptr;
  }
  FParser.Next();
  TKestProcEntry* E = FCompiler.ProcEntry(static_cast<uint32_t>(No));
  if (TKestProcedure* P = E->AsProcedure()) P->ExportMode = 2;
  TKestNodePtr N = NewNode(vkProcAddress, Pos);
  N->ProcNo = static_cast<uint32_t>(No);
  return N;
}

//   CHR '(' expression ')'  |  ORD '(' expression ')'
// A prefix belongs to the whole built-in: -Ord(c) negates the ordinal.
std::unique_ptr<TKestValueNode> TProcCompiler::ReadChrOrd(bool IsOrd, uint8_t Prefix) {
  const uint32_t Pos = FParser.TokenPos();
  if (!IsOrd && Prefix != 0) {
    Fail(ceTypeMismatch);
    return nullptr;
  }
  FParser.Next();
  TKestNodePtr Arg;
  if (!ReadParenthesised(Arg)) return nullptr;
  int32_t T = TypeOf(*Arg);
  uint8_t B = UsedBase(FCompiler, T);
  uint8_t Target;
  if (!IsOrd) {
    if (!FCompiler.IsIntegerType(B)) {
      FailAt(ceTypeMismatch, Arg->Position);
      return nullptr;
    }
    Target = btChar;
  } else {
    // A one-character literal arrives as a string constant, so it is retyped in place: Ord('A')
    // passes, Ord('AB') fails below. B is set by hand because T still names the string type; after
    // this, T is read only in the enumeration branch.
    if (Arg->Kind == vkConstant && B == btString && Arg->Constant.Data.size() == 1) {
      Arg->Constant.TypeNo = static_cast<uint32_t>(FCompiler.UseType(ptChar));
      B = btChar;
    }
    if (B == btChar) {
      Target = btU8;
    } else if (B == btEnum) {
      const uintptr_t Last = FCompiler.UsedType(static_cast<uint32_t>(T))->Ext;
      // The smallest unsigned type that holds the last ordinal is chosen: 255 fits btU8, 256 needs
      // btU16 and 65536 needs btU32.
      Target = Last <= 255 ? btU8 : Last <= 65535 ? btU16 : btU32;
    } else {
      FailAt(ceTypeMismatch, Arg->Position);
      return nullptr;
    }
  }
  // Even a constant argument is wrapped in a cast and not converted here. CombineItems folds only
  // vkConstant nodes, so Ord('A') + 1 becomes an evaluation node.
  TKestNodePtr N = NewNode(vkCast, Pos);
  N->ResultType =
      static_cast<uint32_t>(Target == btChar ? FCompiler.UseType(ptChar) : FCompiler.FindUsedBaseType(Target));
  N->Inner = std::move(Arg);
  // The prefix sits on the cast, not on Arg, so it acts on the converted value. For CHR it is 0 by
  // this point.
  N->Modifiers = Prefix;
  return N;
}

}  // namespace kest
