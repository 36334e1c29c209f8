// The virtual-method table entries of TStrings and TStringList (private to
// the library). Concrete false gives TStrings's table (Clear, Delete and
// Insert abstract); true the entries of a class that implements them.
#pragma once

#include <vector>

#include "hostlib/kest_hostobject.h"

namespace kest {
std::vector<TVmtEntry> StringsEntries(bool Concrete);
std::vector<TVmtEntry> StringListEntries();
}  // namespace kest
