#include "bridge/http_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/sockets.h"

namespace varnolt::bridge {

namespace {

constexpr size_t kMaxBodyBytes = 16u * 1024u * 1024u;
constexpr auto kKeepAliveComment = std::chrono::seconds(15);
// Connections held at once. Every local process shares the one loopback address, so this
// is the bound "per client" too; past it a connection is answered 503 and closed.
constexpr size_t kDefaultMaxConnections = 3500;
// Connection threads beyond the bound, so the refusals are answered too.
constexpr size_t kRefusalThreads = 256;
constexpr int kListenBacklog = 4096;
// An idle keep-alive connection is closed after this long without a request.
constexpr time_t kKeepAliveSeconds = 5;
constexpr size_t kKeepAliveRequests = 1000;

constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'";

std::string_view mime_type(std::string_view path) {
  auto ends = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".json")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

// An event stream's wake-up descriptor, closed with the last holder.
struct Wakeup {
  int fd = platform::make_wakeup();
  ~Wakeup() { platform::close_wakeup(fd); }
};

void answer(httplib::Response& res, int status, const char* json_text) {
  res.status = status;
  res.set_content(json_text, "application/json");
}

// Says the connection ends after this answer. The library may still read what follows
// as a next request; that fails its request-line check (400/414) and closes then, so the
// unread rest of a refused body is bounded by that check, never buffered.
void close_after(httplib::Response& res) { res.set_header("Connection", "close"); }

// The request's Content-Length headers: absent, or all the same run of at most 19 digits.
// Anything else (two different values, a sign, 20 digits or more) is refused at once.
bool content_length_is_sound(const httplib::Request& req) {
  auto range = req.headers.equal_range("Content-Length");
  std::string first;
  for (auto it = range.first; it != range.second; ++it) {
    const std::string& v = it->second;
    if (v.empty() || v.size() > 19) return false;
    for (char c : v) {
      if (c < '0' || c > '9') return false;
    }
    if (it != range.first && v != first) return false;
    first = v;
  }
  return range.first == range.second || !req.has_header("Transfer-Encoding");
}

// One thread per connection, started on demand and kept a while for the next one. A
// thread that waits (a slow client, an idle keep-alive, an event stream) then holds only
// itself: commands run on the dispatcher's executor and worker pool, never here.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  ConnectionThreads(std::atomic<size_t>& busy, size_t max_threads) : busy_(busy), max_threads_(max_threads) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(fn));
      // A waiting thread takes one job each; more jobs than waiting threads need a new one.
      if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
        threads_.emplace_back();
        auto it = std::prev(threads_.end());
        *it = std::thread([this, it] { work(it); });
      } else {
        cv_.notify_one();
      }
      done.swap(retired_);
    }
    for (auto& t : done) t.join();
  }

  void shutdown() override {
    std::list<std::thread> all;
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      all.swap(threads_);
      done.swap(retired_);
    }
    cv_.notify_all();
    for (auto& t : all) t.join();
    for (auto& t : done) t.join();
  }

 private:
  static constexpr auto kSpareFor = std::chrono::seconds(10);

  void work(std::list<std::thread>::iterator self) {
    platform::ensure_alternate_signal_stack();
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      bool woke = cv_.wait_for(lock, kSpareFor, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (stopping_ && jobs_.empty()) return;
      if (!woke) {
        // Unused for a while: leave, handing this thread's handle to the next enqueue to join.
        retired_.push_back(std::move(*self));
        threads_.erase(self);
        return;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      busy_.fetch_add(1);
      job();
      busy_.fetch_sub(1);
      lock.lock();
    }
  }

  std::atomic<size_t>& busy_;
  const size_t max_threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> threads_;
  std::vector<std::thread> retired_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

bool constant_time_equal(std::string_view a, std::string_view b) {
  // The length of the token is not secret; its bytes are.
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

struct HttpServer::Impl {
  httplib::Server server;
  std::atomic<size_t> connections{0};
  size_t max_connections = kDefaultMaxConnections;
  int listen_fd = -1;
};

HttpServer::HttpServer(const Dispatcher& dispatcher, EventHub& events, AssetLookup assets, std::string token,
                       Downloads* downloads)
    : impl_(std::make_unique<Impl>()) {
  auto& svr = impl_->server;
  svr.set_payload_max_length(kMaxBodyBytes);
  svr.new_task_queue = [impl = impl_.get()] {
    return new ConnectionThreads(impl->connections, impl->max_connections + kRefusalThreads);
  };
  svr.set_keep_alive_timeout(kKeepAliveSeconds);
  svr.set_keep_alive_max_count(kKeepAliveRequests);
  svr.set_socket_options([impl = impl_.get()](int fd) {
    platform::prepare_listen_socket(fd);
    impl->listen_fd = fd;
  });

  svr.set_pre_routing_handler([this, token](const httplib::Request& req, httplib::Response& res) {
    if (impl_->connections.load() > impl_->max_connections) {
      close_after(res);
      answer(res, 503, "\"Too many connections to Varnolt are open; close some and try again.\"");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!content_length_is_sound(req)) {
      close_after(res);
      answer(res, 400, "\"Bad request: malformed Content-Length.\"");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Nothing is compressed on loopback: brotli at the library's quality takes minutes on
    // a large tree answer, and the bytes never cross a network. The request object is the
    // server's own mutable one; only this header is dropped.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    std::string host = req.get_header_value("Host");
    std::string port = std::to_string(port_);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      res.status = 403;
      res.set_content("\"Forbidden\"", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
      std::string origin = req.get_header_value("Origin");
      if (origin != "http://" + host) {
        res.status = 403;
        res.set_content("\"Forbidden\"", "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (req.path.rfind("/api/", 0) == 0 && req.path.rfind("/api/download/", 0) != 0) {
      std::string given;
      if (req.path == "/api/events") {
        given = req.get_param_value("token");
      } else {
        std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) == 0) given = auth.substr(7);
      }
      if (given.empty() || !constant_time_equal(given, token)) {
        res.status = 401;
        res.set_content("\"Unauthorized\"", "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Any name reaches the dispatcher, so a malformed one gets the same not-found answer.
  svr.Post(R"(/api/invoke/(.*))",
           [&dispatcher](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& read_body) {
             // The body is read here, not by the library, so the size bound holds for a
             // chunked body too (the library bounds only a declared length).
             std::string body;
             bool too_large = false;
             bool complete = read_body([&](const char* data, size_t n) {
               if (n > kMaxBodyBytes - body.size()) {
                 too_large = true;
                 return false;
               }
               body.append(data, n);
               return true;
             });
             if (too_large || res.status == 413) {
               close_after(res);
               answer(res, 413, "\"Payload Too Large\"");
               return;
             }
             if (!complete) {
               close_after(res);
               answer(res, 400, "\"Bad request: the body could not be read.\"");
               return;
             }
             Reply reply = dispatcher.invoke(req.matches[1].str(), body);
             res.status = reply.ok ? 200 : 400;
             res.set_header("Cache-Control", "no-store");
             res.body = std::move(reply.json);  // large tree answers are not copied
             res.set_header("Content-Type", "application/json");
           });

  svr.Get("/api/events", [&events](const httplib::Request& req, httplib::Response& res) {
    auto sub = events.subscribe();
    // The stream's thread sleeps on its socket and a wake-up the hub signals, so a reader
    // that went away is let go at once, not at the next failed write.
    std::optional<int> fd = platform::find_loopback_connection(req.local_port, req.remote_port);
    auto wakeup = std::make_shared<Wakeup>();
    if (fd && wakeup->fd >= 0) sub->set_notifier([wakeup] { platform::signal_wakeup(wakeup->fd); });
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub, fd, wakeup](size_t, httplib::DataSink& sink) {
          if (!sink.is_writable()) return false;
          const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveComment);
          std::optional<std::string> frame;
          if (!fd || wakeup->fd < 0) {
            frame = sub->next(quiet);
          } else {
            auto until = std::chrono::steady_clock::now() + quiet;
            while (!(frame = sub->next(std::chrono::milliseconds(0))) && !sub->closed()) {
              auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
              if (left.count() <= 0) break;
              auto outcome = platform::wait_wakeup_or_peer_close(wakeup->fd, *fd, static_cast<int>(left.count()));
              if (outcome == platform::WaitOutcome::kPeerClosed) return false;
            }
          }
          if (sub->closed()) return false;
          std::string out = frame ? *frame : std::string(": keep-alive\n\n");
          return sink.write(out.data(), out.size());
        },
        [&events, sub](bool) {
          sub->set_notifier(nullptr);
          events.unsubscribe(sub);
        });
  });

  svr.Get(R"(/api/download/(.*))", [downloads](const httplib::Request& req, httplib::Response& res) {
    std::optional<Download> d;
    if (downloads) d = downloads->take(req.matches[1].str());
    if (!d) {
      answer(res, 404, "\"This download link has expired or was already used; export again.\"");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Disposition", "attachment");
    auto writer = std::make_shared<DownloadWriter>(std::move(d->writer));
    res.set_chunked_content_provider(d->content_type, [writer](size_t, httplib::DataSink& sink) {
      // The whole download is written in this one call; a failure part way ends the
      // chunked stream without its last chunk, so the browser marks the file failed.
      const Status written = (*writer)(
          [&sink](std::string_view block) { return sink.is_writable() && sink.write(block.data(), block.size()); });
      if (!written.ok()) return false;
      sink.done();
      return true;
    });
  });

  svr.Get(R"(/.*)", [assets](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path == "/" ? "/index.html" : req.path;
    auto data = assets ? assets(path) : std::nullopt;
    if (!data) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::string(*data), std::string(mime_type(path)));
  });
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::set_max_connections(size_t n) { impl_->max_connections = n; }

Result<int> HttpServer::bind(int port) {
  auto& svr = impl_->server;
  int bound = port == 0 ? svr.bind_to_any_port("127.0.0.1") : (svr.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    return Error::io("127.0.0.1:" + std::to_string(port), "The loopback port could not be bound.");
  }
  // The library's accept queue holds only a handful; a burst of connections (a page with
  // many requests, a reload storm) must wait in the kernel, not be refused.
  if (impl_->listen_fd >= 0) platform::set_listen_backlog(impl_->listen_fd, kListenBacklog);
  port_ = bound;
  return bound;
}

void HttpServer::run() { impl_->server.listen_after_bind(); }

void HttpServer::stop() {
  if (!impl_) return;
  impl_->server.stop();
  // Connection threads blocked on a client (a slow one, an idle keep-alive) would hold up
  // the join of run(); ending their connections wakes them at once.
  if (port_ > 0) platform::shut_down_connections(port_);
}

}  // namespace varnolt::bridge
