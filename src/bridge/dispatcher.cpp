#include "bridge/dispatcher.h"

#include <future>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <unordered_set>

#include "bridge/json_writer.h"
#include "core/json_text.h"

namespace varnolt::bridge {

namespace {

Reply fail(const Error& e) { return Reply{false, JsonWriter::quoted(display_text(e))}; }

}  // namespace

Reply Dispatcher::run(const Command& command, std::string_view body) {
  rapidjson::Document doc;
  std::string_view text = body;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' ||
                           text.front() == '\t')) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    doc.SetObject();
  } else {
    // The pre-check bounds the depth, so neither the parse (iterative besides) nor any
    // walk over the document can run out of stack.
    if (auto problem = check_json_text(body)) {
      return fail(Error::invalid("The arguments of command " + command.name + " are " +
                                 problem->describe(body)));
    }
    doc.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
    if (doc.HasParseError()) {
      return fail(Error::invalid("The arguments of command " + command.name +
                                 " are not valid JSON: " +
                                 rapidjson::GetParseError_En(doc.GetParseError()) + " (at byte " +
                                 std::to_string(doc.GetErrorOffset()) + ")"));
    }
    if (!doc.IsObject()) {
      return fail(Error::invalid("The arguments of command " + command.name +
                                 " must be one JSON object of named arguments."));
    }
  }
  Args args(command.name, doc);
  // A key given twice at the top level would be ambiguous; refuse it like a record does.
  {
    std::unordered_set<std::string_view> keys;
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
      std::string_view k(it->name.GetString(), it->name.GetStringLength());
      if (!keys.insert(k).second) return fail(args.invalid(k, "duplicate field `" + std::string(k) + "`"));
    }
  }
  Result<std::string> result = command.handler(args);
  if (!result.ok()) return fail(result.error());
  return Reply{true, std::move(result).value()};
}

Reply Dispatcher::invoke(std::string_view name, std::string_view body) const {
  const Command* command = table_.find(name);
  if (!command) return fail(Error::dispatch("Command " + std::string(name) + " not found"));

  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  std::string body_copy(body);
  TaskPool& pool = command->mode == Mode::kInline ? executor_ : workers_;
  pool.submit([command, promise, body_copy = std::move(body_copy), &pool] {
    bool answered = false;
    bool ran = pool.run_guarded(
        [&] {
          promise->set_value(run(*command, body_copy));
          answered = true;
        },
        command->name.c_str());
    if (!ran && !answered) {
      promise->set_value(fail(Error::internal("The command " + command->name +
                                              " failed unexpectedly; a local crash note was saved.")));
    }
  });
  return future.get();
}

}  // namespace varnolt::bridge
