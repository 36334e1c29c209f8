// Randomized inputs: token soup and mutated valid programs. The compiler
// must neither crash nor hang, must always answer with a module or an
// error, and every module it writes must load.
#include <pthread.h>

#include <functional>
#include <random>

#include "compile_fixture.h"
#include "exec/kest_exec.h"

using namespace kest;

using namespace ctest;

namespace {

// TokenSoup draws from this list and Mutate inserts from it. Both index by its size, so adding or
// removing an entry changes what the fixed seeds generate. 4294967296 is 2^32, one more than an
// unsigned 32-bit value can hold.
const char* const kVocabulary[] = {
    "program",  "unit",    "uses",     "var",     "const", "type", "label",   "procedure",  "function", "begin",
    "end",      "forward", "external", "export",  "array", "of",   "record",  "goto",       "exit",     "break",
    "continue", "if",      "then",     "else",    "while", "do",   "repeat",  "until",      "for",      "to",
    "case",     "try",     "except",   "finally", "not",   "and",  "or",      "xor",        "div",      "mod",
    "shl",      "shr",     "x",        "y",       "P",     "L",    "Integer", "Byte",       "string",   "Boolean",
    "Char",     "True",    "Result",   "SYSTEM",  "0",     "1",    "255",     "4294967296", "3.5",      "'s'",
    "''",       "#65",     "$FF",      ";",       ",",     ".",    ":",       "(",          ")",        "[",
    "]",        ":=",      "=",        "<>",      "<",     ">",    "<=",      ">=",         "+",        "-",
    "*",        "/",       "@",        "^",       "{c}",   "\n"};

// Every entry has to compile unmodified, which CorpusCompilesAndLoads checks, because Mutate
// starts from these texts and needs some mutants to stay valid.
const char* const kCorpus[] = {
    "program P; uses A, B; begin end.",
    "type E = (A, B, C); R = record X: Byte; Y: record Z: string; end; end; T = array of R;\n"
    "  TP = function(var A: Integer; const S: string): Boolean;\nvar ve: E; vr: R; vt: T; vp: TP; begin end.",
    "const A = 1 + 2 * 3; B = (A - 1) shl 2; S = 'it''s' + #13#10; F = 2.5 * A; G = not (A > B) ; begin end.",
    "procedure P(A, B: Integer; var S: string); forward;\nfunction F(X: Byte): Integer; var L: Byte; begin exit end;\n"
    "procedure P(A, B: Integer; var S: string); export; label L1; var T: string; begin L1: goto L1 end;\nbegin end.",
    "label L; var g: Int64; begin begin ; end; L: exit end.",
    "procedure Q; external 'lib'; begin end.",
};

std::string TokenSoup(std::mt19937& Rng) {
  // Both bounds of the distribution are inclusive, hence the -1 for the last index. A length of 0
  // is possible too, so the empty text is among the inputs.
  std::uniform_int_distribution<size_t> Len(0, 40), Pick(0, std::size(kVocabulary) - 1);
  std::string S;
  for (size_t N = Len(Rng); N > 0; --N) {
    S += kVocabulary[Pick(Rng)];
    // The blank keeps neighbours apart: "<" followed by "=" stays two tokens and does not become
    // "<=".
    S += ' ';
  }
  return S;
}

// Applies one to four edits, each to the result of the one before. Rng is taken by reference, so
// successive calls continue one sequence and do not repeat a mutant's draws.
std::string Mutate(std::mt19937& Rng) {
  std::string S = kCorpus[std::uniform_int_distribution<size_t>(0, std::size(kCorpus) - 1)(Rng)];
  const int Edits = std::uniform_int_distribution<int>(1, 4)(Rng);
  // An edit can leave S empty, and S.size() - 1 would then wrap around to a huge upper bound, so
  // the loop stops there.
  for (int E = 0; E < Edits && !S.empty(); ++E) {
    const size_t At = std::uniform_int_distribution<size_t>(0, S.size() - 1)(Rng);
    switch (std::uniform_int_distribution<int>(0, 4)(Rng)) {
      // erase clamps the count to the end of the text: at the last character, a count of 8 removes
      // just one.
      case 0: S.erase(At, std::uniform_int_distribution<size_t>(1, 8)(Rng)); break;
      case 1: S.insert(At, std::string(" ") + kVocabulary[Rng() % std::size(kVocabulary)] + " "); break;
      // Any byte value can appear, including zero and values above 0x7F, so the text must travel
      // as a std::string with its length.
      case 2: S[At] = static_cast<char>(Rng() & 0xFF); break;
      // At / 2 is never beyond the end, so substr cannot throw, and it returns a copy, so
      // inserting into S does not disturb the source. With At = 10, up to 20 characters from
      // offset 5 are repeated at offset 10.
      case 3: S.insert(At, S.substr(At / 2, std::uniform_int_distribution<size_t>(1, 20)(Rng))); break;
      default: S = S.substr(0, At); break;
    }
  }
  return S;
}

// Answers whether Text compiled.
bool CheckOutcome(const std::string& Text) {
  TKestPascalCompiler C;
  // The options follow from the text's length, so a printed text is enough to repeat its case:
  // length 9 sets only this one, 10 only the next, 15 both.
  C.FAllowNoEnd = Text.size() % 3 == 0;
  C.FAllowNoBegin = Text.size() % 5 == 0;
  // Accepts every external declaration, so that such programs reach the module writer. The "fuzz"
  // in ImportDecl matches the import registered with the executor below.
  C.FOnExternalProc = [](TKestPascalCompiler*, const std::string& Name, const std::string&, const std::string&) {
    auto Reg = std::make_unique<TKestRegProc>();
    Reg->Name = Name;
    Reg->ImportDecl = "fuzz:";
    return Reg;
  };
  const bool Ok = C.Compile(Text);
  std::string Module;
  if (!Ok) {
    bool HasError = false;
    // Warnings and hints do not explain a failure; at least one message has to be an error.
    for (uint32_t I = 0; I < C.MessageCount(); ++I) HasError = HasError || C.GetMessage(I)->MessageType == mtError;
    EXPECT_TRUE(HasError) << "failure without an error for: " << Text;
    EXPECT_FALSE(C.GetOutput(Module));
    return false;
  }
  EXPECT_TRUE(C.GetOutput(Module)) << Text;
  TKestExec E;
  // The importer reports success without binding anything. That is enough because the module is
  // loaded but never run; a corpus program may loop forever, as "L1: goto L1" does.
  E.RegisterSpecialProcImport(
      "fuzz", [](TKestExec*, TKeProcRec*, void*) { return true; }, nullptr);
  EXPECT_TRUE(E.LoadData(Module)) << "module does not load (" << static_cast<int>(E.ExceptionCode())
                                  << ") for: " << Text;
  return true;
}

TEST(Fuzz, TokenSoupNeverCrashes) {
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may map the same engine output differently in another one.
  std::mt19937 Rng(20240601);
  for (int I = 0; I < 20000; ++I) CheckOutcome(TokenSoup(Rng));
}

TEST(Fuzz, MutatedProgramsNeverCrash) {
  std::mt19937 Rng(7);
  int Compiled = 0;
  for (int I = 0; I < 20000; ++I) Compiled += CheckOutcome(Mutate(Rng));
  // Without a lower bound, the test would still pass if every mutant were refused and no module
  // were ever written or loaded. 200 of 20000 is one percent.
  EXPECT_GT(Compiled, 200) << "too few mutants compile to exercise the writer";
}

TEST(Fuzz, CorpusCompilesAndLoads) {
  for (const char* T : kCorpus) {
    TKestPascalCompiler C;
    C.FOnExternalProc = [](TKestPascalCompiler*, const std::string& Name, const std::string&, const std::string&) {
      auto Reg = std::make_unique<TKestRegProc>();
      Reg->Name = Name;
      Reg->ImportDecl = "fuzz:";
      return Reg;
    };
    const bool Ok = C.Compile(T);
    // The count is tested first because MessageCount() - 1 would wrap around on an empty list.
    EXPECT_TRUE(Ok) << T << ": " << (C.MessageCount() ? MessageToString(*C.GetMessage(C.MessageCount() - 1)) : "");
    CheckOutcome(T);
  }
}

TEST(Fuzz, DeepNestingIsRefusedNotOverflowed) {
  // Adding std::string() makes the first element a std::string like the others; a braced list of
  // mixed types could not be deduced here.
  for (const std::string& T : {"type T = " + std::string(), std::string("begin "), std::string("const C = ")}) {
    std::string S = T;
    // The first letter of the opening text picks the construct to nest: "t" for array types, "b"
    // for blocks, otherwise parentheses.
    const char* Unit = T[0] == 't' ? "array of " : (T[0] == 'b' ? "begin " : "(");
    for (int I = 0; I < 100000; ++I) S += Unit;
    const TResult R = Compile(S);
    EXPECT_FALSE(R.Ok);
    ASSERT_NE(R.Error(), nullptr);
    EXPECT_EQ(R.Error()->Code, ceCustomError);
  }
}

// Runs Body on a thread with a 256 KB stack (a host's worker thread).
void OnSmallStack(const std::function<void()>& Body) {
  pthread_attr_t Attr;
  pthread_attr_init(&Attr);
  pthread_attr_setstacksize(&Attr, 256 * 1024);
  pthread_t Thread;
  // A lambda without captures converts to the plain function pointer pthread_create takes, so Body
  // has to travel through the void* argument.
  auto Run = [](void* P) -> void* {
    (*static_cast<const std::function<void()>*>(P))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&Thread, &Attr, Run, const_cast<std::function<void()>*>(&Body)), 0);
  // Joining before the return keeps Body, and whatever it captured by reference, alive while the
  // thread uses them.
  pthread_join(Thread, nullptr);
  pthread_attr_destroy(&Attr);
}

// Yields one operand more than operators: Chain("i", "+", 2) is "i+i+i".
std::string Chain(const char* Operand, const char* Op, int Operators) {
  std::string S = Operand;
  for (int I = 0; I < Operators; ++I) (S += Op) += Operand;
  return S;
}

// A chain without parentheses is as long as the script makes it: reading,
// folding, emitting and freeing it take neither a native frame per operator
// nor time that grows faster than the chain.
TEST(Fuzz, LongOperatorChainsCompileOnASmallStack) {
  // With 200000 operators, a 256 KB stack has little more than one byte for each, so any recursion
  // per operator overflows it.
  constexpr int N = 200000;
  const std::string Cases[] = {
      "var i: Integer; begin i := " + Chain("i", "+", N) + "; end.",
      "var i: Integer; begin i := " + Chain("i", " - ", N / 2) + " * " + Chain("i", " xor ", N / 2) + "; end.",
      "var i: Integer; begin i := " + Chain("1", "+", N) + "; end.",
      "const C = " + Chain("1", "+", N) + "; begin end.",
      "var i: Integer; b: Boolean; begin b := " + Chain("i", "+", N) + " > " + Chain("i", "*", N) + "; end.",
      "var i: Integer; begin if " + Chain("i", "+", N) + " > 0 then i := 0; end.",
  };
  for (const std::string& Text : Cases) {
    // Starts as false so that the check below also fails when the thread could not be created: the
    // ASSERT in OnSmallStack returns only from that function.
    bool Ok = false;
    OnSmallStack([&] { Ok = Compile(Text).Ok; });
    EXPECT_TRUE(Ok) << Text.substr(0, 60);
  }
}

}  // namespace
