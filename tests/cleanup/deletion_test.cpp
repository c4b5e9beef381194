// Deletion on real files: the Trash with its .trashinfo record, permanent removal that
// never follows a swapped-in link nor crosses into another mount, every refusal with its
// one audit row, the index shrinking at once, and the audit log's retention.
#include "cleanup/deletion.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "cleanup_fixture.h"
#include "platform/file_ops.h"
#include "scanner/walker.h"
#include "platform/posix/safe_open.h"
#include "support/private_mounts.h"
#include "support/store_unprivileged.h"
#include "support/temp_dir.h"

namespace varnolt::cleanup {
namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DeletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::sandbox_active()) << "GLib must not run before the test sandbox";
    root_ = tmp_.mkdir("scan");
    auto db = store::open_database(tmp_.mkdir("data"));
    ASSERT_TRUE(db.ok()) << db.error().message;
    auto slot = database_.lock();
    ASSERT_TRUE(slot.ok());
    **slot = std::move(*db);
  }

  void scan() { testing::register_scan_of(scans_, "s1", root_); }

  Result<DeleteResult> run(std::vector<std::string> paths, DeleteMode mode, const DeleteHooks& hooks = {}) {
    return delete_items(scans_, database_, "s1", std::move(paths), mode, native_rule_context(), hooks);
  }

  std::vector<store::DeletionHistoryRow> history() {
    auto rows = deletion_history_list(database_, std::nullopt, 10000);
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? *rows : std::vector<store::DeletionHistoryRow>{};
  }

  scanner::FolderTotals root_totals() {
    auto h = scanner::read_scan(scans_, "s1");
    EXPECT_TRUE(h.ok());
    return h->index().totals(0);
  }

  testing::TempDir tmp_;
  std::string root_;
  scanner::ScanState scans_;
  store::DatabaseSlot database_{"The database lock was poisoned."};
};

// The Path= value of a .trashinfo text, percent-decoded.
std::string decoded_path(const std::string& info) {
  size_t at = info.find("\nPath=");
  if (at == std::string::npos) return {};
  std::string value = info.substr(at + 6, info.find('\n', at + 1) - at - 6);
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// The .trashinfo in `info_dir` (the home Trash by default) whose Path is `path`, if any.
std::optional<std::string> trash_info_for(const std::string& path, std::string info_dir = {}) {
  if (info_dir.empty()) info_dir = testing::desktop_sandbox().data_home + "/Trash/info";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(info_dir, ec)) {
    std::string text = read_text(e.path().string());
    if (decoded_path(text) == path) return text;
  }
  return std::nullopt;
}

TEST_F(DeletionTest, TrashMovesItemsIntoTheHomeTrashWithTrashInfoAndShrinksTheScan) {
  tmp_.write("scan/keep.txt", "keep");
  tmp_.write("scan/a.txt", "12345");
  tmp_.write("scan/dir/1.bin", "1");
  tmp_.write("scan/dir/2.bin", "22");
  tmp_.write("scan/dir/sub/3.bin", "333");
  scan();
  auto r = run({root_ + "/dir", root_ + "/a.txt"}, DeleteMode::kTrash);
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r->failed.size(), 0u) << r->failed[0].reason;
  ASSERT_EQ(r->deleted.size(), 2u);
  // Processing order is the byte order of the paths.
  EXPECT_EQ(r->deleted[0].path, root_ + "/a.txt");
  EXPECT_FALSE(r->deleted[0].is_folder);
  EXPECT_EQ(r->deleted[0].size_bytes, 5u);
  EXPECT_EQ(r->deleted[1].name, "dir");
  EXPECT_TRUE(r->deleted[1].is_folder);
  EXPECT_EQ(r->deleted[1].size_bytes, 6u);

  EXPECT_FALSE(fs::exists(root_ + "/dir"));
  EXPECT_TRUE(fs::exists(root_ + "/keep.txt"));
  for (const std::string& p : {root_ + "/dir", root_ + "/a.txt"}) {
    SCOPED_TRACE(p);
    auto info = trash_info_for(p);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(std::regex_search(*info, std::regex("^\\[Trash Info\\]\nPath=.*\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << *info;
  }
  EXPECT_TRUE(fs::exists(testing::desktop_sandbox().data_home + "/Trash/files"));

  auto totals = root_totals();
  EXPECT_EQ(totals.size_bytes, 4u);
  EXPECT_EQ(totals.file_count, 1u);
  EXPECT_EQ(totals.folder_count, 0u);

  auto rows = history();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.operation_type, "recycle-bin");
    EXPECT_EQ(row.result, "recoverable-in-Recycle-Bin");
    EXPECT_FALSE(row.error_message.has_value());
  }
}

TEST_F(DeletionTest, PermanentRemovalOfAFolderReducesEveryAncestor) {
  tmp_.write("scan/top/other.txt", "o");
  tmp_.write("scan/top/dir/1", "1");
  tmp_.write("scan/top/dir/2", "22");
  tmp_.write("scan/top/dir/deep/3", "333");
  scan();
  auto r = run({root_ + "/top/dir"}, DeleteMode::kPermanent);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->deleted.size(), 1u) << (r->failed.empty() ? "" : r->failed[0].reason);
  EXPECT_FALSE(fs::exists(root_ + "/top/dir"));
  {
    auto h = scanner::read_scan(scans_, "s1");
    ASSERT_TRUE(h.ok());
    auto top = h->index().find_folder(root_ + "/top");
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(h->index().totals(*top).file_count, 1u);
    EXPECT_EQ(h->index().totals(*top).folder_count, 0u);
    EXPECT_EQ(h->index().totals(*top).size_bytes, 1u);
    EXPECT_EQ(h->index().totals(0).folder_count, 1u);
  }
  auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].operation_type, "permanent-delete");
  EXPECT_EQ(rows[0].result, "success");
  EXPECT_EQ(rows[0].size_bytes, 6u);
}

TEST(DeletionConfirmation, OnlyTheTypedWordDeleteUnlocksPermanentDeletion) {
  EXPECT_TRUE(check_confirmation("  DELETE ").ok());
  for (const char* text : {"delete", "DELETE!", "", "DEL ETE"}) {
    Status s = check_confirmation(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_EQ(display_text(s.error()),
              "Invalid argument: Type DELETE in the confirmation box to delete these items permanently. Nothing was deleted.");
  }
}

TEST_F(DeletionTest, RequestLevelRefusalsChangeNothingAndRecordNothing) {
  std::string file = tmp_.write("scan/a.txt", "a");
  scan();
  struct Case {
    std::vector<std::string> paths;
    std::string scan_id;
    std::string text;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 101; ++i) many.push_back(root_ + "/f" + std::to_string(i));
  for (const auto& c : std::vector<Case>{
           {{}, "s1", "Invalid argument: No item was selected."},
           {many, "s1", "Invalid argument: Select at most 100 items at once."},
           {{file}, "nope", "Not found: Unknown scan nope."},
       }) {
    SCOPED_TRACE(c.text);
    auto r = delete_items(scans_, database_, c.scan_id, c.paths, DeleteMode::kPermanent);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(display_text(r.error()), c.text);
  }
  many.pop_back();  // 100 distinct paths are accepted (each then fails on its own)
  auto hundred = run(many, DeleteMode::kPermanent);
  ASSERT_TRUE(hundred.ok());
  EXPECT_EQ(hundred->failed.size(), 100u);
  EXPECT_EQ(history().size(), 100u);
  ASSERT_TRUE(deletion_history_clear(database_).ok());

  // Without the database nothing may be deleted, since nothing could be recorded.
  store::DatabaseSlot empty{"The database lock was poisoned."};
  auto r = delete_items(scans_, empty, "s1", {file}, DeleteMode::kPermanent);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(display_text(r.error()), "Internal error: Deletion history storage is unavailable; no item was changed.");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(history().empty());
}

TEST_F(DeletionTest, EveryRefusedItemFailsWithItsSentenceAndOneAuditRowWhileOthersProceed) {
  tmp_.write("scan/ok.txt", "ok");
  tmp_.write("scan/real/x.txt", "x");
  tmp_.write("scan/was_file", "f");
  tmp_.write("outside/y.txt", "y");
  fs::create_directory_symlink(root_ + "/real", root_ + "/link");
  scan();
  // After the scan: a file replaced by a folder of the same name.
  fs::remove(root_ + "/was_file");
  fs::create_directory(root_ + "/was_file");

  std::vector<std::string> paths = {
      root_ + "/ok.txt", root_ + "/ok.txt",  // twice: processed once
      root_,                                 // the scan root
      tmp_.path() + "/outside/y.txt",        // outside the scan
      root_ + "/link/x.txt",                 // beneath a link
      root_ + "/link",                       // a link itself
      root_ + "/was_file",                   // changed type
      root_ + "/never-scanned.txt",          // not in the index
      "/usr/share",                          // protected
      "relative/path",                       // not absolute
  };
  auto r = run(paths, DeleteMode::kPermanent);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->deleted.size(), 1u);
  EXPECT_EQ(r->deleted[0].path, root_ + "/ok.txt");

  std::map<std::string, std::string> reasons;
  for (const auto& f : r->failed) reasons[f.path] = f.reason;
  std::map<std::string, std::string> expected = {
      {root_, "The scanned folder itself cannot be deleted. Select items inside it."},
      {tmp_.path() + "/outside/y.txt", "This item is outside the scanned folder, so it cannot be deleted from here."},
      {root_ + "/link/x.txt",
       "This item is beneath a symbolic link or reparse point (" + root_ + "/link). Varnolt refuses to follow it."},
      {root_ + "/link", "This item is a link or a mount point. Varnolt never deletes through links."},
      {root_ + "/was_file", "This item changed type since the scan. Rescan before deleting."},
      {root_ + "/never-scanned.txt",
       "This item is no longer present in the completed scan index; rescan before deleting."},
      {"/usr/share", "/usr is a protected system location and cannot be deleted from Varnolt."},
      {"relative/path", "Invalid argument: Not an absolute filesystem path: relative/path"},
  };
  EXPECT_EQ(reasons, expected);
  EXPECT_TRUE(fs::exists(root_ + "/real/x.txt"));
  EXPECT_TRUE(fs::is_symlink(root_ + "/link"));
  EXPECT_TRUE(fs::exists(tmp_.path() + "/outside/y.txt"));

  auto rows = history();
  ASSERT_EQ(rows.size(), 9u);  // one per distinct path
  std::map<std::string, std::string> logged;
  for (const auto& row : rows) {
    if (row.result == "failed") {
      logged[row.path] = row.error_message.value_or("");
    } else {
      EXPECT_EQ(row.path, root_ + "/ok.txt");
    }
  }
  EXPECT_EQ(logged, expected);
  // A failed row carries the size the scan records for the path.
  for (const auto& row : rows) {
    if (row.path == root_ + "/was_file") {
      EXPECT_EQ(row.size_bytes, 1u);
    }
  }

  // The second request for something inside an already deleted folder.
  auto again = run({root_ + "/ok.txt"}, DeleteMode::kTrash);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->failed.size(), 1u);
  EXPECT_EQ(again->failed[0].reason,
            "This item is no longer present in the completed scan index; rescan before deleting.");
}

TEST_F(DeletionTest, ALinkSwappedInJustBeforeTheOperationIsNeverFollowed) {
  std::string precious = tmp_.write("precious/keep.txt", "keep");
  tmp_.write("scan/victim/a.txt", "a");
  tmp_.write("scan/nested/inner/b.txt", "b");
  tmp_.write("scan/parent/c.txt", "c");
  tmp_.write("elsewhere/c.txt", "other c");
  tmp_.write("scan/swap.txt", "s");
  scan();
  std::string precious_dir = tmp_.path() + "/precious";
  // Each hook replaces something on the path with a link to data outside the scan.
  DeleteHooks hooks;
  hooks.before_operation = [&](const std::string& path) {
    if (path == root_ + "/victim") {
      fs::rename(path, root_ + "/victim.moved");
      fs::create_directory_symlink(precious_dir, path);
    } else if (path == root_ + "/nested") {
      fs::remove_all(path + "/inner");
      fs::create_directory_symlink(precious_dir, path + "/inner");
    } else if (path == root_ + "/swap.txt") {
      fs::remove(path);
      fs::create_directory(path);
      std::ofstream(path + "/new.txt") << "new";
    } else if (path == root_ + "/parent/c.txt") {
      fs::rename(root_ + "/parent", root_ + "/parent.moved");
      fs::create_directory_symlink(tmp_.path() + "/elsewhere", root_ + "/parent");
    }
  };
  auto r = run({root_ + "/victim", root_ + "/nested", root_ + "/parent/c.txt", root_ + "/swap.txt"},
               DeleteMode::kPermanent, hooks);
  ASSERT_TRUE(r.ok());
  std::map<std::string, std::string> reasons;
  for (const auto& f : r->failed) reasons[f.path] = f.reason;
  EXPECT_EQ(reasons[root_ + "/victim"], "This item became a link or a mount point; deletion was refused.");
  EXPECT_EQ(reasons[root_ + "/swap.txt"], "This item changed type immediately before deletion; it was refused.");
  EXPECT_EQ(read_text(root_ + "/swap.txt/new.txt"), "new");
  // The parent was held before the swap: the item the checks saw is the one removed, in
  // its real folder (now renamed), and the link's target keeps its file.
  EXPECT_EQ(reasons.count(root_ + "/parent/c.txt"), 0u);
  EXPECT_FALSE(fs::exists(root_ + "/parent.moved/c.txt"));
  // A link inside a folder being removed is removed as a link; its target stays.
  ASSERT_EQ(r->deleted.size(), 2u);
  EXPECT_EQ(r->deleted[0].path, root_ + "/nested");
  EXPECT_EQ(r->deleted[1].path, root_ + "/parent/c.txt");
  EXPECT_FALSE(fs::exists(root_ + "/nested"));
  EXPECT_EQ(read_text(precious), "keep");
  EXPECT_EQ(read_text(tmp_.path() + "/elsewhere/c.txt"), "other c");
}

TEST_F(DeletionTest, TrashRefusesALinkSwappedInAndLeavesItsTarget) {
  std::string precious = tmp_.write("precious/keep.txt", "keep");
  tmp_.write("scan/victim/a.txt", "a");
  scan();
  DeleteHooks hooks;
  hooks.before_operation = [&](const std::string& path) {
    fs::rename(path, root_ + "/victim.moved");
    fs::create_directory_symlink(tmp_.path() + "/precious", path);
  };
  auto r = run({root_ + "/victim"}, DeleteMode::kTrash, hooks);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->failed.size(), 1u);
  EXPECT_EQ(r->failed[0].reason, "This item became a link or a mount point; deletion was refused.");
  EXPECT_EQ(read_text(precious), "keep");
  EXPECT_TRUE(fs::is_symlink(root_ + "/victim"));
  EXPECT_EQ(read_text(root_ + "/victim.moved/a.txt"), "a");
  EXPECT_FALSE(trash_info_for(root_ + "/victim").has_value());
}

// Mounts live in a private mount namespace of a child process; the child answers one line
// per item ("deleted <path>" / "failed <path>: <reason>").
std::string outcome_lines(const Result<DeleteResult>& r) {
  if (!r) return display_text(r.error());
  std::string out;
  for (const auto& d : r->deleted) out += "deleted " + d.path + "\n";
  for (const auto& f : r->failed) out += "failed " + f.path + ": " + f.reason + "\n";
  return out;
}

TEST_F(DeletionTest, NeitherModeEverCrossesAMount) {
  std::string outside = tmp_.write("outside/keep.txt", "keep");
  tmp_.write("outside2/keep.txt", "keep");
  tmp_.write("scan/holder/a.txt", "a");
  std::string bound = tmp_.mkdir("scan/holder/bound");   // a bind mount inside the item
  std::string itself = tmp_.mkdir("scan/itself");        // the item is the mount point
  std::string file_bound = tmp_.write("scan/holder2/file", "mine");  // a bind-mounted file
  scan();
  const std::string holder = root_ + "/holder";
  const std::string holder2 = root_ + "/holder2";
  std::string text = testing::run_in_private_mounts([&]() -> std::string {
    if (::mount((tmp_.path() + "/outside").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount((tmp_.path() + "/outside2").c_str(), itself.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(outside.c_str(), file_bound.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("bind mount failed: ") + std::strerror(errno);
    }
    std::string out;
    for (DeleteMode mode : {DeleteMode::kPermanent, DeleteMode::kTrash}) {
      out += outcome_lines(run({holder, holder2, itself}, mode));
      out += fs::exists(holder + "/a.txt") && fs::exists(bound + "/keep.txt") && fs::exists(itself + "/keep.txt") &&
                     read_text(file_bound) == "keep"
                 ? "intact\n"
                 : "touched\n";
    }
    return out;
  });
  const std::string link_text = "This item is a link or a mount point. Varnolt never deletes through links.";
  const std::string permanent = " is a mount point; Varnolt never deletes across file systems, so nothing was deleted.\n";
  const std::string trash = " is a mount point; Varnolt never moves a mount into the Trash, so nothing was moved.\n";
  EXPECT_EQ(text, "failed " + holder + ": " + bound + permanent + "failed " + holder2 + ": " + file_bound + permanent +
                      "failed " + itself + ": " + link_text + "\nintact\n" + "failed " + holder + ": " + bound + trash +
                      "failed " + holder2 + ": " + file_bound + trash + "failed " + itself + ": " + link_text +
                      "\nintact\n");
  EXPECT_EQ(read_text(file_bound), "mine");
  EXPECT_EQ(read_text(outside), "keep");
  EXPECT_EQ(read_text(tmp_.path() + "/outside2/keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(holder + "/a.txt"));
  for (const auto& row : history()) EXPECT_EQ(row.result, "failed") << row.path;
}

// The scan records a mount point as a junction and never enters it; the item steps refuse
// it like a link even after it was unmounted (its recorded contents are not its contents).
TEST_F(DeletionTest, AFolderTheScanRecordedAsAJunctionIsRefusedLikeALink) {
  tmp_.write("outside/keep.txt", "keep");
  std::string was_mounted = tmp_.mkdir("scan/was-mounted");
  tmp_.write("scan/was-mounted/under.txt", "under");
  std::string text = testing::run_in_private_mounts([&]() -> std::string {
    if (::mount((tmp_.path() + "/outside").c_str(), was_mounted.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("bind mount failed: ") + std::strerror(errno);
    }
    testing::register_walked_scan(scans_, "s1", root_);
    ::umount2(was_mounted.c_str(), MNT_DETACH);
    std::string out;
    for (DeleteMode mode : {DeleteMode::kPermanent, DeleteMode::kTrash}) out += outcome_lines(run({was_mounted}, mode));
    return out;
  });
  const std::string refused =
      "failed " + was_mounted + ": This item is a link or a mount point. Varnolt never deletes through links.\n";
  EXPECT_EQ(text, refused + refused);
  EXPECT_EQ(read_text(was_mounted + "/under.txt"), "under");
  EXPECT_EQ(read_text(tmp_.path() + "/outside/keep.txt"), "keep");
}

TEST_F(DeletionTest, AMountAppearingDuringTheRemovalStopsItWithAnHonestAnswer) {
  tmp_.write("scan/victim/a.txt", "a");
  std::string late = tmp_.mkdir("scan/victim/late");
  tmp_.write("outside/keep.txt", "keep");
  scan();
  const std::string victim = root_ + "/victim";
  std::string text = testing::run_in_private_mounts([&]() -> std::string {
    platform::posix::set_before_removal_hook_for_testing([&](const std::string&) {
      ::mount((tmp_.path() + "/outside").c_str(), late.c_str(), nullptr, MS_BIND, nullptr);
    });
    auto r = run({victim}, DeleteMode::kPermanent);
    platform::posix::set_before_removal_hook_for_testing(nullptr);
    std::string out = outcome_lines(r);
    out += fs::exists(late + "/keep.txt") ? "kept\n" : "lost\n";
    out += fs::exists(victim) ? "present\n" : "gone\n";
    return out;
  });
  EXPECT_EQ(text.rfind("failed " + victim + ": " + late +
                           " became a mount point during the deletion; Varnolt stopped there",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\nkept\npresent\n"), std::string::npos) << text;
  EXPECT_EQ(read_text(tmp_.path() + "/outside/keep.txt"), "keep");
  auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].result, "failed");
}

TEST_F(DeletionTest, AVolumeWithoutTrashRefusesTrashButNotPermanentDeletion) {
  // The mount point's name has a space, which the mount table writes escaped.
  std::string mnt = tmp_.mkdir("scan/ram disk");
  ASSERT_EQ(::mount("varnolt-test", mnt.c_str(), "tmpfs", 0, "size=1m"), 0)
      << "mounting a tmpfs needs CAP_SYS_ADMIN: " << std::strerror(errno);
  std::ofstream(mnt + "/x.txt") << "x";
  std::string type = platform::filesystem_type(mnt + "/x.txt");
  scan();
  auto trash = run({mnt + "/x.txt"}, DeleteMode::kTrash);
  bool kept = fs::exists(mnt + "/x.txt");
  auto permanent = run({mnt + "/x.txt"}, DeleteMode::kPermanent);
  bool gone = !fs::exists(mnt + "/x.txt");
  ::umount2(mnt.c_str(), MNT_DETACH);
  EXPECT_EQ(type, "tmpfs");
  ASSERT_TRUE(trash.ok());
  ASSERT_EQ(trash->failed.size(), 1u);
  EXPECT_EQ(trash->failed[0].reason,
            "This item is on a volume of type tmpfs, which has no Trash. Varnolt only deletes through the Trash.");
  EXPECT_TRUE(kept);
  ASSERT_TRUE(permanent.ok());
  EXPECT_EQ(permanent->deleted.size(), 1u);
  EXPECT_TRUE(gone);
}

TEST_F(DeletionTest, AccessDeniedForAnUnprivilegedUserIsReportedPerItem) {
  tmp_.write("scan/locked/a.txt", "a");
  tmp_.write("scan/open/b.txt", "b");
  ::chmod(root_.c_str(), 0755);
  ::chmod((root_ + "/locked").c_str(), 0755);
  ::chmod((root_ + "/open").c_str(), 0777);
  scan();
  std::string data = tmp_.mkdir("child-data");
  ::chmod(data.c_str(), 0777);
  std::string text = testing::run_unprivileged([&] {
    store::DatabaseSlot db{"The database lock was poisoned."};
    auto opened = store::open_database(data);
    if (!opened) return "open failed: " + opened.error().message;
    **db.lock() = std::move(*opened);
    auto r = delete_items(scans_, db, "s1", {root_ + "/locked/a.txt", root_ + "/open/b.txt"}, DeleteMode::kPermanent);
    if (!r) return display_text(r.error());
    std::string out;
    for (const auto& d : r->deleted) out += "deleted " + d.path + "\n";
    for (const auto& f : r->failed) out += "failed " + f.path + ": " + f.reason + "\n";
    return out;
  });
  EXPECT_EQ(text, "deleted " + root_ + "/open/b.txt\nfailed " + root_ + "/locked/a.txt: Access denied: " + root_ +
                      "/locked/a.txt\n");
  EXPECT_TRUE(fs::exists(root_ + "/locked/a.txt"));
}

TEST_F(DeletionTest, ANameThatIsNotUtf8ActsOnExactlyThatFile) {
  std::string raw = root_ + "/bad\xff.txt";
  std::string lookalike = root_ + "/bad\xef\xbf\xbd.txt";  // what the screen shows for it
  tmp_.write("scan/bad\xff.txt", "raw");
  tmp_.write("scan/bad\xef\xbf\xbd.txt", "lookalike");
  scan();
  auto r = run({raw}, DeleteMode::kPermanent);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->deleted.size(), 1u);
  EXPECT_FALSE(fs::exists(raw));
  EXPECT_EQ(read_text(lookalike), "lookalike");
}

// Sets a file's modification time (whole seconds, as the scan would have read it).
void set_mtime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Replaces `path` by a new regular file with the same bytes and time: same kind, size and
// modification time, another inode (the original stays beside it as "<path>.orig", so the
// file system cannot hand its inode number straight to the twin).
void replace_with_twin(const std::string& path) {
  struct stat st{};
  ::lstat(path.c_str(), &st);
  const std::string bytes = read_text(path);
  fs::rename(path, path + ".orig");
  std::ofstream(path) << bytes;
  set_mtime(path, st.st_mtim.tv_sec);
}

// The item acted on must be the item the scan saw: another kind (a FIFO for a file, a file
// for a FIFO), another object of the same kind, size and time, or the same file with other
// contents are refused in both modes and left as they are; a FIFO the scan saw is deleted.
TEST_F(DeletionTest, AnItemThatIsNoLongerWhatTheScanSawIsRefused) {
  for (const char* mode : {"trash", "permanent"}) {
    const std::string d = std::string("scan/") + mode + "/";
    tmp_.write(d + "fifo-for-file", "12345");
    tmp_.write(d + "twin", "12345");
    tmp_.write(d + "edited", "12345");
    tmp_.write(d + "folder/x.txt", "x");
    ASSERT_EQ(::mkfifo((root_ + "/" + mode + "/file-for-fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((root_ + "/" + mode + "/scanned-fifo").c_str(), 0644), 0);
    set_mtime(root_ + "/" + mode + "/twin", 1700000000);
  }
  testing::register_walked_scan(scans_, "s1", root_);
  for (const char* mode : {"trash", "permanent"}) {
    const std::string d = root_ + "/" + mode + "/";
    fs::remove(d + "fifo-for-file");
    ASSERT_EQ(::mkfifo((d + "fifo-for-file").c_str(), 0644), 0);
    replace_with_twin(d + "twin");
    std::ofstream(d + "edited", std::ios::app) << "6";
    fs::rename(d + "folder", d + "folder.old");
    fs::create_directory(d + "folder");
    std::ofstream(d + "folder/x.txt") << "x";
    fs::remove(d + "file-for-fifo");
    std::ofstream(d + "file-for-fifo") << "";
  }
  const std::string type = "This item changed type since the scan. Rescan before deleting.";
  const std::string changed = "This item changed since the scan. Rescan before deleting.";
  for (DeleteMode mode : {DeleteMode::kTrash, DeleteMode::kPermanent}) {
    const std::string d = root_ + (mode == DeleteMode::kTrash ? "/trash/" : "/permanent/");
    SCOPED_TRACE(d);
    auto r = run({d + "fifo-for-file", d + "twin", d + "edited", d + "folder", d + "file-for-fifo", d + "scanned-fifo"},
                 mode);
    ASSERT_TRUE(r.ok());
    std::map<std::string, std::string> reasons;
    for (const auto& f : r->failed) reasons[f.path] = f.reason;
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{{d + "fifo-for-file", type},
                                                           {d + "twin", changed},
                                                           {d + "edited", changed},
                                                           {d + "folder", changed},
                                                           {d + "file-for-fifo", type}}));
    ASSERT_EQ(r->deleted.size(), 1u);
    EXPECT_EQ(r->deleted[0].path, d + "scanned-fifo");
    EXPECT_TRUE(fs::is_fifo(d + "fifo-for-file"));
    EXPECT_EQ(read_text(d + "twin"), "12345");
    EXPECT_EQ(read_text(d + "edited"), "123456");
    EXPECT_EQ(read_text(d + "folder/x.txt"), "x");
    EXPECT_TRUE(fs::is_regular_file(d + "file-for-fifo"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(d + "scanned-fifo")));
  }
}

// A swap after the last check, right before the operation: the platform compares the
// object it acts through with what the scan saw and refuses, in both modes.
TEST_F(DeletionTest, ASwapRightBeforeTheOperationIsCaughtOnTheObjectActedOn) {
  tmp_.write("scan/a.txt", "12345");
  tmp_.write("scan/b.txt", "12345");
  tmp_.write("scan/dir/x.txt", "x");
  tmp_.write("scan/dir2/x.txt", "x");
  set_mtime(root_ + "/a.txt", 1700000000);
  set_mtime(root_ + "/b.txt", 1700000000);
  testing::register_walked_scan(scans_, "s1", root_);
  DeleteHooks hooks;
  hooks.before_operation = [&](const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0) {
      replace_with_twin(path);
    } else {
      fs::rename(path, path + ".old");
      fs::create_directory(path);
      std::ofstream(path + "/x.txt") << "x";
    }
  };
  const std::string changed = "This item changed immediately before deletion; it was refused.";
  auto trash = run({root_ + "/a.txt", root_ + "/dir"}, DeleteMode::kTrash, hooks);
  auto permanent = run({root_ + "/b.txt", root_ + "/dir2"}, DeleteMode::kPermanent, hooks);
  for (const auto* r : {&trash, &permanent}) {
    ASSERT_TRUE(r->ok());
    EXPECT_TRUE((*r)->deleted.empty());
    ASSERT_EQ((*r)->failed.size(), 2u);
    for (const auto& f : (*r)->failed) EXPECT_EQ(f.reason, changed) << f.path;
  }
  for (const char* name : {"/a.txt", "/b.txt"}) EXPECT_EQ(read_text(root_ + name), "12345") << name;
  for (const char* name : {"/dir/x.txt", "/dir2/x.txt", "/dir.old/x.txt", "/dir2.old/x.txt"}) {
    EXPECT_EQ(read_text(root_ + name), "x") << name;
  }
  EXPECT_FALSE(trash_info_for(root_ + "/a.txt").has_value());
}

// A bind mount placed over the item's parent after the scan puts other files under the
// scanned names: one of another size, one of the same size and time (another inode). Both
// modes refuse them and the files behind the mount keep their bytes.
TEST_F(DeletionTest, ABindMountOverTheParentAfterTheScanIsRefused) {
  tmp_.write("scan/sized/a.txt", "12345");
  tmp_.write("scan/twin/a.txt", "12345");
  set_mtime(root_ + "/twin/a.txt", 1700000000);
  tmp_.write("outside-sized/a.txt", "outside file");
  tmp_.write("outside-twin/a.txt", "54321");
  set_mtime(tmp_.path() + "/outside-twin/a.txt", 1700000000);
  testing::register_walked_scan(scans_, "s1", root_);
  std::string text = testing::run_in_private_mounts([&]() -> std::string {
    for (const char* name : {"sized", "twin"}) {
      const std::string over = root_ + "/" + name, from = tmp_.path() + "/outside-" + name;
      if (::mount(from.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0) return "bind mount failed";
    }
    std::string out;
    for (DeleteMode mode : {DeleteMode::kTrash, DeleteMode::kPermanent}) {
      out += outcome_lines(run({root_ + "/sized/a.txt", root_ + "/twin/a.txt"}, mode));
    }
    out += read_text(root_ + "/sized/a.txt") + "|" + read_text(root_ + "/twin/a.txt") + "\n";
    return out;
  });
  const std::string refused = ": This item changed since the scan. Rescan before deleting.\n";
  const std::string pair = "failed " + root_ + "/sized/a.txt" + refused + "failed " + root_ + "/twin/a.txt" + refused;
  EXPECT_EQ(text, pair + pair + "outside file|54321\n");
  EXPECT_EQ(read_text(tmp_.path() + "/outside-sized/a.txt"), "outside file");
  EXPECT_EQ(read_text(tmp_.path() + "/outside-twin/a.txt"), "54321");
  EXPECT_EQ(read_text(root_ + "/twin/a.txt"), "12345");
}

// Paths act as written: "dir/inner.txt/.." (which the system refuses: inner.txt is a file)
// is not "dir", and "a.txt/" is not "a.txt"; a folder may end with a separator.
TEST_F(DeletionTest, APathActsAsWrittenNeverAsItsLexicalCleanUp) {
  tmp_.write("scan/dir/inner.txt", "inner");
  tmp_.write("scan/a.txt", "12345");
  tmp_.write("scan/recycle/r.txt", "r");
  tmp_.write("scan/remove/r.txt", "r");
  scan();
  const std::string dots = "Item paths cannot contain . or .. components.";
  const std::string not_folder = "This item is not a folder, so its path cannot end with a separator.";
  for (DeleteMode mode : {DeleteMode::kTrash, DeleteMode::kPermanent}) {
    const std::string folder = root_ + (mode == DeleteMode::kTrash ? "/recycle/" : "/remove/");
    SCOPED_TRACE(folder);
    auto r = run({root_ + "/dir/inner.txt/..", root_ + "/dir/./inner.txt", root_ + "/a.txt/", folder}, mode);
    ASSERT_TRUE(r.ok());
    std::map<std::string, std::string> reasons;
    for (const auto& f : r->failed) reasons[f.path] = f.reason;
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{{root_ + "/dir/inner.txt/..", dots},
                                                           {root_ + "/dir/./inner.txt", dots},
                                                           {root_ + "/a.txt/", not_folder}}));
    ASSERT_EQ(r->deleted.size(), 1u);
    EXPECT_EQ(r->deleted[0].path, folder);
    EXPECT_EQ(r->deleted[0].size_bytes, 1u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(read_text(root_ + "/dir/inner.txt"), "inner");
    EXPECT_EQ(read_text(root_ + "/a.txt"), "12345");
  }
  // A refused path as written names no recorded item: its audit row carries no size.
  for (const auto& row : history()) {
    if (row.result == "failed") EXPECT_EQ(row.size_bytes, 0u) << row.path;
  }
  EXPECT_EQ(root_totals().size_bytes, 10u);
}

// A permanent deletion that stops part way (a read-only folder inside, for a user to whom
// permissions apply) says that part of the item is gone, with the bytes that went; the
// index drops exactly what is gone, and a later move of the rest records what it moved.
TEST_F(DeletionTest, APartialPermanentDeletionSaysWhatItDestroyed) {
  const std::string big = tmp_.mkdir("scan/big");
  for (int i = 0; i < 55; ++i) tmp_.write("scan/big/f" + std::to_string(100 + i), std::string(1000, 'x'));
  std::string ro = "ro";
  for (int i = 0; i < 5; ++i) tmp_.write("scan/big/ro/g" + std::to_string(i), std::string(1000, 'y'));
  // The removal lists "big" in the order readdir gives; the read-only folder must not come
  // first, or nothing would be removed before it stops.
  auto listing = [&] {
    std::vector<std::string> names;
    DIR* d = ::opendir(big.c_str());
    while (dirent* e = ::readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    }
    ::closedir(d);
    return names;
  };
  for (int n = 2; listing().front() == ro; ++n) {
    const std::string next = "ro" + std::to_string(n);
    fs::rename(big + "/" + ro, big + "/" + next);
    ro = next;
  }
  std::vector<std::string> order = listing();
  const uint64_t expected_gone =
      1000 * static_cast<uint64_t>(std::find(order.begin(), order.end(), ro) - order.begin());
  ::chmod(root_.c_str(), 0777);
  ::chmod(big.c_str(), 0777);
  ::chmod((big + "/" + ro).c_str(), 0555);
  scan();
  std::string data = tmp_.mkdir("child-data");
  ::chmod(data.c_str(), 0777);
  // The home Trash of the sandbox, writable for the child.
  const std::string trash = testing::desktop_sandbox().data_home + "/Trash";
  for (const std::string& d : {trash, trash + "/files", trash + "/info"}) {
    fs::create_directories(d);
    ::chmod(d.c_str(), 0777);
  }
  std::string text = testing::run_unprivileged([&] {
    store::DatabaseSlot db{"The database lock was poisoned."};
    auto opened = store::open_database(data);
    if (!opened) return "open failed: " + opened.error().message;
    **db.lock() = std::move(*opened);
    std::string out;
    auto r = delete_items(scans_, db, "s1", {big}, DeleteMode::kPermanent);
    if (!r) return display_text(r.error());
    for (const auto& f : r->failed) out += "failed: " + f.reason + "\n";
    for (const auto& d : r->deleted) out += "deleted: " + d.path + "\n";
    auto totals = [&] {
      auto h = scanner::read_scan(scans_, "s1");
      const scanner::ScanIndex& ix = h->index();
      auto f = ix.find_folder(big);
      return "big " + std::to_string(ix.totals(*f).size_bytes) + " " + std::to_string(ix.totals(*f).file_count) +
             ", root " + std::to_string(ix.totals(0).size_bytes) + "\n";
    };
    out += totals();
    auto t = delete_items(scans_, db, "s1", {big}, DeleteMode::kTrash);
    if (!t) return out + display_text(t.error());
    for (const auto& f : t->failed) out += "failed: " + f.reason + "\n";
    for (const auto& d : t->deleted) out += "moved " + std::to_string(d.size_bytes) + "\n";
    auto rows = deletion_history_list(db, std::nullopt, 10);
    if (!rows) return out + display_text(rows.error());
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
      out += it->result + " " + std::to_string(it->size_bytes) + " " + it->error_message.value_or("-") + "\n";
    }
    return out;
  });
  for (const std::string& d : {trash, trash + "/files", trash + "/info"}) ::chmod(d.c_str(), 0700);
  ASSERT_GT(expected_gone, 0u);
  const std::string gone = std::to_string(expected_gone), left = std::to_string(60000 - expected_gone);
  // The removal stops at the first file of the read-only folder it meets.
  size_t at = text.find(big + "/" + ro + "/g");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string stopped_at = text.substr(at, big.size() + ro.size() + 4);
  const std::string reason = "Access denied: " + stopped_at +
                             "; Varnolt stopped there, and part of the item was already deleted (" + gone + " bytes).";
  EXPECT_EQ(text, "failed: " + reason + "\nbig " + left + " " + std::to_string((60000 - expected_gone) / 1000) +
                      ", root " + left + "\nmoved " + left + "\nfailed " + gone + " " + reason +
                      "\nrecoverable-in-Recycle-Bin " + left + " -\n");
  EXPECT_FALSE(fs::exists(big));
}

// The store on a full disk: permanent deletions are refused with the store's reason and touch
// nothing; Trash moves go on. Every row that could be written is one row per attempt.
TEST_F(DeletionTest, FullStoreDiskRefusesPermanentDeletionBeforeAnythingIsRemoved) {
  tmp_.write("scan/a.txt", "a");
  tmp_.write("scan/dir/b.txt", "b");
  tmp_.write("scan/c.txt", "c");
  scan();
  std::string disk = tmp_.mkdir("small-disk");
  ASSERT_EQ(::mount("varnolt-test", disk.c_str(), "tmpfs", 0, "size=256k"), 0)
      << "mounting a tmpfs needs CAP_SYS_ADMIN: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  store::DatabaseSlot full{"The database lock was poisoned."};
  {
    auto db = store::open_database(disk);
    ASSERT_TRUE(db.ok()) << db.error().message;
    **full.lock() = std::move(*db);
  }
  {  // fill what is left of the disk
    std::ofstream filler(disk + "/filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  auto r = delete_items(scans_, full, "s1", {root_ + "/a.txt", root_ + "/dir"}, DeleteMode::kPermanent);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->deleted.size(), 0u);
  ASSERT_EQ(r->failed.size(), 2u);
  for (const auto& f : r->failed) {
    EXPECT_EQ(f.reason.rfind("The cleanup history could not be written, so this item was not deleted permanently: "
                             "Database error: ", 0), 0u) << f.reason;
  }
  EXPECT_TRUE(fs::exists(root_ + "/a.txt"));
  EXPECT_TRUE(fs::exists(root_ + "/dir/b.txt"));

  ::testing::internal::CaptureStderr();
  auto t = delete_items(scans_, full, "s1", {root_ + "/c.txt"}, DeleteMode::kTrash);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->deleted.size(), 1u);
  EXPECT_FALSE(fs::exists(root_ + "/c.txt"));

  // Space again: the next permanent deletion runs and is recorded.
  fs::remove(disk + "/filler");
  auto again = delete_items(scans_, full, "s1", {root_ + "/a.txt"}, DeleteMode::kPermanent);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->deleted.size(), 1u);
  auto rows = deletion_history_list(full, std::string("success"), 10);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).path, root_ + "/a.txt");
  **full.lock() = std::nullopt;  // close before the disk goes
}

TEST_F(DeletionTest, AuditRetentionKeepsTheNewestTenThousandAndAFailedWriteHidesNothing) {
  tmp_.write("scan/a.txt", "a");
  tmp_.write("scan/b.txt", "b");
  scan();
  {
    auto slot = database_.lock();
    ASSERT_TRUE(slot.ok());
    sqlite3* h = (**slot)->handle();
    ASSERT_EQ(sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 10000; ++i) {
      store::DeletionHistoryRow row{0, 1000 + i, "recycle-bin", "/old/" + std::to_string(i), 1, "success", std::nullopt};
      ASSERT_TRUE(store::insert_deletion_history(***slot, row).ok());
    }
    ASSERT_EQ(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  auto r = run({root_ + "/a.txt"}, DeleteMode::kPermanent);
  ASSERT_TRUE(r.ok());
  auto rows = history();
  ASSERT_EQ(rows.size(), 10000u);
  EXPECT_EQ(rows.front().path, root_ + "/a.txt");
  EXPECT_EQ(rows.back().path, "/old/1");  // "/old/0", the oldest, went

  auto filtered = deletion_history_list(database_, std::string("Failed"), std::nullopt);
  ASSERT_FALSE(filtered.ok());
  EXPECT_EQ(display_text(filtered.error()), "Invalid argument: Unknown deletion history filter.");
  auto defaults = deletion_history_list(database_, std::nullopt, std::nullopt);
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->size(), 500u);
  auto capped = deletion_history_list(database_, std::string("success"), 50000);
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(capped->size(), 10000u);

  // The audit table gone: a permanent deletion is refused before anything is removed (nothing
  // could record it); a Trash move still happens, as its undo lives in the Trash, and stderr says
  // why its row is missing.
  {
    auto slot = database_.lock();
    ASSERT_EQ(sqlite3_exec((**slot)->handle(), "DROP TABLE deletion_history", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ::testing::internal::CaptureStderr();
  auto refused = run({root_ + "/b.txt"}, DeleteMode::kPermanent);
  auto trashed = run({root_ + "/b.txt"}, DeleteMode::kTrash);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(refused.ok());
  ASSERT_EQ(refused->failed.size(), 1u);
  EXPECT_EQ(refused->failed[0].reason.rfind("The cleanup history could not be written, so this item was not deleted "
                                            "permanently: Database error: ", 0), 0u) << refused->failed[0].reason;
  ASSERT_TRUE(trashed.ok());
  EXPECT_EQ(trashed->deleted.size(), 1u);
  EXPECT_FALSE(fs::exists(root_ + "/b.txt"));
  EXPECT_TRUE(trash_info_for(root_ + "/b.txt").has_value());
  EXPECT_EQ(err.rfind("Varnolt could not record cleanup history for " + root_ + "/b.txt: Database error: ", 0), 0u) << err;


  store::DatabaseSlot empty{"The database lock was poisoned."};
  EXPECT_EQ(display_text(deletion_history_list(empty, std::nullopt, 5).error()),
            "Internal error: Deletion history storage is unavailable.");
  EXPECT_EQ(display_text(deletion_history_clear(empty).error()), "Internal error: Deletion history storage is unavailable.");
}

// A thread swaps the items' parent for a link to a folder of outside files with the same
// names, over and over, while a batch of 100 runs: nothing outside is touched or lands in
// the Trash, and each item's answer is what happened to it on disk.
TEST_F(DeletionTest, AParentFlippingToALinkNeverReachesOutsideData) {
  struct Run {
    DeleteMode mode;
    bool component_walk;  // as on kernels without openat2
  };
  for (Run run_case : {Run{DeleteMode::kTrash, false}, Run{DeleteMode::kPermanent, false},
                       Run{DeleteMode::kTrash, true}, Run{DeleteMode::kPermanent, true}}) {
    const DeleteMode mode = run_case.mode;
    platform::posix::set_openat2_unavailable_for_testing(run_case.component_walk);
    const std::string tag =
        std::string(mode == DeleteMode::kTrash ? "trash" : "permanent") + (run_case.component_walk ? "-walk" : "");
    SCOPED_TRACE(tag);
    const std::string parent = root_ + "/" + tag;
    const std::string outside = tmp_.path() + "/outside-" + tag;
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i) {
      std::string name = "f" + std::to_string(1000 + i);
      tmp_.write("scan/" + tag + "/" + name, "inside");
      tmp_.write("outside-" + tag + "/" + name, "outside");
      paths.push_back(parent + "/" + name);
    }
    scan();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> flips{0};
    std::thread flipper([&] {
      const std::string real = parent + ".real";
      while (!stop.load()) {
        ::rename(parent.c_str(), real.c_str());
        ::symlink(outside.c_str(), parent.c_str());
        ::unlink(parent.c_str());
        ::rename(real.c_str(), parent.c_str());
        flips.fetch_add(1);
        // Mostly the real folder, so items both go and fail; no sleeping, just yielding.
        for (int k = 0; k < 400 && !stop.load(); ++k) std::this_thread::yield();
      }
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (flips.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    auto r = run(paths, mode);
    stop.store(true);
    flipper.join();
    if (fs::is_symlink(parent)) fs::remove(parent);
    if (fs::exists(parent + ".real")) fs::rename(parent + ".real", parent);
    platform::posix::set_openat2_unavailable_for_testing(false);
    ASSERT_TRUE(r.ok());
    RecordProperty(tag + "_deleted", static_cast<int>(r->deleted.size()));
    RecordProperty(tag + "_flips", static_cast<int>(flips.load()));
    EXPECT_EQ(r->deleted.size() + r->failed.size(), 100u);
    for (const auto& d : r->deleted) EXPECT_FALSE(fs::exists(fs::symlink_status(d.path))) << d.path;
    for (const auto& f : r->failed) EXPECT_EQ(read_text(f.path), "inside") << f.path << ": " << f.reason;
    for (const auto& e : fs::directory_iterator(outside)) EXPECT_EQ(read_text(e.path().string()), "outside");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 100);
  }
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(testing::desktop_sandbox().data_home + "/Trash/files", ec)) {
    if (e.is_regular_file()) EXPECT_NE(read_text(e.path().string()), "outside") << e.path();
  }
}

// Items on another mount go to the Trash at the top of that mount: a sticky ".Trash" gets
// a per-user folder, otherwise ".Trash-<uid>"; the record's Path is relative to the top,
// taken names get a number, and a trashed folder has its line in directorysizes.
TEST_F(DeletionTest, TheTrashOfAnotherMountFollowsTheTrashLayout) {
  const std::string uid = std::to_string(::getuid());
  tmp_.write("vol/x.txt", "1");
  tmp_.write("vol/dir/y.bin", std::string(5000, 'y'));
  tmp_.write("shared/z.txt", "z");
  std::string vol = tmp_.mkdir("scan/vol");
  std::string shared = tmp_.mkdir("scan/shared");
  ::chmod((tmp_.path() + "/shared").c_str(), 0755);
  std::string text = testing::run_in_private_mounts([&]() -> std::string {
    if (::mount((tmp_.path() + "/vol").c_str(), vol.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount((tmp_.path() + "/shared").c_str(), shared.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("bind mount failed: ") + std::strerror(errno);
    }
    ::mkdir((shared + "/.Trash").c_str(), 01777);
    ::chmod((shared + "/.Trash").c_str(), 01777);
    scan();
    std::string out = outcome_lines(run({vol + "/x.txt", vol + "/dir", shared + "/z.txt"}, DeleteMode::kTrash));
    // A second item of a taken name.
    std::ofstream(vol + "/x.txt") << "2";
    scan();
    out += outcome_lines(run({vol + "/x.txt"}, DeleteMode::kTrash));
    const std::string own = vol + "/.Trash-" + uid;
    out += "x: " + read_text(own + "/files/x.txt") + read_text(own + "/files/x.txt.2") + "\n";
    out += "x.2 info: " + std::string(fs::exists(own + "/info/x.txt.2.trashinfo") ? "yes" : "no") + "\n";
    out += "dir info: " + std::string(trash_info_for("dir", own + "/info") ? "yes" : "no") + "\n";
    out += "sizes: " + read_text(own + "/directorysizes");
    out += "z: " + read_text(shared + "/.Trash/" + uid + "/files/z.txt") + "\n";
    out += "z info: " + std::string(trash_info_for("z.txt", shared + "/.Trash/" + uid + "/info") ? "yes" : "no") + "\n";
    return out;
  });
  std::string sizes_line;
  {
    // The expected directorysizes line: du -B1 of the folder, the record's mtime, the name.
    size_t at = text.find("sizes: ");
    ASSERT_NE(at, std::string::npos) << text;
    sizes_line = text.substr(at + 7, text.find('\n', at) - at - 7);
  }
  EXPECT_EQ(text, "deleted " + shared + "/z.txt\ndeleted " + vol + "/dir\ndeleted " + vol + "/x.txt\n"
                  "deleted " + vol + "/x.txt\n"
                  "x: 12\nx.2 info: yes\ndir info: yes\nsizes: " + sizes_line + "\nz: z\nz info: yes\n");
  // "<bytes> <mtime> dir": the folder's blocks and its 5000-byte file's.
  std::regex line("^(\\d+) (\\d+) dir$");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(sizes_line, m, line)) << sizes_line;
  EXPECT_GE(std::stoull(m[1]), 5000u);
  // Nothing reached the home Trash.
  EXPECT_FALSE(trash_info_for(vol + "/x.txt").has_value());
}

}  // namespace
}  // namespace varnolt::cleanup
