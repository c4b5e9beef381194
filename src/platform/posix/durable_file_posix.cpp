// Linux implementation of durable_file.h: O_EXCL temporary, fsync, rename(2), fsync of the
// folder; listing with fstatat relative to the opened folder (links not followed); opening
// to read back with lstat, then open(O_NOFOLLOW | O_NONBLOCK) and fstat of the same inode.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/durable_file.h"
#include "platform/fd.h"
#include "platform/platform.h"

namespace varnolt::platform {

namespace {

// Loops because write may accept only part of the bytes. EINTR retries; any other failure stops
// and returns an error that names the path.
Status write_all(int fd, std::string_view bytes, const std::string& path) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      return error_from_errno(errno, path);
    }
    off += static_cast<size_t>(w);
  }
  return {};
}

}  // namespace

// Writes a hidden temporary file beside the target, then renames it over the target, so a reader
// sees either the old file or the whole new one. Example: folder "/s", name "a.json", pid 42 gives
// "/s/.a.json.42" plus kPartialFileSuffix.
Status write_file_durably(const std::string& folder, const std::string& name, std::string_view bytes) {
  const std::string final_path = folder + "/" + name;
  const std::string temp_path = folder + "/." + name + "." + std::to_string(::getpid()) + std::string(kPartialFileSuffix);
  ::unlink(temp_path.c_str());  // a leftover of this same process id (an earlier crash)
  // O_EXCL with O_NOFOLLOW refuses any file or link already at the temporary name, so the bytes
  // never go through a link.
  int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return error_from_errno(errno, temp_path);
  Status st = write_all(fd, bytes, temp_path);
  // The data is synced before the rename, so the final name never points at bytes that are not yet
  // on disk.
  if (st.ok() && ::fsync(fd) != 0) st = error_from_errno(errno, temp_path);
  // A close failure is reported only when no earlier step failed, which keeps the first error.
  if (::close(fd) != 0 && st.ok()) st = error_from_errno(errno, temp_path);
  if (st.ok() && ::rename(temp_path.c_str(), final_path.c_str()) != 0) st = error_from_errno(errno, final_path);
  // On any failure the temporary file is removed and the final file is left as it was.
  if (!st.ok()) {
    ::unlink(temp_path.c_str());
    return st;
  }
  // The rename is durable only once the folder's entry is on disk.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return error_from_errno(errno, folder);
  int rc = ::fsync(dir);
  // errno is saved before close can overwrite it.
  int err = errno;
  ::close(dir);
  if (rc != 0 && err != EINVAL) return error_from_errno(err, folder);  // EINVAL: no fsync on this folder type
  return {};
}

namespace {

EntryType type_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::kRegular;
  if (S_ISDIR(mode)) return EntryType::kDirectory;
  if (S_ISLNK(mode)) return EntryType::kSymlink;
  return EntryType::kOther;
}

}  // namespace

// A folder that does not exist lists as empty instead of failing.
Result<std::vector<FolderFile>> list_folder_entries(const std::string& folder) {
  std::vector<FolderFile> out;
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    if (errno == ENOENT) return out;
    return error_from_errno(errno, folder);
  }
  // On success, fdopendir takes ownership of dfd and closedir later closes it. On failure dfd is
  // closed here. While d is open, dfd stays valid for fstatat.
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    int e = errno;
    ::close(dfd);
    return error_from_errno(e, folder);
  }
  while (dirent* ent = ::readdir(d)) {
    std::string_view n = ent->d_name;
    if (n == "." || n == "..") continue;
    struct stat st{};
    if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    // Size and type come from the entry itself, so a link is listed as a link with the link's own
    // size.
    out.push_back({std::string(n), static_cast<uint64_t>(st.st_size), type_of(st.st_mode)});
  }
  ::closedir(d);
  return out;
}

// Keeps only regular files; folders, links and other kinds are dropped.
Result<std::vector<FolderFile>> list_folder_files(const std::string& folder) {
  VARNOLT_ASSIGN(auto out, list_folder_entries(folder));
  std::erase_if(out, [](const FolderFile& f) { return f.type != EntryType::kRegular; });
  return out;
}

// There are three outcomes: an error when lstat, open or fstat fails; nullopt when the path is not
// a regular file or changed between lstat and open; otherwise an open file. O_NOFOLLOW and the
// device and inode match catch a swap after the lstat, and O_NONBLOCK keeps a FIFO swapped in from
// blocking the open.
Result<std::optional<RegularFile>> RegularFile::open(const std::string& path) {
  struct stat before{};
  if (::lstat(path.c_str(), &before) != 0) return error_from_errno(errno, path);
  if (!S_ISREG(before.st_mode)) return std::optional<RegularFile>();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    if (errno == ELOOP) return std::optional<RegularFile>();  // a link swapped in
    return error_from_errno(errno, path);
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return error_from_errno(errno, path);
  if (!S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino) {
    return std::optional<RegularFile>();
  }
  return std::optional<RegularFile>(RegularFile(std::move(fd), path, static_cast<uint64_t>(st.st_size)));
}

// Reads until length bytes are in or the file ends. A result smaller than length means the end was
// reached.
Result<size_t> RegularFile::read(char* buffer, size_t length) {
  size_t used = 0;
  while (used < length) {
    const ssize_t r = ::read(fd_.get(), buffer + used, length - used);
    if (r < 0) {
      if (errno == EINTR) continue;
      return error_from_errno(errno, path_);
    }
    if (r == 0) break;
    used += static_cast<size_t>(r);
  }
  return used;
}

// A file that is already missing counts as removed.
Status remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return error_from_errno(errno, path);
  return {};
}

}  // namespace varnolt::platform
