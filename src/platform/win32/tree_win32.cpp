// Tree walking below an open folder handle (tree.h).
#include "platform/win32/tree.h"

#include <winioctl.h>

#include "platform/platform.h"

namespace varnolt::platform::win32 {

namespace {
// A folder reparse point that mounts a volume ("\??\Volume{...}\") rather than linking to
// a folder. Read from the reparse data of the open handle.
bool mounts_volume(HANDLE h) {
  // The buffer has the largest size a reparse point can hold, so one call reads all of it.
  std::vector<char> buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()), &got,
                         nullptr)) {
    return true;  // unreadable: treated as a mount, never entered nor removed
  }
  // This mirrors the mount-point reparse layout: the offsets and lengths are in bytes into the
  // path buffer, hence the division by the wide character size below.
  struct MountPointData {
    DWORD tag;
    WORD length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
    wchar_t path[1];
  };
  const auto* d = reinterpret_cast<const MountPointData*>(buf.data());
  if (d->tag != IO_REPARSE_TAG_MOUNT_POINT) return false;
  const std::wstring_view target(d->path + d->substitute_offset / sizeof(wchar_t),
                                 d->substitute_length / sizeof(wchar_t));
  // A starts-with test: rfind from position 0 matches only at the front.
  return target.rfind(L"\\??\\Volume{", 0) == 0;
}

}  // namespace

// The order matters: links and files are settled before any folder test, a folder on another
// device is a mount whatever its tag, and only a junction on the same device needs its reparse
// data read.
Shape shape_of(HANDLE h, const EntryStat& st, uint64_t home_volume) {
  if (st.type == EntryType::kSymlink) return Shape::kLink;
  if (st.type != EntryType::kDirectory) return Shape::kFile;
  if (st.device != home_volume) return Shape::kMount;
  if (st.reparse_tag == IO_REPARSE_TAG_MOUNT_POINT) return mounts_volume(h) ? Shape::kMount : Shape::kLink;
  if (st.mount_root) return Shape::kMount;  // another folder reparse point (a cloud folder)
  return Shape::kFolder;
}

// On a listing error `err` is set and the names read before it are still returned.
std::vector<std::string> names_in(HANDLE dir, int& err) {
  std::vector<std::string> names;
  // The Fd only borrows the caller's handle; release() keeps its destructor from closing it.
  Fd borrowed(dir);
  DirectoryReader reader(borrowed);
  for (;;) {
    const char* name = nullptr;
    size_t len = 0;
    bool done = false;
    if ((err = reader.next(name, len, done)) != 0 || done) break;
    names.emplace_back(name, len);
  }
  borrowed.release();
  return names;
}

// stack[0] is the walk's top and has no name, so the loop starts at 1; for example top "C:\data",
// levels "a" and "b" and name "x" give "C:\data\a\b\x", while top "C:\" gives "C:\a" without a
// doubled separator.
std::string path_of(const std::string& top, const std::vector<Level>& stack, std::string_view name) {
  std::string out = top;
  auto add = [&](std::string_view part) {
    if (out.empty() || out.back() != '\\') out += '\\';
    out += part;
  };
  for (size_t k = 1; k < stack.size(); ++k) add(stack[k].name);
  if (!name.empty()) add(name);
  return out;
}

// A depth-first walk over an explicit stack of open folders; it stops at the first mount or the
// first error, and enters only plain folders, never links.
Result<std::optional<std::string>> find_mount_inside(Fd dir, const std::string& path, uint64_t home_volume) {
  std::vector<Level> stack;
  int err = 0;
  stack.push_back(Level{std::move(dir), {}, {}, 0});
  stack.back().names = names_in(stack.back().dir.get(), err);
  if (err) return error_from_errno(err, path);
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    std::string name = std::move(top.names[top.next++]);
    // Once its last name is taken, a level drops its list; with next reset to 0 the level is
    // popped on the next turn.
    if (top.next == top.names.size()) top.names = {}, top.next = 0;  // a chain keeps one name per level
    HANDLE h = nullptr;
    // No directory flag here, because the entry may be a file.
    if (int e = win32::open_relative(top.dir.get(), win32::widen(name), win32::kListAccess, 0, h)) {
      return error_from_errno(e, path_of(path, stack, name));
    }
    Fd opened(h);
    EntryStat st;
    if (int e = win32::stat_handle(h, st)) return error_from_errno(e, path_of(path, stack, name));
    const Shape shape = shape_of(h, st, home_volume);
    if (shape == Shape::kMount) return std::optional<std::string>(path_of(path, stack, name));
    if (shape != Shape::kFolder) continue;
    Level sub{std::move(opened), std::move(name), {}, 0};
    sub.names = names_in(sub.dir.get(), err);
    stack.push_back(std::move(sub));
    // The new level is already pushed, so the error names the folder whose listing failed.
    if (err) return error_from_errno(err, path_of(path, stack));
  }
  return std::optional<std::string>();
}

}  // namespace varnolt::platform::win32
