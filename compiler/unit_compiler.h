// The parsing side of one compilation. TKestPascalCompiler keeps the symbol
// tables, the messages and the services on them (registration, the two type
// numberings, folding); TModuleWriter (compiler/module_writer.h) writes the
// module from them. The classes here read the script with them, each on top
// of TCompilerPart (the tables, the tokens, the error vocabulary):
//   TTypeParser    type expressions, of the script and of host declarations;
//   TUnitCompiler  the whole text: the top-level walk, the uses clause, the
//                  TYPE, VAR, CONST and LABEL sections, procedure headers and
//                  constant expressions; it lives for one Compile;
//   TProcCompiler  one procedure body (compiler/proc_compiler.h): the
//                  procedure, its loop and jump bookkeeping, its labels and
//                  gotos, and the statement and expression compiler working
//                  on them.
// Internal to the compiler's sources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/kest_compiler.h"

namespace kest {

namespace kestc {

class TProcCompiler;

// What every part of the parser shares: the compiler whose tables it works
// on, the script's tokens and the error vocabulary. Every reading routine
// answers false (or null) after exactly one error message.
class TCompilerPart {
 public:
  explicit TCompilerPart(TKestPascalCompiler& Compiler) : FCompiler(Compiler), FParser(Compiler.FParser) {}
  TCompilerPart(const TCompilerPart&) = delete;
  TCompilerPart& operator=(const TCompilerPart&) = delete;

 protected:
  // The error Code at the current token / at source offset Pos; false.
  bool Fail(TKestErrorCode Code, std::string_view Param = {}) { return FCompiler.Fail(Code, Param); }
  bool FailAt(TKestErrorCode Code, uint32_t Pos, std::string_view Param = {}) {
    return FCompiler.FailAt(Code, Pos, Param);
  }
  // The token Kind at the current token, consumed; else the error Code.
  bool Expect(TKeTokenKind Kind, TKestErrorCode Code) { return ParseExpect(FParser, Kind, Code); }
  // Fail and Expect on Parser (the script's or a host's declaration text): a
  // message only when it is the script's.
  bool ParseFail(TKePascalParser& Parser, TKestErrorCode Code, std::string_view Param = {});
  bool ParseExpect(TKePascalParser& Parser, TKeTokenKind Kind, TKestErrorCode Code);
  // The operator after an operand of an expression or a constant expression
  // (its code, consumed); -1 after a message.
  int ReadOperator();
  // The NOT or '-' before an operand, consumed: NotCode / MinusCode; 0 when
  // there is none.
  uint8_t ReadPrefix(uint8_t NotCode, uint8_t MinusCode);
  // ceInternalError naming the place Code; false.
  bool InternalError(const char* Code);

  // One level of a recursive construct (a type written in place, a
  // parenthesised expression, a block), left again when the guard goes.
  // Beyond kMaxNesting levels (compiler_internal.h) the guard does not
  // enter: Entered() is false and the error is reported through Parser.
  class TNestingGuard {
   public:
    TNestingGuard(TCompilerPart& Part, TKePascalParser& Parser);
    explicit TNestingGuard(TCompilerPart& Part) : TNestingGuard(Part, Part.FParser) {}
    ~TNestingGuard() {
      if (FEntered) --FDepth;
    }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;
    bool Entered() const { return FEntered; }

   private:
    uint32_t& FDepth;  // the compilation's nesting depth
    bool FEntered;
  };

  TKestPascalCompiler& FCompiler;
  TKePascalParser& FParser;  // the script's tokens
};

// Type expressions (typeparser.cpp), on the script's parser (TYPE and VAR
// sections, procedure headers) or on a host's declaration text
// (AddTypeByDecl, parameter lists); messages only on the script's parser.
class TTypeParser : public TCompilerPart {
 public:
  using TCompilerPart::TCompilerPart;

  // The available-type number of the type at Parser's current token (Name
  // empty: a type written in place), or -1.
  int32_t ParseType(std::string_view Name, TKePascalParser& Parser);
  // See TKestPascalCompiler::ReadParameterGroups.
  bool ReadParameterGroups(TKePascalParser& Parser, std::string& Params);

 private:
  int32_t ParseProcType(std::string_view Name, TKePascalParser& Parser);
  bool ReadParameterGroup(TKePascalParser& Parser, std::string& Params);
  int32_t ParseEnumType(std::string_view Name, TKePascalParser& Parser);
  int32_t ParseArrayType(std::string_view Name, TKePascalParser& Parser);
  int32_t ParseRecordType(std::string_view Name, TKePascalParser& Parser);
  int32_t ParseTypeName(std::string_view Name, TKePascalParser& Parser);
  int32_t FindReusableArray(int32_t ElementType, TKePascalParser& Parser);
  uint32_t DeclarePosIn(const TKePascalParser& Parser) const;
};

// The script from its first token to its last: Compile makes one once the
// predeclared symbols exist and runs it.
class TUnitCompiler : public TCompilerPart {
 public:
  using TCompilerPart::TCompilerPart;

  // The top level, the main block and the final checks; true when the module
  // has been written.
  bool CompileMain();

 private:
  // Driver (program.cpp).
  bool CompileProgramHeader();
  bool CompileUses();
  bool CallOnUses(const std::string& Name);
  // After the main block (Main holds it; MainCompiled false when the text
  // ended without one).
  bool FinishCompile(TProcCompiler& Main, bool MainCompiled);
  bool CheckProcedures();

  // Sections (declarations.cpp).
  bool CompileTypeSection();
  // Body null: global variables; else the locals of Body's procedure.
  bool CompileVarSection(TProcCompiler* Body);
  bool CompileConstSection();
  bool ReadDeclaredName(std::string& Name);
  bool CompileLabelSection(TProcCompiler& Body);
  bool LocalClashes(const TKestProcedure* Proc, std::string_view Name) const;
  bool LabelClashes(const TProcCompiler& Body, std::string_view Name) const;

  // Procedures (procedures.cpp).
  struct THeader;
  bool CompileProcedure();
  bool ReadProcHeader(THeader& H);
  bool ReadParameters(THeader& H);
  bool CheckParamName(const THeader& H, const std::string& Name);
  bool CompileExternal(THeader& H);
  bool CompileProcBody(TProcCompiler& Body);
  bool CheckForwardHeader(const THeader& H, const TKestProcedure* Proc);
  TKestProcedure* FindForwarded(const std::string& Name, uint32_t& ProcNo) const;

  // Constant expressions (constexpr.cpp). EvalConstExpr parses and evaluates
  // one up to StopToken (not consumed); null after a message. The result's
  // TypeNo is an available-type number.
  struct TConstItem;
  std::unique_ptr<TKeRVariant> EvalConstExpr(TKeTokenKind StopToken);
  bool ReadConstOperand(std::vector<TConstItem>& Items);
  bool CheckConstPrefix(uint8_t Prefix, const TKeRVariant& C);
};

}  // namespace kestc

}  // namespace kest
