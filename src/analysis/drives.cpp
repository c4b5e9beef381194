// Drives from the mount table (or, with Windows paths, the drive letters of drive_letters.cpp)
// and the per-mount storage breakdown. Parsing and selection
// are pure; the system is reached only through DriveSources and the platform calls of the
// breakdown, each of which looks at one folder level or one metadata record.
#include "analysis/drives.h"

#include <algorithm>
#include <set>

#include "core/text.h"
#include "core/units.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/trash.h"

namespace varnolt::analysis {

namespace {

// Splits the options at commas and compares each token whole: "ro,relatime" holds "ro", while
// "rw,noatime" and "rox" do not. The loop runs while i <= size so that the last token, which has
// no comma after it, is still compared; i then passes the end and the loop stops.
bool has_option(std::string_view options, std::string_view name) {
  size_t i = 0;
  while (i <= options.size()) {
    size_t j = options.find(',', i);
    if (j == std::string_view::npos) j = options.size();
    if (options.substr(i, j - i) == name) return true;
    i = j + 1;
  }
  return false;
}

// Matches whole path components: "/run/user" and "/run" are under "/run", but "/runtime" is not,
// because the next character must be '/'. With top "/" this test would need a second slash, which
// is why mount_of handles "/" separately.
bool under(std::string_view path, std::string_view top) {
  return path == top || (path.size() > top.size() && path.substr(0, top.size()) == top && path[top.size()] == '/');
}

bool is_ram_fs(std::string_view t) { return t == "tmpfs" || t == "ramfs"; }

const std::string kTrashDescription = "Files and folders moved to the Trash on this file system.";

}  // namespace

std::string_view drive_kind_text(DriveKind k) {
  switch (k) {
    case DriveKind::kRemovable: return "removable";
    case DriveKind::kFixed: return "fixed";
    case DriveKind::kNetwork: return "network";
    case DriveKind::kOptical: return "optical";
    case DriveKind::kRamdisk: return "ramdisk";
    case DriveKind::kUnknown: return "unknown";
  }
  return "unknown";
}

bool is_network_fs(std::string_view t) {
  static const std::set<std::string_view> kTypes = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "9p", "afs", "ceph", "glusterfs", "lustre", "davfs",
      "ncpfs", "virtiofs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse", "fuse.glusterfs",
      "fuse.cephfs", "fuse.davfs2", "fuse.smbnetfs", "fuse.curlftpfs", "fuse.ftpfs", "fuse.httpfs2"};
  return kTypes.count(t) > 0;
}

std::vector<DriveCandidate> select_drives(const std::vector<MountEntry>& mounts,
                                          const std::function<bool(uint32_t, uint32_t)>& removable) {
  // The last mount on a mount point is the one in use.
  std::map<std::string, const MountEntry*> top;
  // Later entries overwrite earlier ones for the same mount point, so the last listed mount wins.
  // The map also visits mount points in sorted order.
  for (const MountEntry& m : mounts) top[m.mount_point] = &m;
  // Devices with a whole-file-system mount somewhere: their subtree mounts are bind mounts.
  std::set<std::pair<uint32_t, uint32_t>> whole;
  for (const auto& [point, m] : top) {
    if (m->root == "/") whole.insert({m->major, m->minor});
  }
  std::vector<DriveCandidate> out;
  for (const auto& [point, m] : top) {
    const bool system_tree = under(point, "/proc") || under(point, "/sys") || under(point, "/dev");
    const bool block = m->source.rfind("/dev/", 0) == 0;
    DriveCandidate c{*m, DriveKind::kUnknown};
    // The root mount is checked before anything else, so it is kept whatever its type; only its
    // kind depends on the file system.
    if (point == "/") {
      c.kind = is_network_fs(m->fs_type) ? DriveKind::kNetwork
               : is_ram_fs(m->fs_type)   ? DriveKind::kRamdisk
                                         : DriveKind::kFixed;
    } else if (system_tree) {
      continue;
    } else if (is_network_fs(m->fs_type)) {
      c.kind = DriveKind::kNetwork;
    } else if (is_ram_fs(m->fs_type)) {
      // tmpfs under /run is left out. Under /dev it never gets this far because system trees were
      // dropped above, and elsewhere (/tmp, for example) it becomes a ramdisk.
      if (under(point, "/run")) continue;
      c.kind = DriveKind::kRamdisk;
    } else if (block) {
      if (m->fs_type == "squashfs") continue;  // package images (snaps), not disks
      // A subtree mount of a device that is also mounted whole counts as a bind mount. With
      // /dev/sda2 at /home (root /) and at /srv/data (root /data), only /home is kept. A subtree
      // mount whose device has no whole mount is kept.
      if (m->root != "/" && whole.count({m->major, m->minor})) continue;
      if (m->fs_type == "iso9660" || m->fs_type == "udf" || m->source.rfind("/dev/sr", 0) == 0) {
        c.kind = DriveKind::kOptical;
      } else {
        c.kind = removable(m->major, m->minor) ? DriveKind::kRemovable : DriveKind::kFixed;
      }
    } else {
      continue;  // pseudo and virtual file systems
    }
    out.push_back(std::move(c));
  }
  // Puts "/" ahead of every other mount point, then orders the rest by byte-wise string
  // comparison.
  std::stable_sort(out.begin(), out.end(), [](const DriveCandidate& a, const DriveCandidate& b) {
    if ((a.mount.mount_point == "/") != (b.mount.mount_point == "/")) return a.mount.mount_point == "/";
    return a.mount.mount_point < b.mount.mount_point;
  });
  return out;
}

// Only a kOk probe touches the sizes, so after a failed or timed-out probe they keep what d
// already held, which is 0 for a new Drive. Read-only is ORed in and never cleared. Total 100 and
// free 30 give used 70.
void apply_space(Drive& d, const platform::SpaceProbe& probe) {
  if (probe.outcome == platform::ProbeOutcome::kOk) {
    d.total_bytes = probe.space.total_bytes;
    d.free_bytes = probe.space.free_bytes;
    d.used_bytes = sat_sub(d.total_bytes, d.free_bytes);
    d.is_read_only = d.is_read_only || probe.space.read_only;
  } else {
    d.is_disconnected = true;
  }
}

// The name takes the first case that applies: a non-empty label found by the mount's source; then,
// for a network mount, the source itself (server:/export at /mnt/nas gives "server:/export
// (/mnt/nas)"); then RAM Disk; then Local Disk. Read-only comes from an exact ro option, plus
// whatever the probe reports.
Drive make_drive(const DriveCandidate& c, const platform::SpaceProbe& probe,
                 const std::map<std::string, std::string>& labels) {
  Drive d;
  d.id = c.mount.mount_point;
  d.path = c.mount.mount_point;
  d.kind = c.kind;
  auto label = labels.find(c.mount.source);
  if (label != labels.end() && !label->second.empty()) {
    d.name = label->second + " (" + d.id + ")";
  } else if (c.kind == DriveKind::kNetwork) {
    d.name = c.mount.source + " (" + d.id + ")";
  } else if (c.kind == DriveKind::kRamdisk) {
    d.name = "RAM Disk (" + d.id + ")";
  } else {
    d.name = "Local Disk (" + d.id + ")";
  }
  d.file_system = c.mount.fs_type.empty() ? "unknown" : c.mount.fs_type;
  d.is_system_drive = d.id == "/";
  d.is_read_only = has_option(c.mount.mount_options, "ro");
  apply_space(d, probe);
  return d;
}

// Starts from the defaults and sets labels and is_folder. is_folder answers true when the metadata
// read fails, so a mount point that cannot be read is still kept as a drive; only an answered
// non-directory makes it false.
DriveSources system_drive_sources() {
  DriveSources s;
  s.labels = [] {
    std::map<std::string, std::string> out;
    for (auto& [device, label] : platform::disk_labels()) out[device] = label;
    return out;
  };
  s.is_folder = [](const std::string& path) {
    platform::EntryStat st;
    return platform::stat_path(path, st) != 0 || st.type == platform::EntryType::kDirectory;
  };
  return s;
}

namespace {

// Candidates that are drives, with file bind mounts (same device, a file as mount point)
// left out; only local block mounts of a subtree are looked at, so no network call is made.
std::vector<DriveCandidate> candidates(const DriveSources& sources) {
  // The bind-mount filter below runs only when is_folder is set; the default DriveSources leaves
  // it empty.
  std::vector<DriveCandidate> out = select_drives(parse_mountinfo(sources.mount_table()), sources.removable);
  if (sources.is_folder) {
    std::erase_if(out, [&](const DriveCandidate& c) {
      // Only local block-device mounts of a subtree have their mount point read, so network mounts
      // are never touched here.
      const bool local_subtree = c.mount.root != "/" && c.mount.source.rfind("/dev/", 0) == 0;
      return local_subtree && !sources.is_folder(c.mount.mount_point);
    });
  }
  return out;
}

// Labels keyed by the canonical device, looked up by the mount's source as written.
std::map<std::string, std::string> labels_by_source(const DriveSources& sources,
                                                    const std::vector<DriveCandidate>& cands) {
  // labels() is called once, and an empty result skips all lookups. Each /dev source is looked up
  // first as written, then in the platform's canonical device form. A hit is stored under the
  // source as written so that make_drive can find it.
  std::map<std::string, std::string> by_device = sources.labels();
  std::map<std::string, std::string> out;
  if (by_device.empty()) return out;
  for (const DriveCandidate& c : cands) {
    if (c.mount.source.rfind("/dev/", 0) != 0) continue;
    auto it = by_device.find(c.mount.source);
    if (it == by_device.end()) it = by_device.find(platform::canonical_device(c.mount.source));
    if (it != by_device.end()) out[c.mount.source] = it->second;
  }
  return out;
}

}  // namespace

namespace {

std::vector<Drive> list_drive_letters(const DriveSources& sources) {
  const std::vector<platform::LogicalDrive> letters = sources.logical_drives();
  std::vector<std::string> roots;
  for (const platform::LogicalDrive& d : letters) roots.push_back(d.root);
  std::vector<platform::SpaceProbe> probes = sources.probe(roots);
  // Resizing keeps letters[i] paired with probes[i] even when the probe returns a different count:
  // missing entries are default-constructed and extra ones are dropped.
  probes.resize(letters.size());
  const std::optional<std::string> system = sources.system_drive();
  std::vector<Drive> out;
  for (size_t i = 0; i < letters.size(); ++i) out.push_back(make_letter_drive(letters[i], probes[i], system));
  // Sorts by id, so C: comes before D: whatever order the platform listed the letters in.
  std::stable_sort(out.begin(), out.end(), [](const Drive& a, const Drive& b) { return a.id < b.id; });
  return out;
}

Result<StorageBreakdown> drive_letter_breakdown(const std::optional<std::string>& drive_id,
                                                const DriveSources& sources) {
  const std::optional<std::string> system = sources.system_drive();
  VARNOLT_ASSIGN(std::string id, drive_letter_of(drive_id, system));
  const std::string root = id + "\\";
  std::vector<platform::SpaceProbe> probes = sources.probe({root});
  probes.resize(1);
  StorageBreakdown out;
  out.drive_id = id;
  out.drive_path = root;
  out.measured_at_ms = now_ms();
  // When the probe fails, both totals stay 0, but the items are still gathered.
  if (probes[0].outcome == platform::ProbeOutcome::kOk) {
    out.total_drive_bytes = probes[0].space.total_bytes;
    out.free_drive_bytes = probes[0].space.free_bytes;
  }
  out.items = letter_breakdown_items(root, system && ascii_iequal(*system, id), sources.inspect);
  out.notes = {
      "All breakdown inspections are read-only. Varnolt never deletes system-protected files or alters "
      "Windows configurations."};
  return out;
}

}  // namespace

std::vector<Drive> list_drives(const DriveSources& sources) {
  // Windows-style sources never read the mount table. The other path keeps select_drives order,
  // because candidates only removes entries.
  if (sources.style == PathStyle::kWindows) return list_drive_letters(sources);
  const std::vector<DriveCandidate> cands = candidates(sources);
  std::vector<std::string> points;
  for (const DriveCandidate& c : cands) points.push_back(c.mount.mount_point);
  std::vector<platform::SpaceProbe> probes = sources.probe(points);
  probes.resize(cands.size());
  const auto labels = labels_by_source(sources, cands);
  std::vector<Drive> out;
  for (size_t i = 0; i < cands.size(); ++i) out.push_back(make_drive(cands[i], probes[i], labels));
  return out;
}

std::string normalise_drive_id(std::string_view text) {
  // Separators are trimmed only while more than one character is left, so "/" stays, "//" becomes
  // "/", and " /mnt/usb/ " becomes "/mnt/usb".
  text = trim(text);
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
  if (text.empty()) return "/";
  return std::string(text);
}

std::optional<std::string> mount_of(std::string_view path, const std::vector<std::string>& mount_points) {
  std::optional<std::string> best;
  for (const std::string& m : mount_points) {
    // "/" holds any absolute path, and the other mount points use under. For "/home/a/x" with "/"
    // and "/home", the longer "/home" wins. A relative path matches nothing, and on equal lengths
    // the first one listed stays.
    const bool holds = m == "/" ? !path.empty() && path[0] == '/' : under(path, m);
    if (holds && (!best || m.size() > best->size())) best = m;
  }
  return best;
}

namespace {

constexpr uint64_t kTrashWalkCap = 200000;

// Sums the files subfolder of each Trash candidate. A candidate whose files subfolder does not
// exist is skipped; any other listing error makes the whole item inaccessible and names that
// folder. If no candidate is found, the item is measured with 0, shows the empty text, and keeps
// the path at the first candidate.
BreakdownItem trash_item(const BreakdownContext& ctx) {
  BreakdownItem it;
  it.id = "recycle-bin";
  it.name = "Trash";
  it.category = Category::kOther;
  it.is_system_protected = false;
  it.path = ctx.trash_folders.empty() ? std::optional<std::string>() : ctx.trash_folders.front();
  // Returns a copy of it with the sizes cleared, so whatever was summed before the failure is not
  // reported.
  auto fail = [&](const std::string& why) {
    it.status = "inaccessible";
    it.size_bytes.reset();
    it.item_count.reset();
    it.description = "Trash storage on this file system.";
    it.actionable_explanation = "Could not read the Trash: " + why;
    return it;
  };
  // An unresponsive file system is reported without touching its folders.
  if (!ctx.reachable) return fail("the file system did not respond.");
  uint64_t size = 0, count = 0;
  bool found = false;
  for (const std::string& trash : ctx.trash_folders) {
    auto entries = platform::list_folder(trash + "/files");
    if (!entries.ok()) {
      if (entries.error().kind == ErrorKind::kNotFound) continue;
      it.path = trash;
      return fail(display_text(entries.error()));
    }
    if (!found) it.path = trash;
    found = true;
    const auto cached = platform::trash_directory_sizes(trash);
    // Each top-level entry counts once. A file adds its listed length and a link adds 0. A folder
    // adds the cached size stored under its name; otherwise it adds a tree_size walk capped at
    // kTrashWalkCap, or nothing when that walk fails.
    for (const platform::ListedEntry& e : *entries) {
      ++count;
      if (!e.is_dir) {
        size = sat_add(size, e.is_symlink ? 0 : e.size_bytes);
      } else if (auto c = cached.find(e.name); c != cached.end()) {
        size = sat_add(size, c->second);
      } else {
        auto walked = platform::tree_size(trash + "/files/" + e.name, kTrashWalkCap);
        if (walked.ok()) size = sat_add(size, *walked);
      }
    }
  }
  it.status = "measured";
  it.size_bytes = size;
  it.item_count = count;
  it.description = kTrashDescription;
  it.actionable_explanation =
      size > 0 ? "Contains " + std::to_string(count) +
                     " deleted item(s) using space. Can be emptied from the file manager's Trash."
               : "Trash is currently empty on this volume.";
  return it;
}

// The first folder that either reads or is refused decides the result, and both cases keep the
// status inaccessible because snapshot sizes are not measured. Other errors move on to the next
// folder. When no folder decides, the item is not-configured with the path left at the first
// folder.
BreakdownItem snapshot_item(const BreakdownContext& ctx) {
  BreakdownItem it;
  it.id = "system-restore-vss";
  it.name = "Snapshots (Snapper / Timeshift)";
  it.category = Category::kSystem;
  it.is_system_protected = true;
  const std::vector<std::string> folders = platform::snapshot_folders(ctx.mount_point);
  it.path = folders.front();
  it.status = "inaccessible";
  it.description = "Snapper or Timeshift snapshots kept on this file system.";
  if (!ctx.reachable) {
    it.actionable_explanation = "The file system did not respond, so its snapshots were not inspected.";
    return it;
  }
  for (const std::string& f : folders) {
    platform::EntryStat st;
    const int err = platform::stat_path(f, st);
    if (err == 0) {
      it.path = f;
      it.actionable_explanation =
          "Snapshots share space with live files, so a folder scan cannot measure them. Review and remove them "
          "with 'snapper list' / 'snapper delete' or the Timeshift window (requires root).";
      return it;
    }
    if (platform::is_access_error(err)) {
      it.path = f;
      it.actionable_explanation =
          "Access denied by file permissions (requires root). Managed with Snapper or Timeshift.";
      return it;
    }
  }
  it.status = "not-configured";
  it.description = "No Snapper or Timeshift snapshot folder is present on this file system.";
  it.actionable_explanation = "Snapshots are not configured for this file system.";
  return it;
}

BreakdownItem hibernation_item() {
  BreakdownItem it;
  it.id = "hibernation-file";
  it.name = "Hibernation";
  it.category = Category::kSystem;
  it.status = "unsupported";
  it.description = "Linux has no separate hibernation file: a hibernating system writes memory into swap space.";
  it.actionable_explanation = "The space hibernation needs is part of the swap listed here.";
  it.is_system_protected = true;
  return it;
}

BreakdownItem swap_item(const BreakdownContext& ctx) {
  BreakdownItem it;
  it.id = "virtual-memory";
  it.name = "Swap Files";
  it.category = Category::kSystem;
  it.is_system_protected = true;
  if (ctx.swap_files.empty()) {
    it.status = "not-configured";
    it.size_bytes = 0;
    it.item_count = 0;
    it.description = "No active swap file on this file system.";
    it.actionable_explanation = "Swap is either disabled, on a swap partition, or on another file system.";
    return it;
  }
  uint64_t size = 0;
  for (const SwapFile& s : ctx.swap_files) {
    platform::EntryStat st;
    const bool read = ctx.reachable && platform::stat_path(s.path, st) == 0;
    // A successful read uses allocated_bytes as it is. When the file system is unreachable or the
    // read fails, the size the swap table reports is used instead.
    size = sat_add(size, read ? st.allocated_bytes : s.size_bytes);
  }
  it.path = ctx.swap_files.front().path;
  it.status = "measured";
  it.size_bytes = size;
  // Counts every swap file on this mount, including those whose metadata could not be read.
  it.item_count = ctx.swap_files.size();
  it.description = "Swap files the kernel uses as virtual memory.";
  it.actionable_explanation =
      "Managed by the system. Change them with swapon/swapoff and /etc/fstab (requires root).";
  return it;
}

}  // namespace

// Trash, snapshots, hibernation and swap are always present. The temporary-folder item is added
// only for the system drive and only when temp_folders_item returns one; the Linux cards follow
// when linux_cards is set.
std::vector<BreakdownItem> breakdown_items(const BreakdownContext& ctx) {
  std::vector<BreakdownItem> items;
  items.push_back(trash_item(ctx));
  items.push_back(snapshot_item(ctx));
  items.push_back(hibernation_item());
  items.push_back(swap_item(ctx));
  if (ctx.is_system_drive) {
    if (auto t = temp_folders_item(ctx)) items.push_back(std::move(*t));
  }
  if (ctx.linux_cards) {
    for (BreakdownItem& card : linux_card_items(ctx)) items.push_back(std::move(card));
  }
  return items;
}

Result<StorageBreakdown> storage_breakdown(const std::optional<std::string>& drive_id, const DriveSources& sources) {
  if (sources.style == PathStyle::kWindows) return drive_letter_breakdown(drive_id, sources);
  // An absent driveId normalises to "/", and the result must equal a candidate's mount point
  // exactly. So /mnt/usb/ matches /mnt/usb, but a path below a mount point fails.
  const std::string id = normalise_drive_id(drive_id ? std::string_view(*drive_id) : std::string_view());
  const std::vector<DriveCandidate> cands = candidates(sources);
  auto it = std::find_if(cands.begin(), cands.end(), [&](const DriveCandidate& c) { return c.mount.mount_point == id; });
  if (it == cands.end()) return Error::invalid(kBadDriveIdText);
  std::vector<platform::SpaceProbe> probes = sources.probe({id});
  probes.resize(1);
  // No labels are passed, because only the system, disconnected and space fields of this Drive are
  // read below.
  const Drive drive = make_drive(*it, probes[0], {});

  std::vector<std::string> points;
  for (const DriveCandidate& c : cands) points.push_back(c.mount.mount_point);
  BreakdownContext ctx;
  ctx.mount_point = id;
  ctx.is_system_drive = drive.is_system_drive;
  ctx.reachable = !drive.is_disconnected;
  // Trash folders, and the swap files below, are kept only when mount_of over all candidate mount
  // points places them on this mount; a path on a deeper mount belongs to that mount instead.
  ctx.trash_folders =
      platform::trash_folders_of_mount(id, [&](const std::string& path) { return mount_of(path, points) == id; });
  for (SwapFile& s : parse_swaps(platform::read_swap_table())) {
    if (mount_of(s.path, points) == id) ctx.swap_files.push_back(std::move(s));
  }
  if (ctx.is_system_drive) ctx.temp_folders = {"/tmp", "/var/tmp"};
  ctx.linux_cards = true;
  // The lambda holds references to points and id, which live only until this function returns;
  // breakdown_items uses ctx below, before that happens.
  ctx.on_this_mount = [&points, &id](const std::string& path) { return mount_of(path, points) == id; };

  StorageBreakdown out;
  out.drive_id = id;
  out.drive_path = id;
  out.measured_at_ms = now_ms();
  out.total_drive_bytes = drive.total_bytes;
  out.free_drive_bytes = drive.free_bytes;
  out.items = breakdown_items(ctx);
  out.notes = {"All breakdown inspections are read-only. Varnolt never deletes system-protected files or alters "
               "system configurations."};
  return out;
}

}  // namespace varnolt::analysis
