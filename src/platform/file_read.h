// Reading file contents for the duplicate finder: a race-safe open that never passes
// through a symbolic link and never opens anything but a regular file (a FIFO would block,
// a device could react to being opened), positioned reads, and metadata checks.
// Failures come back as Error values with the standard kinds (error_from_errno).
// Threading: any function may run on any thread; one ReadableFile belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "platform/fd.h"

namespace varnolt::platform {

// Metadata of an opened file or of a path (links never followed).
struct FileMeta {
  enum class Type : uint8_t { kRegular, kSymlink, kOther };
  Type type = Type::kOther;
  uint64_t size_bytes = 0;
  int64_t modified_ns = 0;  // nanoseconds since 1970 (may be negative)
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t link_count = 1;  // hard links to the inode
  uint32_t mode = 0;        // POSIX st_mode (type and permission bits); 0 on Windows

  // Modification time in ms since 1970 as the scanner records it; absent before 1970.
  std::optional<int64_t> modified_at_ms() const;
};

// Refusal sentences of the open (kind access denied).
inline constexpr const char* kLinkRefusalPrefix = "Refusing to follow link or reparse point: ";
inline constexpr const char* kSpecialFileRefusal = "Refusing to hash a reparse point or cloud placeholder.";
// The refusal of what `meta` describes when it is not a regular file. POSIX: a FIFO,
// socket or device is no file to compare and is named as what it is, kind not permitted:
// "Not a regular file but a FIFO (named pipe); only regular files are compared." (also
// "... but a device; ...", "... but a socket; ..."). Windows: access denied
// kSpecialFileRefusal (a reparse point or a cloud placeholder).
Error not_regular_refusal(const FileMeta& meta);

// A regular file opened for reading; the descriptor is closed on destruction.
class ReadableFile {
 public:
  // Opens `path` (absolute) for reading:
  //  1. no component may be a symbolic link → access denied
  //     "Refusing to follow link or reparse point: <path of that component>";
  //  2. anything but a regular file is refused before it is opened (not_regular_refusal);
  //  3. the opened descriptor must be the object that was checked (device and inode).
  // Other failures map through error_from_errno (not found, access denied, io, ...).
  static Result<ReadableFile> open(const std::string& path);
  // The same rules and failures for a file the caller has already seen as a regular file
  // (the scan's record of a file with a size: devices, FIFOs and sockets report none), so
  // the look before the open is left out: one lookup of the whole path without links,
  // opened with O_NONBLOCK | O_NOCTTY (a FIFO or terminal swapped in meanwhile neither
  // blocks nor becomes ours) and refused unread when the descriptor is not a regular file.
  // Any failure of that one call is diagnosed by open(), which words it as open() would.
  static Result<ReadableFile> open_seen_regular(const std::string& path);

  ReadableFile(ReadableFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)), opened_meta_(o.opened_meta_) {
    o.fd_ = kNoFd;
  }
  ReadableFile& operator=(ReadableFile&& o) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();

  const std::string& path() const { return path_; }
  // The metadata read right after opening (saves an fstat for the caller).
  const FileMeta& opened_meta() const { return opened_meta_; }
  // Current metadata of the open file (fstat).
  Result<FileMeta> meta() const;
  // Reads up to `length` bytes at `offset`, filling the buffer unless the file ends first.
  // Returns the number of bytes read (0 at the end). EINTR is retried.
  // With `missed_cache`, the first read asks only for what the page cache holds (it never
  // waits for the disk); when that was not everything, the rest is read normally and
  // `*missed_cache` is set, so a caller can tell a cold file from a warm one for free.
  Result<size_t> read_at(uint64_t offset, char* buffer, size_t length, bool* missed_cache = nullptr) const;
  // Hints that the file will be read once from start to end (a larger read-ahead window).
  // A file no larger than the default window (128 KiB when opened) gains nothing from it,
  // so no call is made for it.
  void advise_sequential() const;

 private:
  ReadableFile(NativeFd fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  static Result<ReadableFile> open_by_path(const std::string& path);
  static Result<ReadableFile> checked(NativeFd fd, const std::string& path, const FileMeta& before);
  NativeFd fd_ = kNoFd;
  std::string path_;
  FileMeta opened_meta_;
};

// Metadata of `path` itself, refusing a symbolic link in any component but the last with
// the link refusal above; a final symbolic link is reported as Type::kSymlink.
Result<FileMeta> stat_no_follow(const std::string& path);

// The sentence to show for a failure on `path`: the system's text when the error came
// from the operating system ("Permission denied", "No such file or directory"), otherwise
// the error's own sentence (refusals, "File ended while it was being hashed.", ...).
std::string failure_sentence(const Error& e, const std::string& path);

}  // namespace varnolt::platform
