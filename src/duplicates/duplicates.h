// The duplicate finder's public face: request validation, the report records, the report
// store kept in AppState (DuplicateState), starting/reading/cancelling a search, and the
// byte comparison shared by the search and by on-demand verification.
// It never sees JSON or bridge types: progress leaves through a callback.
//
// Threading: one search at a time runs on its own std::jthread (owned by DuplicateState),
// with a few stage-2 reader threads of its own while it runs; every other function may
// run on any thread. Lock order inside this subsystem: the cancel
// flag lock before the report lock; the scan registry lock is never held together with
// either. The search holds its scan index's read lock while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/guarded.h"
#include "scanner/scan_registry.h"

namespace varnolt::duplicates {

inline constexpr uint64_t kMaxDuplicateFileBytes = 5368709120ULL;  // 5 GiB
inline constexpr uint64_t kDefaultMinBytes = 1024;
inline constexpr size_t kMaxExcludePaths = 128;
inline constexpr size_t kMaxExtensionFilters = 64;

// The request as decoded from the bridge (or the command line).
struct DuplicateOptions {
  std::string scan_id;
  uint64_t min_bytes = kDefaultMinBytes;
  uint64_t max_bytes = kMaxDuplicateFileBytes;
  std::vector<std::string> exclude_paths;  // paths or path references, as sent
  std::vector<std::string> extensions;     // as sent (".JPG", " png ")
};

// The effective filters of a validated request.
struct SearchFilters {
  uint64_t min_bytes = kDefaultMinBytes;
  uint64_t max_bytes = kMaxDuplicateFileBytes;  // effective maximum, 1 .. 5 GiB
  std::vector<std::string> extensions;          // lower-case, no dots; empty = all
  std::vector<std::string> exclude_keys;        // lower-case, single '\' separators, no trailing '\' but a root's
};

// 0 or anything above 5 GiB means 5 GiB.
uint64_t effective_max_bytes(uint64_t max_bytes);

// Validation of the request's lists and sizes, first failure wins (invalid argument):
//   more than 128 exclude paths → "At most 128 excluded paths are allowed."
//   each exclude path           → `check_path_text` (the path text rule)
//   more than 64 extensions     → "At most 64 extension filters are allowed."
//   a malformed extension       → "An extension filter is malformed."
//   minBytes above the maximum  → "minBytes cannot exceed the effective 5 GiB duplicate-file limit."
// On success the filters are returned; exclusions are added once the exclude paths are
// resolved (add_exclusions).
Result<SearchFilters> validate_options(const DuplicateOptions& options,
                                       const std::function<Status(std::string_view)>& check_path_text);
// Adds resolved exclude paths to the filters (an empty one is ignored; a root such as "/"
// excludes every path below it). A path with a "." or ".." component (either separator) is
// refused, and nothing added: invalid "Excluded paths cannot contain . or .. components.",
// the rule of scan roots and item paths (a path acts as written, it is never resolved).
Status add_exclusions(SearchFilters& filters, const std::vector<std::string>& resolved_paths);
// True when `path` is an excluded path or lies below one (ASCII-case-insensitive, '/' = '\',
// runs of separators count as one).
bool is_excluded(const SearchFilters& filters, std::string_view path);

// ---- report records ------------------------------------------------------------------

enum class ReportStatus { kRunning, kComplete, kPartial, kCancelled };
std::string_view report_status_text(ReportStatus s);

// kSpecialFile: not a regular file (a FIFO, socket or device), never opened for reading.
enum class EntryKind { kNotFound, kAccessDenied, kIo, kContentMismatch, kChanged, kSpecialFile };
std::string_view entry_kind_text(EntryKind k);

enum class SearchPhase { kGrouping, kPartialHashing, kHashing, kFinalizing };
std::string_view search_phase_text(SearchPhase p);

struct DuplicateCopy {
  std::string path;
  std::string name;
  uint64_t size_bytes = 0;
  std::optional<int64_t> modified_at_ms;
  bool is_suggested_original = false;
};

struct DuplicateGroup {
  std::string group_id;  // "grp-<size>-<hex digest>"
  uint64_t size_bytes = 0;
  uint64_t reclaimable_bytes = 0;  // size × (copies − 1), saturating
  std::vector<DuplicateCopy> copies;
  std::string hash;  // 64 lower-case hex digits
};

// One file dropped for a reason other than different content.
struct FileErrorEntry {
  std::string path;
  EntryKind kind = EntryKind::kIo;
  std::string message;
};

struct DuplicateReport {
  std::string report_id;
  std::string scan_id;
  int64_t started_at_ms = 0;
  std::optional<int64_t> finished_at_ms;
  ReportStatus status = ReportStatus::kRunning;
  std::vector<DuplicateGroup> groups;
  uint64_t candidate_groups = 0;
  uint64_t total_groups = 0;
  uint64_t total_copies = 0;
  uint64_t total_reclaimable_bytes = 0;
  uint64_t hashed_bytes = 0;
  uint64_t files_hashed = 0;
  uint64_t skipped_large_files = 0;
  uint64_t skipped_large_bytes = 0;
  std::vector<FileErrorEntry> errors;
};

// The payload of one progress event (etaMs is always null).
struct DuplicateProgress {
  std::string report_id;
  SearchPhase phase = SearchPhase::kGrouping;
  uint64_t files_hashed = 0;
  uint64_t bytes_hashed = 0;
  uint64_t candidate_groups = 0;
  uint64_t groups_found = 0;
  uint64_t elapsed_ms = 0;
};
using ProgressSink = std::function<void(const DuplicateProgress&)>;

// ---- the search itself (no store, no threads: used by the job and the command line) ----

// Live numbers of a search, offered to `progress` after each step.
struct SearchCounters {
  uint64_t files_hashed = 0;
  uint64_t hashed_bytes = 0;
  uint64_t candidate_groups = 0;
  uint64_t groups_found = 0;
};

struct SearchControl {
  std::function<bool()> cancelled;                                  // polled before each file and read
  std::function<void(SearchPhase, const SearchCounters&)> progress;  // may be empty
};

// Runs the four stages and the final re-check over the not-removed files of `index` and
// fills the report's groups, errors and counters (not its id, times or status). Returns
// true when the search was cancelled. Stage 2 is read ahead by a few reader threads that
// live only inside this call; `control` is called on the calling thread only.
bool run_search(const scanner::ScanIndex& index, const SearchFilters& filters, const SearchControl& control,
                DuplicateReport& report);
// "cancelled" when `cancelled`; else "partial" with errors or skipped large files; else "complete".
ReportStatus final_status(const DuplicateReport& report, bool cancelled);

// ---- byte comparison ----------------------------------------------------------------

struct CompareResult {
  bool equal = false;
  uint64_t bytes_compared = 0;
  std::optional<uint64_t> first_difference_offset;
};
// A failed comparison: which side failed (0 = A, 1 = B) and why; `cancelled` when the
// cancel check ended it ("Duplicate verification was cancelled.").
struct CompareFailure {
  Error error;
  int side = 0;
  bool cancelled = false;
};
// Opens A then B with the hashing open (link and special-file refusals) and compares them
// through 1 MiB buffers; `cancelled` (may be empty) is checked before each pair of reads.
// On failure `failure` is filled and nullopt returned.
std::optional<CompareResult> compare_files(const std::string& path_a, const std::string& path_b,
                                           const std::function<bool()>& cancelled, CompareFailure& failure);

// ---- the report store (AppState::duplicates) -----------------------------------------

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct DuplicateState {
  Guarded<std::map<std::string, DuplicateReport, std::less<>>> reports{"The report lock was poisoned."};
  Guarded<std::map<std::string, CancelFlag, std::less<>>> cancel_flags{
      "The duplicate cancellation lock was poisoned."};
  std::atomic<uint64_t> report_counter{0};  // the process-wide part of report ids
  // The thread of the current (or last) search; joined before the next one starts.
  std::mutex worker_mu;
  std::jthread worker;
};

// Validation steps that need state, then the start: looks the scan up (not found "Unknown
// scan <id>", "The scan is still running."), refuses while a search runs ("Duplicate
// detection is already running."), discards every stored report, stores the new running
// report with a fresh cancel flag and starts the search thread. Returns the report id.
Result<std::string> start_search(DuplicateState& state, scanner::ScanState& scans, const std::string& scan_id,
                                 SearchFilters filters, ProgressSink progress);
// A copy of the stored report with that id, or nullopt.
Result<std::optional<DuplicateReport>> get_report(DuplicateState& state, std::string_view report_id);
// Sets the report's cancel flag (not found "Unknown duplicate report <id>").
Status cancel_search(DuplicateState& state, std::string_view report_id);
// Succeeds when some finished report has one group (at most 5 GiB) listing both paths
// exactly; otherwise invalid "Only two files in the same completed duplicate group can be
// byte-verified.".
Status check_verifiable_pair(DuplicateState& state, std::string_view path_a, std::string_view path_b);
// Byte-verifies two files on the calling thread: the comparison's error as the command's
// failure; an escaped exception as internal "The byte-verification worker failed: <text>".
Result<CompareResult> verify_pair(const std::string& path_a, const std::string& path_b);
// Stops a running search and waits for its thread (program exit).
void shutdown(DuplicateState& state);

}  // namespace varnolt::duplicates
