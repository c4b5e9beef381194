#include "bridge/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "bridge/json_writer.h"

namespace varnolt::bridge {
namespace {

constexpr const char* kToken = "test-token-123";

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.add("echo", Mode::kInline, [](const Args& a) -> Result<std::string> {
      VARNOLT_ASSIGN(auto s, a.string("text"));
      return JsonWriter::quoted(s);
    });
    server_ = std::make_unique<HttpServer>(dispatcher_, hub_, [](std::string_view p) -> std::optional<std::string_view> {
      if (p == "/index.html") return std::string_view("<html>page</html>");
      return std::nullopt;
    }, kToken);
    auto port = server_->bind(0);
    ASSERT_TRUE(port.ok());
    port_ = *port;
    thread_ = std::thread([this] { server_->run(); });
    httplib::Client probe("127.0.0.1", port_);
    for (int i = 0; i < 200 && !probe.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    hub_.close();
    server_->stop();
    thread_.join();
  }
  httplib::Headers auth(std::string token = kToken) {
    return {{"Authorization", "Bearer " + token}};
  }

  CommandTable table_;
  TaskPool executor_{1, nullptr};
  TaskPool workers_{2, nullptr};
  Dispatcher dispatcher_{table_, executor_, workers_};
  EventHub hub_;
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
  EXPECT_FALSE(ok->has_header("Access-Control-Allow-Origin"));

  auto missing = c.Post("/api/invoke/echo", auth(), "", "application/json");
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, R"("Invalid argument: command echo missing required key text")");

  auto unknown = c.Post("/api/invoke/nope", auth(), "{}", "application/json");
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, R"("Not found: Command nope not found")");

  for (const std::string& bad : {std::string("wrong"), std::string(kToken) + "x", std::string()}) {
    auto r = c.Post("/api/invoke/echo", auth(bad), R"({"text":"hi"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->body, "\"Unauthorized\"");
  }
  auto events = c.Get("/api/events?token=wrong");
  EXPECT_EQ(events->status, 401);
}

TEST_F(HttpServerTest, ForeignHostOrOriginIsForbiddenAndHugeBodiesRefused) {
  httplib::Client c("127.0.0.1", port_);
  httplib::Headers foreign_host = auth();
  foreign_host.emplace("Host", "evil.example:" + std::to_string(port_));
  auto r1 = c.Post("/api/invoke/echo", foreign_host, R"({"text":"hi"})", "application/json");
  EXPECT_EQ(r1->status, 403);

  httplib::Headers foreign_origin = auth();
  foreign_origin.emplace("Origin", "http://evil.example");
  auto r2 = c.Post("/api/invoke/echo", foreign_origin, R"({"text":"hi"})", "application/json");
  EXPECT_EQ(r2->status, 403);

  httplib::Headers own_origin = auth();
  own_origin.emplace("Origin", "http://127.0.0.1:" + std::to_string(port_));
  auto r3 = c.Post("/api/invoke/echo", own_origin, R"({"text":"hi"})", "application/json");
  EXPECT_EQ(r3->status, 200);

  std::string huge(16u * 1024u * 1024u + 1, ' ');
  auto r4 = c.Post("/api/invoke/echo", auth(), huge, "application/json");
  ASSERT_TRUE(r4);
  EXPECT_EQ(r4->status, 413);
}

TEST_F(HttpServerTest, AnswersAreNeverCompressed) {
  httplib::Client c("127.0.0.1", port_);
  httplib::Headers h = auth();
  h.emplace("Accept-Encoding", "gzip, deflate, br");
  std::string text(200000, 'a');
  auto r = c.Post("/api/invoke/echo", h, R"({"text":")" + text + R"("})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_FALSE(r->has_header("Content-Encoding"));
  EXPECT_EQ(r->body.size(), text.size() + 2);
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
  EXPECT_EQ(c.Get("/missing.js")->status, 404);
}

TEST_F(HttpServerTest, EventStreamDeliversNamedEvents) {
  httplib::Client c("127.0.0.1", port_);
  std::string received;
  std::atomic<bool> done{false};
  std::thread emitter([this, &done] {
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
  EXPECT_EQ(received.substr(0, received.find("\n\n") + 2),
            "event: scan://progress\ndata: {\"scanId\":\"s1\"}\n\n");
}

}  // namespace
}  // namespace varnolt::bridge
