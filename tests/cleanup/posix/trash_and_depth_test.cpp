// Deletion at the edges of the Trash and of depth, on real files: folder chains thousands of
// levels deep (made with relative mkdirat), the descriptor limit, a FIFO where the Trash
// keeps its size cache, names too long to carry the ".trashinfo" suffix, and a Trash folder
// that belongs to another user on a real ext4 volume.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cleanup/cleanup_fixture.h"
#include "cleanup/deletion.h"
#include "core/utf8.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/trash.h"
#include "support/child_process.h"
#include "support/deep_tree.h"
#include "support/private_mounts.h"
#include "support/temp_dir.h"

namespace varnolt::cleanup {
namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string outcome_lines(const Result<DeleteResult>& r) {
  if (!r) return display_text(r.error());
  std::string out;
  for (const auto& d : r->deleted) out += "deleted " + d.path + "\n";
  for (const auto& f : r->failed) out += "failed " + f.path + ": " + f.reason + "\n";
  return out;
}

// Levels of the chain of folders `name` below `top`, counted one open at a time.
size_t chain_depth(const std::string& top, const std::string& name) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t depth = 0;
  while (fd >= 0) {
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = sub;
    if (fd >= 0) ++depth;
  }
  return depth;
}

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

std::string home_trash() { return testing::desktop_sandbox().data_home + "/Trash"; }

// The name in the home Trash's files/ of the item trashed from `path` (its record's name
// less ".trashinfo"), or "" when there is no record of it.
std::string trashed_name(const std::string& path) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home_trash() + "/info", ec)) {
    if (decoded_path(read_text(e.path().string())) == path) {
      std::string n = e.path().filename().string();
      return n.substr(0, n.size() - std::strlen(".trashinfo"));
    }
  }
  return {};
}

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Sets this process's descriptor limit to `want` (raising the hard limit too when it is lower,
// which root may do); "" or why not.
std::string allow_descriptors(rlim_t want) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return "getrlimit failed";
  lim.rlim_cur = want;
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < want) lim.rlim_max = want;  // root may raise it
  return ::setrlimit(RLIMIT_NOFILE, &lim) == 0 ? "" : "setrlimit failed: " + std::string(std::strerror(errno));
}

class TrashAndDepthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::sandbox_active()) << "GLib must not run before the test sandbox";
    root_ = tmp_.mkdir("scan");
    data_ = tmp_.mkdir("data");
  }

  void scan() { testing::register_scan_of(scans_, "s1", root_); }

  // Opens the store afresh: a forked child gets its own connection.
  Result<DeleteResult> run(std::vector<std::string> paths, DeleteMode mode) {
    store::DatabaseSlot db{"The database lock was poisoned."};
    auto opened = store::open_database(data_);
    if (!opened) return opened.error();
    **db.lock() = std::move(*opened);
    return delete_items(scans_, db, "s1", std::move(paths), mode, native_rule_context());
  }

  testing::TempDir tmp_;
  std::string root_;
  std::string data_;
  scanner::ScanState scans_;
};

// 8 000 levels of 200-byte names: each level's full path kept (1.6 MB at the bottom) would
// need gigabytes; names per level need a few megabytes. Both modes run within 512 MiB.
TEST_F(TrashAndDepthTest, AnEightThousandLevelChainOfLongNamesIsTrashedOrDeletedInBoundedMemory) {
  const std::string name(200, 'n');
  constexpr size_t kDepth = 8000;
  for (DeleteMode mode : {DeleteMode::kTrash, DeleteMode::kPermanent}) {
    const bool trash = mode == DeleteMode::kTrash;
    SCOPED_TRACE(trash ? "trash" : "permanent");
    const std::string item = root_ + (trash ? "/chain" : "/chain2");
    ASSERT_EQ(::mkdir(item.c_str(), 0755), 0);
    scan();
    testing::make_chain(item, name, kDepth, 4096);
    std::string out = testing::run_with_memory_ceiling(512u << 20, [&]() -> std::string {
      if (std::string e = allow_descriptors(kDepth + 1024); !e.empty()) return e;
      std::string text = outcome_lines(run({item}, mode));
      if (trash) {
        const std::string in_trash = home_trash() + "/files/" + trashed_name(item);
        text += "levels in the Trash: " + std::to_string(chain_depth(in_trash, name)) + "\n";
        // The size cache has the folder's line: its blocks and every level's.
        const std::string sizes = read_text(home_trash() + "/directorysizes");
        const size_t at = sizes.find(" chain\n");
        const size_t start = sizes.rfind('\n', at) == std::string::npos ? 0 : sizes.rfind('\n', at) + 1;
        const bool sized = at != std::string::npos && std::stoull(sizes.substr(start)) >= kDepth * 4096;
        text += std::string("size line: ") + (sized ? "yes" : "no") + "\n";
      }
      return text;
    });
    std::string want = "deleted " + item + "\n";
    if (trash) want += "levels in the Trash: 8000\nsize line: yes\n";
    EXPECT_EQ(out, want);
    EXPECT_FALSE(fs::exists(item));
    if (std::string n = trashed_name(item); !n.empty()) testing::remove_tree(home_trash() + "/files/" + n);
    testing::remove_tree(item);  // whatever a failed run left
  }
}

// A walk holds one descriptor per level: a tree deeper than the open-file limit allows is
// refused with a sentence before anything is removed or moved, and stays whole.
TEST_F(TrashAndDepthTest, ATreeDeeperThanTheDescriptorLimitIsRefusedWhole) {
  const std::string item = tmp_.mkdir("scan/deep");
  scan();
  std::string out = testing::run_in_child(
      [] {
        // Room for what the process holds now and 128 more.
        size_t open_now = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++open_now;
        return allow_descriptors(open_now + 128);
      },
      [&]() -> std::string {
        const size_t limit = platform::folder_depth_limit();
        testing::make_chain(item, "d", limit + 40, 10);
        std::string text = "limit " + std::to_string(limit) + "\n";
        text += outcome_lines(run({item}, DeleteMode::kTrash));
        text += outcome_lines(run({item}, DeleteMode::kPermanent));
        text += "levels left: " + std::to_string(chain_depth(item, "d")) + "\n";
        return text;
      });
  ASSERT_EQ(out.rfind("limit ", 0), 0u) << out;
  const std::string limit = out.substr(6, out.find('\n') - 6);
  const size_t levels = std::stoul(limit) + 40;
  const std::string deep = item + " holds folders nested more than " + limit +
                           " levels deep, more than the open-file limit lets Varnolt walk safely; ";
  EXPECT_EQ(out, "limit " + limit + "\nfailed " + item + ": " + deep + "nothing was moved.\nfailed " + item + ": " +
                     deep + "nothing was deleted.\nlevels left: " + std::to_string(levels) + "\n");
  testing::remove_tree(item);
}

// A FIFO named `directorysizes` in the Trash: the size cache is neither read nor replaced,
// the move answers at once, and the Trash's size report reads no cache from it.
TEST_F(TrashAndDepthTest, AFifoInPlaceOfTheTrashSizeCacheNeverBlocks) {
  tmp_.write("scan/dir/a.bin", std::string(3000, 'a'));
  scan();
  ASSERT_EQ(platform::make_dirs(home_trash()).ok(), true);
  const std::string cache = home_trash() + "/directorysizes";
  std::error_code ec;
  fs::rename(cache, cache + ".kept", ec);
  ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0) << std::strerror(errno);
  std::string out = testing::run_in_child(
      [] { return std::string(); },
      [&]() -> std::string {
        ::alarm(30);  // a blocked open ends the child
        std::string text = outcome_lines(run({root_ + "/dir"}, DeleteMode::kTrash));
        text += "cached sizes: " + std::to_string(platform::trash_directory_sizes(home_trash()).size()) + "\n";
        return text;
      });
  struct stat st {};
  const bool still_fifo = ::lstat(cache.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  ::unlink(cache.c_str());
  fs::rename(cache + ".kept", cache, ec);
  EXPECT_EQ(out, "deleted " + root_ + "/dir\ncached sizes: 0\n");
  EXPECT_TRUE(still_fifo);
  if (std::string n = trashed_name(root_ + "/dir"); !n.empty()) testing::remove_tree(home_trash() + "/files/" + n);
}

// Names of 246 to 255 bytes leave no room for ".trashinfo" in info/: the name in files/ is
// shortened (its extension kept, cut between characters of a UTF-8 name, made unique), and
// the record keeps the real path.
TEST_F(TrashAndDepthTest, NamesTooLongForTheirRecordAreShortenedInTheTrash) {
  struct Case {
    std::string name;
    bool folder = false;
    std::string ext;  // what the name in files/ ends with
  };
  std::string accented;
  for (int i = 0; i < 125; ++i) accented += "\xc3\xa9";  // é: 250 bytes
  const Case cases[] = {
      {std::string(242, 'a') + ".txt", false, ".txt"},                  // 246 bytes
      {std::string(251, 'b') + ".txt", false, ".txt"},                  // 255
      {std::string(251, 'b') + ".txu", false, ".txu"},                  // shortens to the same stem
      {std::string(255, 'c'), false, ""},                               // no extension
      {std::string(200, 'd') + "." + std::string(54, 'e'), false, ""},  // no extension worth keeping
      {accented + ".txt", false, ".txt"},                               // 254, cut between characters
      {std::string(251, '\xe9') + ".txt", false, ".txt"},               // not UTF-8: cut anywhere
      {std::string(255, 'f'), true, ""},                                // a folder
      // Equal up to the cut: the second gets a number before its extension.
      {std::string(250, 'g') + "1.txt", false, ".txt"},
      {std::string(250, 'g') + "2.txt", false, ".2.txt"},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    const std::string path = root_ + "/" + c.name;
    if (c.folder) {
      tmp_.write("scan/" + c.name + "/inside.txt", "inside");
    } else {
      tmp_.write("scan/" + c.name, "content of " + c.name.substr(0, 8));
    }
    paths.push_back(path);
  }
  scan();
  auto r = run(paths, DeleteMode::kTrash);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->failed.size(), 0u) << outcome_lines(r);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::string path = root_ + "/" + c.name;
    const std::string name = trashed_name(path);
    ASSERT_FALSE(name.empty()) << "no record with the real path";
    EXPECT_LE(name.size() + std::strlen(".trashinfo"), 255u);
    EXPECT_EQ(name.substr(name.size() - c.ext.size()), c.ext);
    EXPECT_EQ(name.substr(0, 40), c.name.substr(0, 40));
    EXPECT_EQ(valid_utf8(name), valid_utf8(c.name));
    const std::string in_trash = home_trash() + "/files/" + name;
    EXPECT_EQ(read_text(c.folder ? in_trash + "/inside.txt" : in_trash),
              c.folder ? "inside" : "content of " + c.name.substr(0, 8));
    EXPECT_FALSE(fs::exists(path));
    testing::remove_tree(in_trash);
    ::unlink((home_trash() + "/info/" + name + ".trashinfo").c_str());
  }
}

// On a real ext4 volume whose ".Trash-<uid>" is not the user's own folder, the refusal says
// so; a volume that truly has no Trash names its type without a wrong article.
TEST_F(TrashAndDepthTest, ATrashFolderOfAnotherUserIsNamedAsTheReason) {
  const std::string image = tmp_.path() + "/vol.img";
  std::ofstream(image).close();
  ASSERT_EQ(::truncate(image.c_str(), 16 << 20), 0);
  ASSERT_EQ(testing::run_command("mkfs.ext4 -q -F " + image), 0) << "mkfs.ext4 is needed for this test";
  const std::string vol = tmp_.mkdir("scan/vol");
  const std::string uid = std::to_string(::getuid());
  std::string out = testing::run_in_private_mounts([&]() -> std::string {
    if (testing::run_command("mount -o loop " + image + " " + vol) != 0) return "loop mount failed\n";
    std::ofstream(vol + "/x.txt") << "x";
    const std::string own = vol + "/.Trash-" + uid;
    ::mkdir(own.c_str(), 0700);
    if (::chown(own.c_str(), 65534, 65534) != 0) return "chown failed\n";
    scan();
    std::string text = outcome_lines(run({vol + "/x.txt"}, DeleteMode::kTrash));
    ::rmdir(own.c_str());
    ::symlink("/tmp", own.c_str());
    text += outcome_lines(run({vol + "/x.txt"}, DeleteMode::kTrash));
    text += fs::exists(vol + "/x.txt") ? "kept\n" : "lost\n";
    ::umount2(vol.c_str(), MNT_DETACH);
    return text;
  });
  const std::string own = vol + "/.Trash-" + uid;
  EXPECT_EQ(out, "failed " + vol + "/x.txt: The Trash folder " + own +
                     " belongs to another user (uid 65534), so this item cannot be moved to the Trash.\n"
                     "failed " +
                     vol + "/x.txt: The Trash folder " + own +
                     " is a link, so this item cannot be moved to the Trash.\nkept\n");
}

}  // namespace
}  // namespace varnolt::cleanup
