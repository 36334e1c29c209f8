// The runner's visual side: none of its own; it hands the run over.
#include "apps/kest3/handover.h"
#include "apps/kest3/visual.h"

namespace kest {

TVisualSide* AcquireVisualSide() {
  HandOverToVisualRunner();
  return nullptr;
}

}  // namespace kest
