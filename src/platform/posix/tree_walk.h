// Private to the posix platform files: the depth-first walk below an open folder that the
// removal and the Trash share (the mount check, the removal itself, a trashed folder's size).
// Every folder is opened relative to its parent without following links, one descriptor
// per open level. A level keeps only its descriptor, its own name and the names of its
// current listing batch not yet handed out, so memory and time stay linear in the depth;
// a path is built (O(depth)) only when a message or a result needs it. A tree deeper than
// the descriptor limit allows (folder_depth_limit) is refused before that level is opened.
// Threading: a walk belongs to the thread running it.
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/posix/safe_open.h"

namespace varnolt::platform::posix {

// The open folders from the walk's top down to the one being listed.
class FolderStack {
 public:
  // `top` is open for listing (O_RDONLY | O_DIRECTORY); `top_path` is its text.
  FolderStack(Fd top, std::string top_path);

  bool empty() const { return levels_.empty(); }
  size_t depth() const { return levels_.size(); }
  // The descriptor of the folder being listed.
  int fd() const { return levels_.back().fd.get(); }
  // The next name of the folder being listed ("." and ".." left out): 0 with `name` set,
  // 0 with `done` set at its end, or the errno of the listing.
  int next(std::string& name, bool& done);
  // Enters `sub`, the folder `name` of the one being listed.
  void push(Fd sub, std::string name);
  // Closes the folder being listed; answers its name in its parent ("" for the top).
  std::string pop();

  // The text of the folder being listed, and of its entry `name`: O(depth), for messages.
  std::string path() const;
  std::string path_of(std::string_view name) const;

 private:
  struct Level {
    Fd fd;
    std::string name;                // in the parent; empty for the top
    std::vector<std::string> batch;  // the last listing batch
    size_t next = 0;                 // into batch
  };
  std::string top_path_;
  std::vector<Level> levels_;
  std::unique_ptr<char[]> buffer_;  // one getdents64 buffer for every level
};

// What a walk does after `on_entry` has seen one entry.
enum class Visit {
  kNext,   // go on with the next entry of the same folder
  kEnter,  // the entry is a folder: open it (open_subfolder) and list it before going on
  kStop,   // end the walk now, successfully
};

// Walks the tree below the open folder `dir` (its text `path`) depth first, links never
// followed. Each entry is identified without following links (a failure ends the walk with
// the mapped error on its path) and handed to `on_entry(dir fd, name, identity, stack)`,
// where stack.path_of(name) is the entry's path. When a folder below `dir` has been listed
// to its end, `on_leave(parent fd, name, stack)` runs with the stack back at its parent.
// Entering a folder `folder_depth_limit()` levels below `dir` (or an open that runs out of
// descriptors) ends the walk with `too_deep(levels open)`. Answers true when `on_entry`
// stopped the walk. Every descriptor is closed however the walk ends.
template <typename OnEntry, typename OnLeave, typename TooDeep>
Result<bool> walk_below(Fd dir, const std::string& path, OnEntry&& on_entry, OnLeave&& on_leave, TooDeep&& too_deep) {
  const size_t limit = folder_depth_limit();
  FolderStack stack(std::move(dir), path);
  std::string name;
  while (!stack.empty()) {
    bool done = false;
    if (int err = stack.next(name, done)) return error_from_errno(err, stack.path());
    if (done) {
      std::string left = stack.pop();
      if (!stack.empty()) VARNOLT_TRY(on_leave(stack.fd(), left, stack));
      continue;
    }
    const int fd = stack.fd();
    MountIdentity id;
    if (int err = identify(fd, name.c_str(), id)) return error_from_errno(err, stack.path_of(name));
    VARNOLT_ASSIGN(Visit visit, on_entry(fd, name, id, stack));
    if (visit == Visit::kStop) return true;
    if (visit != Visit::kEnter) continue;
    if (stack.depth() >= limit) return too_deep(stack.depth());
    Fd sub;
    if (int err = open_subfolder(fd, name.c_str(), id, sub)) {
      if (err == EMFILE || err == ENFILE) return too_deep(stack.depth());
      return subfolder_error(err, stack.path_of(name));
    }
    stack.push(std::move(sub), std::move(name));
  }
  return false;
}

}  // namespace varnolt::platform::posix
