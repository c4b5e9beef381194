/*
 * Tests the command Dispatcher against a CommandTable of test handlers, an executor TaskPool built
 * with 1 and a worker TaskPool built with 4. The fixture routes both pools' failure callbacks into
 * one vector, so a test can read the message a throwing handler left. The tests check the exact
 * JSON texts for unknown commands and bad arguments. They also check that inline handlers never
 * overlap while a background one runs beside them, and that a throw poisons a held Guarded lock
 * but leaves the executor answering. The last dispatcher test checks that an inline command's
 * preparation runs on another thread than its handler, and a final test checks UTF-8 repair.
 */
#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "bridge/json_writer.h"
#include "core/guarded.h"

namespace varnolt::bridge {
namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  // Both callbacks keep only the second string, the failure message. failures_ is declared above
  // the pools, so it exists before they can call into it and is destroyed after them.
  DispatcherTest()
      : executor_(1, [this](const std::string&, const std::string& m) { failures_.push_back(m); }),
        workers_(4, [this](const std::string&, const std::string& m) { failures_.push_back(m); }),
        dispatcher_(table_, executor_, workers_) {}

  CommandTable table_;
  std::vector<std::string> failures_;
  TaskPool executor_;
  TaskPool workers_;
  // Declared last, so it is built from the table and pools above and destroyed before any of them.
  Dispatcher dispatcher_;
};

TEST_F(DispatcherTest, RefusesUnknownCommandsAndBadArgumentsWithTheirTexts) {
  table_.add("settings_update", Mode::kInline, [](const Args& a) -> Result<std::string> {
    VARNOLT_ASSIGN(auto patch, a.object("patch"));
    (void)patch;
    return std::string("{}");
  });
  table_.add("scan_get", Mode::kInline, [](const Args& a) -> Result<std::string> {
    VARNOLT_ASSIGN(auto id, a.identifier("scanId"));
    return JsonWriter::quoted(id);
  });
  table_.add("scan_start", Mode::kBackground, [](const Args& a) -> Result<std::string> {
    VARNOLT_ASSIGN(auto rec, RecordReader::open(a, "options"));
    VARNOLT_ASSIGN(auto root, rec.string("rootPath"));
    VARNOLT_ASSIGN(auto depth, rec.optional_u32("maxDepth"));
    return JsonWriter::quoted(root + std::to_string(depth.value_or(0)));
  });
  // Lookup is case-sensitive, and an empty body counts as an object with no keys. Duplicate keys
  // are refused at either level. 4294967296 is 2^32, one past the u32 range. An unknown key such
  // as other is ignored, and a body that is not an object is refused.
  struct Case { const char* command; const char* body; bool ok; const char* json; } cases[] = {
      {"Scan_get", "{}", false, R"("Command Scan_get not found")"},
      {"settings_update", "", false, R"("command settings_update missing required key patch")"},
      {"settings_update", R"({"patch":[1]})", false,
       R"("Invalid argument: invalid args `patch` for command `settings_update`: invalid type: sequence, expected a map")"},
      {"scan_get", R"({"scanId":"a.b"})", false, R"("Invalid argument: scanId is missing or malformed.")"},
      {"scan_get", R"({"scanId":"ok-1_X"})", true, R"("ok-1_X")"},
      {"scan_get", R"({"scanId":"a","scanId":"b"})", false,
       R"("Invalid argument: invalid args `scanId` for command `scan_get`: duplicate field `scanId`")"},
      {"scan_start", R"({"options":{"rootPath":"/x","rootPath":"/y"}})", false,
       R"("Invalid argument: invalid args `options` for command `scan_start`: duplicate field `rootPath`")"},
      {"scan_start", R"({"options":{"maxDepth":1}})", false,
       R"("Invalid argument: invalid args `options` for command `scan_start`: missing field `rootPath`")"},
      {"scan_start", R"({"options":{"rootPath":5}})", false,
       R"("Invalid argument: invalid args `options` for command `scan_start`: invalid type: integer `5`, expected a string")"},
      {"scan_start", R"({"options":{"rootPath":"/x","maxDepth":4294967296}})", false,
       R"("Invalid argument: invalid args `options` for command `scan_start`: invalid value: integer `4294967296`, expected u32")"},
      {"scan_start", R"({"options":{"rootPath":"/x","maxDepth":3,"other":1}})", true, R"("/x3")"},
      {"scan_start", "[1]", false, R"("Invalid argument: The arguments of command scan_start must be one JSON object of named arguments.")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    Reply r = dispatcher_.invoke(c.command, c.body);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.json, c.json);
  }
}

TEST_F(DispatcherTest, InlineCommandsRunOneAtATimeWhileBackgroundOnesOverlap) {
  // inline_max records the highest number of slow_inline handlers seen running at the same moment.
  std::atomic<int> inline_running{0}, inline_max{0};
  table_.add("slow_inline", Mode::kInline, [&](const Args&) -> Result<std::string> {
    int now = ++inline_running;
    inline_max = std::max(inline_max.load(), now);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --inline_running;
    return std::string("null");
  });
  std::atomic<bool> release{false};
  // Spins until release is set, so this command stays busy for the whole inline phase.
  table_.add("blocking_background", Mode::kBackground, [&](const Args&) -> Result<std::string> {
    while (!release) std::this_thread::yield();
    return std::string("1");
  });
  std::thread bg([&] { EXPECT_TRUE(dispatcher_.invoke("blocking_background", "").ok); });
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) callers.emplace_back([&] { EXPECT_TRUE(dispatcher_.invoke("slow_inline", "").ok); });
  for (auto& t : callers) t.join();  // inline answers while the background one still waits
  // Four callers that each sleep 20 ms inside the handler would overlap if inline commands ran in
  // parallel; a maximum of 1 shows they ran one after another.
  EXPECT_EQ(inline_max.load(), 1);
  release = true;
  bg.join();
}

TEST_F(DispatcherTest, HandlerThatThrowsAnswersInternalErrorAndPoisonsTheLockItHeld) {
  // The first argument is the text reported once the lock is poisoned; 0 is the guarded value.
  Guarded<int> reports("The report lock was poisoned.", 0);
  table_.add("duplicates_get", Mode::kInline, [&](const Args&) -> Result<std::string> {
    VARNOLT_ASSIGN(auto lock, reports.lock());
    // While the value is 0, each call throws while holding the lock, which is what poisons it.
    if (*lock == 0) throw std::runtime_error("index out of range");
    return std::string("null");
  });
  table_.add("app_version", Mode::kInline, [](const Args&) -> Result<std::string> { return std::string("1"); });
  Reply first = dispatcher_.invoke("duplicates_get", "{}");
  EXPECT_FALSE(first.ok);
  EXPECT_NE(first.json.find("Internal error: "), std::string::npos);
  // The thrown message reaches the failure callback exactly once.
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0], "index out of range");
  // lock() now returns the poison error, and VARNOLT_ASSIGN returns it as the answer, so the
  // handler never reaches its throw.
  Reply second = dispatcher_.invoke("duplicates_get", "{}");
  EXPECT_EQ(second.json, R"("Internal error: The report lock was poisoned.")");
  EXPECT_TRUE(dispatcher_.invoke("app_version", "{}").ok);  // the executor survived
}

// An inline command's preparation (reading a past scan from disk) runs on the worker pool:
// while it waits, other inline commands are answered; the handler runs once it succeeded,
// on the executor; a preparation that fails is the answer and the handler never runs.
TEST_F(DispatcherTest, PreparationsRunOffTheExecutor) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Thread ids are atomics because pool threads write them and this thread reads them.
  std::atomic<std::thread::id> prepared_on{}, handled_on{}, executor_thread{};
  std::atomic<int> handled{0};
  table_.add(
      "scan_get", Mode::kInline,
      [&](const Args& a) -> Result<std::string> {
        handled_on = std::this_thread::get_id();
        ++handled;
        VARNOLT_ASSIGN(auto id, a.identifier("scanId"));
        return JsonWriter::quoted(id);
      },
      [&](const Args& a) -> Status {
        prepared_on = std::this_thread::get_id();
        if (a.find("fail")) return Error::io("/d/s.vsnap", "The scan snapshot is truncated.");
        released.wait();
        return {};
      });
  table_.add("app_version", Mode::kInline, [&](const Args&) -> Result<std::string> {
    executor_thread = std::this_thread::get_id();
    return std::string("1");
  });
  std::future<Reply> slow = std::async(std::launch::async, [&] { return dispatcher_.invoke("scan_get", R"({"scanId":"s"})"); });
  while (prepared_on.load() == std::thread::id()) std::this_thread::yield();
  EXPECT_TRUE(dispatcher_.invoke("app_version", "{}").ok);  // the executor is free meanwhile
  // The handler has not run, because its preparation is still blocked.
  EXPECT_EQ(handled.load(), 0);
  release.set_value();
  Reply r = slow.get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, R"("s")");
  // The preparation ran off the executor, while the handler ran on the same thread that answered
  // app_version.
  EXPECT_NE(prepared_on.load(), executor_thread.load());
  EXPECT_EQ(handled_on.load(), executor_thread.load());

  // A failed preparation becomes the reply text as written, and handled stays at 1 from the
  // earlier call.
  Reply failed = dispatcher_.invoke("scan_get", R"({"scanId":"s","fail":1})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, R"("IO error at /d/s.vsnap: The scan snapshot is truncated.")");
  EXPECT_EQ(handled.load(), 1);
}

TEST(JsonWriterTest, InvalidUtf8IsReplacedNotDropped) {
  // The invalid byte is replaced in place and the bytes around it are kept; valid multi-byte text
  // passes unchanged.
  EXPECT_EQ(to_valid_utf8("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_valid_utf8("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  // quoted escapes the quote and newline and also repairs the invalid byte.
  EXPECT_EQ(JsonWriter::quoted("q\"\n\xff"), "\"q\\\"\\n\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace varnolt::bridge
