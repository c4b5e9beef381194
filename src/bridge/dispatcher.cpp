/*
 * Turns one call into a Reply. The argument body is parsed into an Args, and the handler or
 * preparation runs on it. invoke looks the command up and places the work on a pool, then blocks
 * on a shared promise until an answer is set. An inline command with a preparation runs that step
 * guarded on the worker pool, then queues its handler on the executor from that worker thread. Any
 * path's failure, including a crash caught by run_guarded, becomes a Reply whose json is a quoted
 * display text.
 */
#include "bridge/dispatcher.h"

#include <future>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <unordered_set>

#include "bridge/json_writer.h"
#include "core/json_text.h"

namespace varnolt::bridge {

namespace {

// Every failure reply carries a JSON string, never an object, with ok set to false.
Reply fail(const Error& e) { return Reply{false, JsonWriter::quoted(display_text(e))}; }

}  // namespace

Reply Dispatcher::with_args(const Command& command, std::string_view body,
                            const std::function<Result<std::string>(const Args&)>& step) {
  rapidjson::Document doc;
  std::string_view text = body;
  // Leading whitespace is trimmed only to test for an empty body. An empty or blank body becomes
  // an empty object, so a command without arguments accepts "".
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
    // The untrimmed body is parsed; JSON allows the surrounding whitespace.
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
      // Only top-level keys are checked here, and nested records are checked by
      // RecordReader::open. A repeated `a` fails as invalid args for key `a` with "duplicate field
      // `a`".
      if (!keys.insert(k).second) return fail(args.invalid(k, "duplicate field `" + std::string(k) + "`"));
    }
  }
  Result<std::string> result = step(args);
  if (!result.ok()) return fail(result.error());
  // The handler's JSON text is passed through unchanged as the answer.
  return Reply{true, std::move(result).value()};
}

namespace {

// The preparation as a step: an empty answer when it succeeded.
Result<std::string> prepare_step(const Command& command, const Args& args) {
  // Success yields an empty string, so the reply is ok with empty json, and callers look only at
  // ok.
  if (Status st = command.prepare(args); !st.ok()) return std::move(st).error();
  return std::string();
}

Reply crashed(const Command& command) {
  return fail(Error::internal("The command " + command.name + " failed unexpectedly; a local crash note was saved."));
}

}  // namespace

Reply Dispatcher::run(const Command& command, std::string_view body) {
  if (command.prepare) {
    // The body is parsed again for the handler below, so the preparation and handler each see
    // their own Args.
    Reply prepared = with_args(command, body, [&](const Args& a) { return prepare_step(command, a); });
    if (!prepared.ok) return prepared;
  }
  return with_args(command, body, command.handler);
}

void Dispatcher::submit_handler(const Command* command, std::shared_ptr<std::promise<Reply>> promise,
                                std::string body, TaskPool& pool) {
  pool.submit([command, promise = std::move(promise), body = std::move(body), &pool] {
    // `answered` tells a crash after set_value apart from one before it, so the promise is never
    // set twice.
    bool answered = false;
    bool ran = pool.run_guarded(
        [&] {
          promise->set_value(with_args(*command, body, command->handler));
          answered = true;
        },
        command->name.c_str());
    // run_guarded returned false with no answer set, so the caller still gets a reply instead of
    // waiting forever.
    if (!ran && !answered) promise->set_value(crashed(*command));
  });
}

Reply Dispatcher::invoke(std::string_view name, std::string_view body) const {
  const Command* command = table_.find(name);
  // An unknown name is a dispatch failure, and no pool is involved.
  if (!command) return fail(Error::dispatch("Command " + std::string(name) + " not found"));

  // The promise is shared because it is answered on another thread, possibly after a hop from a
  // worker to the executor.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  std::string body_copy(body);
  if (command->mode == Mode::kInline && command->prepare) {
    TaskPool& executor = executor_;
    // `command` is a pointer into the table, so the table must outlive every queued task.
    workers_.submit([command, promise, body_copy = std::move(body_copy), &workers = workers_, &executor]() mutable {
      Reply prepared;
      bool ran = workers.run_guarded(
          [&] { prepared = with_args(*command, body_copy, [&](const Args& a) { return prepare_step(*command, a); }); },
          command->name.c_str());
      if (!ran) {
        promise->set_value(crashed(*command));
      } else if (!prepared.ok) {
        promise->set_value(std::move(prepared));
      } else {
        // The handler is queued on the executor only after the preparation succeeded, and is
        // queued from this worker thread.
        submit_handler(command, std::move(promise), std::move(body_copy), executor);
      }
    });
  } else {
    submit_handler(command, std::move(promise), std::move(body_copy),
                   command->mode == Mode::kInline ? executor_ : workers_);
  }
  // The caller blocks here until one of the paths above sets the promise.
  return future.get();
}

}  // namespace varnolt::bridge
