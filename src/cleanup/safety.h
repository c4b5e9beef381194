// The safety rules every disk-changing action applies before it acts: the target rules
// (whole drives, the scanned folder, network locations, protected system folders, items
// outside the scan), the link check on the way to an item, the Trash volume check, and the
// name rules of a rename. The rules are pure logic over a PathStyle except where they say
// they read metadata; they never follow a link and never change anything.
// Threading: every function may run on any thread; native_rule_context() reads the
// environment once (thread-safe static).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/path_args.h"
#include "core/path_style.h"
#include "platform/no_follow.h"

namespace varnolt::cleanup {

// What the target rules consult beyond the two paths.
struct RuleContext {
  PathStyle style = kNativePathStyle;
  // Windows style: the system drive ("C:") from SystemDrive / SYSTEMDRIVE; none when unset.
  std::optional<std::string> system_drive;
  // Posix style: the file-system type of the mount holding a path ("nfs4", "ext4"); an
  // item on a network file system is the counterpart of a UNC path. Null: no lookup.
  std::function<std::string(const std::string& path)> filesystem_type;
  // Varnolt's own data folder (database, snapshots); empty: none to protect.
  std::string data_folder;
};

// The running system's context: native style, the system drive read once, the mount table.
const RuleContext& native_rule_context();

// True for the network file systems: nfs, nfs4, cifs, smb3, smbfs, 9p, afs, ceph,
// glusterfs, lustre, davfs, ncpfs, and the FUSE network types (fuse.sshfs, fuse.rclone,
// fuse.s3fs, ...).
bool is_network_filesystem(std::string_view type);

// The target rules, first refusal wins; every refusal is an invalid-argument error whose
// message is one sentence (for a failed absolute-path check: that check's display text).
// Passes with the item path as written (paths::item_path: "." and ".." refused, doubled
// separators collapsed, a trailing separator noted as folder_only, which the caller holds
// against the item's kind). `check_absolute` false skips the absolute-path check of rule 1
// (the re-check just before an operation).
//   1 absolute-path check, then "Item paths cannot contain . or .. components."
//                                        2 volume root: "A whole drive cannot be deleted. ..."
//   3 the scan root itself              4 network location
//   5 no name component                 6 protected top-level folder, at any depth
//   7 the system drive's Users folder / posix "/home" itself
//   8 not below the scan root (windows: case-insensitive; posix: exact)
// Protected text: "<label> is a protected Windows system location and cannot be deleted
// from Varnolt." (windows) / "<label> is a protected system location and cannot be
// deleted from Varnolt." (posix: /bin /boot /dev /etc /lib* /proc /root /run /sbin /snap
// /srv /sys /usr /var /lost+found, and /home itself).
Result<paths::ItemPath> check_target(std::string_view item, std::string_view scan_root, const RuleContext& ctx,
                                     bool check_absolute = true);

// The refusal of an item written with a trailing separator that is not a folder:
// invalid "This item is not a folder, so its path cannot end with a separator."
Status check_folder_only(const paths::ItemPath& item, bool is_folder);

// True when `path` lies in a protected top-level folder (rule 6: the folder itself or
// anything below it), the area no action of Varnolt touches and no advice points into.
bool in_protected_area(std::string_view path, PathStyle style);

// The link check: every folder from the root down to the item's parent is read without
// following links. Refusals (invalid argument):
//   "This item is beneath a symbolic link or reparse point (<folder>). Varnolt refuses to follow it."
//   "Could not safely inspect <folder>: <system message>"
Status check_links(const std::string& normalized_item);

// Varnolt's own data: the held item must not be the data folder of `ctx`, lie inside it,
// or hold it (an ancestor: deleting or renaming it would take the data along). Compared by
// identity (device and inode of the item, of every folder above it and of every folder
// above the data folder), so neither a link nor a bind mount leads around it. Refusals
// (invalid argument):
//   "<item> is part of Varnolt's own data (its cleanup history and scan snapshots) and cannot be deleted or renamed
//   from Varnolt."
//   "<item> holds Varnolt's own data folder (<data folder>), so it cannot be deleted or renamed from Varnolt."
//   "Could not safely inspect <folder>: <system message>" (the item's folders cannot be read)
// A data folder that does not exist protects nothing; one that cannot be read refuses:
//   "Varnolt could not identify its own data folder (<data folder>), so this item was refused."
// The item's own metadata failure comes back as it is (not found, access denied, ...).
Status check_own_data(const platform::HeldItem& item, const RuleContext& ctx);

// The Trash volume check: GIO must be able to put the item into a Trash. Refusals:
//   query failed → "The volume of this item could not be identified, so deletion was refused."
//   parent folder not writable → access denied on the parent (the Trash moves the item out of it)
//   a ".Trash-<uid>" of the mount that is not the user's → platform::foreign_trash_folder's sentence
//   otherwise    → "This item is on a volume of type <type>, which has no Trash. Varnolt only deletes through the
//   Trash."
Status check_trash_volume(const std::string& normalized_item);

// The name rules of a rename, in order (invalid argument each):
//   text rule (key "newName", 1 020 bytes), "Name must not be empty",
//   windows: "Name must not exceed 255 UTF-16 characters", "Name contains a forbidden character"
//            (controls, U+007F..U+009F, < > : " / \ | ? *), "Name must not end with a dot or space",
//            "Name is reserved by Windows" (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, COM¹²³, LPT¹²³);
//   posix:   "Name must not exceed 255 bytes", "Name contains a forbidden character" ("/" and
//            control characters), "Name must not be . or .." (they name folders, not entries).
Status check_new_name(std::string_view name, PathStyle style);

// Whether two sibling names collide: windows ignores case (ordinal, upper-cased), posix
// compares bytes.
bool same_sibling_name(std::string_view a, std::string_view b, PathStyle style);

// --- path pieces shared by the cleanup files -------------------------------------------------
struct PathParts {
  std::string prefix;  // windows: "C:" or "\\server\share"; posix: empty
  bool rooted = false;
  std::vector<std::string> names;
};
PathParts split_path(std::string_view normalized, PathStyle style);
// The parent of a normalised path; nullopt for a volume root.
std::optional<std::string> parent_path(std::string_view normalized, PathStyle style);

}  // namespace varnolt::cleanup
