// The embedding example: the program builds, runs, and is the one the README
// shows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/apps/run_process.h"

namespace {

// Binary mode keeps every byte as stored, which the exact comparison needs. A file that cannot be
// opened yields an empty string.
std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Buf;
  Buf << In.rdbuf();
  return Buf.str();
}

TEST(EmbedExample, RunsTheScriptAndReportsItsError) {
  TProcessResult R = RunProcess({EMBED_BIN});
  // The script's error is part of the standard output; only the exit code marks the failure.
  EXPECT_EQ(R.Out, "script: line 1\nscript: line 2\nscript: line 3\nline 4: Деление на ноль\n");
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.ExitCode, 3);
}

TEST(EmbedExample, TheReadmeShowsTheSameProgram) {
  const std::string Program = ReadFile(KEST3_SOURCE_DIR "/examples/component/embed.cpp");
  const std::string Readme = ReadFile(KEST3_SOURCE_DIR "/README.md");
  // An empty program would match any empty code block.
  ASSERT_FALSE(Program.empty());
  EXPECT_NE(Readme.find("```cpp\n" + Program + "```\n"), std::string::npos)
      << "README.md must quote examples/component/embed.cpp whole";
}

}  // namespace
