// Linux side of volumes.h. Free space comes from statvfs on helper threads: a statvfs on a
// dead network mount can sleep in the kernel for minutes and cannot be interrupted, so the
// caller waits on a deadline instead and the helper is left to finish by itself.
//
// Invariants:
//  1. A helper thread touches nothing but the shared state it holds by shared_ptr, so it
//     may outlive the call (and the caller's stack) safely; that is why it is detached:
//     joining a thread stuck in an uninterruptible system call would hang shutdown.
//  2. At most one helper per mount point is stuck at any time (g_stuck below): a mount
//     whose previous probe has not come back answers "timed out" without a new thread.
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

struct Stuck {
  std::mutex mu;
  std::set<std::string> mounts;
};
Stuck& g_stuck() {
  static Stuck s;  // process-wide by nature: it tracks threads stuck in the kernel
  return s;
}

}  // namespace

namespace detail {
void start_helper(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }
}  // namespace detail

std::string read_mount_table() { return slurp("/proc/self/mountinfo"); }
std::string read_swap_table() { return slurp("/proc/swaps"); }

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

std::vector<SpaceProbe> probe_space(const std::vector<std::string>& mount_points, std::chrono::milliseconds timeout) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    SpaceProbe result;
  };
  std::vector<std::shared_ptr<Shared>> slots(mount_points.size());
  for (size_t i = 0; i < mount_points.size(); ++i) {
    {
      std::lock_guard<std::mutex> l(g_stuck().mu);
      if (!g_stuck().mounts.insert(mount_points[i]).second) continue;  // still stuck: no new thread
    }
    auto shared = std::make_shared<Shared>();
    slots[i] = shared;
    detail::start_helper([shared, path = mount_points[i]] {
      struct statvfs v{};
      SpaceProbe r;
      if (::statvfs(path.c_str(), &v) == 0) {
        r.outcome = ProbeOutcome::kOk;
        const uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
        r.space.total_bytes = static_cast<uint64_t>(v.f_blocks) * unit;
        r.space.free_bytes = static_cast<uint64_t>(v.f_bfree) * unit;
        r.space.read_only = (v.f_flag & ST_RDONLY) != 0;
      }
      {
        std::lock_guard<std::mutex> l(g_stuck().mu);
        g_stuck().mounts.erase(path);
      }
      std::lock_guard<std::mutex> l(shared->mu);
      shared->result = r;
      shared->done = true;
      shared->cv.notify_all();
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<SpaceProbe> out(mount_points.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) {
      out[i].outcome = ProbeOutcome::kTimedOut;
      continue;
    }
    std::unique_lock<std::mutex> l(slots[i]->mu);
    if (slots[i]->cv.wait_until(l, deadline, [&] { return slots[i]->done; })) {
      out[i] = slots[i]->result;
    } else {
      out[i].outcome = ProbeOutcome::kTimedOut;
    }
  }
  return out;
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
