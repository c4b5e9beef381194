// The two metadata reads of the details panel that the walker's stat does not give: the
// last-access time and whether the running user may write the item. Neither follows a
// symbolic link. Threading: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"

namespace varnolt::platform {

// The last-access time of `path` (ms since 1970; absent before 1970).
Result<std::optional<int64_t>> access_time(const std::string& path);
// True when the running user may write `path` (a read-only mount counts as not writable).
Result<bool> writable(const std::string& path);

}  // namespace varnolt::platform
