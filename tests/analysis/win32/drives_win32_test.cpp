// The drive list and the breakdown of the system drive from the real Windows answers (run
// under Wine, whose prefix maps its own folder as C: and the Unix root as Z:).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "analysis/drives.h"
#include "core/text.h"
#include "platform/platform.h"

namespace varnolt::analysis {
namespace {

// The system's own sources, with time-outs generous enough for a busy test machine.
DriveSources patient_sources() {
  DriveSources s = system_drive_sources();
  s.logical_drives = [] { return platform::logical_drives(std::chrono::seconds(10)); };
  s.probe = [](const std::vector<std::string>& roots) {
    return platform::probe_space(roots, std::chrono::seconds(10));
  };
  return s;
}

TEST(Win32Drives, ListsTheDriveLettersWithTheSystemDrive) {
  ASSERT_EQ(patient_sources().style, PathStyle::kWindows);
  const auto drives = list_drives(patient_sources());
  std::vector<std::string> ids;
  for (const Drive& d : drives) ids.push_back(d.id);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  auto find = [&](const std::string& id) -> const Drive* {
    for (const Drive& d : drives) {
      if (d.id == id) return &d;
    }
    return nullptr;
  };
  const Drive* c = find("C:");
  const Drive* z = find("Z:");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(c->path, "C:\\");
  EXPECT_EQ(z->path, "Z:\\");
  EXPECT_EQ(c->kind, DriveKind::kFixed);
  EXPECT_FALSE(c->is_disconnected);
  EXPECT_GT(c->total_bytes, 0u);
  EXPECT_EQ(c->used_bytes, c->total_bytes - c->free_bytes);
  EXPECT_NE(c->file_system, "unknown");
  const auto system = platform::env("SystemDrive");
  ASSERT_TRUE(system.has_value());
  for (const Drive& d : drives) EXPECT_EQ(d.is_system_drive, ascii_iequal(d.id, *system)) << d.id;
}

TEST(Win32Drives, BreakdownOfTheSystemDriveCountsItsTemporaryFiles) {
  const auto system = platform::env("SystemDrive");
  ASSERT_TRUE(system.has_value());
  std::string id = *system;
  id[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(id[0])));  // letter case does not matter
  const std::string temp = *system + "\\Windows\\Temp";
  const std::string probe_file = temp + "\\varnolt-breakdown-" + std::to_string(::GetCurrentProcessId()) + ".tmp";
  ASSERT_TRUE(platform::write_file(probe_file, std::string(1234, 'x')).ok());

  auto b = storage_breakdown(id, patient_sources());
  ::DeleteFileA(probe_file.c_str());
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_TRUE(ascii_iequal(b->drive_id, *system));
  EXPECT_EQ(b->drive_path, b->drive_id + "\\");
  EXPECT_GT(b->total_drive_bytes, 0u);
  std::vector<std::string> ids;
  for (const auto& i : b->items) ids.push_back(i.id);
  ASSERT_EQ(ids, (std::vector<std::string>{"recycle-bin", "system-restore-vss", "hibernation-file", "virtual-memory",
                                           "system-temp"}));
  const BreakdownItem& tmp = b->items[4];
  EXPECT_EQ(tmp.status, "measured");
  EXPECT_GE(tmp.item_count.value_or(0), 1u);
  EXPECT_GE(tmp.size_bytes.value_or(0), 1234u);
  // No hibernation file in a Wine prefix: read as not allocated, not as a failure.
  EXPECT_EQ(b->items[2].status, "not-configured");

  auto z = storage_breakdown(std::string("Z:"), patient_sources());
  ASSERT_TRUE(z.ok());
  EXPECT_EQ(z->items.size(), 4u);  // not the system drive
}

}  // namespace
}  // namespace varnolt::analysis
