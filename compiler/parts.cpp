// What every part of the parser shares: the error vocabulary on the script's
// or a host's parser, the nesting guard, and the operators and prefixes of
// expressions and constant expressions.
#include "compiler/compiler_internal.h"
#include "compiler/unit_compiler.h"

namespace kest {

using namespace kestc;

bool TCompilerPart::ParseFail(TKePascalParser& Parser, TKestErrorCode Code, std::string_view Param) {
  if (&Parser == &FParser) Fail(Code, Param);
  return false;
}

bool TCompilerPart::ParseExpect(TKePascalParser& Parser, TKeTokenKind Kind, TKestErrorCode Code) {
  if (Parser.TokenKind() != Kind) return ParseFail(Parser, Code);
  Parser.Next();
  return true;
}

bool TCompilerPart::InternalError(const char* Code) { return Fail(ceInternalError, Code); }

TCompilerPart::TNestingGuard::TNestingGuard(TCompilerPart& Part, TKePascalParser& Parser)
    : FDepth(Part.FCompiler.FNesting), FEntered(FDepth < kMaxNesting) {
  if (FEntered)
    ++FDepth;
  else
    Part.ParseFail(Parser, ceCustomError, "Nesting too deep");
}

uint8_t TCompilerPart::ReadPrefix(uint8_t NotCode, uint8_t MinusCode) {
  const TKeTokenKind K = FParser.TokenKind();
  if (K != tkNot && K != tkMinus) return 0;
  FParser.Next();
  return K == tkNot ? NotCode : MinusCode;
}

int TCompilerPart::ReadOperator() {
  if (FParser.TokenKind() == tkEOF) return Fail(ceUnexpectedEndOfFile), -1;
  const int Op = OperatorOf(FParser.TokenKind());
  if (Op < 0) return Fail(ceSyntaxError), -1;
  FParser.Next();
  return Op;
}

}  // namespace kest
