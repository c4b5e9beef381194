// Snapshot codec and folder. The payload is a set of column streams (each one field of every
// record: parents, names, sizes, times, flags) so that zstd sees long runs of alike bytes;
// numbers are LEB128 varints, times zig-zag deltas from the previous record's value.
// Decoding trusts nothing: every length, index and count is checked against what is left,
// so a damaged or hand-made file is refused with a sentence and never read out of bounds.
#include "scanner/snapshot.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/identifier.h"
#include "core/path_args.h"
#include "core/path_id.h"
#include "core/text.h"
#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/platform.h"

namespace varnolt::scanner {

namespace {

constexpr char kMagic[8] = {'V', 'R', 'N', 'S', 'N', 'A', 'P', '\x1a'};
// zstd level 3 (its default): the figures of bench/snapshots come from it.
constexpr int kCompressionLevel = 3;
constexpr uint8_t kFolderFlagMask = record_flags::kSymlink | record_flags::kJunction | record_flags::kAccessDenied;
constexpr uint8_t kFileFlagMask =
    record_flags::kSymlink | record_flags::kJunction | record_flags::kDiskKnown | record_flags::kOther;

// The column streams, in file order.
enum Stream : size_t {
  kMeta,
  kFolderParent,
  kFolderFlags,
  kFolderModified,
  kFolderCreated,
  kNameLength,
  kNameBytes,
  kFileParent,
  kFileSize,
  kFileDisk,
  kFileFlags,
  kFileModified,
  kFileCreated,
  // Format 2 on: inodes as zig-zag deltas from the previous record's of the same kind.
  kFolderInode,
  kFileInode,
  kStreamCount,
};
// Format 1 files end after the creation times.
constexpr size_t kFormat1StreamCount = kFolderInode;

void put_u64le(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint64_t get_u64le(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}
void put_u32le(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint32_t get_u32le(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

void put_varint(std::string& s, uint64_t v) {
  while (v >= 0x80) {
    s.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  s.push_back(static_cast<char>(v));
}
uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t unzigzag(uint64_t v) { return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1)); }

void put_text(std::string& s, std::string_view t) {
  put_varint(s, t.size());
  s.append(t);
}

void put_inode(std::string& s, uint64_t& prev, uint64_t inode) {
  put_varint(s, zigzag(static_cast<int64_t>(inode - prev)));
  prev = inode;
}

// 0 for an absent time, else the zig-zag delta from `prev`, plus 1. Modification times are
// relative to the previous record's (neighbours share a folder); creation times to the same
// record's modification time (often equal or close).
void put_time(std::string& s, int64_t& prev, int64_t t) {
  if (t == kNoTime) {
    s.push_back(0);
    return;
  }
  put_varint(s, zigzag(static_cast<int64_t>(static_cast<uint64_t>(t) - static_cast<uint64_t>(prev))) + 1);
  prev = t;
}

// On-disk sizes are nearly always whole 512-byte blocks, a few blocks above the logical size
// (file-system rounding): those are stored as the even zig-zag difference from the blocks the
// logical size needs; any other size as 1 followed by the byte count.
uint64_t blocks_needed(uint64_t size_bytes) { return (size_bytes >> 9) + ((size_bytes & 511) ? 1 : 0); }

void put_disk_size(std::string& s, uint64_t size_bytes, uint64_t disk_bytes) {
  if (disk_bytes % 512 == 0) {
    put_varint(s, zigzag(static_cast<int64_t>((disk_bytes >> 9) - blocks_needed(size_bytes))) << 1);
  } else {
    put_varint(s, 1);
    put_varint(s, disk_bytes);
  }
}

// A bounds-checked reader over one stream; any failure latches `ok` false.
struct Reader {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  bool ok = true;

  size_t left() const { return static_cast<size_t>(end - p); }
  uint8_t byte() {
    if (p == end) return ok = false, 0;
    return *p++;
  }
  uint64_t varint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p == end) return ok = false, 0;
      uint8_t b = *p++;
      if (shift == 63 && b > 1) return ok = false, 0;
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    return ok = false, 0;
  }
  std::string_view bytes(uint64_t n) {
    if (n > left()) return ok = false, std::string_view();
    std::string_view v(reinterpret_cast<const char*>(p), n);
    p += n;
    return v;
  }
  std::string text() { return std::string(bytes(varint())); }
  int64_t time(int64_t& prev) {
    uint64_t v = varint();
    if (v == 0) return kNoTime;
    prev = static_cast<int64_t>(static_cast<uint64_t>(prev) + static_cast<uint64_t>(unzigzag(v - 1)));
    return prev;
  }
  uint64_t inode(uint64_t& prev) {
    prev += static_cast<uint64_t>(unzigzag(varint()));
    return prev;
  }
  uint64_t disk_size(uint64_t size_bytes) {
    uint64_t v = varint();
    if (v == 1) return varint();
    if (v & 1) return ok = false, 0;
    return (blocks_needed(size_bytes) + static_cast<uint64_t>(unzigzag(v >> 1))) << 9;
  }
};

int64_t created_base(int64_t modified_at_ms) { return modified_at_ms == kNoTime ? 0 : modified_at_ms; }

Error damaged(const std::string& path, const std::string& what) {
  return Error::io(path, "The scan snapshot is damaged (" + what + "); rescan the folder.");
}

// A name the walker could have produced: not empty, no separator, no NUL, not . or .., not
// longer than a file system allows.
bool plausible_name(std::string_view n, PathStyle style) {
  if (n.empty() || n == "." || n == ".." || !snapshot_name_fits(n)) return false;
  if (n.find('\0') != std::string_view::npos || n.find('/') != std::string_view::npos) return false;
  return style != PathStyle::kWindows || n.find('\\') == std::string_view::npos;
}

uint64_t checksum_of(std::string_view header32, std::string_view frame) {
  return fnv1a64(frame, fnv1a64(header32));
}

void write_meta(std::string& s, const ScanEntry& e, const ScanIndex& ix, uint64_t folders, uint64_t files) {
  put_text(s, e.scan_id);
  put_text(s, e.root_path);
  put_text(s, e.root_name);
  s.push_back(static_cast<char>(ix.style()));
  s.push_back(static_cast<char>(e.status));
  put_varint(s, zigzag(e.started_at_ms));
  s.push_back(e.finished_at_ms ? 1 : 0);
  if (e.finished_at_ms) put_varint(s, zigzag(*e.finished_at_ms));
  s.push_back(e.duration_ms ? 1 : 0);
  if (e.duration_ms) put_varint(s, *e.duration_ms);
  put_varint(s, e.pruned_nodes);
  s.push_back(e.truncated ? 1 : 0);
  const size_t n_errors = std::min<uint64_t>(e.errors.size(), kMaxSnapshotErrors);
  put_varint(s, n_errors);
  for (size_t k = 0; k < n_errors; ++k) {
    const ScanError& err = e.errors[k];
    put_text(s, std::string_view(err.path).substr(0, kMaxSnapshotTextBytes));
    s.push_back(static_cast<char>(err.kind));
    put_text(s, std::string_view(err.message).substr(0, kMaxSnapshotTextBytes));
  }
  put_varint(s, folders);
  put_varint(s, files);
  put_varint(s, ix.device());
  s.push_back(e.imported_from ? 1 : 0);
  if (e.imported_from) put_text(s, std::string_view(*e.imported_from).substr(0, kMaxSnapshotTextBytes));
}

}  // namespace

std::string encode_snapshot(const ScanEntry& entry, const ScanIndex& ix) {
  std::array<std::string, kStreamCount> st;
  const uint32_t n_folders = ix.folder_count();
  const uint32_t n_files = ix.file_count();
  // Removed records are skipped, so records get new, dense indexes.
  std::vector<uint32_t> folder_map(n_folders, kNoIndex);
  uint32_t kept_folders = 0;
  st[kFolderFlags].reserve(n_folders);
  int64_t prev_fm = 0;
  uint64_t prev_folder_inode = 0;
  for (uint32_t i = 0; i < n_folders; ++i) {
    const FolderRecord& f = ix.folder(i);
    if (i > 0 && (ix.folder_removed(i) || f.parent >= i || folder_map[f.parent] == kNoIndex)) continue;
    folder_map[i] = kept_folders;
    if (i > 0) {
      put_varint(st[kFolderParent], kept_folders - folder_map[f.parent]);
      std::string_view name = ix.folder_name(i);
      put_varint(st[kNameLength], name.size());
      st[kNameBytes].append(name);
    }
    st[kFolderFlags].push_back(static_cast<char>(f.flags & kFolderFlagMask));
    put_time(st[kFolderModified], prev_fm, f.modified_at_ms);
    int64_t base = created_base(f.modified_at_ms);
    put_time(st[kFolderCreated], base, f.created_at_ms);
    put_inode(st[kFolderInode], prev_folder_inode, f.inode);
    ++kept_folders;
  }
  uint64_t kept_files = 0;
  st[kFileFlags].reserve(n_files);
  st[kFileSize].reserve(size_t{3} * n_files);
  int64_t prev_parent = 0, prev_m = 0;
  uint64_t prev_file_inode = 0;
  for (uint32_t i = 0; i < n_files; ++i) {
    const FileRecord& f = ix.file(i);
    if (ix.file_removed(i) || f.parent >= n_folders || folder_map[f.parent] == kNoIndex) continue;
    const int64_t parent = folder_map[f.parent];
    put_varint(st[kFileParent], zigzag(parent - prev_parent));
    prev_parent = parent;
    std::string_view name = ix.file_name(i);
    put_varint(st[kNameLength], name.size());
    st[kNameBytes].append(name);
    put_varint(st[kFileSize], f.size_bytes);
    if (f.flags & record_flags::kDiskKnown) put_disk_size(st[kFileDisk], f.size_bytes, f.disk_size_bytes);
    st[kFileFlags].push_back(static_cast<char>(f.flags & kFileFlagMask));
    put_time(st[kFileModified], prev_m, f.modified_at_ms);
    int64_t base = created_base(f.modified_at_ms);
    put_time(st[kFileCreated], base, f.created_at_ms);
    put_inode(st[kFileInode], prev_file_inode, f.inode);
    ++kept_files;
  }
  write_meta(st[kMeta], entry, ix, kept_folders, kept_files);

  std::string payload;
  size_t total = 0;
  for (const auto& s : st) total += s.size() + 10;
  payload.reserve(total);
  for (auto& s : st) {
    put_varint(payload, s.size());
    payload.append(s);
    std::string().swap(s);
  }

  std::string out;
  out.resize(kSnapshotHeaderBytes + ZSTD_compressBound(payload.size()));
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, kCompressionLevel);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  size_t frame = ZSTD_compress2(cctx, out.data() + kSnapshotHeaderBytes, out.size() - kSnapshotHeaderBytes,
                                payload.data(), payload.size());
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(frame)) frame = 0;  // cannot happen with a compressBound buffer; load refuses it
  out.resize(kSnapshotHeaderBytes + frame);

  std::string header(kMagic, sizeof kMagic);
  put_u32le(header, kSnapshotFormat);
  put_u32le(header, 0);
  put_u64le(header, payload.size());
  put_u64le(header, frame);
  put_u64le(header, checksum_of(header, std::string_view(out).substr(kSnapshotHeaderBytes)));
  std::memcpy(out.data(), header.data(), kSnapshotHeaderBytes);
  return out;
}

namespace {

struct Header {
  uint32_t format = 0;
  uint64_t payload_bytes = 0;
  uint64_t frame_bytes = 0;
  uint64_t checksum = 0;
};

// The header checks, on the file's first bytes (`head`, all of them when shorter than a
// header) and its size: everything but the checksum, so that a file can be judged before
// the rest of it is read.
Result<Header> read_header(std::string_view head, uint64_t file_bytes, const std::string& path) {
  if (head.size() >= sizeof kMagic && std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) {
    return Error::io(path, "The file is not a Varnolt scan snapshot.");
  }
  if (head.size() < kSnapshotHeaderBytes || file_bytes < kSnapshotHeaderBytes) {
    return Error::io(path, "The scan snapshot is truncated.");
  }
  const uint32_t format = get_u32le(head.data() + 8);
  if (format < kOldestSnapshotFormat || format > kSnapshotFormat) {
    return Error::io(path, "The scan snapshot was written in another format (version " + std::to_string(format) +
                               "); rescan the folder.");
  }
  Header h;
  h.format = format;
  h.payload_bytes = get_u64le(head.data() + 16);
  h.frame_bytes = get_u64le(head.data() + 24);
  h.checksum = get_u64le(head.data() + 32);
  if (h.frame_bytes > file_bytes - kSnapshotHeaderBytes) return Error::io(path, "The scan snapshot is truncated.");
  if (h.frame_bytes < file_bytes - kSnapshotHeaderBytes) return damaged(path, "bytes after its end");
  // payload > frame × expansion + allowance, by division (no product to wrap).
  const bool over_expanded = h.payload_bytes > kSnapshotExpansionAllowance &&
                             (h.payload_bytes - kSnapshotExpansionAllowance - 1) / kMaxSnapshotExpansion >= h.frame_bytes;
  if (get_u32le(head.data() + 12) != 0 || h.payload_bytes > kMaxSnapshotPayloadBytes || over_expanded) {
    return damaged(path, "impossible sizes");
  }
  return h;
}

}  // namespace

bool snapshot_name_fits(std::string_view name) {
  return name.size() <= kMaxSnapshotNameUnits ||
         (name.size() <= 3 * kMaxSnapshotNameUnits && paths::utf16_length(name) <= kMaxSnapshotNameUnits);
}

Result<ScanEntry> decode_snapshot(std::string_view bytes, const std::string& path) {
  // 1. Header, checksum, decompression.
  VARNOLT_ASSIGN(const Header header, read_header(bytes, bytes.size(), path));
  const uint32_t format = header.format;
  const uint64_t payload_size = header.payload_bytes;
  const std::string_view frame = bytes.substr(kSnapshotHeaderBytes);
  if (checksum_of(bytes.substr(0, 32), frame) != header.checksum) {
    return Error::io(path, "The scan snapshot is damaged (checksum mismatch); rescan the folder.");
  }
  const unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (content != payload_size) return damaged(path, "the compressed size does not match");
  std::string payload(payload_size, '\0');
  const size_t got = ZSTD_decompress(payload.data(), payload.size(), frame.data(), frame.size());
  if (ZSTD_isError(got) || got != payload_size) return damaged(path, "it does not decompress");

  // 2. The streams.
  // A format 1 file has no identity streams: those readers stay empty and are not read.
  const size_t stream_count = format == 1 ? kFormat1StreamCount : kStreamCount;
  const bool has_identity = format >= 2;
  std::array<Reader, kStreamCount> st;
  Reader whole{reinterpret_cast<const uint8_t*>(payload.data()),
               reinterpret_cast<const uint8_t*>(payload.data()) + payload.size()};
  for (size_t k = 0; k < stream_count; ++k) {
    Reader& r = st[k];
    std::string_view s = whole.bytes(whole.varint());
    r.p = reinterpret_cast<const uint8_t*>(s.data());
    r.end = r.p + s.size();
  }
  if (!whole.ok || whole.left() != 0) return damaged(path, "its streams do not add up");

  // 3. The summary.
  Reader& m = st[kMeta];
  ScanEntry e;
  e.scan_id = m.text();
  e.root_path = m.text();
  e.root_name = m.text();
  const uint8_t style = m.byte();
  const uint8_t status = m.byte();
  e.started_at_ms = unzigzag(m.varint());
  if (m.byte()) e.finished_at_ms = unzigzag(m.varint());
  if (m.byte()) e.duration_ms = m.varint();
  e.pruned_nodes = m.varint();
  e.truncated = m.byte() != 0;
  const uint64_t n_errors = m.varint();
  // Each error takes at least three bytes (path length, kind, message length).
  if (n_errors > kMaxSnapshotErrors || n_errors > m.left() / 3) return damaged(path, "its error list");
  e.errors.reserve(n_errors);
  for (uint64_t k = 0; k < n_errors && m.ok; ++k) {
    ScanError err;
    err.path = m.text();
    const uint8_t kind = m.byte();
    if (kind > static_cast<uint8_t>(ScanErrorKind::kWorkerPanic)) return damaged(path, "an unknown error kind");
    err.kind = static_cast<ScanErrorKind>(kind);
    err.message = m.text();
    if (err.path.empty() || err.path.size() > kMaxSnapshotTextBytes || err.message.size() > kMaxSnapshotTextBytes) {
      return damaged(path, "its error list");
    }
    e.errors.push_back(std::move(err));
  }
  const uint64_t n_folders = m.varint();
  const uint64_t n_files = m.varint();
  const uint64_t device = has_identity ? m.varint() : 0;
  if (format >= 3 && m.byte()) {
    e.imported_from = m.text();
    if (e.imported_from->empty() || e.imported_from->size() > kMaxSnapshotTextBytes) {
      return damaged(path, "its summary");
    }
  }
  if (!m.ok || m.left() != 0) return damaged(path, "its summary");
  if (!is_valid_identifier(e.scan_id) || style > 1 || status > static_cast<uint8_t>(ScanStatus::kError)) {
    return damaged(path, "its summary");
  }
  e.status = static_cast<ScanStatus>(status);
  const auto path_style = static_cast<PathStyle>(style);
  // The root is an absolute folder path as a scan takes it, its name a component of it or
  // a drive's label.
  if (e.root_path.size() > kMaxSnapshotTextBytes || !paths::is_absolute(e.root_path, path_style) ||
      paths::has_dot_components(e.root_path, path_style) || e.root_name.empty() ||
      e.root_name.size() > std::max<size_t>(e.root_path.size(), 32)) {
    return damaged(path, "its summary");
  }
  // One flag byte per record: the counts must match those streams exactly, and agree with
  // how far the file's own frame can hold records.
  if (n_folders == 0 || n_folders != st[kFolderFlags].left() || n_files != st[kFileFlags].left() ||
      n_folders + n_files >= kNoIndex ||
      n_folders + n_files > header.frame_bytes * kMaxSnapshotRecordsPerByte + kSnapshotRecordAllowance) {
    return damaged(path, "its record counts");
  }

  // 4. Records, in index order (parents before children), into a RawScan.
  RawScan raw(e.root_path, path_style);
  raw.set_device(device);
  int64_t prev_fm = 0, base = 0;
  uint64_t prev_folder_inode = 0, prev_file_inode = 0;
  FolderRecord root;
  root.flags = st[kFolderFlags].byte() & kFolderFlagMask;
  root.modified_at_ms = st[kFolderModified].time(prev_fm);
  base = created_base(root.modified_at_ms);
  root.created_at_ms = st[kFolderCreated].time(base);
  if (has_identity) root.inode = st[kFolderInode].inode(prev_folder_inode);
  raw.add_root(root);
  for (uint64_t i = 1; i < n_folders; ++i) {
    const uint64_t back = st[kFolderParent].varint();
    const uint64_t len = st[kNameLength].varint();
    if (back == 0 || back > i || len > 3 * kMaxSnapshotNameUnits) return damaged(path, "a folder record");
    std::string_view name = st[kNameBytes].bytes(len);
    if (!plausible_name(name, path_style)) return damaged(path, "a folder name");
    FolderRecord f;
    f.flags = st[kFolderFlags].byte() & kFolderFlagMask;
    f.modified_at_ms = st[kFolderModified].time(prev_fm);
    base = created_base(f.modified_at_ms);
    f.created_at_ms = st[kFolderCreated].time(base);
    if (has_identity) f.inode = st[kFolderInode].inode(prev_folder_inode);
    raw.add_folder(static_cast<uint32_t>(i - back), name, f);
  }
  int64_t parent = 0, prev_m = 0;
  for (uint64_t i = 0; i < n_files; ++i) {
    parent = static_cast<int64_t>(static_cast<uint64_t>(parent) + static_cast<uint64_t>(unzigzag(st[kFileParent].varint())));
    const uint64_t len = st[kNameLength].varint();
    if (parent < 0 || static_cast<uint64_t>(parent) >= n_folders || len > 3 * kMaxSnapshotNameUnits) {
      return damaged(path, "a file record");
    }
    std::string_view name = st[kNameBytes].bytes(len);
    if (!plausible_name(name, path_style)) return damaged(path, "a file name");
    FileRecord f;
    f.size_bytes = st[kFileSize].varint();
    f.flags = st[kFileFlags].byte() & kFileFlagMask;
    if (f.flags & record_flags::kDiskKnown) f.disk_size_bytes = st[kFileDisk].disk_size(f.size_bytes);
    f.modified_at_ms = st[kFileModified].time(prev_m);
    base = created_base(f.modified_at_ms);
    f.created_at_ms = st[kFileCreated].time(base);
    if (has_identity) f.inode = st[kFileInode].inode(prev_file_inode);
    raw.add_file(static_cast<uint32_t>(parent), name, f);
  }
  for (const Reader& r : st) {
    if (!r.ok || r.left() != 0) return damaged(path, "its records do not add up");
  }
  std::string().swap(payload);

  e.index = std::make_shared<SharedGuarded<ScanIndex>>(kIndexPoisonedText, ScanIndex::build(std::move(raw)));
  e.from_snapshot = true;
  return e;
}

// --- the folder ---------------------------------------------------------------------------

std::string SnapshotFolder::path_of(std::string_view scan_id) const {
  return join_path(folder_, std::string(scan_id) + std::string(kSnapshotExtension));
}

Status SnapshotFolder::save(const ScanEntry& entry, const ScanIndex& index) const {
  if (!is_valid_identifier(entry.scan_id)) return Error::invalid("The scan id cannot name a snapshot file.");
  VARNOLT_TRY(platform::make_dirs(folder_));
  const std::string bytes = encode_snapshot(entry, index);
  if (get_u64le(bytes.data() + 16) > kMaxSnapshotPayloadBytes) {  // it could never be read back
    return Error::invalid("The scan holds more than a snapshot can keep (8 GB of records).");
  }
  return platform::write_file_durably(folder_, entry.scan_id + std::string(kSnapshotExtension), bytes);
}

Result<ScanEntry> SnapshotFolder::load(std::string_view scan_id) const {
  const std::string none = "No snapshot of scan " + std::string(scan_id) + " is stored.";
  if (!is_valid_identifier(scan_id)) return Error::not_found(none);
  const std::string path = path_of(scan_id);
  auto opened = platform::RegularFile::open(path);
  if (!opened) return opened.error().kind == ErrorKind::kNotFound ? Error::not_found(none) : opened.error();
  if (!*opened) return Error::io(path, "The scan snapshot is not a regular file; it was not read.");
  platform::RegularFile& file = **opened;
  const uint64_t size = file.size_bytes();
  if (size > kMaxSnapshotFileBytes) {
    return Error::io(path, "The scan snapshot is larger than any scan could produce; rescan the folder.");
  }
  // The header first: a file of another kind or with impossible sizes is refused unread.
  std::string bytes(static_cast<size_t>(std::min<uint64_t>(size, kSnapshotHeaderBytes)), '\0');
  VARNOLT_ASSIGN(size_t head, file.read(bytes.data(), bytes.size()));
  bytes.resize(head);
  VARNOLT_ASSIGN(const Header header, read_header(bytes, size, path));
  // Reopening holds the file, its payload and the index rebuilt from it (about three times
  // the payload on real trees) at once: that must fit the memory this process has left, as
  // the scan itself had to.
  const uint64_t need = size + 4 * header.payload_bytes;
  if (need > platform::memory_budget().room_bytes) {
    return Error::io(path, "Reopening this scan needs about " + std::to_string((need >> 20) + 1) +
                               " MB, more memory than is free now; close other programs or rescan the folder.");
  }
  bytes.resize(static_cast<size_t>(size));
  VARNOLT_ASSIGN(size_t rest, file.read(bytes.data() + head, bytes.size() - head));
  if (head + rest != size) return Error::io(path, "The scan snapshot is truncated.");
  VARNOLT_ASSIGN(ScanEntry e, decode_snapshot(bytes, path));
  if (e.scan_id != scan_id) return damaged(path, "it belongs to another scan");
  return e;
}

namespace {

bool is_snapshot_name(std::string_view n) {
  return n.size() > kSnapshotExtension.size() && n.ends_with(kSnapshotExtension) && n.front() != '.';
}
std::string_view scan_id_of(std::string_view n) { return n.substr(0, n.size() - kSnapshotExtension.size()); }
bool is_partial_name(std::string_view n) { return n.front() == '.' && n.ends_with(platform::kPartialFileSuffix); }

}  // namespace

namespace {

// What a regular `*.vsnap` file holds, judged from its size and its first bytes (one open
// and a 40-byte read): what retention and the privacy report count.
enum class Looks { kSnapshot, kOtherFormat, kNotASnapshot };

Looks judge(const std::string& path, uint64_t size) {
  if (size > kMaxSnapshotFileBytes) return Looks::kNotASnapshot;
  auto opened = platform::RegularFile::open(path);
  if (!opened.ok() || !*opened) return Looks::kSnapshot;  // unreadable or gone: left as it is
  char head[kSnapshotHeaderBytes];
  auto got = (*opened)->read(head, sizeof head);
  if (!got.ok()) return Looks::kSnapshot;
  const std::string_view h(head, *got);
  if (h.size() < sizeof kMagic || std::memcmp(h.data(), kMagic, sizeof kMagic) != 0) return Looks::kNotASnapshot;
  if (h.size() >= 12) {
    const uint32_t format = get_u32le(h.data() + 8);
    if (format < kOldestSnapshotFormat || format > kSnapshotFormat) return Looks::kOtherFormat;
  }
  return read_header(h, size, path).ok() ? Looks::kSnapshot : Looks::kNotASnapshot;
}

}  // namespace

bool SnapshotFolder::exists(std::string_view scan_id) const {
  if (!is_valid_identifier(scan_id)) return false;
  const std::string path = path_of(scan_id);
  platform::EntryStat st;
  return platform::stat_path(path, st) == 0 && st.type == platform::EntryType::kRegular && st.reparse_tag == 0 &&
         judge(path, st.size_bytes) != Looks::kNotASnapshot;
}

Result<SnapshotFolder::Usage> SnapshotFolder::usage() const {
  VARNOLT_ASSIGN(auto files, platform::list_folder_files(folder_));
  Usage u;
  for (const auto& f : files) {
    if (!is_snapshot_name(f.name) || judge(join_path(folder_, f.name), f.size_bytes) == Looks::kNotASnapshot) continue;
    ++u.count;
    u.total_bytes += f.size_bytes;
  }
  return u;
}

Result<uint64_t> SnapshotFolder::prune(const std::vector<std::string>& keep_ids, uint64_t max_total_bytes,
                                       const PruneOptions& options) const {
  VARNOLT_ASSIGN(auto files, platform::list_folder_files(folder_));
  std::unordered_set<std::string_view> keep(keep_ids.begin(), keep_ids.end());
  std::unordered_map<std::string_view, uint64_t> kept_sizes;
  uint64_t removed = 0, total = 0;
  Status first_failure;
  auto remove = [&](const std::string& name) {
    if (auto st = platform::remove_file(join_path(folder_, name)); st.ok()) {
      ++removed;
    } else if (first_failure.ok()) {
      first_failure = st;
    }
  };
  for (const auto& f : files) {
    if (options.sweep_partial && is_partial_name(f.name)) {
      remove(f.name);
    } else if (is_snapshot_name(f.name)) {
      // Only snapshots count toward the cap: a file that is none (too large to be read, or
      // not starting like one) goes. A snapshot of another format version is kept.
      if (keep.count(scan_id_of(f.name)) && judge(join_path(folder_, f.name), f.size_bytes) != Looks::kNotASnapshot) {
        kept_sizes[scan_id_of(f.name)] = f.size_bytes;
        total += f.size_bytes;
      } else {
        remove(f.name);
      }
    }
  }
  auto drop = [&](const std::string& id) {
    auto it = kept_sizes.find(id);
    if (it == kept_sizes.end()) return;
    remove(id + std::string(kSnapshotExtension));
    total -= it->second;
    kept_sizes.erase(it);
  };
  const size_t protected_count = options.newest_just_saved && !keep_ids.empty() ? 1 : 0;
  // Over the cap: first a snapshot that exceeds it alone (it can never fit, and keeping it
  // would cost every other one), then the oldest first; the scan just saved stays.
  for (size_t k = protected_count; k < keep_ids.size() && total > max_total_bytes; ++k) {
    if (auto it = kept_sizes.find(keep_ids[k]); it != kept_sizes.end() && it->second > max_total_bytes) drop(keep_ids[k]);
  }
  for (size_t k = keep_ids.size(); k-- > protected_count && total > max_total_bytes;) drop(keep_ids[k]);
  if (!first_failure.ok()) return first_failure.error();
  return removed;
}

Result<uint64_t> SnapshotFolder::remove_all() const {
  VARNOLT_ASSIGN(auto entries, platform::list_folder_entries(folder_));
  uint64_t removed = 0;
  for (const auto& f : entries) {
    if (!is_snapshot_name(f.name) && !is_partial_name(f.name)) continue;
    // A folder of that name is not ours to empty; any other entry is removed by its name
    // alone (unlinking a link never touches its target).
    if (f.type == platform::EntryType::kDirectory) continue;
    VARNOLT_TRY(platform::remove_file(join_path(folder_, f.name)));
    ++removed;
  }
  return removed;
}

}  // namespace varnolt::scanner
