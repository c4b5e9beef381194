// The two metadata reads of the details panel that the walker's stat does not give: the
// last-access time and whether the running user may write the item. Neither follows a
// symbolic link: both act on the item's held parent (no_follow.h). Threading: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "platform/no_follow.h"

namespace varnolt::platform {

// The last-access time of the held item (ms since 1970; absent before 1970).
Result<std::optional<int64_t>> access_time(const HeldItem& item);
// True when the running user may write the held item (a read-only mount counts as not writable).
Result<bool> writable(const HeldItem& item);

}  // namespace varnolt::platform
