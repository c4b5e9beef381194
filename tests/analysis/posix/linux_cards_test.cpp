// The storage breakdown's Linux cards on a fixture system root: which cards appear, what they
// measure through subfolders, and what they refuse to count (a linked folder, another mount),
// an unreadable folder counted as unreadable, and the "at least" of a spent budget.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/drives.h"
#include "support/private_mounts.h"
#include "support/store_unprivileged.h"
#include "support/temp_dir.h"

namespace varnolt::analysis {
namespace {

using testing::TempDir;

// Returns a pointer into items for the first card whose id matches, or nullptr when none does; the
// pointer is only valid while that vector lives, so callers keep the vector in a named local.
const BreakdownItem* find(const std::vector<BreakdownItem>& items, const std::string& id) {
  for (const BreakdownItem& i : items) {
    if (i.id == id) return &i;
  }
  return nullptr;
}

// Card ids in the order breakdown_items returned them, so a test can compare the last few ids as a
// slice.
std::vector<std::string> ids(const std::vector<BreakdownItem>& items) {
  std::vector<std::string> out;
  for (const BreakdownItem& i : items) out.push_back(i.id);
  return out;
}

// The temporary folder serves as both the mount point and the system root, with the Linux cards
// on, so card folders are looked for below it; the journal card's path comes out as root +
// "/var/log/journal". Tests then override single fields such as linux_cards, temp_folders or
// card_budget.
BreakdownContext cards_of(const TempDir& root) {
  BreakdownContext ctx;
  ctx.mount_point = root.path();
  ctx.linux_cards = true;
  ctx.system_root = root.path();
  return ctx;
}

// Sizes are whole KiB so the bounds below read as sums of the files written, such as 96 + 32 = 128
// KiB of journal.
constexpr uint64_t kKiB = 1024;

// Fills journal, apt, pacman and docker folders below the root; the 2 MiB file lives outside it,
// so it can be counted only if a symbolic link is followed.
TEST(LinuxCards, MeasureTheirFoldersThroughSubfoldersWithTheOwnersCommands) {
  TempDir root;
  TempDir outside;
  root.write("var/log/journal/abc/system.journal", std::string(96 * kKiB, 'j'));
  root.write("var/log/journal/abc/user-1000.journal", std::string(32 * kKiB, 'u'));
  root.write("var/cache/apt/archives/a.deb", std::string(64 * kKiB, 'a'));
  root.write("var/cache/pacman/pkg/b.pkg.tar.zst", std::string(16 * kKiB, 'p'));
  root.write("var/lib/docker/overlay2/l1/diff/bin", std::string(40 * kKiB, 'd'));
  outside.write("big", std::string(2048 * kKiB, 'x'));
  // A link in the tree and a link in place of a card folder: neither is followed.
  ASSERT_EQ(::symlink(outside.path().c_str(), (root.path() + "/var/lib/docker/volumes").c_str()), 0);
  // var/lib already holds docker from the writes above; the flatpak link is then created inside
  // it.
  root.mkdir("var/lib");
  ASSERT_EQ(::symlink(outside.path().c_str(), (root.path() + "/var/lib/flatpak").c_str()), 0);

  // flatpak exists only as a link to the outside folder, so no Flatpak card may appear. Only the
  // last three ids are checked, since cards before them are not part of this setup.
  const std::vector<BreakdownItem> items = breakdown_items(cards_of(root));
  const std::vector<std::string> expected_tail = {"systemd-journal", "package-caches", "container-storage"};
  const std::vector<std::string> got = ids(items);
  // Guards the got.end() - 3 below; with fewer than three ids that iterator would fall before
  // begin().
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()), expected_tail);  // no Flatpak/Snap card

  const BreakdownItem* journal = find(items, "systemd-journal");
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(journal->status, "measured");
  // 128 KiB is the 96 + 32 KiB of the two journal files. The upper bound leaves 64 KiB, less than
  // any further journal file's worth of content here.
  EXPECT_GE(*journal->size_bytes, 128 * kKiB);
  EXPECT_LT(*journal->size_bytes, 128 * kKiB + 64 * kKiB);  // the files plus a few folder blocks
  EXPECT_EQ(journal->item_count, 3u);                       // abc and its two files
  EXPECT_EQ(journal->path, root.path() + "/var/log/journal");
  // rfind(text, 0) == 0 is a starts-with test: the explanation must begin with the command, and
  // more text may follow.
  EXPECT_EQ(journal->actionable_explanation.rfind("Reclaim with 'sudo journalctl --vacuum-size=500M'.", 0), 0u);

  const BreakdownItem* packages = find(items, "package-caches");
  ASSERT_NE(packages, nullptr);
  // 80 KiB = 64 KiB of apt archive + 16 KiB of pacman package; one card adds both caches together.
  EXPECT_GE(*packages->size_bytes, 80 * kKiB);
  EXPECT_EQ(packages->actionable_explanation.rfind("Reclaim with 'sudo apt-get clean', or 'sudo paccache -rk2'.", 0),
            0u);
  // The apt and pacman commands are named because both folders exist. No dnf folder was created,
  // so dnf must not appear anywhere in the text.
  EXPECT_EQ(packages->actionable_explanation.find("dnf"), std::string::npos);

  const BreakdownItem* containers = find(items, "container-storage");
  ASSERT_NE(containers, nullptr);
  // At least the 40 KiB overlay file, and under 1 MiB. Following the volumes link would add the 2
  // MiB outside file and break the upper bound.
  EXPECT_GE(*containers->size_bytes, 40 * kKiB);
  EXPECT_LT(*containers->size_bytes, 1024 * kKiB);  // the linked 2 MiB is not counted
  EXPECT_NE(containers->actionable_explanation.find("'docker system prune'"), std::string::npos);
}

// Only the temp-folder card is exercised: Linux cards are off and the drive is marked as the
// system drive. A listed folder that does not exist still leaves the card measured.
TEST(LinuxCards, TheTemporaryFoldersAreMeasuredThroughTheirSubfolders) {
  TempDir root;
  root.write("tmp/build-1/obj/big.o", std::string(256 * kKiB, 'o'));
  root.write("tmp/top.txt", "abc");
  BreakdownContext ctx = cards_of(root);
  ctx.linux_cards = false;
  ctx.is_system_drive = true;
  ctx.temp_folders = {root.path() + "/tmp", root.path() + "/missing"};
  const std::vector<BreakdownItem> items = breakdown_items(ctx);
  const BreakdownItem* temp = find(items, "system-temp");
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->status, "measured");
  EXPECT_GE(*temp->size_bytes, 256 * kKiB);
  EXPECT_EQ(temp->item_count, 4u);  // build-1, obj, big.o, top.txt
}

TEST(LinuxCards, ASpentBudgetSaysAtLeast) {
  TempDir root;
  // The archives folder plus 600 one-byte files make 601 entries. With a zero budget, the walk
  // stops before counting all of them.
  for (int i = 0; i < 600; ++i) root.write("var/cache/apt/archives/p" + std::to_string(i) + ".deb", "x");
  BreakdownContext ctx = cards_of(root);
  ctx.card_budget = std::chrono::milliseconds(0);
  const BreakdownItem* packages = nullptr;
  const std::vector<BreakdownItem> items = breakdown_items(ctx);
  packages = find(items, "package-caches");
  ASSERT_NE(packages, nullptr);
  EXPECT_EQ(packages->status, "partial");
  ASSERT_TRUE(packages->size_bytes.has_value());
  EXPECT_LT(*packages->item_count, 601u);
  // The notice names the spent budget, 0 seconds, and comes first in the explanation.
  EXPECT_EQ(packages->actionable_explanation.rfind("At least this much: measuring stopped after 0 seconds. ", 0), 0u);
}

TEST(LinuxCards, UnreadableFoldersAreCountedAsUnreadableNotAsEmpty) {
  TempDir root;
  root.write("var/log/journal/open/a.journal", std::string(8 * kKiB, 'a'));
  root.write("var/log/journal/closed/b.journal", std::string(8 * kKiB, 'b'));
  root.write("var/lib/docker/x", "x");
  // "" is the root itself. Every folder on the way to open and a.journal is opened up, while
  // closed and docker are set to 0700 below, so only those two stay closed to another user.
  for (const char* dir : {"", "/var", "/var/log", "/var/log/journal", "/var/log/journal/open", "/var/lib"}) {
    ::chmod((root.path() + dir).c_str(), 0755);
  }
  ::chmod((root.path() + "/var/log/journal/open/a.journal").c_str(), 0644);
  ::chmod((root.path() + "/var/log/journal/closed").c_str(), 0700);
  ::chmod((root.path() + "/var/lib/docker").c_str(), 0700);

  // The lambda builds one line of text per card and returns it, so the comparison is made here in
  // the test body.
  const std::string answer = testing::run_unprivileged([&] {
    const std::vector<BreakdownItem> items = breakdown_items(cards_of(root));
    std::string out;
    for (const char* id : {"systemd-journal", "container-storage"}) {
      const BreakdownItem* it = find(items, id);
      // A missing card returns its id instead of a line, so the comparison below fails with a
      // readable answer.
      if (!it) return std::string("no ") + id;
      // Only the first 60 characters of each explanation are kept, which is why the expected lines
      // end mid-word.
      out += std::string(id) + ": " + it->status + ", " + (it->size_bytes ? "sized" : "no size") + ", " +
             it->actionable_explanation.substr(0, 60) + "\n";
    }
    return out;
  });
  // The journal card stays measured from the readable file and reports one unreadable entry. The
  // docker folder itself cannot be opened, so that card is inaccessible and carries no size at
  // all, rather than a size of zero.
  EXPECT_EQ(answer,
            "systemd-journal: measured, sized, 1 unreadable folder(s) or entries are not counted (requires \n"
            "container-storage: inaccessible, no size, Access denied by file permissions (requires root). Reclaim w\n");
}

// pkgcache.bin (8 KiB) sits on the root's file system; huge.deb is written only after the tmpfs is
// mounted over archives, so it lands on the other mount.
TEST(LinuxCards, AnotherMountBelowACardFolderIsNotCounted) {
  TempDir root;
  root.write("var/cache/apt/pkgcache.bin", std::string(8 * kKiB, 'c'));
  root.mkdir("var/cache/apt/archives");
  const std::string answer = testing::run_in_private_mounts([&] {
    const std::string archives = root.path() + "/var/cache/apt/archives";
    // The 8 MiB tmpfs has room for the 4 MiB file. A failed mount returns a text that fails the
    // expectation instead of measuring the unmounted folder.
    if (::mount("tmpfs", archives.c_str(), "tmpfs", 0, "size=8m") != 0) return std::string("mount failed");
    root.write("var/cache/apt/archives/huge.deb", std::string(4096 * kKiB, 'h'));
    const BreakdownItem* packages = nullptr;
    const std::vector<BreakdownItem> items = breakdown_items(cards_of(root));
    packages = find(items, "package-caches");
    if (!packages || !packages->size_bytes) return std::string("no package card");
    // 1 MiB lies between the 8 KiB cache file and the 4 MiB file on the tmpfs, so it tells whether
    // the other mount's contents were added.
    return *packages->size_bytes < 1024 * kKiB ? std::string("not counted") : std::string("counted");
  });
  EXPECT_EQ(answer, "not counted");
}

}  // namespace
}  // namespace varnolt::analysis
