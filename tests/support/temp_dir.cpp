#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

namespace varnolt::testing {

namespace {

// Paths are UTF-8 text in the program; std::filesystem's narrow strings are the system code
// page on Windows, so every conversion goes through char8_t.
std::filesystem::path fs_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

TempDir::TempDir() {
  // $TMPDIR (else the system's temp folder); the name is claimed by creating it, like mkdtemp.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 rng(seed());
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; path_.empty(); ++attempt) {
    if (attempt == 100) throw std::runtime_error("no fresh temp folder under " + utf8(base));
    std::string name = "varnolt-test-";
    for (int i = 0; i < 6; ++i) name += kChars[rng() % (sizeof kChars - 1)];
    if (std::filesystem::create_directory(base / name)) path_ = utf8(base / name);
  }
  // Unprivileged children (access-denied tests) must be able to reach the folder.
  std::filesystem::permissions(fs_path(path_), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_exec);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test locked must be opened again before removal.
  for (auto it = std::filesystem::recursive_directory_iterator(
           fs_path(path_), std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(fs_path(path_), ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path p = fs_path(path_) / fs_path(relative);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return utf8(p);
}

std::string TempDir::mkdir(const std::string& relative) const {
  std::filesystem::path p = fs_path(path_) / fs_path(relative);
  std::filesystem::create_directories(p);
  return utf8(p);
}

}  // namespace varnolt::testing
