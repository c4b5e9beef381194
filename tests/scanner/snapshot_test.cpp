#include "scanner/snapshot.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/path_id.h"
#include "platform/durable_file.h"
#include "platform/platform.h"
#include "support/private_mounts.h"
#include "support/temp_dir.h"

namespace varnolt::scanner {
namespace {

FileRecord file(uint64_t size, std::optional<uint64_t> disk, int64_t mtime = kNoTime, int64_t ctime = kNoTime,
                uint8_t flags = 0) {
  FileRecord r;
  r.size_bytes = size;
  if (disk) {
    r.disk_size_bytes = *disk;
    r.flags |= record_flags::kDiskKnown;
  }
  r.flags |= flags;
  r.modified_at_ms = mtime;
  r.created_at_ms = ctime;
  return r;
}

FolderRecord folder(int64_t mtime = kNoTime, uint8_t flags = 0) {
  FolderRecord f;
  f.modified_at_ms = mtime;
  f.flags = flags;
  return f;
}

// A scan with every kind of field: absent and present times, unknown and odd on-disk sizes,
// links, a mount point, an unreadable folder, a name that is not UTF-8, recorded errors.
ScanEntry sample_entry(RawScan& raw) {
  // Identities: the device, inodes far apart and in both directions, one unrecorded (0).
  raw.set_device(42);
  const uint64_t inodes[] = {2, 131073, 7, UINT64_MAX, 0, 12, 13, 5, 99, 1ull << 40, 11};
  uint64_t k = 0;
  auto id = [&](auto record) {
    record.inode = inodes[k++ % 11];
    return record;
  };
  uint32_t root = raw.add_root(id(folder(1700000000000)));
  uint32_t docs = raw.add_folder(root, "docs", id(folder(1700000001000)));
  uint32_t deep = raw.add_folder(docs, "deep", id(folder()));
  raw.add_folder(root, "mnt", id(folder(5, record_flags::kJunction)));
  raw.add_folder(root, "locked", id(folder(kNoTime, record_flags::kAccessDenied)));
  raw.add_file(root, "big.bin", id(file(10'000'000, 10'002'432, 1600000000000, 1500000000000)));
  raw.add_file(docs, "a.txt", id(file(5, 4096, 1700000002000)));
  raw.add_file(docs, "odd", id(file(700, 777)));  // not whole 512-byte blocks
  raw.add_file(docs, std::string("caf\xe9\xff", 5), id(file(3, std::nullopt, 0)));
  raw.add_file(deep, "link", id(file(0, 0, 2, kNoTime, record_flags::kSymlink)));
  raw.add_file(deep, "huge", id(file(UINT64_MAX, UINT64_MAX - 1, INT64_MAX)));
  raw.add_file(deep, "pipe", id(file(0, 0, 3, kNoTime, record_flags::kOther)));
  ScanEntry e;
  e.scan_id = "scan-1700000000000-42";
  e.root_path = raw.root_path();
  e.root_name = "r";
  e.status = ScanStatus::kPartial;
  e.started_at_ms = 1700000000000;
  e.finished_at_ms = 1700000000900;
  e.duration_ms = 900;
  e.pruned_nodes = 3;
  e.truncated = true;
  e.errors = {{"/r/locked", ScanErrorKind::kAccessDenied, "Permission denied"},
              {"/r/x", ScanErrorKind::kLimitExceeded, "Entry limit reached"}};
  return e;
}

struct Sample {
  ScanEntry entry;
  ScanIndex index;
  std::string bytes;
  Sample() {
    RawScan raw("/r", PathStyle::kPosix);
    entry = sample_entry(raw);
    index = ScanIndex::build(std::move(raw));
    bytes = encode_snapshot(entry, index);
  }
};

// Every record field, the totals and the child order of two indexes.
void expect_same_index(const ScanIndex& a, const ScanIndex& b) {
  ASSERT_EQ(a.folder_count(), b.folder_count());
  ASSERT_EQ(a.file_count(), b.file_count());
  EXPECT_EQ(a.root_path(), b.root_path());
  EXPECT_EQ(a.device(), b.device());
  for (uint32_t i = 0; i < a.folder_count(); ++i) {
    SCOPED_TRACE(a.folder_path(i));
    EXPECT_EQ(a.folder_path(i), b.folder_path(i));
    EXPECT_EQ(a.folder(i).flags, b.folder(i).flags);
    EXPECT_EQ(a.folder(i).modified_at_ms, b.folder(i).modified_at_ms);
    EXPECT_EQ(a.folder(i).created_at_ms, b.folder(i).created_at_ms);
    EXPECT_EQ(a.folder(i).inode, b.folder(i).inode);
    EXPECT_EQ(a.totals(i).size_bytes, b.totals(i).size_bytes);
    EXPECT_EQ(a.totals(i).disk_size(), b.totals(i).disk_size());
    EXPECT_EQ(a.totals(i).file_count, b.totals(i).file_count);
    EXPECT_EQ(a.totals(i).folder_count, b.totals(i).folder_count);
    auto ca = a.child_files(i), cb = b.child_files(i);
    EXPECT_TRUE(std::equal(ca.begin(), ca.end(), cb.begin(), cb.end()));
  }
  for (uint32_t i = 0; i < a.file_count(); ++i) {
    SCOPED_TRACE(a.file_path(i));
    EXPECT_EQ(a.file_path(i), b.file_path(i));
    EXPECT_EQ(a.file(i).size_bytes, b.file(i).size_bytes);
    EXPECT_EQ(a.file(i).disk_size(), b.file(i).disk_size());
    EXPECT_EQ(a.file(i).flags, b.file(i).flags);
    EXPECT_EQ(a.file(i).modified_at_ms, b.file(i).modified_at_ms);
    EXPECT_EQ(a.file(i).created_at_ms, b.file(i).created_at_ms);
    EXPECT_EQ(a.file(i).inode, b.file(i).inode);
  }
}

// The payload of an encoded snapshot, and a file sealed around a payload (correct sizes and
// checksum) with the given format number.
std::string payload_of(const std::string& bytes) {
  std::string_view frame = std::string_view(bytes).substr(kSnapshotHeaderBytes);
  std::string payload(ZSTD_getFrameContentSize(frame.data(), frame.size()), '\0');
  EXPECT_EQ(ZSTD_decompress(payload.data(), payload.size(), frame.data(), frame.size()), payload.size());
  return payload;
}
std::string seal(const std::string& header_from, const std::string& p, uint8_t format = kSnapshotFormat) {
  std::string z(ZSTD_compressBound(p.size()), '\0');
  z.resize(ZSTD_compress(z.data(), z.size(), p.data(), p.size(), 1));
  std::string out = header_from.substr(0, kSnapshotHeaderBytes);
  out[8] = static_cast<char>(format);
  for (int i = 0; i < 8; ++i) out[16 + i] = static_cast<char>((uint64_t{p.size()} >> (8 * i)) & 0xFF);
  for (int i = 0; i < 8; ++i) out[24 + i] = static_cast<char>((uint64_t{z.size()} >> (8 * i)) & 0xFF);
  uint64_t sum = fnv1a64(z, fnv1a64(std::string_view(out).substr(0, 32)));
  for (int i = 0; i < 8; ++i) out[32 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
  return out + z;
}

TEST(Snapshot, RoundTripKeepsEveryRecordAndTheSummary) {
  Sample s;
  auto back = decode_snapshot(s.bytes);
  ASSERT_TRUE(back.ok()) << back.error().message;
  const ScanEntry& e = *back;
  EXPECT_TRUE(e.from_snapshot);
  EXPECT_EQ(e.scan_id, s.entry.scan_id);
  EXPECT_EQ(e.root_path, "/r");
  EXPECT_EQ(e.root_name, "r");
  EXPECT_EQ(e.status, ScanStatus::kPartial);
  EXPECT_EQ(e.started_at_ms, s.entry.started_at_ms);
  EXPECT_EQ(e.finished_at_ms, s.entry.finished_at_ms);
  EXPECT_EQ(e.duration_ms, s.entry.duration_ms);
  EXPECT_EQ(e.pruned_nodes, 3u);
  EXPECT_TRUE(e.truncated);
  ASSERT_EQ(e.errors.size(), 2u);
  EXPECT_EQ(e.errors[1].path, "/r/x");
  EXPECT_EQ(e.errors[1].kind, ScanErrorKind::kLimitExceeded);
  EXPECT_EQ(e.errors[1].message, "Entry limit reached");
  auto ix = e.index->read();
  ASSERT_TRUE(ix.ok());
  expect_same_index(s.index, **ix);
}

TEST(Snapshot, RemovedItemsAreLeftOut) {
  Sample s;
  s.index.remove_path("/r/docs");
  auto back = decode_snapshot(encode_snapshot(s.entry, s.index));
  ASSERT_TRUE(back.ok()) << back.error().message;
  auto ix = back->index->read();
  EXPECT_FALSE((*ix)->find_folder("/r/docs"));
  EXPECT_FALSE((*ix)->find_file("/r/docs/a.txt"));
  EXPECT_TRUE((*ix)->find_file("/r/big.bin"));
  EXPECT_EQ((*ix)->totals(0).size_bytes, 10'000'000u);  // big.bin alone
}

// Every shorter file and every single-byte change is refused with a sentence.
TEST(Snapshot, TruncatedOrFlippedFilesAreRefused) {
  Sample s;
  for (size_t len = 0; len < s.bytes.size(); ++len) {
    SCOPED_TRACE(len);
    auto r = decode_snapshot(std::string_view(s.bytes).substr(0, len), "/d/x.vsnap");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::kInputOutput);
    EXPECT_TRUE(r.error().message.find("truncated") != std::string::npos ||
                r.error().message.find("damaged") != std::string::npos)
        << r.error().message;
  }
  for (size_t pos = 0; pos < s.bytes.size(); ++pos) {
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::string copy = s.bytes;
      copy[pos] = static_cast<char>(copy[pos] ^ mask);
      EXPECT_FALSE(decode_snapshot(copy).ok()) << "byte " << pos;
    }
  }
  std::string longer = s.bytes + "x";
  EXPECT_FALSE(decode_snapshot(longer).ok());
}

TEST(Snapshot, ForeignFilesAndFormatsAreNamed) {
  Sample s;
  auto not_ours = decode_snapshot("SQLite format 3\0 and a good deal more than forty bytes of text", "/d/x.vsnap");
  ASSERT_FALSE(not_ours.ok());
  EXPECT_EQ(not_ours.error().message, "The file is not a Varnolt scan snapshot.");

  std::string v9 = s.bytes;
  v9[8] = 9;
  auto foreign = decode_snapshot(v9);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().message, "The scan snapshot was written in another format (version 9); rescan the folder.");

  std::string edited = s.bytes;
  edited[edited.size() / 2] ^= 0x20;
  auto sum = decode_snapshot(edited);
  ASSERT_FALSE(sum.ok());
  EXPECT_EQ(sum.error().message, "The scan snapshot is damaged (checksum mismatch); rescan the folder.");
}

// A forged file with a correct checksum: every byte of the payload changed in turn and the
// file sealed again. Decoding either refuses it or yields an index that answers queries.
TEST(Snapshot, ResealedForgeriesNeverCrash) {
  Sample s;
  const std::string payload = payload_of(s.bytes);
  auto seal = [&](const std::string& p) { return varnolt::scanner::seal(s.bytes, p); };
  ASSERT_TRUE(decode_snapshot(seal(payload)).ok());
  size_t refused = 0;
  for (size_t pos = 0; pos < payload.size(); ++pos) {
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      std::string p = payload;
      p[pos] = static_cast<char>(p[pos] ^ mask);
      auto r = decode_snapshot(seal(p));
      if (!r.ok()) {
        ++refused;
        EXPECT_NE(r.error().message.find("damaged"), std::string::npos) << r.error().message;
        continue;
      }
      auto ix = r->index->read();
      (void)(*ix)->materialize(100);
      for (uint32_t f = 0; f < (*ix)->folder_count(); ++f) (void)(*ix)->folder_path(f);
    }
  }
  EXPECT_GT(refused, payload.size());  // most changes break a count, a length or an index
}

// A file of the first format (no device, no inode streams) still opens: every record is
// kept, identities read as unrecorded (0).
TEST(Snapshot, FirstFormatFilesLoadWithoutIdentities) {
  Sample s;
  const std::string payload = payload_of(s.bytes);
  // Split the payload into its streams (varint length + bytes each).
  std::vector<std::string> streams;
  for (size_t pos = 0; pos < payload.size();) {
    uint64_t len = 0;
    for (int shift = 0;; shift += 7) {
      const auto b = static_cast<uint8_t>(payload[pos++]);
      len |= uint64_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) break;
    }
    streams.push_back(payload.substr(pos, len));
    pos += len;
  }
  ASSERT_EQ(streams.size(), 15u);
  streams.resize(13);  // without the two inode streams
  ASSERT_EQ(streams[0].back(), 42);
  streams[0].pop_back();  // the summary without the device (42: one varint byte)
  std::string v1;
  for (const std::string& st : streams) {
    ASSERT_LT(st.size(), 128u);
    v1.push_back(static_cast<char>(st.size()));
    v1 += st;
  }
  auto back = decode_snapshot(seal(s.bytes, v1, 1));
  ASSERT_TRUE(back.ok()) << back.error().message;
  auto ix = back->index->read();
  ASSERT_TRUE(ix.ok());
  EXPECT_EQ((*ix)->device(), 0u);
  ASSERT_EQ((*ix)->file_count(), s.index.file_count());
  for (uint32_t i = 0; i < (*ix)->folder_count(); ++i) EXPECT_EQ((*ix)->folder(i).inode, 0u);
  for (uint32_t i = 0; i < (*ix)->file_count(); ++i) {
    EXPECT_EQ((*ix)->file(i).inode, 0u);
    EXPECT_EQ((*ix)->file_path(i), s.index.file_path(i));
    EXPECT_EQ((*ix)->file(i).size_bytes, s.index.file(i).size_bytes);
  }
  // The same streams under the current format number are refused: a summary or stream short.
  EXPECT_FALSE(decode_snapshot(seal(s.bytes, v1, kSnapshotFormat)).ok());
}

TEST(SnapshotFolder, SavesLoadsPrunesAndRemoves) {
  testing::TempDir tmp;
  SnapshotFolder folder(tmp.path() + "/data/snapshots");
  Sample s;
  EXPECT_FALSE(folder.exists(s.entry.scan_id));
  auto none = folder.load(s.entry.scan_id);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "No snapshot of scan scan-1700000000000-42 is stored.");

  ASSERT_TRUE(folder.save(s.entry, s.index).ok());  // creates the folder chain
  ASSERT_TRUE(folder.load(s.entry.scan_id).ok());
  ScanEntry other = s.entry;
  uint64_t expected_bytes = s.bytes.size();
  for (const char* id : {"scan-2", "scan-3", "scan-4"}) {
    other.scan_id = id;
    ASSERT_TRUE(folder.save(other, s.index).ok());
    expected_bytes += encode_snapshot(other, s.index).size();
  }
  auto usage = folder.usage();
  ASSERT_TRUE(usage.ok());
  EXPECT_EQ(usage->count, 4u);
  EXPECT_EQ(usage->total_bytes, expected_bytes);

  // A file given another scan's name is refused.
  ASSERT_TRUE(platform::write_file(folder.path_of("scan-9"), s.bytes).ok());
  auto swapped = folder.load("scan-9");
  ASSERT_FALSE(swapped.ok());
  EXPECT_NE(swapped.error().message.find("belongs to another scan"), std::string::npos);

  // History keeps scan-4, scan-3, scan-2 (newest first): the others go; a cap of two files
  // then drops the oldest kept one, never the newest.
  ASSERT_TRUE(platform::write_file(folder.folder() + "/.scan-5.vsnap.77.partial", "half").ok());
  auto removed = folder.prune({"scan-4", "scan-3", "scan-2"}, 2 * s.bytes.size() + 8, true);
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_EQ(*removed, 4u);  // scan-1700..., scan-9, the partial file, scan-2
  EXPECT_TRUE(folder.exists("scan-4"));
  EXPECT_TRUE(folder.exists("scan-3"));
  EXPECT_FALSE(folder.exists("scan-2"));
  EXPECT_FALSE(platform::path_exists(folder.folder() + "/.scan-5.vsnap.77.partial"));
  ASSERT_TRUE(folder.prune({"scan-4"}, 1).ok());
  EXPECT_TRUE(folder.exists("scan-4"));  // the newest stays even over the cap

  auto all = folder.remove_all();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, 1u);
  EXPECT_EQ(folder.usage()->count, 0u);
}

// kill -9 in the middle of writes: the name holds a whole file, old or new, never a part.
TEST(SnapshotFolder, KillDuringWriteLeavesAWholeFile) {
  testing::TempDir tmp;
  SnapshotFolder folder(tmp.path() + "/snapshots");
  Sample s;
  ASSERT_TRUE(folder.save(s.entry, s.index).ok());
  // A large index so that a write takes a while.
  RawScan raw("/big", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  for (int d = 0; d < 200; ++d) {
    uint32_t f = raw.add_folder(root, "d" + std::to_string(d), {});
    for (int k = 0; k < 1000; ++k) raw.add_file(f, "file-" + std::to_string(k * 7919 % 100003), file(k * 31, k * 4096));
  }
  ScanIndex big = ScanIndex::build(std::move(raw));
  for (int round = 0; round < 3; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) (void)folder.save(s.entry, big);
    }
    // Kill once a temporary file exists, i.e. mid-write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool partial = false;
    while (!partial && std::chrono::steady_clock::now() < deadline) {
      auto files = platform::list_folder_files(folder.folder());
      for (const auto& f : *files) partial = partial || f.name.ends_with(".partial");
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(partial);
    auto loaded = folder.load(s.entry.scan_id);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    auto ix = loaded->index->read();
    EXPECT_TRUE((*ix)->file_count() == s.index.file_count() || (*ix)->file_count() == big.file_count());
  }
  auto usage = folder.usage();
  EXPECT_EQ(usage->count, 1u);  // the temporary file is not a snapshot
  ASSERT_TRUE(folder.prune({s.entry.scan_id}, UINT64_MAX, true).ok());
  auto left = platform::list_folder_files(folder.folder());
  ASSERT_TRUE(left.ok());
  for (const auto& f : *left) EXPECT_FALSE(f.name.ends_with(".partial"));
}

// A full file system: the save fails with the system's reason, the old file stays whole
// and no temporary file is left behind.
TEST(SnapshotFolder, FullDiskFailsCleanly) {
  testing::TempDir tmp;
  const std::string mount = tmp.mkdir("small");
  std::string out = varnolt::testing::run_in_private_mounts([&]() -> std::string {
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0) return "mount failed";
    SnapshotFolder folder(mount + "/snapshots");
    Sample s;
    if (!folder.save(s.entry, s.index).ok()) return "small save failed";
    RawScan raw("/r", PathStyle::kPosix);
    uint32_t root = raw.add_root({});
    for (int k = 0; k < 40000; ++k) raw.add_file(root, "f" + std::to_string(k * 7919 % 1000003), file(k, k));
    ScanIndex big = ScanIndex::build(std::move(raw));
    auto st = folder.save(s.entry, big);
    if (st.ok()) return "big save succeeded";
    std::string text = st.error().message;
    auto loaded = folder.load(s.entry.scan_id);
    if (!loaded.ok()) return "old file lost: " + loaded.error().message;
    auto left = platform::list_folder_files(folder.folder());
    if (!left.ok()) return "listing failed";
    for (const auto& f : *left) {
      if (f.name.ends_with(".partial")) return "partial left";
    }
    return "ok " + text;
  });
  EXPECT_EQ(out.rfind("ok ", 0), 0u) << out;
  EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
}

// A read-only data folder: the save fails with the system's reason, the old file stays.
TEST(SnapshotFolder, ReadOnlyFolderFailsCleanly) {
  testing::TempDir tmp;
  const std::string mount = tmp.mkdir("ro");
  std::string out = varnolt::testing::run_in_private_mounts([&]() -> std::string {
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0) return "mount failed";
    SnapshotFolder folder(mount + "/snapshots");
    Sample s;
    if (!folder.save(s.entry, s.index).ok()) return "first save failed";
    if (::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "remount failed";
    ScanEntry other = s.entry;
    other.scan_id = "scan-2";
    auto st = folder.save(other, s.index);
    if (st.ok()) return "save on a read-only folder succeeded";
    if (!folder.load(s.entry.scan_id).ok()) return "old file lost";
    return "ok " + st.error().message;
  });
  EXPECT_EQ(out.rfind("ok ", 0), 0u) << out;
  EXPECT_NE(out.find("Read-only file system"), std::string::npos) << out;
}

}  // namespace
}  // namespace varnolt::scanner
