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
// Work an inline command needs done before it runs that may take long and needs no place in
// the inline order (reading a file from disk): it runs on the worker pool, and only once it
// succeeded does the handler run on the executor. Its failure is the command's answer.
using Preparation = std::function<Status(const Args&)>;

struct Command {
  std::string name;
  Mode mode = Mode::kInline;
  Handler handler;
  Preparation prepare;  // inline commands only; may be empty
};

class CommandTable {
 public:
  void add(std::string name, Mode mode, Handler handler, Preparation prepare = {});
  const Command* find(std::string_view name) const;
  size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace varnolt::bridge
