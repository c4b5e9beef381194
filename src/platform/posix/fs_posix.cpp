// Linux implementation of the directory walking calls: the no-follow open (no symlink in
// any component), getdents64 into a 64 KiB buffer, statx relative to the directory descriptor.
#include "platform/fs.h"
#include "platform/posix/faults.h"
#include "platform/posix/safe_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace varnolt::platform {
namespace {

// Each getdents64 call fills this buffer with as many whole records as fit; next() refills it only
// after every record has been consumed.
constexpr size_t kDirBufferBytes = 64 * 1024;

// Mirrors the kernel's record layout: records vary in length, d_reclen is the stride to the next
// one, and d_name is NUL-terminated.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Stat the entry itself rather than a link's target, leave automount points untriggered, and
// accept cached attributes without a round trip to a remote filesystem.
constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

// Times before the epoch give nullopt; nanoseconds are truncated, e.g. 5 s and 999999999 ns give
// 5999 ms.
std::optional<int64_t> to_ms(const struct statx_timestamp& t) {
  if (t.tv_sec < 0) return std::nullopt;
  return static_cast<int64_t>(t.tv_sec) * 1000 + static_cast<int64_t>(t.tv_nsec / 1000000);
}

}  // namespace

EntryStat posix::entry_from_statx(const struct statx& sx) {
  EntryStat out;
  const mode_t m = sx.stx_mode;
  out.type = S_ISDIR(m) ? EntryType::kDirectory
             : S_ISREG(m) ? EntryType::kRegular
             : S_ISLNK(m) ? EntryType::kSymlink
                          : EntryType::kOther;
  out.size_bytes = sx.stx_size;
  // stx_blocks counts 512-byte units whatever the filesystem's block size.
  out.allocated_bytes = sx.stx_blocks * 512;
  // Major in the high 32 bits, minor in the low 32, e.g. major 8, minor 1 gives 0x800000001.
  out.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  out.inode = sx.stx_ino;
  out.link_count = sx.stx_nlink;
  // Counted as a mount root only when the kernel reports the attribute as supported and set;
  // otherwise false.
  out.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  // 0 when the kernel did not fill the mount id.
  out.mount_id = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
  out.modified_at_ms = (sx.stx_mask & STATX_MTIME) ? to_ms(sx.stx_mtime) : std::nullopt;
  out.created_at_ms = (sx.stx_mask & STATX_BTIME) ? to_ms(sx.stx_btime) : std::nullopt;
  return out;
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    // The own descriptor is closed before taking the other's, and the source is left at -1 so its
    // destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

int open_directory_from(int dir, const char* path, Fd& out) {
  return posix::open_no_follow(dir, path, O_RDONLY | O_DIRECTORY, out);
}

}  // namespace

int open_directory(const std::string& path, Fd& out) { return open_directory_from(AT_FDCWD, path.c_str(), out); }

int open_directory_at(const Fd& parent, const char* name, Fd& out) {
  return open_directory_from(parent.get(), name, out);
}

int stat_at(const Fd& dir, const char* name, EntryStat& out) {
  struct statx sx {};
  if (::statx(dir.get(), name, kStatxFlags, posix::kEntryStatxMask, &sx) != 0) return errno;
  out = posix::entry_from_statx(sx);
  // Hidden means the name starts with a dot.
  out.hidden = name[0] == '.';
  return 0;
}

int stat_path(const std::string& path, EntryStat& out) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), kStatxFlags, posix::kEntryStatxMask, &sx) != 0) return errno;
  out = posix::entry_from_statx(sx);
  const size_t slash = path.find_last_of('/');
  // Only the last component counts, e.g. "a/.b" is hidden; a path ending in '/' compares an empty
  // tail and is never hidden.
  out.hidden = path.compare(slash == std::string::npos ? 0 : slash + 1, 1, ".") == 0;
  return 0;
}

// Checks each prefix in turn ("/a", "/a/b", ...); the first one that fails to stat or is a link
// goes into `offending`, e.g. "/a/b/c" with "/a/b" a link gives "/a/b" and ELOOP; 0 means no link
// was found.
int find_link_on_path(const std::string& path, std::string& offending) {
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string partial = path.substr(0, pos);
    // Skips the empty prefix of a relative path, the root, and prefixes left by doubled slashes.
    if (partial.empty() || partial == "/" || partial.back() == '/') continue;
    EntryStat st;
    if (int err = stat_path(partial, st); err != 0) {
      offending = partial;
      return err;
    }
    if (st.type == EntryType::kSymlink) {
      offending = partial;
      return ELOOP;
    }
  }
  return 0;
}

// The reader keeps only the descriptor number and never closes it, so the Fd must stay open while
// the reader uses it.
DirectoryReader::DirectoryReader(const Fd& dir) : fd_(dir.get()), buf_(new char[kDirBufferBytes]) {}
DirectoryReader::DirectoryReader() : fd_(-1), buf_(new char[kDirBufferBytes]) {}

// Dropping the buffered records makes the next call read from the new folder rather than return
// names of the old one.
void DirectoryReader::reset(const Fd& dir) {
  fd_ = dir.get();
  len_ = 0;
  pos_ = 0;
}
DirectoryReader::~DirectoryReader() { delete[] buf_; }

// Returns 0 or an errno value; `name` points into the buffer and stays valid only until a later
// call refills it, reset() or destruction.
int DirectoryReader::next(const char*& name, size_t& length, bool& done) {
  done = false;
  while (true) {
    if (pos_ >= len_) {
      // A test hook can fail a refill with a chosen error before the kernel is asked.
      if (const int fault = posix::injected_fault(posix::FaultPoint::kGetdents)) return fault;
      long n = ::syscall(SYS_getdents64, fd_, buf_, kDirBufferBytes);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) {
        done = true;
        return 0;
      }
      len_ = static_cast<size_t>(n);
      pos_ = 0;
    }
    auto* d = reinterpret_cast<LinuxDirent64*>(buf_ + pos_);
    // The position advances before the dot check, so skipping "." or ".." moves on to the next
    // record.
    pos_ += d->d_reclen;
    const char* nm = d->d_name;
    if (nm[0] == '.' && (nm[1] == '\0' || (nm[1] == '.' && nm[2] == '\0'))) continue;
    name = nm;
    length = std::strlen(nm);
    return 0;
  }
}

// Counts names already buffered but not yet returned, leaving out "." and ".."; it never reads
// more from the kernel.
size_t DirectoryReader::pending() const {
  size_t n = 0;
  for (size_t pos = pos_; pos < len_;) {
    const auto* d = reinterpret_cast<const LinuxDirent64*>(buf_ + pos);
    pos += d->d_reclen;
    const char* nm = d->d_name;
    if (!(nm[0] == '.' && (nm[1] == '\0' || (nm[1] == '.' && nm[2] == '\0')))) ++n;
  }
  return n;
}

// 0 if the limit cannot be read, SIZE_MAX if unlimited, otherwise the soft limit minus min(256,
// limit/4), e.g. 1024 gives 768 and 400 gives 300.
size_t folder_depth_limit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const size_t cur = static_cast<size_t>(lim.rlim_cur);
  // The server's connections, the database, the running scan's walkers and the duplicate
  // reader keep at least this many descriptors of their own.
  const size_t reserve = std::min<size_t>(256, cur / 4);
  return cur - reserve;
}

std::string error_message(int err) {
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return text ? text : "Unknown error";
}

// The affinity mask comes first because the process may be confined to fewer CPUs than are online;
// 0 when neither source answers.
unsigned processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

// realpath resolves links and needs the path to exist; any failure gives nullopt.
std::optional<std::string> canonical_path(const std::string& path) {
  char* p = ::realpath(path.c_str(), nullptr);
  if (!p) return std::nullopt;
  std::string out(p);
  std::free(p);
  return out;
}

// ENOTDIR counts as absent: a non-folder in the middle means the path cannot exist.
bool is_not_found_error(int err) { return err == ENOENT || err == ENOTDIR; }
bool is_access_error(int err) { return err == EACCES || err == EPERM; }
bool is_link_refusal_error(int err) { return err == ELOOP; }
int link_refusal_error() { return ELOOP; }
bool is_name_too_long_error(int err) { return err == ENAMETOOLONG; }

}  // namespace varnolt::platform

namespace varnolt::platform {
unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }
}  // namespace varnolt::platform
