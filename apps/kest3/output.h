// Writing output files so that a failure never leaves a half-written file.
#pragma once

#include <string>
#include <vector>

struct TOutputFile {
  std::string Path;
  std::string Bytes;
};

// Writes every file to a temporary file beside it, then renames them all into
// place. On any failure nothing is replaced, the temporaries are removed, a
// message naming the file goes to standard error and the answer is false.
bool WriteFilesAtomically(const std::vector<TOutputFile>& Files);
