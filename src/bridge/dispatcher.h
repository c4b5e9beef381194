// Dispatch of one call: look the command up, parse the argument object, run the handler
// inline (on the single executor thread, in arrival order) or in the background (on the
// worker pool), and produce the answer. invoke() blocks its caller until the answer exists.
#pragma once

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

  // Runs one command on the calling thread (used by invoke and by tests).
  static Reply run(const Command& command, std::string_view body);

 private:
  const CommandTable& table_;
  TaskPool& executor_;
  TaskPool& workers_;
};

}  // namespace varnolt::bridge
