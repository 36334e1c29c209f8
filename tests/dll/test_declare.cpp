// The compile-time half: import declarations of EXTERNAL clauses, their
// errors, and host-function declarations.

#include <gtest/gtest.h>

#include "compiler/kest_compiler.h"
#include "compiler/messages.h"
#include "dll/kest_dll.h"

using namespace kest;

namespace {

using namespace std::string_literals;

// Compiles "Header external 'Clause'; begin end." and answers the import
// declaration DllExternalProc made, or the first error's parameter text
// prefixed by "error: ".
std::string ImportDeclOf(const std::string& Header, const std::string& Clause) {
  TKestPascalCompiler C;
  std::string Decl;
  // Accepts every unit name without declaring anything, as the headers used here need only types
  // the compiler already knows.
  C.FOnUses = [](TKestPascalCompiler*, const std::string&) { return true; };
  // Wraps the real handler, so its result can be inspected and is still handed to the compiler
  // unchanged.
  C.FOnExternalProc = [&Decl](TKestPascalCompiler* S, const std::string& Name, const std::string& D,
                              const std::string& E) {
    auto R = kest::DllExternalProc(S, Name, D, E);
    if (R) {
      Decl = R->ImportDecl;
      EXPECT_EQ(R->Name, Name);
      EXPECT_EQ(R->Decl, D);
      EXPECT_FALSE(R->ExportNameFlag);
    }
    return R;
  };
  // Header must bring its own closing semicolon, and Clause must not contain a quote, as both are
  // pasted into the program text.
  if (C.Compile("program P; " + Header + " external '" + Clause + "'; begin end.")) return Decl;
  for (uint32_t I = 0; I < C.MessageCount(); ++I)
    if (C.GetMessage(I)->MessageType == mtError) return "error: " + C.GetMessage(I)->Param;
  return "error without message";
}

// Expected is a std::string, not a char pointer, because the declarations contain zero bytes.
struct TDeclCase {
  const char* Header;
  const char* Clause;
  std::string Expected;
};

// The layout is "dll:", library, zero, routine, zero, one byte for the convention, one for whether
// there is a result, then one for each parameter, 1 meaning var. F(var X, Y) with cdecl thus ends
// in 2, 1, 1, 0. Convention names ignore case, while library names keep theirs. An empty library
// or routine name is accepted at this stage.
TEST(DllExternalProc, BuildsTheImportDeclaration) {
  const TDeclCase Cases[] = {
      {"procedure Beep(Freq, Dur: Longint);", "Beep@kernel32.dll stdcall", "dll:kernel32.dll\0Beep\0\3\0\0\0"s},
      {"procedure Beep(Freq, Dur: Longint);", "Beep@kernel32.dll StdCall", "dll:kernel32.dll\0Beep\0\3\0\0\0"s},
      {"procedure Beep(Freq, Dur: Longint);", "Beep@kernel32.dll", "dll:kernel32.dll\0Beep\0\0\0\0\0"s},
      {"function F(var X: Longint; Y: Longint): Longint;", "f@libf.so cdecl", "dll:libf.so\0f\0\2\1\1\0"s},
      {"function G: Double;", "g@/opt/lib/libg.so.1 pascal", "dll:/opt/lib/libg.so.1\0g\0\1\1"s},
      {"procedure H(var A, B: string; C: Byte);", "H@Lib.DLL register", "dll:Lib.DLL\0H\0\0\0\1\1\0"s},
      {"procedure E;", "@kernel32.dll", "dll:kernel32.dll\0\0\0\0"s},
      {"procedure E;", "e@", "dll:\0e\0\0\0"s},
  };
  for (const TDeclCase& C : Cases) EXPECT_EQ(ImportDeclOf(C.Header, C.Clause), C.Expected) << C.Clause;
}

// Without an @ the clause as a whole is invalid. After the library exactly one space may follow,
// and everything behind it is taken as the convention, so a doubled or trailing space makes the
// name unknown.
TEST(DllExternalProc, RefusesMalformedClauses) {
  const TDeclCase Cases[] = {
      {"procedure Beep;", "Beep", "error: Invalid External"},
      {"procedure Beep;", "", "error: Invalid External"},
      {"procedure Beep;", "Beep@kernel32.dll  stdcall", "error: Invalid Calling Convention"},
      {"procedure Beep;", "Beep@kernel32.dll fastcall", "error: Invalid Calling Convention"},
      {"procedure Beep;", "Beep@kernel32.dll stdcall ", "error: Invalid Calling Convention"},
      {"procedure Beep;", "Beep@kernel32.dll ", "error: Invalid Calling Convention"},
  };
  for (const TDeclCase& C : Cases) EXPECT_EQ(ImportDeclOf(C.Header, C.Clause), C.Expected) << C.Clause;
}

TEST(DllExternalProc, UsesTheDefaultConventionWhenNoneIsNamed) {
  ASSERT_EQ(kest::DefaultCallConvention(), kest::cvRegister);
  // The default is global to the process, so it is put back before the checks; other tests expect
  // 0 for an unnamed convention.
  kest::SetDefaultCallConvention(kest::cvCdecl);
  const std::string Decl = ImportDeclOf("procedure Beep;", "Beep@k.dll");
  const std::string Named = ImportDeclOf("procedure Beep;", "Beep@k.dll pascal");
  kest::SetDefaultCallConvention(kest::cvRegister);
  EXPECT_EQ(Decl, "dll:k.dll\0Beep\0\2\0"s);
  EXPECT_EQ(Named, "dll:k.dll\0Beep\0\1\0"s);
}

// The module carries the declaration unchanged, for an unnamed import.
TEST(DllExternalProc, ModuleCarriesTheDeclarationWithoutImportName) {
  TKestPascalCompiler C;
  C.FOnUses = [](TKestPascalCompiler*, const std::string&) { return true; };
  C.FOnExternalProc = kest::DllExternalProc;
  ASSERT_TRUE(C.Compile("program P; procedure Beep(F: Longint); external 'Beep@k32.dll stdcall'; begin Beep(1); end."));
  std::string Module;
  ASSERT_TRUE(C.GetOutput(Module));
  // The s suffix matters: a plain literal would end at its first zero byte and match far too much.
  EXPECT_NE(Module.find("dll:k32.dll\0Beep\0\3\0\0"s), std::string::npos);
  // The search is case-sensitive, so the routine name Beep inside the declaration does not count
  // as a hit.
  EXPECT_EQ(Module.find("BEEP"), std::string::npos);
}

// The flags text is the tail of the DLL layout alone: the result byte, then one byte for each
// parameter. In procedure Q, const B counts as by value, and the group var C, D yields two flags,
// giving 0, 1, 0, 1, 1.
TEST(DeclareHostFunction, AppendsTheFlagsAndExportsTheName) {
  struct {
    const char* Header;
    std::string Flags;  // null: refused
    bool Ok;
  } const Cases[] = {
      {"function ImportTest(S1: string; s2: Longint; s3: Byte; s4: word; var s5: string): string;", "\1\0\0\0\0\1"s,
       true},
      {"procedure P;", "\0"s, true},
      {"procedure Q(var A: Longint; const B: string; var C, D: Double);", "\0\1\0\1\1"s, true},
      {"function R(X: NoSuchType): Longint;", "", false},
      {"function (X: Longint): Longint;", "", false},
  };
  for (const auto& K : Cases) {
    TKestPascalCompiler C;
    TKestRegProc* R = nullptr;
    bool Ok = false;
    // Declaring is only possible while the compiler asks for a unit, so the calls happen in this
    // callback and their answers are carried out through R and Ok.
    C.FOnUses = [&](TKestPascalCompiler* S, const std::string&) {
      R = kest::DeclareHostFunction(*S, K.Header);
      // Declares the same header a second time on purpose of the boolean form; the repeat is
      // expected to succeed whenever the first did.
      Ok = kest::DeclareHostFunctionOk(*S, K.Header);
      if (R) {
        EXPECT_EQ(R->ImportDecl, K.Flags) << K.Header;
        EXPECT_TRUE(R->ExportNameFlag);
      }
      return true;
    };
    // The result is ignored, as this compile serves only to trigger the callback.
    C.Compile("program P; begin end.");
    EXPECT_EQ(R != nullptr, K.Ok) << K.Header;
    EXPECT_EQ(Ok, K.Ok) << K.Header;
  }
}

}  // namespace
