// The compile-time half: what RegisterStandardDeclarations adds to a
// compiler, and that every declared routine has a run-time implementation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/kest_compiler.h"
#include "exec/kest_exec.h"
#include "stdlib/kest_stdlib.h"
#include "tests/support/kasm.h"

using namespace kest;

namespace {

// Compiles an empty program with a hook that registers the library's declarations, then reads back
// from the compiler what was added. DeclareSystem gathers this in a TSystemUnit: the routines in
// order of registration, the upper bound of two enumerations and a sample of constants, which the
// tests compare with fixed lists. The form of registration that takes a text and declares what the
// text names is held against the full form. The last test carries the declared names over to the
// run-time side and loads a module that imports them.
struct TDeclared {
  std::string Name;
  std::string Decl;  // type numbers replaced by type names, -1 by "-"
};

// What one compilation of an empty program declares for SYSTEM.
struct TSystemUnit {
  // Stays false when the hook was not called for SYSTEM, so a test that checks it also notices a
  // compilation that never reached the hook.
  bool Registered = false;
  std::vector<TDeclared> Routines;  // added by the library, in order
  // -1 means that the type was not declared; the cases of the named form read it that way.
  int32_t VarTypeMax = -1, ExceptionMax = -1;
  std::vector<std::pair<std::string, int32_t>> Constants;
};

// Names are compared instead of numbers so that the expectations do not depend on the order in
// which a compiler hands out its types. A number without a type becomes, say, ?99, which shows up
// in the failed comparison.
std::string TypeName(const TKestPascalCompiler& C, const std::string& Word) {
  // Has to come first: std::stoul accepts a minus sign and would turn -1 into a huge type number.
  if (Word == "-1") return "-";
  const TKestType* T = C.AvailableType(static_cast<uint32_t>(std::stoul(Word)));
  return T ? T->Name : "?" + Word;
}

// "10 @S 6" -> "STRING @S LONGINT".
std::string NamedDecl(const TKestPascalCompiler& C, const std::string& Decl) {
  std::string R, Word;
  size_t N = 0;
  // Runs one step past the end, so that the last word is closed by the same branch as the words
  // before a blank. Two blanks in a row or an empty Decl would give an empty word, and std::stoul
  // throws on that.
  for (size_t I = 0; I <= Decl.size(); ++I) {
    if (I < Decl.size() && Decl[I] != ' ') {
      Word += Decl[I];
      continue;
    }
    if (!R.empty()) R += ' ';
    // A declaration is the result type followed by pairs of parameter name and type. In "10 @S 6"
    // the words 10 (N = 0) and 6 (N = 2) are looked up, and @S (N = 1) is copied as it stands.
    R += N % 2 == 0 ? TypeName(C, Word) : Word;  // type words are the even ones
    Word.clear();
    ++N;
  }
  return R;
}

// Named: declare only what that text names (null: everything).
TSystemUnit DeclareSystem(const char* Named = nullptr) {
  TSystemUnit U;
  TKestPascalCompiler C;
  // The hook copies what it needs into U while Compile runs, because the compiler it reads from is
  // destroyed when DeclareSystem returns.
  C.FOnUses = [&U, Named](TKestPascalCompiler* Sender, const std::string& Name) {
    if (Name != "SYSTEM") return false;
    // Routines registered before this point are not the library's and must stay out of the list.
    const uint32_t Before = Sender->RegProcCount();
    U.Registered = Named != nullptr ? RegisterStandardDeclarations(*Sender, TKestNamedDeclarations(Named))
                                    : RegisterStandardDeclarations(*Sender);
    for (uint32_t I = Before; I < Sender->RegProcCount(); ++I)
      U.Routines.push_back({Sender->RegProc(I)->Name, NamedDecl(*Sender, Sender->RegProc(I)->Decl)});
    for (const char* Type : {"TVARTYPE", "TKEEXCEPTION"}) {
      // A type that is not declared gives a negative number, which must not reach AvailableType as
      // an index.
      const int32_t No = Sender->FindType(Type);
      const int32_t Max = No < 0 ? -1 : static_cast<int32_t>(Sender->AvailableType(No)->Ext);
      (std::string(Type) == "TVARTYPE" ? U.VarTypeMax : U.ExceptionMax) = Max;
    }
    for (const char* Const :
         {"VTNULL", "VTU64", "VTRECORD", "ERNOERROR", "ERMATHERROR", "ERCOULDNOTCALLPROC", "ERCUSTOMERROR"}) {
      const TKestConstant* K = Sender->FindConstant(Const);
      int32_t V = -1;
      // A constant that is absent or of another size keeps -1 and still gets its entry, so the
      // comparison shows which one is wrong.
      if (K && K->Value.Data.size() == 4) std::memcpy(&V, K->Value.Data.data(), 4);  // enumerations: 4 bytes
      U.Constants.emplace_back(Const, V);
    }
    return true;
  };
  // The hook runs inside this call. The result of Compile is not looked at; Registered tells
  // whether the library was added.
  C.Compile("begin end.");
  return U;
}

// The whole list is spelled out, so a routine that is added, dropped or moved in the library needs
// the same change here.
TEST(StdlibDeclarations, RoutinesAreDeclaredInOrderWithTheirSignatures) {
  const TSystemUnit U = DeclareSystem();
  ASSERT_TRUE(U.Registered);
  const std::vector<std::string> Names = {
      "INTTOSTR",
      "STRTOINT",
      "STRTOINTDEF",
      "COPY",
      "POS",
      "DELETE",
      "INSERT",
      "GETARRAYLENGTH",
      "SETARRAYLENGTH",
      "STRGET",
      "STRSET",
      "UPPERCASE",
      "LOWERCASE",
      "TRIM",
      "LENGTH",
      "SETLENGTH",
      "SIN",
      "COS",
      "SQRT",
      "ROUND",
      "TRUNC",
      "INT",
      "PI",
      "ABS",
      "STRTOFLOAT",
      "FLOATTOSTR",
      "PADL",
      "PADR",
      "PADZ",
      "REPLICATE",
      "STRINGOFCHAR",
      "VARGETTYPE",
      "NULL",
      "RAISELASTEXCEPTION",
      "RAISEEXCEPTION",
      "EXCEPTIONTYPE",
      "EXCEPTIONPARAM",
      "EXCEPTIONPROC",
      "EXCEPTIONPOS",
      "EXCEPTIONTOSTRING",
  };
  // Stops the test on a difference, since the loop below uses one index for both lists.
  ASSERT_EQ(U.Routines.size(), Names.size());
  for (size_t I = 0; I < Names.size(); ++I) EXPECT_EQ(U.Routines[I].Name, Names[I]) << I;

  // Looks a routine up by name, so the signature checks do not depend on its position. An absent
  // name gives a text that equals no signature.
  auto DeclOf = [&U](const std::string& Name) {
    for (const TDeclared& D : U.Routines)
      if (D.Name == Name) return D.Decl;
    return std::string("(missing)");
  };
  // Procedures declared with a result keep none; untyped var parameters.
  EXPECT_EQ(DeclOf("DELETE"), "- !S STRING @IFROM LONGINT @ICOUNT LONGINT");
  // Reads as: no result, S by value (@), S2 by reference (!), IPOS by value. The module tests push
  // the arguments of INSERT in the same way.
  EXPECT_EQ(DeclOf("INSERT"), "- @S STRING !S2 STRING @IPOS LONGINT");
  EXPECT_EQ(DeclOf("GETARRAYLENGTH"), "INTEGER !V -");
  EXPECT_EQ(DeclOf("SETARRAYLENGTH"), "- !V - @LENGTH INTEGER");
  EXPECT_EQ(DeclOf("STRSET"), "- @C CHAR @I INTEGER !S STRING");
  EXPECT_EQ(DeclOf("VARGETTYPE"), "TVARTYPE @X VARIANT");
  EXPECT_EQ(DeclOf("RAISEEXCEPTION"), "- @EX TKEEXCEPTION @PARAM STRING");
  EXPECT_EQ(DeclOf("EXCEPTIONPOS"), "CARDINAL");
  EXPECT_EQ(DeclOf("INT"), "LONGINT @E EXTENDED");
}

std::vector<std::string> RoutineNames(const TSystemUnit& U) {
  std::vector<std::string> Names;
  for (const TDeclared& R : U.Routines) Names.push_back(R.Name);
  return Names;
}

// The named form picks declarations by name, keeps their order and
// signatures, and brings what a routine's header needs.
TEST(StdlibDeclarations, OnlyWhatATextNamesIsDeclared) {
  const TSystemUnit All = DeclareSystem();
  // The blank after each name keeps neighbours from running together into one word. As the text
  // then names every routine, the named form has to give the same as the full one.
  std::string Everything;
  for (const TDeclared& R : All.Routines) Everything += R.Name + " ";
  const TSystemUnit Same = DeclareSystem(Everything.c_str());
  ASSERT_TRUE(Same.Registered);
  EXPECT_EQ(RoutineNames(Same), RoutineNames(All));
  // Both sizes are checked because a failed EXPECT_EQ above does not stop the test.
  for (size_t I = 0; I < Same.Routines.size() && I < All.Routines.size(); ++I)
    EXPECT_EQ(Same.Routines[I].Decl, All.Routines[I].Decl) << Same.Routines[I].Name;
  EXPECT_EQ(Same.ExceptionMax, All.ExceptionMax);
  EXPECT_EQ(Same.VarTypeMax, All.VarTypeMax);

  // The rows show the matching rules. Case is ignored, and the result follows the order of
  // registration, so INTTOSTR comes before COPY although the text has Copy first. A bracket brings
  // in the helpers for indexing, a name inside a comment counts, and so does one directly after a
  // number, as in 1e5erCustomError. Copy2 and xCopy are other words and bring nothing.
  // RAISEEXCEPTION brings TKEEXCEPTION along because its header uses that type.
  struct {
    const char* Text;
    std::vector<std::string> Routines;
    bool VarType, Exception;
  } const Cases[] = {
      {"", {}, false, false},
      {"begin Writeln('x') end.", {}, false, false},
      {"x := Copy(s, 1, 2) + INTTOSTR(3)", {"INTTOSTR", "COPY"}, false, false},
      {"s[1]", {"SETARRAYLENGTH", "STRGET", "STRSET"}, false, false},
      {"RaiseException", {"RAISEEXCEPTION"}, false, true},
      {"{ vtRecord }", {}, true, false},
      {"x := 1e5erCustomError", {}, false, true},
      {"VarGetType tkeexception", {"VARGETTYPE"}, true, true},
      {"Copy2 xCopy", {}, false, false},
  };
  for (const auto& C : Cases) {
    const TSystemUnit U = DeclareSystem(C.Text);
    EXPECT_TRUE(U.Registered) << C.Text;
    EXPECT_EQ(RoutineNames(U), C.Routines) << C.Text;
    EXPECT_EQ(U.VarTypeMax >= 0, C.VarType) << C.Text;
    EXPECT_EQ(U.ExceptionMax >= 0, C.Exception) << C.Text;
  }
}

// Scripts and the engine exchange these values as plain numbers, so the declared ordinals have to
// equal the engine's own. The bound 14 and the constant VTRECORD must agree, as that is the last
// value of TVARTYPE.
TEST(StdlibDeclarations, TheEnumerationsFollowTheEngineOrder) {
  const TSystemUnit U = DeclareSystem();
  EXPECT_EQ(U.VarTypeMax, 14);
  EXPECT_EQ(U.ExceptionMax, kLastException);
  const std::vector<std::pair<std::string, int32_t>> Expected = {
      {"VTNULL", 0},
      {"VTU64", 2},
      {"VTRECORD", 14},
      {"ERNOERROR", ErNoError},
      {"ERMATHERROR", ErMathError},
      {"ERCOULDNOTCALLPROC", erCouldNotCallProc},
      {"ERCUSTOMERROR", erCustomError},
  };
  EXPECT_EQ(U.Constants, Expected);
}

TEST(StdlibDeclarations, EveryDeclaredRoutineHasARunTimeImplementation) {
  const TSystemUnit U = DeclareSystem();
  TKestExec E;
  // Has to precede LoadData, which binds the imports to what is registered by then.
  RegisterStandardLibrary(E);
  kasm::Module M;
  M.AddExternal("!ASSIGNED");  // declared by the compiler itself
  // No routine is called; importing the name is enough, because a name without an implementation
  // makes the load fail.
  for (const TDeclared& D : U.Routines) M.AddExternal(D.Name);
  EXPECT_TRUE(E.LoadData(M.Build())) << E.ExceptionParam();
}

}  // namespace
