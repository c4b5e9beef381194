// The portable half of volumes.h: the space prober, its helper threads, and the one-level
// listing and tree size over the directory calls of fs.h.
//
// Invariants:
//  1. A helper thread touches nothing but the shared state it holds by shared_ptr, so it
//     may outlive the call (and the caller's stack) safely; that is why it is detached:
//     joining a thread stuck in an uninterruptible system call would hang shutdown.
//  2. At most one helper per mount point is outstanding at any time: a mount whose previous
//     probe has not come back answers "timed out" (or its recent late answer) at once.
#include <set>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/volumes.h"

namespace varnolt::platform {

namespace detail {
void start_helper(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }
}  // namespace detail

struct SpaceProber::State {
  mutable std::mutex mu;
  std::set<std::string> pending;  // mounts whose helper has not come back
  std::map<std::string, std::pair<VolumeSpace, std::chrono::steady_clock::time_point>> answered;  // last success
};

SpaceProber::SpaceProber(Query query, std::chrono::milliseconds late_ttl)
    : query_(std::move(query)), late_ttl_(late_ttl), state_(std::make_shared<State>()) {}

bool SpaceProber::pending(const std::string& mount_point) const {
  std::lock_guard<std::mutex> l(state_->mu);
  return state_->pending.count(mount_point) > 0;
}

std::vector<SpaceProbe> SpaceProber::probe(const std::vector<std::string>& mount_points,
                                           std::chrono::milliseconds timeout) {
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    SpaceProbe result;
  };
  std::vector<std::shared_ptr<Slot>> slots(mount_points.size());
  for (size_t i = 0; i < mount_points.size(); ++i) {
    {
      std::lock_guard<std::mutex> l(state_->mu);
      if (!state_->pending.insert(mount_points[i]).second) continue;  // still out: no new thread
    }
    auto slot = std::make_shared<Slot>();
    slots[i] = slot;
    detail::start_helper([slot, state = state_, query = query_, path = mount_points[i]] {
      SpaceProbe r;
      if (auto space = query(path)) {
        r.outcome = ProbeOutcome::kOk;
        r.space = *space;
      }
      {
        std::lock_guard<std::mutex> l(state->mu);
        state->pending.erase(path);
        if (r.outcome == ProbeOutcome::kOk) {
          state->answered[path] = {r.space, std::chrono::steady_clock::now()};
        } else {
          state->answered.erase(path);
        }
      }
      std::lock_guard<std::mutex> l(slot->mu);
      slot->result = r;
      slot->done = true;
      slot->cv.notify_all();
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<SpaceProbe> out(mount_points.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i]) {
      std::unique_lock<std::mutex> l(slots[i]->mu);
      if (slots[i]->cv.wait_until(l, deadline, [&] { return slots[i]->done; })) {
        out[i] = slots[i]->result;
        continue;
      }
    }
    out[i].outcome = ProbeOutcome::kTimedOut;
    std::lock_guard<std::mutex> l(state_->mu);
    auto late = state_->answered.find(mount_points[i]);
    if (late != state_->answered.end() && std::chrono::steady_clock::now() - late->second.second < late_ttl_) {
      out[i] = {ProbeOutcome::kOk, late->second.first};
    }
  }
  return out;
}

std::vector<SpaceProbe> probe_space(const std::vector<std::string>& mount_points, std::chrono::milliseconds timeout) {
  static SpaceProber prober(statvfs_space);  // one per process: it tracks helpers stuck in the kernel
  return prober.probe(mount_points, timeout);
}

Result<std::vector<ListedEntry>> list_folder(const std::string& path) {
  Fd dir;
  if (int err = open_directory(path, dir)) return error_from_errno(err, path);
  std::vector<ListedEntry> out;
  const int err = list_entries(dir, [&](const char* name, size_t len) {
    EntryStat st;
    if (stat_at(dir, name, st) != 0) return;
    out.push_back(
        {std::string(name, len), st.type == EntryType::kDirectory, st.type == EntryType::kSymlink, st.size_bytes});
  });
  if (err) return error_from_errno(err, path);
  return out;
}

Result<uint64_t> tree_size(const std::string& path, uint64_t max_entries) {
  EntryStat top;
  if (int err = stat_path(path, top)) return error_from_errno(err, path);
  if (top.type != EntryType::kDirectory) return top.type == EntryType::kRegular ? top.size_bytes : 0;
  // Depth first, each folder opened relative to its parent: a level holds its descriptor
  // and the names of its subfolders not walked yet, never a path, so a deep tree costs
  // linear memory and time.
  struct Level {
    Fd dir;
    std::vector<std::string> folders;
    size_t next = 0;
  };
  const size_t limit = folder_depth_limit();
  uint64_t total = 0;
  uint64_t seen = 0;
  std::vector<Level> stack;
  // Lists `dir` onto the stack: its files are counted, its subfolders kept for later.
  auto enter = [&](Fd dir) {
    Level level{std::move(dir), {}, 0};
    DirectoryReader reader(level.dir);
    for (;;) {
      const char* name = nullptr;
      size_t len = 0;
      bool done = false;
      if (reader.next(name, len, done) != 0 || done || ++seen > max_entries) break;
      EntryStat st;
      if (stat_at(level.dir, name, st) != 0 || st.device != top.device) continue;
      if (st.type == EntryType::kDirectory) {
        level.folders.emplace_back(name, len);
      } else if (st.type == EntryType::kRegular) {
        total += st.size_bytes;
      }
    }
    stack.push_back(std::move(level));
  };
  Fd root;
  if (open_directory(path, root) != 0) return total;
  enter(std::move(root));
  while (!stack.empty() && seen < max_entries) {
    Level& level = stack.back();
    if (level.next == level.folders.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = level.folders[level.next++];
    if (stack.size() >= limit) return Error::invalid(too_deep_text(path, stack.size()) + ".");
    Fd sub;
    if (open_directory_at(level.dir, name.c_str(), sub) != 0) continue;
    enter(std::move(sub));
  }
  return total;
}

}  // namespace varnolt::platform
