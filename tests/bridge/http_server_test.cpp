/*
 * Runs an HttpServer on a loopback port chosen by bind(0) and talks to it through an httplib
 * client or raw sockets. The server is fed by a Dispatcher with one echo command, an EventHub, a
 * page lookup, a bearer token and a Downloads store. SetUp binds, starts run() on its own thread
 * and polls until the server answers; TearDown closes the hub, stops the server and joins that
 * thread. Raw exchanges let tests send bytes a well-formed client would not, such as conflicting
 * Content-Length headers or half a request. The tests cover the token check, the Host and Origin
 * gate, size and nesting limits, surrogate escapes, chunked bodies, one-shot download tickets,
 * event streams, stopping, the connection bound, compression and page headers.
 */
#include "bridge/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "bridge/json_writer.h"

namespace varnolt::bridge {
namespace {

// Authorized requests send this as their bearer token; the server is constructed with the same
// value.
constexpr const char* kToken = "test-token-123";

// Sends `request` as raw bytes and returns everything the server answers until it closes
// the connection, or until `wait` passes without a byte (then what arrived so far).
std::string raw_exchange(int port, const std::string& request,
                         std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect returns a fixed text, so a caller's status comparison fails visibly rather
  // than the test crashing.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL keeps a send on a closed connection from raising SIGPIPE, which would end the
    // test process; the error return then stops sending.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before the whole body is sent
    sent += static_cast<size_t>(n);
  }
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  // Reads until the peer closes (recv returns 0), recv fails, or wait milliseconds pass with
  // nothing readable.
  while (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Gives the text up to the first CRLF, or the whole response if there is none.
std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }
// The body of the first answer in `response` (by its Content-Length).
std::string body_of(const std::string& response) {
  size_t at = response.find("\r\n\r\n");
  size_t length = response.find("Content-Length: ");
  // Returns empty when there is no header end, or when the first Content-Length comes after it.
  if (at == std::string::npos || length == std::string::npos || length > at) return {};
  // 16 is the length of "Content-Length: ". stoul reads the digits and stops at the CRLF, and
  // substr clamps the count to what actually arrived.
  return response.substr(at + 4, std::stoul(response.substr(length + 16)));
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.add("echo", Mode::kInline, [](const Args& a) -> Result<std::string> {
      VARNOLT_ASSIGN(auto s, a.string("text"));
      return JsonWriter::quoted(s);
    });
    // The lookup knows only /index.html; the page test gets that text from a request for /, so the
    // server maps / onto it.
    server_ = std::make_unique<HttpServer>(
        dispatcher_, hub_,
        [](std::string_view p) -> std::optional<std::string_view> {
          if (p == "/index.html") return std::string_view("<html>page</html>");
          return std::nullopt;
        },
        kToken, &downloads_);
    // Port 0 lets the system pick a free port, which bind returns.
    auto port = server_->bind(0);
    ASSERT_TRUE(port.ok());
    port_ = *port;
    thread_ = std::thread([this] { server_->run(); });
    httplib::Client probe("127.0.0.1", port_);
    // Up to 200 tries 5 ms apart, about one second, until any answer comes back from the running
    // server.
    for (int i = 0; i < 200 && !probe.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    // thread_ must be joined here, because destroying a std::thread that is still joinable
    // terminates the program.
    hub_.close();
    server_->stop();
    thread_.join();
  }
  httplib::Headers auth(std::string token = kToken) {
    return {{"Authorization", "Bearer " + token}};
  }

  CommandTable table_;
  // nullptr stands where the dispatcher test passes a failure callback.
  TaskPool executor_{1, nullptr};
  TaskPool workers_{2, nullptr};
  Dispatcher dispatcher_{table_, executor_, workers_};
  EventHub hub_;
  Downloads downloads_;
  // Declared after dispatcher_, hub_ and downloads_, so the server is destroyed before the objects
  // it was given.
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(HttpServerTest, InvokeAnswersResultOrErrorTextAndGatesTheToken) {
  httplib::Client c("127.0.0.1", port_);
  auto ok = c.Post("/api/invoke/echo", auth(), R"({"text":"hi"})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "\"hi\"");
  // A same-origin answer carries no CORS allow header.
  EXPECT_FALSE(ok->has_header("Access-Control-Allow-Origin"));

  // An empty body reaches the handler as an object without text, so the answer is the missing-key
  // text with status 400.
  auto missing = c.Post("/api/invoke/echo", auth(), "", "application/json");
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, R"("command echo missing required key text")");

  auto unknown = c.Post("/api/invoke/nope", auth(), "{}", "application/json");
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, R"("Command nope not found")");
  // A name outside the command alphabet gets the same answer, not an empty 404.
  for (const std::string& name : {std::string("bad.name"), std::string("a-b"), std::string("x/y")}) {
    auto odd = c.Post("/api/invoke/" + name, auth(), "{}", "application/json");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->status, 400);
    EXPECT_EQ(odd->body, "\"Command " + name + " not found\"");
  }

  // A wrong token, the right token with one extra character, and an empty token each get 401 with
  // the same body.
  for (const std::string& bad : {std::string("wrong"), std::string(kToken) + "x", std::string()}) {
    auto r = c.Post("/api/invoke/echo", auth(bad), R"({"text":"hi"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->body, "\"Unauthorized\"");
  }
  // The event stream takes its token from the query string, not from a header.
  auto events = c.Get("/api/events?token=wrong");
  EXPECT_EQ(events->status, 401);
}

TEST_F(HttpServerTest, ADownloadTicketStreamsOnceWithoutTheTokenAndOnlyToThePage) {
  auto ticket = downloads_.offer({"text/csv; charset=utf-8", [](const auto& write) -> Status {
                                    for (int i = 0; i < 3; ++i) {
                                      if (!write("\"row\"," + std::to_string(i) + "\n")) return Error::io("", "gone");
                                    }
                                    return {};
                                  }});
  ASSERT_TRUE(ticket.ok());
  // The ticket is 32 characters long, and a second offer gets a different one.
  EXPECT_EQ(ticket->size(), 32u);
  auto other = downloads_.offer({"text/plain", [](const auto&) -> Status { return {}; }});
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*other, *ticket);

  httplib::Client c("127.0.0.1", port_);
  const std::string url = "/api/download/" + *ticket;
  // The gate before the route still holds; a refused request does not use the ticket up.
  auto foreign = c.Get(url, {{"Host", "evil.example:" + std::to_string(port_)}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);

  auto got = c.Get(url);  // a link carries no Authorization header
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  // The writer callback's three rows arrive in order as the body, under the offered content type.
  EXPECT_EQ(got->body, "\"row\",0\n\"row\",1\n\"row\",2\n");
  EXPECT_EQ(got->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(got->get_header_value("Content-Disposition"), "attachment");

  // A used ticket, a well-formed but never-offered ticket and an empty one each get the same 404
  // text.
  for (const std::string& again :
       {url, std::string("/api/download/0123456789abcdef0123456789abcdef"), std::string("/api/download/")}) {
    auto r = c.Get(again);
    ASSERT_TRUE(r) << again;
    EXPECT_EQ(r->status, 404) << again;
    EXPECT_EQ(r->body, "\"This download link has expired or was already used; export again.\"");
  }
  // Other /api/ routes still need the token.
  auto events = c.Get("/api/events");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 401);
}

TEST_F(HttpServerTest, ForeignHostOrOriginIsForbiddenAndHugeBodiesRefused) {
  httplib::Client c("127.0.0.1", port_);
  httplib::Headers foreign_host = auth();
  foreign_host.emplace("Host", "evil.example:" + std::to_string(port_));
  auto r1 = c.Post("/api/invoke/echo", foreign_host, R"({"text":"hi"})", "application/json");
  // A Host naming another site is refused with 403 even when the token is valid.
  EXPECT_EQ(r1->status, 403);

  httplib::Headers foreign_origin = auth();
  foreign_origin.emplace("Origin", "http://evil.example");
  auto r2 = c.Post("/api/invoke/echo", foreign_origin, R"({"text":"hi"})", "application/json");
  EXPECT_EQ(r2->status, 403);

  httplib::Headers own_origin = auth();
  // An Origin naming the server's own loopback address and port is accepted.
  own_origin.emplace("Origin", "http://127.0.0.1:" + std::to_string(port_));
  auto r3 = c.Post("/api/invoke/echo", own_origin, R"({"text":"hi"})", "application/json");
  EXPECT_EQ(r3->status, 200);

  // 16 MiB plus one byte is answered with 413.
  std::string huge(16u * 1024u * 1024u + 1, ' ');
  auto r4 = c.Post("/api/invoke/echo", auth(), huge, "application/json");
  ASSERT_TRUE(r4);
  EXPECT_EQ(r4->status, 413);
}

TEST_F(HttpServerTest, OverDeepBodiesAreRefusedAndTheServerKeepsAnswering) {
  httplib::Client c("127.0.0.1", port_);
  // The outer object takes 8 bytes, then each {"a": adds one level in 5 bytes. Level 129 is
  // reached by the 128th inner brace, at byte 8 + 5 * 127 = 643.
  std::string deep_object = R"({"text":)";
  for (int i = 0; i < 60000; ++i) deep_object += R"({"a":)";
  deep_object += "1" + std::string(60000, '}') + "}";
  // With one [ per byte, level 129 is first reached at byte 128. The third body nests nothing,
  // because its brackets sit inside a string and are echoed back.
  struct Case { std::string body; std::string text; } cases[] = {
      {std::string(200000, '['),
       R"("Invalid argument: The arguments of command echo are nested more than 128 levels deep (at byte 128).")"},
      {deep_object,
       R"("Invalid argument: The arguments of command echo are nested more than 128 levels deep (at byte 643).")"},
      {R"({"text":")" + std::string(50000, '[') + R"("})", R"(")" + std::string(50000, '[') + R"(")"},
  };
  for (const auto& k : cases) {
    auto r = c.Post("/api/invoke/echo", auth(), k.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, k.text);
  }
  // Exactly at the limit the document is read and decoded as usual.
  std::string at_limit = R"({"text":)" + std::string(127, '[') + std::string(127, ']') + "}";
  auto r = c.Post("/api/invoke/echo", auth(), at_limit, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"("Invalid argument: invalid args `text` for command `echo`: invalid type: sequence, expected a string")");
}

TEST_F(HttpServerTest, LoneSurrogateEscapesAreRefused) {
  httplib::Client c("127.0.0.1", port_);
  // The three bodies are a lone low escape, a lone high escape at the end of the string, and a
  // high escape followed by one that is not a low escape.
  for (const char* body : {R"({"text":"a\udc00"})", R"({"text":"\ud800"})", R"({"text":"\ud800\u0041"})"}) {
    auto r = c.Post("/api/invoke/echo", auth(), body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << body;
    EXPECT_NE(r->body.find("Invalid argument: The arguments of command echo are holding a lone surrogate escape"),
              std::string::npos)
        << r->body;
  }
  // A proper high-low pair decodes to one 4-byte UTF-8 sequence.
  auto pair = c.Post("/api/invoke/echo", auth(), R"({"text":"\ud83d\ude00"})", "application/json");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->body, "\"\xF0\x9F\x98\x80\"");
}

TEST_F(HttpServerTest, MalformedContentLengthIsRefusedAtOnce) {
  const std::string head = "POST /api/invoke/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nAuthorization: Bearer " + kToken + "\r\n";
  const std::string body = R"({"text":"hi"})";
  // Refused: conflicting lengths, a signed length, 2^64 + 13 (which would wrap to 13 in 64 bits),
  // and a length beside chunked encoding. Two equal lengths are accepted.
  struct Case { std::string headers; const char* status; } cases[] = {
      {"Content-Length: 13\r\nContent-Length: 14\r\n", "HTTP/1.1 400 Bad Request"},
      {"Content-Length: -13\r\n", "HTTP/1.1 400 Bad Request"},
      {"Content-Length: +13\r\n", "HTTP/1.1 400 Bad Request"},
      {"Content-Length: 18446744073709551629\r\n", "HTTP/1.1 400 Bad Request"},
      {"Content-Length: 13\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 400 Bad Request"},
      {"Content-Length: 13\r\nContent-Length: 13\r\n", "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    std::string response = raw_exchange(port_, head + c.headers + "Connection: close\r\n\r\n" + body);
    EXPECT_EQ(status_line(response), c.status) << c.headers;
    if (std::string(c.status).find("400") != std::string::npos) {
      EXPECT_EQ(body_of(response), R"("Bad request: malformed Content-Length.")") << c.headers;
    }
  }
}

TEST_F(HttpServerTest, ChunkedBodiesObeyTheSizeLimit) {
  const std::string head = "POST /api/invoke/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nAuthorization: Bearer " + kToken + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Hex chunk sizes 5 and 8 rebuild the 13-byte body {"text":"hi"}.
  std::string small = head + "5\r\n{\"tex\r\n8\r\nt\":\"hi\"}\r\n0\r\n\r\n";
  std::string ok = raw_exchange(port_, small);
  EXPECT_EQ(status_line(ok), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(ok), "\"hi\"");

  std::string chunk(1024 * 1024, ' ');
  std::string huge = head;
  // Hex 100000 is 1048576, so each chunk is 1 MiB; 17 chunks make 17 MiB, past the 16 MiB limit
  // tested above with a plain body.
  for (int i = 0; i < 17; ++i) huge += "100000\r\n" + chunk + "\r\n";
  huge += "0\r\n\r\n";
  std::string refused = raw_exchange(port_, huge);
  EXPECT_EQ(status_line(refused), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(body_of(refused), "\"Payload Too Large\"");
}

TEST_F(HttpServerTest, AClosedEventStreamIsLetGoAtOnce) {
  // Polls a condition for up to 5 seconds and returns its last value.
  auto wait_for = [](auto condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return condition();
  };
  httplib::Client c("127.0.0.1", port_);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    // Blocks reading the stream and returns once c.stop() closes the client's connection.
    c.Get("/api/events?token=" + std::string(kToken), [&](const char*, size_t) { return !stop.load(); });
  });
  // Waits until the server has registered this stream with the hub.
  ASSERT_TRUE(wait_for([&] { return hub_.subscriber_count() == 1; }));
  // The stream is quiet (no event, the keep-alive comment 15 s away) when its reader goes.
  c.stop();
  reader.join();
  // The subscriber count must drop back to 0 within 5 seconds.
  EXPECT_TRUE(wait_for([&] { return hub_.subscriber_count() == 0; }));
  // Commands are answered while streams are open.
  httplib::Client other("127.0.0.1", port_);
  auto r = other.Post("/api/invoke/echo", auth(), R"({"text":"still here"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(HttpServerTest, StoppingEndsConnectionsThatAreStillBeingRead) {
  // A second server on its own port, with no page lookup and no Downloads pointer.
  HttpServer other(dispatcher_, hub_, nullptr, kToken);
  auto port = other.bind(0);
  ASSERT_TRUE(port.ok());
  std::promise<void> finished;
  std::thread t([&] {
    other.run();
    finished.set_value();
  });
  // A client that sent half its headers and then nothing: the library would wait out its
  // read time-out on it, and an idle keep-alive client after an answer likewise.
  std::thread slow([&] { raw_exchange(*port, "POST /api/invoke/echo HTTP/1.1\r\nHost: 127.0.0.1:", std::chrono::milliseconds(20000)); });
  // A keep-alive client that got its answer and stays connected.
  httplib::Client idle("127.0.0.1", *port);
  idle.set_keep_alive(true);
  ASSERT_TRUE(idle.Post("/api/invoke/echo", auth(), R"({"text":"x"})", "application/json"));
  other.stop();
  // run must return within 3 seconds of stop, despite both connections still being open.
  EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(3)), std::future_status::ready);
  t.join();
  // Joined last; it returns when its socket closes or its 20 s wait ends.
  slow.join();
}

TEST_F(HttpServerTest, ConnectionsPastTheBoundAreAnsweredNotLeftHanging) {
  // A second server with a bound of 3 held connections.
  HttpServer small(dispatcher_, hub_, nullptr, kToken);
  small.set_max_connections(3);
  auto port = small.bind(0);
  ASSERT_TRUE(port.ok());
  std::thread t([&] { small.run(); });
  std::vector<std::unique_ptr<httplib::Client>> held;
  // Four keep-alive clients each finish one request and keep their connection, one more than the
  // bound of 3.
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<httplib::Client>("127.0.0.1", *port));
    held.back()->set_keep_alive(true);
    held.back()->Post("/api/invoke/echo", auth(), R"({"text":"x"})", "application/json");
  }
  // Sent while those clients still hold their connections, this request must get a complete 503
  // with a readable body.
  std::string refused = raw_exchange(*port, "POST /api/invoke/echo HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                std::to_string(*port) + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(body_of(refused), R"("Too many connections to Varnolt are open; close some and try again.")");
  // Destroying the clients closes their connections before the server is stopped.
  held.clear();
  small.stop();
  t.join();
}

TEST_F(HttpServerTest, AnswersAreNeverCompressed) {
  httplib::Client c("127.0.0.1", port_);
  httplib::Headers h = auth();
  // The client offers three encodings, yet the 200000-byte echo comes back plain: the body is the
  // text plus its two quotes.
  h.emplace("Accept-Encoding", "gzip, deflate, br");
  std::string text(200000, 'a');
  auto r = c.Post("/api/invoke/echo", h, R"({"text":")" + text + R"("})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_FALSE(r->has_header("Content-Encoding"));
  EXPECT_EQ(r->body.size(), text.size() + 2);
  // The page answer is also sent without Content-Encoding.
  auto page = c.Get("/", {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_header("Content-Encoding"));
}

TEST_F(HttpServerTest, PageCarriesTheContentSecurityPolicy) {
  httplib::Client c("127.0.0.1", port_);
  auto r = c.Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "<html>page</html>");
  EXPECT_NE(r->get_header_value("Content-Security-Policy").find("connect-src 'self'"), std::string::npos);
  // A path the page lookup does not know gets 404.
  EXPECT_EQ(c.Get("/missing.js")->status, 404);
}

TEST_F(HttpServerTest, EventStreamDeliversNamedEvents) {
  httplib::Client c("127.0.0.1", port_);
  std::string received;
  std::atomic<bool> done{false};
  std::thread emitter([this, &done] {
    // Emits every 5 ms, for up to about 2 seconds, because the stream may subscribe only after the
    // first emits; done ends the loop early.
    for (int i = 0; i < 400 && !done; ++i) {
      hub_.emit(kScanProgressEvent, R"({"scanId":"s1"})");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto r = c.Get("/api/events?token=" + std::string(kToken), [&](const char* data, size_t n) {
    received.append(data, n);
    return received.find("\n\n") == std::string::npos;  // stop after the first event
  });
  done = true;
  emitter.join();
  // Only the first event is compared: an event line, a data line and a blank line.
  EXPECT_EQ(received.substr(0, received.find("\n\n") + 2),
            "event: scan://progress\ndata: {\"scanId\":\"s1\"}\n\n");
}

}  // namespace
}  // namespace varnolt::bridge
