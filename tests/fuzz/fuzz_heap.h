// The heap budget of the fuzz targets (sanitizer builds only): a run is
// stopped once the live heap passes it. (The executor's own memory budget,
// SetMemoryLimit, replaces this once it exists.)
#pragma once

#include <sanitizer/allocator_interface.h>

#include <cstddef>

namespace kest {

inline bool FuzzHeapOverBudget() {
  constexpr size_t kHeapBudget = size_t(256) << 20;
  return __sanitizer_get_current_allocated_bytes() > kHeapBudget;
}

}  // namespace kest
