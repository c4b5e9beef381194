#include "scanner/snapshot.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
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
  uint32_t root = raw.add_root(folder(1700000000000));
  uint32_t docs = raw.add_folder(root, "docs", folder(1700000001000));
  uint32_t deep = raw.add_folder(docs, "deep", folder());
  raw.add_folder(root, "mnt", folder(5, record_flags::kJunction));
  raw.add_folder(root, "locked", folder(kNoTime, record_flags::kAccessDenied));
  raw.add_file(root, "big.bin", file(10'000'000, 10'002'432, 1600000000000, 1500000000000));
  raw.add_file(docs, "a.txt", file(5, 4096, 1700000002000));
  raw.add_file(docs, "odd", file(700, 777));  // not whole 512-byte blocks
  raw.add_file(docs, std::string("caf\xe9\xff", 5), file(3, std::nullopt, 0));
  raw.add_file(deep, "link", file(0, 0, 2, kNoTime, record_flags::kSymlink));
  raw.add_file(deep, "huge", file(UINT64_MAX, UINT64_MAX - 1, INT64_MAX));
  raw.add_file(deep, "pipe", file(0, 0, 3, kNoTime, record_flags::kOther));
  // Identities: the device, inodes far apart and in both directions, one unrecorded (0).
  raw.set_device(42);
  const uint64_t inodes[] = {2, 131073, 7, UINT64_MAX, 0, 12, 13, 5, 99, 1ull << 40, 11};
  uint64_t k = 0;
  for (uint32_t i = 0; i < raw.folder_count(); ++i) const_cast<FolderRecord&>(raw.folder(i)).inode = inodes[k++];
  for (uint32_t i = 0; i < raw.file_count(); ++i) const_cast<FileRecord&>(raw.file(i)).inode = inodes[k++ % 11];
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

// A file around `payload` with a correct header and checksum: a hand-made snapshot of the
// first format (thirteen streams, no identities), which still opens.
std::string sealed(std::string_view payload, int level = 1) {
  std::string z(ZSTD_compressBound(payload.size()), '\0');
  z.resize(ZSTD_compress(z.data(), z.size(), payload.data(), payload.size(), level));
  std::string out("VRNSNAP\x1a", 8);
  auto put64 = [&out](uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  out.append("\x01\0\0\0\0\0\0\0", 8);  // format 1, reserved 0
  put64(payload.size());
  put64(z.size());
  put64(fnv1a64(z, fnv1a64(out)));
  return out + z;
}

void put_varint(std::string& s, uint64_t v) {
  for (; v >= 0x80; v >>= 7) s.push_back(static_cast<char>(v | 0x80));
  s.push_back(static_cast<char>(v));
}
void put_text(std::string& s, std::string_view t) {
  put_varint(s, t.size());
  s.append(t);
}

// A payload written stream by stream, in the codec's order, as someone forging one would.
struct Forgery {
  enum Stream { kMeta, kFolderParent, kFolderFlags, kFolderModified, kFolderCreated, kNameLength, kNameBytes,
                kFileParent, kFileSize, kFileDisk, kFileFlags, kFileModified, kFileCreated, kCount };
  std::array<std::string, kCount> st;

  // The summary: root "/r", posix, complete; `n_errors` errors written as `errors`.
  Forgery(uint64_t folders, uint64_t files, uint64_t n_errors = 0, std::string_view errors = {},
          std::string_view root = "/r") {
    std::string& m = st[kMeta];
    put_text(m, "scan-1");
    put_text(m, root);
    put_text(m, "r");
    m += std::string("\x01\x00", 2);  // posix, complete
    put_varint(m, 2 * 1700000000000);
    m += std::string("\x00\x00\x00\x00", 4);  // no finish, no duration, 0 pruned, not truncated
    put_varint(m, n_errors);
    m += errors;
    put_varint(m, folders);
    put_varint(m, files);
    st[kFolderFlags].assign(folders, '\0');
    st[kFolderModified].assign(folders, '\0');
    st[kFolderCreated].assign(folders, '\0');
    st[kFileParent].assign(files, '\0');
    st[kFileSize].assign(files, '\0');
    st[kFileFlags].assign(files, '\0');
    st[kFileModified].assign(files, '\0');
    st[kFileCreated].assign(files, '\0');
  }
  void name(std::string_view n) {
    put_varint(st[kNameLength], n.size());
    st[kNameBytes] += n;
  }
  std::string payload() const {
    std::string p;
    for (const auto& s : st) put_text(p, s);
    return p;
  }
};

// One recorded error of kind io, as the summary holds it.
std::string forged_error(std::string_view path, std::string_view message) {
  std::string e;
  put_text(e, path);
  e.push_back(3);
  put_text(e, message);
  return e;
}

// A chain of `depth` folders below the root, each named `name`.
std::string chain(size_t depth, const std::string& name) {
  Forgery f(depth + 1, 0);
  f.st[Forgery::kFolderParent].assign(depth, '\x01');
  for (size_t i = 0; i < depth; ++i) f.name(name);
  return sealed(f.payload());
}

// One folder holding files of the given names.
std::string files_named(const std::vector<std::string>& names) {
  Forgery f(1, names.size());
  for (const auto& n : names) f.name(n);
  return sealed(f.payload());
}

std::string repeat(std::string_view unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Bytes no compressor can shrink much, so a forgery reaches the check it aims at rather
// than the expansion bound.
std::string noise(size_t n, uint64_t seed = 1) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    c = static_cast<char>(seed >> 56);
  }
  return s;
}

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

// Hand-made files that agree with themselves (checksum, counts, lengths) but hold what no
// scan produces are refused before the memory they would cost is taken. The first is the
// 696-byte file whose tree answered 2.17 GB: 256 levels of 65 535-byte names.
TEST(Snapshot, ForgeriesPastWhatAScanProducesAreRefused) {
  std::string many_errors;
  const std::string tiny_noise = noise(kMaxSnapshotErrors + 1);
  for (size_t k = 0; k <= kMaxSnapshotErrors; ++k) many_errors += forged_error("/r", tiny_noise.substr(k, 1));
  struct Case {
    std::string name;
    std::string bytes;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"deep chain of 65 535-byte names", chain(256, std::string(65535, 'a')), "impossible sizes"},
      {"deep chain of 766-byte names", chain(256, noise(766)), "a folder record"},
      {"folder name of 256 bytes", chain(1, std::string(256, 'a')), "a folder name"},
      {"file name of 256 bytes", files_named({std::string(256, 'b')}), "a file name"},
      {"256 two-byte characters", files_named({repeat("\xc3\xa9", 256)}), "a file name"},
      {"128 four-byte characters", files_named({repeat("\xf0\x9f\x98\x80", 128)}), "a file name"},
      {"300 bytes that are not UTF-8", files_named({std::string(300, '\xff')}), "a file name"},
      {"error message over 64 KiB", sealed(Forgery(1, 0, 1, forged_error("/r/x", std::string(65537, 'm'))).payload()),
       "its error list"},
      {"error path over 64 KiB", sealed(Forgery(1, 0, 1, forged_error("/r/" + std::string(65535, 'p'), "m")).payload()),
       "its error list"},
      {"error without a path", sealed(Forgery(1, 0, 1, forged_error("", "m")).payload()), "its error list"},
      {"a million and one errors", sealed(Forgery(1, 0, kMaxSnapshotErrors + 1, many_errors).payload()),
       "its error list"},
      {"relative root", sealed(Forgery(1, 0, 0, {}, "r").payload()), "its summary"},
      {"root with ..", sealed(Forgery(1, 0, 0, {}, "/r/../etc").payload()), "its summary"},
      // Two million one-byte files: 14 MB of payload in a few kilobytes.
      {"expansion past 1 024 times", files_named(std::vector<std::string>(2'000'000, "f")), "impossible sizes"},
      // 150 000 of them: within the payload allowance, but far more records than the frame holds.
      {"records past 16 per byte", files_named(std::vector<std::string>(150'000, "f")), "its record counts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_snapshot(c.bytes, "/d/x.vsnap");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::kInputOutput);
    EXPECT_EQ(r.error().message, "The scan snapshot is damaged (" + c.what + "); rescan the folder.");
  }
  // A declared payload past the absolute bound is refused from the header alone.
  std::string huge = sealed(Forgery(1, 0).payload());
  for (int i = 0; i < 8; ++i) huge[16 + i] = static_cast<char>(((kMaxSnapshotPayloadBytes + 1) >> (8 * i)) & 0xFF);
  EXPECT_EQ(decode_snapshot(huge).error().message, "The scan snapshot is damaged (impossible sizes); rescan the folder.");
}

// What a scan does record stays readable at the bounds: names of 255 bytes or 255 UTF-16
// units (765 bytes of three-byte characters), and error texts longer than the bound are cut
// when the snapshot is written instead of making it unreadable.
TEST(Snapshot, ScansAtTheBoundsRoundTrip) {
  const std::vector<std::string> names = {std::string(255, 'a'), repeat("\xe2\x82\xac", 255),
                                          repeat("\xf0\x9f\x98\x80", 127) + "z", std::string(255, '\xfe')};
  RawScan raw("/r", PathStyle::kPosix);
  uint32_t folder = raw.add_folder(raw.add_root({}), names[1], {});
  for (const auto& n : names) raw.add_file(folder, n, file(1, std::nullopt));
  ScanEntry e;
  e.scan_id = "scan-1";
  e.root_path = "/r";
  e.root_name = "r";
  e.errors = {{"/r/" + std::string(100000, 'p'), ScanErrorKind::kIo, std::string(100000, 'm')}};
  ScanIndex index = ScanIndex::build(std::move(raw));
  auto back = decode_snapshot(encode_snapshot(e, index));
  ASSERT_TRUE(back.ok()) << back.error().message;
  auto ix = back->index->read();
  for (const auto& n : names) EXPECT_TRUE((*ix)->find_file("/r/" + names[1] + "/" + n)) << n.size();
  ASSERT_EQ(back->errors.size(), 1u);
  EXPECT_EQ(back->errors[0].path.size(), kMaxSnapshotTextBytes);
  EXPECT_EQ(back->errors[0].message, std::string(kMaxSnapshotTextBytes, 'm'));

  // The most compressible tree measured: empty files of one date, named in sequence (the
  // frame expands some 55 times, 2.6 records per byte), well inside the bounds.
  RawScan seq("/r", PathStyle::kPosix);
  const uint32_t top = seq.add_root({});
  char name[32];
  for (int i = 0; i < 300000; ++i) {
    std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
    seq.add_file(top, name, file(0, 0, 1577836800000, 1577836800000));
  }
  auto dense = decode_snapshot(encode_snapshot(e, ScanIndex::build(std::move(seq))));
  ASSERT_TRUE(dense.ok()) << dense.error().message;
  EXPECT_EQ((*dense->index->read())->file_count(), 300000u);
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
  auto removed = folder.prune({"scan-4", "scan-3", "scan-2"}, 2 * s.bytes.size() + 8, {.sweep_partial = true});
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_EQ(*removed, 4u);  // scan-1700..., scan-9, the partial file, scan-2
  EXPECT_TRUE(folder.exists("scan-4"));
  EXPECT_TRUE(folder.exists("scan-3"));
  EXPECT_FALSE(folder.exists("scan-2"));
  EXPECT_FALSE(platform::path_exists(folder.folder() + "/.scan-5.vsnap.77.partial"));
  ASSERT_TRUE(folder.prune({"scan-4"}, 1, {.newest_just_saved = true}).ok());
  EXPECT_TRUE(folder.exists("scan-4"));  // the scan just saved stays even over the cap

  auto all = folder.remove_all();
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, 1u);
  EXPECT_EQ(folder.usage()->count, 0u);
}

// What stands in the snapshot folder under a snapshot's name but is none: a FIFO, a link
// (to /dev/zero, or to a real snapshot elsewhere), a folder, an 8 GiB sparse file. None is
// followed, waited for or read past its first bytes; none is counted or shown as stored;
// "delete all" removes the links and the FIFO themselves (never what a link points to) and
// leaves the folder, which is not a snapshot.
TEST(SnapshotFolder, OnlyRegularSnapshotFilesCount) {
  testing::TempDir tmp;
  SnapshotFolder folder(tmp.path() + "/snapshots");
  Sample s;
  ASSERT_TRUE(folder.save(s.entry, s.index).ok());
  const std::string elsewhere = tmp.write("elsewhere.vsnap", s.bytes);
  ASSERT_EQ(::mkfifo(folder.path_of("scan-fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", folder.path_of("scan-zero").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), folder.path_of("scan-link").c_str()), 0);
  ASSERT_TRUE(platform::make_dirs(folder.path_of("scan-dir")).ok());
  ASSERT_EQ(::truncate(tmp.write("snapshots/scan-sparse.vsnap").c_str(), off_t{8} << 30), 0);

  // Each load runs on its own thread; one still blocked after a minute is a failure (the
  // FIFO is then opened for writing so that the thread ends).
  auto load = [&](const std::string& id) -> Result<ScanEntry> {
    auto pending = std::async(std::launch::async, [&] { return folder.load(id); });
    if (pending.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      ADD_FAILURE() << "loading " << id << " blocked";
      int fd = ::open(folder.path_of(id).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    return pending.get();
  };
  const std::string not_regular = "The scan snapshot is not a regular file; it was not read.";
  struct Case {
    std::string id;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{"scan-fifo", not_regular},
                                         {"scan-zero", not_regular},
                                         {"scan-link", not_regular},
                                         {"scan-dir", not_regular},
                                         {"scan-sparse", "The file is not a Varnolt scan snapshot."}}) {
    SCOPED_TRACE(c.id);
    auto r = load(c.id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::kInputOutput);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_FALSE(folder.exists(c.id));
  }
  EXPECT_TRUE(folder.exists(s.entry.scan_id));
  auto usage = folder.usage();
  ASSERT_TRUE(usage.ok());
  EXPECT_EQ(usage->count, 1u);
  EXPECT_EQ(usage->total_bytes, s.bytes.size());

  auto removed = folder.remove_all();
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_EQ(*removed, 5u);  // the snapshot, the FIFO, both links, the sparse file
  auto left = platform::list_folder_entries(folder.folder());
  ASSERT_TRUE(left.ok());
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].name, "scan-dir.vsnap");
  EXPECT_EQ(platform::read_file(elsewhere).value(), s.bytes);  // the link's target is untouched
}

// Start-up retention (nothing was just saved) with one file that is no snapshot and one
// that exceeds the cap alone, both under the newest history rows: those two go, and the
// snapshots that fit stay. Once every one went over a single such file.
TEST(SnapshotFolder, OneOversizedFileLeavesTheOthers) {
  testing::TempDir tmp;
  SnapshotFolder folder(tmp.path() + "/snapshots");
  Sample s;
  ScanEntry e = s.entry;
  for (const char* id : {"scan-1", "scan-2", "scan-3"}) {
    e.scan_id = id;
    ASSERT_TRUE(folder.save(e, s.index).ok());
  }
  // scan-big: a real snapshot of a large index, larger than the cap on its own.
  RawScan raw("/r", PathStyle::kPosix);
  uint32_t root = raw.add_root({});
  for (int k = 0; k < 20000; ++k) raw.add_file(root, "f" + std::to_string(k * 7919 % 1000003), file(k, k));
  e.scan_id = "scan-big";
  ASSERT_TRUE(folder.save(e, ScanIndex::build(std::move(raw))).ok());
  ASSERT_EQ(::truncate(tmp.write("snapshots/scan-sparse.vsnap").c_str(), off_t{8} << 30), 0);

  const uint64_t cap = 3 * s.bytes.size() + 100;
  auto removed = folder.prune({"scan-sparse", "scan-big", "scan-3", "scan-2", "scan-1"}, cap, {.sweep_partial = true});
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_EQ(*removed, 2u);
  for (const char* id : {"scan-1", "scan-2", "scan-3"}) EXPECT_TRUE(folder.exists(id)) << id;
  EXPECT_FALSE(platform::path_exists(folder.path_of("scan-sparse")));
  EXPECT_FALSE(platform::path_exists(folder.path_of("scan-big")));

  // Just after a save, the scan just saved stays even alone over the cap; the oldest go.
  e.scan_id = "scan-big";
  RawScan again("/r", PathStyle::kPosix);
  root = again.add_root({});
  for (int k = 0; k < 20000; ++k) again.add_file(root, "f" + std::to_string(k * 7919 % 1000003), file(k, k));
  ASSERT_TRUE(folder.save(e, ScanIndex::build(std::move(again))).ok());
  ASSERT_TRUE(folder.prune({"scan-big", "scan-3", "scan-2", "scan-1"}, cap, {.newest_just_saved = true}).ok());
  EXPECT_TRUE(folder.exists("scan-big"));
  EXPECT_FALSE(folder.exists("scan-1"));
}

// Reopening a scan takes its file, its payload and the rebuilt index at once: with less
// memory left than that (here an address-space limit just above what the process holds),
// the load is refused with a sentence before the allocation, where it used to end in an
// allocation failure; a small snapshot still opens under the same limit.
TEST(SnapshotFolder, ReopeningNeedsTheMemoryItTakes) {
  testing::TempDir tmp;
  SnapshotFolder folder(tmp.path() + "/snapshots");
  Sample s;
  ASSERT_TRUE(folder.save(s.entry, s.index).ok());
  RawScan raw("/r", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  char name[32];
  for (int i = 0; i < 300000; ++i) {
    std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
    raw.add_file(root, name, file(0, 0, 1577836800000, 1577836800000));
  }
  ScanEntry big = s.entry;
  big.scan_id = "scan-big";
  ASSERT_TRUE(folder.save(big, ScanIndex::build(std::move(raw))).ok());
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // VmSize now, plus 16 MiB: the big snapshot needs some 27 MiB (6.6 MB of payload).
    std::string status = platform::read_file("/proc/self/status").value();
    const uint64_t vm = std::strtoull(status.c_str() + status.find("VmSize:") + 7, nullptr, 10) << 10;
    struct rlimit rl {
      vm + (16u << 20), vm + (16u << 20)
    };
    if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(10);
    auto refused = folder.load("scan-big");
    if (refused.ok()) ::_exit(11);
    if (refused.error().message.find("Reopening this scan needs about ") != 0 ||
        refused.error().message.find("more memory than is free now") == std::string::npos) {
      ::_exit(12);
    }
    ::_exit(folder.load(s.entry.scan_id).ok() ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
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
  ASSERT_TRUE(folder.prune({s.entry.scan_id}, UINT64_MAX, {.sweep_partial = true}).ok());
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
