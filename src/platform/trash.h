// The desktop's Trash (freedesktop Trash specification): the home trash for items on its
// mount, the mount's ".Trash/$UID" (sticky ".Trash") or ".Trash-$UID" otherwise, with the
// ".trashinfo" record, so the item shows up in the file manager's Trash and can be restored.
// The move is a rename from the item's held parent (no_follow.h): no link is followed.
// Threading: safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/no_follow.h"

namespace varnolt::platform {

// Whether GIO would put this item into a Trash (attribute access::can-trash, read without
// following links). An error when the item cannot be queried (error_from_errno kinds).
Result<bool> can_trash(const std::string& path);

// Why the Trash of the item's mount cannot take it although that mount could have one: a
// sentence when the item does not go to the home Trash, the mount has no shared sticky
// ".Trash", and the top of the mount holds a ".Trash-<uid>" that is not the user's own
// folder ("The Trash folder <path> belongs to another user (uid <n>), so this item cannot
// be moved to the Trash.", "... is a link, ...", "... is not a folder, ..."); nothing
// otherwise. Nothing is followed or created. No such folders on Windows: always nothing.
std::optional<std::string> foreign_trash_folder(const std::string& path);

// Moves the held item into the Trash of its own mount: `info/<name>.trashinfo` (O_EXCL,
// Path= percent-encoded, absolute for the home Trash and relative to the mount's top for a
// mount's Trash, DeletionDate= local time), then a rename from the held parent into
// `files/<name>` (a taken name becomes "<name>.2", "<name>.3", ...; a name too long to
// have its record beside it is shortened, keeping its extension); a folder's size goes
// into `directorysizes`. Refusals (invalid argument):
//   the item is not `expected` (check_deletion_object: a link now, another kind, another
//   object or a file of other size or time), or another entry took its name during the
//   move (the move is then undone)  → that function's sentence, or "This item changed
//                                     immediately before deletion; it was refused."
//   a folder that is, or holds, a mount point
//     → "<mount point> is a mount point; Varnolt never moves a mount into the Trash, so nothing was moved."
//   a folder nested deeper than the mount check may open
//     → too_deep_text(<path>, levels) + "; nothing was moved."
//   any failure of the move → "Moving <path> to the Trash failed: <system message>"
Status move_to_trash(const HeldItem& item, const ExpectedItem& expected);

// Where the Trash of items on the mount `mount_point` may lie, in the order a listing of
// that mount looks at them: the home Trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash) when `on_this_mount(its path)` says it lies on this mount, then
// `<mount point>/.Trash/<uid>` and `<mount point>/.Trash-<uid>`. Lexical: nothing is read.
std::vector<std::string> trash_folders_of_mount(const std::string& mount_point,
                                                const std::function<bool(const std::string&)>& on_this_mount);

// Sizes of trashed folders a file manager already computed, from `<trash>/directorysizes`
// ("size mtime name" lines, names percent-encoded): name in files/ → bytes. Empty when the
// file is missing or unreadable.
std::map<std::string, uint64_t> trash_directory_sizes(const std::string& trash_folder);

}  // namespace varnolt::platform
