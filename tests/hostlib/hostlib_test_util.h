// Shared helpers of the host class library tests.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "hostlib/kest_hostlib.h"

namespace kest::test {

// A directory of its own under the system's temporary directory, removed
// with everything in it when the fixture ends.
class TTempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& Name) const { return FDir + "/" + Name; }
  static std::string ReadFile(const std::string& Path);
  static void WriteFile(const std::string& Path, const std::string& Data);

 private:
  std::string FDir;
};

// Counts events of one kind and remembers their senders; as the Data of a
// TMethod whose Code is RecordNotify.
struct TEventLog {
  int Count = 0;
  TObject* LastSender = nullptr;
  std::string Name{};                           // appended to Journal at each call
  std::vector<std::string>* Journal = nullptr;  // shared by several logs: the firing order
  bool FreeSender = false;                      // free the sender inside the handler
};
void RecordNotify(void* Data, TObject* Sender);
TMethod Handler(TEventLog& Log, const std::string& Name);

// The message of the exception Body throws, prefixed by its class name
// ("EStringListError: List index out of bounds (3)"); "" when none is thrown.
template <class F>
std::string ErrorOf(F&& Body) {
  try {
    Body();
  } catch (...) {
    return DescribeException(std::current_exception());
  }
  return {};
}

// The pending host error as "Class: Message", taken (cleared).
inline std::string TakeError() { return DescribeException(TakeHostCallError()); }

}  // namespace kest::test
