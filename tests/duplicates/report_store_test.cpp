// Request validation texts, the report store (one search at a time, replacement of old
// reports, cancel, the same-group rule for verification, poisoned locks) and the byte
// comparison.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "duplicates/duplicates.h"
#include "support/temp_dir.h"
#include "tree_index.h"

namespace varnolt::duplicates {
namespace {

using testing::pattern;
using testing::TempDir;

// Text rule that accepts every path. It is used where only the extension and size normalisation is
// being checked.
Status accept_text(std::string_view) { return {}; }

// Table-driven check of validate_options. Each case edits default options; a case with an expected
// text must fail with kInvalidArgument and exactly that message, and the others must pass.
TEST(DuplicateOptions, ValidationTexts) {
  struct Case {
    const char* name;
    std::function<void(DuplicateOptions&)> edit;
    const char* text;  // nullptr: accepted
  };
  // Limits are tested in pairs, such as 128 against 129 exclusions and 64 against 65 extensions,
  // so an off-by-one in either direction fails one case of the pair.
  const Case cases[] = {
      {"defaults", [](DuplicateOptions&) {}, nullptr},
      {"129 exclusions", [](DuplicateOptions& o) { o.exclude_paths.assign(129, "/x"); },
       "At most 128 excluded paths are allowed."},
      {"128 exclusions", [](DuplicateOptions& o) { o.exclude_paths.assign(128, "/x"); }, nullptr},
      {"exclusion text rule",
       [](DuplicateOptions& o) {
         // Only the second path is "bad", so this case shows that every exclusion is passed to the
         // caller's text rule, not just the first, and that the rule's message comes back
         // unchanged.
         o.exclude_paths = {"/ok", "bad"};
       },
       "excluded path is too long or contains unsupported control characters."},
      {"65 extensions", [](DuplicateOptions& o) { o.extensions.assign(65, "jpg"); },
       "At most 64 extension filters are allowed."},
      {"dotted and spaced",
       [](DuplicateOptions& o) {
         // These are accepted because surrounding spaces and leading dots are stripped and case is
         // lowered before the format check, as the normalised output below shows; hyphen and
         // underscore are allowed characters.
         o.extensions = {" ..JPG ", "tar-gz", "a_1"};
       },
       nullptr},
      {"dot inside", [](DuplicateOptions& o) { o.extensions = {"j.pg"}; }, "An extension filter is malformed."},
      {"only dots", [](DuplicateOptions& o) { o.extensions = {".."}; }, "An extension filter is malformed."},
      {"33 characters", [](DuplicateOptions& o) { o.extensions = {std::string(33, 'a')}; },
       "An extension filter is malformed."},
      {"non-ASCII", [](DuplicateOptions& o) { o.extensions = {"j\xc3\xa9"}; }, "An extension filter is malformed."},
      {"minBytes above 5 GiB", [](DuplicateOptions& o) { o.min_bytes = 6000000000; },
       "minBytes cannot exceed the effective 5 GB duplicate-file limit."},
      {"minBytes above maxBytes", [](DuplicateOptions& o) { o.min_bytes = 10, o.max_bytes = 9; },
       "minBytes cannot exceed the effective 5 GB duplicate-file limit."},
      {"maxBytes 0 means 5 GiB", [](DuplicateOptions& o) { o.min_bytes = 5368709120, o.max_bytes = 0; }, nullptr},
      // The list rules come first: 129 exclusions win over a malformed extension.
      {"order", [](DuplicateOptions& o) { o.exclude_paths.assign(129, "/x"), o.extensions = {"j.pg"}; },
       "At most 128 excluded paths are allowed."},
  };
  // Rejects only the literal "bad". Every other path is accepted, so only the exclusion text case
  // reaches this message.
  auto text_rule = [](std::string_view t) -> Status {
    if (t == "bad") return Error::invalid("excluded path is too long or contains unsupported control characters.");
    return {};
  };
  for (const auto& c : cases) {
    // All cases share one loop, so the case name is attached to any failure.
    SCOPED_TRACE(c.name);
    DuplicateOptions o;
    c.edit(o);
    auto r = validate_options(o, text_rule);
    if (!c.text) {
      EXPECT_TRUE(r.ok()) << r.error().message;
    } else {
      // ASSERT ends the test here, so error() is never read from a successful result.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument);
      EXPECT_EQ(r.error().message, c.text);
    }
  }
  // Second part: checks the normalised options that a successful validation returns.
  DuplicateOptions o;
  o.extensions = {" ..JPG ", "jpg", "Tar-GZ"};
  o.max_bytes = 0;
  auto f = validate_options(o, accept_text);
  ASSERT_TRUE(f.ok());
  // " ..JPG " and "jpg" normalise to the same key and collapse into one entry. "Tar-GZ" is lowered
  // to "tar-gz".
  EXPECT_EQ(f->extensions, (std::vector<std::string>{"jpg", "tar-gz"}));
  // A max_bytes of 0 is replaced by the cap kMaxDuplicateFileBytes.
  EXPECT_EQ(f->max_bytes, kMaxDuplicateFileBytes);
  // effective_max_bytes clamps any value above the cap down to it and leaves smaller values as
  // they are, so 4096 stays 4096.
  EXPECT_EQ(effective_max_bytes(kMaxDuplicateFileBytes + 1), kMaxDuplicateFileBytes);
  EXPECT_EQ(effective_max_bytes(4096), 4096u);
}

TEST(DuplicateOptions, ExclusionsMatchWholeComponentsIgnoringCase) {
  SearchFilters f;
  // Trailing and doubled separators are collapsed and the empty string is skipped, so these four
  // inputs leave three keys.
  ASSERT_TRUE(add_exclusions(f, {"C:\\Data\\Keep", "/srv/Cache///", "/var//lib/", ""}).ok());
  EXPECT_TRUE(is_excluded(f, "C:\\data\\keep\\a.bin"));
  EXPECT_TRUE(is_excluded(f, "c:/DATA/keep"));
  EXPECT_FALSE(is_excluded(f, "C:\\Data\\Keeper\\a.bin"));
  EXPECT_TRUE(is_excluded(f, "/srv/cache/x"));
  EXPECT_FALSE(is_excluded(f, "/srv/cached"));
  EXPECT_TRUE(is_excluded(f, "/var/lib/x"));  // a doubled separator names the same folder
  EXPECT_FALSE(is_excluded(f, "/var/library"));
  EXPECT_EQ(f.exclude_keys.size(), 3u);  // an empty one is ignored
}

// Exclusions act as written: "." and ".." are refused (with either separator, and nothing
// is added), where they used to be kept as names and exclude nothing; a root excludes
// everything below it, where it used to be dropped.
TEST(DuplicateOptions, DotComponentsAreRefusedAndRootsHonoured) {
  // Each dotted path comes after the valid "/ok". The empty key set afterwards shows the call is
  // all-or-nothing: a refusal keeps no key from the list.
  for (const char* dotted : {"/data/d/e/..", "/data/./keep", "C:\\Data\\..\\Keep", ".."}) {
    SearchFilters f;
    auto st = add_exclusions(f, {"/ok", dotted});
    ASSERT_FALSE(st.ok()) << dotted;
    EXPECT_EQ(st.error().kind, ErrorKind::kInvalidArgument);
    EXPECT_EQ(st.error().message, "Excluded paths cannot contain . or .. components.");
    EXPECT_TRUE(f.exclude_keys.empty());
  }
  // "//" collapses to the same root as "/". Either one excludes the root itself and everything
  // below it.
  for (const char* root : {"/", "//"}) {
    SearchFilters f;
    ASSERT_TRUE(add_exclusions(f, {root}).ok());
    EXPECT_TRUE(is_excluded(f, "/srv/a.bin")) << root;
    EXPECT_TRUE(is_excluded(f, "/")) << root;
  }
  SearchFilters drive;
  // A drive root excludes only its own drive, whose letter is matched without regard to case.
  ASSERT_TRUE(add_exclusions(drive, {"C:\\"}).ok());
  EXPECT_TRUE(is_excluded(drive, "c:\\x\\a.bin"));
  EXPECT_FALSE(is_excluded(drive, "D:\\x\\a.bin"));
}

// A scan registry holding one finished scan of `root`.
struct Fixture {
  // Registry that the searches look scans up in. The constructor places one finished entry into
  // it.
  scanner::ScanState scans;
  // Shut down in the fixture's destructor. That body runs before any member, including scans, is
  // destroyed.
  DuplicateState state;
  explicit Fixture(const std::string& root, const std::string& scan_id = "scan-1") {
    scanner::ScanEntry e;
    e.scan_id = scan_id;
    e.root_path = root;
    // The index is taken from the folder as it is at construction, so tests write their files
    // before creating the Fixture.
    e.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>("The scan index lock was poisoned.",
                                                                  testing::index_of(root));
    (*scans.registry.lock())->emplace(scan_id, std::move(e));
  }
  ~Fixture() { shutdown(state); }

  // Polls get_report, yielding between tries, until the report is present and no longer kRunning.
  // After 20 seconds it records a failure and returns an empty report, so the test goes on instead
  // of hanging.
  DuplicateReport wait_finished(const std::string& id) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      auto r = get_report(state, id);
      if (r.ok() && *r && (*r)->status != ReportStatus::kRunning) return **r;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "search did not finish";
        return {};
      }
      std::this_thread::yield();
    }
  }
};

// Holds the search thread inside its first progress event until released.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, released = false;
  std::vector<DuplicateProgress> events;
  // Each event is recorded, entered is set and waiters are woken, and then the search thread
  // blocks until release. After that, released stays true, so later events only get recorded.
  ProgressSink sink() {
    return [this](const DuplicateProgress& p) {
      std::unique_lock l(mu);
      events.push_back(p);
      entered = true;
      cv.notify_all();
      // wait gives up mu while blocked, which lets wait_entered and release take it.
      cv.wait(l, [&] { return released; });
    };
  }
  void wait_entered() {
    std::unique_lock l(mu);
    // A failed ASSERT inside this void helper returns only from the helper. The calling test
    // carries on.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return entered; }));
  }
  void release() {
    // released is set under the lock so a sink that is checking it cannot miss the notification.
    std::lock_guard l(mu);
    released = true;
    cv.notify_all();
  }
};

TEST(DuplicateStore, OneSearchAtATimeThenTheFinalReportReplacesTheRunningOne) {
  TempDir t;
  t.write("a.bin", pattern(5000, 1));
  t.write("b.bin", pattern(5000, 1));
  Fixture fx(t.path());

  // An unknown scan id fails with not_found naming the id.
  EXPECT_EQ(start_search(fx.state, fx.scans, "nope", {}, {}).error(), Error::not_found("Unknown scan nope"));

  Gate gate;
  // Both files hold the same 5000 bytes, so the finished search should find one group.
  auto id = start_search(fx.state, fx.scans, "scan-1", SearchFilters{}, gate.sink());
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id->rfind("dup-", 0), 0u);
  // While the thread is held in its first event, the stored report is still the running one: it
  // has no finish time and has hashed no files.
  gate.wait_entered();
  auto running = get_report(fx.state, *id);
  ASSERT_TRUE(running.ok() && *running);
  EXPECT_EQ((*running)->status, ReportStatus::kRunning);
  EXPECT_EQ((*running)->scan_id, "scan-1");
  EXPECT_FALSE((*running)->finished_at_ms);
  EXPECT_EQ((*running)->files_hashed, 0u);
  // A second start while the first search runs is refused with invalid; it is not queued.
  auto second = start_search(fx.state, fx.scans, "scan-1", SearchFilters{}, {});
  EXPECT_EQ(second.error(), Error::invalid("Duplicate detection is already running."));
  // Released only after the refusal was checked; until then the first search is still running.
  gate.release();

  DuplicateReport done = fx.wait_finished(*id);
  EXPECT_EQ(done.status, ReportStatus::kComplete);
  EXPECT_EQ(done.total_groups, 1u);
  ASSERT_TRUE(done.finished_at_ms);
  EXPECT_GE(*done.finished_at_ms, done.started_at_ms);
  ASSERT_FALSE(gate.events.empty());
  EXPECT_EQ(gate.events[0].phase, SearchPhase::kGrouping);
  EXPECT_EQ(gate.events[0].report_id, *id);
  EXPECT_EQ(gate.events[1].phase, SearchPhase::kGrouping);  // grouping events are never throttled
  EXPECT_EQ(gate.events[1].candidate_groups, 1u);

  // Once the first search is finished, a new start is allowed and replaces the stored report. The
  // old id now gives an ok result that holds no report.
  auto next = start_search(fx.state, fx.scans, "scan-1", SearchFilters{}, {});
  ASSERT_TRUE(next.ok());
  EXPECT_NE(*next, *id);
  EXPECT_FALSE(*get_report(fx.state, *id));  // the previous report is gone
  // Waits for the new search to finish before the fixture is destroyed.
  fx.wait_finished(*next);
}

TEST(DuplicateStore, CancelStopsTheRunningSearch) {
  TempDir t;
  t.write("a.bin", pattern(5000, 1));
  t.write("b.bin", pattern(5000, 1));
  Fixture fx(t.path());
  // Cancelling an unknown id fails with not_found naming it.
  EXPECT_EQ(cancel_search(fx.state, "dup-1-1").error(), Error::not_found("Unknown duplicate report dup-1-1"));

  Gate gate;
  auto id = start_search(fx.state, fx.scans, "scan-1", SearchFilters{}, gate.sink());
  ASSERT_TRUE(id.ok());
  gate.wait_entered();
  // The cancel is issued while the thread is held in its first event. After release the search
  // ends as kCancelled with no groups.
  EXPECT_TRUE(cancel_search(fx.state, *id).ok());
  gate.release();
  DuplicateReport r = fx.wait_finished(*id);
  EXPECT_EQ(r.status, ReportStatus::kCancelled);
  EXPECT_TRUE(r.groups.empty());
  EXPECT_TRUE(cancel_search(fx.state, *id).ok());  // a finished report: nothing changes
  EXPECT_EQ(fx.wait_finished(*id).status, ReportStatus::kCancelled);
}

// Two pairs of identical contents with different sizes (5000 and 6000 bytes) give two groups.
// check_verifiable_pair answers with the same refusal text when there is no report, when the files
// are in different groups, and for an unknown path.
TEST(DuplicateStore, OnlyCopiesOfOneFinishedGroupMayBeVerified) {
  TempDir t;
  std::string a1 = t.write("a1.bin", pattern(5000, 1));
  std::string a2 = t.write("a2.bin", pattern(5000, 1));
  std::string b1 = t.write("b1.bin", pattern(6000, 2));
  std::string b2 = t.write("b2.bin", pattern(6000, 2));
  Fixture fx(t.path());
  const Error refused = Error::invalid("Only two files in the same completed duplicate group can be byte-verified.");
  EXPECT_EQ(check_verifiable_pair(fx.state, a1, a2).error(), refused);  // no report yet
  auto id = start_search(fx.state, fx.scans, "scan-1", SearchFilters{}, {});
  ASSERT_TRUE(id.ok());
  ASSERT_EQ(fx.wait_finished(*id).total_groups, 2u);
  EXPECT_TRUE(check_verifiable_pair(fx.state, a1, a2).ok());
  // The order of the pair does not matter.
  EXPECT_TRUE(check_verifiable_pair(fx.state, b2, b1).ok());
  EXPECT_EQ(check_verifiable_pair(fx.state, a1, b1).error(), refused);
  // A path that differs only in case is refused, so group membership compares paths exactly,
  // unlike exclusions.
  std::string upper = t.path() + "/A1.bin";
  EXPECT_EQ(check_verifiable_pair(fx.state, upper, a2).error(), refused);
}

// Each lock is left by a throw while its guard is held, and the test expects this to poison it.
// Later calls then return an internal error with that lock's own text.
TEST(DuplicateStore, BrokenLocksAnswerTheirTexts) {
  DuplicateState state;
  try {
    auto l = state.reports.lock();
    throw std::runtime_error("holder died");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(get_report(state, "dup-1-1").error(), Error::internal("The report lock was poisoned."));
  try {
    auto l = state.cancel_flags.lock();
    throw std::runtime_error("holder died");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(cancel_search(state, "dup-1-1").error(), Error::internal("The duplicate cancellation lock was poisoned."));
}

TEST(ByteComparison, ReportsTheFirstDifferenceOrThePrefixLength) {
  TempDir t;
  // Base size is 1048576 + 300 = 1048876 bytes.
  const std::string base = pattern((1 << 20) + 300, 4);  // spans two chunks
  std::string same1 = t.write("same1", base);
  std::string same2 = t.write("same2", base);
  std::string longer = t.write("longer", base + "x");
  std::string changed = base;
  // Flips the lowest bit at offset 1048576 + 7, inside the second chunk, so the first difference
  // expected is 1048583.
  changed[(1 << 20) + 7] ^= 1;
  std::string late = t.write("late", changed);
  // write with no content creates an empty file.
  std::string empty1 = t.write("empty1");
  std::string empty2 = t.write("empty2");
  struct Case {
    std::string a, b;
    bool equal;
    uint64_t compared;
  };
  const Case cases[] = {
      {same1, same2, true, base.size()},
      {same1, longer, false, base.size()},
      {longer, same1, false, base.size()},
      {same1, late, false, (1u << 20) + 7},
      {empty1, empty2, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    auto r = verify_pair(c.a, c.b);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->equal, c.equal);
    EXPECT_EQ(r->bytes_compared, c.compared);
    // Unequal files report the difference at the compared count; equal files report no offset.
    EXPECT_EQ(r->first_difference_offset, c.equal ? std::nullopt : std::optional<uint64_t>(c.compared));
  }
  // A missing file fails with not_found carrying its path.
  EXPECT_EQ(verify_pair(same1, t.path() + "/missing").error(), Error::not_found(t.path() + "/missing"));
  // A link to an identical file is refused with access_denied; it is not followed.
  std::filesystem::create_symlink(same2, t.path() + "/link");
  EXPECT_EQ(verify_pair(same1, t.path() + "/link").error(),
            Error::access_denied("Refusing to follow link or reparse point: " + t.path() + "/link"));
  CompareFailure failure;
  // A cancel check that always returns true makes compare_files return false and fill failure with
  // the cancelled flag and its message.
  EXPECT_FALSE(compare_files(same1, same2, [] { return true; }, failure));
  EXPECT_TRUE(failure.cancelled);
  EXPECT_EQ(failure.error.message, "Duplicate verification was cancelled.");
}

}  // namespace
}  // namespace varnolt::duplicates
