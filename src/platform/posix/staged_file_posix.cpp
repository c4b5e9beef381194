// Linux implementation of staged_file.h: an O_EXCL | O_NOFOLLOW temporary file in the final
// name's folder, write(2) with retries, fsync, rename(2), fsync of the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/staged_file.h"

namespace varnolt::platform {

namespace {

// The folder part and the name part of a path ("." for a bare name).
std::pair<std::string, std::string> split(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

Result<StagedFile> StagedFile::create(const std::string& path) {
  auto [folder, name] = split(path);
  if (name.empty()) return Error::invalid("The export needs a file name, not a folder: " + path);
  const std::string temp = (folder == "/" ? "" : folder) + "/." + name + "." + std::to_string(::getpid()) + ".partial";
  ::unlink(temp.c_str());  // a leftover of this same process id (an earlier crash)
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.valid()) return error_from_errno(errno, path);
  return StagedFile(std::move(fd), path, temp, false);
}

StagedFile StagedFile::standard_output() { return StagedFile(Fd(STDOUT_FILENO), "-", "", true); }

void StagedFile::abandon() {
  if (is_stdout_) return;
  fd_ = Fd();
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
}

Status StagedFile::write(std::string_view bytes) {
  if (!fd_.valid()) return Error::internal("The export file is already closed.");
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t w = ::write(fd_.get(), bytes.data() + off, bytes.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      return error_from_errno(errno, path_);
    }
    off += static_cast<size_t>(w);
  }
  return {};
}

Status StagedFile::commit() {
  if (is_stdout_) return {};
  if (!fd_.valid() || temp_path_.empty()) return Error::internal("The export file is already closed.");
  Status st;
  if (::fsync(fd_.get()) != 0) st = error_from_errno(errno, path_);
  const int fd = fd_.release();
  if (::close(fd) != 0 && st.ok()) st = error_from_errno(errno, path_);  // NFS reports late failures here
  if (st.ok() && ::rename(temp_path_.c_str(), path_.c_str()) != 0) st = error_from_errno(errno, path_);
  if (!st.ok()) {
    abandon();
    return st;
  }
  temp_path_.clear();
  const int dir = ::open(split(path_).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {  // the rename is durable once the folder is; the file is in place either way
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace varnolt::platform
