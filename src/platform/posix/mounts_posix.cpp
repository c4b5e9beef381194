// Linux side of mounts.h. libmount reads the mountinfo text (field splitting, the optional
// fields before "-", octal unescaping); its default is to skip a line it cannot parse.
#include "platform/mounts.h"

#include <libmount.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <cstdio>
#include <memory>

namespace varnolt::platform {

namespace {

struct TableDeleter {
  void operator()(libmnt_table* t) const { mnt_unref_table(t); }
};
struct IterDeleter {
  void operator()(libmnt_iter* i) const { mnt_free_iter(i); }
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }

std::vector<std::string_view> split_spaces(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// The kernel escapes space, tab, newline and backslash in /proc/swaps as three octal digits.
std::string unescape_octal(std::string_view s) {
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> out;
  if (text.empty()) return out;
  // fmemopen reads the caller's bytes in place; libmount only reads the stream.
  std::unique_ptr<FILE, FileCloser> stream(fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
  std::unique_ptr<libmnt_table, TableDeleter> table(mnt_new_table());
  if (!stream || !table) return out;
  if (mnt_table_parse_stream(table.get(), stream.get(), "mountinfo") != 0) return out;
  std::unique_ptr<libmnt_iter, IterDeleter> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!iter) return out;
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    MountEntry m;
    const dev_t dev = mnt_fs_get_devno(fs);
    m.major = major(dev);
    m.minor = minor(dev);
    m.root = text_of(mnt_fs_get_root(fs));
    m.mount_point = text_of(mnt_fs_get_target(fs));
    m.mount_options = text_of(mnt_fs_get_vfs_options(fs));
    m.fs_type = text_of(mnt_fs_get_fstype(fs));
    m.source = text_of(mnt_fs_get_source(fs));
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<SwapFile> parse_swaps(std::string_view text) {
  std::vector<SwapFile> out;
  size_t pos = text.find('\n');  // the first line is the header
  while (pos != std::string_view::npos && pos < text.size()) {
    size_t end = text.find('\n', pos + 1);
    if (end == std::string_view::npos) end = text.size();
    const auto f = split_spaces(text.substr(pos + 1, end - pos - 1));
    pos = end;
    if (f.size() < 3 || f[1] != "file") continue;
    SwapFile s;
    s.path = unescape_octal(f[0]);
    uint64_t kib = 0;
    std::from_chars(f[2].data(), f[2].data() + f[2].size(), kib);
    s.size_bytes = kib * 1024;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace varnolt::platform
