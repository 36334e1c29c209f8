// Host classes in designators: member access (methods and properties)
// through the class adapter, type designators (casts and constructors).
#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

namespace {

// A U32 constant holding a used-type number (the class argument of
// constructors and casts).
TKestNodePtr TypeNumberConstant(TKestPascalCompiler& C, uint32_t TypeNo, uint32_t Pos) {
  // The number is stored as its four-byte pattern, and the cast to a signed integer only satisfies
  // Int32Bytes without changing the bits.
  return NewConstantNode(static_cast<uint32_t>(C.FindUsedBaseType(btU32)),
                         TKestPascalCompiler::Int32Bytes(static_cast<int32_t>(TypeNo)), Pos);
}

TKestCallArg MakeArg(TKestNodePtr Node, int32_t FormalType) {
  TKestCallArg A;
  // The position is copied before the node is moved away below, because Node is empty after the
  // move. Node must not be null.
  A.Position = Node->Position;
  A.FormalType = FormalType;
  A.Node = std::move(Node);
  return A;
}

}  // namespace

//   member := '.' identifier [arguments | '[' indexes ']'] [':=' expression]
// repeated while the node's type is a class.
bool TProcCompiler::ReadMember(TKestNodePtr& Node, TDesignatorMode Mode, bool& Changed) {
  // Each round consumes one '.' and a name and wraps the node in a new call, so in X.Foo.Bar the
  // call of Foo becomes the first argument of the call of Bar. The loop ends as soon as the latest
  // result is no class or no '.' follows.
  for (;;) {
    const int32_t T = TypeOf(*Node);
    if (UsedBase(FCompiler, T) != btClass || FParser.TokenKind() != tkPeriod) return true;
    FParser.Next();
    if (FParser.TokenKind() != tkIdentifier) return Fail(ceIdentifierExpected);
    const std::string Name = FParser.TokenText();
    TKestExternalClass* Adapter = FCompiler.UsedType(static_cast<uint32_t>(T))->ClassAdapter();
    TKestClassMember Member = nullptr;
    uint32_t Callee = kNone;
    Changed = true;
    // Methods are searched before properties, so a method wins over a property of the same name.
    if (Adapter != nullptr && Adapter->FindMethod(Name, Member)) {
      if (!Adapter->GetMethodProc(Member, Callee) || ProcDecl(Callee) == nullptr) {
        return Fail(ceUnknownIdentifier, Name);
      }
      FParser.Next();
      TKestNodePtr Call = NewNode(vkCall, Node->Position);
      Call->ProcNo = Callee;
      // The object becomes argument 0, so ReadCallArgs takes it for the first parameter, replaces
      // T with that parameter's type and reads source arguments from the second parameter on.
      Call->Args.push_back(MakeArg(std::move(Node), T));
      Node = std::move(Call);
      if (!ReadCallArgs(*ProcDecl(Callee), true, Node->Args)) return false;
      continue;
    }
    if (Adapter == nullptr || !Adapter->FindProperty(Name, Member)) return Fail(ceUnknownIdentifier, Name);
    FParser.Next();
    if (!ReadProperty(Node, Adapter, Member, Mode)) return false;
  }
}

//   property := ['[' expression {',' expression} ']'] [':=' expression]
// The node (the object) becomes the call of the property's read procedure,
// or in a statement followed by ":=" of its write procedure.
bool TProcCompiler::ReadProperty(TKestNodePtr& Node, TKestExternalClass* Adapter, TKestClassMember Member,
                                 TDesignatorMode Mode) {
  std::string Types;
  std::vector<int32_t> TypeNos;
  // The string lists type numbers separated by single spaces, the property's value type first and
  // then one type per index. "5 7" gives two entries: the value has type 5 and a single index has
  // type 7, each translated by UseType.
  if (Adapter->GetPropertyTypes(Member, Types)) {
    size_t Start = 0;
    while (Start < Types.size()) {
      size_t End = Types.find(' ', Start);
      if (End == std::string::npos) End = Types.size();
      TypeNos.push_back(FCompiler.UseType(std::atoi(Types.substr(Start, End - Start).c_str())));
      Start = End + 1;
    }
  }
  // Entry 0 must exist because the write branch reads it. A property without type information thus
  // counts as untyped and without indexes.
  if (TypeNos.empty()) TypeNos.push_back(-1);
  TKestNodePtr Call = NewNode(vkCall, Node->Position);
  // From here the object belongs to Call, and Node is empty until the end of the function. After a
  // false return the caller must not use Node.
  Call->Args.push_back(MakeArg(std::move(Node), -1));
  Call->Args[0].FormalType = TypeOf(*Call->Args[0].Node);
  if (TypeNos.size() > 1) {
    if (!Expect(tkOpenBlock, ceOpenBlockExpected)) return false;
    for (size_t I = 1; I < TypeNos.size(); ++I) {
      if (I > 1) {
        if (!Expect(tkComma, ceCommaExpected)) return false;
      }
      TKestNodePtr Index = ReadExpression(tkCloseBlock);
      if (!Index) return false;
      Call->Args.push_back(MakeArg(std::move(Index), TypeNos[I]));
    }
    if (!Expect(tkCloseBlock, ceCloseBlockExpected)) return false;
  }
  uint32_t Callee = kNone;
  // The write procedure receives the object, the indexes and the new value, in that order. Outside
  // statement mode a ":=" is left unread and the read procedure is chosen.
  if (Mode == dmStatement && FParser.TokenKind() == tkAssignment) {
    FParser.Next();
    TKestNodePtr Value = ReadExpression(tkSemiColon, true);
    if (!Value) return false;
    // An event property set to nil loses its handler (procedure number 0).
    if (Value->Kind == vkNil && UsedBase(FCompiler, TypeNos[0]) == btProcType)
      Value = NewConstantNode(static_cast<uint32_t>(TypeNos[0]), FCompiler.Int32Bytes(0), Value->Position);
    Call->Args.push_back(MakeArg(std::move(Value), TypeNos[0]));
    if (!Adapter->GetPropertyWriteProc(Member, Callee) || ProcDecl(Callee) == nullptr) return Fail(ceReadOnlyProperty);
  } else if (!Adapter->GetPropertyReadProc(Member, Callee) || ProcDecl(Callee) == nullptr) {
    return Fail(ceWriteOnlyProperty);
  }
  Call->ProcNo = Callee;
  Node = std::move(Call);
  return true;
}

//   type-designator := typename '(' expression ')' | typename '.' constructor [arguments]
std::unique_ptr<TKestValueNode> TProcCompiler::ReadTypeDesignator(int32_t TypeNo) {
  const uint32_t Pos = FParser.TokenPos();
  const std::string Name = FParser.TokenText();
  FParser.Next();
  // TypeNo counts the available types, while nodes and calls work with used-type numbers, so only
  // Target is used from here on.
  const uint32_t Target = static_cast<uint32_t>(FCompiler.UseType(TypeNo));
  if (FParser.TokenKind() == tkOpenRound) return ReadCast(static_cast<int32_t>(Target), Pos);
  if (FParser.TokenKind() != tkPeriod) {
    Fail(cePeriodExpected);
    return nullptr;
  }
  TKestExternalClass* Adapter = FCompiler.UsedType(Target)->ClassAdapter();
  if (Adapter == nullptr) {
    Fail(ceClassTypeExpected);
    return nullptr;
  }
  FParser.Next();
  if (FParser.TokenKind() != tkIdentifier) {
    Fail(ceIdentifierExpected);
    return nullptr;
  }
  const std::string Ctor = FParser.TokenText();
  TKestClassMember Member = nullptr;
  uint32_t Callee = kNone;
  if (!Adapter->FindConstructor(Ctor, Member) || !Adapter->GetConstructorProc(Member, Callee) ||
      ProcDecl(Callee) == nullptr) {
    Fail(ceUnknownIdentifier, Ctor);
    return nullptr;
  }
  FParser.Next();
  TKestNodePtr N = NewNode(vkCall, Pos);
  N->ProcNo = Callee;
  // With vmTypeSet, EmitCallBody provides a result slot even if the declaration names no result.
  // With vmConstructor it also accepts a call without a destination, as when the constructor
  // stands alone as a statement.
  N->Modifiers = vmTypeSet | vmConstructor;
  N->TypeNo = Target;
  // The class number fills the first parameter, so the script's own arguments start at the second.
  // The -1 stands only until ReadCallArgs enters the declared type.
  N->Args.push_back(MakeArg(TypeNumberConstant(FCompiler, Target, Pos), -1));
  if (!ReadCallArgs(*ProcDecl(Callee), true, N->Args)) return nullptr;
  return N;
}

//   cast := typename '(' expression ')'
// Between two different classes the argument's adapter supplies a checked
// cast; otherwise the target must accept the argument's type.
std::unique_ptr<TKestValueNode> TProcCompiler::ReadCast(int32_t Target, uint32_t Pos) {
  TKestNodePtr Arg;
  if (!ReadParenthesised(Arg)) return nullptr;
  const int32_t Source = TypeOf(*Arg);
  const TKestType* ST = Source < 0 ? nullptr : FCompiler.UsedType(static_cast<uint32_t>(Source));
  // A cast to the same class needs no check at run time and takes the plain path at the end.
  if (UsedBase(FCompiler, Target) == btClass && ST != nullptr && ST->BaseType == btClass && Source != Target) {
    uint32_t Callee = kNone;
    if (ST->ClassAdapter() == nullptr ||
        !ST->ClassAdapter()->GetCastProc(static_cast<uint32_t>(Source), static_cast<uint32_t>(Target), Callee) ||
        ProcDecl(Callee) == nullptr) {
      FailAt(ceTypeMismatch, Arg->Position);
      return nullptr;
    }
    TKestNodePtr N = NewNode(vkCall, Pos);
    N->ProcNo = Callee;
    N->Modifiers = vmTypeSet;
    N->TypeNo = static_cast<uint32_t>(Target);
    N->Args.push_back(MakeArg(std::move(Arg), Source));
    // The cast procedure takes the object first and the wanted class second.
    N->Args.push_back(MakeArg(TypeNumberConstant(FCompiler, static_cast<uint32_t>(Target), Pos), -1));
    int32_t Result;
    std::vector<TDeclParam> Params;
    // Both arguments are already built, so ReadCallArgs is not used and the declared types are
    // filled in here. An argument left at -1 is passed with its own type by EmitCallBody.
    if (SplitDecl(*ProcDecl(Callee), Result, Params))
      for (size_t I = 0; I < Params.size() && I < N->Args.size(); ++I) N->Args[I].FormalType = Params[I].TypeNo;
    return N;
  }
  if (!IsAssignable(Target, Source)) {
    FailAt(ceTypeMismatch, Arg->Position);
    return nullptr;
  }
  // No procedure is called here; the node only wraps the argument and records the type it is to be
  // taken as.
  TKestNodePtr N = NewNode(vkCast, Pos);
  N->ResultType = static_cast<uint32_t>(Target);
  N->Inner = std::move(Arg);
  return N;
}

}  // namespace kest
