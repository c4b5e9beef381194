// A fresh folder under %TEMP% for one win32 platform test, removed at the end, with the
// few Windows calls the fixtures need (hard links, attributes, junctions).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnolt::testing {

class WinTempDir {
 public:
  // Process ids are reused quickly (under Wine within seconds), so the name also carries the
  // time and the folder must be new.
  WinTempDir() {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::filesystem::path base(temp);
    for (;;) {
      path_ = base / (L"varnolt-w32-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++));
      if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
      if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no temporary folder");
    }
  }
  ~WinTempDir() { remove_tree(L"\\\\?\\" + path_.wstring()); }
  WinTempDir(const WinTempDir&) = delete;
  WinTempDir& operator=(const WinTempDir&) = delete;

  // The folder as UTF-8 text with backslashes, as the core hands paths to the platform.
  std::string path() const { return utf8(path_.wstring()); }
  std::string join(const std::string& relative) const { return path() + "\\" + relative; }

  std::string write(const std::string& relative, const std::string& content = {}) const {
    const std::filesystem::path p = path_ / std::filesystem::path(widen(relative));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return join(relative);
  }
  std::string mkdir(const std::string& relative) const {
    std::filesystem::create_directories(path_ / std::filesystem::path(widen(relative)));
    return join(relative);
  }

  static std::wstring widen(const std::string& s) {
    std::wstring w(s.size() + 1, L'\0');
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), static_cast<int>(w.size()));
    w.resize(n);
    return w;
  }
  static std::string utf8(const std::wstring& w) {
    std::string s(w.size() * 3 + 1, '\0');
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(),
                                        static_cast<int>(s.size()), nullptr, nullptr);
    s.resize(n);
    return s;
  }

 private:
  // Removes a folder and everything below it through "\\?\" paths (some tests build paths
  // past 260 characters); a reparse point is removed itself, never entered.
  static void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW d;
    HANDLE f = ::FindFirstFileW((folder + L"\\*").c_str(), &d);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = d.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = folder + L"\\" + name;
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        const bool dir = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (dir && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          remove_tree(child);
        } else if (dir) {
          ::RemoveDirectoryW(child.c_str());
        } else {
          ::DeleteFileW(child.c_str());
        }
      } while (::FindNextFileW(f, &d));
      ::FindClose(f);
    }
    ::RemoveDirectoryW(folder.c_str());
  }

  std::filesystem::path path_;
};

// "\\?\" + path: the fixtures reach past 260 characters the same way the layer does.
inline std::wstring extended(const std::string& path) { return L"\\\\?\\" + WinTempDir::widen(path); }

// Makes `link` (an existing empty folder) a junction to `target` (an absolute folder).
// False when the file system refuses reparse points (Wine's does).
inline bool make_junction(const std::string& link, const std::string& target) {
  HANDLE h = ::CreateFileW(extended(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + WinTempDir::widen(target);
  const std::wstring print = WinTempDir::widen(target);
  std::vector<char> buf(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](size_t at, size_t v) {
    const auto x = static_cast<uint16_t>(v);
    std::memcpy(buf.data() + at, &x, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buf.data(), &tag, 4);
  put16(4, buf.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * 2);
  put16(12, (substitute.size() + 1) * 2);
  put16(14, print.size() * 2);
  std::memcpy(buf.data() + 16, substitute.data(), substitute.size() * 2);
  std::memcpy(buf.data() + 16 + (substitute.size() + 1) * 2, print.data(), print.size() * 2);
  DWORD got = 0;
  const BOOL ok = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0,
                                    &got, nullptr);
  ::CloseHandle(h);
  return ok;
}

// A symbolic link to a folder; false when the system refuses to create one (no privilege,
// no developer mode) or only pretends to (Wine returns success and creates nothing).
inline bool make_folder_symlink(const std::string& link, const std::string& target) {
  if (!::CreateSymbolicLinkW(extended(link).c_str(), extended(target).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2))
    return false;
  const DWORD a = ::GetFileAttributesW(extended(link).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace varnolt::testing
