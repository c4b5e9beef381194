// Pinned locations: folders (or files) the user keeps for quick jumps, one row per
// normalised path. The caller has already run the path gate; this layer checks the name,
// derives the id and keeps the table. Nothing is cached: every list is read from the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "store/database.h"

namespace varnolt::store {

inline constexpr size_t kMaxPinNameBytes = 256;

using PinnedLocation = PinnedLocationRow;

// A display name of at most 256 UTF-8 bytes without NUL, CR or LF (empty is fine).
// Invalid argument "name is too long or contains unsupported control characters." else.
Status check_pin_name(std::string_view name);

// Pins `normalized_path` (already checked absolute and normalised) under `name` at
// `now_ms`; its id is the path id of the path, so saving a path again replaces its name
// and time. Answers the whole list afterwards.
Result<std::vector<PinnedLocation>> save_pin(DatabaseSlot& database, std::string_view normalized_path,
                                             std::string_view name, int64_t now_ms);
// Removes the pin with `id` (a missing id is not an error) and answers the whole list.
Result<std::vector<PinnedLocation>> delete_pin(DatabaseSlot& database, std::string_view id);
// Most recently pinned first, then by name.
Result<std::vector<PinnedLocation>> list_pins(DatabaseSlot& database);

}  // namespace varnolt::store
