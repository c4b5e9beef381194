// The life of one scan: root validation, registration of the running scan (counters and
// cancel flag), the job (ticker, walk, aggregation, summary, publication), cancellation
// and deletion. The job knows nothing of JSON or of the database: progress and the
// history row leave through the hooks the caller supplies.
//
// Threading: run_scan_job() blocks its caller (a pool task or the CLI). It owns one
// progress ticker thread (every 100 ms, the only caller of hooks.progress while the walk
// runs) and the walker's workers. State changes go through ScanState's locks, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/path_style.h"
#include "scanner/progress_estimate.h"
#include "scanner/scan_registry.h"
#include "scanner/walker.h"

namespace varnolt::scanner {

inline constexpr uint32_t kMinChildrenPerNode = 2;
inline constexpr uint32_t kMaxChildrenPerNode = 500;
inline constexpr int64_t kTickMs = 100;
inline constexpr int64_t kTickerLifetimeMs = 1800 * 1000;

// 0 takes `settings_value`; the result is clamped to 2..500.
uint32_t clamp_children_per_node(uint32_t requested, uint32_t settings_value);

// Checks a trimmed, resolved scan root (native style), in order:
//   not absolute               → invalid "Select an existing, absolute directory path."
//   a "." or ".." component    → invalid "Scan paths cannot contain . or .. components."
//   a link on the way          → invalid "The scan root cannot pass through a symbolic link
//                                 or reparse point: Refusing to follow link or reparse point: <p>"
//   metadata unreadable        → the operating-system error for the path (not found, access
//                                 denied or input-output)
//   not a directory            → invalid "Select an existing directory."
Status check_scan_root(const std::string& root);

// The root as the system names it, once check_scan_root accepted it: runs of separators
// collapsed and no trailing separator but the root's own ("/data//x/" is "/data/x"; on
// Windows "C:/x/" is "C:\x" and "C:\" stays), so node paths never hold "//" and two scans
// of one folder share their paths. Lexical only: the accepted root passes through no link
// and holds no . or .., so the folder named is the same one.
std::string scan_root_as_named(const std::string& checked_root, PathStyle style = kNativePathStyle);

// "scan-<ms since 1970>-<process id>".
std::string new_scan_id(int64_t now_ms);

// Registers a running scan: fails with "A scan is already running. Cancel it or wait for
// it to finish." while another one runs (or a map lock's poisoned text).
Result<std::shared_ptr<ScanCounters>> register_running_scan(ScanState& state, const std::string& scan_id);

// A point-in-time view of a running scan for the progress event.
struct ProgressSnapshot {
  std::string scan_id;
  ScanPhase phase = ScanPhase::kPreparing;
  bool truncated = false;
  uint64_t entries_scanned = 0, files_scanned = 0, folders_scanned = 0, bytes_analyzed = 0, errors = 0;
  std::string current_path;
  int64_t elapsed_ms = 0;
  std::optional<int64_t> eta_ms;  // time left, once the estimate is steady (progress_estimate.h)
  std::optional<double> percent;  // 0 to 100, never lower than an earlier event's
};
// "running" for phases 0-4, "error", "cancelled", or for "done": "partial" when errors > 0
// or the limit was reached, else "complete".
std::string_view progress_status_text(const ProgressSnapshot& s);

struct ScanRequest {
  std::string scan_id;
  std::string root_path;
  int64_t started_at_ms = 0;
  WalkOptions walk;
  uint32_t max_children_per_node = 100;  // already clamped
  // Whether the entry's pruned_nodes is worked out (a materialisation of the whole tree);
  // a caller that never shows it (the command line's text summary) saves that pass.
  bool count_pruned_nodes = true;
  // What the scan is expected to count (the previous complete scan of this root); when
  // absent and the root is a volume's root, the volume's used entries and bytes.
  std::optional<ScanEstimate> estimate;
};

// The volume estimate of a root that is a volume's root (used inodes and bytes), else none.
// Asks the volume with a short time-out, so a dead network volume costs at most that.
std::optional<ScanEstimate> volume_estimate(const std::string& root);

struct JobHooks {
  std::function<void(const ProgressSnapshot&)> progress;  // may be empty
  std::function<void(const ScanEntry&)> write_history;     // may be empty; failures ignored
  // Saves the snapshot of a scan with an index (after the history row); answers the
  // sentence for the entry's snapshot_error when it could not be saved. May be empty.
  std::function<std::optional<std::string>(const ScanEntry&, const ScanIndex&)> save_snapshot;
};

// Runs the job for a scan registered with register_running_scan(): walk, aggregate,
// summarise, write history, save the snapshot, replace the registry content (scans reopened
// from snapshots stay), remove the counters and cancel flag, emit the final progress. Never fails; failures become the entry's status/errors.
void run_scan_job(ScanState& state, const ScanRequest& request, std::shared_ptr<ScanCounters> counters,
                  const JobHooks& hooks);

// Sets the cancel flags of a running scan, and marks a finished one "cancelled" with a new
// finishedAt (its index is kept). Unknown ids are fine.
Status cancel_scan(ScanState& state, std::string_view scan_id);
// Drops a finished scan from memory (its index lives on until its last reader ends).
Status delete_scan(ScanState& state, std::string_view scan_id);

// "D:" for a root starting with a letter and a colon, else none.
std::optional<std::string> drive_id_of(std::string_view root_path);

}  // namespace varnolt::scanner
