// The Windows Recycle Bin (trash.h). The move is the shell's own file operation, so the
// item can be restored from the Recycle Bin as usual. The shell works on path text, so
// while it runs every folder from the drive root down to the item's parent is held open
// without delete sharing: none of them can be renamed, removed or replaced by a link, and
// the held chain must end at the very folder the item was held through.
//
// Flags: FOF_SILENT, FOF_NOCONFIRMATION, FOF_ALLOWUNDO, FOF_NOERRORUI and also
// FOF_WANTNUKEWARNING: without it an item the Recycle Bin cannot take (too large for the
// bin, or a bin turned off) would be destroyed silently and reported as recoverable; with it
// the shell asks before destroying anything, and a refusal comes back as an aborted move.
#include "platform/win32/native.h"
#include "platform/win32/tree.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "platform/no_follow.h"
#include "platform/platform.h"
#include "platform/trash.h"
#include "platform/volumes.h"

namespace varnolt::platform {

namespace {

constexpr DWORD kRecycleFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_WANTNUKEWARNING;

std::string code_text(long code) { return std::to_string(static_cast<int32_t>(code)); }

std::wstring volume_of(const std::string& path) {
  wchar_t volume[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(win32::long_path(path).c_str(), volume, MAX_PATH)) return {};
  return volume;
}

// Opens the folders from the root down to the first `count` components, each relative to
// the last, refusing links, shared for reading and writing only.
int hold_chain(const win32::SplitPath& split, size_t count, std::vector<Fd>& chain) {
  constexpr DWORD kNoDeleteShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = nullptr;
  if (int err = win32::open_absolute(split.root, win32::kListAccess, h, kNoDeleteShare)) return err;
  chain.emplace_back(h);
  for (size_t i = 0; i < count; ++i) {
    if (int err = win32::open_relative(chain.back().get(), split.components[i], win32::kListAccess, FILE_DIRECTORY_FILE,
                                       h, kNoDeleteShare)) {
      return err;
    }
    chain.emplace_back(h);
    EntryStat st;
    if (int err = win32::stat_handle(h, st)) return err;
    if (st.type != EntryType::kDirectory || (st.reparse_tag != 0 && IsReparseTagNameSurrogate(st.reparse_tag))) {
      return win32::kLinkRefused;
    }
  }
  return 0;
}

// The legacy shell operation.
Status legacy_recycle(const std::string& path, const std::string& prefix) {
  std::wstring from = win32::widen(path);
  for (wchar_t& c : from) c = c == L'/' ? L'\\' : c;
  from.push_back(L'\0');  // the list ends with two NULs
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = static_cast<FILEOP_FLAGS>(kRecycleFlags);
  const int rc = ::SHFileOperationW(&op);
  if (rc != 0)
    return Error::io(
        path, prefix + "Windows could not move " + path + " to the Recycle Bin (Shell code " + code_text(rc) + ").");
  if (op.fAnyOperationsAborted)
    return Error::io(path, prefix + "Moving " + path + " to the Recycle Bin was aborted by Windows.");
  return {};
}

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

// The shell file operation (IFileOperation), falling back to the legacy one when the
// component runtime or the operation object is not available.
Status shell_recycle(const std::string& path) {
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const bool uninit = SUCCEEDED(init);
  struct Uninit {
    bool on;
    ~Uninit() {
      if (on) ::CoUninitialize();
    }
  } uninit_guard{uninit};
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
    return legacy_recycle(path, "Windows could not start the shell operation (code " + code_text(init) + "); ");
  }
  Released<IFileOperation> op;
  HRESULT hr = ::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&op.p));
  if (FAILED(hr))
    return legacy_recycle(path, "Windows could not create the recycle operation (code " + code_text(hr) + "); ");
  // A shell whose operation object exists but does not implement it (E_NOTIMPL) gets the
  // legacy operation, as one without the object does.
  if ((hr = op.p->SetOperationFlags(kRecycleFlags)) == E_NOTIMPL) return legacy_recycle(path, "");
  if (FAILED(hr)) {
    return Error::io(path, "Windows refused the recycle flags for " + path + " (code " + code_text(hr) + ").");
  }
  Released<IShellItem> item;
  if (FAILED(hr = ::SHCreateItemFromParsingName(win32::long_path(path).c_str(), nullptr, IID_PPV_ARGS(&item.p)))) {
    return Error::io(path, "Windows could not read " + path + " (code " + code_text(hr) + ").");
  }
  if ((hr = op.p->DeleteItem(item.p, nullptr)) == E_NOTIMPL) return legacy_recycle(path, "");
  if (FAILED(hr)) {
    return Error::io(path, "Windows refused to move " + path + " to the Recycle Bin (code " + code_text(hr) + ").");
  }
  if ((hr = op.p->PerformOperations()) == E_NOTIMPL) return legacy_recycle(path, "");
  if (FAILED(hr)) {
    return Error::io(path, "Moving " + path + " to the Recycle Bin failed (Windows code " + code_text(hr) + ").");
  }
  BOOL aborted = FALSE;
  if (SUCCEEDED(op.p->GetAnyOperationsAborted(&aborted)) && aborted) {
    return Error::io(path, "Moving " + path + " to the Recycle Bin was aborted by the system.");
  }
  return {};
}

}  // namespace

Result<bool> can_trash(const std::string& path) {
  const std::wstring volume = volume_of(path);
  if (volume.empty()) return error_from_errno(static_cast<int>(::GetLastError()), path);
  const UINT type = ::GetDriveTypeW(volume.c_str());
  if (type == DRIVE_REMOTE || type == DRIVE_CDROM || type == DRIVE_RAMDISK || type == DRIVE_NO_ROOT_DIR) return false;
  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  return SUCCEEDED(::SHQueryRecycleBinW(volume.c_str(), &info));
}

std::optional<std::string> foreign_trash_folder(const std::string&) { return std::nullopt; }

Status move_to_trash(const HeldItem& item, const ExpectedItem& expected) {
  VARNOLT_ASSIGN(HeldStat st, held_stat(item));
  if (st.entry.type == EntryType::kSymlink ||
      (st.entry.reparse_tag != 0 && IsReparseTagNameSurrogate(st.entry.reparse_tag))) {
    return Error::invalid("This item became a link or reparse point; deletion was refused.");
  }
  // What the shell will move (checked again against this read just before the operation)
  // must be the item the scan saw.
  VARNOLT_TRY(check_deletion_object(st.entry, expected));
  const bool is_dir = st.entry.type == EntryType::kDirectory;
  auto mount_text = [](const std::string& mount) {
    return Error::invalid(mount +
                          " is a mount point; Varnolt never moves a mount into the Recycle Bin, so nothing was moved.");
  };
  if (st.mount_point) return mount_text(item.path);
  if (is_dir) {
    EntryStat parent;
    if (int err = win32::stat_handle(item.parent.get(), parent)) return error_from_errno(err, item.parent_path);
    HANDLE h = nullptr;
    if (int err = win32::open_relative(item.parent.get(), win32::widen(item.name), win32::kListAccess,
                                       FILE_DIRECTORY_FILE, h)) {
      return error_from_errno(err, item.path);
    }
    VARNOLT_ASSIGN(std::optional<std::string> mount, win32::find_mount_inside(Fd(h), item.path, parent.device));
    if (mount) return mount_text(*mount);
  }
  auto split = win32::split_absolute(item.path);
  if (!split || split->components.empty()) return Error::invalid("Not an item path: " + item.path);
  std::vector<Fd> chain;
  if (int err = hold_chain(*split, split->components.size() - 1, chain)) {
    if (err == win32::kLinkRefused)
      return Error::invalid("This item became a link or reparse point; deletion was refused.");
    return error_from_errno(err, item.parent_path);
  }
  EntryStat held_parent, walked_parent;
  if (int err = win32::stat_handle(item.parent.get(), held_parent)) return error_from_errno(err, item.parent_path);
  if (int err = win32::stat_handle(chain.back().get(), walked_parent)) return error_from_errno(err, item.parent_path);
  if (held_parent.device != walked_parent.device || held_parent.inode != walked_parent.inode) {
    return Error::invalid("This item changed type immediately before deletion; it was refused.");
  }
  // The item as the shell will find it must still be the one checked above.
  EntryStat now;
  if (int err = stat_at(item.parent, item.name.c_str(), now)) return error_from_errno(err, item.path);
  if (now.type != st.entry.type) {
    return Error::invalid("This item changed type immediately before deletion; it was refused.");
  }
  if (now.inode != st.entry.inode || now.reparse_tag != st.entry.reparse_tag) {
    return Error::invalid("This item changed immediately before deletion; it was refused.");
  }
  return shell_recycle(win32::joined(*split, split->components.size()));
}

std::vector<std::string> trash_folders_of_mount(const std::string& mount_point,
                                                const std::function<bool(const std::string&)>&) {
  std::string root = mount_point;
  if (!root.empty() && !win32::is_separator(root.back())) root += '\\';
  return {root + "$Recycle.Bin"};
}

// The Recycle Bin keeps no size cache of its own; its size comes from recycle_bin_usage.
std::map<std::string, uint64_t> trash_directory_sizes(const std::string&) { return {}; }

Result<BinUsage> recycle_bin_usage(const std::string& root) {
  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  std::wstring wroot = win32::widen(root);
  for (wchar_t& c : wroot) c = c == L'/' ? L'\\' : c;
  const HRESULT hr = ::SHQueryRecycleBinW(wroot.c_str(), &info);
  if (FAILED(hr)) return Error::io(root, "SHQueryRecycleBinW failed with code " + code_text(hr));
  BinUsage u;
  u.size_bytes = info.i64Size > 0 ? static_cast<uint64_t>(info.i64Size) : 0;
  u.item_count = info.i64NumItems > 0 ? static_cast<uint64_t>(info.i64NumItems) : 0;
  return u;
}

}  // namespace varnolt::platform
