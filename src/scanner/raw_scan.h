// The compact records of a scan and the unsorted collection the walker fills (RawScan).
// A record holds its parent folder's index and its name as a reference into a shared name
// arena; no record holds a path. ScanIndex::build() turns a RawScan into a sorted index.
// Threading: none of these types lock; the walker guards its RawScan with its results mutex.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/path_style.h"

namespace varnolt::scanner {

inline constexpr uint32_t kNoIndex = std::numeric_limits<uint32_t>::max();
inline constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

// A name stored in a NameArena: raw bytes as enumerated (not necessarily UTF-8).
struct NameRef {
  uint32_t offset = 0;
  uint16_t length = 0;
};

// Scan storage comes in blocks of 2 MiB, aligned so the system can back each with one huge
// page: a large scan otherwise spends a good part of its system time on first-touch page
// faults. Blocks come from the aligned operator new and go back through StorageBlockFree.
inline constexpr size_t kStorageBlockBytes = size_t{2} << 20;
struct StorageBlockFree {
  void operator()(void* p) const;
};
using StorageBlock = std::unique_ptr<void, StorageBlockFree>;
StorageBlock allocate_storage_block();

// Append-only byte storage for names in 2 MiB blocks: appending never moves stored names,
// so views stay valid for the arena's life. Offsets are 32-bit: an arena holds at most
// kMaxNameArenaBytes, and add() throws std::length_error rather than wrap past it (the
// walker stops a scan well before that).
inline constexpr uint64_t kMaxNameArenaBytes = uint64_t{1} << 32;
class NameArena {
 public:
  NameRef add(std::string_view name);
  std::string_view view(NameRef r) const {
    return {static_cast<const char*>(blocks_[r.offset >> kBlockBits].get()) + (r.offset & kBlockMask), r.length};
  }
  size_t memory_bytes() const { return blocks_.size() << kBlockBits; }

 private:
  static constexpr uint32_t kBlockBits = 21;
  static constexpr uint32_t kBlockMask = (1u << kBlockBits) - 1;
  static_assert((size_t{1} << kBlockBits) == kStorageBlockBytes);
  std::vector<StorageBlock> blocks_;
  uint32_t used_in_last_ = 1u << kBlockBits;
};

namespace record_flags {
inline constexpr uint8_t kSymlink = 1 << 0;
inline constexpr uint8_t kJunction = 1 << 1;  // a mount point inside the scan (folders)
inline constexpr uint8_t kDiskKnown = 1 << 2;
inline constexpr uint8_t kAccessDenied = 1 << 3;  // folders: failed to open or list
// Files: neither a regular file nor a symbolic link (a FIFO, socket or device node). An
// action refuses an item whose kind differs from what the scan recorded.
inline constexpr uint8_t kOther = 1 << 4;
}  // namespace record_flags

// A stored time, or nothing for kNoTime.
inline std::optional<int64_t> known_time(int64_t ms) {
  return ms == kNoTime ? std::nullopt : std::optional<int64_t>(ms);
}

// One counted file. Times are ms since 1970 UTC, kNoTime when absent or before 1970.
struct FileRecord {
  uint64_t size_bytes = 0;       // logical size; 0 for symlinks
  uint64_t disk_size_bytes = 0;  // allocated size, valid with kDiskKnown
  int64_t modified_at_ms = kNoTime;
  int64_t created_at_ms = kNoTime;
  // The file's inode on the scan's device (RawScan::device()); 0 when not recorded (a
  // snapshot written before identities were kept). Actions compare it with the item they hold.
  uint64_t inode = 0;
  uint32_t parent = kNoIndex;  // folder index
  NameRef name;
  uint8_t flags = 0;

  std::optional<uint64_t> disk_size() const {
    return (flags & record_flags::kDiskKnown) ? std::optional<uint64_t>(disk_size_bytes) : std::nullopt;
  }
  std::optional<int64_t> modified_at() const { return known_time(modified_at_ms); }
  std::optional<int64_t> created_at() const { return known_time(created_at_ms); }
  bool is_symlink() const { return flags & record_flags::kSymlink; }
  bool is_junction() const { return flags & record_flags::kJunction; }
  bool is_other() const { return flags & record_flags::kOther; }
};

// One folder, the scan root included (depth 0, parent kNoIndex).
struct FolderRecord {
  int64_t modified_at_ms = kNoTime;
  int64_t created_at_ms = kNoTime;
  // Inode as seen by the walk (for a mount point inside the scan: the mounted root's, on its
  // own device); 0 when not recorded.
  uint64_t inode = 0;
  uint32_t parent = kNoIndex;
  uint32_t depth = 0;
  NameRef name;
  uint8_t flags = 0;

  std::optional<int64_t> modified_at() const { return known_time(modified_at_ms); }
  std::optional<int64_t> created_at() const { return known_time(created_at_ms); }
  bool is_symlink() const { return flags & record_flags::kSymlink; }
  bool is_junction() const { return flags & record_flags::kJunction; }
  bool access_denied() const { return flags & record_flags::kAccessDenied; }
};

// Fixed-block vector of plain records in storage blocks: growth never copies existing
// elements (no 2x spike while a scan grows) and released blocks give their memory back
// during build().
template <typename T>
class ChunkedVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  static constexpr size_t kChunk = kStorageBlockBytes / sizeof(T);
  size_t size() const { return size_; }
  T& operator[](size_t i) { return chunk(i / kChunk)[i % kChunk]; }
  const T& operator[](size_t i) const { return chunk(i / kChunk)[i % kChunk]; }
  void push_back(const T& v) {
    if (size_ % kChunk == 0) chunks_.push_back(allocate_storage_block());
    new (&chunk(size_ / kChunk)[size_ % kChunk]) T(v);
    ++size_;
  }
  // Keeps the first n elements and frees the blocks no longer needed.
  void truncate(size_t n) {
    if (n >= size_) return;
    size_ = n;
    chunks_.resize((n + kChunk - 1) / kChunk);
  }
  size_t memory_bytes() const { return chunks_.size() * kStorageBlockBytes; }

 private:
  T* chunk(size_t c) const { return static_cast<T*>(chunks_[c].get()); }
  std::vector<StorageBlock> chunks_;
  size_t size_ = 0;
};

// The walker's output: folders (index 0 = root) and files with parent indexes, in the
// order they were met. The root's name is its last path component (the path itself when
// it has none); children are joined to their parent with the style's separator.
class RawScan {
 public:
  RawScan() = default;
  explicit RawScan(std::string root_path, PathStyle style = kNativePathStyle);

  // Adds the root (depth 0); must be the first folder.
  uint32_t add_root(const FolderRecord& meta);
  // Adds a folder below `parent` (depth = parent depth + 1). Returns its index.
  uint32_t add_folder(uint32_t parent, std::string_view name, FolderRecord meta);
  uint32_t add_file(uint32_t parent, std::string_view name, FileRecord meta);
  void set_access_denied(uint32_t folder) { folders_[folder].flags |= record_flags::kAccessDenied; }
  // Replaces one record's name (a rebuild after a rename).
  void rename_folder(uint32_t folder, std::string_view name) { folders_[folder].name = names_.add(name); }
  void rename_file(uint32_t file, std::string_view name) { files_[file].name = names_.add(name); }

  const std::string& root_path() const { return root_path_; }
  PathStyle style() const { return style_; }
  // The device of the scan root, shared by every folder the walk entered and every file
  // below them; 0 when not recorded.
  uint64_t device() const { return device_; }
  void set_device(uint64_t device) { device_ = device; }
  size_t folder_count() const { return folders_.size(); }
  size_t file_count() const { return files_.size(); }
  const FolderRecord& folder(uint32_t i) const { return folders_[i]; }
  const FileRecord& file(uint32_t i) const { return files_[i]; }
  std::string_view name(NameRef r) const { return names_.view(r); }
  size_t memory_bytes() const {
    return names_.memory_bytes() + folders_.memory_bytes() + files_.memory_bytes();
  }
  size_t name_arena_bytes() const { return names_.memory_bytes(); }

 private:
  friend class ScanIndex;
  std::string root_path_;
  PathStyle style_ = kNativePathStyle;
  uint64_t device_ = 0;
  NameArena names_;
  ChunkedVector<FolderRecord> folders_;
  ChunkedVector<FileRecord> files_;
};

// The root's display name: its last component, or the path itself when it has none.
std::string root_name_of(std::string_view root_path, PathStyle style = kNativePathStyle);

// Lower-cased (lower_utf8) extension of `name`: the text after the last dot; absent when there is no
// dot or the only dot is the first character; "" for a name ending in a dot.
std::optional<std::string> extension_of(std::string_view name);

}  // namespace varnolt::scanner
