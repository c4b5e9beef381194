// Tickets of the downloads the page follows (downloads.h).
#include "bridge/downloads.h"

#include "platform/platform.h"

namespace varnolt::bridge {

// Callers hold mutex_. erase returns the following iterator, so removal does not break the walk.
void Downloads::drop_expired(std::chrono::steady_clock::time_point now) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    it = it->second.expires <= now ? pending_.erase(it) : std::next(it);
  }
}

Result<std::string> Downloads::offer(Download download) {
  // A failure of random_bytes is returned before any lock is taken. The 16 bytes become 32 hex
  // digits, high nibble first, so byte 0xa3 gives "a3".
  VARNOLT_ASSIGN(std::string bytes, platform::random_bytes(16));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string ticket;
  for (unsigned char b : bytes) {
    ticket += kHex[b >> 4];
    ticket += kHex[b & 15];
  }
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  drop_expired(now);
  // Every ticket has the same lifetime, so the earliest expiry is the oldest offer. At 64 pending
  // tickets, one is evicted by a linear scan before the new one is stored.
  while (pending_.size() >= kMaxPending) {
    auto oldest = pending_.begin();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->second.expires < oldest->second.expires) oldest = it;
    }
    pending_.erase(oldest);
  }
  pending_[ticket] = Pending{std::move(download), now + kTicketLife};
  return ticket;
}

std::optional<Download> Downloads::take(std::string_view ticket) {
  std::lock_guard lock(mutex_);
  drop_expired(std::chrono::steady_clock::now());
  auto it = pending_.find(ticket);
  if (it == pending_.end()) return std::nullopt;
  // Erasing the entry on take makes each ticket usable once.
  Download d = std::move(it->second.download);
  pending_.erase(it);
  return d;
}

}  // namespace varnolt::bridge
