// The loopback HTTP face of the bridge: POST /api/invoke/<command>, GET /api/events (SSE),
// GET /api/download/<ticket> (downloads.h), and the embedded page. Gatekeeping, in order, for every request:
//  1. Host must be 127.0.0.1:PORT or localhost:PORT, and an Origin header, when present,
//     must be the page's own origin: else 403. No CORS header is ever sent.
//  2. /api/* needs the token (Bearer header for invoke, ?token= for events), compared in
//     constant time: else 401 "Unauthorized". A download carries its one-time ticket
//     instead (a link sends no header): unknown, used or expired tickets get 404.
//  3. Bodies over 16 MiB: 413, declared or chunked. A malformed or repeated-but-different
//     Content-Length: 400 at once. More connections than the bound: 503.
// Each connection has its own thread (started on demand); commands run on the
// dispatcher's executor and pool, so waiting connections never hold a command thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "bridge/downloads.h"
#include "bridge/event_hub.h"
#include "core/error.h"

namespace varnolt::bridge {

// Returns the bytes of an embedded asset ("/index.html", "/assets/x.js") or nullopt.
using AssetLookup = std::function<std::optional<std::string_view>(std::string_view path)>;

bool constant_time_equal(std::string_view a, std::string_view b);

class HttpServer {
 public:
  // `downloads` may be null (no download route answers then).
  HttpServer(const Dispatcher& dispatcher, EventHub& events, AssetLookup assets, std::string token,
             Downloads* downloads = nullptr);
  ~HttpServer();

  // Connections held at once before new requests are answered 503 (default 3500); set
  // before run().
  void set_max_connections(size_t n);
  // Binds 127.0.0.1:port (0 = any free port); returns the port bound.
  Result<int> bind(int port);
  // Serves until stop(); call after bind().
  void run();
  void stop();
  int port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace varnolt::bridge
