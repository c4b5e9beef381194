// Windows side of volumes.h: drive letters, their types, labels and free space, the
// Recycle Bin's size (trash_win32.cpp), System Restore's setting and the temporary folders.
// Linux's kernel tables have no Windows counterpart: they read as empty text, so code
// written over them finds no mounts and no swap files, and drives come from logical_drives.
#include "platform/win32/native.h"

#include <winnetwk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/volumes.h"

namespace varnolt::platform {

// Linux's kernel tables and device data have no Windows counterpart, so these answer empty, false
// or the input unchanged.
std::string read_mount_table() { return {}; }
std::string read_swap_table() { return {}; }
std::vector<std::string> snapshot_folders(const std::string&) { return {}; }
std::map<std::string, std::string> disk_labels() { return {}; }
std::string canonical_device(const std::string& device) { return device; }
bool block_device_removable(uint32_t, uint32_t) { return false; }

std::optional<VolumeSpace> statvfs_space(const std::string& mount_point) {
  std::wstring root = win32::widen(mount_point);
  for (wchar_t& c : root) c = c == L'/' ? L'\\' : c;
  // The root needs a trailing backslash for the volume calls; "D:/" becomes "D:\".
  if (!root.empty() && root.back() != L'\\') root += L'\\';
  ULARGE_INTEGER caller_free{}, total{}, free{};
  if (!::GetDiskFreeSpaceExW(root.c_str(), &caller_free, &total, &free)) return std::nullopt;
  VolumeSpace s;
  s.total_bytes = total.QuadPart;
  // free_bytes is the volume's total free space, not the caller's share of it.
  s.free_bytes = free.QuadPart;
  DWORD flags = 0;
  if (::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
    // If the volume query fails, read_only keeps its default.
    s.read_only = flags & FILE_READ_ONLY_VOLUME;
  }
  return s;
}

// This answers only when the path is itself a volume root: "D:/" normalises to "D:\" and matches
// its volume "D:\", while "D:\data" has volume "D:\" and gets nullopt; the space itself comes from
// probe_space under the timeout.
std::optional<VolumeSpace> volume_space_at_root(const std::string& path, std::chrono::milliseconds timeout) {
  std::wstring wide = win32::widen(path);
  for (wchar_t& c : wide) c = c == L'/' ? L'\\' : c;
  if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
  wchar_t volume[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(wide.c_str(), volume, MAX_PATH + 1)) return std::nullopt;
  // The comparison ignores case, so "d:\" matches "D:\".
  if (::CompareStringOrdinal(volume, -1, wide.c_str(), -1, TRUE) != CSTR_EQUAL) return std::nullopt;
  const SpaceProbe probe = probe_space({path}, timeout)[0];
  if (probe.outcome != ProbeOutcome::kOk) return std::nullopt;
  return probe.space;
}

namespace {

LogicalDriveType type_of(UINT t) {
  switch (t) {
    case DRIVE_REMOVABLE:
      return LogicalDriveType::kRemovable;
    case DRIVE_FIXED:
      return LogicalDriveType::kFixed;
    case DRIVE_REMOTE:
      return LogicalDriveType::kNetwork;
    case DRIVE_CDROM:
      return LogicalDriveType::kOptical;
    case DRIVE_RAMDISK:
      return LogicalDriveType::kRamdisk;
    // DRIVE_NO_ROOT_DIR and DRIVE_UNKNOWN both land here.
    default:
      return LogicalDriveType::kUnknown;
  }
}

struct VolumeAnswer {
  bool ok = false;
  std::string label;
  std::string file_system;
  bool read_only = false;
};

// ok stays false when Windows cannot read the volume, and the caller then leaves the drive
// unanswered.
VolumeAnswer query_volume(const std::wstring& root) {
  wchar_t label[MAX_PATH + 1] = {};
  wchar_t fs[MAX_PATH + 1] = {};
  DWORD flags = 0;
  VolumeAnswer a;
  if (!::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, &flags, fs, MAX_PATH + 1)) return a;
  a.ok = true;
  a.label = win32::narrow(label);
  a.file_system = win32::narrow(fs);
  a.read_only = flags & FILE_READ_ONLY_VOLUME;
  return a;
}

std::string remote_name(const std::wstring& letter_colon) {
  wchar_t buf[1024] = {};
  DWORD len = 1024;
  // Any failure, including a name longer than the buffer, yields empty text.
  if (::WNetGetConnectionW(letter_colon.c_str(), buf, &len) != NO_ERROR) return {};
  return win32::narrow(buf);
}

}  // namespace

std::vector<LogicalDrive> logical_drives(std::chrono::milliseconds timeout) {
  std::vector<LogicalDrive> out;
  const DWORD mask = ::GetLogicalDrives();
  // The system drive is upper-cased for comparison with the letters below, "C:" being used when
  // SystemDrive is unset.
  std::string system = env("SystemDrive").value_or("C:");
  for (char& c : system) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  // Every drive's volume query runs on its own helper thread at once, and all share one
  // deadline: a dead network drive can keep its query for tens of seconds, and several of
  // them must not add up.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::optional<VolumeAnswer>> answers;
  };
  // The state is shared-owned so that helpers still running after the deadline write into live
  // memory after this function has returned.
  auto shared = std::make_shared<Shared>();
  // Bit 0 is drive A; a mask of 0b101, for example, gives A: and C:.
  for (int bit = 0; bit < 26; ++bit) {
    if (!(mask & (1u << bit))) continue;
    LogicalDrive d;
    const char letter = static_cast<char>('A' + bit);
    d.root = std::string(1, letter) + ":\\";
    const std::wstring root = win32::widen(d.root);
    d.type = type_of(::GetDriveTypeW(root.c_str()));
    d.system = system.size() >= 2 && system[0] == letter && system[1] == ':';
    if (d.type == LogicalDriveType::kNetwork) d.remote = remote_name(root.substr(0, 2));
    out.push_back(std::move(d));
  }
  shared->answers.resize(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    detail::start_helper([shared, i, root = win32::widen(out[i].root)] {
      VolumeAnswer a = query_volume(root);
      std::lock_guard<std::mutex> l(shared->mu);
      shared->answers[i] = std::move(a);
      shared->cv.notify_all();
    });
  }
  std::unique_lock<std::mutex> l(shared->mu);
  // The wait ends when every slot is filled or the timeout passes; the lock stays held while
  // results are copied, so late helpers wait on the mutex.
  shared->cv.wait_for(l, timeout, [&] {
    for (const auto& a : shared->answers) {
      if (!a) return false;
    }
    return true;
  });
  for (size_t i = 0; i < out.size(); ++i) {
    const auto& a = shared->answers[i];
    // A drive whose query timed out or failed keeps answered false and no label or file system.
    if (!a || !a->ok) continue;
    out[i].answered = true;
    out[i].label = a->label;
    out[i].file_system = a->file_system;
    out[i].read_only = a->read_only;
  }
  return out;
}

std::optional<bool> system_restore_enabled() {
  DWORD value = 0;
  DWORD size = sizeof value;
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
  // A nonzero DisableSR means turned off; otherwise RPSessionInterval decides, and with neither
  // value readable the setting is unknown.
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"DisableSR", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
          ERROR_SUCCESS &&
      value != 0) {
    return false;
  }
  size = sizeof value;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"RPSessionInterval", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
      ERROR_SUCCESS) {
    return value != 0;
  }
  return std::nullopt;
}

std::vector<std::string> system_temp_folders() {
  std::vector<std::string> out;
  // Trailing separators are trimmed, but the size limit keeps a drive root such as "C:\" intact.
  auto add = [&](std::wstring p) {
    while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    const DWORD a = ::GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return;
    std::string text = win32::narrow(p);
    // Duplicates are compared case-insensitively, so the same folder reached twice is listed once.
    for (const std::string& seen : out) {
      if (::CompareStringOrdinal(win32::widen(seen).c_str(), -1, p.c_str(), -1, TRUE) == CSTR_EQUAL) return;
    }
    out.push_back(std::move(text));
  };
  wchar_t windows[MAX_PATH + 1] = {};
  const UINT n = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
  // A length of MAX_PATH or more means the text did not fit and is skipped.
  if (n > 0 && n < MAX_PATH) add(std::wstring(windows, n) + L"\\Temp");
  wchar_t temp[MAX_PATH + 2] = {};
  const DWORD t = ::GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW's text ends in a separator, which add trims; lengths above the buffer mean
  // truncation and are skipped.
  if (t > 0 && t <= MAX_PATH + 1) add(std::wstring(temp, t));
  return out;
}

}  // namespace varnolt::platform
