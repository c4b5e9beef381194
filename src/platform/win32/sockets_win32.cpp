// Windows side of sockets.h over Winsock. Socket handles travel as int: the kernel keeps
// handle values below 2^24 (they are sign-extendable 32-bit values), so the cast is exact.
// A wake-up is a loopback UDP socket connected to itself: signalling sends it one byte, so
// it can be polled together with a connection in one WSAPoll.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/sockets.h"

namespace varnolt::platform {

namespace {

SOCKET sock(int fd) { return static_cast<SOCKET>(static_cast<unsigned int>(fd)); }

// Winsock must be started once per process before any call; the HTTP library does it
// too, and WSAStartup counts.
void ensure_winsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

std::optional<std::pair<int, int>> loopback_ports(SOCKET s) {
  sockaddr_in mine{}, peer{};
  int n = sizeof mine;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&mine), &n) != 0 || mine.sin_family != AF_INET) return std::nullopt;
  n = sizeof peer;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &n) != 0 || ntohl(peer.sin_addr.s_addr) != INADDR_LOOPBACK) {
    return std::nullopt;
  }
  int type = 0;
  n = sizeof type;
  if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &n) != 0 || type != SOCK_STREAM) {
    return std::nullopt;
  }
  return std::make_pair(static_cast<int>(ntohs(mine.sin_port)), static_cast<int>(ntohs(peer.sin_port)));
}

// Handle values are multiples of 4; a process serving a window holds a few hundred.
constexpr unsigned kHandleScanEnd = 1u << 16;

template <typename Fn>
void for_each_loopback_connection(Fn&& fn) {
  ensure_winsock();
  for (unsigned h = 4; h < kHandleScanEnd; h += 4) {
    if (auto ports = loopback_ports(static_cast<SOCKET>(h))) fn(static_cast<int>(h), *ports);
  }
}

std::mutex g_connections_mu;
std::map<std::pair<int, int>, int> g_connections;

}  // namespace

void prepare_listen_socket(int fd) {
  // Windows' SO_REUSEADDR lets another program steal a bound port; the exclusive flag is
  // the safe counterpart, and a restarted program can bind again once the old socket closed.
  BOOL yes = TRUE;
  ::setsockopt(sock(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}

bool set_listen_backlog(int fd, int backlog) { return ::listen(sock(fd), backlog) == 0; }

std::optional<int> find_loopback_connection(int local_port, int remote_port) {
  const auto key = std::make_pair(local_port, remote_port);
  std::lock_guard lock(g_connections_mu);
  for (int round = 0; round < 2; ++round) {
    if (auto it = g_connections.find(key); it != g_connections.end()) {
      if (loopback_ports(sock(it->second)) == key) return it->second;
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
  for_each_loopback_connection([local_port](int fd, std::pair<int, int> ports) {
    if (ports.first == local_port) ::shutdown(sock(fd), SD_BOTH);
  });
}

namespace {

// Readable with nothing to read means the peer closed; data waiting means it is alive.
bool closed_after_poll(SOCKET s, short revents) {
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  if (!(revents & POLLRDNORM)) return false;
  char c;
  const int r = ::recv(s, &c, 1, MSG_PEEK);
  return r == 0 || (r < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK);
}

}  // namespace

bool peer_has_closed(int fd) {
  WSAPOLLFD p{sock(fd), POLLRDNORM, 0};
  if (::WSAPoll(&p, 1, 0) < 0) return true;
  return closed_after_poll(sock(fd), p.revents);
}

int make_wakeup() {
  ensure_winsock();
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int n = sizeof a;
  u_long nonblocking = 1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
    ::closesocket(s);
    return -1;
  }
  return static_cast<int>(s);
}

void signal_wakeup(int wakeup) {
  const char one = 1;
  ::send(sock(wakeup), &one, 1, 0);
}

void close_wakeup(int wakeup) {
  if (wakeup >= 0) ::closesocket(sock(wakeup));
}

WaitOutcome wait_wakeup_or_peer_close(int wakeup, int connection, int timeout_ms) {
  WSAPOLLFD p[2] = {{sock(wakeup), POLLRDNORM, 0}, {sock(connection), POLLRDNORM, 0}};
  const int n = ::WSAPoll(p, 2, timeout_ms);
  if (n < 0) return WaitOutcome::kPeerClosed;
  if (closed_after_poll(sock(connection), p[1].revents)) return WaitOutcome::kPeerClosed;
  if (p[0].revents & POLLRDNORM) {
    char drain[64];
    while (::recv(sock(wakeup), drain, sizeof drain, 0) > 0) {
    }
    return WaitOutcome::kWoken;
  }
  return WaitOutcome::kTimedOut;
}

// Windows has no per-process descriptor limit to raise (handles run into the millions).
long raise_descriptor_limit(long cap) { return cap; }

}  // namespace varnolt::platform
