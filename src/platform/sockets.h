// The few socket calls the bridge makes beside its HTTP library: a deeper accept queue on
// the listening socket, finding the descriptor of one accepted loopback connection, and
// asking whether its peer has gone. Also the process's descriptor limit, which bounds how
// many connections can be held at once.
#pragma once

#include <optional>

namespace varnolt::platform {

// SO_REUSEADDR on a listening socket before it is bound (a restarted program may bind its
// port again at once).
void prepare_listen_socket(int fd);
// Sets the accept queue of a listening socket to `backlog` (calling listen() again on a
// listening socket only changes its queue).
bool set_listen_backlog(int fd, int backlog);
// The descriptor of this process's TCP connection between 127.0.0.1:local_port and the
// peer's remote_port, or nullopt.
std::optional<int> find_loopback_connection(int local_port, int remote_port);
// Shuts down (both ways) every accepted loopback connection of this process whose local
// port is `local_port`, so threads blocked on them wake at once (server shutdown).
void shut_down_connections(int local_port);
// True when the peer has closed its side (or the connection failed); never blocks.
bool peer_has_closed(int fd);

// A descriptor another thread can wake a waiter through (an eventfd). -1 on failure.
int make_wakeup();
void signal_wakeup(int wakeup);
void close_wakeup(int wakeup);
enum class WaitOutcome { kWoken, kPeerClosed, kTimedOut };
// Sleeps until `wakeup` is signalled (the signal is consumed), the peer of `connection`
// closes, or `timeout_ms` passes.
WaitOutcome wait_wakeup_or_peer_close(int wakeup, int connection, int timeout_ms);
// Raises the soft limit on open descriptors to the hard limit (at most `cap`); returns the
// soft limit now in force.
long raise_descriptor_limit(long cap);

}  // namespace varnolt::platform
