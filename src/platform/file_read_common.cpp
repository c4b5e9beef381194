// The portable half of file_read.h.
#include "platform/file_read.h"

namespace varnolt::platform {

std::optional<int64_t> FileMeta::modified_at_ms() const {
  if (modified_ns < 0) return std::nullopt;
  return modified_ns / 1000000;
}

}  // namespace varnolt::platform
