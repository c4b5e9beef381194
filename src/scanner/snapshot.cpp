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
#include <unordered_set>

#include "core/identifier.h"
#include "core/path_id.h"
#include "core/text.h"
#include "platform/durable_file.h"
#include "platform/platform.h"

namespace varnolt::scanner {

namespace {

constexpr char kMagic[8] = {'V', 'R', 'N', 'S', 'N', 'A', 'P', '\x1a'};
// zstd level 3 (its default): the figures of bench/snapshots come from it.
constexpr int kCompressionLevel = 3;
constexpr uint8_t kFolderFlagMask = record_flags::kSymlink | record_flags::kJunction | record_flags::kAccessDenied;
constexpr uint8_t kFileFlagMask = record_flags::kSymlink | record_flags::kJunction | record_flags::kDiskKnown;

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
  kStreamCount,
};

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

// A name the walker could have produced: not empty, no separator, no NUL, not . or ..
bool plausible_name(std::string_view n, PathStyle style) {
  if (n.empty() || n == "." || n == "..") return false;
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
  put_varint(s, e.errors.size());
  for (const ScanError& err : e.errors) {
    put_text(s, err.path);
    s.push_back(static_cast<char>(err.kind));
    put_text(s, err.message);
  }
  put_varint(s, folders);
  put_varint(s, files);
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
    ++kept_folders;
  }
  uint64_t kept_files = 0;
  st[kFileFlags].reserve(n_files);
  st[kFileSize].reserve(size_t{3} * n_files);
  int64_t prev_parent = 0, prev_m = 0;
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

Result<ScanEntry> decode_snapshot(std::string_view bytes, const std::string& path) {
  // 1. Header, checksum, decompression.
  if (bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return Error::io(path, "The file is not a Varnolt scan snapshot.");
  }
  if (bytes.size() < kSnapshotHeaderBytes) return Error::io(path, "The scan snapshot is truncated.");
  const uint32_t format = get_u32le(bytes.data() + 8);
  if (format != kSnapshotFormat) {
    return Error::io(path, "The scan snapshot was written in another format (version " + std::to_string(format) +
                               "); rescan the folder.");
  }
  const uint64_t payload_size = get_u64le(bytes.data() + 16);
  const uint64_t frame_size = get_u64le(bytes.data() + 24);
  const uint64_t stored_sum = get_u64le(bytes.data() + 32);
  if (frame_size > bytes.size() - kSnapshotHeaderBytes) return Error::io(path, "The scan snapshot is truncated.");
  if (frame_size < bytes.size() - kSnapshotHeaderBytes) return damaged(path, "bytes after its end");
  const std::string_view frame = bytes.substr(kSnapshotHeaderBytes);
  if (checksum_of(bytes.substr(0, 32), frame) != stored_sum) {
    return Error::io(path, "The scan snapshot is damaged (checksum mismatch); rescan the folder.");
  }
  if (get_u32le(bytes.data() + 12) != 0 || payload_size > kMaxSnapshotPayloadBytes) {
    return damaged(path, "impossible sizes");
  }
  const unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (content != payload_size) return damaged(path, "the compressed size does not match");
  std::string payload(payload_size, '\0');
  const size_t got = ZSTD_decompress(payload.data(), payload.size(), frame.data(), frame.size());
  if (ZSTD_isError(got) || got != payload_size) return damaged(path, "it does not decompress");

  // 2. The streams.
  std::array<Reader, kStreamCount> st;
  Reader whole{reinterpret_cast<const uint8_t*>(payload.data()),
               reinterpret_cast<const uint8_t*>(payload.data()) + payload.size()};
  for (Reader& r : st) {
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
  if (n_errors > m.left()) return damaged(path, "its error list");
  for (uint64_t k = 0; k < n_errors && m.ok; ++k) {
    ScanError err;
    err.path = m.text();
    const uint8_t kind = m.byte();
    if (kind > static_cast<uint8_t>(ScanErrorKind::kWorkerPanic)) return damaged(path, "an unknown error kind");
    err.kind = static_cast<ScanErrorKind>(kind);
    err.message = m.text();
    e.errors.push_back(std::move(err));
  }
  const uint64_t n_folders = m.varint();
  const uint64_t n_files = m.varint();
  if (!m.ok || m.left() != 0) return damaged(path, "its summary");
  if (!is_valid_identifier(e.scan_id) || e.root_path.empty() || style > 1 ||
      status > static_cast<uint8_t>(ScanStatus::kError)) {
    return damaged(path, "its summary");
  }
  e.status = static_cast<ScanStatus>(status);
  const auto path_style = static_cast<PathStyle>(style);
  // One flag byte per record: the counts must match those streams exactly.
  if (n_folders == 0 || n_folders != st[kFolderFlags].left() || n_files != st[kFileFlags].left() ||
      n_folders + n_files >= kNoIndex) {
    return damaged(path, "its record counts");
  }

  // 4. Records, in index order (parents before children), into a RawScan.
  RawScan raw(e.root_path, path_style);
  int64_t prev_fm = 0, base = 0;
  FolderRecord root;
  root.flags = st[kFolderFlags].byte() & kFolderFlagMask;
  root.modified_at_ms = st[kFolderModified].time(prev_fm);
  base = created_base(root.modified_at_ms);
  root.created_at_ms = st[kFolderCreated].time(base);
  raw.add_root(root);
  for (uint64_t i = 1; i < n_folders; ++i) {
    const uint64_t back = st[kFolderParent].varint();
    const uint64_t len = st[kNameLength].varint();
    if (back == 0 || back > i || len > 0xFFFF) return damaged(path, "a folder record");
    std::string_view name = st[kNameBytes].bytes(len);
    if (!plausible_name(name, path_style)) return damaged(path, "a folder name");
    FolderRecord f;
    f.flags = st[kFolderFlags].byte() & kFolderFlagMask;
    f.modified_at_ms = st[kFolderModified].time(prev_fm);
    base = created_base(f.modified_at_ms);
    f.created_at_ms = st[kFolderCreated].time(base);
    raw.add_folder(static_cast<uint32_t>(i - back), name, f);
  }
  int64_t parent = 0, prev_m = 0;
  for (uint64_t i = 0; i < n_files; ++i) {
    parent = static_cast<int64_t>(static_cast<uint64_t>(parent) + static_cast<uint64_t>(unzigzag(st[kFileParent].varint())));
    const uint64_t len = st[kNameLength].varint();
    if (parent < 0 || static_cast<uint64_t>(parent) >= n_folders || len > 0xFFFF) return damaged(path, "a file record");
    std::string_view name = st[kNameBytes].bytes(len);
    if (!plausible_name(name, path_style)) return damaged(path, "a file name");
    FileRecord f;
    f.size_bytes = st[kFileSize].varint();
    f.flags = st[kFileFlags].byte() & kFileFlagMask;
    if (f.flags & record_flags::kDiskKnown) f.disk_size_bytes = st[kFileDisk].disk_size(f.size_bytes);
    f.modified_at_ms = st[kFileModified].time(prev_m);
    base = created_base(f.modified_at_ms);
    f.created_at_ms = st[kFileCreated].time(base);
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
  return platform::write_file_durably(folder_, entry.scan_id + std::string(kSnapshotExtension), bytes);
}

bool SnapshotFolder::exists(std::string_view scan_id) const {
  return is_valid_identifier(scan_id) && platform::path_exists(path_of(scan_id));
}

Result<ScanEntry> SnapshotFolder::load(std::string_view scan_id) const {
  const std::string none = "No snapshot of scan " + std::string(scan_id) + " is stored.";
  if (!is_valid_identifier(scan_id)) return Error::not_found(none);
  const std::string path = path_of(scan_id);
  auto bytes = platform::read_file(path);
  if (!bytes) return bytes.error().kind == ErrorKind::kNotFound ? Error::not_found(none) : bytes.error();
  VARNOLT_ASSIGN(ScanEntry e, decode_snapshot(*bytes, path));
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

Result<SnapshotFolder::Usage> SnapshotFolder::usage() const {
  VARNOLT_ASSIGN(auto files, platform::list_folder_files(folder_));
  Usage u;
  for (const auto& f : files) {
    if (!is_snapshot_name(f.name)) continue;
    ++u.count;
    u.total_bytes += f.size_bytes;
  }
  return u;
}

Result<uint64_t> SnapshotFolder::prune(const std::vector<std::string>& keep_ids, uint64_t max_total_bytes,
                                       bool sweep_partial) const {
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
    if (sweep_partial && is_partial_name(f.name)) {
      remove(f.name);
    } else if (is_snapshot_name(f.name)) {
      if (keep.count(scan_id_of(f.name))) {
        kept_sizes[scan_id_of(f.name)] = f.size_bytes;
        total += f.size_bytes;
      } else {
        remove(f.name);
      }
    }
  }
  // Over the cap: drop the oldest first, never the newest one (the scan just saved).
  for (size_t k = keep_ids.size(); k-- > 1 && total > max_total_bytes;) {
    auto it = kept_sizes.find(keep_ids[k]);
    if (it == kept_sizes.end()) continue;
    remove(keep_ids[k] + std::string(kSnapshotExtension));
    total -= it->second;
  }
  if (!first_failure.ok()) return first_failure.error();
  return removed;
}

Result<uint64_t> SnapshotFolder::remove_all() const {
  VARNOLT_ASSIGN(auto files, platform::list_folder_files(folder_));
  uint64_t removed = 0;
  for (const auto& f : files) {
    if (!is_snapshot_name(f.name) && !is_partial_name(f.name)) continue;
    VARNOLT_TRY(platform::remove_file(join_path(folder_, f.name)));
    ++removed;
  }
  return removed;
}

}  // namespace varnolt::scanner
