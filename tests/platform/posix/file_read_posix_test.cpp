// Reading files for the duplicate finder: the open that trusts an earlier look words every
// failure as the full open does, and the cached-only first read tells a cold file from a
// warm one without losing or repeating a byte.
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varnolt::platform {
namespace {

namespace fs = std::filesystem;

std::string bytes(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = 2463534242u ^ seed;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

std::string describe(const Result<ReadableFile>& r) {
  if (r.ok()) return "opened, " + std::to_string(r->opened_meta().size_bytes) + " bytes";
  return display_text(r.error());
}

TEST(ReadableFile, OpenSeenRegularAnswersWhatTheFullOpenAnswers) {
  testing::TempDir t;
  const std::string base = t.path();
  t.write("real/a.bin", bytes(5000, 1));
  ASSERT_EQ(::mkfifo((base + "/pipe").c_str(), 0644), 0);
  // A device node (as /dev/null), a socket: named as what they are, never opened.
  ASSERT_EQ(::mknod((base + "/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << "mknod needs CAP_MKNOD";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/sock", base.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink(base + "/real/a.bin", base + "/link.bin");
  fs::create_directory_symlink(base + "/real", base + "/dirlink");
  t.write("plain", "x");

  struct Case {
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {base + "/real/a.bin", "opened, 5000 bytes"},
      // A FIFO swapped in must neither block the open nor be read.
      {base + "/pipe",
       "This operation is not permitted: Not a regular file but a FIFO (named pipe); only regular files are compared."},
      {base + "/null",
       "This operation is not permitted: Not a regular file but a device; only regular files are compared."},
      {base + "/sock",
       "This operation is not permitted: Not a regular file but a socket; only regular files are compared."},
      {base + "/link.bin", "Access denied: Refusing to follow link or reparse point: " + base + "/link.bin"},
      {base + "/dirlink/a.bin", "Access denied: Refusing to follow link or reparse point: " + base + "/dirlink"},
      {base + "/gone.bin", "Not found: " + base + "/gone.bin"},
      {base + "/plain/a.bin", "Not found: " + base + "/plain/a.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto full = ReadableFile::open(c.path);
    auto fast = ReadableFile::open_seen_regular(c.path);
    EXPECT_EQ(describe(fast), describe(full));
    EXPECT_EQ(describe(fast), c.want);
  }
  ::close(sock);
}

// Whether every page of the first `length` bytes of `path` is in the page cache.
bool all_cached(const std::string& path, size_t length) {
  int fd = ::open(path.c_str(), O_RDONLY);
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  size_t pages = (length + 4095) / 4096;
  std::vector<unsigned char> in(pages);
  bool all = map != MAP_FAILED && ::mincore(map, length, in.data()) == 0;
  for (unsigned char v : in) all = all && (v & 1);
  if (map != MAP_FAILED) ::munmap(map, length);
  return all;
}

TEST(ReadableFile, CachedOnlyFirstReadTellsColdFromWarmAndReadsEveryByte) {
  testing::TempDir t;
  const std::string data = bytes(300000, 7);
  const std::string path = t.write("f.bin", data);
  struct Case {
    const char* name;
    size_t warm_bytes;  // read into the cache before the test read (no read-ahead)
  };
  const Case cases[] = {{"cold", 0}, {"first 8 KiB warm", 8192}, {"warm", data.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fdatasync(fd), 0);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM), 0);
    std::string warm(c.warm_bytes, '\0');
    ASSERT_EQ(::pread(fd, warm.data(), warm.size(), 0), static_cast<ssize_t>(warm.size()));
    ::close(fd);
    // A file system that keeps every page anyway (tmpfs) has nothing to miss.
    const bool expect_miss = !all_cached(path, data.size());

    auto file = ReadableFile::open_seen_regular(path);
    ASSERT_TRUE(file.ok()) << file.error().message;
    std::string got(data.size() + 100, '\0');
    bool missed = false;
    auto n = file->read_at(0, got.data(), got.size(), &missed);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, data.size());
    got.resize(*n);
    EXPECT_TRUE(got == data);
    EXPECT_EQ(missed, expect_miss);
    // Now all of it is cached: no miss, and a read at the end answers 0 bytes.
    missed = false;
    n = file->read_at(data.size() - 10, got.data(), 100, &missed);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 10u);
    EXPECT_EQ(got.substr(0, 10), data.substr(data.size() - 10));
    n = file->read_at(data.size(), got.data(), 100, &missed);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0u);
    EXPECT_FALSE(missed);
  }
}

}  // namespace
}  // namespace varnolt::platform
