/*
 * Runs submitted callables on a fixed set of threads that share one locked queue and a stop-aware
 * condition variable, catching each task's exceptions and reporting them to the failure hook. The
 * destructor requests stop, wakes every worker and joins them.
 */
#include "bridge/task_pool.h"

#include <exception>

#include "platform/platform.h"

namespace varnolt::bridge {

TaskPool::TaskPool(size_t threads, FailureHook on_failure) : on_failure_(std::move(on_failure)) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this](std::stop_token st) { worker(st); });
  }
}

TaskPool::~TaskPool() {
  // Stop must be requested before the notify, so each woken worker's wait sees it and returns.
  for (auto& t : threads_) t.request_stop();
  cv_.notify_all();
  threads_.clear();  // joins
}

void TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

// An exception of another type reaches the hook with an empty message.
bool TaskPool::run_guarded(const std::function<void()>& fn, const char* where) {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    if (on_failure_) on_failure_(where, e.what());
  } catch (...) {
    if (on_failure_) on_failure_(where, {});
  }
  return false;
}

void TaskPool::worker(std::stop_token st) {
  platform::ensure_alternate_signal_stack();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      // Once stop is requested, the wait returns the predicate at once, so a worker keeps taking
      // queued tasks until the queue is empty and then returns.
      if (!cv_.wait(lock, st, [this] { return !queue_.empty(); })) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The task runs outside the lock, so other workers can take tasks while it runs.
    run_guarded(task, "worker pool task");
  }
}

}  // namespace varnolt::bridge
