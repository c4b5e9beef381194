// file_details: the metadata half runs on a helper thread with a deadline (platform
// call_within); the scan half reads the registry under its locks on the calling thread.
#include "analysis/file_details.h"

#include "analysis/drives.h"
#include "core/text.h"

#include "platform/file_info.h"
#include "platform/file_ops.h"
#include "platform/no_follow.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/volumes.h"
#include "scanner/raw_scan.h"

namespace varnolt::analysis {

namespace {

struct LiveMetadata {
  platform::EntryStat stat;
  std::optional<int64_t> accessed_at_ms;
  bool writable = false;
};

// Steps that touch the disk, all through the item's held parent (no link on the way is
// followed, and none can be swapped in between the reads): the item's own metadata, the
// access time (its failure leaves it absent) and the write permission.
Result<LiveMetadata> read_live(const std::string& path) {
  LiveMetadata m;
  if (path == "/") {
    if (int err = platform::stat_path(path, m.stat)) return platform::error_from_errno(err, path);
    m.writable = platform::check_folder_writable(path).ok();
    return m;
  }
  auto item = platform::hold_item(path);
  if (!item) {
    if (item.error().kind == ErrorKind::kLinkLoop) {
      return Error::access_denied("Refusing to follow link or reparse point: " + item.error().message);
    }
    return item.error();
  }
  VARNOLT_ASSIGN(platform::HeldStat st, platform::held_stat(*item));
  m.stat = st.entry;
  if (auto at = platform::access_time(*item); at.ok()) m.accessed_at_ms = *at;
  VARNOLT_ASSIGN(m.writable, platform::writable(*item));
  return m;
}

// A path on a network mount whose server does not answer its space query fails at once,
// sharing the space prober's rule of one outstanding helper per mount: repeated details of
// items on a dead server never pile up threads stuck in the kernel.
Status check_network_mount(const std::string& path) {
  const std::vector<MountEntry> mounts = parse_mountinfo(platform::read_mount_table());
  std::vector<std::string> points;
  for (const MountEntry& m : mounts) points.push_back(m.mount_point);
  const auto holder = mount_of(path, points);
  if (!holder) return {};
  const MountEntry* top = nullptr;
  for (const MountEntry& m : mounts) {
    if (m.mount_point == *holder) top = &m;  // the last mount on a point is the one in use
  }
  if (!top || !is_network_fs(top->fs_type)) return {};
  if (platform::probe_space({*holder}, kSpaceTimeout)[0].outcome == platform::ProbeOutcome::kTimedOut) {
    return Error::io(path, "The file system did not respond.");
  }
  return {};
}

}  // namespace

Result<FileDetails> file_details(scanner::ScanState& scans, const std::string& raw_path,
                                 std::chrono::milliseconds timeout) {
  const std::string path(without_trailing_slashes(raw_path));
  VARNOLT_TRY(check_network_mount(path));
  auto live = platform::call_within<Result<LiveMetadata>>(timeout, [path] { return read_live(path); });
  if (!live) return Error::io(path, "The file system did not respond.");
  if (!live->ok()) return std::move(*live).error();
  const LiveMetadata& m = live->value();

  FileDetails d;
  d.path = path;
  const size_t slash = path.rfind('/');
  d.name = (path == "/" || slash == std::string::npos) ? path : path.substr(slash + 1);
  if (path != "/" && slash != std::string::npos) d.parent_path = slash == 0 ? "/" : path.substr(0, slash);
  d.is_symlink = m.stat.type == platform::EntryType::kSymlink;
  d.is_folder = m.stat.type == platform::EntryType::kDirectory;
  d.created_at_ms = m.stat.created_at_ms;
  d.modified_at_ms = m.stat.modified_at_ms;
  d.accessed_at_ms = m.accessed_at_ms;
  d.is_read_only = !m.writable;

  if (d.is_folder) {
    // The most recent registered scan whose index holds this folder.
    VARNOLT_ASSIGN(auto registry, scans.registry.lock());
    const scanner::ScanEntry* best = nullptr;
    for (const auto& [id, entry] : *registry) {
      if (!entry.index || (best && best->started_at_ms >= entry.started_at_ms)) continue;
      VARNOLT_ASSIGN(auto index, entry.index->read());
      if (index->find_folder(path)) best = &entry;
    }
    if (best) {
      VARNOLT_ASSIGN(auto index, best->index->read());
      const uint32_t folder = *index->find_folder(path);
      if (index->folder(folder).is_junction()) {
        d.is_junction = true;
        d.is_folder = false;  // described like a link: a file of size 0
      } else {
        const scanner::FolderTotals& t = index->totals(folder);
        d.size_bytes = t.size_bytes;
        d.disk_size_bytes = t.disk_size();
        d.file_count = t.file_count;
        d.folder_count = t.folder_count;
      }
    }
  } else {
    const bool plain = m.stat.type == platform::EntryType::kRegular || m.stat.type == platform::EntryType::kOther;
    d.size_bytes = plain ? m.stat.size_bytes : 0;
    d.disk_size_bytes = m.stat.allocated_bytes;
    if (m.stat.type == platform::EntryType::kRegular) d.extension = scanner::extension_of(d.name);
  }
  if (d.is_junction) d.disk_size_bytes.reset();
  d.category = classify(path, d.is_folder);
  return d;
}

}  // namespace varnolt::analysis
