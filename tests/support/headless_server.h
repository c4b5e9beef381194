// The real binary started as a headless server for a test: private XDG folders, a fixed
// token, its listening line read, commands invoked over loopback HTTP, stopped with SIGTERM
// (or SIGKILL). POSIX only (fork/exec); tests that include it must know VARNOLT_BIN_PATH.
#pragma once

#include <grp.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnolt::testing {

// How the binary is started: its path, its arguments, its whole environment, and whether
// it runs as the unprivileged user 65534 (whose home, /nonexistent, cannot be created).
struct Launch {
  std::string binary = VARNOLT_BIN_PATH;
  std::vector<std::string> args = {"--headless", "--port", "0"};
  std::vector<std::string> env;
  bool unprivileged = false;
};

// The usual launch: private XDG folders under `xdg_root`, a fixed token, no display.
inline Launch headless_launch(const std::string& xdg_root, const std::string& data_home = {}) {
  Launch l;
  l.env = {"XDG_DATA_HOME=" + (data_home.empty() ? xdg_root + "/data" : data_home),
           "XDG_STATE_HOME=" + xdg_root + "/state", "VARNOLT_TOKEN=tok"};
  return l;
}

// A server started from `launch`; its first stdout line is read (empty when the process ends
// without one). Stopped with SIGTERM.
class HeadlessServer {
 public:
  explicit HeadlessServer(const std::string& xdg_root, const std::string& data_home = {})
      : HeadlessServer(headless_launch(xdg_root, data_home)) {}
  explicit HeadlessServer(const Launch& launch) {
    std::vector<char*> argv{const_cast<char*>(launch.binary.c_str())};
    for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : launch.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      if (launch.unprivileged && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char buf[512] = {};
    if (std::fgets(buf, sizeof buf, f)) line_ = buf;
    std::fclose(f);
    std::smatch m;
    if (std::regex_search(line_, m, std::regex(R"(127\.0\.0\.1:(\d+)/)"))) port_ = std::stoi(m[1]);
  }
  ~HeadlessServer() {
    if (pid_ > 0 && !stopped_) stop();
  }
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    stopped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // SIGKILL: no handler runs, nothing is flushed or closed by the process itself.
  void kill_hard() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    stopped_ = true;
  }
  std::pair<int, std::string> invoke(const std::string& command, const std::string& body = "{}") {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Post(("/api/invoke/" + command).c_str(), {{"Authorization", "Bearer tok"}}, body, "application/json");
    if (!r) return {0, ""};
    return {r->status, r->body};
  }
  const std::string& line() const { return line_; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
  std::string line_;
  int port_ = 0;
};

// Starts a scan of `root` and polls scan_get until it has ended; returns the scan id.
inline std::string scan_and_wait(HeadlessServer& server, const std::string& root) {
  auto [started, id_json] = server.invoke("scan_start", R"({"options":{"rootPath":")" + root + R"("}})");
  EXPECT_EQ(started, 200) << id_json;
  if (started != 200) return {};
  const std::string scan_id = id_json.substr(1, id_json.size() - 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto [st, body] = server.invoke("scan_get", R"({"scanId":")" + scan_id + R"("})");
    if (st == 200 && body != "null") break;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "scan did not end: " << body;
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return scan_id;
}

}  // namespace varnolt::testing
