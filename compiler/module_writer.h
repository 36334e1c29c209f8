// The module writer: after a successful parse the used types, the procedure
// table and the global variables become the module's three tables, followed
// by the code blocks; the names of procedures and global variables go into
// the debug information. It reads the symbol tables and changes none of them
// except that each procedure's code moves into the output.
// Internal to the compiler's sources.
#pragma once

#include <cstdint>

#include "compiler/kest_compiler.h"

namespace kest {

namespace kestc {

class TModuleWriter {
 public:
  explicit TModuleWriter(TKestPascalCompiler& Compiler) : FCompiler(Compiler), FOutput(Compiler.FOutput) {}
  TModuleWriter(const TModuleWriter&) = delete;
  TModuleWriter& operator=(const TModuleWriter&) = delete;

  //   module := header types procedures variables codeblocks
  void WriteModule();

 private:
  // The module code of a used type.
  uint8_t ModuleTypeCode(const TKestType& Type) const;
  void WriteTypeEntry(const TKestType& Type);
  void WriteProcEntry(TKestProcEntry& Entry);
  void WriteCodeBlocks();
  // The debug records of the procedure and global variable names
  // (debuginfo.cpp).
  void AppendDebugNameLists();

  TKestPascalCompiler& FCompiler;
  std::string& FOutput;
};

}  // namespace kestc

}  // namespace kest
