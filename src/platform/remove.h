// Permanent removal of one file or folder tree, safe against races with other programs:
// the item is reached through its held parent (no_follow.h), every folder below it is
// opened relative to its parent with O_NOFOLLOW | O_DIRECTORY, entries are removed with
// unlinkat, and nothing is removed across a mount (a mount id, device or mount-root flag
// other than the item's parent's). A link found anywhere is removed as a link, never followed.
// Threading: safe from any thread; holds one descriptor per folder level being removed.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "platform/no_follow.h"

namespace varnolt::platform {

// Removes the held item permanently. Refusals are invalid-argument errors with a sentence:
//   the item is not `expected`, read from the entry acted on (check_deletion_object):
//     a link now                    → "This item became a link or a mount point; deletion was refused."
//     another kind                  → "This item changed type immediately before deletion; it was refused."
//     another object, another size or time
//                                   → "This item changed immediately before deletion; it was refused."
//   the item is, or holds, a mount point (found before anything is removed)
//                                   → "<mount point> is a mount point; Varnolt never deletes across file systems, so
//                                   nothing was deleted."
//   a mount point appears while removing
//                                   → "<mount point> became a mount point during the deletion."
//                                     (or "...; Varnolt stopped there and nothing was deleted." when nothing was)
//   the folder is nested deeper than folder_depth_limit() (fs.h)
//                                   → too_deep_text(<item>, levels) + "; nothing was deleted." when found
//                                     before anything is removed, else "." when entries were removed
//                                     already (or "; Varnolt stopped there and nothing was deleted.")
// System failures come through error_from_errno on the failing path. A failure inside a
// folder stops the removal there; what was removed before stays removed, and
// `removed_entries` (when given) says how many entries below the item went: a failure with
// a count above 0 left the item partly deleted, which the caller must say.
Status remove_permanently(const HeldItem& item, const ExpectedItem& expected, uint64_t* removed_entries = nullptr);

}  // namespace varnolt::platform
