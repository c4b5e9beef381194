// Drives from mount-table text, the space probes' time-out, and the breakdown of a mount
// built in a temporary folder.
#include "analysis/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "support/store_unprivileged.h"
#include "support/temp_dir.h"

namespace varnolt::analysis {
namespace {

using varnolt::testing::TempDir;

// A desktop's table: root, home, EFI, a USB stick, a DVD, NFS, a tmpfs ramdisk, runtime
// tmpfs, a snap image, a container's file bind mount, pseudo file systems, a mount point
// with a space, and /mnt/data mounted twice (the later mount is the one in use).
constexpr const char* kMountInfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
    "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=1k\n"
    "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "28 27 8:3 / /home rw,relatime shared:2 - ext4 /dev/sda3 rw\n"
    "29 27 8:1 / /boot/efi rw,relatime - vfat /dev/sda1 rw\n"
    "30 27 8:17 / /media/ann/USB\\040STICK ro,nosuid - vfat /dev/sdb1 ro\n"
    "31 27 11:0 / /media/ann/DVD ro - iso9660 /dev/sr0 ro\n"
    "32 27 0:50 / /mnt/nfs rw - nfs4 srv:/export rw,addr=10.0.0.1\n"
    "33 27 0:51 / /mnt/ram rw - tmpfs tmpfs rw\n"
    "34 27 0:52 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "35 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "36 27 8:2 /var/lib/docker/containers/x/hosts /etc/hosts rw - ext4 /dev/sda2 rw\n"
    "37 27 0:53 / /mnt/data rw - ext4 /dev/sdc1 rw\n"
    "38 37 8:33 / /mnt/data rw - xfs /dev/sdc1 rw\n"
    "39 27 0:54 / /mnt/ssh rw - fuse.sshfs ann@host: rw\n"
    "40 27 0:55 / /run/media/ann/stick rw - exfat /dev/sdd1 rw\n"
    "garbage line without fields\n";

// Only device 8:17 and device 8:49 count as removable. In kMountInfo only the USB stick (8:17,
// /dev/sdb1) matches, so the exFAT stick at /run/media/ann/stick (0:55) is expected as "fixed".
bool removable(uint32_t major, uint32_t minor) { return (major == 8 && minor == 17) || (major == 8 && minor == 49); }

TEST(MountTable, ParsesFieldsAndEscapes) {
  const auto mounts = parse_mountinfo(kMountInfo);
  // The table has 18 lines. The last one has no fields and is dropped, which leaves 17 entries.
  ASSERT_EQ(mounts.size(), 17u);
  // Index 6 is the seventh line, the USB stick. Its "\040" octal escape must come back as a space
  // in the mount point.
  const MountEntry& usb = mounts[6];
  EXPECT_EQ(usb.mount_point, "/media/ann/USB STICK");
  EXPECT_EQ(usb.major, 8u);
  EXPECT_EQ(usb.minor, 17u);
  EXPECT_EQ(usb.fs_type, "vfat");
  EXPECT_EQ(usb.source, "/dev/sdb1");
  EXPECT_EQ(usb.mount_options, "ro,nosuid");
  // mounts[3] is the root line, whose optional "shared:1" field sits before the "-" separator.
  EXPECT_EQ(mounts[3].root, "/");
  EXPECT_EQ(mounts[3].fs_type, "ext4");  // optional fields before "-" are skipped
}

TEST(MountTable, SelectsRealFileSystemsRootFirst) {
  const auto drives = select_drives(parse_mountinfo(kMountInfo), removable);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& d : drives) got.emplace_back(d.mount.mount_point, std::string(drive_kind_text(d.kind)));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"/", "fixed"},
                     {"/boot/efi", "fixed"},
                     {"/home", "fixed"},
                     {"/media/ann/DVD", "optical"},
                     {"/media/ann/USB STICK", "removable"},
                     {"/mnt/data", "fixed"},
                     {"/mnt/nfs", "network"},
                     {"/mnt/ram", "ramdisk"},
                     {"/mnt/ssh", "network"},
                     {"/run/media/ann/stick", "fixed"},
                 }));
  EXPECT_EQ(drives[5].mount.fs_type, "xfs");  // the top mount of /mnt/data
}

// Even an overlay file system at "/" is kept and classed as a fixed drive.
TEST(MountTable, AnOverlayRootIsStillTheSystemDrive) {
  const auto drives =
      select_drives(parse_mountinfo("1 0 0:30 / / rw - overlay overlay rw,lowerdir=/a\n"), removable);
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].kind, DriveKind::kFixed);
}

// mounts[3] is the root ext4 mount from /dev/sda2. It is paired with a successful probe of 1000
// total and 300 free bytes.
TEST(Drives, RecordsFromProbesLabelsAndOptions) {
  DriveCandidate c{parse_mountinfo(kMountInfo)[3], DriveKind::kFixed};
  platform::SpaceProbe ok{platform::ProbeOutcome::kOk, {1000, 300, false}};
  // The label map is keyed by source device, so "/dev/sda2" supplies "System". The name is the
  // label followed by the mount point in parentheses.
  Drive d = make_drive(c, ok, {{"/dev/sda2", "System"}});
  EXPECT_EQ(d.id, "/");
  EXPECT_EQ(d.path, "/");
  EXPECT_EQ(d.name, "System (/)");
  EXPECT_EQ(d.total_bytes, 1000u);
  EXPECT_EQ(d.free_bytes, 300u);
  // Used space is total minus free: 1000 − 300 = 700.
  EXPECT_EQ(d.used_bytes, 700u);
  EXPECT_EQ(d.file_system, "ext4");
  EXPECT_TRUE(d.is_system_drive);
  EXPECT_FALSE(d.is_read_only);
  EXPECT_FALSE(d.is_disconnected);

  // With no label, a fixed drive's name falls back to "Local Disk".
  EXPECT_EQ(make_drive(c, ok, {}).name, "Local Disk (/)");
  // Only the "ro" mount option marks this one read-only, because the probe's own read-only flag is
  // false.
  DriveCandidate usb{parse_mountinfo(kMountInfo)[6], DriveKind::kRemovable};
  EXPECT_TRUE(make_drive(usb, ok, {}).is_read_only);  // "ro" mount option
  // mounts[8] is the NFS line. With no label, its name uses the source "srv:/export".
  DriveCandidate nfs{parse_mountinfo(kMountInfo)[8], DriveKind::kNetwork};
  // A timed-out probe carries no space, so the drive is marked disconnected and every byte count
  // stays zero.
  Drive dead = make_drive(nfs, {platform::ProbeOutcome::kTimedOut, {}}, {});
  EXPECT_EQ(dead.name, "srv:/export (/mnt/nfs)");
  EXPECT_TRUE(dead.is_disconnected);
  EXPECT_EQ(dead.total_bytes, 0u);
  EXPECT_EQ(dead.used_bytes, 0u);
  EXPECT_FALSE(dead.is_system_drive);
}

// Builds DriveSources from fixed callbacks: the kMountInfo text, the caller's probe, a label map
// naming /dev/sda3 "Home", and the test's removable predicate. is_folder is left empty.
DriveSources fixture_sources(std::function<std::vector<platform::SpaceProbe>(const std::vector<std::string>&)> probe) {
  DriveSources s;
  s.mount_table = [] { return std::string(kMountInfo); };
  s.probe = std::move(probe);
  s.labels = [] { return std::map<std::string, std::string>{{"/dev/sda3", "Home"}}; };
  s.removable = removable;
  s.is_folder = {};
  return s;
}

// Only /mnt/nfs and /mnt/ssh time out. They are also the only network drives, so "disconnected"
// must match the network kind exactly.
TEST(Drives, ListMarksUnansweredMountsDisconnected) {
  auto sources = fixture_sources([](const std::vector<std::string>& points) {
    std::vector<platform::SpaceProbe> out;
    for (const auto& p : points) {
      const bool network = p == "/mnt/nfs" || p == "/mnt/ssh";
      // Answers line up by index with the points passed in. Each mount that answers reports 100
      // total and 40 free bytes.
      out.push_back({network ? platform::ProbeOutcome::kTimedOut : platform::ProbeOutcome::kOk, {100, 40, false}});
    }
    return out;
  });
  const auto drives = list_drives(sources);
  ASSERT_EQ(drives.size(), 10u);
  EXPECT_EQ(drives[0].id, "/");
  // Index 2 is /home, whose device /dev/sda3 gets the "Home" label from fixture_sources.
  EXPECT_EQ(drives[2].name, "Home (/home)");
  for (const Drive& d : drives) {
    SCOPED_TRACE(d.id);
    EXPECT_EQ(d.is_disconnected, d.kind == DriveKind::kNetwork);
  }
}

// A path that does not exist makes statvfs fail at once, so it is reported as kFailed and not as
// kTimedOut.
TEST(SpaceProbe, RealRootAnswersAndAStuckCallTimesOut) {
  const auto probes = platform::probe_space({"/", "/no/such/mount/point"}, std::chrono::seconds(5));
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].outcome, platform::ProbeOutcome::kOk);
  EXPECT_GT(probes[0].space.total_bytes, 0u);
  EXPECT_EQ(probes[1].outcome, platform::ProbeOutcome::kFailed);

  // A call that cannot finish (like statvfs on a dead server) gives up at the deadline.
  auto release = std::make_shared<std::promise<void>>();
  // A shared_future can be copied into the lambda and waited on from the helper thread while the
  // test keeps the promise.
  std::shared_future<void> gate = release->get_future().share();
  // The callable blocks until the gate opens, so a 20 ms deadline must return an empty optional.
  auto answer = platform::call_within<int>(std::chrono::milliseconds(20), [gate] {
    gate.wait();
    return 1;
  });
  EXPECT_FALSE(answer.has_value());
  release->set_value();  // let the helper finish
  // A callable that returns at once yields its value well inside the deadline.
  auto quick = platform::call_within<int>(std::chrono::seconds(5), [] { return 7; });
  EXPECT_EQ(quick, 7);
}

// Waits (with a deadline) until `done` holds.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(SpaceProbe, StuckMountsGetNoSecondThreadAndLateAnswersAreKept) {
  // "slow" answers only when its gate opens; "dead" never answers during the test.
  struct Gates {
    // Guards every gate flag and the call counter, all shared between the test and the prober's
    // helper threads.
    std::mutex mu;
    std::condition_variable cv;
    bool slow_open = false;
    bool dead_open = false;
    // Counts how many times a query for "dead" has started, to show the prober never starts a
    // second thread for a mount that is still stuck.
    int dead_calls = 0;
  };
  auto g = std::make_shared<Gates>();
  // Each query waits for its mount's gate; any name other than "slow" or "dead" passes straight
  // through. "dead" answers with no space, and the others answer 100 total and 40 free.
  platform::SpaceProber prober([g](const std::string& m) -> std::optional<platform::VolumeSpace> {
    std::unique_lock<std::mutex> l(g->mu);
    if (m == "dead") ++g->dead_calls;
    g->cv.wait(l, [&] { return m == "slow" ? g->slow_open : m == "dead" ? g->dead_open : true; });
    if (m == "dead") return std::nullopt;
    return platform::VolumeSpace{100, 40, false};
  });
  const auto quick = std::chrono::milliseconds(20);
  // Both helpers are still blocked after 20 ms, so both outcomes are kTimedOut.
  auto first = prober.probe({"slow", "dead"}, quick);
  EXPECT_EQ(first[0].outcome, platform::ProbeOutcome::kTimedOut);
  EXPECT_EQ(first[1].outcome, platform::ProbeOutcome::kTimedOut);
  // Two stuck helpers must not delay a different mount: "fine" answers within its deadline.
  EXPECT_EQ(prober.probe({"fine"}, std::chrono::seconds(10))[0].outcome, platform::ProbeOutcome::kOk);

  // The slow server answers after its caller gave up; the next probe (its new query
  // stuck again) answers that late result. The dead one gets no second thread.
  {
    std::lock_guard<std::mutex> l(g->mu);
    g->slow_open = true;
  }
  g->cv.notify_all();
  // The late answer is stored once the helper returns. pending("slow") turning false shows the
  // result was kept even though its caller had already given up.
  ASSERT_TRUE(eventually([&] { return !prober.pending("slow"); }));
  {
    std::lock_guard<std::mutex> l(g->mu);
    // With the gate closed again, a new query for "slow" would block. The second probe's kOk can
    // therefore only come from the stored late answer.
    g->slow_open = false;
  }
  auto second = prober.probe({"slow", "dead"}, quick);
  EXPECT_EQ(second[0].outcome, platform::ProbeOutcome::kOk);
  EXPECT_EQ(second[0].space.total_bytes, 100u);
  EXPECT_EQ(second[1].outcome, platform::ProbeOutcome::kTimedOut);
  EXPECT_TRUE(prober.pending("dead"));
  {
    std::lock_guard<std::mutex> l(g->mu);
    // One call means the second probe reused the first, still-blocked helper for "dead" and did
    // not start another.
    EXPECT_EQ(g->dead_calls, 1);
    g->slow_open = true;
    g->dead_open = true;  // let the helpers finish
  }
  g->cv.notify_all();
  // Waits until both helpers have returned, so no thread is still blocked on the gates when the
  // test ends.
  ASSERT_TRUE(eventually([&] { return !prober.pending("dead") && !prober.pending("slow"); }));
}

// Normalisation trims spaces and trailing separators, and maps empty or blank input to "/". "C:\"
// loses its backslash.
TEST(Breakdown, DriveIdNormalisationAndRefusal) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{" /home// ", "/home"}, {"", "/"}, {"   ", "/"}, {"/", "/"}, {"C:\\", "C:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalise_drive_id(c.in), c.want);
  }
  auto sources = fixture_sources([](const std::vector<std::string>& p) {
    return std::vector<platform::SpaceProbe>(p.size(), {platform::ProbeOutcome::kOk, {10, 5, false}});
  });
  // Each of these is refused because no listed drive has it as its mount point. /home/ann lies
  // below /home, /proc is a pseudo file system, and /etc/hosts is a file bind mount.
  for (const char* bad : {"C:", "CD", "/home/ann", "/proc", "/etc/hosts"}) {
    SCOPED_TRACE(bad);
    auto r = storage_breakdown(std::string(bad), sources);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument);
    EXPECT_EQ(r.error().message, "driveId must be the mount point of a listed drive, such as /.");
  }
  // " /home/ " normalises to "/home". Its total of 10 comes from the fixture probe.
  auto home = storage_breakdown(std::string(" /home/ "), sources);
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(home->drive_id, "/home");
  EXPECT_EQ(home->total_drive_bytes, 10u);
  EXPECT_EQ(home->items.size(), 4u);  // not the system drive: no temporary files item
  // No drive id selects "/", the system drive.
  auto root = storage_breakdown(std::nullopt, sources);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->drive_id, "/");
  ASSERT_EQ(root->notes.size(), 1u);
}

TEST(Breakdown, SwapTableAndMountOf) {
  // The header line is skipped and the partition line is dropped, leaving only the swap file. Its
  // Size column is in KiB, so 2097148 becomes 2097148 × 1024 bytes.
  const auto swaps = parse_swaps(
      "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
      "/dev/sda5                               partition\t8388604\t\t0\t\t-2\n"
      "/swap\\040file                          file\t\t2097148\t\t0\t\t-3\n");
  ASSERT_EQ(swaps.size(), 1u);
  EXPECT_EQ(swaps[0].path, "/swap file");
  EXPECT_EQ(swaps[0].size_bytes, 2097148u * 1024);
  const std::vector<std::string> points = {"/", "/home", "/home/ann/data"};
  // mount_of picks the longest mount point that is a whole-component prefix. "/homeless" is not
  // under "/home", so it falls to "/", and an exact match returns itself.
  EXPECT_EQ(mount_of("/home/ann/x", points), "/home");
  EXPECT_EQ(mount_of("/homeless/x", points), "/");
  EXPECT_EQ(mount_of("/home/ann/data", points), "/home/ann/data");
  EXPECT_FALSE(mount_of("relative", points).has_value());
}

// Finds an item by id. On a miss it records a test failure and returns a static default, so the
// caller's checks still have an object to read.
const BreakdownItem& item(const std::vector<BreakdownItem>& items, const std::string& id) {
  for (const auto& i : items) {
    if (i.id == id) return i;
  }
  static BreakdownItem none;
  ADD_FAILURE() << "no item " << id;
  return none;
}

TEST(Breakdown, ItemsOfAMountInATemporaryFolder) {
  TempDir mount;
  mount.write(".Trash-0/files/a.txt", "12345");
  mount.write(".Trash-0/files/folder/inner.bin", std::string(1000, 'x'));
  // The cached directorysizes entry gives "folder" 77 bytes, used instead of its 1000 on-disk
  // bytes. The trash size is therefore 5 + 77 = 82.
  mount.write(".Trash-0/directorysizes", "77 1700000000 folder\n");
  mount.write("swapfile", std::string(4096, '\0'));
  mount.mkdir(".snapshots");
  mount.write("tmp/one", "abc");
  mount.mkdir("tmp/sub");
  ::symlink("/etc/passwd", (mount.path() + "/tmp/link").c_str());
  mount.write("vartmp/two", "de");

  BreakdownContext ctx;
  ctx.mount_point = mount.path();
  ctx.is_system_drive = true;
  // "/.Trash/0" does not exist, so the existing ".Trash-0" is the trash that gets reported.
  ctx.trash_folders = {mount.path() + "/.Trash/0", mount.path() + "/.Trash-0"};
  ctx.swap_files = {{mount.path() + "/swapfile", 4096}};
  // "/missing" does not exist and adds nothing to the temporary-files item.
  ctx.temp_folders = {mount.path() + "/tmp", mount.path() + "/vartmp", mount.path() + "/missing"};
  const auto items = breakdown_items(ctx);
  // Because the drive is the system drive, a fifth "system-temp" item is added. The non-system
  // cases in this file get four items.
  ASSERT_EQ(items.size(), 5u);
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"recycle-bin", "system-restore-vss", "hibernation-file", "virtual-memory",
                                           "system-temp"}));

  const BreakdownItem& trash = item(items, "recycle-bin");
  EXPECT_EQ(trash.status, "measured");
  EXPECT_EQ(trash.size_bytes, 82u);  // the file's 5 bytes + the cached folder size
  EXPECT_EQ(trash.item_count, 2u);
  EXPECT_EQ(trash.path, mount.path() + "/.Trash-0");
  EXPECT_EQ(trash.actionable_explanation,
            "Contains 2 deleted item(s) using space. Can be emptied from the file manager's Trash.");
  EXPECT_EQ(item(items, "system-restore-vss").status, "inaccessible");
  EXPECT_EQ(item(items, "system-restore-vss").path, mount.path() + "/.snapshots");
  EXPECT_EQ(item(items, "hibernation-file").status, "unsupported");
  const BreakdownItem& swap = item(items, "virtual-memory");
  EXPECT_EQ(swap.status, "measured");
  EXPECT_EQ(swap.item_count, 1u);
  // The swap size is measured on disk, so only a positive value is required.
  EXPECT_GT(*swap.size_bytes, 0u);
  const BreakdownItem& temp = item(items, "system-temp");
  // Through subfolders: one, sub, the link itself (never followed) and two, on disk.
  EXPECT_EQ(temp.item_count, 4u);
  EXPECT_EQ(temp.status, "measured");
  // The apparent bytes are 3 ("abc") + 2 ("de") = 5. Allocation on disk can only raise that.
  EXPECT_GE(*temp.size_bytes, 5u);
  EXPECT_EQ(temp.category, Category::kCache);
}

// Not a system drive, so four items. The trash holds one zero-byte file, so it counts one item yet
// is still described as empty.
TEST(Breakdown, EmptyAbsentAndUnreachable) {
  TempDir mount;
  mount.write(".Trash-0/files/empty.txt", "");
  BreakdownContext ctx;
  ctx.mount_point = mount.path();
  ctx.trash_folders = {mount.path() + "/.Trash-0"};
  auto items = breakdown_items(ctx);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(item(items, "recycle-bin").item_count, 1u);
  EXPECT_EQ(item(items, "recycle-bin").actionable_explanation, "Trash is currently empty on this volume.");
  // With no .snapshots folder and no swap files, both items report "not-configured"; swap also
  // reports zero bytes.
  EXPECT_EQ(item(items, "system-restore-vss").status, "not-configured");
  EXPECT_EQ(item(items, "virtual-memory").status, "not-configured");
  EXPECT_EQ(item(items, "virtual-memory").size_bytes, 0u);

  // An unreachable drive is not read at all, so the trash has no size and its status is
  // "inaccessible".
  ctx.reachable = false;
  items = breakdown_items(ctx);
  EXPECT_EQ(item(items, "recycle-bin").status, "inaccessible");
  EXPECT_FALSE(item(items, "recycle-bin").size_bytes.has_value());
}

TEST(Breakdown, UnreadableTrashIsInaccessible) {
  TempDir mount;
  mount.write(".Trash-0/files/secret", "x");
  ::chmod((mount.path() + "/.Trash-0").c_str(), 0700);
  ::chmod(mount.path().c_str(), 0755);
  // The trash folder is 0700 and its parent is 0755, so an unprivileged user can reach .Trash-0
  // but cannot read inside it. Index 0 is the recycle-bin item.
  const std::string answer = varnolt::testing::run_unprivileged([&] {
    BreakdownContext ctx;
    ctx.mount_point = mount.path();
    ctx.trash_folders = {mount.path() + "/.Trash-0"};
    const BreakdownItem t = breakdown_items(ctx)[0];
    return t.status + "|" + t.actionable_explanation;
  });
  EXPECT_EQ(answer, "inaccessible|Could not read the Trash: Access denied: " + mount.path() + "/.Trash-0/files");
}

}  // namespace
}  // namespace varnolt::analysis
