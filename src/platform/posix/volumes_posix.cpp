// Linux side of volumes.h. Free space comes from statvfs on helper threads: a statvfs on a
// dead network mount can sleep in the kernel for minutes and cannot be interrupted, so the
// caller waits on a deadline instead and the helper is left to finish by itself.
//
// Invariants:
//  1. A helper thread touches nothing but the shared state it holds by shared_ptr, so it
//     may outlive the call (and the caller's stack) safely; that is why it is detached:
//     joining a thread stuck in an uninterruptible system call would hang shutdown.
//  2. At most one helper per mount point is outstanding at any time: a mount whose previous
//     probe has not come back answers "timed out" (or its recent late answer) at once.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "platform/fs.h"
#include "platform/platform.h"
#include "platform/volumes.h"

namespace varnolt::platform {

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "\x20"-style escapes of udev's by-label names.
std::string unescape_udev(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

namespace detail {
void start_helper(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }
}  // namespace detail

std::string read_mount_table() { return slurp("/proc/self/mountinfo"); }
std::string read_swap_table() { return slurp("/proc/swaps"); }

std::vector<std::string> snapshot_folders(const std::string& mount_point) {
  return {join_path(mount_point, ".snapshots"), join_path(mount_point, "timeshift"),
          join_path(mount_point, "timeshift-btrfs")};
}

std::string canonical_device(const std::string& device) {
  char buf[PATH_MAX];
  if (::realpath(device.c_str(), buf)) return buf;
  return device;
}

std::map<std::string, std::string> disk_labels() {
  std::map<std::string, std::string> out;
  const std::string dir = "/dev/disk/by-label";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    out[canonical_device(dir + "/" + e->d_name)] = unescape_udev(e->d_name);
  }
  ::closedir(d);
  return out;
}

bool block_device_removable(uint32_t major, uint32_t minor) {
  const std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  for (const std::string& p : {base + "/removable", base + "/../removable"}) {
    std::string v = slurp(p.c_str());
    if (!v.empty()) return v[0] == '1';
  }
  return false;
}

std::optional<VolumeSpace> statvfs_space(const std::string& mount_point) {
  struct statvfs v{};
  if (::statvfs(mount_point.c_str(), &v) != 0) return std::nullopt;
  const uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
  VolumeSpace s;
  s.total_bytes = static_cast<uint64_t>(v.f_blocks) * unit;
  s.free_bytes = static_cast<uint64_t>(v.f_bfree) * unit;
  s.read_only = (v.f_flag & ST_RDONLY) != 0;
  return s;
}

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
  DirectoryReader reader(dir);
  std::vector<ListedEntry> out;
  for (;;) {
    const char* name = nullptr;
    size_t len = 0;
    bool done = false;
    if (int err = reader.next(name, len, done)) return error_from_errno(err, path);
    if (done) break;
    EntryStat st;
    if (stat_at(dir, name, st) != 0) continue;
    out.push_back({std::string(name, len), st.type == EntryType::kDirectory, st.type == EntryType::kSymlink,
                   st.size_bytes});
  }
  return out;
}

Result<uint64_t> tree_size(const std::string& path, uint64_t max_entries) {
  EntryStat top;
  if (int err = stat_path(path, top)) return error_from_errno(err, path);
  if (top.type != EntryType::kDirectory) return top.type == EntryType::kRegular ? top.size_bytes : 0;
  uint64_t total = 0;
  uint64_t seen = 0;
  std::vector<std::string> stack{path};
  while (!stack.empty() && seen < max_entries) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    Fd dir;
    if (open_directory(folder, dir) != 0) continue;
    DirectoryReader reader(dir);
    for (;;) {
      const char* name = nullptr;
      size_t len = 0;
      bool done = false;
      if (reader.next(name, len, done) != 0 || done || ++seen > max_entries) break;
      EntryStat st;
      if (stat_at(dir, name, st) != 0 || st.device != top.device) continue;
      if (st.type == EntryType::kDirectory) {
        stack.push_back(folder + "/" + std::string(name, len));
      } else if (st.type == EntryType::kRegular) {
        total += st.size_bytes;
      }
    }
  }
  return total;
}

}  // namespace varnolt::platform
