// Measuring how much space a folder tree takes, for the storage breakdown's cards: a walk
// that never follows a link, never enters another mount and stops at a deadline, counting
// what it could not read instead of treating it as empty.
// Threading: measure_tree() belongs to the thread that calls it; it shares nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace varnolt::platform {

struct TreeMeasure {
  uint64_t bytes = 0;       // allocated bytes (st_blocks × 512) of the top and what lies below
  uint64_t entries = 0;     // files and folders counted below the top
  uint64_t unreadable = 0;  // entries or folders that could not be read or listed
  bool complete = true;     // false: the deadline came before the walk ended (bytes is a floor)
};

// Measures the folder `path` (absolute; no component may be a link) until `deadline`.
// Entries on another mount or device are skipped, as are entries that vanish during the
// walk; a folder nested deeper than folder_depth_limit() counts as unreadable. Fails only
// when the top cannot be opened (not found, access denied, a link, not a folder).
// Windows has no such cards; there it fails as not supported.
Result<TreeMeasure> measure_tree(const std::string& path, std::chrono::steady_clock::time_point deadline);

}  // namespace varnolt::platform
