// The no-follow layer: every operation on a cleanup item reaches it through its parent
// folder held open, and that folder is opened without following any link in any component
// (openat2 with RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS; on kernels without openat2 one
// component at a time with O_NOFOLLOW). After the hold, no path text is resolved again:
// checks, the operation and the proof afterwards all act on the same folder, so a link
// swapped into the path in between is never followed.
// Threading: safe from any thread; a HeldItem belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/fd.h"
#include "platform/fs.h"

namespace varnolt::platform {

// The kind a deletion expects to find (what the scan recorded).
enum class ExpectedKind { kFile, kFolder };

// An item named by its held parent folder and its last component.
struct HeldItem {
  Fd parent;                // opened with O_PATH: a folder to act in, never to read
  std::string path;         // the absolute text it was held for (messages, Trash record)
  std::string parent_path;  // "/" for an item at the root
  std::string name;         // raw bytes, never empty, never "." or ".."
};

// Holds the parent of `path` (absolute, lexically normalised, with a last component).
// A link on the way fails as link loop whose message is the path of that link (the
// callers word their own sentence); other failures come through error_from_errno on the
// folder that failed; "/" or a text that is not absolute fails as invalid argument.
Result<HeldItem> hold_item(std::string_view path);

// Metadata of the held item itself, read without following it (a link is described).
struct HeldStat {
  EntryStat entry;
  // The item is the root of a mount: STATX_ATTR_MOUNT_ROOT, or a mount id other than its
  // parent's (a bind mount of a folder from the same disk included).
  bool mount_point = false;
};
// Fails through error_from_errno on the item's path (not found, access denied, ...).
Result<HeldStat> held_stat(const HeldItem& item);
// False when the held parent no longer has an entry of that name; an error for any other
// failure. This is the existence proof after an operation: it never reads the path text.
Result<bool> held_exists(const HeldItem& item);

}  // namespace varnolt::platform
