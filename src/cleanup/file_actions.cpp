// Item actions (file_actions.h). The rename prepares the rebuilt index before touching the
// disk, so a failed disk rename only discards it; the write lock spans both, so a reader
// either sees the old names with the old disk or the new names with the new disk.
#include "cleanup/file_actions.h"

#include "cleanup/identity.h"
#include "core/case_fold.h"
#include "core/path_args.h"
#include "platform/desktop.h"
#include "platform/file_ops.h"
#include "platform/no_follow.h"

namespace varnolt::cleanup {

namespace {

// The index of a record inside to_raw()'s arrays: removed entries are left out there.
uint32_t raw_index(uint32_t index, bool folder, const scanner::ScanIndex& scan) {
  // Counts the removed records of the same kind that come before `index`, then subtracts that
  // count to get the position in to_raw()'s arrays. Example: removed files at 1 and 3 and file
  // index 5 give 2 removed, so raw index 3. The cost grows with `index`.
  uint32_t removed = 0;
  for (uint32_t i = 0; i < index; ++i) {
    if (folder ? scan.folder_removed(i) : scan.file_removed(i)) ++removed;
  }
  return index - removed;
}

// Runs the path gate of the open actions in order: the absolute check, the path as written, the
// link walk over every component, then existence. A folder-only path (one with a trailing
// separator) must also name a real directory that is not a link. Returns the normalised path text.
Result<std::string> gate_existing(std::string_view text) {
  VARNOLT_TRY(paths::check_absolute(text));
  VARNOLT_ASSIGN(paths::ItemPath written, paths::item_path(text));
  const std::string& path = written.path;
  VARNOLT_TRY(examine_links(path));
  VARNOLT_ASSIGN(bool exists, platform::entry_exists(path));
  if (!exists) return Error::not_found(path);
  if (written.folder_only) {
    VARNOLT_ASSIGN(platform::EntryInfo info, platform::entry_info(path));
    VARNOLT_TRY(check_folder_only(written, info.is_dir && !info.is_symlink));
  }
  return path;
}

}  // namespace

// Rebuilds the path one component at a time from its prefix and reads each partial path with
// entry_info. A separator goes before every name except the first name of an unrooted path.
// Example: "/a/b" is read as "/a" and then "/a/b".
Status examine_links(const std::string& normalized_path) {
  PathParts parts = split_path(normalized_path, kNativePathStyle);
  std::string component = parts.prefix;
  for (size_t k = 0; k < parts.names.size(); ++k) {
    if (k > 0 || parts.rooted) component += separator(kNativePathStyle);
    component += parts.names[k];
    auto info = platform::entry_info(component);
    // A link-loop failure means a link was met while reading. It becomes the same link refusal,
    // carrying the system's message, rather than being passed on as a plain read failure.
    if (!info && info.error().kind == ErrorKind::kLinkLoop) {
      return Error::access_denied("Refusing to follow link or reparse point: " + info.error().message);
    }
    if (!info) return info.error();
    if (info->is_symlink) return Error::access_denied("Refusing to follow link or reparse point: " + component);
  }
  return {};
}

// Works in three phases: the target and root rules under the registry lock, the recorded kind
// under the index read lock, then the disk checks with no lock held. The SharedIndex copy keeps
// the index usable after the registry lock is released.
Result<GatedItem> item_gate(scanner::ScanState& scans, std::string_view scan_id, std::string_view path,
                            const RuleContext& ctx) {
  GatedItem item;
  paths::ItemPath written;
  scanner::SharedIndex index;
  {
    VARNOLT_ASSIGN(auto registry, scans.registry.lock());
    auto it = registry->find(scan_id);
    if (it == registry->end()) return Error::not_found("Unknown scan.");
    auto target = check_target(path, it->second.root_path, ctx);
    if (!target) return Error::not_permitted(target.error().message);
    written = std::move(*target);
    item.path = written.path;
    // No registered scan root may disappear or move under its scan.
    PathParts mine = split_path(item.path, ctx.style);
    for (const auto& [id, entry] : *registry) {
      // Live scans and this scan's own root are always checked; roots of other snapshot-backed
      // scans are skipped.
      if (entry.from_snapshot && id != scan_id) continue;  // a past view; its root may go
      PathParts root = split_path(paths::normalize(entry.root_path, ctx.style), ctx.style);
      auto lower = [&](std::string s) { return ctx.style == PathStyle::kWindows ? lower_utf8(s) : s; };
      // The item matches when its components are a leading run of the root's, so it is the root or
      // a folder above it. Windows compares case-insensitively. Example: root "C:\data\x" refuses
      // "C:\data"; "C:\data\x\y" has more names and goes on.
      bool prefix_same = lower(root.prefix) == lower(mine.prefix) && mine.names.size() <= root.names.size();
      for (size_t k = 0; prefix_same && k < mine.names.size(); ++k) {
        prefix_same = lower(mine.names[k]) == lower(root.names[k]);
      }
      if (prefix_same) return Error::not_permitted("Cannot modify the scanned folder itself");
    }
    // This runs after the root rule, so a root is refused even while its scan is still running.
    if (!it->second.index) return Error::not_permitted("Wait for the scan to finish.");
    index = it->second.index;
  }
  {
    VARNOLT_ASSIGN(auto lock, index->read());
    const scanner::ScanIndex& scan = *lock;
    // Folder records are tried first, and removed records count as absent.
    if (auto f = scan.find_folder(item.path); f && !scan.folder_removed(*f)) {
      item.is_folder = true;
    } else if (auto g = scan.find_file(item.path); g && !scan.file_removed(*g)) {
      item.is_folder = false;
    } else {
      return Error::not_found("Item not found in this scan; rescan first.");
    }
  }
  // The trailing-separator rule uses the recorded kind. After that, the disk must pass the link
  // walk and report the same kind the scan recorded.
  if (Status s = check_folder_only(written, item.is_folder); !s) return Error::not_permitted(s.error().message);
  VARNOLT_TRY(examine_links(item.path));
  VARNOLT_ASSIGN(platform::EntryInfo info, platform::entry_info(item.path));
  if (info.is_dir != item.is_folder) return Error::changed("Item changed type; rescan first.");
  return item;
}

Result<std::string> rename_item(scanner::ScanState& scans, std::string_view scan_id, const GatedItem& item,
                                std::string_view new_name, const RuleContext& ctx) {
  const PathStyle style = ctx.style;
  auto parent = parent_path(item.path, style);
  if (!parent) return Error::not_permitted("Cannot rename a root");
  // Reads the sibling names from disk before any lock is taken. On Windows the comparison ignores
  // case.
  VARNOLT_ASSIGN(std::vector<std::string> siblings, platform::list_names(*parent));
  for (const auto& s : siblings) {
    if (same_sibling_name(s, new_name, style)) return Error::invalid("A sibling with that name already exists");
  }
  std::string destination = *parent;
  // Skips the extra separator when the parent already ends with one, as a root such as "/" does.
  if (destination.back() != separator(style)) destination += separator(style);
  destination += new_name;

  scanner::SharedIndex shared;
  {
    VARNOLT_ASSIGN(auto registry, scans.registry.lock());
    auto it = registry->find(scan_id);
    if (it == registry->end()) return Error::not_found("Unknown scan.");
    if (!it->second.index) return Error::not_permitted("Wait for the scan to finish.");
    // Checked under the registry lock, before the index write lock is taken.
    VARNOLT_TRY(scanner::check_disk_actions_allowed(it->second));
    shared = it->second.index;
  }
  // The write lock is held until return, across the disk rename, so no reader sees names that
  // differ from the disk.
  VARNOLT_ASSIGN(auto lock, shared->write());
  scanner::ScanIndex& scan = *lock;

  // The record to rename: a visible folder of this path, else a visible file.
  bool is_folder = false;
  uint32_t record = 0;
  if (auto f = scan.find_folder(item.path); f && !scan.folder_removed(*f)) {
    is_folder = true;
    record = *f;
  } else if (auto g = scan.find_file(item.path); g && !scan.file_removed(*g)) {
    record = *g;
  } else {
    return Error::not_found("Item not found");
  }
  // The destination must not already be a visible record. Otherwise the rebuilt index would hold
  // two records at one path.
  auto dest_folder = scan.find_folder(destination);
  auto dest_file = scan.find_file(destination);
  if ((dest_folder && !scan.folder_removed(*dest_folder)) || (dest_file && !scan.file_removed(*dest_file))) {
    return Error::changed("The destination is already recorded in this scan; rescan before renaming.");
  }

  // Records hold their parent's index and their own name only, so renaming the one record
  // moves everything below it to the new path.
  scanner::RawScan raw = scan.to_raw();
  // Only the raw copy is renamed and rebuilt here. If a later step fails, `rebuilt` is dropped and
  // `scan` is untouched.
  if (is_folder) {
    raw.rename_folder(raw_index(record, true, scan), new_name);
  } else {
    raw.rename_file(raw_index(record, false, scan), new_name);
  }
  scanner::ScanIndex rebuilt = scanner::ScanIndex::build(std::move(raw));

  // The links are examined again just before holding the item, because the disk may have changed
  // since item_gate ran.
  VARNOLT_TRY(examine_links(item.path));
  // The rename acts in the parent held without following links, never on the path text.
  auto held = platform::hold_item(item.path);
  if (!held) {
    if (held.error().kind == ErrorKind::kLinkLoop) {
      return Error::access_denied("Refusing to follow link or reparse point: " + held.error().message);
    }
    return held.error();
  }
  // An invalid-argument refusal from the own-data rule is reported as not permitted; any other
  // failure kind passes through unchanged.
  if (Status own = check_own_data(*held, ctx); !own) {
    if (own.error().kind != ErrorKind::kInvalidArgument) return own.error();
    return Error::not_permitted(own.error().message);
  }
  // The identity comes from the old index, where `record` is still valid. rename_entry compares it
  // with the held object before it renames.
  const platform::ExpectedItem expected = is_folder ? expected_folder(scan, record) : expected_file(scan, record);
  VARNOLT_TRY(platform::rename_entry(*held, std::string(new_name), expected));
  // The rebuilt index replaces the old one only after the disk rename has succeeded.
  scan = std::move(rebuilt);
  return destination;
}

Status show_properties(const GatedItem& item) { return platform::show_item_properties(item.path); }

Status open_terminal_here(const GatedItem& item) {
  std::string folder = item.path;
  auto info = platform::entry_info(item.path);
  // A file, a link, or an entry that cannot be read falls back to its parent folder. The chosen
  // folder is link-examined before the terminal opens.
  if (!info || !info->is_dir || info->is_symlink) {
    auto parent = parent_path(item.path, kNativePathStyle);
    if (!parent) return Error::invalid("Item has no containing folder");
    folder = *parent;
  }
  VARNOLT_TRY(examine_links(folder));
  return platform::open_terminal(folder);
}

Result<bool> parse_clipboard_mode(std::string_view mode) {
  // Matches exactly, so case matters.
  if (mode == "cut") return true;
  if (mode == "copy") return false;
  return Error::invalid("Clipboard mode must be cut or copy");
}

Status check_clipboard_count(size_t count) {
  // Refuses zero items and anything above kMaxClipboardItems.
  if (count < 1 || count > kMaxClipboardItems) return Error::invalid("Select between 1 and 100 items");
  return {};
}

Status clipboard_set_files(const std::vector<GatedItem>& items, bool cut) {
  std::vector<std::string> paths;
  paths.reserve(items.size());
  for (const auto& i : items) paths.push_back(i.path);
  return platform::set_clipboard_files(paths, cut);
}

Status open_path(std::string_view path) {
  VARNOLT_ASSIGN(std::string p, gate_existing(path));
  return platform::open_with_default_handler(p);
}

Status reveal_in_file_manager(std::string_view path) {
  VARNOLT_ASSIGN(std::string p, gate_existing(path));
  return platform::reveal_item(p);
}

Status open_containing_folder(std::string_view path) {
  VARNOLT_TRY(paths::check_absolute(path));
  VARNOLT_ASSIGN(paths::ItemPath written, paths::item_path(path));
  // A folder-only path is fully gated first. Otherwise only the parent is gated, so the item
  // itself need not exist. Example: "/a/b.txt" reveals "/a".
  if (written.folder_only) VARNOLT_TRY(gate_existing(path));  // "a.txt/" names no folder to reveal
  auto parent = parent_path(written.path, kNativePathStyle);
  // A path with no parent, such as a root, is gated and revealed itself.
  VARNOLT_ASSIGN(std::string p, gate_existing(parent ? *parent : written.path));
  return platform::reveal_item(p);
}

}  // namespace varnolt::cleanup
