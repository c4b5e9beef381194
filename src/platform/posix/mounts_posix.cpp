// Linux side of mounts.h: libmount reads the mountinfo text (field splitting, the optional
// fields before "-", octal unescaping); its default is to skip a line it cannot parse.
// The swap list is parsed in mounts_common.cpp.
#include "platform/mounts.h"

#include <libmount.h>
#include <sys/sysmacros.h>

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
    m.super_options = text_of(mnt_fs_get_fs_options(fs));
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace varnolt::platform
