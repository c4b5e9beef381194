/*
 * Fans each emitted event out as one SSE frame into every subscription's own bounded queue. The
 * hub mutex guards only the subscriber list and is released after copying it. Each subscription is
 * then filled under its own mutex, so a slow subscriber never blocks the hub's list. close marks
 * the hub and every subscription closed and wakes their waiters.
 */
#include "bridge/event_hub.h"

#include <algorithm>

namespace varnolt::bridge {

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // Frames already queued are still returned after close. nullopt appears only once the queue is
  // empty.
  cv_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  std::string s = std::move(queue_.front());
  queue_.pop_front();
  return s;
}

bool EventHub::Subscription::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void EventHub::Subscription::set_notifier(std::function<void()> notify) {
  std::lock_guard lock(mu_);
  notify_ = std::move(notify);
}

// The notifier is copied out of the lock and called without mu_ held, so it may itself call back
// into the subscription.
void EventHub::Subscription::notify() {
  std::function<void()> n;
  {
    std::lock_guard lock(mu_);
    n = notify_;
  }
  if (n) n();
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto s = std::make_shared<Subscription>();
  std::lock_guard lock(mu_);
  // Subscribing after close gives an already-closed subscription, so its reader ends at once.
  if (closed_) s->closed_ = true;
  subs_.push_back(s);
  return s;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& s) {
  std::lock_guard lock(mu_);
  subs_.erase(std::remove(subs_.begin(), subs_.end(), s), subs_.end());
}

size_t EventHub::subscriber_count() {
  std::lock_guard lock(mu_);
  return subs_.size();
}

void EventHub::emit(std::string_view name, std::string json_payload) {
  // SSE framing: a payload never holds a raw line break (JSON escapes them).
  std::string frame;
  frame.reserve(name.size() + json_payload.size() + 16);
  frame.append("event: ").append(name).append("\ndata: ").append(json_payload).append("\n\n");
  std::vector<std::shared_ptr<Subscription>> subs;
  {
    std::lock_guard lock(mu_);
    subs = subs_;
  }
  for (auto& s : subs) {
    {
      std::lock_guard lock(s->mu_);
      // At 256 queued frames the oldest is dropped, so the emitter never waits.
      if (s->queue_.size() >= kMaxQueued) s->queue_.pop_front();
      s->queue_.push_back(frame);
    }
    s->cv_.notify_one();
    // Both wake-ups run after the subscription lock is released.
    s->notify();
  }
}

void EventHub::close() {
  std::vector<std::shared_ptr<Subscription>> subs;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    subs = subs_;
  }
  for (auto& s : subs) {
    {
      std::lock_guard lock(s->mu_);
      s->closed_ = true;
    }
    s->cv_.notify_all();
    s->notify();
  }
}

}  // namespace varnolt::bridge
