/*
 * Builds two fixed-format strings from its arguments, and ties that routine to a compiler by its
 * header and to an executor by name.
 */
#include "apps/shared/kest_importtest.h"

#include "dll/kest_dll.h"

namespace kest {

void ImportTest(const char* S1, int32_t S2, uint8_t S3, uint16_t S4, char** S5, std::string* Result) {
  static std::string NewS5;
  *Result = std::string(S1 != nullptr ? S1 : "") + " " + std::to_string(S2) + " " + std::to_string(S3) + " " +
            std::to_string(S4) + " - OK!";
  // The right side is complete before NewS5 changes, so *S5 may still point into it.
  NewS5 = std::string(*S5 != nullptr ? *S5 : "") + " " + *Result + " -   OK2!";
  *S5 = NewS5.data();
}

bool DeclareImportTest(TKestPascalCompiler& Compiler) { return DeclareHostFunction(Compiler, kImportTestHeader); }

bool RegisterImportTest(TKestExec& Exec) {
  return RegisterHostFunction(Exec, ImportTest, "IMPORTTEST", cvRegister) != nullptr;
}

}  // namespace kest
