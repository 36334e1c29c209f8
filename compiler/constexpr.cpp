// Constant expressions of CONST sections: read into a flat list of operands
// and operators, prefixes applied, then folded in three left-to-right passes
// (multiplicative, additive, relational).
#include "compiler/compiler_internal.h"
#include "compiler/unit_compiler.h"

namespace kest {

using namespace kestc;

struct TUnitCompiler::TConstItem {
  bool IsOperator = false;
  uint8_t Op = 0;         // operator items
  TKeRVariant Value;      // operand items; TypeNo is an available-type number
  uint32_t Position = 0;  // source offset of the operand
};

namespace {

enum TConstPrefix : uint8_t { cpNone, cpNot, cpMinus };

void ApplyPrefix(uint8_t Prefix, uint8_t Base, TKeRVariant& C) {
  std::string D = FitConstData(C.Data, ConstDataWidth(Base));
  ApplyConstPrefix(Prefix == cpNot, Base, D);
  C.Data = std::move(D);
}

}  // namespace

void kestc::ApplyConstPrefix(bool Not, uint8_t Base, std::string& Data) {
  if (Not) {
    const bool Zero = Data.find_first_not_of('\0') == std::string::npos;
    Data.assign(Data.size(), '\0');
    if (Zero) Data[0] = 1;
  } else if (TKestPascalCompiler::IsRealType(Base)) {
    Data.back() = static_cast<char>(Data.back() ^ 0x80);  // the sign bit of every real format
  } else {
    // Two's complement: invert and add one, byte by byte.
    unsigned Carry = 1;
    for (char& B : Data) {
      const unsigned V = static_cast<unsigned>(static_cast<uint8_t>(~static_cast<uint8_t>(B))) + Carry;
      B = static_cast<char>(V & 0xFF);
      Carry = V >> 8;
    }
  }
}

// NOT needs an integer or the Boolean type, '-' a numeric type.
bool TUnitCompiler::CheckConstPrefix(uint8_t Prefix, const TKeRVariant& C) {
  const TKestType* T = FCompiler.ResolveAlias(FCompiler.AvailableType(C.TypeNo));
  bool Ok = T != nullptr;
  if (Ok && Prefix == cpNot) Ok = FCompiler.IsIntegerType(T->BaseType) || T->AvailableNo == FCompiler.FBooleanType;
  if (Ok && Prefix == cpMinus) Ok = FCompiler.IsNumericType(T->BaseType);
  if (!Ok) Fail(ceTypeMismatch);
  return Ok;
}

//   operand := [NOT | '-'] (constname | '(' constexpr ')' | number | real | string)
bool TUnitCompiler::ReadConstOperand(std::vector<TConstItem>& Items) {
  const uint8_t Prefix = ReadPrefix(cpNot, cpMinus);
  TConstItem Item;
  Item.Position = FParser.TokenPos();
  switch (FParser.TokenKind()) {
    case tkIdentifier: {
      const TKestConstant* C = FCompiler.FindConstant(FParser.TokenText());
      if (C == nullptr) return Fail(ceUnknownIdentifier, FParser.TokenText());
      Item.Value = C->Value;
      // A host constant's data is read at its type's width, never past it.
      if (const TKestType* T = FCompiler.ResolveAlias(FCompiler.AvailableType(C->Value.TypeNo)))
        Item.Value.Data = FitConstData(Item.Value.Data, ConstDataWidth(T->BaseType));
      if (Prefix != cpNone && !CheckConstPrefix(Prefix, Item.Value)) return false;
      FParser.Next();
      break;
    }
    case tkOpenRound: {
      FParser.Next();
      std::unique_ptr<TKeRVariant> Inner = EvalConstExpr(tkCloseRound);
      if (!Inner) return false;
      if (FParser.TokenKind() != tkCloseRound) return Fail(ceCloseRoundExpected);
      Item.Value = std::move(*Inner);
      if (Prefix != cpNone && !CheckConstPrefix(Prefix, Item.Value)) return false;
      FParser.Next();
      break;
    }
    case tkIntegerNumber:
    case tkHexInt: {
      bool Is64 = false;
      if (!IntegerLiteralBytes(FParser.TokenText(), Item.Value.Data, Is64)) return Fail(ceSyntaxError);
      Item.Value.TypeNo = Is64 ? ptInt64 : ptLongInt;
      FParser.Next();
      break;
    }
    case tkRealNumber: {
      long double V = 0;
      if (Prefix == cpNot) return Fail(ceTypeMismatch);
      if (!RealLiteralValue(FParser.TokenText(), V)) return Fail(ceSyntaxError);
      Item.Value.TypeNo = ptExtended;
      Item.Value.Data = ExtendedToBytes(V);
      FParser.Next();
      break;
    }
    case tkString:
    case tkChar:
      if (Prefix != cpNone) return Fail(ceTypeMismatch);
      Item.Value.TypeNo = ptString;
      Item.Value.Data = ReadStringRun(FParser);
      break;
    case tkEOF: return Fail(ceUnexpectedEndOfFile);
    default: return Fail(ceSyntaxError);
  }
  if (Prefix != cpNone)
    ApplyPrefix(Prefix, FCompiler.ResolveAlias(FCompiler.AvailableType(Item.Value.TypeNo))->BaseType, Item.Value);
  Items.push_back(std::move(Item));
  return true;
}

//   constexpr := operand {operator operand}
// Stops (without consuming) at StopToken or at ; , ) ] ELSE END TO.
std::unique_ptr<TKeRVariant> TUnitCompiler::EvalConstExpr(TKeTokenKind StopToken) {
  const TNestingGuard Nesting(*this);
  if (!Nesting.Entered()) return nullptr;
  std::vector<TConstItem> Items;
  for (;;) {
    if (!ReadConstOperand(Items)) return nullptr;
    const TKeTokenKind K = FParser.TokenKind();
    if (EndsExpression(K, StopToken)) break;
    const int Op = ReadOperator();
    if (Op < 0) return nullptr;
    TConstItem OpItem;
    OpItem.IsOperator = true;
    OpItem.Op = static_cast<uint8_t>(Op);
    Items.push_back(std::move(OpItem));
  }
  if (!CombineLevels(Items, [&](TConstItem& L, uint8_t Op, TConstItem& R) {
        return FCompiler.EvalConstOp(FCompiler.FAvailableTypes, L.Value, Op, R.Value, R.Position);
      }))
    return nullptr;
  if (Items.size() != 1) {
    InternalError("0001B");
    return nullptr;
  }
  return std::make_unique<TKeRVariant>(std::move(Items[0].Value));
}

}  // namespace kest
