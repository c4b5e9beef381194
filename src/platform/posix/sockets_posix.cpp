/*
 * Finds which descriptor of this process is a given loopback TCP connection by listing
 * /proc/self/fd, caching port pair to descriptor under one mutex and checking every cached hit
 * again. Connections on a local port can be shut down from the same walk. An eventfd counter lets
 * one thread wake another that polls it together with a connection's hangup. The rest prepares
 * listening sockets and raises the soft descriptor limit.
 */
#include "platform/sockets.h"

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace varnolt::platform {

void prepare_listen_socket(int fd) {
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

bool set_listen_backlog(int fd, int backlog) { return ::listen(fd, backlog) == 0; }

namespace {

// The two ports of a loopback TCP socket, or nullopt for anything else.
std::optional<std::pair<int, int>> loopback_ports(int fd) {
  sockaddr_in mine{}, peer{};
  socklen_t n = sizeof mine;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &n) != 0 || mine.sin_family != AF_INET) {
    return std::nullopt;
  }
  n = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0 ||
      ntohl(peer.sin_addr.s_addr) != INADDR_LOOPBACK) {
    return std::nullopt;
  }
  return std::make_pair(static_cast<int>(ntohs(mine.sin_port)), static_cast<int>(ntohs(peer.sin_port)));
}

// (local port, remote port) → descriptor, from the last walk over the open descriptors.
// Streams opened in a burst share one walk; every hit is checked again before use.
std::mutex g_connections_mu;
std::map<std::pair<int, int>, int> g_connections;

// Calls `fn(fd, ports)` for every loopback TCP connection this process holds open.
template <typename Fn>
void for_each_loopback_connection(Fn&& fn) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    // Skips "." and "..". A descriptor closed between the listing and the check simply fails
    // loopback_ports.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = std::atoi(e->d_name);
    if (fd == own) continue;
    if (auto ports = loopback_ports(fd)) fn(fd, *ports);
  }
  ::closedir(dir);
}

}  // namespace

std::optional<int> find_loopback_connection(int local_port, int remote_port) {
  const auto key = std::make_pair(local_port, remote_port);
  std::lock_guard lock(g_connections_mu);
  // Round 0 looks in the cache and rechecks any hit, because the descriptor may have been closed
  // or reused; a stale entry is erased and the map is rebuilt from one fresh walk. Round 1 looks
  // once more and stops, so each call walks at most once.
  for (int round = 0; round < 2; ++round) {
    if (auto it = g_connections.find(key); it != g_connections.end()) {
      if (loopback_ports(it->second) == key) return it->second;
      g_connections.erase(it);
    }
    if (round == 1) break;
    g_connections.clear();
    for_each_loopback_connection([](int fd, std::pair<int, int> ports) { g_connections[ports] = fd; });
  }
  return std::nullopt;
}

void shut_down_connections(int local_port) {
  std::lock_guard lock(g_connections_mu);
  // Uses a fresh walk rather than the cache. shutdown ends both directions but leaves each
  // descriptor open for its owner to close.
  for_each_loopback_connection([local_port](int fd, std::pair<int, int> ports) {
    if (ports.first == local_port) ::shutdown(fd, SHUT_RDWR);
  });
}

bool peer_has_closed(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  // A zero timeout makes this a check that never waits; a failed poll counts as closed.
  if (::poll(&p, 1, 0) < 0) return true;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int make_wakeup() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void signal_wakeup(int wakeup) {
  uint64_t one = 1;
  (void)!::write(wakeup, &one, sizeof one);
}

void close_wakeup(int wakeup) {
  if (wakeup >= 0) ::close(wakeup);
}

WaitOutcome wait_wakeup_or_peer_close(int wakeup, int connection, int timeout_ms) {
  pollfd p[2] = {{wakeup, POLLIN, 0}, {connection, POLLRDHUP, 0}};
  int n = ::poll(p, 2, timeout_ms);
  // EINTR counts as woken so the caller checks its state again; any other poll failure counts as
  // the peer closing.
  if (n < 0) return errno == EINTR ? WaitOutcome::kWoken : WaitOutcome::kPeerClosed;
  // A hangup takes precedence over a pending wakeup when both are ready.
  if (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return WaitOutcome::kPeerClosed;
  if (p[0].revents & POLLIN) {
    uint64_t count = 0;
    (void)!::read(wakeup, &count, sizeof count);
    return WaitOutcome::kWoken;
  }
  return WaitOutcome::kTimedOut;
}

long raise_descriptor_limit(long cap) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
  // The target is the cap, or the hard limit when that is lower; the soft limit is never lowered.
  // For example, soft 1024, hard 4096 and cap 65536 give 4096, while soft 8192 and cap 4096 leave
  // 8192, which is returned.
  rlim_t want = lim.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(cap)
                                              : std::min(lim.rlim_max, static_cast<rlim_t>(cap));
  if (lim.rlim_cur < want) {
    lim.rlim_cur = want;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
  }
  return static_cast<long>(lim.rlim_cur);
}

}  // namespace varnolt::platform
