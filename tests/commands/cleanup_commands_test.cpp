// The cleanup family through the bridge's own dispatch on real files: deletion answers and
// the audit log, rename with the index kept in step, and the desktop actions observed
// through stub programs on PATH and a stand-in file manager on a private session bus.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "cleanup/cleanup_fixture.h"
#include "commands/commands.h"
#include "core/path_args.h"
#include "platform/desktop.h"
#include "support/private_mounts.h"
#include "support/temp_dir.h"

namespace varnolt::commands {
namespace {

namespace fs = std::filesystem;
using bridge::JsonWriter;

// Error answers arrive as a JSON string, so each expected error text is wrapped and escaped
// exactly the way the bridge writes it before comparing.
std::string quoted(const std::string& text) { return JsonWriter::quoted(text); }

// Reads the whole file byte for byte; a file that cannot be opened yields an empty string, so a
// content check then fails instead of throwing.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets a fresh temporary tree with the scanned folder under "scan" and the database
// under "data". The command table holds only the cleanup commands unless a test registers more.
class CleanupCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture stops here unless the test sandbox reports itself active, so no test body runs
    // outside it.
    ASSERT_TRUE(testing::sandbox_active()) << "GLib must not run before the test sandbox";
    root_ = tmp_.mkdir("scan");
    auto db = store::open_database(tmp_.mkdir("data"));
    ASSERT_TRUE(db.ok());
    **state_.database.lock() = std::move(*db);
    // The database is installed into state_ before the commands are registered against that same
    // state.
    register_cleanup_commands(table_, state_);
  }

  // Every body builder below hard-codes scanId "s1", so item commands resolve only after this
  // runs. Calling it again rescans root_, which the data test does after each deletion round so
  // the next round sees the restored tree.
  void scan() { testing::register_scan_of(state_.scans, "s1", root_); }

  // An unknown name yields a failed reply carrying a plain text and runs nothing. A misspelled
  // command therefore shows up as a mismatch, not a crash.
  bridge::Reply call(const std::string& name, const std::string& body) {
    const bridge::Command* command = table_.find(name);
    if (!command) return {false, "no such command"};
    return bridge::Dispatcher::run(*command, body);
  }
  // Keeps only the JSON text, whether the reply succeeded or not, so success answers and error
  // answers compare the same way.
  std::string answer(const std::string& name, const std::string& body) { return call(name, body).json; }

  // Builds {"scanId":"s1","path":...} plus at most one extra string field. An empty extra_key
  // leaves the field out. An empty value with a key is still written, which the empty-name rename
  // case relies on.
  std::string item_body(const std::string& path, const std::string& extra_key = {}, const std::string& extra = {}) {
    JsonWriter w;
    w.begin_object().str("scanId", "s1").str("path", path);
    if (!extra_key.empty()) w.str(extra_key, extra);
    w.end_object();
    return w.take();
  }
  // Carries only a path with no scanId, for the commands that act on any local path: open, reveal
  // and open-containing-folder.
  std::string path_body(const std::string& path) {
    JsonWriter w;
    w.begin_object().str("path", path).end_object();
    return w.take();
  }
  // The paths are wrapped in a "request" object. An empty confirmation omits confirmationText
  // altogether, which is what the trash mode sends and what yields the missing-field error in the
  // deletion test.
  std::string delete_body(const std::vector<std::string>& paths, const std::string& confirmation = {}) {
    JsonWriter w;
    w.begin_object().key("request").begin_object().str("scanId", "s1").str_list("paths", paths);
    if (!confirmation.empty()) w.str("confirmationText", confirmation);
    w.end_object().end_object();
    return w.take();
  }

  testing::TempDir tmp_;
  // Absolute path of the scanned folder, used to build every item path and expected answer.
  std::string root_;
  AppState state_;
  bridge::CommandTable table_;
};

// Seven commands must run in background mode and four inline; a command missing from the table
// stops the check for that name.
TEST_F(CleanupCommands, ModesFollowTheCommandTable) {
  for (const char* name : {"delete_items", "delete_items_permanent", "deletion_history_clear", "rename_path",
                           "clipboard_set_files", "open_terminal_here", "show_properties"}) {
    ASSERT_NE(table_.find(name), nullptr) << name;
    EXPECT_EQ(table_.find(name)->mode, bridge::Mode::kBackground) << name;
  }
  for (const char* name : {"deletion_history_list", "reveal_in_explorer", "open_path", "open_containing_folder"}) {
    ASSERT_NE(table_.find(name), nullptr) << name;
    EXPECT_EQ(table_.find(name)->mode, bridge::Mode::kInline) << name;
  }
}

TEST_F(CleanupCommands, DeletionAnswersInKeyOrderAndTheHistoryShowsEachAttempt) {
  tmp_.write("scan/a.txt", "abc");
  tmp_.write("scan/dir/b.txt", "b");
  scan();
  // A reference resolves to the real path before the request is checked.
  auto r = call("delete_items", delete_body({paths::path_reference(root_ + "/a.txt"), root_}));
  // The reply is ok even though one path was refused: per-item failures go into the "failed"
  // array, not into a failed reply.
  ASSERT_TRUE(r.ok) << r.json;
  // a.txt is deleted with its 3 bytes ("abc"), while the scan root itself is refused with a
  // reason. The answer lists "deleted" before "failed".
  EXPECT_EQ(r.json, R"({"deleted":[{"path":")" + root_ + R"(/a.txt","name":"a.txt","kind":"file","sizeBytes":3}],)"
                    R"("failed":[{"path":")" + root_ +
                        R"(","reason":"The scanned folder itself cannot be deleted. Select items inside it."}]})");
  EXPECT_FALSE(fs::exists(root_ + "/a.txt"));

  // Lowercase "delete" is refused and "dir" stays, while " DELETE " below is accepted. So the
  // confirmation is trimmed of surrounding spaces but compared with its case intact.
  EXPECT_EQ(answer("delete_items_permanent", delete_body({root_ + "/dir"}, "delete")),
            quoted("Invalid argument: Type DELETE in the confirmation box to delete these items permanently. "
                   "Nothing was deleted."));
  EXPECT_TRUE(fs::exists(root_ + "/dir"));
  // Leaving confirmationText out fails while the arguments are decoded, naming the field and the
  // command.
  EXPECT_EQ(answer("delete_items_permanent", delete_body({root_ + "/dir"})),
            quoted("Invalid argument: invalid args `request` for command `delete_items_permanent`: missing field "
                   "`confirmationText`"));
  // A reference that matches no scanned item answers Not found with a hint to rescan.
  EXPECT_EQ(answer("delete_items", delete_body({"ref:0123456789abcdef"})),
            quoted("Not found: That item is no longer in the scan. Rescan the drive to refresh the results."));
  r = call("delete_items_permanent", delete_body({root_ + "/dir"}, " DELETE "));
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_FALSE(fs::exists(root_ + "/dir"));

  // A null result means no filter; at most 10 entries are returned.
  std::string history = answer("deletion_history_list", R"({"result":null,"limit":10})");
  // The permanent deletion of "dir" is recorded with 1 byte, the single byte of dir/b.txt, and a
  // success result.
  EXPECT_NE(history.find(R"("operationType":"permanent-delete","path":")" + root_ +
                         R"(/dir","sizeBytes":1,"result":"success","errorMessage":null})"),
            std::string::npos)
      << history;
  // The trash deletion carries its own result label rather than "success".
  EXPECT_NE(history.find(R"("operationType":"recycle-bin","path":")" + root_ +
                         R"(/a.txt","sizeBytes":3,"result":"recoverable-in-Recycle-Bin","errorMessage":null})"),
            std::string::npos)
      << history;
  std::string failed = answer("deletion_history_list", R"({"result":"failed","limit":10})");
  // The filtered list must start with an array whose first entry opens with its id.
  EXPECT_EQ(failed.rfind(R"([{"id":)", 0), 0u);
  // The refused root entry closes the array, so it is the last failed entry on record.
  EXPECT_NE(failed.find(R"("result":"failed","errorMessage":"The scanned folder itself cannot be deleted. Select items inside it."}])"),
            std::string::npos)
      << failed;
  // Filter names are case-sensitive: "Failed" is not "failed" and is rejected outright.
  EXPECT_EQ(answer("deletion_history_list", R"({"result":"Failed","limit":1})"),
            quoted("Invalid argument: Unknown deletion history filter."));
  // Clearing answers null, after which an unfiltered list with a null limit comes back empty.
  EXPECT_EQ(answer("deletion_history_clear", "{}"), "null");
  EXPECT_EQ(answer("deletion_history_list", R"({"limit":null})"), "[]");
}

TEST_F(CleanupCommands, RenameKeepsTheScanInStepAndRefusesWhatItMust) {
  tmp_.write("scan/report.txt", "r");
  tmp_.write("scan/other.txt", "o");
  tmp_.write("scan/photos/2023/a.jpg", "12345");
  tmp_.write("scan/photos/2023/0.jpg", "0");
  tmp_.write("scan/archive/old.zip", "zip");
  // A link to other.txt, used below to check that a rename refuses links.
  fs::create_symlink(root_ + "/other.txt", root_ + "/link.txt");
  scan();
  // Every rename goes through the dispatcher with the new name in "newName".
  auto rename = [&](const std::string& path, const std::string& name) {
    return answer("rename_path", item_body(path, "newName", name));
  };
  // Items deleted earlier (removed from the index) must not shift the rename onto another record.
  ASSERT_TRUE(call("delete_items_permanent",
                   delete_body({root_ + "/archive", root_ + "/photos/2023/0.jpg"}, "DELETE")).ok);
  // A case-only rename is a real rename on a case-sensitive file system.
  EXPECT_EQ(rename(root_ + "/report.txt", "Report.TXT"), R"({"path":")" + root_ + R"(/Report.TXT"})");
  EXPECT_TRUE(fs::exists(root_ + "/Report.TXT"));
  // A rename onto an existing sibling name is refused; Report.TXT keeps its name.
  EXPECT_EQ(rename(root_ + "/Report.TXT", "other.txt"), quoted("Invalid argument: A sibling with that name already exists"));
  // Renaming a folder must carry its whole subtree to the new path in the index.
  EXPECT_EQ(rename(root_ + "/photos", "pictures"), R"({"path":")" + root_ + R"(/pictures"})");
  {
    // The index is read back after the renames and the earlier deletions.
    auto h = scanner::read_scan(state_.scans, "s1");
    ASSERT_TRUE(h.ok());
    auto file = h->index().find_file(root_ + "/pictures/2023/a.jpg");
    ASSERT_TRUE(file.has_value());
    // a.jpg keeps its 5 bytes under the renamed folder.
    EXPECT_EQ(h->index().file(*file).size_bytes, 5u);
    EXPECT_FALSE(h->index().find_folder(root_ + "/photos").has_value());
    EXPECT_FALSE(h->index().find_file(root_ + "/pictures/2023/0.jpg").has_value());
    EXPECT_FALSE(h->index().find_folder(root_ + "/archive").has_value());
    // The totals read at index 0 come to 7 bytes: 5 from a.jpg plus 1 each from Report.TXT and
    // other.txt, with old.zip (3) and 0.jpg (1) already removed.
    EXPECT_EQ(h->index().totals(0).size_bytes, 7u);
    EXPECT_TRUE(h->index().find_file(root_ + "/Report.TXT").has_value());
  }
  EXPECT_TRUE(fs::exists(root_ + "/pictures/2023/a.jpg"));

  struct Case {
    std::string path, name, text;
  };
  // Covered in turn: a slash in the name, an empty name, "..", the scan root, the filesystem root,
  // a link, the old "photos" path that is no longer in the scan, and a trailing line break in the
  // path.
  for (const auto& c : std::vector<Case>{
           {root_ + "/other.txt", "a/b", "Invalid argument: Name contains a forbidden character"},
           {root_ + "/other.txt", "", "Invalid argument: Name must not be empty"},
           {root_ + "/other.txt", "..", "Invalid argument: Name must not be . or .."},
           {root_, "x", "This operation is not permitted: The scanned folder itself cannot be deleted. Select items inside it."},
           {"/", "x", "This operation is not permitted: A whole drive cannot be deleted. Select individual files or folders inside it."},
           {root_ + "/link.txt", "x", "Access denied: Refusing to follow link or reparse point: " + root_ + "/link.txt"},
           {root_ + "/photos", "x", "Not found: Item not found in this scan; rescan first."},
           {root_ + "/other.txt\n", "x", "Invalid argument: path is too long or contains unsupported control characters."},
       }) {
    SCOPED_TRACE(c.path + " -> " + c.name);
    EXPECT_EQ(rename(c.path, c.name), quoted(c.text));
  }
  // A scanId containing a space is rejected before any path is looked at.
  EXPECT_EQ(answer("rename_path", R"({"scanId":"bad id","path":"/x","newName":"y"})"),
            quoted("Invalid argument: scanId is missing or malformed."));
  // A folder that replaced a recorded file since the scan.
  fs::remove(root_ + "/other.txt");
  // other.txt was a file at scan time and is now a folder, so the rename is skipped as a change of
  // type.
  fs::create_directory(root_ + "/other.txt");
  EXPECT_EQ(rename(root_ + "/other.txt", "x"), quoted("The item changed since the scan, so it was skipped: Item changed type; rescan first."));
}

// Every item command acts on the path as written: "dir/inner.txt/.." (which the system
// refuses: inner.txt is a file) never reaches "dir", and "a.txt/" never reaches "a.txt".
TEST_F(CleanupCommands, EveryItemCommandActsOnThePathAsWritten) {
  tmp_.write("scan/dir/inner.txt", "inner");
  tmp_.write("scan/a.txt", "12345");
  tmp_.mkdir("scan/folder");
  scan();
  // "dotted" would need the system to treat the file inner.txt as a folder. "slashed" puts a
  // trailing separator on a file.
  const std::string dotted = root_ + "/dir/inner.txt/..", slashed = root_ + "/a.txt/";
  const std::string dots = "Item paths cannot contain . or .. components.";
  const std::string not_folder = "This item is not a folder, so its path cannot end with a separator.";
  // Scan-bound commands answer these refusals as "not permitted", while the plain path commands
  // answer the same texts as invalid arguments.
  const std::string refused = "This operation is not permitted: ", invalid = "Invalid argument: ";
  // The clipboard takes a list of paths and a mode instead of a single path.
  auto clipboard = [&](const std::string& path) {
    JsonWriter w;
    w.begin_object().str("scanId", "s1").str_list("paths", {path}).str("mode", "cut").end_object();
    return w.take();
  };
  struct Case {
    std::string command, body, answer;
  };
  for (const auto& c : std::vector<Case>{
           {"rename_path", item_body(dotted, "newName", "x"), refused + dots},
           {"rename_path", item_body(slashed, "newName", "x"), refused + not_folder},
           {"rename_path", item_body(root_ + "/./dir", "newName", "x"), refused + dots},
           {"open_terminal_here", item_body(dotted), refused + dots},
           {"show_properties", item_body(slashed), refused + not_folder},
           {"clipboard_set_files", clipboard(dotted), refused + dots},
           {"open_path", path_body(dotted), invalid + dots},
           {"open_path", path_body(slashed), invalid + not_folder},
           {"reveal_in_explorer", path_body(dotted), invalid + dots},
           {"open_containing_folder", path_body(slashed), invalid + not_folder},
           {"open_containing_folder", path_body(root_ + "/dir/../a.txt"), invalid + dots},
           {"delete_items", delete_body({dotted}),
            R"({"deleted":[],"failed":[{"path":")" + dotted + R"(","reason":")" + dots + R"("}]})"},
           {"delete_items_permanent", delete_body({slashed}, "DELETE"),
            R"({"deleted":[],"failed":[{"path":")" + slashed + R"(","reason":")" + not_folder + R"("}]})"},
       }) {
    SCOPED_TRACE(c.command + " " + c.body);
    // Answers that start with '{' are full deletion reports and are compared as written; the
    // others are error texts and get quoted.
    std::string expected = c.answer.front() == '{' ? c.answer : quoted(c.answer);
    EXPECT_EQ(answer(c.command, c.body), expected);
  }
  // After every refusal, both files still hold their original bytes.
  EXPECT_EQ(read_text(tmp_.path() + "/scan/dir/inner.txt"), "inner");
  EXPECT_EQ(read_text(tmp_.path() + "/scan/a.txt"), "12345");
  // A folder may end with a separator: it is that folder.
  EXPECT_EQ(answer("rename_path", item_body(root_ + "/folder/", "newName", "renamed")),
            R"({"path":")" + root_ + R"(/renamed"})");
  // Only a folder may end with a separator, and the rename then acts on that folder.
  EXPECT_TRUE(fs::is_directory(root_ + "/renamed"));
}

// A rename acts only on the item the scan saw: a file replaced by a FIFO, or by another
// file of the same size and time (another inode), is refused and keeps its name.
TEST_F(CleanupCommands, RenameRefusesAnItemThatIsNoLongerWhatTheScanSaw) {
  tmp_.write("scan/twin.txt", "12345");
  tmp_.write("scan/fifo.txt", "12345");
  tmp_.write("scan/kept.txt", "12345");
  // Registered before any swap, so the scan records the original three files.
  testing::register_walked_scan(state_.scans, "s1", root_);
  struct stat st{};
  ASSERT_EQ(::lstat((root_ + "/twin.txt").c_str(), &st), 0);
  // The original is moved aside rather than removed, so its inode stays in use and the new
  // twin.txt cannot get the same inode number back.
  fs::rename(root_ + "/twin.txt", root_ + "/twin.orig");  // kept: its inode is not reused
  std::ofstream(root_ + "/twin.txt") << "12345";
  // Both access and modification times are set to the original modification time, so the new file
  // matches the old one in size, content and time and differs only in inode.
  struct timespec times[2] = {st.st_mtim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ + "/twin.txt").c_str(), times, 0), 0);
  fs::remove(root_ + "/fifo.txt");
  // fifo.txt becomes a named pipe under the same name.
  ASSERT_EQ(::mkfifo((root_ + "/fifo.txt").c_str(), 0644), 0);
  const std::string changed = "The item changed since the scan, so it was skipped: ";
  EXPECT_EQ(answer("rename_path", item_body(root_ + "/twin.txt", "newName", "x")),
            quoted(changed + "Item changed since the scan; rescan first."));
  EXPECT_EQ(answer("rename_path", item_body(root_ + "/fifo.txt", "newName", "y")),
            quoted(changed + "Item changed type; rescan first."));
  // The untouched file renames normally, which shows the refusals above come from the changes, not
  // from the scan.
  EXPECT_EQ(answer("rename_path", item_body(root_ + "/kept.txt", "newName", "z")),
            R"({"path":")" + root_ + R"(/z"})");
  // Both refused items keep their names and kinds, and neither target name was created.
  EXPECT_EQ(read_text(root_ + "/twin.txt"), "12345");
  EXPECT_TRUE(fs::is_fifo(root_ + "/fifo.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/x"));
  EXPECT_FALSE(fs::exists(root_ + "/y"));
}

// Varnolt's own data (its database, its snapshots, the folder holding them) is a protected
// target in both deletion modes and for rename, however the path reaches it: directly, a
// folder above it, or a bind mount of a folder above it.
TEST_F(CleanupCommands, VarnoltsOwnDataIsNeitherDeletedNorRenamed) {
  // The data folder sits inside the scanned tree, so its files are ordinary scan items that the
  // commands could reach.
  const std::string share = tmp_.mkdir("scan/home/.local/share");
  const std::string data = tmp_.mkdir("scan/home/.local/share/com.quorvale.app");
  tmp_.write("scan/home/.local/share/com.quorvale.app/snapshots/scan-1.vsnap", "snapshot");
  tmp_.write("scan/home/.local/share/other-app/cache.bin", "cache");
  const std::string bound = tmp_.mkdir("scan/bound");
  {
    // The database is reopened inside the data folder; the expected map below names its file
    // inside that folder.
    auto db = store::open_database(data);
    ASSERT_TRUE(db.ok()) << db.error().message;
    **state_.database.lock() = std::move(*db);
  }
  // The program knows its data folder through a link: the comparison is by identity.
  fs::create_directory_symlink(share, tmp_.path() + "/share-link");
  // data_folder is written through a link, so a refusal can only match if paths are compared by
  // identity rather than by text.
  state_.data_folder = tmp_.path() + "/share-link/com.quorvale.app";
  scan();
  const std::string own =
      " is part of Varnolt's own data (its cleanup history and scan snapshots) and cannot be "
      "deleted or renamed from Varnolt.";
  const std::string holds =
      " holds Varnolt's own data folder (" + state_.data_folder + "), so it cannot be deleted or renamed from Varnolt.";
  const std::string database = data + "/quorvale.sqlite3", snapshot = data + "/snapshots/scan-1.vsnap";
  // The data folder, the database, the snapshots folder and the snapshot file get the "own data"
  // reason. share and root_/home, the folders above it, get the "holds" reason.
  std::map<std::string, std::string> expected = {
      {data, data + own},         {database, database + own}, {data + "/snapshots", data + "/snapshots" + own},
      {snapshot, snapshot + own}, {share, share + holds},     {root_ + "/home", root_ + "/home" + holds},
  };
  // Both modes receive all six protected paths plus other-app, which must be the only item
  // deleted.
  for (const char* command : {"delete_items", "delete_items_permanent"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> paths;
    for (const auto& [path, reason] : expected) paths.push_back(path);
    paths.push_back(share + "/other-app");
    auto r = call(command, delete_body(paths, "DELETE"));
    ASSERT_TRUE(r.ok) << r.json;
    for (const auto& [path, reason] : expected) {
      JsonWriter w;
      w.begin_object().str("path", path).str("reason", reason).end_object();
      EXPECT_NE(r.json.find(w.take()), std::string::npos) << r.json;
    }
    // The answer must begin with other-app in "deleted".
    EXPECT_EQ(r.json.find(R"({"deleted":[{"path":")" + share + R"(/other-app")"), 0u) << r.json;
    // other-app is recreated and rescanned so the second mode sees the same tree.
    tmp_.write("scan/home/.local/share/other-app/cache.bin", "cache");
    scan();
  }
  // A rename of each protected path is refused with the same reason, prefixed as a refusal.
  for (const auto& [path, reason] : expected) {
    EXPECT_EQ(answer("rename_path", item_body(path, "newName", "renamed")),
              quoted("This operation is not permitted: " + reason));
  }
  // The snapshot survives every attempt with its content intact.
  EXPECT_EQ(read_text(tmp_.path() + "/scan/home/.local/share/com.quorvale.app/snapshots/scan-1.vsnap"), "snapshot");
  // The history survived: every refusal is on record.
  std::string history = answer("deletion_history_list", R"({"result":"failed","limit":100})");
  // The history still records the refusal for the database path itself, so the database kept
  // working through the attempts.
  EXPECT_NE(history.find(database + own), std::string::npos) << history;

  // The same folders reached through a bind mount of the folder above the data.
  std::string text = testing::run_in_private_mounts([&]() -> std::string {
    // share is bind-mounted onto "bound" inside a private mount namespace. A failed mount returns
    // a text that cannot match the expected answer.
    if (::mount(share.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0) return "bind mount failed";
    // The rescan makes the paths under "bound" scan items.
    scan();
    std::string out;
    for (const char* command : {"delete_items", "delete_items_permanent"}) {
      out += answer(command, delete_body({bound + "/com.quorvale.app", bound + "/com.quorvale.app/quorvale.sqlite3"},
                                         "DELETE")) +
             "\n";
    }
    out += answer("rename_path", item_body(bound + "/com.quorvale.app/snapshots", "newName", "x")) + "\n";
    return out;
  });
  // Refusals under the bind mount name the path as written, through "bound".
  const std::string via = bound + "/com.quorvale.app";
  const std::string failed = R"({"deleted":[],"failed":[{"path":")" + via + R"(","reason":")" + via + own +
                             R"("},{"path":")" + via + R"(/quorvale.sqlite3","reason":")" + via + "/quorvale.sqlite3" +
                             own + R"("}]})" + "\n";
  // The expected text is two deletion reports, one per mode, each refusing both paths, followed by
  // the rename refusal, each ending in a line break.
  EXPECT_EQ(text, failed + failed + quoted("This operation is not permitted: " + via + "/snapshots" + own) + "\n");
  // The database outlives every attempt made through the mount.
  EXPECT_TRUE(fs::exists(database));
}

TEST_F(CleanupCommands, ClipboardRefusalsComeBeforeAnyPathAndNeedTheWindow) {
  tmp_.write("scan/a.txt", "a");
  scan();
  auto body = [&](const std::string& mode, const std::vector<std::string>& paths) {
    JsonWriter w;
    w.begin_object().str("scanId", "s1").str_list("paths", paths).str("mode", mode).end_object();
    return w.take();
  };
  // The mode is case-sensitive: "Copy" is rejected.
  EXPECT_EQ(answer("clipboard_set_files", body("Copy", {root_ + "/a.txt"})),
            quoted("Invalid argument: Clipboard mode must be cut or copy"));
  // 101 entries that are not even paths are refused on count alone, before any path is examined;
  // an empty list is refused the same way.
  EXPECT_EQ(answer("clipboard_set_files", body("cut", std::vector<std::string>(101, "not even a path"))),
            quoted("Invalid argument: Select between 1 and 100 items"));
  EXPECT_EQ(answer("clipboard_set_files", body("cut", {})), quoted("Invalid argument: Select between 1 and 100 items"));
  // One protected path in the list refuses the whole request.
  EXPECT_EQ(answer("clipboard_set_files", body("copy", {root_ + "/a.txt", root_})),
            quoted("This operation is not permitted: The scanned folder itself cannot be deleted. Select items inside it."));
  // With valid paths, the request still fails because there is no desktop window in the test.
  EXPECT_EQ(answer("clipboard_set_files", body("copy", {root_ + "/a.txt"})),
            quoted("This operation is not permitted: The clipboard is only available in the desktop window."));

  // A space becomes %20 and a raw 0xff byte becomes %FF. The URI list ends each line with CR LF,
  // while the GNOME list starts with "cut" or "copy" and joins lines with LF and no trailing
  // newline.
  auto payload = platform::clipboard_payload({"/a b/x.txt", "/c/d\xff"}, true);
  EXPECT_EQ(payload.uri_list, "file:///a%20b/x.txt\r\nfile:///c/d%FF\r\n");
  EXPECT_EQ(payload.gnome_copied_files, "cut\nfile:///a%20b/x.txt\nfile:///c/d%FF");
  EXPECT_EQ(platform::clipboard_payload({"/x"}, false).gnome_copied_files, "copy\nfile:///x");
}

TEST_F(CleanupCommands, TerminalStartsInTheItemsFolderWithoutAShell) {
  auto& sandbox = testing::desktop_sandbox();
  // A folder name a shell would act on: it must only ever be a working directory.
  tmp_.write("scan/$(touch pwned); rm -rf ~/x.txt", "x");
  // A folder, used to show the terminal opens in the folder itself.
  tmp_.mkdir("scan/sub");
  scan();
  // The folder whose name a shell would treat as commands; the file x.txt lives inside it.
  std::string folder = root_ + "/$(touch pwned); rm -rf ~";
  ASSERT_EQ(answer("open_terminal_here", item_body(folder + "/x.txt")), "null");
  // The stub records its working directory and then each argument on its own line.
  auto record = sandbox.take_record("x-terminal-emulator");
  ASSERT_TRUE(record.has_value());
  // The name reached the program only as a working directory, and no file was created from it.
  EXPECT_EQ(*record, folder + "\n");  // working directory = the file's folder, no arguments
  EXPECT_FALSE(fs::exists(folder + "/pwned"));

  ASSERT_EQ(answer("open_terminal_here", item_body(root_ + "/sub")), "null");
  record = sandbox.take_record("x-terminal-emulator");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, root_ + "/sub\n");

  ::setenv("TERMINAL", "stub-terminal --title 'Varnolt here'", 1);
  // TERMINAL holds a program plus arguments; the single-quoted title must arrive as one argument.
  std::string answered = answer("open_terminal_here", item_body(root_ + "/sub"));
  ::unsetenv("TERMINAL");
  ASSERT_EQ(answered, "null");
  record = sandbox.take_record("stub-terminal");
  ASSERT_TRUE(record.has_value());
  // The record shows the folder, then "--title", then the title as a single argument.
  EXPECT_EQ(*record, root_ + "/sub\n--title\nVarnolt here\n");
}

TEST_F(CleanupCommands, FileManagerCallsGoOverTheSessionBus) {
  // The test needs the private session bus that the desktop sandbox starts.
  ASSERT_FALSE(testing::desktop_sandbox().bus_address.empty()) << "dbus-daemon is needed for this test";
  tmp_.write("scan/dir/a b.txt", "a");
  scan();
  std::string file = root_ + "/dir/a b.txt";
  // The stub takes the file manager's name on the private bus and records each method call with
  // its URIs.
  testing::FileManagerStub fm;
  ASSERT_TRUE(fm.owns_name());
  EXPECT_EQ(answer("show_properties", item_body(file)), "null");
  EXPECT_EQ(answer("reveal_in_explorer", path_body(file)), "null");
  EXPECT_EQ(answer("open_containing_folder", path_body(file)), "null");
  auto calls = fm.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "ShowItemProperties");
  // The item is passed as a file URI with its space encoded as %20.
  EXPECT_EQ(calls[0].uris, std::vector<std::string>{"file://" + root_ + "/dir/a%20b.txt"});
  EXPECT_EQ(calls[1].method, "ShowItems");
  EXPECT_EQ(calls[1].uris, calls[0].uris);
  EXPECT_EQ(calls[2].method, "ShowItems");
  // Open-containing-folder shows the parent folder, not the file.
  EXPECT_EQ(calls[2].uris, std::vector<std::string>{"file://" + root_ + "/dir"});
}

TEST_F(CleanupCommands, OpenUsesTheDefaultHandlerAndRevealFallsBackToTheParent) {
  auto& sandbox = testing::desktop_sandbox();
  std::string file = tmp_.write("scan/notes.txt", "n");
  // open_path needs no scan: the file is opened through its default handler, the stub-open
  // program.
  ASSERT_EQ(answer("open_path", path_body(file)), "null");
  auto record = sandbox.take_record("stub-open");
  ASSERT_TRUE(record.has_value());
  // GIO hands a local file to the program as its path (a file URI for %u is converted).
  EXPECT_NE(record->find("\n" + file + "\n"), std::string::npos) << *record;

  // No file manager on the bus: the parent folder opens with its default handler.
  ASSERT_EQ(answer("reveal_in_explorer", path_body(file)), "null");
  // With no file manager owning its name on the bus, reveal opens the parent folder through its
  // default handler instead.
  record = sandbox.take_record("stub-open");
  ASSERT_TRUE(record.has_value());
  EXPECT_NE(record->find("\n" + root_ + "\n"), std::string::npos) << *record;

  // A link to the scan folder: a path through it is refused at the link component.
  fs::create_directory_symlink(root_, tmp_.path() + "/link");
  EXPECT_EQ(answer("open_path", path_body(tmp_.path() + "/link/notes.txt")),
            quoted("Access denied: Refusing to follow link or reparse point: " + tmp_.path() + "/link"));
  EXPECT_EQ(answer("open_path", path_body(root_ + "/missing.txt")), quoted("Not found: " + root_ + "/missing.txt"));
  EXPECT_EQ(answer("open_path", path_body("notes.txt")), quoted("Invalid argument: Not an absolute filesystem path: notes.txt"));
  // A zero wait confirms that none of the three refused calls launched the handler.
  EXPECT_FALSE(sandbox.take_record("stub-open", std::chrono::seconds(0)).has_value());
}

// Names that differ from a sibling only by white space or a trailing dot are legitimate
// names: every command that takes an item path acts on exactly the name written, and its
// answer names that item with that item's size. The twin keeps its bytes.
TEST_F(CleanupCommands, TwinNamesActOnExactlyTheNameWritten) {
  // These registrations add file_details and explain_path for the checks below.
  register_analysis_commands(table_, state_);
  register_explain_commands(table_, state_);
  struct Variant {
    std::string name, twin;
  };
  // Trailing space, leading space, trailing tab, doubled space, trailing dot, and a folder whose
  // name ends in a space, each beside a twin without the difference.
  const std::vector<Variant> variants = {
      {"a.txt ", "a.txt"}, {" a.txt", "a.txt"},       {"a.txt\t", "a.txt"},
      {"a  b.txt", "a b.txt"}, {"a.txt.", "a.txt"},   {"Photos ", "Photos"},
  };
  // Each operation gets its own subtree, root_/op/k, so no operation sees another's changes.
  const std::vector<std::string> ops = {"trash", "permanent", "rename", "open", "details", "explain"};
  // The item holds 7 bytes, its twin 3: a size answered from the twin shows at once.
  auto make = [&](const std::string& dir, const Variant& v) {
    if (v.twin == "Photos") {
      tmp_.write("scan/" + dir + "/" + v.name + "/inside", "1234567");
      tmp_.write("scan/" + dir + "/" + v.twin + "/inside", "123");
    } else {
      tmp_.write("scan/" + dir + "/" + v.name, "1234567");
      tmp_.write("scan/" + dir + "/" + v.twin, "123");
    }
  };
  for (const auto& op : ops) {
    for (size_t k = 0; k < variants.size(); ++k) make(op + "/" + std::to_string(k), variants[k]);
  }
  scan();
  auto item = [&](const std::string& op, size_t k) { return root_ + "/" + op + "/" + std::to_string(k) + "/" + variants[k].name; };
  auto twin = [&](const std::string& op, size_t k) { return root_ + "/" + op + "/" + std::to_string(k) + "/" + variants[k].twin; };
  // The twin is intact when it, or its "inside" file, still reads "123".
  auto twin_intact = [&](const std::string& op, size_t k) {
    std::string t = twin(op, k);
    std::ifstream in(variants[k].twin == "Photos" ? t + "/inside" : t);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text == "123";
  };

  for (const char* mode : {"trash", "permanent"}) {
    std::vector<std::string> paths;
    for (size_t k = 0; k < variants.size(); ++k) paths.push_back(item(mode, k));
    // All six items of a mode go in one request; the trash mode sends no confirmation.
    auto r = call(std::string(mode) == "trash" ? "delete_items" : "delete_items_permanent",
                  delete_body(paths, std::string(mode) == "trash" ? "" : "DELETE"));
    ASSERT_TRUE(r.ok) << r.json;
    for (size_t k = 0; k < variants.size(); ++k) {
      SCOPED_TRACE(std::string(mode) + " [" + variants[k].name + "]");
      bool folder = variants[k].twin == "Photos";
      JsonWriter w;
      // Each entry must name the item exactly as written, with its kind and the item's own 7
      // bytes, not the twin's 3.
      w.begin_object().str("path", item(mode, k)).str("name", variants[k].name).str("kind", folder ? "folder" : "file")
          .u64("sizeBytes", 7).end_object();
      EXPECT_NE(r.json.find(w.take()), std::string::npos) << r.json;
      // symlink_status checks the name itself without following anything.
      EXPECT_FALSE(fs::exists(fs::symlink_status(item(mode, k))));
      EXPECT_TRUE(twin_intact(mode, k));
    }
  }
  for (size_t k = 0; k < variants.size(); ++k) {
    SCOPED_TRACE("[" + variants[k].name + "]");
    std::string dir = root_ + "/rename/" + std::to_string(k);
    EXPECT_EQ(answer("rename_path", item_body(item("rename", k), "newName", "renamed")),
              R"({"path":")" + dir + R"(/renamed"})");
    EXPECT_FALSE(fs::exists(item("rename", k)));
    EXPECT_TRUE(twin_intact("rename", k));

    // open_path must hand the exact name, spaces included, to the handler.
    ASSERT_EQ(answer("open_path", path_body(item("open", k))), "null");
    auto record = testing::desktop_sandbox().take_record("stub-open");
    ASSERT_TRUE(record.has_value());
    EXPECT_NE(record->find("\n" + item("open", k) + "\n"), std::string::npos) << *record;

    std::string details = answer("file_details", path_body(item("details", k)));
    JsonWriter w;
    w.begin_object().str("path", item("details", k)).str("name", variants[k].name);
    std::string head = w.take();
    // The details answer must open with the exact path and name; for folders the size is not
    // checked.
    EXPECT_EQ(details.rfind(head, 0), 0u) << details;
    if (variants[k].twin != "Photos") EXPECT_NE(details.find(R"("sizeBytes":7,)"), std::string::npos) << details;

    std::string explained = answer("explain_path", item_body(item("explain", k)));
    JsonWriter e;
    e.begin_object().str("path", item("explain", k));
    // The explanation must open with the exact path it was asked about.
    EXPECT_EQ(explained.rfind(e.take(), 0), 0u) << explained;
  }

  // The desktop actions hand the exact name on: a folder whose name ends in a space opens
  // the terminal there, and the file manager is shown that item, not its twin.
  {
    // Index 5 is the folder variant, "Photos ".
    const size_t k = 5;  // "Photos "
    ASSERT_EQ(answer("open_terminal_here", item_body(item("open", k))), "null");
    auto record = testing::desktop_sandbox().take_record("x-terminal-emulator");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, item("open", k) + "\n");
    ASSERT_FALSE(testing::desktop_sandbox().bus_address.empty());
    testing::FileManagerStub fm;
    ASSERT_TRUE(fm.owns_name());
    // "a.txt " in the open subtree still exists, since opening did not remove it.
    const std::string file = item("open", 0) ;  // "a.txt "
    EXPECT_EQ(answer("show_properties", item_body(file)), "null");
    EXPECT_EQ(answer("reveal_in_explorer", path_body(file)), "null");
    // The parent of "inside" is the folder whose name ends in a space, and that folder is what
    // must be shown.
    EXPECT_EQ(answer("open_containing_folder", path_body(item("open", k) + "/inside")), "null");
    auto calls = fm.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].uris, std::vector<std::string>{testing::file_uri(file)});
    EXPECT_EQ(calls[1].uris, calls[0].uris);
    EXPECT_EQ(calls[2].uris, std::vector<std::string>{testing::file_uri(item("open", k))});
    // The trailing space survives into the URI as %20.
    EXPECT_EQ(testing::file_uri(file).substr(testing::file_uri(file).size() - 3), "%20");
  }

  // White space before the root leaves a relative text: refused, never resolved elsewhere.
  const std::string leading = " " + root_ + "/open/0/a.txt";
  // With a leading space the text is not absolute, and both commands refuse it instead of trimming
  // it.
  EXPECT_EQ(answer("open_path", path_body(leading)), quoted("Invalid argument: Not an absolute filesystem path: " + leading));
  EXPECT_EQ(answer("file_details", path_body(leading)), quoted("Invalid argument: Not an absolute filesystem path: " + leading));
  // A line break the trim would drop still refuses: the command would act on that text.
  tmp_.write("scan/cr/a.txt", "123");
  scan();
  // Each of the two paths differs from the real file only by a trailing CR or LF.
  auto r = call("delete_items_permanent", delete_body({root_ + "/cr/a.txt\r", root_ + "/cr/a.txt\n"}, "DELETE"));
  ASSERT_TRUE(r.ok) << r.json;
  // The answer must begin with {"deleted":[], so nothing was deleted, and the real file remains.
  EXPECT_EQ(r.json.find(R"("deleted":[])"), 1u) << r.json;
  EXPECT_TRUE(fs::exists(root_ + "/cr/a.txt"));
}

}  // namespace
}  // namespace varnolt::commands
