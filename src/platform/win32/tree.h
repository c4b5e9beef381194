// Walking a folder tree below an open handle without following anything, for removal and
// the Recycle Bin: what each entry is to them, and the first mount point inside a tree.
// Internal to src/platform/win32.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/win32/native.h"

namespace varnolt::platform::win32 {

// What one entry is to a removal or a move: a file; a plain folder (entered); a link
// (symbolic link or junction to a folder: removed or moved as itself, never entered); a
// mount (a volume mount point, a folder on another volume, or a non-link folder reparse
// point such as a cloud folder: refused).
enum class Shape { kFile, kFolder, kLink, kMount };
Shape shape_of(HANDLE h, const EntryStat& st, uint64_t home_volume);

// The names in the folder open as `dir` ("." and ".." left out); `err` the listing's error.
std::vector<std::string> names_in(HANDLE dir, int& err);

// One open folder of a walk: its handle, its own name (never its path: a deep tree would
// cost the square of its depth) and its listing.
struct Level {
  Fd dir;
  std::string name;  // in its parent; empty for the walk's top
  std::vector<std::string> names;
  size_t next = 0;
};
// The text of the folder `stack` ends at (the walk's top is `top`), or of its entry `name`:
// built on demand for a message, O(depth).
std::string path_of(const std::string& top, const std::vector<Level>& stack, std::string_view name = {});

// Walks the tree below the open folder `dir` (path `path` for texts); the path of the first
// mount inside it, if any.
Result<std::optional<std::string>> find_mount_inside(Fd dir, const std::string& path, uint64_t home_volume);

}  // namespace varnolt::platform::win32
