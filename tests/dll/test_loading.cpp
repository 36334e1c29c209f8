// Loading DLL imports: failures, the libraries an executor holds and
// releases, declarations cut short or crafted, and host functions.

#include <dlfcn.h>

#include <stdexcept>

#include "tests/dll/dll_fixture.h"

using namespace kest;

namespace {

using namespace std::string_literals;

// The libraries Exec holds, most recent first.
std::vector<std::string> LoadedLibraries(const TKestExec& Exec) {
  std::vector<std::string> Names;
  // Starting at the highest index makes the search begin with the newest entry; each call moves
  // Index down.
  int32_t Index = INT32_MAX;
  while (true) {
    auto* D = static_cast<kest::TLoadedDll*>(Exec.FindProcResource(kest::FreeDll, Index));
    // Stored before Index is tested, because the call that finds the oldest library may also be
    // the one that makes Index negative.
    if (D) Names.push_back(D->Name);
    if (Index < 0) return Names;
  }
}

bool TestLibraryIsMapped() {
  // RTLD_NOLOAD answers a handle only if the library is already mapped. That handle counts as a
  // reference, so it must be closed again or the probe itself would keep the library in memory.
  void* H = dlopen(TestLibrary().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (H) dlclose(H);
  return H != nullptr;
}

// What follows "Не могу импортировать " in the load error's text.
std::string ImportFailure(TScriptHost& Host, const std::string& Source) {
  if (!Host.Compile(Source)) return "compile failed: " + Host.Messages;
  if (Host.Load()) return "loaded";
  if (Host.Exec->ExceptionCode() != erCannotImport) return ErrorText(*Host.Exec);
  const std::string Text = ErrorToString(erCannotImport, Host.Exec->ExceptionParam());
  // Formatting the error with an empty parameter yields just the fixed text, whose length is then
  // cut from the front. The helper thus does not depend on the wording, only on the parameter
  // coming last.
  const std::string Prefix = ErrorToString(erCannotImport, "");
  return Text.substr(Prefix.size());
}

TEST(DllImport, FailuresNameTheLibraryAndTheRoutine) {
  struct {
    const char* Clause;
    std::string Expected;
  } const Cases[] = {
      {"tn_calls@libkest3_no_such_library.so.1 cdecl", "dll:libkest3_no_such_library.so.1 tn_calls"},
      {"tn_no_such_routine@$LIB cdecl", "dll:" + TestLibrary() + " tn_no_such_routine"},
      {"strlen@ cdecl", "dll: strlen"},        // no library: never the program itself
      {"@libc.so.6 cdecl", "dll:libc.so.6 "},  // no routine
      {"tn_calls@libm.so.6 cdecl", "dll:libm.so.6 tn_calls"},
  };
  for (const auto& C : Cases) {
    TScriptHost Host;
    EXPECT_EQ(ImportFailure(Host, "program P; function F: Longint; external '"s + C.Clause + "'; begin F; end."),
              C.Expected)
        << C.Clause;
    // Also holds when the library itself opened and only the routine was missing, as with
    // tn_no_such_routine.
    EXPECT_TRUE(LoadedLibraries(*Host.Exec).empty()) << "a failed load keeps no library";
  }
}

TEST(DllImport, LoadsEachLibraryOncePerExecutorAndName) {
  // The same file under another name is another resource, as the names
  // compare byte for byte.
  const std::string Lib = TestLibrary();
  std::string Other = Lib;
  // Doubles the last slash, turning /a/b.so into /a//b.so: the same file for the system, but a
  // different name. The path must contain a slash, or insert would throw.
  Other.insert(Other.rfind('/'), "/");
  TScriptHost Host;
  // Five imports name three libraries. The output is 0 calls after Reset, plus 2 for the length of
  // 'ab', plus 40, which makes 42.
  ASSERT_TRUE(Host.Compile(R"(
program P;
function Calls: Longint; external 'tn_calls@$LIB cdecl';
procedure Reset; external 'tn_reset@$LIB cdecl';
function StrLen(S: PChar): Longint; external 'strlen@libc.so.6 cdecl';
function AtoI(S: PChar): Longint; external 'atoi@libc.so.6 cdecl';
procedure Nothing; external 'tn_nothing@)" +
                           Other + R"( cdecl';
begin Reset; Nothing; Writeln(IntToStr(Calls + StrLen('ab') + AtoI('40'))); end.
)")) << Host.Messages;
  // A library still mapped from elsewhere would make the later checks for unmapping meaningless.
  ASSERT_FALSE(TestLibraryIsMapped());
  ASSERT_TRUE(Host.Load()) << ErrorText(*Host.Exec);
  EXPECT_EQ(LoadedLibraries(*Host.Exec), (std::vector<std::string>{Other, "libc.so.6", Lib}));
  EXPECT_TRUE(TestLibraryIsMapped());
  Host.Exec->RunScript();
  EXPECT_EQ(Host.Out, "42\n");

  // A second executor holds its own.
  TScriptHost Second;
  // The compiled bytes are enough for Load, so the second host needs no compile.
  Second.Module = Host.Module;
  ASSERT_TRUE(Second.Load());
  EXPECT_EQ(LoadedLibraries(*Second.Exec).size(), 3u);

  Host.Exec->Clear();
  EXPECT_TRUE(LoadedLibraries(*Host.Exec).empty());
  EXPECT_TRUE(TestLibraryIsMapped());  // still held by the second executor
  Second.Exec->Clear();
  EXPECT_FALSE(TestLibraryIsMapped());

  // Loading again opens the libraries again.
  ASSERT_TRUE(Host.Exec->LoadData(Host.Module));
  // Nothing was registered again after Clear, so the handler registrations outlive it.
  EXPECT_EQ(LoadedLibraries(*Host.Exec).size(), 3u);
  // Destroying the executor has to release its libraries just as Clear does.
  Host.Exec.reset();
  EXPECT_FALSE(TestLibraryIsMapped());
}

// An OnExternalProc that rewrites the import declaration DllExternalProc
// made, as a crafted module could carry it.
TKestOnExternalProc Craft(std::function<void(std::string&)> Edit) {
  // Edit is captured by value because the returned callback outlives this call.
  return [Edit](TKestPascalCompiler* S, const std::string& Name, const std::string& D, const std::string& E) {
    auto R = kest::DllExternalProc(S, Name, D, E);
    if (R) Edit(R->ImportDecl);
    return R;
  };
}

TEST(DllImport, DeclarationsCutShortFailToLoad) {
  // Each edit starts from dll:libc.so.6, zero, tn_nothing, zero, 2, 0. The third drops the final
  // result byte, and the fourth turns the convention 2 into 4.
  const std::function<void(std::string&)> Edits[] = {
      [](std::string& D) { D.resize(D.find('\0')); },                    // library name without its end
      [](std::string& D) { D.resize(D.find('\0', D.find('\0') + 1)); },  // routine name without its end
      [](std::string& D) { D.resize(D.size() - 1); },                    // the convention alone
      [](std::string& D) { D[D.size() - 2] = 4; },                       // no such convention
      [](std::string& D) { D = "dll:"; },
  };
  for (const auto& Edit : Edits) {
    TScriptHost Host;
    Host.OnExternal = Craft(Edit);
    ASSERT_TRUE(Host.Compile("program P; procedure N; external 'tn_nothing@libc.so.6 cdecl'; begin N; end."));
    EXPECT_FALSE(Host.Load());
    EXPECT_EQ(Host.Exec->ExceptionCode(), erCannotImport);
  }
}

// The handler and the call are given every prefix and many corruptions of a
// valid declaration, as a crafted module could carry them: each is refused
// or bound, never read beyond its end. Nothing is called but tn_nothing.
TEST(DllImport, EveryPrefixAndCorruptionOfADeclarationIsAnsweredSafely) {
  // The zero bytes are appended as single characters, as a literal containing them would be cut at
  // the first. The tail 2, 0 stands for cdecl without a result.
  const std::string Valid = "dll:" + TestLibrary() + '\0' + "tn_nothing" + '\0' + '\2' + '\0';
  TKestExec E;
  // Runs up to and including the full length, the one case that must succeed.
  for (size_t Len = 0; Len <= Valid.size(); ++Len) {
    TKeProcRec P;
    P.External = true;
    P.ExportDecl = Valid.substr(0, Len);
    EXPECT_EQ(kest::DllImportHandler(&E, &P, nullptr), Len == Valid.size()) << Len;
  }
  // Each byte becomes zero, then 0xFF, then itself with one bit flipped, which changes the case of
  // a letter. Putting zero where a zero already stood leaves the declaration valid, so a
  // successful bind is allowed and only its target is checked.
  for (size_t I = 0; I < Valid.size(); ++I)
    for (const char Byte : {'\0', '\xFF', static_cast<char>(Valid[I] ^ 0x20)}) {
      TKeProcRec P;
      P.External = true;
      P.ExportDecl = Valid;
      P.ExportDecl[I] = Byte;
      if (kest::DllImportHandler(&E, &P, nullptr)) {
        EXPECT_EQ(P.ProcPtr, kest::DllCall);
      }
    }

  // A bound procedure whose declaration was cut afterwards fails its call.
  TKeProcRec P;
  P.External = true;
  P.ExportDecl = Valid;
  // An ASSERT, because the calls below need a procedure that is really bound.
  ASSERT_TRUE(kest::DllImportHandler(&E, &P, nullptr));
  TKeList Stack;
  // tn_nothing takes no arguments and gives no result, so an empty stack is enough.
  EXPECT_TRUE(kest::DllCall(&E, &P, nullptr, &Stack));
  // P stays bound while its text shrinks, which shows that each call checks the declaration anew
  // instead of relying on the earlier bind.
  for (size_t Len = 0; Len < Valid.size(); ++Len) {
    P.ExportDecl = Valid.substr(0, Len);
    EXPECT_FALSE(kest::DllCall(&E, &P, nullptr, &Stack)) << Len;
  }
  TKeProcRec Unbound;
  Unbound.ExportDecl = Valid;
  // A complete declaration is not enough: without a pass through the handler the call must fail.
  EXPECT_FALSE(kest::DllCall(&E, &Unbound, nullptr, &Stack));
  // However many binds succeeded, one library name makes one entry.
  EXPECT_EQ(LoadedLibraries(E).size(), 1u);
  E.Clear();
  EXPECT_TRUE(LoadedLibraries(E).empty());
}

// AtoI has one parameter, so its tail is 2, 1, 0; four more bytes make it claim five. Loading
// still succeeds, and the mismatch is caught at the call, where it ends up in the output as an
// uncaught error.
TEST(DllCall, FlagsClaimingMoreArgumentsThanTheStackHoldsFailTheCall) {
  TScriptHost Host;
  Host.OnExternal = Craft([](std::string& D) { D.append(4, '\1'); });
  EXPECT_EQ(Host.Run("program P; function AtoI(S: PChar): Longint; external 'atoi@libc.so.6 cdecl';"
                     " begin AtoI('1'); end."),
            "<erCouldNotCallProc " + ErrorToString(erCouldNotCallProc, "") + ">\n");
}

// ---- Host functions -------------------------------------------------------------------

int32_t HostAdd(int32_t A, int32_t B) { return A + B; }
// With the register convention the pointer for a string result comes after the declared
// parameters.
void HostJoinRegister(const char* A, int32_t N, std::string* Result) { *Result = A + std::to_string(N); }
// With cdecl the same pointer comes first. The two functions also join in opposite order, so 'r',
// 1 gives r1 and 'c', 2 gives 2c.
void HostJoinCdecl(std::string* Result, const char* A, int32_t N) { *Result = std::to_string(N) + A; }
void HostTwice(double* X) { *X *= 2; }
// Writes before throwing, so the script can tell whether the var value survives a failed call.
void HostThrows(int32_t* X) {
  *X = 7;
  throw std::logic_error("host function failed");
}

TEST(HostFunction, ScriptsCallRegisteredFunctionsThroughTheMarshaller) {
  TScriptHost Host;
  Host.Declare = [](TKestPascalCompiler& C) {
    kest::DeclareHostFunction(C, "function HostAdd(A, B: Longint): Longint;");
    kest::DeclareHostFunction(C, "function JoinR(A: string; N: Longint): string;");
    kest::DeclareHostFunction(C, "function JoinC(A: string; N: Longint): string;");
    kest::DeclareHostFunction(C, "procedure Twice(var X: Double);");
    kest::DeclareHostFunction(C, "procedure Throws(var X: Longint);");
  };
  Host.Register = [](TKestExec& E) {
    kest::RegisterHostFunction(E, HostAdd, "HOSTADD", kest::cvRegister);
    kest::RegisterHostFunction(E, HostJoinRegister, "JOINR", kest::cvRegister);
    kest::RegisterHostFunction(E, HostJoinCdecl, "JOINC", kest::cvCdecl);
    kest::RegisterHostFunction(E, HostTwice, "TWICE", kest::cvStdcall);
    kest::RegisterHostFunction(E, HostThrows, "THROWS", kest::cvPascal);
    EXPECT_EQ(kest::RegisterHostFunction(E, HostAdd, "TWICE", kest::cvRegister), nullptr);  // first wins
  };
  EXPECT_EQ(Host.Run(R"(
program P;
var d: Double; n: Longint;
begin
  Writeln(IntToStr(HostAdd(40, 2)) + ' ' + JoinR('r', 1) + ' ' + JoinC('c', 2));
  d := 1.25;
  Twice(d);
  Writeln(FloatToStr(d));
  try Throws(n); except Writeln('failed ' + IntToStr(Ord(ExceptionType))); end;
  Writeln(IntToStr(n));
end.
)"),
            "42 r1 2c\n2.500000000000\nfailed 17\n7\n");
}

// Each pass breaks one thing only. The first has a valid convention but a declaration without
// flags text; the second has the flags but registers convention 9. Both load, and both fail when
// HostAdd is called.
TEST(HostFunction, CallsWithoutFlagsOrWithAnUnknownConventionFail) {
  for (const bool Flags : {false, true}) {
    TScriptHost Host;
    Host.Declare = [Flags](TKestPascalCompiler& C) {
      if (Flags)
        kest::DeclareHostFunction(C, "function HostAdd(A, B: Longint): Longint;");
      else
        C.AddFunction("function HostAdd(A, B: Longint): Longint;");  // no flags text
    };
    Host.Register = [Flags](TKestExec& E) {
      kest::RegisterHostFunction(E, HostAdd, "HOSTADD", Flags ? 9 : kest::cvRegister);
    };
    EXPECT_EQ(Host.Run("program P; begin HostAdd(1, 2); end."),
              "<erCouldNotCallProc " + ErrorToString(erCouldNotCallProc, "") + ">\n");
  }
}

}  // namespace
