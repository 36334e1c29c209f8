// TKestPascalCompiler: script text in, module bytes, debug information and
// messages out.
//
// A host creates a compiler, sets its options and callbacks and calls
// Compile. Compile tokenizes the text, predeclares the built-in types, calls
// FOnUses for the implicit unit SYSTEM and for every unit of a USES clause,
// compiles the declarations and the main block and, on success, writes the
// module (GetOutput) and the debug information (GetDebugOutput). Messages
// (errors, warnings, hints) stay readable until the next Compile.
//
// Inside FOnUses, and only there, the host declares what scripts may use
// through the registration interface (AddType, AddTypeByDecl, AddFunction,
// AddConstant..., AddVariable..., AddClassImporter). Outside a compilation
// every registration operation answers null or -1 and changes nothing. Every
// Compile starts from the predeclared symbols alone, so the host registers
// again each time.
//
// Symbol tables live for one compilation: every record handed out by the
// registration interface (TKestType, TKestRegProc, TKestConstant, TKestVar,
// procedure entries) is owned by the compiler and freed when Compile returns
// (also when a callback throws through it).
//
// Type numbers come in two numberings:
//   available-type number  index in the table of every declared type;
//   used-type number       index in the table of the types the module needs,
//                          handed out in order of first use (UseType); these
//                          are the module's type numbers.
// Declarations not yet used (registered routines, procedural types, constant
// values of CONST sections) hold available-type numbers; variables,
// parameters, record fields and array elements of used types hold used-type
// numbers.
//
// Declaration strings: a routine's signature as words separated by single
// blanks: the result's type number or -1 for a procedure, then per parameter
// its mode and upper-case name ('@' value, '!' var) and its type number (-1:
// untyped). "function F(var A: Integer; S: string): Boolean" is "1 !A 7 @S 10".
//
// Single-threaded: callbacks run synchronously inside Compile. Not
// re-entrant: Compile called from one of its own callbacks answers false.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/kest_external_class.h"
#include "compiler/messages.h"
#include "format/format.h"
#include "foundation/kelist.h"
#include "foundation/tokenizer.h"

namespace kest {

class TKestPascalCompiler;

// ---- Symbol records --------------------------------------------------------

// A constant value: type number (available or used, by context) and the raw
// little-endian value bytes: 1 for U8/S8/Char, 2 for U16/S16, 4 for U32/S32/
// Single/Enum, 8 for Double/S64, 10 for Extended, the characters for String.
struct TKeRVariant {
  uint32_t TypeNo = 0;
  std::string Data;
};

// One field of a record type.
struct TKestRecordType {
  uint32_t NameHash = 0;
  std::string Name;        // upper case
  uint32_t FirstSlot = 0;  // index of the field's first slot in the flattened record
  uint32_t FieldType = 0;  // available-type number, used-type number once the record is used
};

// The declaration of a procedural type.
struct TKestProceduralType {
  std::string Decl;  // declaration string
};

// One type. Ext means, by BaseType:
//   btEnum      the highest ordinal value
//   btArray     the element's type number (available until the array is used)
//   btString    1 for PCHAR, 0 for a plain string
//   others      0
// What a type refers to is reached through the accessors: a class type's
// adapter and a procedural type's declaration (both owned: freed with the
// type), an alias's target (never itself an alias; not owned).
struct TKestType {
  TKestType() = default;
  ~TKestType();
  TKestType(const TKestType&) = delete;
  TKestType& operator=(const TKestType&) = delete;

  uint32_t NameHash = 0;
  std::string Name;  // upper case; empty for anonymous types
  uint8_t BaseType = 0;
  uint32_t DeclarePos = kNone;  // source offset; kNone for host and built-in types
  bool Used = false;            // the type is in the used-type table
  uint32_t SlotCount = 1;       // elementary slots: 1; a record the sum of its fields; an alias 0
  std::vector<TKestRecordType> RecordFields;
  bool Exported = false;  // the module carries the type's name
  uintptr_t Ext = 0;

  // Bookkeeping of the two numberings.
  uint32_t AvailableNo = 0;  // index in the available-type table
  uint32_t UsedNo = kNone;   // index in the used-type table once Used
  bool Preparing = false;    // UseType is converting its inner numbers

  TKestExternalClass* ClassAdapter() const { return BaseType == btClass ? FClassAdapter.get() : nullptr; }
  TKestProceduralType* ProcType() const { return BaseType == btProcType ? FProcType.get() : nullptr; }
  TKestType* AliasOf() const { return BaseType == btAlias ? FAliasOf : nullptr; }
  // Makes this a class type holding Adapter (ownership passes to the type;
  // a previous adapter or procedural declaration is freed).
  void SetClassAdapter(TKestExternalClass* Adapter);
  // The declaration of a procedural type / the target of an alias.
  void SetProcType(std::unique_ptr<TKestProceduralType> Decl) { FProcType = std::move(Decl); }
  void SetAliasOf(TKestType* Target) { FAliasOf = Target; }
  // Nothing beyond the base type: Ext 0 and no adapter, declaration or target.
  bool Plain() const { return Ext == 0 && !FClassAdapter && !FProcType && FAliasOf == nullptr; }

 private:
  std::unique_ptr<TKestExternalClass> FClassAdapter;
  std::unique_ptr<TKestProceduralType> FProcType;
  TKestType* FAliasOf = nullptr;
};

struct TKestVar {  // global variable
  uint32_t NameHash = 0;
  std::string Name;
  uint32_t TypeNo = 0;  // used-type number
  bool Used = false;    // referenced by the script
  uint32_t DeclarePos = 0;
  std::string ExportName;  // not empty: the module exports the variable under this name
};

struct TKestProcVar {  // local variable or temporary of a procedure
  uint32_t NameHash = 0;
  std::string Name;     // empty for temporaries
  uint32_t TypeNo = 0;  // used-type number
  bool Used = false;
  uint32_t DeclarePos = 0;
};

// A routine implemented outside the script: registered by the host or made
// for an EXTERNAL declaration.
struct TKestRegProc {
  uint32_t NameHash = 0;
  std::string Name;
  std::string Decl;             // available-type numbers until first referenced, used-type numbers afterwards
  bool ExportNameFlag = false;  // the module carries Name (the executor binds by it)
  std::string ImportDecl;       // carried into the module for the executor's importer
};

struct TKestConstant {
  uint32_t NameHash = 0;
  std::string Name;
  TKeRVariant Value;  // TypeNo is an available-type number
};

struct TKestProcedure;
struct TKestExternalEntry;

// An entry of the procedure table; Internal says which kind it is (read it
// through AsProcedure / AsExternal).
struct TKestProcEntry {
  virtual ~TKestProcEntry() = default;
  uint8_t Internal = 0;  // 1 script procedure (TKestProcedure), 0 external (TKestExternalEntry)

  // The entry as a script procedure / an external entry; null for the other kind.
  inline TKestProcedure* AsProcedure();
  inline const TKestProcedure* AsProcedure() const;
  inline TKestExternalEntry* AsExternal();
  inline const TKestExternalEntry* AsExternal() const;

 protected:
  explicit TKestProcEntry(uint8_t Kind) : Internal(Kind) {}
};

struct TKestProcedure : TKestProcEntry {
  TKestProcedure() : TKestProcEntry(1) {}
  bool Forwarded = false;  // declared FORWARD and not yet implemented
  std::string ByteCode;    // the compiled body
  uint32_t NameHash = 0;
  std::string Decl = "-1";  // declaration string, used-type numbers
  std::string Name;
  std::vector<TKestProcVar> LocalVars;  // declared locals first, then temporaries
  uint32_t DeclarePos = 0;
  uint32_t OutputPos = 0;  // offset of the entry's flag byte in the module (writer)
  bool ResultUsed = false;
  // 0 not exported; 1 exported by name (EXPORT); 2 by name with its
  // declaration (its address was taken with '@').
  uint8_t ExportMode = 0;
};

struct TKestExternalEntry : TKestProcEntry {
  TKestExternalEntry() : TKestProcEntry(0) {}
  TKestRegProc* RegProc = nullptr;  // owned by the compiler's routine table
};

TKestProcedure* TKestProcEntry::AsProcedure() { return Internal == 1 ? static_cast<TKestProcedure*>(this) : nullptr; }
const TKestProcedure* TKestProcEntry::AsProcedure() const {
  return Internal == 1 ? static_cast<const TKestProcedure*>(this) : nullptr;
}
TKestExternalEntry* TKestProcEntry::AsExternal() {
  return Internal != 1 ? static_cast<TKestExternalEntry*>(this) : nullptr;
}
const TKestExternalEntry* TKestProcEntry::AsExternal() const {
  return Internal != 1 ? static_cast<const TKestExternalEntry*>(this) : nullptr;
}

// Objects handed to the compiler with AddClassImporter derive from this.
class TKestOwnedObject {
 public:
  virtual ~TKestOwnedObject() = default;
};

using TKestTypeList = std::vector<std::unique_ptr<TKestType>>;
using TKestUsedTypeList = std::vector<TKestType*>;  // not owning

// ---- Callbacks ---------------------------------------------------------------
// Each gets the compiler as Sender. Empty std::function = not installed.

// For "SYSTEM" before parsing, then for each name of a USES clause (upper
// case). The host registers its declarations. Answering false fails the
// compilation (the host should add an error; if it adds none, the compiler
// reports ceUnknownIdentifier naming the unit). A thrown std::exception
// becomes ceCustomError with its what(); other exceptions pass through
// Compile (the symbol tables are freed all the same).
using TKestOnUses = std::function<bool(TKestPascalCompiler* Sender, const std::string& Name)>;
// For "procedure X(...); external 'text';": Name upper case, Decl in used-type
// numbers, External the text without quotes. Answers the routine record,
// which the compiler owns from then on, or null to refuse (ceCustomError with
// an empty text, unless the callback added an error of its own).
using TKestOnExternalProc = std::function<std::unique_ptr<TKestRegProc>(
    TKestPascalCompiler* Sender, const std::string& Name, const std::string& Decl, const std::string& External)>;
// After a successful parse, once per script procedure ("!MAIN" included), with
// the DeclWithTypeNames form of its declaration. False fails the compilation
// (if the callback adds no error, the compiler adds ceCustomError naming the
// procedure). The symbol tables are complete and readable during the call.
using TKestOnCheckProcedure =
    std::function<bool(TKestPascalCompiler* Sender, TKestProcedure* Proc, const std::string& Decl)>;
// A variable is declared or referenced. VarKind 0 global, 1 parameter, 2
// local; VarNo its index in its table (parameters count from 1 in a
// function, where 0 is the result); ProcNo the procedure concerned, -1 when a
// global variable is declared; Position the source offset of the name.
using TKestOnUseVariable = std::function<void(TKestPascalCompiler* Sender, uint8_t VarKind, uint32_t VarNo,
                                              int32_t ProcNo, uint32_t Position)>;
// Before each statement's debug position record; false suppresses the record.
using TKestOnStatementPos = std::function<bool(TKestPascalCompiler* Sender, uint32_t Position)>;

// Kinds of OnUseVariable reports.
enum TKestVarKind : uint8_t { uvGlobal = 0, uvParameter = 1, uvLocal = 2 };

// Operator codes of constant folding and expressions: 0..9 are the CALC
// sub-codes, 10..15 minus 10 the COMPARE sub-codes.
enum TKestOperator : uint8_t {
  eoAdd = 0,
  eoSub = 1,
  eoMul = 2,
  eoDiv = 3,
  eoMod = 4,
  eoShl = 5,
  eoShr = 6,
  eoAnd = 7,
  eoOr = 8,
  eoXor = 9,
  eoGE = 10,
  eoLE = 11,
  eoGT = 12,
  eoLT = 13,
  eoNE = 14,
  eoEQ = 15,
};
constexpr uint8_t kFirstCompareOperator = eoGE;

// Available-type numbers of the predeclared types.
enum TKestPredeclaredType : uint32_t {
  ptByte = 0,
  ptBoolean = 1,
  ptChar = 2,
  ptShortInt = 3,
  ptWord = 4,
  ptSmallInt = 5,
  ptLongInt = 6,
  ptInteger = 7,
  ptLongWord = 8,
  ptCardinal = 9,
  ptString = 10,
  ptPChar = 11,
  ptSingle = 12,
  ptDouble = 13,
  ptExtended = 14,
  ptVariant = 15,
  ptVariantArray = 16,
  ptInt64 = 17,
};

namespace kestc {
struct TNameIndexes;  // compiler/name_index.h
class TCompilerPart;  // compiler/unit_compiler.h
class TTypeParser;
class TUnitCompiler;
class TProcCompiler;  // compiler/proc_compiler.h
class TModuleWriter;  // compiler/module_writer.h
}  // namespace kestc

class TKestPascalCompiler {
 public:
  TKestPascalCompiler();
  ~TKestPascalCompiler();
  TKestPascalCompiler(const TKestPascalCompiler&) = delete;
  TKestPascalCompiler& operator=(const TKestPascalCompiler&) = delete;

  // ---- Host fields -----------------------------------------------------------
  void* FUserData = nullptr;  // free for the host; never touched by the compiler
  TKestOnCheckProcedure FOnCheckProcedure;
  TKestOnUses FOnUses;
  bool FAllowNoBegin = false;  // "END." is accepted without a main BEGIN
  bool FAllowNoEnd = false;    // the text may end without a main block
  bool FAllowUnit = false;     // a UNIT header is accepted instead of PROGRAM
  TKestOnExternalProc FOnExternalProc;
  TKestOnUseVariable FOnUseVariable;
  TKestOnStatementPos FOnStatementPos;
  // ---- Compiling and results -------------------------------------------------
  // Compiles Text. True on success: the module and the debug information are
  // then available. False: at least one error message explains why (or a
  // callback refused without a message of its own, see the callbacks);
  // output and debug output are empty.
  bool Compile(std::string_view Text);
  // False when there is no module; otherwise copies it to Data.
  bool GetOutput(std::string& Data) const;
  // The same for the debug information.
  bool GetDebugOutput(std::string& Data) const;
  uint32_t MessageCount() const { return FMessages.Count(); }
  // Valid until the next Compile; null out of range.
  TKestPascalCompilerMessage* GetMessage(uint32_t Index) const { return FMessages.GetMessage(Index); }
  // Empties output, debug output, tokens and messages; frees the owned
  // objects (last first). Refused (nothing happens) during a compilation.
  void Reset();
  bool IsUnit() const { return FIsUnit; }  // the last script began with UNIT
  bool InCompilation() const { return FTablesActive; }

  // ---- Messages (positioned at the current token of the script's parser) ----
  TKestPascalCompilerMessage* MakeError(std::string_view UnitName, TKestErrorCode Code, std::string_view Param);
  TKestPascalCompilerMessage* MakeWarning(std::string_view UnitName, TKestWarningCode Code, std::string_view Param);
  TKestPascalCompilerMessage* MakeHint(std::string_view UnitName, TKestHintCode Code, std::string_view Param);

  // ---- Registration interface (only during a compilation) -------------------
  // Names are upper-cased (ASCII). No duplicate check; lookups take the first
  // match. Every answered record is owned by the compiler and lives until
  // Compile returns.
  //
  // A new type: not used, SlotCount 1, no fields, not exported, Ext 0. Null
  // for a base type that is neither a module code (1..17) nor btClass,
  // btEnum, btProcType or btChar (aliases come only from AddTypeByDecl).
  TKestType* AddType(std::string_view Name, uint8_t BaseType);
  // Decl is the right-hand side of a type declaration ("(A, B)", "array of
  // T", "record X: T; end", "procedure(...)", "function(...): T", or a type
  // name, which makes an alias). Null on any failure; no message is made.
  TKestType* AddTypeByDecl(std::string_view Name, std::string_view Decl);
  // "procedure Name[(params)]" or "function Name[(params)]: Type", optionally
  // ended by ';' (nothing after the header is examined). Parameter groups:
  // [CONST|VAR] name {, name} : TypeName, separated by ';'. The record has
  // ExportNameFlag set and a declaration in available-type numbers. Null on a
  // syntax error, an unknown type name or a name longer than 255 bytes (it
  // would not fit a module's import name).
  TKestRegProc* AddFunction(std::string_view Header);
  // A constant of available-type number TypeNo (an alias stands for its
  // target) with empty Data: store the value bytes into Value.Data. Null for a
  // number outside the table or a type without a constant encoding (records,
  // arrays, variants, pointers, classes, procedural types).
  TKestConstant* AddConstant(std::string_view Name, int32_t TypeNo);
  TKestConstant* AddConstantByTypeName(std::string_view Name, std::string_view TypeName);
  // A global variable of available-type number TypeNo (made used); null for a
  // number outside the table.
  TKestVar* AddVariable(std::string_view Name, int32_t TypeNo);
  TKestVar* AddVariableByTypeName(std::string_view Name, std::string_view TypeName);
  void SetVarExportName(TKestVar* Var, std::string_view Name);
  // Available-type number of the first type of that name, or -1.
  int32_t FindType(std::string_view Name) const;
  // The parameter groups of a routine header, from the token after its '('
  // to the ')' that closes them, which is then the current token (not
  // consumed):
  //   [group {';' group}]   group := [CONST | VAR] name {',' name} ':' TypeName
  // Appends " " mode NAME " " type per name to Params: the words of a
  // declaration string, in available-type numbers. False on a syntax error
  // (a ';' before the ')' included) or an unknown type name; "()" has no
  // groups. Messages only when Parser is the script's own (Parser()).
  // AddFunction, procedural types and the class importers' method headers
  // read their parameters so.
  bool ReadParameterGroups(TKePascalParser& Parser, std::string& Params);
  // The compiler takes Obj and frees it at the next Reset (the start of the
  // next Compile) or on destruction. Accepted also outside a compilation.
  void AddClassImporter(TKestOwnedObject* Obj);
  // 4-byte little-endian string of V.
  static std::string Int32Bytes(int32_t V);
  // 10-byte Extended: the two mantissa halves, then the sign/exponent word.
  static std::string ExtendedBytes(uint32_t MantissaLow, uint32_t MantissaHigh, uint16_t SignExponent);

  // ---- Services for the compiler's parts and class import --------------------
  // All valid only during a compilation.
  //
  // Used-type number of available type TypeNo (-1 for -1 or out of range). An
  // alias is used as the type it stands for. On first use the type is
  // prepared (a procedural type's declaration, a record's field types and an
  // array's element type become used-type numbers), marked Used and appended.
  int32_t UseType(int32_t TypeNo);
  // Used-type number of a type with this base type and Ext 0: a used one,
  // else an available one (made used), else a new anonymous one.
  int32_t FindUsedBaseType(uint8_t BaseType);
  // Rewrites the type numbers of a declaration string as used-type numbers.
  void UseDeclTypes(std::string& Decl);
  // Appends an external entry (its RegProc to be filled in by the caller);
  // answers its procedure number, -1 outside a compilation.
  int32_t AddExternalEntry(TKestExternalEntry*& Entry);
  // RESULT, a type, a procedure of the procedure table, a global variable or
  // a constant of that (upper-case) name.
  bool IsDuplicate(std::string_view Name) const;
  // New script procedure (declaration "-1", DeclarePos the current token
  // position), appended to the procedure table; null outside a compilation.
  TKestProcedure* NewProcedure(std::string_view Name);
  static TKestType* ResolveAlias(TKestType* Type);
  static bool IsIntegerType(uint8_t Code) { return (Code >= btU8 && Code <= btS32) || Code == btS64; }
  static bool IsRealType(uint8_t Code) { return Code >= btSingle && Code <= btExtended; }
  static bool IsNumericType(uint8_t Code) { return IsIntegerType(Code) || IsRealType(Code); }
  bool IsBooleanOrInteger(uint32_t UsedTypeNo);
  // The used type is a procedural type whose declaration has the same result
  // word and, pair by pair, the same parameter modes and type numbers as the
  // declaration of procedure ProcNo (names ignored).
  bool ProcTypeMatches(uint32_t UsedTypeNo, uint32_t ProcNo) const;
  // "1 !A 7 @S 10" -> "BOOLEAN !LONGINT @STRING" (Decl in used-type numbers;
  // a procedure's result word is "0"; an anonymous type gives an empty word).
  std::string DeclWithTypeNames(const std::string& Decl) const;
  // "1 !A 7 @S 10" -> "1 !7 @10".
  static std::string DeclWithoutNames(const std::string& Decl);

  // ---- Read access to the symbol tables (valid during a compilation) --------
  const TKestTypeList& AvailableTypes() const { return FAvailableTypes; }
  const TKestUsedTypeList& UsedTypes() const { return FUsedTypes; }
  TKestType* AvailableType(uint32_t TypeNo) const {
    return TypeNo < FAvailableTypes.size() ? FAvailableTypes[TypeNo].get() : nullptr;
  }
  TKestType* UsedType(uint32_t TypeNo) const { return TypeNo < FUsedTypes.size() ? FUsedTypes[TypeNo] : nullptr; }
  uint32_t ProcCount() const { return static_cast<uint32_t>(FProcs.size()); }
  TKestProcEntry* ProcEntry(uint32_t ProcNo) const { return ProcNo < FProcs.size() ? FProcs[ProcNo].get() : nullptr; }
  uint32_t VarCount() const { return static_cast<uint32_t>(FVars.size()); }
  TKestVar* GlobalVar(uint32_t VarNo) const { return VarNo < FVars.size() ? FVars[VarNo].get() : nullptr; }
  uint32_t ConstantCount() const { return static_cast<uint32_t>(FConstants.size()); }
  TKestConstant* Constant(uint32_t Index) const {
    return Index < FConstants.size() ? FConstants[Index].get() : nullptr;
  }
  // The last constant of that (upper-case) name, or null.
  TKestConstant* FindConstant(std::string_view Name) const;
  uint32_t RegProcCount() const { return static_cast<uint32_t>(FRegProcs.size()); }
  TKestRegProc* RegProc(uint32_t Index) const { return Index < FRegProcs.size() ? FRegProcs[Index].get() : nullptr; }
  uint32_t BooleanType() const { return FBooleanType; }
  TKePascalParser& Parser() { return FParser; }

  // ---- Constant folding ------------------------------------------------------
  // TypeList is AvailableTypes() (CONST sections) or UsedTypes() (expressions)
  // and says how TypeNo of the constants is read.
  //
  // Left := Left Op Right. The left operand's type decides the arithmetic and
  // the result type (comparisons give a Boolean). False after a message:
  // ceTypeMismatch at Position (the right operand's) for a pairing that is not
  // defined, ceDivideByZero, ceMathError (a floating-point failure) at the
  // current token. Right is not changed.
  bool EvalConstOp(const TKestTypeList& TypeList, TKeRVariant& Left, uint8_t Op, const TKeRVariant& Right,
                   uint32_t Position);
  bool EvalConstOp(const TKestUsedTypeList& TypeList, TKeRVariant& Left, uint8_t Op, const TKeRVariant& Right,
                   uint32_t Position);
  // Accessors; each clears Ok on failure and leaves it alone on success.
  // 32-bit value of an integer constant (base types 1..6; 8- and 16-bit values
  // zero- or sign-extended by their signedness); Ok := false and 0 otherwise.
  uint32_t GetConstUInt(const TKestTypeList& TypeList, const TKeRVariant& C, bool& Ok) const;
  uint32_t GetConstUInt(const TKestUsedTypeList& TypeList, const TKeRVariant& C, bool& Ok) const;
  int32_t GetConstInt(const TKestTypeList& TypeList, const TKeRVariant& C, bool& Ok) const;
  int32_t GetConstInt(const TKestUsedTypeList& TypeList, const TKeRVariant& C, bool& Ok) const;
  // Value of a numeric constant (base types 1..9) as Extended.
  long double GetConstReal(const TKestTypeList& TypeList, const TKeRVariant& C, bool& Ok) const;
  long double GetConstReal(const TKestUsedTypeList& TypeList, const TKeRVariant& C, bool& Ok) const;
  // Data of a String or Char constant.
  std::string GetConstString(const TKestTypeList& TypeList, const TKeRVariant& C, bool& Ok) const;
  std::string GetConstString(const TKestUsedTypeList& TypeList, const TKeRVariant& C, bool& Ok) const;
  // C := the Boolean Value (type BOOLEAN in TypeList's numbering).
  void SetConstBoolean(const TKestTypeList& TypeList, TKeRVariant& C, bool Value);
  void SetConstBoolean(const TKestUsedTypeList& TypeList, TKeRVariant& C, bool Value);

 private:
  // The parser and code generator (compiler/unit_compiler.h,
  // compiler/proc_compiler.h) read the script through the tables and
  // services below; the module writer (compiler/module_writer.h) turns the
  // tables into the module.
  friend class kestc::TCompilerPart;
  friend class kestc::TTypeParser;
  friend class kestc::TUnitCompiler;
  friend class kestc::TProcCompiler;
  friend class kestc::TModuleWriter;
  struct TTablesGuard;

  // Lifetime of the tables (compiler.cpp).
  void CreateTables();
  void FreeTables();
  bool CreatePredeclared();
  // Errors at the current token or at source offset Pos; both answer false,
  // so a failing reader ends with «return Fail(...)».
  bool Fail(TKestErrorCode Code, std::string_view Param = {});
  bool FailAt(TKestErrorCode Code, uint32_t Pos, std::string_view Param = {});

  // Registration helpers (registration.cpp).
  TKestType* NewType(std::string_view Name, uint8_t BaseType, uint32_t DeclarePos);
  TKestConstant* NewConstant(std::string_view Name, uint32_t TypeNo);

  // Name clashes and hashed look-ups over the symbol tables (types.cpp,
  // names.cpp; name_index.h). Table positions by name: the first match of a
  // front-to-back scan, or -1.
  bool TypeNamed(std::string_view Name, uint32_t Hash) const;
  bool ProcNamed(std::string_view Name, uint32_t Hash) const;
  bool GlobalNamed(std::string_view Name, uint32_t Hash) const;
  bool ConstantNamed(std::string_view Name, uint32_t Hash) const;
  kestc::TNameIndexes& Indexes() const;
  int64_t TypeIndex(std::string_view Name) const;
  int64_t ProcIndex(std::string_view Name) const;
  int64_t RegProcIndex(std::string_view Name) const;
  int64_t GlobalIndex(std::string_view Name) const;
  int64_t ConstantIndex(std::string_view Name) const;  // the last match

  // Appends debug records: a procedure's names and statement positions
  // (TProcCompiler), the procedure and variable name lists (TModuleWriter).
  void AddDebugInfo(std::string_view Bytes) { FDebugOutput.append(Bytes); }

  TKePascalParser FParser;  // tokens of the script being compiled
  uint32_t FBooleanType = ptBoolean;
  std::vector<std::unique_ptr<TKestRegProc>> FRegProcs;
  std::vector<std::unique_ptr<TKestConstant>> FConstants;
  std::vector<std::unique_ptr<TKestProcEntry>> FProcs;  // index = procedure number
  TKestTypeList FAvailableTypes;                        // index = available-type number
  TKestUsedTypeList FUsedTypes;                         // index = used-type number
  std::vector<std::unique_ptr<TKestVar>> FVars;         // index = module variable number
  std::string FOutput;
  TKestMessageList FMessages{&FParser};
  bool FIsUnit = false;
  std::string FDebugOutput;
  std::vector<std::unique_ptr<TKestOwnedObject>> FOwnedObjects;
  bool FTablesActive = false;                     // the symbol tables exist (a compilation runs)
  uint32_t FNesting = 0;                          // depth of nested types, parentheses and blocks
  std::unique_ptr<kestc::TNameIndexes> FIndexes;  // emptied with the tables
};

}  // namespace kest
