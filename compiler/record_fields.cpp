// Whole-record values of nested record fields.
//
// Records are flattened at run time: a field whose type is itself a record
// is spliced into its parent, so it has no value of its own. For
//   TLine = record A: TPoint; B: TPoint; Name: string; end
// a TLine value holds four elements (A.X, A.Y, B.X, B.Y, Name), and «L.B»
// collapses to element 2 of L, which is B.X alone. Wherever such a field is
// used as a whole record, this file compiles it slot by slot or refuses it:
//
// - An assignment between a record value and a nested record field of the
//   same record type, either side, any nesting depth, also inside array
//   elements, is one ASSIGN per flattened slot: slot k of the destination
//   from slot k of the source. Each side's container is addressed once (a
//   Pointer temporary when it is reached through selectors), so index
//   expressions are evaluated once however many slots there are.
// - Any other source for a nested destination (a function result, a cast, a
//   Variant) is computed into a record temporary of the field's type by the
//   ordinary rules, then copied slot by slot. A nested source for any other
//   destination (a Variant, a value argument of a Variant parameter) is
//   copied slot by slot into such a temporary, which is then assigned whole.
// - A record of another record type on the other side is refused with
//   ceTypeMismatch: slot k of one layout is not slot k of the other. A cast
//   to the field's type («r.A := TPoint(o)») is the script's explicit word:
//   its value is taken as a value of that type, as for a whole record.
// - A nested record field passed to a var parameter is refused with
//   ceVariableExpected (ReadVarArg): a reference names one value, and a copy
//   passed in and copied back would not be the variable the callee is
//   promised (aliases and a run-time error half way would tell).
// - Anywhere else that such a field would reach an operand position (a
//   comparison with a Variant is the only one the type rules let through)
//   it is refused with ceTypeMismatch (PrepareOperand).
//
// None of this changes the module format or the executor: the instructions
// are ASSIGN and SETPOINTER with ordinary element operands.
#include "compiler/compiler_internal.h"
#include "compiler/proc_compiler.h"

namespace kest {

using namespace kestc;

// The container a side's slots are taken from: element First + k of the
// record that Address references. Container holds the selectors up to the
// record, resolved into a Pointer temporary, when there are any.
struct TProcCompiler::TSlotBase {
  uint32_t Address = 0;
  uint32_t First = 0;
  TKestNodePtr Container;
};

bool TProcCompiler::IsNestedRecordField(const TKestValueNode& Node) {
  return Node.IsVariableLike() && !Node.Selectors.empty() && Node.Selectors.back().Kind == skField &&
         (Node.Modifiers & vmTypeSet) == 0 && UsedBase(FCompiler, TypeOf(Node)) == btRecord;
}

// A side that can be addressed slot by slot as it stands: a variable,
// parameter, RESULT or temporary with record and array selectors.
static bool SlotAddressable(const TKestValueNode& Node) {
  if (Node.Kind != vkVariable && Node.Kind != vkVarRef && Node.Kind != vkTemp) return false;
  if ((Node.Modifiers & kPrefixModifiers) != 0) return false;
  for (const TKestSelector& S : Node.Selectors)
    if (S.Kind == skPointer) return false;
  return true;
}

bool TProcCompiler::EmitAssignRecordSlots(TKestValueNode& Source, TKestValueNode& Dest) {
  if (SameVariable(Source, Dest)) return true;  // records carry no prefix: nothing to do
  const bool DestNested = IsNestedRecordField(Dest);
  const int32_t Record = TypeOf(DestNested ? Dest : Source);  // the nested field's type
  const int32_t Other = TypeOf(DestNested ? Source : Dest);
  if (UsedBase(FCompiler, Other) == btRecord && Other != Record) return FailAt(ceTypeMismatch, Source.Position);
  if (Other == Record && SlotAddressable(Source) && SlotAddressable(Dest)) return EmitCopySlots(Source, Dest, Record);
  TKestNodePtr T = AllocTemp(static_cast<uint32_t>(Record));
  if (DestNested) {
    T->Position = Dest.Position;
    T->Modifiers |= Dest.Modifiers & vmNoTypeCheck;
    if (!EmitAssign(Source, *T) || !EmitCopySlots(*T, Dest, Record)) return false;
  } else {
    T->Position = Source.Position;  // where a refused destination type is reported
    if (!EmitCopySlots(Source, *T, Record) || !EmitAssign(*T, Dest)) return false;
  }
  ReleaseTemp(std::move(T));
  return true;
}

// ASSIGN Dest[k], Source[k] for every flattened slot k of RecordType; both
// sides are of that type. The source's container is prepared first and
// released last, as for any instruction's operands.
bool TProcCompiler::EmitCopySlots(TKestValueNode& Source, TKestValueNode& Dest, int32_t RecordType) {
  const TKestType* Type = FCompiler.UsedType(static_cast<uint32_t>(RecordType));
  if (Type == nullptr) return InternalError("00013");
  TSlotBase S, D;
  if (!PrepareSlotBase(Source, S) || !PrepareSlotBase(Dest, D)) return false;
  std::string& Code = Proc->ByteCode;
  for (uint32_t K = 0; K < Type->SlotCount; ++K) {
    EmitByte(Code, opASSIGN);
    EmitByte(Code, okElem);
    EmitLong(Code, D.Address);
    EmitLong(Code, D.First + K);
    EmitByte(Code, okElem);
    EmitLong(Code, S.Address);
    EmitLong(Code, S.First + K);
  }
  if (D.Container) FinishOperand(*D.Container);
  if (S.Container) FinishOperand(*S.Container);
  return true;
}

// A nested field's slots start at its collapsed field selector, inside the
// record that the selectors before it reach; a whole record's start at 0,
// inside itself.
bool TProcCompiler::PrepareSlotBase(const TKestValueNode& Node, TSlotBase& Base) {
  Base.Address = Node.Address;
  size_t Prefix = Node.Selectors.size();
  if (IsNestedRecordField(Node)) {
    Base.First = Node.Selectors.back().Value;
    --Prefix;
  }
  if (Prefix == 0) return true;
  Base.Container = CloneNode(Node);
  Base.Container->Selectors.resize(Prefix);
  if (!PrepareSelectors(*Base.Container)) return false;
  Base.Address = Base.Container->Selectors[0].Index->Address;
  return true;
}

}  // namespace kest
