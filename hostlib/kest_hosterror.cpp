// The pending host error of the plain-call boundary.
#include "hostlib/kest_hosterror.h"

#include <new>

namespace kest {
namespace {
// Each thread has its own slot, so an error set by SetHostCallError can only be taken on the same
// thread; an untaken one stays until replaced.
thread_local std::exception_ptr PendingHostError;
}

std::string DescribeException(const std::exception_ptr& E) {
  if (!E) return {};
  try {
    // Rethrowing is how the stored type is recovered. The library's own classes also derive from
    // std::exception, so their handler must come first or ClassName() would be lost.
    std::rethrow_exception(E);
  } catch (const Exception& X) {
    return std::string(X.ClassName()) + ": " + X.what();
  } catch (const std::bad_alloc&) {
    return "EOutOfMemory: Out of memory";
  } catch (const std::exception& X) {
    return std::string("Exception: ") + X.what();
  } catch (...) {
    return "Exception: unknown exception";
  }
}

void SetHostCallError(std::exception_ptr E) noexcept { PendingHostError = std::move(E); }

std::exception_ptr TakeHostCallError() noexcept {
  std::exception_ptr E = std::move(PendingHostError);
  PendingHostError = nullptr;
  return E;
}

}  // namespace kest
