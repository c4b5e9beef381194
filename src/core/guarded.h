// Poisonable locks. A Guarded<T> owns its value and hands it out only through a lock.
// Invariants:
//  1. A lock whose holder failed (an exception unwound through the guard while it was
//     held) is poisoned for the rest of the process.
//  2. Every later lock() on a poisoned Guarded fails with its "... lock was poisoned."
//     text as an internal error, so nobody reads half-updated data.
// Lock order across the program: scan registry before any index lock; the database and
// settings locks are taken one after the other, never nested.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "core/error.h"

namespace varnolt {

template <typename T, typename Mutex, template <typename> class LockT>
class BasicGuard {
 public:
  BasicGuard(LockT<Mutex> lock, T* value, std::atomic<bool>* poisoned)
      : lock_(std::move(lock)), value_(value), poisoned_(poisoned),
        exceptions_at_entry_(std::uncaught_exceptions()) {}
  BasicGuard(BasicGuard&& o) noexcept
      : lock_(std::move(o.lock_)), value_(o.value_), poisoned_(o.poisoned_),
        exceptions_at_entry_(o.exceptions_at_entry_) {
    o.value_ = nullptr;
  }
  BasicGuard& operator=(BasicGuard&&) = delete;
  ~BasicGuard() {
    if (value_ && std::uncaught_exceptions() > exceptions_at_entry_) {
      poisoned_->store(true, std::memory_order_release);
    }
  }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  LockT<Mutex> lock_;
  T* value_;
  std::atomic<bool>* poisoned_;
  int exceptions_at_entry_;
};

template <typename T>
class Guarded {
 public:
  using Lock = BasicGuard<T, std::mutex, std::unique_lock>;

  explicit Guarded(std::string poisoned_text, T value = T{})
      : poisoned_text_(std::move(poisoned_text)), value_(std::move(value)) {}

  Result<Lock> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_.load(std::memory_order_acquire)) return Error::internal(poisoned_text_);
    return Lock(std::move(l), &value_, &poisoned_);
  }
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  const std::string& poisoned_text() const { return poisoned_text_; }

 private:
  std::string poisoned_text_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

// Readers-writer variant: many readers or one writer; a writer that fails poisons it.
template <typename T>
class SharedGuarded {
 public:
  using ReadLock = BasicGuard<const T, std::shared_mutex, std::shared_lock>;
  using WriteLock = BasicGuard<T, std::shared_mutex, std::unique_lock>;

  explicit SharedGuarded(std::string poisoned_text, T value = T{})
      : poisoned_text_(std::move(poisoned_text)), value_(std::move(value)) {}

  Result<ReadLock> read() {
    std::shared_lock<std::shared_mutex> l(mutex_);
    if (poisoned_.load(std::memory_order_acquire)) return Error::internal(poisoned_text_);
    return ReadLock(std::move(l), &value_, &poisoned_);
  }
  Result<WriteLock> write() {
    std::unique_lock<std::shared_mutex> l(mutex_);
    if (poisoned_.load(std::memory_order_acquire)) return Error::internal(poisoned_text_);
    return WriteLock(std::move(l), &value_, &poisoned_);
  }
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::string poisoned_text_;
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace varnolt
