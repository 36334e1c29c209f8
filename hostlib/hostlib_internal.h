// Private to the library: virtual-method table entries shared by several
// class records, and argument checks.
#pragma once

#include <vector>

#include "hostlib/kest_hostobject.h"

namespace kest {
class TStream;

// Stream as a reference; EInvalidOperation "A stream is required" for nil.
TStream& StreamArg(TStream* Stream);

// TStrings's entries; Concrete false leaves Clear, Delete and Insert abstract.
std::vector<TVmtEntry> StringsEntries(bool Concrete);
// TStrings's entries, all concrete, and Find and Sort.
std::vector<TVmtEntry> StringListEntries();
// Read, Write and Seek of a stream class, each real or abstract.
std::vector<TVmtEntry> StreamEntries(bool Read, bool Write, bool Seek);
}  // namespace kest
