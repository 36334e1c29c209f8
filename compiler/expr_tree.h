// Value trees of the expression compiler: the nodes that ReadExpression and
// ReadDesignator build and EmitAssign / EmitCall turn into instructions.
//
// A node owns everything below it (selectors with their index nodes, call
// arguments, the operands of an evaluation, the elements of an array
// constructor, a cast's inner node, the procedural variable of a call
// through "^"). Emitting never consumes a tree: EmitAssign, EmitCall and
// PrepareOperand/FinishOperand leave a tree as they found it, and whoever
// holds the root frees it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/kest_compiler.h"

namespace kest {

enum TKestValueKind : uint8_t {
  vkVariable = 0,      // Address, selectors
  vkConstant = 1,      // Constant
  vkVarRef = 2,        // Address (passed by reference), selectors
  vkCall = 3,          // Args, ProcNo
  vkEval = 4,          // Left Op Right (Operands[0], Operands[1]), ResultType
  vkTemp = 5,          // Address of a temporary, selectors
  vkTempCopy = 6,      // Address of a temporary holding a computed copy; Inner = the replaced node
  vkProcVarCall = 11,  // Args; Inner = the procedural variable
  vkProcAddress = 12,  // ProcNo (from @Name)
  vkArrayCtor = 13,    // Operands = the elements
  vkArrayTemp = 14,    // Address of the array built from a constructor; Inner = the constructor
  vkNil = 15,
  vkCast = 16,  // ResultType = target type; Inner = the operand
};

// Modifier bits.
enum TKestValueModifier : uint8_t {
  vmNot = 1,             // apply NOT to the value
  vmMinus = 2,           // apply MINUS
  vmNoTypeCheck = 4,     // assignment into this node skips the compatibility check
  vmTypeSet = 8,         // the node's type is TypeNo, not derived
  vmConstructor = 0x10,  // a constructor call: as a statement its result is dropped
  vmShared = 0x80,       // a borrowed node (reserved: trees here own their nodes, and copy instead)
};
constexpr uint8_t kPrefixModifiers = vmNot | vmMinus;

// Variable addresses beside the global numbers and local slots
// (LocalRef / ParamRef of format.h).
constexpr uint32_t kResultAddress = 0x5FFFFFFFu;  // RESULT of the function being compiled
constexpr uint32_t kFirstLocalAddress = 0x60000001u;
constexpr uint32_t kMaxGlobalAddress = 0x3FFFFFFFu;

struct TKestValueNode;
using TKestNodePtr = std::unique_ptr<TKestValueNode>;

enum TKestSelectorKind : uint8_t {
  skField = 0,       // Value = slot in the flattened record
  skConstIndex = 1,  // Value = the index
  skVarIndex = 2,    // Index = the index expression
  skPointer = 3,     // Index = the Pointer temporary the whole chain was resolved into
};

struct TKestSelector {
  uint8_t Kind = skField;
  uint32_t TypeNo = 0;  // used-type number of the element reached
  uint32_t Value = 0;
  TKestNodePtr Index;
};

struct TKestCallArg {
  TKestNodePtr Node;
  int32_t FormalType = -1;  // used-type number; -1 for an untyped var parameter
  uint32_t Position = 0;
};

struct TKestValueNode {
  TKestValueNode() = default;
  // Frees the subtree without recursion (an operator chain is as deep as it
  // is long).
  ~TKestValueNode();
  TKestValueNode(TKestValueNode&&) = default;
  TKestValueNode& operator=(TKestValueNode&&) = default;

  uint8_t Kind = vkVariable;
  uint8_t Modifiers = 0;
  uint32_t TypeNo = 0;      // with vmTypeSet
  uint32_t Position = 0;    // source offset of the token that produced the node
  uint32_t Address = 0;     // variable-like kinds
  uint32_t ProcNo = 0;      // vkCall, vkProcAddress
  uint32_t ResultType = 0;  // vkEval result, vkCast target (used-type numbers)
  uint8_t Op = 0;           // vkEval operator (TKestOperator)
  TKeRVariant Constant;     // vkConstant: TypeNo is a used-type number
  std::vector<TKestSelector> Selectors;
  std::vector<TKestCallArg> Args;
  std::vector<TKestNodePtr> Operands;  // vkEval: left, right; vkArrayCtor: the elements
  TKestNodePtr Inner;
  // While PrepareOperand has resolved the selectors into a pointer
  // temporary: the selectors as they were (restored by FinishOperand).
  std::vector<TKestSelector> SavedSelectors;

  bool IsVariableLike() const {
    return Kind == vkVariable || Kind == vkVarRef || Kind == vkTemp || Kind == vkTempCopy || Kind == vkArrayTemp;
  }
};

namespace kestc {

TKestNodePtr NewNode(uint8_t Kind, uint32_t Position);
// A constant node of used type TypeNo holding Data.
TKestNodePtr NewConstantNode(uint32_t TypeNo, std::string Data, uint32_t Position);
// Left Op Right with the given result type (used-type number).
TKestNodePtr NewEvalNode(TKestNodePtr Left, uint8_t Op, TKestNodePtr Right, uint32_t ResultType);
// A deep copy.
TKestNodePtr CloneNode(const TKestValueNode& Node);
// Same kind, address and selectors (index nodes compared the same way).
bool SameVariable(const TKestValueNode& A, const TKestValueNode& B);

// Base type code of used type TypeNo; 0 (btReturnInfo, which no compile-time
// type has) when TypeNo names no type.
inline uint8_t UsedBase(const TKestPascalCompiler& C, int32_t TypeNo) {
  const TKestType* T = TypeNo < 0 ? nullptr : C.UsedType(static_cast<uint32_t>(TypeNo));
  return T != nullptr ? T->BaseType : 0;
}

}  // namespace kestc

}  // namespace kest
