#include "scanner/walker.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "platform/fs.h"
#include "platform/posix/faults.h"
#include "scanner/scan_index.h"
#include "scanner/scan_job.h"
#include "support/private_mounts.h"
#include "support/store_unprivileged.h"
#include "support/temp_dir.h"

namespace varnolt::scanner {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

WalkResult run(const std::string& root, WalkOptions o, ScanCounters* counters = nullptr) {
  ScanCounters local;
  return walk(root, o, counters ? *counters : local);
}

// Every record path of a built index, mapped to its logical size (folders: -1).
std::map<std::string, int64_t> listing(const ScanIndex& ix) {
  std::map<std::string, int64_t> out;
  for (uint32_t i = 0; i < ix.folder_count(); ++i) out[ix.folder_path(i)] = -1;
  for (uint32_t i = 0; i < ix.file_count(); ++i) out[ix.file_path(i)] = static_cast<int64_t>(ix.file(i).size_bytes);
  return out;
}

// An independent count: std::filesystem without following links, hard links once.
struct Expected {
  uint64_t files = 0, folders = 0, bytes = 0;
};
Expected count_tree(const std::string& root) {
  Expected e;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      ++e.folders;
      continue;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink > 1 && !seen.insert({st.st_dev, st.st_ino}).second) continue;
    ++e.files;
    if (!S_ISLNK(st.st_mode)) e.bytes += static_cast<uint64_t>(st.st_size);
  }
  return e;
}

TEST(Walker, RecordsEveryKindOfEntryAndMatchesAnIndependentCount) {
  TempDir t;
  t.write("a/one.txt", "12345");
  t.write("a/b/two.bin", std::string(10000, 'x'));
  t.write(".hidden/h", "hh");
  t.mkdir("empty");
  t.write("name\xff\xfe.dat", "bad utf8");
  ::link((t.path() + "/a/one.txt").c_str(), (t.path() + "/a/hard.txt").c_str());
  fs::create_directory_symlink(t.path() + "/a", t.path() + "/link-to-dir");
  fs::create_symlink("loop", t.path() + "/loop");  // a link to itself
  ::mkfifo((t.path() + "/fifo").c_str(), 0600);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = t.path() + "/sock";
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  ScanCounters counters;
  WalkResult r = run(t.path(), {}, &counters);
  ::close(sock);
  EXPECT_TRUE(r.errors.empty()) << r.errors.front().message;
  Expected e = count_tree(t.path());
  EXPECT_EQ(counters.files_scanned.load(), e.files);
  EXPECT_EQ(counters.folders_scanned.load(), e.folders);
  EXPECT_EQ(counters.bytes_analyzed.load(), e.bytes);
  EXPECT_EQ(counters.entries_scanned.load(), 1 + e.files + e.folders + 1);  // + the second hard link

  ScanIndex ix = ScanIndex::build(std::move(r.raw));
  EXPECT_EQ(ix.totals(0).size_bytes, e.bytes);
  EXPECT_EQ(ix.totals(0).file_count, e.files);
  auto l = listing(ix);
  EXPECT_TRUE(l.count(t.path() + "/name\xff\xfe.dat"));  // bytes kept exactly
  EXPECT_TRUE(l.count(t.path() + "/fifo"));
  EXPECT_TRUE(l.count(t.path() + "/sock"));
  EXPECT_EQ(l.count(t.path() + "/a/hard.txt") + l.count(t.path() + "/a/one.txt"), 1u);
  auto link = ix.find_file(t.path() + "/link-to-dir");
  ASSERT_TRUE(link);  // a link to a folder is a file, never entered
  EXPECT_TRUE(ix.file(*link).is_symlink());
  EXPECT_EQ(ix.file(*link).size_bytes, 0u);
  EXPECT_FALSE(l.count(t.path() + "/link-to-dir/one.txt"));
  auto two = ix.find_file(t.path() + "/a/b/two.bin");
  ASSERT_TRUE(two);
  EXPECT_GE(*ix.file(*two).disk_size(), 8192u);  // allocated blocks

  // Identities: the root's device, every record's inode, the kind of what is not a file.
  struct stat root_st {
  }, two_st{}, dir_st{};
  ASSERT_EQ(::lstat(t.path().c_str(), &root_st), 0);
  ASSERT_EQ(::lstat((t.path() + "/a/b/two.bin").c_str(), &two_st), 0);
  ASSERT_EQ(::lstat((t.path() + "/a/b").c_str(), &dir_st), 0);
  platform::EntryStat root_meta;
  ASSERT_EQ(platform::stat_path(t.path(), root_meta), 0);
  EXPECT_EQ(ix.device(), root_meta.device);  // the platform's packed device number
  EXPECT_NE(ix.device(), 0u);
  EXPECT_EQ(ix.folder(0).inode, root_st.st_ino);
  EXPECT_EQ(ix.file(*two).inode, two_st.st_ino);
  EXPECT_EQ(ix.folder(*ix.find_folder(t.path() + "/a/b")).inode, dir_st.st_ino);
  for (const char* other : {"/fifo", "/sock"})
    EXPECT_TRUE(ix.file(*ix.find_file(t.path() + other)).is_other()) << other;
  EXPECT_FALSE(ix.file(*two).is_other());
  EXPECT_FALSE(ix.file(*link).is_other());
}

TEST(Walker, DepthLimitHiddenEntriesAndEntryLimit) {
  TempDir t;
  for (int i = 0; i < 20; ++i) t.write("d/sub" + std::to_string(i) + "/f", "x");
  t.write(".hid/deep/f", "x");

  WalkOptions depth1;
  depth1.max_depth = 1;
  ScanIndex ix = ScanIndex::build(run(t.path(), depth1).raw);
  ASSERT_TRUE(ix.find_folder(t.path() + "/d"));
  EXPECT_EQ(ix.child_folders(*ix.find_folder(t.path() + "/d")).size(), 0u);

  WalkOptions no_hidden;
  no_hidden.include_hidden = false;
  ScanCounters c;
  ScanIndex visible = ScanIndex::build(run(t.path(), no_hidden, &c).raw);
  EXPECT_FALSE(visible.find_folder(t.path() + "/.hid"));
  EXPECT_EQ(c.entries_scanned.load(), 1u + 1u + 1u + 20u * 2u);  // root, d, .hid (counted), subs and files

  WalkOptions five;
  five.entry_limit = 5;
  ScanCounters lc;
  WalkResult limited = run(t.path(), five, &lc);
  EXPECT_EQ(lc.entries_scanned.load(), 5u);
  EXPECT_TRUE(limited.truncated);
  ASSERT_EQ(limited.errors.size(), 1u);
  EXPECT_EQ(limited.errors[0].kind, ScanErrorKind::kLimitExceeded);
  EXPECT_EQ(limited.errors[0].message, "Stopped after at most 5 entries.");
  // No fixed ceiling: 0 means every entry, any other limit is honoured as given.
  EXPECT_EQ(effective_entry_limit(0), kMaxWalkEntries);
  EXPECT_EQ(effective_entry_limit(5000000), 5000000u);
  EXPECT_EQ(effective_entry_limit(7), 7u);
  EXPECT_EQ(effective_entry_limit(UINT64_MAX), kMaxWalkEntries);
}

// A tree of 40 folders of 500 files, 20 041 entries with the root.
std::string memory_tree(TempDir& t) {
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 500; ++f) t.write("d" + std::to_string(d) + "/file-" + std::to_string(f), "");
  }
  return t.path();
}

TEST(Walker, MemoryGuardStopsTheWalkLikeTheEntryLimit) {
  TempDir t;
  const std::string root = memory_tree(t);
  constexpr uint64_t kTotal = 1 + 40 + 40 * 500;

  struct Case {
    const char* name;
    uint64_t room;        // what the process could still take
    uint64_t per_thread;  // what each thread takes of it
    bool truncated;
  };
  const uint64_t reserve = kMemoryReserveBytes;
  const Case cases[] = {
      {"no room at all", 0, 0, true},
      {"room below the reserve", reserve / 2, 0, true},
      {"room for part of the tree", reserve + (12u << 20), 0, true},
      {"thread reservations eat the room", reserve + (12u << 20), 16u << 20, true},
      {"room for all of it", reserve + (512u << 20), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalkOptions o;
    o.memory = platform::MemoryBudget{c.room, platform::MemoryLimitKind::kControlGroup, c.per_thread};
    ScanCounters counters;
    WalkResult r = run(root, o, &counters);
    const uint64_t entries = counters.entries_scanned.load();
    EXPECT_EQ(r.truncated, c.truncated);
    EXPECT_EQ(counters.limit_reached.load(), c.truncated);
    if (!c.truncated) {
      EXPECT_TRUE(r.errors.empty());
      EXPECT_EQ(entries, kTotal);
      continue;
    }
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].kind, ScanErrorKind::kLimitExceeded);
    EXPECT_EQ(r.errors[0].message, memory_stop_message(entries, c.room));
    EXPECT_LT(entries, kTotal);
    // What was walked is kept and consistent: every counted file has its folder.
    ScanIndex ix = ScanIndex::build(std::move(r.raw));
    EXPECT_EQ(ix.folder_count() + ix.file_count(), counters.files_scanned.load() + counters.folders_scanned.load() + 1);
  }
  // Part of the tree: the walk got well into it before the guard stopped it.
  WalkOptions o;
  o.memory = platform::MemoryBudget{reserve + (12u << 20), platform::MemoryLimitKind::kMachine, 0};
  ScanCounters counters;
  run(root, o, &counters);
  EXPECT_GT(counters.entries_scanned.load(), 1000u);
}

TEST(Walker, AFolderReceivingFilesDuringTheWalkStillEnds) {
  // Without an entry ceiling nothing but the end of the listing stops a walk, so a folder
  // that keeps growing while it is listed must still come to an end.
  TempDir t;
  const std::string busy = t.mkdir("busy");
  for (int i = 0; i < 3000; ++i) t.write("busy/old-" + std::to_string(i), "");
  std::atomic<bool> stop{false};
  std::atomic<int> created{0};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      const int fd = ::open((busy + "/new-" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
      created.fetch_add(1);
    }
  });
  while (created.load() < 100) std::this_thread::yield();  // the folder grows while it is listed
  ScanCounters c;
  WalkResult r = run(t.path(), WalkOptions{}, &c);
  stop = true;
  writer.join();
  EXPECT_FALSE(r.truncated);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_GE(c.files_scanned.load(), 3000u);
  EXPECT_LE(c.files_scanned.load(), 3000u + static_cast<uint64_t>(created.load()));
}

TEST(Walker, MemoryStopSentenceNamesTheEntriesAndTheRoom) {
  EXPECT_EQ(memory_stop_message(41200000, uint64_t{12670154342}),
            "Varnolt stopped after 41200000 entries because the scan would need more memory than this machine has "
            "available (11.8 GB). Scan a smaller folder or close other programs.");
  EXPECT_EQ(memory_stop_message(1, 1536),
            "Varnolt stopped after 1 entry because the scan would need more memory "
            "than this machine has available (1.5 KB). Scan a smaller folder or close "
            "other programs.");
  EXPECT_EQ(name_storage_stop_message(7),
            "Varnolt stopped after 7 entries because their names fill the 4 GB one scan can hold. Scan a smaller "
            "folder.");
}

TEST(Walker, RootFailuresLeaveNoFolders) {
  TempDir t;
  std::string file = t.write("file.txt", "x");
  t.mkdir("real");
  fs::create_directory_symlink(t.path() + "/real", t.path() + "/via");
  struct Case {
    std::string root;
    ScanErrorKind kind;
    std::string message;
  };
  std::vector<Case> cases = {
      {file, ScanErrorKind::kNotFound, "The scan root is not a directory."},
      {t.path() + "/via", ScanErrorKind::kAccessDenied, "Refusing to follow link or reparse point: " + t.path() + "/via"},
      {t.path() + "/via/x", ScanErrorKind::kAccessDenied, "Refusing to follow link or reparse point: " + t.path() + "/via"},
      {t.path() + "/missing", ScanErrorKind::kNotFound, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    WalkResult r = run(c.root, {});
    EXPECT_EQ(r.raw.folder_count(), 0u);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].kind, c.kind);
    EXPECT_EQ(r.errors[0].message, c.message);
    EXPECT_EQ(r.errors[0].path, c.root);
  }
}

// Faults at the platform seam: a folder whose open fails with ENAMETOOLONG is a long-path
// error, one whose listing fails part-way an io error; the walk goes on with the rest.
TEST(Walker, PlatformFaultsBecomeTheirErrorKinds) {
  struct Case {
    platform::posix::FaultPoint point;
    int err;
    ScanErrorKind kind;
  };
  for (const Case& c : {Case{platform::posix::FaultPoint::kOpenat2, ENAMETOOLONG, ScanErrorKind::kLongPath},
                        Case{platform::posix::FaultPoint::kGetdents, EIO, ScanErrorKind::kIo}}) {
    SCOPED_TRACE(c.err);
    TempDir t;
    t.write("top.txt", "abc");
    t.write("sub/inner.txt", "xyz");
    WalkOptions o;
    o.threads = 1;
    // The root's open and its first listing batch succeed; the next call fails.
    platform::posix::inject_fault_for_testing(c.point, c.err, 1);
    WalkResult r = run(t.path(), o);
    platform::posix::clear_faults_for_testing();
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0].kind, c.kind);
    EXPECT_EQ(r.errors[0].message, platform::error_message(c.err));
    ScanIndex ix = ScanIndex::build(std::move(r.raw));
    EXPECT_TRUE(listing(ix).count(t.path() + "/top.txt"));  // read before the fault
  }
}

TEST(Walker, UnreadableFolderIsKeptAsAccessDenied) {
  TempDir t;
  t.write("open/f", "abc");
  t.write("locked/secret", "xyz");
  ::chmod((t.path() + "/locked").c_str(), 0700);
  ::chmod(t.path().c_str(), 0755);
  ::chmod((t.path() + "/open").c_str(), 0755);
  ::chmod((t.path() + "/open/f").c_str(), 0644);
  std::string out = varnolt::testing::run_unprivileged([&] {
    WalkResult r = run(t.path(), {});
    ScanIndex ix = ScanIndex::build(std::move(r.raw));
    auto locked = ix.find_folder(t.path() + "/locked");
    std::string s;
    s += locked && ix.folder(*locked).access_denied() ? "denied;" : "not-denied;";
    s += "size=" + std::to_string(locked ? ix.totals(*locked).size_bytes : 99) + ";";
    s += "total=" + std::to_string(ix.totals(0).size_bytes) + ";";
    for (const ScanError& e : r.errors) s += std::string(scan_error_kind_text(e.kind)) + "@" + e.path + ";";
    return s;
  });
  EXPECT_EQ(out, "denied;size=0;total=3;access-denied@" + t.path() + "/locked;");
}

TEST(Walker, MountPointsInsideTheRootAreNotEntered) {
  // /proc is its own file system on every Linux machine.
  WalkOptions o;
  o.max_depth = 2;
  ScanIndex ix = ScanIndex::build(run("/", o).raw);
  auto proc = ix.find_folder("/proc");
  ASSERT_TRUE(proc);
  EXPECT_TRUE(ix.folder(*proc).is_junction());
  EXPECT_EQ(ix.child_files(*proc).size() + ix.child_folders(*proc).size(), 0u);
}

TEST(Walker, ABindMountFromTheSameDiskIsRecordedAsAJunction) {
  TempDir tmp;
  tmp.write("outside/keep.txt", "keep");
  tmp.write("scan/a.txt", "a");
  const std::string mnt = tmp.mkdir("scan/bound");
  const std::string root = tmp.path() + "/scan";
  std::string text = testing::run_in_private_mounts([&]() -> std::string {
    if (::mount((tmp.path() + "/outside").c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr) != 0) return "bind failed";
    ScanIndex ix = ScanIndex::build(run(root, WalkOptions{}).raw);
    auto bound = ix.find_folder(mnt);
    if (!bound) return "not recorded";
    std::string out = ix.folder(*bound).is_junction() ? "junction" : "entered";
    out += " " + std::to_string(ix.child_files(*bound).size());
    return out;
  });
  // Same device, other mount: recorded, never entered.
  EXPECT_EQ(text, "junction 0");
}

TEST(VolumeEstimate, AVolumesRootIsEstimatedFromItsUsedEntriesAndBytes) {
  TempDir t;
  const std::string mnt = t.mkdir("volume");
  std::string text = testing::run_in_private_mounts([&]() -> std::string {
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=8m") != 0) return "mount failed";
    for (int d = 0; d < 10; ++d) {
      std::filesystem::create_directory(mnt + "/d" + std::to_string(d));
      for (int f = 0; f < 10; ++f) {
        std::ofstream(mnt + "/d" + std::to_string(d) + "/f" + std::to_string(f)) << std::string(5000, 'x');
      }
    }
    auto volume = volume_estimate(mnt);
    auto below = volume_estimate(mnt + "/d0");  // not a volume's root
    if (!volume) return "no estimate";
    return std::to_string(volume->entries) + " " + std::to_string(volume->bytes >= 100 * 5000) + " " +
           (below ? "below" : "none");
  });
  // 10 folders and 100 files below the root; the used bytes cover at least the data.
  EXPECT_EQ(text, "110 1 none");
}

TEST(Walker, VeryDeepTreesAndCancellation) {
  TempDir t;
  std::string p = t.path();
  for (int i = 0; i < 1100; ++i) {
    p += "/d";
    ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
  }
  std::string leaf = p + "/leaf";
  ASSERT_EQ(::close(::open(leaf.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ScanCounters c;
  WalkResult r = run(t.path(), {}, &c);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(c.folders_scanned.load(), 1100u);
  ScanIndex ix = ScanIndex::build(std::move(r.raw));
  EXPECT_EQ(ix.file_path(0), leaf);
  EXPECT_EQ(ix.file_depth(0), 1101u);

  ScanCounters cancelled;
  cancelled.cancelled = true;
  WalkResult none = run(t.path(), {}, &cancelled);
  EXPECT_EQ(none.raw.folder_count(), 1u);  // the root record only
  EXPECT_EQ(cancelled.entries_scanned.load(), 1u);
}

// A cancel stops the listing at its next entry, not after the rest of the listing buffer:
// 1000 short names fit one 64 KiB read, and only the entries read before the cancel are
// looked at, counted and kept.
TEST(Walker, CancelStopsBeforeTheNextEntrysMetadataRead) {
  TempDir t;
  for (int i = 0; i < 1000; ++i) t.write("f" + std::to_string(i));
  for (unsigned threads : {1u, 4u}) {
    ScanCounters c;
    int reads = 0;
    WalkOptions o;
    o.threads = threads;
    o.after_entry_stat = [&] {
      if (++reads == 10) c.cancelled = true;
    };
    WalkResult r = run(t.path(), o, &c);
    EXPECT_EQ(reads, 10) << threads << " threads";
    EXPECT_EQ(c.entries_scanned.load(), 1u + 10u);  // the root and the ten read entries
    EXPECT_EQ(c.files_scanned.load(), 10u);
  }
}

// A folder stays open while its children wait to be listed, so they open by name. On a deep
// tree where every level leaves a sibling waiting (one thread, the deep branch listed
// first), only a capped number stay open: 600 levels walk within 300 descriptors.
TEST(Walker, DeepTreesWithWaitingSiblingsStayWithinTheDescriptorLimit) {
  TempDir t;
  std::string p = t.path();
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(::mkdir((p + "/d").c_str(), 0700), 0);  // listed after the deep branch "e"
    p += "/e";
    ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
  }
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 300);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  WalkOptions o;
  o.threads = 1;
  ScanCounters c;
  WalkResult r = run(t.path(), o, &c);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(r.errors.empty()) << r.errors.size() << " errors, the first: " << r.errors.front().message;
  EXPECT_EQ(c.folders_scanned.load(), 1200u);
}

}  // namespace
}  // namespace varnolt::scanner
