// TProcCompiler: the compilation of one procedure (the main program is the
// procedure "!MAIN"): the procedure, its labels and gotos, the loop and jump
// bookkeeping of its statements, and the statement and expression compiler
// that works on them. TUnitCompiler makes one when a procedure's header has
// been read (for the main program at the start) and keeps it until the
// body's labels are resolved. Internal to the compiler's sources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/expr_tree.h"
#include "compiler/unit_compiler.h"
#include "foundation/ketext.h"

namespace kest {

namespace kestc {

// Modes of CompileBlock.
enum TBlockMode : uint8_t {
  bmMainBlock = 0,    // begin..end. of the main program
  bmProcBody = 1,     // begin..end; of a procedure
  bmCompound = 2,     // nested begin..end (the caller consumes end)
  bmStatement = 3,    // exactly one statement
  bmThenPart = 4,     // one statement that may be followed by else
  bmRepeatBody = 5,   // up to until
  bmTryBody = 6,      // up to except or finally
  bmHandlerBody = 7,  // an except or finally part: up to end, except or finally
};

// A label of a procedure's LABEL section.
struct TLabel {
  uint32_t CodePos = kNone;  // code offset; kNone until placed
  uint32_t NameHash = 0;
  std::string Name;  // upper case
};

// A GOTO waiting for its label's final position.
struct TGoto {
  uint32_t At = 0;         // code position just after the jump's offset field
  uint32_t Label = 0;      // index in the procedure's labels
  uint32_t SourcePos = 0;  // source offset of the GOTO
};

class TProcCompiler : public TCompilerPart {
 public:
  TProcCompiler(TKestPascalCompiler& Compiler, uint32_t No, TKestProcedure* P)
      : TCompilerPart(Compiler), ProcNo(No), Proc(P) {}

  // Statement blocks (blocks.cpp). Every routine compiles from the current
  // token into Proc->ByteCode and answers false after exactly one error
  // message. Forward jumps are written with a placeholder offset and patched
  // once the target is known; a jump offset counts from the end of the whole
  // jump instruction.
  bool CompileBlock(TBlockMode Mode);
  // Every label placed, every goto patched (once the body is complete).
  bool ResolveLabels();
  // A label of the procedure's LABEL section (not placed yet), and the index
  // of the label of that name, or -1.
  void AddLabel(const std::string& Name) { FLabels.push_back({kNone, MakeHash(Name), Name}); }
  int32_t FindLabel(const std::string& Name) const;
  // The debug records of the procedure's parameter and local names
  // (debuginfo.cpp), written before its body.
  void WriteDebugVarNames();

  const uint32_t ProcNo;       // the procedure's number in the procedure table
  TKestProcedure* const Proc;  // the procedure being compiled

 private:
  // Jump bookkeeping of the innermost loop. A loop statement makes one when
  // its body starts (it becomes FLoop) and its destruction puts the
  // enclosing loop's back, also on failure. BREAK and CONTINUE are plain
  // jumps; one taken where the statements around it (a CASE) hold
  // temporaries jumps to a landing pad that pops them, so the loop's targets
  // see the stack the loop left. Temporaries inside a TRY statement are not
  // counted: leaving the statement cuts the run-time stack back to where the
  // statement began.
  struct TLoopScope {
    TLoopScope(TProcCompiler& Owner, uint32_t BodyLocals);
    ~TLoopScope();
    TLoopScope(const TLoopScope&) = delete;
    TLoopScope& operator=(const TLoopScope&) = delete;

    TProcCompiler& Owner;
    TLoopScope* SavedScope;
    std::vector<uint32_t> Breaks, Continues;        // positions after each jump's offset field
    std::vector<uint32_t> BreakPops, ContinuePops;  // temporaries each jump leaves behind
    uint32_t BodyLocals;                            // LocalVars count that the loop's jump targets expect
    uint32_t TryLocals = kNone;                     // LocalVars count where the outermost TRY of the body began
  };
  TLoopScope* FLoop = nullptr;  // null outside loops
  std::vector<TLabel> FLabels;
  std::vector<TGoto> FGotos;  // patched when the body is complete
  // Code ranges [Start, End) of the body that gotos may not cross: loop and
  // CASE bodies in either direction (their statement holds temporaries on
  // the stack), the parts of a TRY statement inwards (their ENDTRY needs the
  // statement's frame; leaving one is handled at run time).
  struct TJumpRange {
    uint32_t Start, End;
    bool MayLeave;
  };
  std::vector<TJumpRange> FJumpRanges;
  // The keywords that may close the statement being compiled: UNTIL inside
  // a REPEAT body, EXCEPT and FINALLY inside a TRY part (the innermost such
  // block decides; BEGIN..END blocks clear it).
  enum : uint8_t { beUntil = 1, beExceptFinally = 2 };
  uint8_t FBlockEnds = 0;
  // The types of the slots below the frame by k (DeclFrameTypes), read from
  // the declaration on first use: it does not change once the header is read.
  std::vector<int32_t> FFrameTypes;
  bool FFrameTypesRead = false;
  // MentionsVariable's work list, kept between calls.
  std::vector<const TKestValueNode*> FPendingNodes;

  void WriteStatementPos();
  void WriteDebugPosition();

  // Blocks, labels and jumps (blocks.cpp).
  bool CompileStatement(TBlockMode Mode, bool& Counted);
  bool PlaceLabel(bool& Placed);
  bool CompileGoto();
  bool CompileJumpOut(bool IsBreak);
  bool CloseBlock(TBlockMode Mode);
  // After a loop or CASE statement whose body is the code [Start, End): no
  // goto compiled so far crosses the body's edge (ceInvalidJump); the range
  // is kept for the final check of ResolveLabels.
  bool CheckJumps(uint32_t Start, uint32_t End);
  // A part [Start, End) of a TRY statement, checked by ResolveLabels only.
  void AddTryPartRange(uint32_t Start, uint32_t End) { FJumpRanges.push_back({Start, End, true}); }
  bool GotoCrossesRanges(uint32_t At, uint32_t Target, size_t FirstRange) const;
  // Landing pads of the scope's jumps, then every break patched to the pads'
  // end (the loop's exit, answered) and every continue to ContinueTarget.
  // SkipPads: the code before falls through to the exit (REPEAT).
  uint32_t CloseLoop(TLoopScope& Scope, uint32_t ContinueTarget, bool SkipPads);

  // Structured statements (statements.cpp).
  bool CompileIf();
  bool CompileWhile();
  bool CompileRepeat();
  bool CompileFor();
  // The exit jump of a for loop's step guard (Field 0: no guard).
  struct TForGuard {
    uint32_t Field = 0;
    uint32_t End = 0;
  };
  bool LimitMayBeExtreme(const TKestValueNode& Limit, const TKestValueNode& Counter, bool Down);
  bool CompileForGuard(TKestValueNode& Counter, TKestValueNode& B, bool Down, TForGuard& Guard);
  bool CompileForStep(TKestValueNode& Counter, bool Down);
  bool CompileCase();
  bool CompileCaseBranch(TKestValueNode& Selector, TKestValueNode& Flag, std::vector<uint32_t>& ExitJumps);
  bool CompileTry();
  bool CompileTryParts();
  bool CompileTryHandler(uint32_t Base, uint32_t Field, uint8_t EndKind);
  // An expression up to StopToken, which must then be the current token (it
  // is not consumed; else the error Missing). Null after a message.
  std::unique_ptr<TKestValueNode> ReadExpressionBefore(TKeTokenKind StopToken, TKestErrorCode Missing);

  // ---- Expression compiler (expressions.cpp, expr_precedence.cpp, designators.cpp,
  //      class_members.cpp, calls.cpp, operands.cpp, assign.cpp; trees in expr_tree.h)
  // Value trees are TKestValueNode (compiler/expr_tree.h). Reading routines
  // work for Proc; emitting routines append to Proc->ByteCode and allocate
  // temporaries in Proc->LocalVars.
  // Every routine answers false / null after exactly one error message
  // (warnings may precede it); the caller then gives up the procedure.
  //
  // Temporaries are strictly LIFO: every AllocTemp is paired with a
  // ReleaseTemp in reverse order, so after each statement LocalVars holds
  // the declared locals only and the run-time stack matches it slot for slot.
  // Designator modes.
  enum TDesignatorMode : uint8_t {
    dmValue = 0,      // a value is wanted
    dmVariable = 1,   // a variable is wanted (var arguments, FOR counters)
    dmStatement = 2,  // the start of a statement (":=" after a string index or a property is read here)
  };

  //   expression := [NOT | '-'] operand {operator [NOT | '-'] operand}
  // from the current token up to StopToken or one of ; , ) ] ELSE END TO,
  // which is not consumed. Precedence is resolved and constant operands are
  // folded; the result is one node (a constant when everything folded). Null
  // after a message. With AtBlockEnds (an expression that ends a statement)
  // it also stops at the keywords that close the innermost open REPEAT or
  // TRY part (FBlockEnds).
  std::unique_ptr<TKestValueNode> ReadExpression(TKeTokenKind StopToken, bool AtBlockEnds = false);
  //   designator := identifier {selector | '.' member | '^' arguments} [arguments]
  // Resolves the identifier at the current token (RESULT, parameter, local,
  // global, type, procedure, constant) with all its selectors. In dmVariable
  // the result is a vkVariable (ceVariableExpected for a type, procedure or
  // constant). A string index or a property followed by ":=" is read with
  // its value and becomes a vkCall (StrSet / the property's write procedure).
  std::unique_ptr<TKestValueNode> ReadDesignator(TDesignatorMode Mode);
  // Statement that starts with an identifier (not a label): an assignment
  // «designator := expression» or a call. Writes the statement's debug
  // position record first. Anything else (a bare cast, a constant, a class
  // constructor whose result would be lost) is refused with a message.
  bool CompileAssignOrCall();

  // Emits code that computes Source into Dest. Dest must be variable-like
  // (vkVariable, vkVarRef, vkTemp); the operation is carried out in Dest's
  // type. Neither tree is consumed: both are as before afterwards. Type
  // rules give ceTypeMismatch at the offending node's position.
  bool EmitAssign(TKestValueNode& Source, TKestValueNode& Dest);
  // Emits the call of procedure CalleeNo with Args (formal types set by the
  // reader); Dest (may be null) receives the result, converted when its type
  // differs. Modifiers: vmTypeSet for casts and class-level calls, whose
  // result type is SetType (the node's TypeNo) and which need a Dest. A
  // procedure with a Dest, or a vmTypeSet call without one, is ceNoResult.
  // The modifiers' NOT/minus is the caller's to apply.
  bool EmitCall(uint8_t Modifiers, uint32_t CalleeNo, std::vector<TKestCallArg>& Args, TKestValueNode* Dest,
                int32_t SetType = -1);
  // The same through the procedural variable ProcVar (CALLVAR).
  bool EmitProcVarCall(TKestValueNode& ProcVar, std::vector<TKestCallArg>& Args, TKestValueNode* Dest);
  // Appends an unnamed local of used type TypeNo, emits PUSHTYPE TypeNo and
  // answers a vkTemp node for it. NoPush: the slot is made by a PUSHVAR
  // instead (a var argument); nothing is emitted.
  std::unique_ptr<TKestValueNode> AllocTemp(uint32_t TypeNo, bool NoPush = false);
  // Removes the last local (which must be Node's slot), emits POP.
  void ReleaseTemp(std::unique_ptr<TKestValueNode> Node);
  // Used-type number of Node's value, -1 when it has none.
  int32_t TypeOf(const TKestValueNode& Node);
  // Used-type number of the slot K below the frame (k = 1: a function's
  // result, then the parameters), -1 when there is none.
  int32_t FrameSlotType(uint32_t K);
  // The operand encoding of Node: mode 0/2/3 for a variable-like node (after
  // PrepareOperand), mode 1 for a constant when AllowConstant. False for
  // anything else (nothing is written; the caller reports ceInternalError).
  bool WriteOperand(const TKestValueNode& Node, bool AllowConstant);
  // Makes Node encodable by WriteOperand (computes calls and evaluations
  // into a temporary, resolves selector chains into a Pointer temporary,
  // builds array constructors of type DestType, applies a NOT/minus modifier
  // to a copy). FinishOperand undoes it (releases those temporaries and
  // restores the node); preparations are finished in reverse order.
  bool PrepareOperand(TKestValueNode& Node, int32_t DestType = -1);
  void FinishOperand(TKestValueNode& Node);
  // Used-type number of BOOLEAN (the type of conditions).
  uint32_t UsedBooleanType() {
    return static_cast<uint32_t>(FCompiler.UseType(static_cast<int32_t>(FCompiler.FBooleanType)));
  }
  // Destination type DestType accepts a value of SourceType.
  bool IsAssignable(int32_t DestType, int32_t SourceType);

  // Internals: expressions (expressions.cpp, expr_precedence.cpp).
  struct TExprItem;
  bool ReadOperand(std::vector<TExprItem>& Items);
  std::unique_ptr<TKestValueNode> ReadPrefixedOperand(uint8_t Prefix);
  std::unique_ptr<TKestValueNode> ReadLowHigh(bool High, uint8_t Prefix);
  std::unique_ptr<TKestValueNode> ReadAssigned(uint8_t Prefix);
  std::unique_ptr<TKestValueNode> ReadArrayCtor();
  std::unique_ptr<TKestValueNode> ReadAddressOf();
  std::unique_ptr<TKestValueNode> ReadChrOrd(bool IsOrd, uint8_t Prefix);
  std::unique_ptr<TKestValueNode> ReadLiteral(uint8_t Prefix);
  bool ReadParenthesised(std::unique_ptr<TKestValueNode>& Node);
  bool CheckPrefix(const TKestValueNode& Node, uint8_t Prefix);
  bool ResolvePrecedence(std::vector<TExprItem>& Items);
  bool CombineItems(TExprItem& Left, uint8_t Op, TExprItem& Right);
  bool FoldPrefix(TKestValueNode& Node);
  int32_t ResultTypeOf(const TKestValueNode& Left, uint8_t Op, const TKestValueNode& Right);
  void WarnBooleanConstant(const TKestValueNode& Left, uint8_t Op, const TKestValueNode& Right);
  bool MakeClassCompare(TExprItem& Left, uint8_t Op, TExprItem& Right);
  // Designators (designators.cpp, class_members.cpp).
  std::unique_ptr<TKestValueNode> ReadNamedVariable(TDesignatorMode Mode, bool& Found);
  std::unique_ptr<TKestValueNode> ReadTypeDesignator(int32_t TypeNo);
  std::unique_ptr<TKestValueNode> ReadCast(int32_t Target, uint32_t Pos);
  bool ReadSelectors(std::unique_ptr<TKestValueNode>& Node, TDesignatorMode Mode, bool& Changed);
  bool ReadStringIndex(std::unique_ptr<TKestValueNode>& Node, TDesignatorMode Mode);
  std::unique_ptr<TKestValueNode> ReadIndex();
  bool ReadMember(std::unique_ptr<TKestValueNode>& Node, TDesignatorMode Mode, bool& Changed);
  bool ReadProperty(std::unique_ptr<TKestValueNode>& Node, TKestExternalClass* Adapter, TKestClassMember Member,
                    TDesignatorMode Mode);
  void CollapseFieldRuns(TKestValueNode& Node);
  int32_t FindProc(const std::string& Name);
  const std::string* ProcDecl(uint32_t Callee) const;
  // Call arguments (calls.cpp).
  bool ReadCallArgs(const std::string& Decl, bool DirectCall, std::vector<TKestCallArg>& Args);
  bool ReadVarArg(int32_t FormalType, bool DirectCall, TKestCallArg& Arg);
  bool EmitCallBody(uint8_t Modifiers, int32_t Result, std::vector<TKestCallArg>& Args, TKestValueNode* Dest,
                    TKestValueNode* ProcVar, uint32_t CalleeNo, int32_t SetType);
  // Assignment (assign.cpp).
  bool CheckAssignable(TKestValueNode& Dest, TKestValueNode& Source);
  bool EmitAssignCast(TKestValueNode& Source, TKestValueNode& Dest);
  bool EmitAssignNil(TKestValueNode& Source, TKestValueNode& Dest);
  bool EmitAssignProcAddress(TKestValueNode& Source, TKestValueNode& Dest);
  bool EmitAssignCall(TKestValueNode& Source, TKestValueNode& Dest);
  bool EmitAssignEval(TKestValueNode& Source, TKestValueNode& Dest);
  bool EmitArithmetic(TKestValueNode& Source, TKestValueNode& Dest);
  bool EmitCalcStep(uint8_t Op, TKestValueNode& Right, TKestValueNode& Dest);
  bool EmitRelational(TKestValueNode& Source, TKestValueNode& Dest);
  bool EmitAssignPlain(TKestValueNode& Source, TKestValueNode& Dest);
  bool EmitAssignThroughTemp(TKestValueNode& Source, TKestValueNode& Dest);
  bool EmitModifierOn(TKestValueNode& Dest, uint8_t Modifiers);
  bool MentionsVariable(const TKestValueNode& Tree, const TKestValueNode& Var);
  // Operands (operands.cpp).
  bool PrepareArrayCtor(TKestValueNode& Node, int32_t DestType);
  bool PrepareComputed(TKestValueNode& Node);
  bool PrepareSelectors(TKestValueNode& Node);
  bool PrepareModifiedCopy(TKestValueNode& Node);
  bool NeedsPointer(const TKestValueNode& Node);
  // Nested record fields as whole records (record_fields.cpp). A nested
  // record field is a variable-like node whose last selector is a field of a
  // record type: flattened, it names a run of its container's slots.
  struct TSlotBase;
  bool IsNestedRecordField(const TKestValueNode& Node);
  bool EmitAssignRecordSlots(TKestValueNode& Source, TKestValueNode& Dest);
  bool EmitCopySlots(TKestValueNode& Source, TKestValueNode& Dest, int32_t RecordType);
  bool PrepareSlotBase(const TKestValueNode& Node, TSlotBase& Base);
};

// One item of an expression's flat list: an operand or an operator.
struct TProcCompiler::TExprItem {
  TKestNodePtr Node;  // null for an operator
  uint8_t Op = 0;     // TKestOperator
};

}  // namespace kestc

}  // namespace kest
