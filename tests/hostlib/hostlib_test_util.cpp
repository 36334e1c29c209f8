/*
 * Gives fixture tests a scratch directory and records event callbacks in a TEventLog. Handler
 * stores the log's address in the TMethod it returns and RecordNotify gets it back as Data, so the
 * log must outlive any event that can still fire.
 */
#include "hostlib_test_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kest::test {

void TTempDirTest::SetUp() {
  std::string Tmpl = (std::filesystem::temp_directory_path() / "hostlib-XXXXXX").string();
  // mkdtemp writes the final name into Tmpl itself, so FDir can be set only afterwards.
  ASSERT_NE(mkdtemp(Tmpl.data()), nullptr);
  FDir = Tmpl;
}

void TTempDirTest::TearDown() {
  // With an error_code, a failed removal is ignored instead of throwing.
  std::error_code Ignored;
  std::filesystem::remove_all(FDir, Ignored);
}

std::string TTempDirTest::ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

void TTempDirTest::WriteFile(const std::string& Path, const std::string& Data) {
  std::ofstream Out(Path, std::ios::binary);
  Out << Data;
}

void RecordNotify(void* Data, TObject* Sender) {
  auto* Log = static_cast<TEventLog*>(Data);
  ++Log->Count;
  if (Log->Journal) Log->Journal->push_back(Log->Name);
  Log->LastSender = Sender;
  // Sender must come from new here, and LastSender dangles afterwards.
  if (Log->FreeSender) delete Sender;
}

TMethod Handler(TEventLog& Log, const std::string& Name) {
  Log.Name = Name;
  return TMethod{CodeAddress(&RecordNotify), &Log};
}

}  // namespace kest::test
