// Dispatch of one call: look the command up, parse the argument object, run the handler
// inline (on the single executor thread, in arrival order) or in the background (on the
// worker pool), and produce the answer. invoke() blocks its caller until the answer exists.
// An inline command with a preparation runs it on the worker pool first and joins the
// executor's queue only once it succeeded, so slow disk work never holds the executor.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/command.h"
#include "bridge/task_pool.h"

namespace varnolt::bridge {

struct Reply {
  bool ok = false;
  std::string json;  // the result's JSON, or a JSON string holding the error's display text
};

class Dispatcher {
 public:
  // `executor` must have exactly one thread: inline commands run there one at a time.
  Dispatcher(const CommandTable& table, TaskPool& executor, TaskPool& workers)
      : table_(table), executor_(executor), workers_(workers) {}

  Reply invoke(std::string_view command, std::string_view body) const;

  // Runs one command on the calling thread (used by invoke and by tests): its preparation,
  // then its handler.
  static Reply run(const Command& command, std::string_view body);

 private:
  // Parses `body` and calls `step(args)`; a parse failure or the step's error is the reply.
  static Reply with_args(const Command& command, std::string_view body,
                         const std::function<Result<std::string>(const Args&)>& step);
  // Queues `command`'s handler on `pool`, answering through `promise`.
  static void submit_handler(const Command* command, std::shared_ptr<std::promise<Reply>> promise, std::string body,
                             TaskPool& pool);

  const CommandTable& table_;
  TaskPool& executor_;
  TaskPool& workers_;
};

}  // namespace varnolt::bridge
