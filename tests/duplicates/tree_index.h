// Builds a ScanIndex from a real folder the way the walker records it (sizes, modification
// times, symbolic links flagged, no link followed) but without its hard-link dedupe, so the
// duplicate search's own hard-link rule is exercised. Test code only.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>

#include "scanner/scan_index.h"

namespace varnolt::testing {

inline scanner::FileRecord file_record_of(const std::string& path) {
  struct stat st{};
  ::lstat(path.c_str(), &st);
  scanner::FileRecord r;
  r.size_bytes = S_ISLNK(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  r.modified_at_ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  if (S_ISLNK(st.st_mode)) r.flags |= scanner::record_flags::kSymlink;
  return r;
}

inline void add_children(scanner::RawScan& raw, uint32_t folder, const std::filesystem::path& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (e.is_directory() && !e.is_symlink()) {
      uint32_t sub = raw.add_folder(folder, name, scanner::FolderRecord{});
      add_children(raw, sub, e.path());
    } else {
      raw.add_file(folder, name, file_record_of(e.path().string()));
    }
  }
}

inline scanner::ScanIndex index_of(const std::string& root) {
  scanner::RawScan raw(root);
  uint32_t r = raw.add_root(scanner::FolderRecord{});
  add_children(raw, r, root);
  return scanner::ScanIndex::build(std::move(raw));
}

// Sets a file's modification time to `seconds` since 1970 (whole seconds).
inline void set_mtime(const std::string& path, long seconds) {
  struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
  ::utimes(path.c_str(), tv);
}

// `size` bytes of a deterministic pattern seeded by `seed`.
inline std::string pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = 2463534242u ^ seed;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

}  // namespace varnolt::testing
