// Drives as drive letters and the breakdown of one drive letter. The system is reached only
// through DriveSources and VolumeInspector: the logical-drive list, the space probe, the
// Recycle Bin query, metadata reads of a few fixed names at the root, and one listing of
// root\Windows\Temp.
#include <algorithm>
#include <mutex>

#include "analysis/drives.h"
#include "core/text.h"
#include "core/units.h"
#include "platform/platform.h"

namespace varnolt::analysis {

namespace {

// Maps the platform's drive type one to one onto DriveKind, so a type the platform cannot tell
// stays kUnknown.
DriveKind kind_of(platform::LogicalDriveType t) {
  switch (t) {
    case platform::LogicalDriveType::kRemovable:
      return DriveKind::kRemovable;
    case platform::LogicalDriveType::kFixed:
      return DriveKind::kFixed;
    case platform::LogicalDriveType::kNetwork:
      return DriveKind::kNetwork;
    case platform::LogicalDriveType::kOptical:
      return DriveKind::kOptical;
    case platform::LogicalDriveType::kRamdisk:
      return DriveKind::kRamdisk;
    case platform::LogicalDriveType::kUnknown:
      return DriveKind::kUnknown;
  }
  return DriveKind::kUnknown;
}

// "C:\" + name, with the Windows separator whatever the build.
std::string at_root(const std::string& root, std::string_view name) {
  return join_path(root, name, PathStyle::kWindows);
}

// Size on disk of a file whose metadata was read: its allocation, else its length.
uint64_t on_disk(const platform::EntryStat& st) { return st.allocated_bytes > 0 ? st.allocated_bytes : st.size_bytes; }

// Makes one Recycle Bin query through inspect.recycle_bin. When it fails, size_bytes and
// item_count stay empty rather than 0, so the item shows no numbers, and the error's message goes
// into the explanation. When it answers, the byte total chooses the text: 5 items of 0 bytes get
// the empty-bin sentence.
BreakdownItem recycle_bin_item(const std::string& root, const VolumeInspector& inspect) {
  BreakdownItem it;
  it.id = "recycle-bin";
  it.name = "Recycle Bin";
  it.category = Category::kOther;
  it.path = at_root(root, "$Recycle.Bin");
  it.is_system_protected = false;
  auto usage = inspect.recycle_bin(root);
  if (!usage.ok()) {
    it.status = "inaccessible";
    it.description = "Windows Recycle Bin storage on this volume.";
    it.actionable_explanation = "Could not query Recycle Bin API: " + usage.error().message;
    return it;
  }
  it.status = "measured";
  it.size_bytes = usage->size_bytes;
  it.item_count = usage->item_count;
  it.description = "User files and folders moved to the Windows Recycle Bin.";
  it.actionable_explanation =
      usage->size_bytes > 0
          ? "Contains " + std::to_string(usage->item_count) +
                " deleted item(s) using space. Can be emptied from the Desktop Recycle Bin or Windows Storage Settings."
          : "Recycle Bin is currently empty on this volume.";
  return it;
}

// Never measures a size; the folder's metadata is read only to choose the text. A successful read
// and an access-denied error both keep the status inaccessible with sizes empty. Any other error,
// such as the folder not existing, makes it not-configured.
BreakdownItem system_restore_item(const std::string& root, const VolumeInspector& inspect) {
  BreakdownItem it;
  it.id = "system-restore-vss";
  it.name = "System Restore & Shadow Copies";
  it.category = Category::kSystem;
  it.path = at_root(root, "System Volume Information");
  it.is_system_protected = true;
  it.status = "inaccessible";
  it.description = "System Restore points, Volume Shadow Copies (VSS), and system catalog databases.";
  auto st = inspect.stat(*it.path);
  if (st.ok()) {
    it.actionable_explanation =
        "Windows restricts access to the SYSTEM account. Shadow copy allocation can be viewed and configured via "
        "System Properties > System Protection or elevated 'vssadmin list shadowstorage'.";
  } else if (st.error().kind == ErrorKind::kAccessDenied) {
    it.actionable_explanation =
        "Access denied by Windows security permissions (requires elevated Administrator/SYSTEM). Managed in Windows "
        "System Protection.";
  } else {
    it.status = "not-configured";
    it.description = "System Volume Information directory is not present or configured on this volume.";
    it.actionable_explanation = "System Restore is not enabled on this volume.";
  }
  return it;
}

// A successful read gives the on-disk size of hiberfil.sys and a count of 1. A missing file is
// not-configured with explicit zeros. Any other error, access denied included, leaves the sizes
// empty and puts the error's display text in the explanation.
BreakdownItem hibernation_file_item(const std::string& root, const VolumeInspector& inspect) {
  BreakdownItem it;
  it.id = "hibernation-file";
  it.name = "Hibernation File (hiberfil.sys)";
  it.category = Category::kSystem;
  it.path = at_root(root, "hiberfil.sys");
  it.is_system_protected = true;
  auto st = inspect.stat(*it.path);
  if (st.ok()) {
    it.status = "measured";
    // Allocation comes first, then length: allocated_bytes 0 with size_bytes 4096 gives 4096, and
    // allocated_bytes 8192 gives 8192 whatever the length.
    it.size_bytes = on_disk(*st);
    it.item_count = 1;
    it.description = "Reserved memory dump file used by Windows Fast Startup and Hibernation.";
    it.actionable_explanation =
        "Protected system file. Size and state can be managed via elevated command prompt using 'powercfg.exe "
        "/hibernate on|off' or 'powercfg /h /type reduced'.";
  } else if (st.error().kind == ErrorKind::kNotFound) {
    it.status = "not-configured";
    it.size_bytes = 0;
    it.item_count = 0;
    it.description = "Windows Hibernation is disabled or not allocated on this volume.";
    it.actionable_explanation = "No hibernation storage is currently allocated on this drive.";
  } else {
    it.status = "inaccessible";
    it.description = "Windows Hibernation file presence could not be determined.";
    it.actionable_explanation = "File system check returned: " + display_text(st.error(), PathStyle::kWindows);
  }
  return it;
}

// Reads the metadata of both pagefile.sys and swapfile.sys at the root and adds the on-disk sizes
// of those that answer. The path always names pagefile.sys, even when only swapfile.sys was found.
BreakdownItem virtual_memory_item(const std::string& root, const VolumeInspector& inspect) {
  BreakdownItem it;
  it.id = "virtual-memory";
  it.category = Category::kSystem;
  it.path = at_root(root, "pagefile.sys");
  it.is_system_protected = true;
  bool any = false;
  uint64_t size = 0;
  for (const char* name : {"pagefile.sys", "swapfile.sys"}) {
    auto st = inspect.stat(at_root(root, name));
    // Any error, access denied as much as not found, counts the file as absent, so two failures
    // give the not-configured item.
    if (!st.ok()) continue;
    any = true;
    size = sat_add(size, on_disk(*st));
  }
  if (!any) {
    it.name = "Virtual Memory (pagefile.sys)";
    it.status = "not-configured";
    it.size_bytes = 0;
    it.item_count = 0;
    it.description = "No active paging file allocated on this specific drive.";
    it.actionable_explanation = "Paging file is either disabled or allocated on another drive.";
    return it;
  }
  it.name = "Virtual Memory (pagefile.sys / swapfile.sys)";
  it.status = "measured";
  it.size_bytes = size;
  // One item stands for the pair: a pagefile of 2048 bytes and a swapfile of 16 give size 2064 and
  // item_count 1. Files found with 0 bytes on disk give item_count 0 while the status is measured.
  it.item_count = size > 0 ? 1 : 0;
  it.description = "Windows virtual memory paging file and modern app swap space.";
  it.actionable_explanation =
      "Managed automatically by Windows memory manager. Configurable in System Properties > Advanced > Performance "
      "Settings > Virtual Memory.";
  return it;
}

// Files directly inside root\Windows\Temp; folders and links (symbolic links, junctions)
// are not counted. Absent when the folder cannot be listed.
std::optional<BreakdownItem> windows_temp_item(const std::string& root, const VolumeInspector& inspect) {
  // The name is joined as one piece with its backslash inside, giving for example C:\Windows\Temp.
  const std::string folder = at_root(root, "Windows\\Temp");
  auto entries = inspect.list(folder);
  // Unlike the other items, a failed listing drops this item altogether, so the system drive then
  // has the same four items as any other.
  if (!entries.ok()) return std::nullopt;
  uint64_t size = 0, count = 0;
  for (const platform::ListedEntry& e : *entries) {
    // Only one level is read, so files inside subfolders are not added. Sizes are lengths from the
    // listing, not the allocations that on_disk prefers.
    if (e.is_dir || e.is_symlink) continue;
    ++count;
    size = sat_add(size, e.size_bytes);
  }
  BreakdownItem it;
  it.id = "system-temp";
  it.name = "System Temporary Files (C:\\Windows\\Temp)";  // the same text whatever the letter
  it.category = Category::kCache;
  it.size_bytes = size;
  it.item_count = count;
  it.status = "measured";
  it.path = folder;
  it.description = "Temporary files created by Windows system services and installers.";
  it.actionable_explanation = "Safe to clean via Windows Disk Cleanup (cleanmgr.exe) or Windows Storage Sense.";
  it.is_system_protected = false;
  return it;
}

}  // namespace

// stat_path reports success as 0 and failure as an errno-style code. A nonzero code becomes an
// Error carrying the path, and the filled record is returned only on 0.
Result<platform::EntryStat> stat_entry(const std::string& path) {
  platform::EntryStat st;
  if (int err = platform::stat_path(path, st); err != 0) return platform::error_from_errno(err, path);
  return st;
}

// The variables are read once, on the first call, and every later call from any thread gets that
// same value, so a change to the environment afterwards is not seen. call_once makes concurrent
// first callers wait for that one read.
std::optional<std::string> system_drive_variable() {
  static std::once_flag once;
  static std::optional<std::string> value;
  std::call_once(once, [] {
    value = platform::env("SystemDrive");
    if (!value) value = platform::env("SYSTEMDRIVE");
  });
  return value;
}

Drive make_letter_drive(const platform::LogicalDrive& d, const platform::SpaceProbe& probe,
                        const std::optional<std::string>& system_drive) {
  Drive out;
  out.path = d.root;
  out.id = d.root.substr(0, std::min<size_t>(2, d.root.size()));
  out.name = (d.answered && !d.label.empty() ? d.label : std::string("Local Disk")) + " (" + out.id + ")";
  out.kind = kind_of(d.type);
  out.file_system = d.answered && !d.file_system.empty() ? d.file_system : "unknown";
  out.is_system_drive = system_drive && ascii_iequal(*system_drive, out.id);
  out.is_read_only = d.answered && d.read_only;
  out.is_disconnected = !d.answered;
  apply_space(out, probe);
  return out;
}

// Picks the text by precedence: a non-blank drive_id, else the system drive value even when it is
// blank, else C:. A blank system drive value therefore fails instead of falling back to C:.
Result<std::string> drive_letter_of(const std::optional<std::string>& drive_id,
                                    const std::optional<std::string>& system_drive) {
  std::string_view text;
  if (drive_id && !trim(*drive_id).empty()) {
    text = *drive_id;
  } else if (system_drive) {
    text = *system_drive;
  } else {
    text = "C:";
  }
  text = trim(text);
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  if (text.size() != 2 || !is_ascii_alpha(text[0]) || text[1] != ':') return Error::invalid(kBadDriveLetterText);
  std::string id(text);
  // Only an ASCII letter reaches here, so subtracting 32 from a lower-case one upper-cases it: 'e'
  // (101) becomes 'E' (69). Upper-case letters are left as they are.
  id[0] = static_cast<char>(id[0] >= 'a' ? id[0] - 32 : id[0]);
  return id;
}

// Each helper reads the system only through inspect. The four fixed items are always present in
// this order, and the temporary-files item can only be appended last, for the system drive.
std::vector<BreakdownItem> letter_breakdown_items(const std::string& root, bool is_system_drive,
                                                  const VolumeInspector& inspect) {
  std::vector<BreakdownItem> items;
  items.push_back(recycle_bin_item(root, inspect));
  items.push_back(system_restore_item(root, inspect));
  items.push_back(hibernation_file_item(root, inspect));
  items.push_back(virtual_memory_item(root, inspect));
  if (is_system_drive) {
    if (auto t = windows_temp_item(root, inspect)) items.push_back(std::move(*t));
  }
  return items;
}

}  // namespace varnolt::analysis
