// Runs a program with arguments and standard input, capturing its output.
#pragma once

#include <string>
#include <vector>

struct TProcessResult {
  int ExitCode = -1;  // 128 + signal number when killed by a signal
  std::string Out;
  std::string Err;
};

TProcessResult RunProcess(const std::vector<std::string>& Argv, const std::string& Input = "");

// A fresh file under the test's temporary directory holding Bytes.
std::string WriteTempFile(const std::string& Name, const std::string& Bytes);
