#include "bridge/http_server.h"

#include <httplib.h>

#include <chrono>

namespace varnolt::bridge {

namespace {

constexpr size_t kMaxBodyBytes = 16u * 1024u * 1024u;
constexpr auto kKeepAliveComment = std::chrono::seconds(15);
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
};

HttpServer::HttpServer(const Dispatcher& dispatcher, EventHub& events, AssetLookup assets,
                       std::string token)
    : impl_(std::make_unique<Impl>()) {
  auto& svr = impl_->server;
  svr.set_payload_max_length(kMaxBodyBytes);
  // Background commands and event streams each hold a connection thread while they wait.
  svr.new_task_queue = [] { return new httplib::ThreadPool(32); };

  svr.set_pre_routing_handler([this, token](const httplib::Request& req, httplib::Response& res) {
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
    if (req.path.rfind("/api/", 0) == 0) {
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
           [&dispatcher](const httplib::Request& req, httplib::Response& res) {
             Reply reply = dispatcher.invoke(req.matches[1].str(), req.body);
             res.status = reply.ok ? 200 : 400;
             res.set_header("Cache-Control", "no-store");
             res.body = std::move(reply.json);  // large tree answers are not copied
             res.set_header("Content-Type", "application/json");
           });

  svr.Get("/api/events", [&events](const httplib::Request&, httplib::Response& res) {
    auto sub = events.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub](size_t, httplib::DataSink& sink) {
          if (!sink.is_writable()) return false;
          auto frame = sub->next(std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveComment));
          if (sub->closed()) return false;
          std::string out = frame ? *frame : std::string(": keep-alive\n\n");
          return sink.write(out.data(), out.size());
        },
        [&events, sub](bool) { events.unsubscribe(sub); });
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

Result<int> HttpServer::bind(int port) {
  auto& svr = impl_->server;
  int bound = port == 0 ? svr.bind_to_any_port("127.0.0.1") : (svr.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    return Error::io("127.0.0.1:" + std::to_string(port), "The loopback port could not be bound.");
  }
  port_ = bound;
  return bound;
}

void HttpServer::run() { impl_->server.listen_after_bind(); }

void HttpServer::stop() {
  if (impl_) impl_->server.stop();
}

}  // namespace varnolt::bridge
