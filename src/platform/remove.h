// Permanent removal of one file or folder tree, safe against races with other programs:
// every folder is opened relative to its parent with O_NOFOLLOW | O_DIRECTORY, entries are
// removed with unlinkat, and nothing is entered on another file system (st_dev compared
// with the item's parent). A link found anywhere is removed as a link, never followed.
// Threading: safe from any thread; uses one descriptor per folder level being removed.
#pragma once

#include <string>

#include "core/error.h"

namespace varnolt::platform {

enum class ExpectedKind { kFile, kFolder };

// Removes `path` (absolute, normalised) permanently. Refusals are invalid-argument errors
// with a sentence:
//   an ancestor is a link           → "This item is beneath a symbolic link or reparse point (<folder>). Varnolt refuses to follow it."
//   the item is a link now          → "This item became a link or reparse point; deletion was refused."
//   the item's kind is not `kind`   → "This item changed type immediately before deletion; it was refused."
//   the item or a folder inside it is another mount
//                                   → "<folder> is on another file system; Varnolt never deletes across file systems."
// System failures come through error_from_errno on the failing path. A failure inside a
// folder stops the removal there; what was removed before stays removed.
Status remove_permanently(const std::string& path, ExpectedKind kind);

}  // namespace varnolt::platform
