// The command table: name → (mode, handler). Handlers are adapters written in
// src/commands/: decode arguments, gate paths, call one subsystem, encode the answer.
// A handler returns the JSON text of its result or an Error; the bridge turns the Error
// into its display text. Handlers may run on any thread (inline ones on the executor
// thread, background ones on the worker pool).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/args.h"
#include "core/error.h"

namespace varnolt::bridge {

enum class Mode { kInline, kBackground };

using Handler = std::function<Result<std::string>(const Args&)>;

struct Command {
  std::string name;
  Mode mode = Mode::kInline;
  Handler handler;
};

class CommandTable {
 public:
  void add(std::string name, Mode mode, Handler handler);
  const Command* find(std::string_view name) const;
  size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace varnolt::bridge
