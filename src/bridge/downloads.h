// Downloads the page starts by following a link (a CSV export of millions of rows): a
// command offers one and gets a ticket; GET /api/download/<ticket> streams what the ticket
// names straight to the browser's file, so no answer ever holds the whole text. A ticket
// is 128 random bits, good for one download within a minute, and is the only credential a
// link can carry (a link sends no Authorization header).
// Threading: every member is safe from any thread; a download's writer runs on the
// connection's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace varnolt::bridge {

// Writes the download through `write` (false: the reader went away, stop writing).
using DownloadWriter = std::function<Status(const std::function<bool(std::string_view block)>& write)>;

struct Download {
  std::string content_type;  // such as "text/csv; charset=utf-8"
  DownloadWriter writer;
};

class Downloads {
 public:
  static constexpr std::chrono::seconds kTicketLife{60};
  static constexpr size_t kMaxPending = 64;  // unused tickets kept at once; the oldest go first

  // Registers `download` and returns its ticket (32 lower-case hex digits).
  Result<std::string> offer(Download download);
  // The download of `ticket`, removed so it cannot be taken twice; nullopt when the ticket
  // is unknown, used or expired.
  std::optional<Download> take(std::string_view ticket);

 private:
  struct Pending {
    Download download;
    std::chrono::steady_clock::time_point expires;
  };
  void drop_expired(std::chrono::steady_clock::time_point now);
  std::mutex mutex_;
  std::map<std::string, Pending, std::less<>> pending_;
};

}  // namespace varnolt::bridge
