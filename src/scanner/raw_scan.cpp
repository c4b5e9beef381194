// Name arena, the walker's record collection, and the small name helpers every scanner
// part shares (root names, extensions, lower-casing).
#include "scanner/raw_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/case_fold.h"
#include "platform/memory.h"

namespace varnolt::scanner {

// The aligned operator new: C's aligned_alloc is missing from the Windows C runtime.
void StorageBlockFree::operator()(void* p) const { ::operator delete (p, std::align_val_t{kStorageBlockBytes}); }

StorageBlock allocate_storage_block() {
  void* p = ::operator new (kStorageBlockBytes, std::align_val_t{kStorageBlockBytes});  // throws bad_alloc
  platform::advise_huge_pages(p, kStorageBlockBytes);
  return StorageBlock(p);
}

uint64_t name_hash(std::string_view name) {
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ name.size();
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t v;
    std::memcpy(&v, name.data() + i, 8);
    h = (h ^ v) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  uint64_t v = 0;
  std::memcpy(&v, name.data() + i, name.size() - i);
  h = (h ^ v) * 0x94D049BB133111EBULL;
  return h ^ (h >> 29);
}

void NameArena::FreeTable::operator()(uint64_t* p) const { std::free(p); }

NameRef NameArena::add(std::string_view name, uint64_t hash) {
  constexpr uint32_t kBlock = 1u << kBlockBits;
  // Names are at most a few hundred bytes; longer texts are cut at the 16-bit length.
  size_t len = name.size() > 0xFFFF ? 0xFFFF : name.size();
  // The table of recent names: grown (emptied) while it has fewer than 4 slots per name.
  if (++added_ * 4 > recent_slots_ && recent_slots_ < kMaxRecentSlots) {
    const size_t slots = std::max(kMinRecentSlots, recent_slots_ * 2);
    if (auto* t = static_cast<uint64_t*>(std::calloc(slots, sizeof(uint64_t)))) {  // no table: no lookup
      recent_.reset(t);
      recent_slots_ = slots;
    }
  }
  uint64_t* slot = nullptr;
  const uint64_t tag = hash & 0xFFFF000000000000ULL;
  if (recent_ && len > 0 && len == name.size()) {
    slot = &recent_[(hash >> 7) & (recent_slots_ - 1)];
    const uint64_t s = *slot;
    if (s != 0 && (s & 0xFFFF000000000000ULL) == tag && ((s >> 32) & 0xFFFF) == len) {
      const NameRef r{static_cast<uint32_t>(s), static_cast<uint16_t>(len)};
      if (std::memcmp(view(r).data(), name.data(), len) == 0) return r;
    }
  }
  if (used_in_last_ + len > kBlock) {
    if ((blocks_.size() + 1) << kBlockBits > kMaxNameArenaBytes) throw std::length_error("name arena full");
    blocks_.push_back(allocate_storage_block());
    used_in_last_ = 0;
  }
  uint32_t block = static_cast<uint32_t>(blocks_.size() - 1);
  std::memcpy(static_cast<char*>(blocks_.back().get()) + used_in_last_, name.data(), len);
  NameRef r{(block << kBlockBits) | used_in_last_, static_cast<uint16_t>(len)};
  used_in_last_ += static_cast<uint32_t>(len);
  if (slot) *slot = tag | (uint64_t{r.length} << 32) | r.offset;
  return r;
}

// --- FileTable ---------------------------------------------------------------------------

bool FileTable::pack(const FileRecord& r, unsigned char* row) {
  auto time_fits = [](int64_t t) { return t == kNoTime || (t >= 0 && static_cast<uint64_t>(t) < kTimeMask); };
  auto encode_time = [](int64_t t) { return t == kNoTime ? uint64_t{0} : static_cast<uint64_t>(t) + 1; };
  const bool disk_known = r.flags & record_flags::kDiskKnown;
  const bool disk_fits = disk_known ? (r.disk_size_bytes % 512 == 0 && (r.disk_size_bytes >> 9) < (uint64_t{1} << 24))
                                    : r.disk_size_bytes == 0;
  if (r.size_bytes >= (uint64_t{1} << 40) || !disk_fits || !time_fits(r.modified_at_ms) ||
      !time_fits(r.created_at_ms) || r.name.length > 0xFF || (r.flags & kWide)) {
    return false;
  }
  store<5>(row + 8, r.size_bytes);
  store<3>(row + 13, r.disk_size_bytes >> 9);
  const uint64_t m = encode_time(r.modified_at_ms), c = encode_time(r.created_at_ms);
  store<8>(row + 16, m | (c << 44));
  store<3>(row + 24, c >> 20);
  store<8>(row + 27, r.inode);
  row[35] = static_cast<unsigned char>(r.name.length);
  row[kFlags] = r.flags;
  return true;
}

void FileTable::set(size_t i, const FileRecord& r) {
  unsigned char* p = row(i);
  store<4>(p + 0, r.parent);
  store<4>(p + 4, r.name.offset);
  const auto key = static_cast<uint32_t>(i);
  if (pack(r, p)) {
    wide_.erase(key);
    return;
  }
  std::memset(p + 8, 0, kRowBytes - 8);
  store<8>(p + 27, r.inode);
  p[kFlags] = kWide;
  wide_[key] = r;
}

void FileTable::push_back(const FileRecord& r) {
  rows_.push_back(Row{});
  set(rows_.size() - 1, r);
}

FileRecord FileTable::get(size_t i) const {
  const unsigned char* p = row(i);
  FileRecord r;
  if (p[kFlags] & kWide) {
    r = wide_.at(static_cast<uint32_t>(i));
  } else {
    r.size_bytes = load<5>(p + 8);
    r.disk_size_bytes = load<3>(p + 13) << 9;
    const uint64_t lo = load<8>(p + 16), hi = load<3>(p + 24);
    r.modified_at_ms = decode_time(lo & kTimeMask);
    r.created_at_ms = decode_time((lo >> 44) | (hi << 20));
    r.name.length = p[35];
    r.flags = p[kFlags];
  }
  r.parent = static_cast<uint32_t>(load<4>(p + 0));
  r.name.offset = static_cast<uint32_t>(load<4>(p + 4));
  r.inode = load<8>(p + 27);
  return r;
}

NameRef FileTable::name(size_t i) const {
  const unsigned char* p = row(i);
  const uint16_t length = p[kFlags] & kWide ? wide_.at(static_cast<uint32_t>(i)).name.length : p[35];
  return {static_cast<uint32_t>(load<4>(p + 4)), length};
}

void FileTable::set_name(size_t i, NameRef n) {
  FileRecord r = get(i);
  r.name = n;
  set(i, r);
}

void FileTable::swap(size_t i, size_t j) {
  std::swap(rows_[i], rows_[j]);
  const bool wi = row(i)[kFlags] & kWide, wj = row(j)[kFlags] & kWide;
  if (!wi && !wj) return;
  // The side-table entries follow their records.
  const auto ki = static_cast<uint32_t>(i), kj = static_cast<uint32_t>(j);
  auto ni = wide_.extract(kj);  // now belongs at i
  auto nj = wide_.extract(ki);  // now belongs at j
  if (!ni.empty()) {
    ni.key() = ki;
    wide_.insert(std::move(ni));
  }
  if (!nj.empty()) {
    nj.key() = kj;
    wide_.insert(std::move(nj));
  }
}

void FileTable::truncate(size_t n) {
  if (n >= rows_.size()) return;
  rows_.truncate(n);
  std::erase_if(wide_, [n](const auto& kv) { return kv.first >= n; });
}

// --- RawScan ----------------------------------------------------------------------------

RawScan::RawScan(std::string root_path, PathStyle style) : root_path_(std::move(root_path)), style_(style) {}

uint32_t RawScan::add_root(const FolderRecord& meta) {
  FolderRecord r = meta;
  r.parent = kNoIndex;
  r.depth = 0;
  r.name = names_.add(root_name_of(root_path_, style_));
  folders_.push_back(r);
  return static_cast<uint32_t>(folders_.size() - 1);
}

uint32_t RawScan::add_folder(uint32_t parent, std::string_view name, uint64_t hash, FolderRecord meta) {
  meta.parent = parent;
  meta.depth = folders_[parent].depth + 1;
  meta.name = names_.add(name, hash);
  folders_.push_back(meta);
  return static_cast<uint32_t>(folders_.size() - 1);
}

uint32_t RawScan::add_file(uint32_t parent, std::string_view name, uint64_t hash, FileRecord meta) {
  meta.parent = parent;
  meta.name = names_.add(name, hash);
  files_.push_back(meta);
  return static_cast<uint32_t>(files_.size() - 1);
}

std::string root_name_of(std::string_view root_path, PathStyle style) {
  std::string_view p = root_path;
  auto is_sep = [&](char c) { return c == '/' || (style == PathStyle::kWindows && c == '\\'); };
  while (!p.empty() && is_sep(p.back())) p.remove_suffix(1);
  size_t cut = p.find_last_of(style == PathStyle::kWindows ? "\\/" : "/");
  std::string_view last = cut == std::string_view::npos ? p : p.substr(cut + 1);
  if (last.empty() || (style == PathStyle::kWindows && cut == std::string_view::npos && p.size() == 2 && p[1] == ':')) {
    return std::string(root_path);
  }
  return std::string(last);
}

std::optional<std::string> extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return lower_utf8(name.substr(dot + 1));
}

}  // namespace varnolt::scanner
