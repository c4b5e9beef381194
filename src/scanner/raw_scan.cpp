// Name arena, the walker's record collection, and the small name helpers every scanner
// part shares (root names, extensions, lower-casing).
#include "scanner/raw_scan.h"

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
  // Aligning the block to its own size lets the system back it with one huge page; the advice on
  // the next line is only a hint about that page.
  void* p = ::operator new (kStorageBlockBytes, std::align_val_t{kStorageBlockBytes});  // throws bad_alloc
  platform::advise_huge_pages(p, kStorageBlockBytes);
  return StorageBlock(p);
}

NameRef NameArena::add(std::string_view name) {
  constexpr uint32_t kBlock = 1u << kBlockBits;
  // Names are at most a few hundred bytes; longer texts are cut at the 16-bit length.
  size_t len = name.size() > 0xFFFF ? 0xFFFF : name.size();
  // A name never spans two blocks: when it doesn't fit, the rest of the old block is left unused.
  // Because used_in_last_ starts at a full block, the first add() always allocates.
  if (used_in_last_ + len > kBlock) {
    // A new block whose end would pass 2^32 bytes would give offsets that no longer fit in 32
    // bits. For example, 2048 blocks end exactly at 2^32 and are allowed, but a 2049th block
    // throws.
    if ((blocks_.size() + 1) << kBlockBits > kMaxNameArenaBytes) throw std::length_error("name arena full");
    blocks_.push_back(allocate_storage_block());
    used_in_last_ = 0;
  }
  uint32_t block = static_cast<uint32_t>(blocks_.size() - 1);
  std::memcpy(static_cast<char*>(blocks_.back().get()) + used_in_last_, name.data(), len);
  // The block index goes in the high bits and the position inside the block in the low kBlockBits;
  // view() splits the offset the same way.
  NameRef r{(block << kBlockBits) | used_in_last_, static_cast<uint16_t>(len)};
  used_in_last_ += static_cast<uint32_t>(len);
  return r;
}

RawScan::RawScan(std::string root_path, PathStyle style) : root_path_(std::move(root_path)), style_(style) {}

uint32_t RawScan::add_root(const FolderRecord& meta) {
  FolderRecord r = meta;
  r.parent = kNoIndex;
  r.depth = 0;
  r.name = names_.add(root_name_of(root_path_, style_));
  folders_.push_back(r);
  return static_cast<uint32_t>(folders_.size() - 1);
}

uint32_t RawScan::add_folder(uint32_t parent, std::string_view name, FolderRecord meta) {
  meta.parent = parent;
  // The parent must already be stored, so every folder's index is larger than its parent's.
  meta.depth = folders_[parent].depth + 1;
  meta.name = names_.add(name);
  folders_.push_back(meta);
  return static_cast<uint32_t>(folders_.size() - 1);
}

uint32_t RawScan::add_file(uint32_t parent, std::string_view name, FileRecord meta) {
  meta.parent = parent;
  meta.name = names_.add(name);
  files_.push_back(meta);
  return static_cast<uint32_t>(files_.size() - 1);
}

std::string root_name_of(std::string_view root_path, PathStyle style) {
  std::string_view p = root_path;
  auto is_sep = [&](char c) { return c == '/' || (style == PathStyle::kWindows && c == '\\'); };
  while (!p.empty() && is_sep(p.back())) p.remove_suffix(1);
  size_t cut = p.find_last_of(style == PathStyle::kWindows ? "\\/" : "/");
  std::string_view last = cut == std::string_view::npos ? p : p.substr(cut + 1);
  // "/" reduces to an empty path, and on Windows "C:\" reduces to "C:". Both return the path
  // unchanged.
  if (last.empty() || (style == PathStyle::kWindows && cut == std::string_view::npos && p.size() == 2 && p[1] == ':')) {
    return std::string(root_path);
  }
  return std::string(last);
}

std::optional<std::string> extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  // ".profile" has no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return lower_utf8(name.substr(dot + 1));
}

}  // namespace varnolt::scanner
