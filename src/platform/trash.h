// The desktop's Trash (freedesktop Trash specification, through GIO): the home trash for
// items on the home file system, the mount's ".Trash-$UID" otherwise. GIO writes the
// ".trashinfo" record, so the item shows up in the file manager's Trash and can be restored.
// Threading: safe from any thread (GIO's local file backend is thread-safe).
#pragma once

#include <string>

#include "core/error.h"

namespace varnolt::platform {

// Whether GIO would put this item into a Trash (attribute access::can-trash, read without
// following links). An error when the item cannot be queried (error_from_errno kinds).
Result<bool> can_trash(const std::string& path);

// Moves the item into the Trash. Failure: invalid argument
// "Moving <path> to the Trash failed: <GIO's message>".
Status move_to_trash(const std::string& path);

}  // namespace varnolt::platform
