// measure_tree on Windows: the Linux storage cards it serves do not exist there.
#include "platform/measure.h"

namespace varnolt::platform {

Result<TreeMeasure> measure_tree(const std::string& path, std::chrono::steady_clock::time_point) {
  return Error::internal("Measuring " + path + " is not supported on Windows.");
}

}  // namespace varnolt::platform
