// The worker pool that runs background commands and long jobs (a scan job, a duplicate
// search). A task that throws is caught at the pool's edge: the failure hook records it
// (crash note, notice) and only that task ends, never the process.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace varnolt::bridge {

class TaskPool {
 public:
  using FailureHook = std::function<void(const std::string& where, const std::string& message)>;

  TaskPool(size_t threads, FailureHook on_failure);
  ~TaskPool();  // requests stop, drains nothing further, joins
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);
  // Runs `fn` guarded as a pool task would be: an escaped exception goes to the failure
  // hook and `false` is returned.
  bool run_guarded(const std::function<void()>& fn, const char* where);

 private:
  void worker(std::stop_token st);

  FailureHook on_failure_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::jthread> threads_;
};

}  // namespace varnolt::bridge
