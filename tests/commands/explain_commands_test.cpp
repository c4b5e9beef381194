// explain_path through the bridge's own dispatch: a scan index held in the registry, the
// shipped catalogue, and every failure in its order.
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "core/path_args.h"
#include "scanner/raw_scan.h"
#include "scanner/scan_index.h"
#include "scanner/scan_registry.h"

namespace varnolt::commands {
namespace {

// Every path in the index and in the requests lies under this root.
constexpr const char* kRoot = "/home/ann/project";

// /home/ann/project: readme.md, disk.vhdx, node_modules/, .git/, src/, .venv/pyvenv.cfg,
// ComfyUI/custom_nodes/pack/node_modules/
scanner::ScanIndex project_index() {
  // The fixture path style is POSIX, so paths match case-sensitively.
  scanner::RawScan raw(kRoot, PathStyle::kPosix);
  // Each add_ call returns the new node's id, used as the parent of later entries; leaves ignore
  // the returned id.
  uint32_t root = raw.add_root({});
  raw.add_file(root, "readme.md", {});
  raw.add_file(root, "disk.vhdx", {});
  raw.add_folder(root, "node_modules", {});
  raw.add_folder(root, ".git", {});
  raw.add_folder(root, "src", {});
  uint32_t venv = raw.add_folder(root, ".venv", {});
  raw.add_file(venv, "pyvenv.cfg", {});
  // node_modules nested under ComfyUI/custom_nodes/pack is matched by two catalogue entries at
  // once.
  uint32_t comfy = raw.add_folder(root, "ComfyUI", {});
  uint32_t custom = raw.add_folder(comfy, "custom_nodes", {});
  uint32_t pack = raw.add_folder(custom, "pack", {});
  raw.add_folder(pack, "node_modules", {});
  // The raw scan is consumed into the searchable index.
  return scanner::ScanIndex::build(std::move(raw));
}

std::string error_json(const std::string& text) { return bridge::JsonWriter::quoted(text); }

// Built with the writer rather than by concatenation, so paths holding control characters still
// make valid JSON bodies.
std::string body(const std::string& scan_id, const std::string& path) {
  bridge::JsonWriter w;
  w.begin_object().str("scanId", scan_id).str("path", path).end_object();
  return w.take();
}

class ExplainCommands : public ::testing::Test {
 protected:
  // Two registry entries: scan-1 has an index, while scan-running has none and so answers as not
  // completed.
  void SetUp() override {
    index_ = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText, project_index());
    scanner::ScanEntry entry;
    entry.scan_id = "scan-1";
    entry.root_path = kRoot;
    entry.index = index_;
    scanner::ScanEntry running;
    running.scan_id = "scan-running";
    running.root_path = kRoot;
    // The registry guard stays held until SetUp returns, covering both insertions.
    auto registry = state_.scans.registry.lock();
    (*registry)->emplace("scan-1", std::move(entry));
    (*registry)->emplace("scan-running", std::move(running));
  }
  // Registration is deferred to the first call, so a test can change state_ (such as the catalogue
  // loader) before the commands capture it.
  void register_commands() { register_explain_commands(table_, state_); }

  std::string explain(const std::string& scan_id, const std::string& path) {
    return call("explain_path", body(scan_id, path));
  }
  std::string call(const std::string& name, const std::string& json) {
    if (table_.size() == 0) register_commands();
    const bridge::Command* command = table_.find(name);
    if (command == nullptr) return "no such command";
    // explain_path must run inline on the calling thread, not on a task pool.
    EXPECT_EQ(command->mode, bridge::Mode::kInline);
    return bridge::Dispatcher::run(*command, json).json;
  }

  AppState state_;
  bridge::CommandTable table_;
  // The same shared index as the registry entry, kept so tests can edit or break it directly.
  scanner::SharedIndex index_;
};

// The node-modules record, used once as the best match and once as an alternate.
const std::string kNodeModulesMatch =
    R"({"id":"node-modules","name":"Node.js Dependencies","vendorOrApp":"Node.js package managers",)"
    R"("description":"Installed project dependencies; may include locally edited or linked packages.",)"
    R"("kind":"dependencies","regenerable":"partly","risk":"review",)"
    R"("breaksIfDeleted":"Applications, builds and development tools using these packages stop working until )"
    R"(dependencies are restored. Local edits may be lost.",)"
    R"("notes":"Recognition is based on scan metadata, not a guarantee that deletion is safe.","cleanupCommand":null,)"
    R"("cleanupNote":"Your package manager's install (\"npm ci\", \"pnpm install\") brings them back from the lockfile."})";

// A path matching two entries answers the more specific one as bestMatch and the other under
// alternates; a trailing slash is echoed back as given.
TEST_F(ExplainCommands, AnswersTheRecordInKeyOrder) {
  EXPECT_EQ(explain("scan-1", "/home/ann/project/node_modules"),
            R"({"path":"/home/ann/project/node_modules","status":"recognised","bestMatch":)" + kNodeModulesMatch +
                R"(,"alternates":[],"hints":[]})");
  EXPECT_EQ(explain("scan-1", "/home/ann/project/ComfyUI/custom_nodes/pack/node_modules/"),
            R"({"path":"/home/ann/project/ComfyUI/custom_nodes/pack/node_modules/","status":"recognised",)"
            R"("bestMatch":{"id":"comfyui-custom_nodes","name":"ComfyUI custom_nodes","vendorOrApp":"ComfyUI",)"
            R"("description":"ComfyUI custom nodes storage.","kind":"extensions","regenerable":"partly",)"
            R"("risk":"review","breaksIfDeleted":"Workflows using these extensions stop working; local code, )"
            R"(configuration and uncommitted edits may be lost.","notes":"Recognition is based on scan metadata, )"
            R"(not a guarantee that deletion is safe.","cleanupCommand":null,"cleanupNote":null},"alternates":[)" +
                kNodeModulesMatch + R"(],"hints":[]})");
}

// An unrecognised folder gets hints from its direct contents (.git and node_modules), while a
// plain file gets none.
TEST_F(ExplainCommands, HintsForAnUnrecognisedFolderAndNoneForFiles) {
  EXPECT_EQ(explain("scan-1", kRoot),
            R"({"path":"/home/ann/project","status":"unrecognised","bestMatch":null,"alternates":[],"hints":[)"
            R"("Contains Git repository metadata; local history may be important.",)"
            R"("Contains installed Node.js dependencies; this is not evidence that the whole folder is disposable."]})");
  EXPECT_EQ(explain("scan-1", "/home/ann/project/readme.md"),
            R"({"path":"/home/ann/project/readme.md","status":"unrecognised","bestMatch":null,"alternates":[],"hints":[]})");
  const std::string disk = explain("scan-1", "/home/ann/project/disk.vhdx");
  EXPECT_NE(disk.find(R"("status":"recognised","bestMatch":{"id":"virtual-disk")"), std::string::npos) << disk;
  EXPECT_NE(disk.find(R"("alternates":[],"hints":[]})"), std::string::npos) << disk;
  const std::string venv = explain("scan-1", "/home/ann/project/.venv");
  EXPECT_NE(venv.find(R"("bestMatch":{"id":"python-venv")"), std::string::npos) << venv;
}

// A path reference is echoed as the real path it stands for, not as the ref: text.
TEST_F(ExplainCommands, ResolvesAPathReferenceToTheRealPath) {
  const std::string answer = explain("scan-1", paths::path_reference("/home/ann/project/node_modules"));
  EXPECT_EQ(answer.rfind(R"({"path":"/home/ann/project/node_modules","status":"recognised")", 0), 0u) << answer;
}

// Several steps would fail for most bodies; the scan id is checked first, then the path key,
// control characters, absolute form, the scan's completion and finally the lookup.
TEST_F(ExplainCommands, RefusesInTheOrderOfItsSteps) {
  const std::string bad_id = error_json("Invalid argument: scanId is missing or malformed.");
  const std::string not_completed = error_json("Not found: A completed scan is required.");
  const std::string gone = error_json("Not found: Item not found in this scan; rescan to refresh it.");
  struct Case { std::string name, body, answer; };
  // A 129-character id fails the id check before the bad path is looked at; case differs fails
  // because the lookup is exact.
  const Case cases[] = {
      {"long id", body(std::string(129, 'a'), "bad\npath"), bad_id},
      {"dotted id", body("scan.1", "bad\npath"), bad_id},
      {"missing path", R"({"scanId":"scan-1"})", error_json("command explain_path missing required key path")},
      {"control character", body("scan-1", "/home/ann/project\n"),
       error_json("Invalid argument: path is too long or contains unsupported control characters.")},
      {"relative", body("nope", "rel/x"), error_json("Invalid argument: Not an absolute filesystem path: rel/x")},
      {"unknown scan", body("nope", "/home/ann/project"), not_completed},
      {"running scan", body("scan-running", "/home/ann/project"), not_completed},
      {"not in scan", body("scan-1", "/home/ann/other"), gone},
      {"case differs", body("scan-1", "/home/ann/project/Node_Modules"), gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("explain_path", c.body), c.answer);
  }
}

// Each write() takes and drops its own guard, so the two removals don't deadlock.
TEST_F(ExplainCommands, AnItemRemovedSinceTheScanIsNotFound) {
  (*index_->write())->remove_path("/home/ann/project/node_modules");
  (*index_->write())->remove_path("/home/ann/project/readme.md");
  const std::string gone = error_json("Not found: Item not found in this scan; rescan to refresh it.");
  EXPECT_EQ(explain("scan-1", "/home/ann/project/node_modules"), gone);
  EXPECT_EQ(explain("scan-1", "/home/ann/project/readme.md"), gone);
  // The removed child no longer gives its hint.
  EXPECT_EQ(explain("scan-1", kRoot),
            R"({"path":"/home/ann/project","status":"unrecognised","bestMatch":null,"alternates":[],"hints":[)"
            R"("Contains Git repository metadata; local history may be important."]})");
}

// The loader parses a truncated catalogue, so loading fails; loads counts the attempts.
TEST_F(ExplainCommands, AFailedCatalogueMakesEveryLaterCallUnavailable) {
  int loads = 0;
  state_.catalogue.set_loader([&] {
    ++loads;
    return signatures::Catalogue::load("{", PathStyle::kPosix, signatures::environment_from({}));
  });
  const std::string unavailable = error_json("Internal error: The local explanation database is unavailable.");
  // The item is located first: a missing item never triggers the load.
  EXPECT_EQ(explain("scan-1", "/home/ann/missing"),
            error_json("Not found: Item not found in this scan; rescan to refresh it."));
  // The missing item is refused before the catalogue is ever loaded.
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(explain("scan-1", kRoot), unavailable);
  EXPECT_EQ(explain("scan-1", "/home/ann/project/node_modules"), unavailable);
  // The failure is remembered: the second call answers unavailable without loading again.
  EXPECT_EQ(loads, 1);
}

// Breaks a lock the way a dying holder does: an exception unwinds through its guard.
template <typename Lock>
void poison(Lock lock) {
  // Moving the guard into a local makes its destructor run during unwinding, which the lock treats
  // as a dying holder.
  try {
    auto held = std::move(lock);
    throw std::runtime_error("holder died");
  } catch (const std::runtime_error&) {
  }
}

TEST_F(ExplainCommands, BrokenLocksAnswerTheirTexts) {
  // With both locks broken later, the registry's text answers, since the registry is read before
  // the index.
  poison(std::move(index_->write().value()));
  EXPECT_EQ(explain("scan-1", kRoot), error_json("Internal error: The scan index lock was poisoned."));
  poison(std::move(state_.scans.registry.lock().value()));
  EXPECT_EQ(explain("scan-1", "/home/ann/project/src"), error_json("Internal error: The scan registry lock was poisoned."));
}

}  // namespace
}  // namespace varnolt::commands
