// Race-safe permanent removal on Windows (remove.h). Invariants while removing one item:
//  1. The item is reached through its held parent (no_follow.h); every entry below it is
//     opened relative to its folder's handle with FILE_OPEN_REPARSE_POINT; no path text is
//     resolved.
//  2. A folder is entered only when the handle opened for it is the object seen for the
//     name (volume serial and file id) and it lies on the item's volume.
//  3. Before anything is removed the whole tree is walked once for mount points: a volume
//     mount point, a folder on another volume, or a folder reparse point that is not a
//     link (a cloud folder) refuses the item untouched; one found later stops the removal.
//  4. Symbolic links and junctions are removed as entries (the reparse point itself goes);
//     what they point at is never touched.
//  5. An entry is removed by marking its own open handle for deletion
//     (FileDispositionInfoEx with POSIX semantics where the system has it, else
//     FileDispositionInfo), so the name removed is the object that was checked.
#include "platform/win32/native.h"
#include "platform/win32/tree.h"

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/remove.h"

namespace varnolt::platform {

namespace {

using win32::find_mount_inside;
using win32::Level;
using win32::names_in;
using win32::path_of;
using win32::Shape;
using win32::shape_of;

Error mount_before(const std::string& mount) {
  return Error::invalid(mount +
                        " is a mount point; Varnolt never deletes across file systems, so nothing was deleted.");
}

// With entries removed already, the caller completes the sentence with what went.
Error mount_during(const std::string& mount, bool removed_some) {
  return Error::invalid(mount + (removed_some ? " became a mount point during the deletion."
                                              : " became a mount point during the deletion; Varnolt stopped there "
                                                "and nothing was deleted."));
}

const Error& changed_type() {
  static const Error e = Error::invalid("This item changed type immediately before deletion; it was refused.");
  return e;
}

constexpr ACCESS_MASK kFolderAccess =
    DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr ACCESS_MASK kEntryAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

struct Opened {
  Fd handle;
  EntryStat stat;
  Shape shape = Shape::kFile;
};

// Opens `name` below `dir` as itself (never following it) with delete access. Folders need
// the listing right too. The attribute-writing right (to clear a read-only attribute on
// systems without FileDispositionInfoEx) is asked for but not required: deleting through
// the parent's FILE_DELETE_CHILD grants DELETE without it.
int open_entry(HANDLE dir, const std::string& name, uint64_t home_volume, Opened& out) {
  const std::wstring wname = win32::widen(name);
  HANDLE h = nullptr;
  int err = 0;
  for (const ACCESS_MASK extra : {static_cast<ACCESS_MASK>(FILE_WRITE_ATTRIBUTES), static_cast<ACCESS_MASK>(0)}) {
    err = win32::open_relative(dir, wname, (kFolderAccess & ~FILE_WRITE_ATTRIBUTES) | extra, FILE_DIRECTORY_FILE, h);
    if (err == ERROR_DIRECTORY) {
      err =
          win32::open_relative(dir, wname, (kEntryAccess & ~FILE_WRITE_ATTRIBUTES) | extra, FILE_NON_DIRECTORY_FILE, h);
    }
    if (err != ERROR_ACCESS_DENIED) break;
  }
  if (err) return err;
  out.handle = Fd(h);
  if (int e = win32::stat_handle(h, out.stat)) return e;
  out.shape = shape_of(h, out.stat, home_volume);
  return 0;
}

// Marks the open entry for deletion; it goes when the handle closes.
int mark_deleted(HANDLE h) {
  struct DispositionEx {
    ULONG flags;
  };
  constexpr ULONG kDelete = 0x1, kPosix = 0x2, kIgnoreReadOnly = 0x10;
  DispositionEx ex{kDelete | kPosix | kIgnoreReadOnly};
  if (::SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21) /* FileDispositionInfoEx */, &ex,
                                   sizeof ex)) {
    return 0;
  }
  // Older systems: the plain disposition, which a read-only attribute refuses.
  FILE_BASIC_INFO bi{};
  if (::GetFileInformationByHandleEx(h, FileBasicInfo, &bi, sizeof bi) &&
      (bi.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    bi.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (bi.FileAttributes == 0) bi.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    bi.CreationTime.QuadPart = bi.LastAccessTime.QuadPart = bi.LastWriteTime.QuadPart = bi.ChangeTime.QuadPart = 0;
    ::SetFileInformationByHandle(h, FileBasicInfo, &bi, sizeof bi);
  }
  FILE_DISPOSITION_INFO plain{TRUE};
  if (::SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain)) return 0;
  return static_cast<int>(::GetLastError());
}

// Empties the open folder `dir`, depth first; `removed` counts the entries removed.
Status remove_contents(Fd dir, const std::string& path, uint64_t home_volume, uint64_t& removed) {
  // stack[k] lists a folder; selves[k] is its delete handle, closed (and the folder
  // removed) once it is empty (none for the item itself: the caller removes it).
  std::vector<Level> stack;
  std::vector<Fd> selves;
  int err = 0;
  stack.push_back(Level{std::move(dir), {}, {}, 0});
  selves.emplace_back();
  stack.back().names = names_in(stack.back().dir.get(), err);
  if (err) return error_from_errno(err, path);
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.names.size()) {
      if (stack.size() == 1) break;  // the item itself: the caller removes it
      // The emptied folder is removed through its own handle.
      const std::string folder = path_of(path, stack);
      stack.pop_back();
      Fd self = std::move(selves.back());
      selves.pop_back();
      if (int e = mark_deleted(self.get())) return error_from_errno(e, folder);
      ++removed;
      continue;
    }
    std::string name = std::move(top.names[top.next++]);
    if (top.next == top.names.size()) top.names = {}, top.next = 0;  // a chain keeps one name per level
    Opened entry;
    if (int e = open_entry(top.dir.get(), name, home_volume, entry)) {
      if (e == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile: nothing to remove
      return error_from_errno(e, path_of(path, stack, name));
    }
    if (entry.shape == Shape::kMount) return mount_during(path_of(path, stack, name), removed > 0);
    if (entry.shape == Shape::kFolder) {
      HANDLE list = nullptr;
      // A second handle lists the folder; the first one deletes it once it is empty.
      if (int e =
              win32::open_relative(top.dir.get(), win32::widen(name), win32::kListAccess, FILE_DIRECTORY_FILE, list)) {
        return error_from_errno(e, path_of(path, stack, name));
      }
      Level sub{Fd(list), {}, {}, 0};
      EntryStat again;
      if (int e = win32::stat_handle(list, again)) return error_from_errno(e, path_of(path, stack, name));
      if (again.inode != entry.stat.inode || again.device != entry.stat.device) return changed_type();
      sub.names = names_in(list, err);
      sub.name = std::move(name);
      stack.push_back(std::move(sub));
      selves.push_back(std::move(entry.handle));
      if (err) return error_from_errno(err, path_of(path, stack));
      continue;
    }
    if (int e = mark_deleted(entry.handle.get())) return error_from_errno(e, path_of(path, stack, name));
    ++removed;
  }
  return {};
}

// remove_permanently with the count of entries removed so far, however it ends.
Status remove_item(const HeldItem& item, const ExpectedItem& expected, uint64_t& removed) {
  EntryStat parent;
  if (int err = win32::stat_handle(item.parent.get(), parent)) return error_from_errno(err, item.parent_path);
  Opened entry;
  if (int err = open_entry(item.parent.get(), item.name, parent.device, entry)) return error_from_errno(err, item.path);
  if (entry.stat.type == EntryType::kSymlink || entry.shape == Shape::kLink) {
    return Error::invalid("This item became a link or reparse point; deletion was refused.");
  }
  // The handle that deletes is the object compared here with what the scan saw.
  VARNOLT_TRY(check_deletion_object(entry.stat, expected));
  const bool is_dir = entry.stat.type == EntryType::kDirectory;
  if (entry.shape == Shape::kMount) return mount_before(item.path);
  if (entry.stat.reparse_tag != 0) {
    return Error::invalid("This item became a link or reparse point; deletion was refused.");
  }
  if (!is_dir) {
    if (int err = mark_deleted(entry.handle.get())) return error_from_errno(err, item.path);
    removed = 1;
    return {};
  }
  HANDLE list = nullptr;
  if (int err = win32::open_relative(item.parent.get(), win32::widen(item.name), win32::kListAccess,
                                     FILE_DIRECTORY_FILE, list)) {
    return error_from_errno(err, item.path);
  }
  Fd listing(list);
  EntryStat again;
  if (int err = win32::stat_handle(list, again)) return error_from_errno(err, item.path);
  if (again.inode != entry.stat.inode || again.device != entry.stat.device) return changed_type();
  {
    HANDLE scan = nullptr;
    if (int err = win32::open_relative(item.parent.get(), win32::widen(item.name), win32::kListAccess,
                                       FILE_DIRECTORY_FILE, scan)) {
      return error_from_errno(err, item.path);
    }
    VARNOLT_ASSIGN(std::optional<std::string> mount, find_mount_inside(Fd(scan), item.path, parent.device));
    if (mount) return mount_before(*mount);
  }
  VARNOLT_TRY(remove_contents(std::move(listing), item.path, parent.device, removed));
  if (int err = mark_deleted(entry.handle.get())) return error_from_errno(err, item.path);
  ++removed;
  return {};
}

}  // namespace

Status remove_permanently(const HeldItem& item, const ExpectedItem& expected, uint64_t* removed_entries) {
  uint64_t removed = 0;
  Status s = remove_item(item, expected, removed);
  if (removed_entries) *removed_entries = removed;
  return s;
}

}  // namespace varnolt::platform
