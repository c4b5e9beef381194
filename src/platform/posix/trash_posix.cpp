// The freedesktop Trash, done on the held parent (trash.h). The item is renamed from its
// held parent folder into `files/` of the Trash on its own mount, so no path text is
// resolved between the checks and the move:
//  - the home Trash ($XDG_DATA_HOME/Trash) when it lies on the item's mount;
//  - else at the top of the item's mount: `.Trash/$uid` when `.Trash` is a real folder
//    with the sticky bit (not a link), otherwise `.Trash-$uid` (created 0700, must be a
//    real folder owned by the user).
// The record `info/<name>.trashinfo` is created with O_EXCL before the move (its name
// reserves the Trash name; a taken name tries "<name>.2", "<name>.3", ...) and removed
// again when the move fails. A trashed folder gets its line in `directorysizes`.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/utf8.h"
#include "platform/platform.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/tree_walk.h"
#include "platform/trash.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace varnolt::platform {

namespace {

using posix::MountIdentity;

constexpr int kMaxTrashNames = 1000;

Error move_failed(const std::string& path, const std::string& why) {
  return Error::invalid("Moving " + path + " to the Trash failed: " + why);
}
Error move_failed(const std::string& path, int err) { return move_failed(path, std::strerror(err)); }

// Percent-encoding of a path for the Path= line: every byte but the unreserved URL
// characters (and "/" when `keep_slash`) is written as %XX.
std::string escape(const std::string& text, bool keep_slash) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '~' || (keep_slash && c == '/');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string unescape(const std::string& text) {
  auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Names in files/ leave room for ".trashinfo" in info/ within the 255-byte name limit.
constexpr size_t kMaxTrashName = 255 - 10;

// The name in files/ of the n-th attempt (n from 1): the item's own name, then "<name>.2",
// "<name>.3", ... A name that does not fit (over kMaxTrashName bytes with its number) is
// shortened instead: its extension is kept at the end (the part from the last dot, when
// that dot is not the first byte and the part is at most 16 bytes), the number goes before
// it, and the part before is cut to fit, between two characters when the name is UTF-8.
// The record in info/ keeps the real path, so a restore gets the full name back.
std::string trash_name(const std::string& name, int n) {
  const std::string number = n == 1 ? std::string() : "." + std::to_string(n);
  if (name.size() + number.size() <= kMaxTrashName) return name + number;
  std::string ext;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) ext = name.substr(dot);
  const std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
  const size_t room = kMaxTrashName - number.size() - ext.size();
  bool utf8 = true;
  for (size_t i = 0; i < name.size() && utf8;) {
    const size_t len = utf8_sequence_length(name, i);
    utf8 = len > 0;
    i += len;
  }
  size_t keep = room;
  if (utf8) {
    keep = 0;
    while (keep < stem.size() && keep + utf8_sequence_length(stem, keep) <= room)
      keep += utf8_sequence_length(stem, keep);
  }
  return std::string(stem.substr(0, keep)) + number + ext;
}

// Both lie on one mount (the same device, and the same mount id where the kernel gives one).
bool same_mount(const MountIdentity& a, const MountIdentity& b) {
  return a.device == b.device && (a.mount_id == 0 || b.mount_id == 0 || a.mount_id == b.mount_id);
}

std::string deletion_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

// A folder of the Trash layout below `dir`: created 0700 when missing, then opened without
// following a link; it must be a real folder on `item_mount`'s mount (and owned by the user when
// `owned`).
Result<Fd> trash_folder(int dir, const std::string& name, const std::string& path, const MountIdentity& item_mount,
                        bool owned) {
  if (::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST) return move_failed(path, errno);
  Fd fd(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return move_failed(path, errno);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return move_failed(path, errno);
  if (owned && st.st_uid != ::getuid()) return move_failed(path, "the Trash folder " + path + " belongs to another user");
  MountIdentity id;
  if (int err = posix::identify_self(fd.get(), id)) return move_failed(path, err);
  if (!same_mount(id, item_mount)) {
    return move_failed(path, "the Trash folder " + path + " is on another mount");
  }
  return fd;
}

struct TrashDir {
  Fd root;  // the Trash folder itself (holds files/, info/, directorysizes)
  Fd files;
  Fd info;
  std::string path;
  std::string record_path;  // the Path= value before escaping
};

Result<TrashDir> open_layout(Fd root, std::string path, std::string record_path, const MountIdentity& item_mount) {
  TrashDir t;
  VARNOLT_ASSIGN(t.files, trash_folder(root.get(), "files", path + "/files", item_mount, false));
  VARNOLT_ASSIGN(t.info, trash_folder(root.get(), "info", path + "/info", item_mount, false));
  t.root = std::move(root);
  t.path = std::move(path);
  t.record_path = std::move(record_path);
  return t;
}

// The home Trash when it lies on the mount `item_mount`, else nothing.
std::optional<Result<TrashDir>> home_trash(const HeldItem& item, const MountIdentity& item_mount) {
  const std::string path = std::string(g_get_user_data_dir()) + "/Trash";
  if (!make_dirs(path).ok()) return std::nullopt;
  // The user's own data folder may legitimately be reached through a link.
  Fd root(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return std::nullopt;
  MountIdentity id;
  if (posix::identify_self(root.get(), id) != 0) return std::nullopt;
  if (!same_mount(id, item_mount)) return std::nullopt;
  return open_layout(std::move(root), path, item.path, item_mount);
}

// The top of the mount holding the item's parent (climbed through ".." until a mount root
// or another mount), and its text.
struct MountTop {
  Fd fd;  // O_PATH
  std::string path;
};

Result<MountTop> mount_top(const HeldItem& item) {
  Fd cur(::openat(item.parent.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!cur.valid()) return move_failed(item.path, errno);
  size_t levels = 0;
  while (true) {
    MountIdentity here, up;
    if (int err = posix::identify_self(cur.get(), here)) return move_failed(item.path, err);
    if (here.mount_root) break;
    Fd parent(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return move_failed(item.path, errno);
    if (int err = posix::identify_self(parent.get(), up)) return move_failed(item.path, err);
    if ((up.device == here.device && up.inode == here.inode) || posix::other_mount(up, here)) break;
    cur = std::move(parent);
    ++levels;
  }
  // The top's text: the parent's text less one name per level climbed.
  std::string top = item.parent_path;
  for (size_t k = 0; k < levels && top != "/"; ++k) {
    size_t cut = top.find_last_of('/');
    top = cut == 0 ? "/" : top.substr(0, cut);
  }
  return MountTop{std::move(cur), std::move(top)};
}

// The Trash at the top of the item's mount.
Result<TrashDir> mount_trash(const HeldItem& item, const MountIdentity& item_mount) {
  VARNOLT_ASSIGN(MountTop top, mount_top(item));
  Fd cur = std::move(top.fd);
  std::string prefix = top.path == "/" ? "/" : top.path + "/";
  std::string record = item.path.compare(0, prefix.size(), prefix) == 0 ? item.path.substr(prefix.size()) : item.path;
  const std::string uid = std::to_string(::getuid());

  struct stat st{};
  if (::fstatat(cur.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    Fd shared(::openat(cur.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (shared.valid()) {
      std::string path = prefix + ".Trash/" + uid;
      if (auto own = trash_folder(shared.get(), uid, path, item_mount, true); own.ok()) {
        return open_layout(std::move(*own), path, record, item_mount);
      }
    }
  }
  std::string path = prefix + ".Trash-" + uid;
  VARNOLT_ASSIGN(Fd own, trash_folder(cur.get(), ".Trash-" + uid, path, item_mount, true));
  return open_layout(std::move(own), path, record, item_mount);
}

// Bytes the folder `name` in `dir` occupies on disk, itself and everything below it
// (st_blocks × 512, as `du -B1` counts), links not followed, other mounts not entered;
// nothing when the tree cannot be walked to its end (unreadable, or deeper than a walk may
// open). `path` names it in the walk's messages.
std::optional<uint64_t> disk_usage(int dir, const std::string& name, const std::string& path) {
  MountIdentity self;
  Fd fd;
  if (posix::identify(dir, name.c_str(), self) != 0 || posix::open_subfolder(dir, name.c_str(), self, fd) != 0) {
    return std::nullopt;
  }
  uint64_t total = self.allocated_bytes;
  auto on_entry = [&](int, const std::string&, const MountIdentity& id,
                      const posix::FolderStack&) -> Result<posix::Visit> {
    if (posix::other_mount(id, self)) return posix::Visit::kNext;
    total += id.allocated_bytes;
    return id.is_dir ? posix::Visit::kEnter : posix::Visit::kNext;
  };
  auto on_leave = [](int, const std::string&, const posix::FolderStack&) -> Status { return {}; };
  auto too_deep = [&](size_t levels) { return Error::invalid(too_deep_text(path, levels)); };
  if (!posix::walk_below(std::move(fd), path, on_entry, on_leave, too_deep).ok()) return std::nullopt;
  return total;
}

// The largest `directorysizes` read: some hundred thousand lines of trashed folders.
constexpr size_t kMaxDirectorySizesBytes = 16 * 1024 * 1024;

// The text of the regular file `name` in `dir`, of at most `limit` bytes. Nothing when it
// is missing, is anything but a regular file (a FIFO would block the reader for good, a
// device could react to being opened), is larger, or cannot be read. The name is looked
// at before it is opened, and opened without following a link and without blocking; the
// descriptor must then be the regular file looked at.
std::optional<std::string> read_regular(int dir, const char* name, size_t limit) {
  struct stat seen {};
  if (::fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) return std::nullopt;
  Fd fd(::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino ||
      static_cast<uint64_t>(st.st_size) > limit) {
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > limit) return std::nullopt;  // grew while being read
  }
  return text;
}

// Adds the line of the folder just trashed as `name` to `directorysizes` (rewritten whole
// and renamed into place); lines of entries no longer in files/ are dropped. A cache: a
// failure here leaves the file as it was and never fails the move.
void record_directory_size(const TrashDir& t, const std::string& name, const std::string& info_name) {
  struct stat info{};
  if (::fstatat(t.info.get(), info_name.c_str(), &info, 0) != 0) return;
  const std::optional<uint64_t> size = disk_usage(t.files.get(), name, t.path + "/files/" + name);
  if (!size) return;
  // A `directorysizes` that is not a readable regular file of sane size is left as it is.
  struct stat present {};
  std::string old;
  if (::fstatat(t.root.get(), "directorysizes", &present, AT_SYMLINK_NOFOLLOW) == 0) {
    auto text = read_regular(t.root.get(), "directorysizes", kMaxDirectorySizesBytes);
    if (!text) return;
    old = std::move(*text);
  } else if (errno != ENOENT) {
    return;
  }
  std::string kept;
  size_t pos = 0;
  while (pos < old.size()) {
    size_t end = old.find('\n', pos);
    if (end == std::string::npos) end = old.size();
    std::string line = old.substr(pos, end - pos);
    pos = end + 1;
    size_t a = line.find(' ');
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos) continue;
    std::string entry = unescape(line.substr(b + 1));
    struct stat st{};
    if (entry == name || entry.empty() || ::fstatat(t.files.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    kept += line + "\n";
  }
  kept += std::to_string(*size) + " " + std::to_string(static_cast<long long>(info.st_mtime)) + " " +
          escape(name, false) + "\n";
  auto bytes = random_bytes(6);
  std::string temp = "directorysizes.";
  for (unsigned char c : bytes.ok() ? *bytes : std::string("varnol")) temp += "0123456789abcdef"[c & 15];
  int fd = ::openat(t.root.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = ::write(fd, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size());
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::renameat(t.root.get(), temp.c_str(), t.root.get(), "directorysizes") != 0) {
    ::unlinkat(t.root.get(), temp.c_str(), 0);
  }
}

}  // namespace

std::optional<std::string> foreign_trash_folder(const std::string& path) {
  auto item = hold_item(path);
  if (!item) return std::nullopt;
  MountIdentity item_mount;
  if (posix::identify_self(item->parent.get(), item_mount) != 0) return std::nullopt;
  // The home Trash takes items of its own mount.
  const std::string home = std::string(g_get_user_data_dir()) + "/Trash";
  Fd home_fd(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  MountIdentity home_mount;
  if (home_fd.valid() && posix::identify_self(home_fd.get(), home_mount) == 0 && same_mount(home_mount, item_mount)) {
    return std::nullopt;
  }
  auto top = mount_top(*item);
  if (!top) return std::nullopt;
  struct stat st {};
  if (::fstatat(top->fd.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      (st.st_mode & S_ISVTX)) {
    return std::nullopt;
  }
  const std::string name = ".Trash-" + std::to_string(::getuid());
  if (::fstatat(top->fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const std::string folder = (top->path == "/" ? "/" : top->path + "/") + name;
  const std::string end = ", so this item cannot be moved to the Trash.";
  if (S_ISLNK(st.st_mode)) return "The Trash folder " + folder + " is a link" + end;
  if (!S_ISDIR(st.st_mode)) return "The Trash folder " + folder + " is not a folder" + end;
  if (st.st_uid != ::getuid()) {
    return "The Trash folder " + folder + " belongs to another user (uid " + std::to_string(st.st_uid) + ")" + end;
  }
  return std::nullopt;
}

Status move_to_trash(const HeldItem& item, const ExpectedItem& expected) {
  const int parent = item.parent.get();
  MountIdentity item_mount;
  if (int err = posix::identify_self(parent, item_mount)) return error_from_errno(err, item.parent_path);
  // The entry to move must be the item the scan saw; the move is then checked to have taken
  // this very object (below), so nothing swapped in between goes into the Trash.
  EntryStat seen;
  if (int err = stat_at(item.parent, item.name.c_str(), seen)) return error_from_errno(err, item.path);
  VARNOLT_TRY(check_deletion_object(seen, expected));
  const Error changed = Error::invalid("This item changed immediately before deletion; it was refused.");
  MountIdentity self;
  if (int err = posix::identify(parent, item.name.c_str(), self)) return error_from_errno(err, item.path);
  if (self.device != seen.device || self.inode != seen.inode) return changed;
  if (self.is_dir) {
    // A Trash that holds a mount would destroy the mounted data when it is emptied.
    if (posix::other_mount(self, item_mount)) return Error::invalid(item.path + " is a mount point; Varnolt never moves a mount into the Trash, so nothing was moved.");
    Fd dir;
    if (int err = posix::open_subfolder(parent, item.name.c_str(), self, dir)) {
      return posix::subfolder_error(err, item.path);
    }
    VARNOLT_ASSIGN(std::optional<std::string> mount,
                   posix::find_mount_inside(dir.get(), item.path, item_mount, "nothing was moved."));
    if (mount) return Error::invalid(*mount + " is a mount point; Varnolt never moves a mount into the Trash, so nothing was moved.");
  }

  std::optional<Result<TrashDir>> chosen = home_trash(item, item_mount);
  if (!chosen) chosen = mount_trash(item, item_mount);
  if (!chosen->ok()) return chosen->error();
  const TrashDir& t = chosen->value();

  const std::string record = "[Trash Info]\nPath=" + escape(t.record_path, true) + "\nDeletionDate=" + deletion_date() + "\n";
  for (int n = 1; n <= kMaxTrashNames; ++n) {
    const std::string name = trash_name(item.name, n);
    const std::string info_name = name + ".trashinfo";
    int fd = ::openat(t.info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return move_failed(item.path, errno);
    }
    bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written) {
      int err = errno;
      ::unlinkat(t.info.get(), info_name.c_str(), 0);
      return move_failed(item.path, err);
    }
    if (::syscall(SYS_renameat2, parent, item.name.c_str(), t.files.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
      int err = errno;
      ::unlinkat(t.info.get(), info_name.c_str(), 0);
      if (err == EEXIST) continue;  // a stale entry of that name in files/
      return move_failed(item.path, err);
    }
    // The rename took whatever held the name at that instant: if another program put
    // something else there since the checks, it goes back and the item counts as refused.
    MountIdentity moved;
    if (posix::identify(t.files.get(), name.c_str(), moved) == 0 &&
        (moved.device != seen.device || moved.inode != seen.inode)) {
      if (::syscall(SYS_renameat2, t.files.get(), name.c_str(), parent, item.name.c_str(), RENAME_NOREPLACE) == 0) {
        ::unlinkat(t.info.get(), info_name.c_str(), 0);
      }
      return changed;
    }
    if (self.is_dir) record_directory_size(t, name, info_name);
    return {};
  }
  return move_failed(item.path, "no free name in the Trash");
}

std::vector<std::string> trash_folders_of_mount(const std::string& mount_point,
                                                const std::function<bool(const std::string&)>& on_this_mount) {
  std::vector<std::string> out;
  auto data_home = env("XDG_DATA_HOME");
  if (!data_home || data_home->empty()) {
    if (auto home = home_dir()) data_home = *home + "/.local/share";
  }
  if (data_home && !data_home->empty()) {
    const std::string home_trash = *data_home + "/Trash";
    if (on_this_mount(home_trash)) out.push_back(home_trash);
  }
  const std::string uid = std::to_string(::getuid());
  out.push_back(join_path(mount_point, ".Trash/" + uid));
  out.push_back(join_path(mount_point, ".Trash-" + uid));
  return out;
}

std::map<std::string, uint64_t> trash_directory_sizes(const std::string& trash_folder) {
  std::map<std::string, uint64_t> out;
  // The Trash folder itself may lie below a link (a data folder moved elsewhere); the
  // file in it is read without following one.
  Fd dir(::open(trash_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return out;
  auto text = read_regular(dir.get(), "directorysizes", kMaxDirectorySizesBytes);
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string size_text, mtime, name;
    if (!(fields >> size_text >> mtime >> name)) continue;
    uint64_t size = 0;
    std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    out[unescape(name)] = size;
  }
  return out;
}

}  // namespace varnolt::platform
