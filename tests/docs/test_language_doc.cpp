// The examples of docs/language.md, extracted into golden scripts and run
// through `kest3 run`, so the language reference cannot drift from the
// engine.
//
// What counts as an example:
//   - a fenced block ```kest3 [lang=en] [exit=N]: a whole script. The fenced
//     block ```output after it (only blank lines between) is its exact
//     standard output (none: empty); a fenced block ```stderr after that holds
//     lines its standard error must contain, the script named example.kest3.
//     N is the expected exit code (default 0); lang=en runs with --lang en.
//   - a row of a table headed "| routine | example | prints |": the example
//     cell (in backquotes) is run as the body of a main block that declares
//     s: string; i: Integer; e: Extended; v: Variant; a: array of Integer,
//     and must print the prints cell (in backquotes, or empty) as one line.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/run_process.h"

namespace {

struct TDocExample {
  std::string Name;  // where it stands: "line_N"
  std::string Script;
  bool English = false;
  int Exit = 0;
  std::string Out;
  std::vector<std::string> ErrLines;
  bool FromTable = false;  // a library table row
};

void PrintTo(const TDocExample& E, std::ostream* Os) { *Os << "docs/language.md " << E.Name; }

std::vector<std::string> DocLines() {
  std::ifstream F(std::string(KEST3_SOURCE_DIR) + "/docs/language.md");
  std::vector<std::string> Lines;
  for (std::string L; std::getline(F, L);) Lines.push_back(L);
  return Lines;
}

bool StartsWith(const std::string& S, const std::string& P) { return S.compare(0, P.size(), P) == 0; }

// The lines of the fenced block whose opening fence is at I; I ends on the
// closing fence.
std::string FencedBody(const std::vector<std::string>& Lines, size_t& I) {
  std::string Body;
  for (++I; I < Lines.size() && Lines[I] != "```"; ++I) Body += Lines[I] + "\n";
  return Body;
}

// The next non-blank line after I is a fence with this info string: I moves
// onto it.
bool NextFenceIs(const std::vector<std::string>& Lines, size_t& I, const std::string& Info) {
  size_t J = I + 1;
  while (J < Lines.size() && Lines[J].empty()) ++J;
  if (J >= Lines.size() || Lines[J] != "```" + Info) return false;
  I = J;
  return true;
}

void ReadBlockExample(const std::vector<std::string>& Lines, size_t& I, std::vector<TDocExample>& Out) {
  TDocExample E;
  E.Name = "line_" + std::to_string(I + 1);
  std::istringstream Info(Lines[I].substr(8));
  for (std::string W; Info >> W;) {
    if (W == "lang=en")
      E.English = true;
    else if (StartsWith(W, "exit="))
      E.Exit = std::stoi(W.substr(5));
    else
      ADD_FAILURE() << "docs/language.md:" << I + 1 << ": unknown attribute " << W;
  }
  E.Script = FencedBody(Lines, I);
  if (NextFenceIs(Lines, I, "output")) E.Out = FencedBody(Lines, I);
  if (NextFenceIs(Lines, I, "stderr")) {
    std::istringstream Err(FencedBody(Lines, I));
    for (std::string L; std::getline(Err, L);) E.ErrLines.push_back(L);
  }
  Out.push_back(E);
}

// "`text`" -> text; "" stays empty. False for anything else.
bool CodeCell(std::string Cell, std::string& Text) {
  if (Cell.empty()) {
    Text.clear();
    return true;
  }
  if (Cell.size() < 2 || Cell.front() != '`' || Cell.back() != '`') return false;
  Text = Cell.substr(1, Cell.size() - 2);
  return true;
}

void ReadTableRow(const std::string& Row, size_t Line, std::vector<TDocExample>& Out) {
  std::vector<std::string> Cells;
  size_t At = 1;  // past the leading '|'
  for (size_t Bar; (Bar = Row.find(" |", At)) != std::string::npos; At = Bar + 2) {
    std::string C = Row.substr(At, Bar - At);
    const size_t First = C.find_first_not_of(' ');
    Cells.push_back(First == std::string::npos ? std::string() : C.substr(First));
  }
  TDocExample E;
  E.Name = "line_" + std::to_string(Line);
  std::string Statement, Prints;
  if (Cells.size() != 3 || !CodeCell(Cells[1], Statement) || !CodeCell(Cells[2], Prints) || Statement.empty()) {
    ADD_FAILURE() << "docs/language.md:" << Line << ": a library row needs | signature | `example` | `output` |";
    return;
  }
  E.Script = "var\n  s: string;\n  i: Integer;\n  e: Extended;\n  v: Variant;\n  a: array of Integer;\nbegin\n  " +
             Statement + ";\nend.\n";
  E.Out = Prints.empty() ? "" : Prints + "\n";
  E.FromTable = true;
  Out.push_back(E);
}

std::vector<TDocExample> Examples() {
  const std::vector<std::string> Lines = DocLines();
  std::vector<TDocExample> All;
  for (size_t I = 0; I < Lines.size(); ++I) {
    if (StartsWith(Lines[I], "```kest3")) {
      ReadBlockExample(Lines, I, All);
    } else if (Lines[I] == "| routine | example | prints |") {
      for (I += 2; I < Lines.size() && StartsWith(Lines[I], "|"); ++I) ReadTableRow(Lines[I], I + 1, All);
    }
  }
  return All;
}

class LanguageDoc : public testing::TestWithParam<TDocExample> {};

TEST_P(LanguageDoc, ExampleRunsAsShown) {
  const TDocExample& E = GetParam();
  const std::string Path = WriteTempFile("doc_" + E.Name + ".kest3", E.Script);
  std::vector<std::string> Argv = {KEST3_BIN, "run", Path};
  if (E.English) Argv.insert(Argv.begin() + 1, {"--lang", "en"});
  const TProcessResult R = RunProcess(Argv);
  SCOPED_TRACE("docs/language.md, example at " + E.Name + ":\n" + E.Script + "stderr:\n" + R.Err);
  EXPECT_EQ(R.ExitCode, E.Exit);
  EXPECT_EQ(R.Out, E.Out);
  std::string Err = R.Err;
  for (size_t At; (At = Err.find(Path)) != std::string::npos;) Err.replace(At, Path.size(), "example.kest3");
  for (const std::string& L : E.ErrLines) EXPECT_NE(Err.find(L), std::string::npos) << "missing on stderr: " << L;
}

INSTANTIATE_TEST_SUITE_P(Docs, LanguageDoc, testing::ValuesIn(Examples()),
                         [](const testing::TestParamInfo<TDocExample>& I) { return I.param.Name; });

// The page has both kinds of examples; an extraction that finds none would
// let the page drift unnoticed.
TEST(LanguageDocExtraction, FindsScriptsAndLibraryRows) {
  size_t Scripts = 0, Rows = 0;
  for (const TDocExample& E : Examples()) ++(E.FromTable ? Rows : Scripts);
  EXPECT_GT(Scripts, 0u);
  EXPECT_GT(Rows, 0u);
}

}  // namespace
