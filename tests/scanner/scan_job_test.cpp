/*
 * Runs whole scan jobs against temporary directories and checks what they leave in the shared
 * ScanState: the scan registry, the counters and cancel flags of running scans, and the progress
 * events sent. A test first calls register_running_scan, which refuses a second running scan, then
 * passes the returned counters to run_scan_job with a ScanRequest and JobHooks. It then inspects
 * the outcome through read_scan, write_scan, cancel_scan, delete_scan or the registry lock. The
 * last tests cover the root checks and naming rules applied before a walk.
 */
#include "scanner/scan_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "scanner/snapshot.h"
#include "support/temp_dir.h"

namespace varnolt::scanner {
namespace {

using testing::TempDir;

// Every request starts at the same fixed time; only the root and the id vary.
ScanRequest request_for(const std::string& root, const std::string& id) {
  ScanRequest r;
  r.scan_id = id;
  r.root_path = root;
  r.started_at_ms = 1000;
  return r;
}

struct Recorder {
  std::mutex mu;
  std::vector<ProgressSnapshot> events;
  std::vector<std::thread::id> threads;
  // Progress may arrive on a thread other than the test's, so each event and its thread id are
  // appended under the mutex.
  JobHooks hooks() {
    JobHooks h;
    h.progress = [this](const ProgressSnapshot& s) {
      std::lock_guard<std::mutex> l(mu);
      events.push_back(s);
      threads.push_back(std::this_thread::get_id());
    };
    return h;
  }
};

TEST(ScanJob, RunsPublishesAndReplacesEarlierScans) {
  TempDir t;
  t.write("a/x", "12345");
  t.write("b", "1");
  ScanState state;
  // Only one scan may run at a time: the second registration fails while the first is still
  // registered.
  auto counters = register_running_scan(state, "scan-1");
  ASSERT_TRUE(counters.ok());
  auto second = register_running_scan(state, "scan-2");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "A scan is already running. Cancel it or wait for it to finish.");

  Recorder rec;
  // run_scan_job runs on the calling thread and returns once the scan is published. The two files
  // written total 5 + 1 = 6 bytes.
  run_scan_job(state, request_for(t.path(), "scan-1"), *counters, rec.hooks());
  {
    // The handle is confined to this block so its hold on the registry ends before the next calls.
    auto h = read_scan(state, "scan-1");
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->entry().status, ScanStatus::kComplete);
    EXPECT_EQ(h->entry().root_name, std::filesystem::path(t.path()).filename().string());
    EXPECT_EQ(h->index().totals(0).size_bytes, 6u);
    EXPECT_FALSE(h->entry().truncated);
  }
  // A finished job removes its counters and its cancel flag from the shared state.
  EXPECT_TRUE((*state.counters.lock())->empty());
  EXPECT_TRUE((*state.cancel_flags.lock())->empty());
  ASSERT_FALSE(rec.events.empty());
  EXPECT_EQ(rec.events.back().phase, ScanPhase::kDone);
  EXPECT_EQ(progress_status_text(rec.events.back()), "complete");
  EXPECT_EQ(rec.events.back().files_scanned, 2u);

  // With scan-1 finished, a new registration succeeds, and completing scan-2 drops scan-1 from the
  // registry.
  auto again = register_running_scan(state, "scan-2");
  ASSERT_TRUE(again.ok());
  run_scan_job(state, request_for(t.path(), "scan-2"), *again, {});
  auto gone = read_scan(state, "scan-1");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, "Unknown scan scan-1.");
  EXPECT_EQ(gone.error().kind, ErrorKind::kNotFound);

  // Cancelling a finished scan keeps its index; deleting it drops it; unknown ids are fine.
  ASSERT_TRUE(cancel_scan(state, "scan-2").ok());
  {
    auto h = read_scan(state, "scan-2");
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->entry().status, ScanStatus::kCancelled);
  }
  EXPECT_TRUE(cancel_scan(state, "nope").ok());
  EXPECT_TRUE(delete_scan(state, "scan-2").ok());
  EXPECT_TRUE(delete_scan(state, "scan-2").ok());
  EXPECT_FALSE(read_scan(state, "scan-2").ok());
}

TEST(ScanJob, CancelledAndFailedScansHaveNoIndex) {
  TempDir t;
  t.write("f", "x");
  ScanState state;
  auto counters = register_running_scan(state, "scan-c");
  ASSERT_TRUE(counters.ok());
  // Cancelling before the job runs leaves the registry with a cancelled entry and no index.
  ASSERT_TRUE(cancel_scan(state, "scan-c").ok());
  Recorder rec;
  run_scan_job(state, request_for(t.path(), "scan-c"), *counters, rec.hooks());
  {
    auto reg = state.registry.lock();
    ASSERT_TRUE(reg.ok());
    const ScanEntry& e = (*reg)->at("scan-c");
    EXPECT_EQ(e.status, ScanStatus::kCancelled);
    EXPECT_EQ(e.index, nullptr);
  }
  // read_scan refuses an entry without an index, giving the same message a running scan gets.
  auto h = read_scan(state, "scan-c");
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().message, "The scan is still running.");
  EXPECT_EQ(rec.events.back().phase, ScanPhase::kError);

  auto c2 = register_running_scan(state, "scan-e");
  ASSERT_TRUE(c2.ok());
  // A missing root fails the job with exactly one recorded error of kind kNotFound.
  run_scan_job(state, request_for(t.path() + "/missing", "scan-e"), *c2, {});
  auto reg = state.registry.lock();
  const ScanEntry& e = (*reg)->at("scan-e");
  EXPECT_EQ(e.status, ScanStatus::kError);
  ASSERT_EQ(e.errors.size(), 1u);
  EXPECT_EQ(e.errors[0].kind, ScanErrorKind::kNotFound);
}

TEST(ScanJob, ACancelledOrFailedRescanKeepsTheFinishedScanItWasToReplace) {
  TempDir t;
  t.write("f", "x");
  ScanState state;
  // Registers the id, optionally cancels it, then runs the job to completion.
  auto run = [&](const std::string& id, const std::string& root, bool cancel) {
    auto counters = register_running_scan(state, id);
    ASSERT_TRUE(counters.ok());
    if (cancel) {
      ASSERT_TRUE(cancel_scan(state, id).ok());
    }
    run_scan_job(state, request_for(root, id), *counters, {});
  };
  run("scan-ok", t.path(), false);
  // Neither the cancelled rescan nor the failed one may displace the last finished scan, but the
  // failure does replace the cancelled entry.
  run("scan-c", t.path(), true);
  run("scan-e", t.path() + "/missing", false);
  {
    auto kept = read_scan(state, "scan-ok");  // holds the registry lock while it lives
    ASSERT_TRUE(kept.ok()) << "the finished scan is still usable: " << kept.error().message;
  }
  {
    auto reg = state.registry.lock();
    EXPECT_FALSE((*reg)->contains("scan-c")) << "the later failure replaced the cancelled entry";
    EXPECT_EQ((*reg)->at("scan-e").status, ScanStatus::kError);
  }
  // A scan that finishes replaces them all.
  run("scan-new", t.path(), false);
  // Only the new finished scan remains: completion clears older finished, cancelled and failed
  // entries alike.
  auto reg = state.registry.lock();
  EXPECT_EQ((*reg)->size(), 1u);
  EXPECT_TRUE((*reg)->contains("scan-new"));
}

TEST(ScanJob, ProgressComesFromTheTickerNotTheWalkers) {
  TempDir t;
  for (int i = 0; i < 200; ++i) t.write("d" + std::to_string(i % 10) + "/f" + std::to_string(i), "x");
  ScanState state;
  auto counters = register_running_scan(state, "scan-t");
  ASSERT_TRUE(counters.ok());
  Recorder rec;
  // run_scan_job runs on this thread, so the final event's thread id must equal this one.
  std::thread::id job_thread = std::this_thread::get_id();
  run_scan_job(state, request_for(t.path(), "scan-t"), *counters, rec.hooks());
  ASSERT_FALSE(rec.threads.empty());
  // Every event but the last comes from one ticker thread; the last from the job itself.
  EXPECT_EQ(rec.threads.back(), job_thread);
  for (size_t i = 0; i + 1 < rec.threads.size(); ++i) EXPECT_EQ(rec.threads[i], rec.threads.front());
  // Exactly one kDone event is sent over the whole job.
  EXPECT_EQ(std::count_if(rec.events.begin(), rec.events.end(),
                          [](const ProgressSnapshot& s) { return s.phase == ScanPhase::kDone; }),
            1);
}

// A scan_get landing between the job's snapshot save and its publication (the front end
// polls every 250 ms) must not reopen the scan from the file just saved: the poll finds a
// scan still running, and the published scan is the fresh one, open to deletion and
// rename. The hook between save and publication plays the poll at exactly that moment:
// scan_get's own steps, or a reopened copy put in the registry by any other way.
TEST(ScanJob, PublicationWinsOverAReopenOfTheSameScan) {
  TempDir t;
  const std::string root = t.mkdir("tree");
  t.write("tree/a/x", "12345");
  for (bool copy_already_reopened : {false, true}) {
    SCOPED_TRACE(copy_already_reopened);
    ScanState state;
    state.snapshot_folder = t.path() + "/snapshots";
    auto counters = register_running_scan(state, "scan-1");
    ASSERT_TRUE(counters.ok());
    std::optional<bool> seen_between;
    JobHooks hooks;
    // The hook runs after the snapshot is written and before publication. One pass reopens the
    // scan the way scan_get would, and the other puts a loaded copy straight into the registry.
    hooks.save_snapshot = [&](const ScanEntry& e, const ScanIndex& ix) -> std::optional<std::string> {
      const SnapshotFolder folder(state.snapshot_folder);
      EXPECT_TRUE(folder.save(e, ix).ok());
      if (copy_already_reopened) {
        auto loaded = folder.load(e.scan_id);
        EXPECT_TRUE(loaded.ok());
        if (loaded.ok()) (*state.registry.lock())->emplace(e.scan_id, std::move(*loaded));
      } else {
        EXPECT_TRUE(ensure_scan_loaded(state, e.scan_id).ok());
        // ensure_scan_loaded must succeed without adding the id to the registry.
        seen_between = (*state.registry.lock())->count(e.scan_id) != 0;
      }
      return std::nullopt;
    };
    run_scan_job(state, request_for(root, "scan-1"), *counters, hooks);
    if (!copy_already_reopened) EXPECT_EQ(seen_between, false);  // scan_get would answer null
    {
      auto reg = state.registry.lock();
      ASSERT_TRUE(reg.ok());
      // Either way exactly one entry remains, and it is the fresh index rather than one loaded
      // from the snapshot. write_scan then reaches it, with the 5 bytes of tree/a/x.
      ASSERT_EQ((*reg)->count("scan-1"), 1u);
      EXPECT_FALSE((*reg)->at("scan-1").from_snapshot);
    }
    auto h = write_scan(state, "scan-1");
    ASSERT_TRUE(h.ok()) << h.error().message;
    EXPECT_EQ(h->index().totals(0).size_bytes, 5u);
  }
}

// The root is kept as the system names it: no doubled or trailing separator.
TEST(ScanJob, RootsAreNamedAsTheSystemNamesThem) {
  struct Case {
    PathStyle style;
    std::string root, named;
  };
  // Doubled separators collapse and a trailing one is dropped, but a bare root keeps its single
  // separator. Windows paths also turn forward slashes into backslashes, and a UNC share keeps its
  // leading pair.
  for (const Case& c : std::vector<Case>{{PathStyle::kPosix, "/data//x/", "/data/x"},
                                         {PathStyle::kPosix, "//data///x", "/data/x"},
                                         {PathStyle::kPosix, "/", "/"},
                                         {PathStyle::kPosix, "///", "/"},
                                         {PathStyle::kWindows, "C:/x//y\\", "C:\\x\\y"},
                                         {PathStyle::kWindows, "C:\\", "C:\\"},
                                         {PathStyle::kWindows, "\\\\srv\\share\\", "\\\\srv\\share"}}) {
    EXPECT_EQ(scan_root_as_named(c.root, c.style), c.named) << c.root;
  }
}

TEST(ScanJob, ProgressCarriesPercentFromTheEstimateNeverBackwardsAndEndsAt100) {
  TempDir t;
  for (int i = 0; i < 3000; ++i) t.write("d" + std::to_string(i % 30) + "/f" + std::to_string(i), "x");
  // 3030 matches the 30 folders plus 3000 files. The second estimate is far too low, and the last
  // case has none.
  for (const auto& [estimate, expect_percent] :
       std::vector<std::pair<std::optional<ScanEstimate>, bool>>{{ScanEstimate{3030, 3000}, true},
                                                                 {ScanEstimate{100, 0}, true},  // too low
                                                                 {std::nullopt, false}}) {
    SCOPED_TRACE(estimate ? std::to_string(estimate->entries) : "no estimate");
    ScanState state;
    auto counters = register_running_scan(state, "scan-p");
    ASSERT_TRUE(counters.ok());
    Recorder rec;
    ScanRequest req = request_for(t.path(), "scan-p");
    req.estimate = estimate;
    // A slowed walk, so the ticker reports while it runs.
    req.walk.after_entry_stat = [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
    run_scan_job(state, req, *counters, rec.hooks());
    ASSERT_GE(rec.events.size(), 2u);
    double last = 0;
    for (const ProgressSnapshot& e : rec.events) {
      if (e.phase == ScanPhase::kDone) break;
      // An ETA may appear only alongside a percent, so without an estimate neither is sent.
      EXPECT_EQ(e.eta_ms.has_value() && !expect_percent, false);
      EXPECT_EQ(e.percent.has_value(), expect_percent);
      if (!e.percent) continue;
      // Before completion the percent never falls and never passes 99, even when the walk outruns
      // a low estimate. Only the kDone event reports 100 with an ETA of zero.
      EXPECT_GE(*e.percent, last);
      EXPECT_LE(*e.percent, 99.0);
      last = *e.percent;
    }
    EXPECT_EQ(rec.events.back().phase, ScanPhase::kDone);
    EXPECT_EQ(rec.events.back().percent, 100.0);
    EXPECT_EQ(rec.events.back().eta_ms, 0);
  }
}

TEST(ScanJob, RootChecksAndSmallRules) {
  TempDir t;
  std::string file = t.write("file.txt", "x");
  t.mkdir("real");
  std::filesystem::create_directory_symlink(t.path() + "/real", t.path() + "/via");
  struct Case {
    std::string root;
    ErrorKind kind;
    std::string message;
  };
  // Each bad root fails with its own kind and message: a relative path, dot components, a
  // directory symlink, a missing directory whose message is just the path, and a regular file.
  std::vector<Case> cases = {
      {"relative/x", ErrorKind::kInvalidArgument, "Select an existing, absolute directory path."},
      {t.path() + "/real/../real", ErrorKind::kInvalidArgument, "Scan paths cannot contain . or .. components."},
      {t.path() + "/via", ErrorKind::kInvalidArgument,
       "The scan root cannot pass through a symbolic link or reparse point: Refusing to follow link or reparse point: " +
           t.path() + "/via"},
      {t.path() + "/missing", ErrorKind::kNotFound, t.path() + "/missing"},
      {file, ErrorKind::kInvalidArgument, "Select an existing directory."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    Status st = check_scan_root(c.root);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, c.kind);
    EXPECT_EQ(st.error().message, c.message);
  }
  EXPECT_TRUE(check_scan_root(t.path() + "/real").ok());
  // The three calls show values held between 2 and 500, and a zero first argument replaced by the
  // second.
  EXPECT_EQ(clamp_children_per_node(1000, 100), 500u);
  EXPECT_EQ(clamp_children_per_node(0, 37), 37u);
  EXPECT_EQ(clamp_children_per_node(1, 100), 2u);
  // A drive root yields its letter and colon, while a POSIX path has no drive id.
  EXPECT_EQ(drive_id_of("D:\\"), "D:");
  EXPECT_EQ(drive_id_of("/home"), std::nullopt);
}

}  // namespace
}  // namespace varnolt::scanner
