// The no-follow layer: every operation on a cleanup item reaches it through its parent
// folder held open, and that folder is opened without following any link in any component
// (openat2 with RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS; on kernels without openat2 one
// component at a time with O_NOFOLLOW). After the hold, no path text is resolved again:
// checks, the operation and the proof afterwards all act on the same folder, so a link
// swapped into the path in between is never followed.
// Threading: safe from any thread; a HeldItem belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/fd.h"
#include "platform/fs.h"

namespace varnolt::platform {

// What the scan saw of an item. A disk action goes on only while the object it is about to
// act on (read from the descriptor or handle it acts through, never by a path lookup of
// its own) is that item: the same kind, the same object where the scan recorded one, and
// for a file the same size and modification time.
struct ExpectedItem {
  // kDirectory for a folder; kRegular or kOther (FIFO, socket, device) for a file;
  // kSymlink for a recorded link, which no action acts on.
  EntryType type = EntryType::kRegular;
  uint64_t device = 0;                    // 0: not recorded
  uint64_t inode = 0;                     // 0: not recorded
  std::optional<uint64_t> size_bytes;     // files: the recorded size
  std::optional<int64_t> modified_at_ms;  // files: the recorded time, when there was one

  bool is_folder() const { return type == EntryType::kDirectory; }
};

// How an object read from disk compares with the item the scan saw.
enum class Sameness {
  kSame,
  kOtherKind,    // a folder for a file, a FIFO for a regular file, ...
  kOtherObject,  // the same kind, but another device or inode, or a file of other size or time
};
Sameness compare_to_expected(const EntryStat& now, const ExpectedItem& expected);
// The refusal of a deletion about to act on `now` (read from the object it acts through):
//   a link        → "This item became a link or a mount point; deletion was refused."
//   another kind  → "This item changed type immediately before deletion; it was refused."
//   another object, or a file of other size or time
//                 → "This item changed immediately before deletion; it was refused."
Status check_deletion_object(const EntryStat& now, const ExpectedItem& expected);
// The same for a rename (changed since scan; a link counts as another kind):
//   "Item changed type; rescan first." / "Item changed since the scan; rescan first."
Status check_rename_object(const EntryStat& now, const ExpectedItem& expected);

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

// Which object a file-system entry is: its device (the volume serial on Windows) and
// inode (the file id). A folder reached through a bind mount is the same object.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The held item's parent folder and every folder above it up to the root, nearest first.
// Posix climbs ".." from the held descriptor (through mounts as path lookup would);
// Windows reads the folders on the parent's final path. Failures come through
// error_from_errno on the parent's path.
Result<std::vector<FileId>> held_ancestry(const HeldItem& item);
// The folder at `path` and every folder above it, nearest first. Links on the way are
// followed: this is for the program's own folders, which a user may keep behind a link.
// A missing folder fails as not found.
Result<std::vector<FileId>> folder_ancestry(const std::string& path);

}  // namespace varnolt::platform
