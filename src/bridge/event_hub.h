// The event stream: every subscriber (one per open /api/events connection) gets every
// event emitted after it subscribed. Each subscriber has a bounded queue; a subscriber
// that cannot keep up loses its oldest events rather than slowing the emitter.
#pragma once

#include <condition_variable>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/events.h"

namespace varnolt::bridge {

class EventHub : public EventSink {
 public:
  class Subscription {
   public:
    // Waits up to `timeout` for the next framed event ("event: ...\ndata: ...\n\n");
    // nullopt on time-out or when the hub closes.
    std::optional<std::string> next(std::chrono::milliseconds timeout);
    bool closed() const;
    // Called (on the emitting thread) after each event is queued and when the hub closes,
    // so a waiter that sleeps on something else than next() can be woken. Set it before
    // waiting; it must not block.
    void set_notifier(std::function<void()> notify);

   private:
    friend class EventHub;
    void notify();
    mutable std::mutex mu_;
    std::function<void()> notify_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    bool closed_ = false;
  };

  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& s);
  void emit(std::string_view name, std::string json_payload) override;
  size_t subscriber_count();
  // Wakes and ends every subscription (shutdown).
  void close();

 private:
  static constexpr size_t kMaxQueued = 256;
  std::mutex mu_;
  std::vector<std::shared_ptr<Subscription>> subs_;
  bool closed_ = false;
};

}  // namespace varnolt::bridge
