// Drive letters and their breakdown from fake system answers: the logical-drive list, the
// space probe, the Recycle Bin query, metadata reads at the root and one folder listing.
#include <gtest/gtest.h>

#include <map>

#include "analysis/drives.h"

namespace varnolt::analysis {
namespace {

using platform::LogicalDrive;
using platform::LogicalDriveType;
using platform::ProbeOutcome;
using platform::SpaceProbe;

// A regular-file stat with a given length and allocated size, as the breakdown's root checks read
// it.
platform::EntryStat file_of(uint64_t size, uint64_t allocated) {
  platform::EntryStat st;
  st.type = platform::EntryType::kRegular;
  st.size_bytes = size;
  st.allocated_bytes = allocated;
  return st;
}

// A volume whose root entries answer from a table; names not in it are not found.
struct FakeVolume {
  // Defaults: an empty Recycle Bin, no root entries and a failing temp listing.
  Result<platform::BinUsage> bin = platform::BinUsage{};
  std::map<std::string, Result<platform::EntryStat>> entries;
  Result<std::vector<platform::ListedEntry>> temp = Error::not_found("C:\\Windows\\Temp");
  // Every call in the order made, bin queries prefixed with bin and listings with list, so a test
  // can check exactly what was looked at.
  std::vector<std::string> asked;

  // The callbacks capture this, so the FakeVolume must outlive the inspector, and field changes
  // made after this call still show in later answers.
  VolumeInspector inspector() {
    VolumeInspector v;
    v.recycle_bin = [this](const std::string& root) {
      asked.push_back("bin " + root);
      return bin;
    };
    v.stat = [this](const std::string& path) -> Result<platform::EntryStat> {
      asked.push_back(path);
      auto it = entries.find(path);
      // Any path missing from the table answers not found, as an absent file would.
      return it == entries.end() ? Result<platform::EntryStat>(Error::not_found(path)) : it->second;
    };
    v.list = [this](const std::string& path) {
      asked.push_back("list " + path);
      return temp;
    };
    return v;
  }
};

// Windows drive sources from fixed answers: the letter list and system drive as given, and a probe
// that records each root and answers 1000 bytes total and 400 free, except a timeout for N:\, with
// the third space field set only for E:\.
DriveSources letter_sources(std::vector<LogicalDrive> letters, std::optional<std::string> system,
                            std::vector<std::string>* probed) {
  DriveSources s;
  s.style = PathStyle::kWindows;
  s.logical_drives = [letters] { return letters; };
  s.system_drive = [system] { return system; };
  s.probe = [probed](const std::vector<std::string>& roots) {
    std::vector<SpaceProbe> out;
    for (const std::string& r : roots) {
      if (probed) probed->push_back(r);
      const bool dead = r == "N:\\";
      out.push_back({dead ? ProbeOutcome::kTimedOut : ProbeOutcome::kOk, {1000, 400, r == "E:\\"}});
    }
    return out;
  };
  // Fails the test if reached, since drive letters must not come from a mount table.
  s.mount_table = [] {
    ADD_FAILURE() << "drive letters do not come from a mount table";
    return std::string();
  };
  return s;
}

TEST(DriveLetters, RecordsFromVolumeAndSpaceAnswers) {
  // Each entry gives root, type, label, file system, remote path and three flags; D: is read-only
  // through its first flag, while E: has only its last flag set, so its expected read-only answer
  // comes from the probe.
  std::vector<LogicalDrive> letters = {
      {"A:\\", LogicalDriveType::kRemovable, "", "", "", false, false, false},  // no medium: no answer
      {"C:\\", LogicalDriveType::kFixed, "", "NTFS", "", false, true, true},
      {"D:\\", LogicalDriveType::kFixed, "Data (new)", "exFAT", "", true, false, true},
      {"E:\\", LogicalDriveType::kOptical, "DVD", "", "", false, false, true},
      {"N:\\", LogicalDriveType::kNetwork, "", "", "\\\\srv\\gone", false, false, false},
      {"R:\\", LogicalDriveType::kRamdisk, "", "FAT32", "", false, false, true},
      {"X:\\", LogicalDriveType::kUnknown, "Other", "NTFS", "", false, false, true},
  };
  std::vector<std::string> probed;
  const auto drives = list_drives(letter_sources(letters, "c:", &probed));
  // Every letter is probed once in list order, including A: with no medium and the unreachable N:.
  EXPECT_EQ(probed, (std::vector<std::string>{"A:\\", "C:\\", "D:\\", "E:\\", "N:\\", "R:\\", "X:\\"}));
  // Names are the label then the letter in parentheses, or Local Disk when the label is empty; an
  // empty file system reads unknown; used is total minus free, 1000 − 400 = 600; N:'s timed-out
  // probe gives zero sizes and marks it disconnected; C: is the system drive because the given c:
  // matches in any case.
  struct Want {
    const char* id;
    const char* name;
    const char* kind;
    const char* fs;
    bool system, read_only, disconnected;
    uint64_t total, used;
  } want[] = {
      {"A:", "Local Disk (A:)", "removable", "unknown", false, false, true, 1000, 600},
      {"C:", "Local Disk (C:)", "fixed", "NTFS", true, false, false, 1000, 600},
      {"D:", "Data (new) (D:)", "fixed", "exFAT", false, true, false, 1000, 600},
      {"E:", "DVD (E:)", "optical", "unknown", false, true, false, 1000, 600},
      {"N:", "Local Disk (N:)", "network", "unknown", false, false, true, 0, 0},
      {"R:", "Local Disk (R:)", "ramdisk", "FAT32", false, false, false, 1000, 600},
      {"X:", "Other (X:)", "unknown", "NTFS", false, false, false, 1000, 600},
  };
  ASSERT_EQ(drives.size(), std::size(want));
  for (size_t i = 0; i < drives.size(); ++i) {
    const Drive& d = drives[i];
    const Want& w = want[i];
    SCOPED_TRACE(w.id);
    EXPECT_EQ(d.id, w.id);
    EXPECT_EQ(d.path, std::string(w.id) + "\\");
    EXPECT_EQ(d.name, w.name);
    EXPECT_EQ(drive_kind_text(d.kind), w.kind);
    EXPECT_EQ(d.file_system, w.fs);
    EXPECT_EQ(d.is_system_drive, w.system);
    EXPECT_EQ(d.is_read_only, w.read_only);
    EXPECT_EQ(d.is_disconnected, w.disconnected);
    EXPECT_EQ(d.total_bytes, w.total);
    // Free is 400 wherever the probe answered, and zero for the timed-out drive.
    EXPECT_EQ(d.free_bytes, w.total == 0 ? 0u : 400u);
    EXPECT_EQ(d.used_bytes, w.used);
  }
  // Without %SystemDrive% no drive is the system drive.
  for (const Drive& d : list_drives(letter_sources(letters, std::nullopt, nullptr))) EXPECT_FALSE(d.is_system_drive);
}

// drive_letter_of trims spaces and trailing slashes of either kind and upper-cases the letter. It
// falls back to the system drive when the id is absent or blank, and to C: when that is unset too.
// Anything but one ASCII letter and a colon is refused, including a bad system drive used as
// fallback.
TEST(DriveLetters, DriveIdsAndTheirRefusal) {
  struct Case {
    std::optional<std::string> id;
    std::optional<std::string> system;
    const char* want;  // nullptr: refused
  } cases[] = {
      {" d:\\\\ ", "C:", "D:"},       {"c:/", "C:", "C:"},
      {"Z:", std::nullopt, "Z:"},     {std::nullopt, "d:", "D:"},
      {"  ", "e:\\", "E:"},           {std::nullopt, std::nullopt, "C:"},
      {"", std::nullopt, "C:"},       {"CD", "C:", nullptr},
      {"C:\\Windows", "C:", nullptr}, {"C", "C:", nullptr},
      {"1:", "C:", nullptr},          {"\xc3\xa9:", "C:", nullptr},
      {"C :", "C:", nullptr},         {"\\\\srv\\share", "C:", nullptr},
      {std::nullopt, "SYS", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.value_or("(absent)") + " / " + c.system.value_or("(unset)"));
    auto r = drive_letter_of(c.id, c.system);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument);
      EXPECT_EQ(r.error().message, "driveId must be a drive letter such as C:.");
    }
  }
}

// Returns a shared empty item after recording a failure, so the checks that follow run on it
// instead of stopping.
const BreakdownItem& find_item(const std::vector<BreakdownItem>& items, const std::string& id) {
  for (const auto& i : items) {
    if (i.id == id) return i;
  }
  static BreakdownItem none;
  ADD_FAILURE() << "no item " << id;
  return none;
}

// A system drive where every lookup answers; the five items come back in a fixed order with temp
// last.
TEST(DriveLetters, BreakdownOfAFullSystemDrive) {
  FakeVolume v;
  v.bin = platform::BinUsage{300, 2};
  v.entries.emplace("C:\\System Volume Information", file_of(0, 0));
  v.entries.emplace("C:\\hiberfil.sys", file_of(6000, 4096));
  v.entries.emplace("C:\\pagefile.sys", file_of(1000, 0));  // no allocation answer: its length
  v.entries.emplace("C:\\swapfile.sys", file_of(16, 4096));
  v.temp = std::vector<platform::ListedEntry>{
      {"a.log", false, false, 10}, {"sub", true, false, 4096}, {"link", false, true, 99}, {"b.tmp", false, false, 5}};
  const auto items = letter_breakdown_items("C:\\", true, v.inspector());
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"recycle-bin", "system-restore-vss", "hibernation-file", "virtual-memory",
                                           "system-temp"}));

  const auto& bin = find_item(items, "recycle-bin");
  EXPECT_EQ(bin.status, "measured");
  EXPECT_EQ(bin.path, "C:\\$Recycle.Bin");
  EXPECT_EQ(bin.size_bytes, 300u);
  EXPECT_EQ(bin.item_count, 2u);
  EXPECT_EQ(bin.actionable_explanation,
            "Contains 2 deleted item(s) using space. Can be emptied from the Desktop Recycle Bin or Windows Storage "
            "Settings.");
  // System Volume Information answers its stat here, yet the item stays inaccessible with no size
  // and is marked system-protected.
  const auto& restore = find_item(items, "system-restore-vss");
  EXPECT_EQ(restore.status, "inaccessible");
  EXPECT_FALSE(restore.size_bytes.has_value());
  EXPECT_TRUE(restore.is_system_protected);
  EXPECT_EQ(restore.actionable_explanation.rfind("Windows restricts access to the SYSTEM account.", 0), 0u);
  const auto& hiber = find_item(items, "hibernation-file");
  EXPECT_EQ(hiber.status, "measured");
  EXPECT_EQ(hiber.size_bytes, 4096u);  // on disk, not its length
  EXPECT_EQ(hiber.item_count, 1u);
  // The page file has no allocation, so its length 1000 counts, added to the swap file's allocated
  // 4096 for 5096; both file names appear because the swap file was found.
  const auto& vm = find_item(items, "virtual-memory");
  EXPECT_EQ(vm.name, "Virtual Memory (pagefile.sys / swapfile.sys)");
  EXPECT_EQ(vm.size_bytes, 1000u + 4096u);
  EXPECT_EQ(vm.item_count, 1u);
  EXPECT_EQ(vm.path, "C:\\pagefile.sys");
  // Only the plain files are summed, 10 + 5 = 15; the subfolder's 4096 and the link's 99 are left
  // out.
  const auto& temp = find_item(items, "system-temp");
  EXPECT_EQ(temp.name, "System Temporary Files (C:\\Windows\\Temp)");
  EXPECT_EQ(temp.path, "C:\\Windows\\Temp");
  EXPECT_EQ(temp.item_count, 2u);  // the folder and the link are not counted
  EXPECT_EQ(temp.size_bytes, 15u);
  EXPECT_EQ(temp.category, Category::kCache);
  // Nothing but the fixed names at the root and one listing is looked at.
  EXPECT_EQ(v.asked, (std::vector<std::string>{"bin C:\\", "C:\\System Volume Information", "C:\\hiberfil.sys",
                                               "C:\\pagefile.sys", "C:\\swapfile.sys", "list C:\\Windows\\Temp"}));
}

// Each case sets the bin answer and root entries on drive D:; the temp listing keeps its default
// failure, and all three expect four items, so the temp item is missing both on a non-system drive
// and, in the second case, when its listing fails.
TEST(DriveLetters, BreakdownWhenInspectionsFail) {
  struct Case {
    const char* name;
    Result<platform::BinUsage> bin;
    std::map<std::string, Result<platform::EntryStat>> entries;
    bool system_drive;
    // Expected: bin status / explanation, restore status / explanation start, hibernation
    // status / explanation, virtual-memory name / status / size / count, item count.
    const char* bin_status;
    const char* bin_text;
    const char* restore_status;
    const char* restore_text;
    const char* hiber_status;
    const char* hiber_text;
    const char* vm_name;
    const char* vm_status;
    uint64_t vm_size, vm_count;
    size_t items;
  };
  // In the first case a failed bin query is reported with its message after a fixed prefix, a
  // denied System Volume Information and a failed hiberfil.sys are inaccessible, and with neither
  // page nor swap file virtual memory is not-configured at zero. In the second, one zero-byte item
  // still counts as an empty bin, a missing System Volume Information means restore is off, and a
  // present swap file, even an empty one, adds its name and makes virtual memory measured.
  const Case cases[] = {
      {"all failing",
       Error::io("D:\\", "SHQueryRecycleBinW failed with code -2147024893"),
       {{"D:\\System Volume Information", Error::access_denied("D:\\System Volume Information")},
        {"D:\\hiberfil.sys", Error::io("D:\\hiberfil.sys", "The device is not ready")}},
       false,
       "inaccessible",
       "Could not query Recycle Bin API: SHQueryRecycleBinW failed with code -2147024893",
       "inaccessible",
       "Access denied by Windows security permissions (requires elevated Administrator/SYSTEM). Managed in Windows "
       "System Protection.",
       "inaccessible",
       "File system check returned: ",
       "Virtual Memory (pagefile.sys)",
       "not-configured",
       0,
       0,
       4},
      {"one empty file in the bin, only a swap file, temp unlistable",
       platform::BinUsage{0, 1},
       {{"D:\\swapfile.sys", file_of(0, 0)}, {"D:\\hiberfil.sys", Error::access_denied("D:\\hiberfil.sys")}},
       true,
       "measured",
       "Recycle Bin is currently empty on this volume.",
       "not-configured",
       "System Restore is not enabled on this volume.",
       "inaccessible",
       "File system check returned: ",
       "Virtual Memory (pagefile.sys / swapfile.sys)",
       "measured",
       0,
       0,
       4},
      {"nothing present",
       platform::BinUsage{0, 0},
       {},
       false,
       "measured",
       "Recycle Bin is currently empty on this volume.",
       "not-configured",
       "System Restore is not enabled on this volume.",
       "not-configured",
       "No hibernation storage is currently allocated on this drive.",
       "Virtual Memory (pagefile.sys)",
       "not-configured",
       0,
       0,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVolume v;
    v.bin = c.bin;
    v.entries = c.entries;
    const auto items = letter_breakdown_items("D:\\", c.system_drive, v.inspector());
    EXPECT_EQ(items.size(), c.items);
    const auto& bin = find_item(items, "recycle-bin");
    EXPECT_EQ(bin.status, c.bin_status);
    EXPECT_EQ(bin.actionable_explanation, c.bin_text);
    // The bin's size and count are present exactly when it was measured.
    EXPECT_EQ(bin.size_bytes.has_value(), bin.status == "measured");
    EXPECT_EQ(bin.item_count.has_value(), bin.status == "measured");
    const auto& restore = find_item(items, "system-restore-vss");
    EXPECT_EQ(restore.status, c.restore_status);
    EXPECT_EQ(restore.actionable_explanation, c.restore_text);
    EXPECT_EQ(restore.path, "D:\\System Volume Information");
    const auto& hiber = find_item(items, "hibernation-file");
    EXPECT_EQ(hiber.status, c.hiber_status);
    EXPECT_EQ(hiber.actionable_explanation.rfind(c.hiber_text, 0), 0u) << hiber.actionable_explanation;
    // Hibernation keeps a size unless inaccessible, so not-configured reports one too.
    EXPECT_EQ(hiber.size_bytes.has_value(), hiber.status != "inaccessible");
    const auto& vm = find_item(items, "virtual-memory");
    EXPECT_EQ(vm.name, c.vm_name);
    EXPECT_EQ(vm.status, c.vm_status);
    EXPECT_EQ(vm.size_bytes, c.vm_size);
    EXPECT_EQ(vm.item_count, c.vm_count);
    // The virtual-memory path is the page file's even when only the swap file exists.
    EXPECT_EQ(vm.path, "D:\\pagefile.sys");
  }
}

// The breakdown does not need the letter in the drive list, which is empty here; the id is
// normalised as in drive_letter_of and only that root is probed.
TEST(DriveLetters, StorageBreakdownAnswersForTheNamedLetter) {
  std::vector<std::string> probed;
  DriveSources s = letter_sources({}, "c:", &probed);
  FakeVolume v;
  v.temp = std::vector<platform::ListedEntry>{};
  s.inspect = v.inspector();

  auto d = storage_breakdown(std::string(" d:\\\\ "), s);
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_EQ(d->drive_id, "D:");
  EXPECT_EQ(d->drive_path, "D:\\");
  EXPECT_EQ(d->total_drive_bytes, 1000u);
  EXPECT_EQ(d->free_drive_bytes, 400u);
  EXPECT_EQ(d->items.size(), 4u);  // not the system drive
  EXPECT_EQ(d->notes, (std::vector<std::string>{"All breakdown inspections are read-only. Varnolt never deletes "
                                                "system-protected files or alters Windows configurations."}));

  // With no id the system drive C: is used, giving five items because the empty temp listing
  // succeeds.
  auto sys = storage_breakdown(std::nullopt, s);  // %SystemDrive% "c:"
  ASSERT_TRUE(sys.ok());
  EXPECT_EQ(sys->drive_id, "C:");
  EXPECT_EQ(sys->items.size(), 5u);

  auto dead = storage_breakdown(std::string("N:"), s);  // the space query times out
  ASSERT_TRUE(dead.ok());
  EXPECT_EQ(dead->total_drive_bytes, 0u);
  EXPECT_EQ(dead->free_drive_bytes, 0u);
  // One probe per call, in call order.
  EXPECT_EQ(probed, (std::vector<std::string>{"D:\\", "C:\\", "N:\\"}));

  // A path or a bare separator is refused with the same message as drive_letter_of.
  for (const char* bad : {"CD", "C:\\Windows", "/"}) {
    auto r = storage_breakdown(std::string(bad), s);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message, "driveId must be a drive letter such as C:.");
  }
}

}  // namespace
}  // namespace varnolt::analysis
