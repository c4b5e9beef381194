// Percent done and time left of a running scan, from what the scan is expected to hold:
// the previous complete scan of the same root, or the volume when the root is a volume's
// root. Pure arithmetic over the counters the ticker reads; no clock of its own.
// Threading: one estimator belongs to one ticker thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "scanner/scan_registry.h"

namespace varnolt::scanner {

// What a scan is expected to count: folders and files below the root, and their logical
// bytes. 0 means unknown.
struct ScanEstimate {
  uint64_t entries = 0;
  uint64_t bytes = 0;
  bool known() const { return entries > 0 || bytes > 0; }
};

// The rules:
//  - the work done is the folders and files counted when the estimate knows entries (the
//    walk's time goes with them), else the bytes analysed;
//  - percent is floor(1000 × done / expected) / 10, never lower than an earlier answer,
//    and at most 99 until the scan is done (an estimate that was too low holds at 99);
//    exactly 100 once done. No estimate: none while running, 100 when done;
//  - time left is given only while the estimate is steady: the walk has run for at least
//    kSteadyAfterMs and done at least 1% of the work, and work was measured over the last
//    kRateWindowMs (at least kSteadyAfterMs of it); it is the work left at that rate. None
//    while the build runs, once the work passes the estimate, or while nothing moves.
class ProgressEstimator {
 public:
  static constexpr int64_t kSteadyAfterMs = 2000;
  static constexpr int64_t kRateWindowMs = 10000;

  explicit ProgressEstimator(std::optional<ScanEstimate> expected) : expected_(expected) {}

  struct Output {
    std::optional<double> percent;
    std::optional<int64_t> eta_ms;
  };
  // One tick: `elapsed_ms` since the job started (monotonic across calls).
  Output update(int64_t elapsed_ms, ScanPhase phase, uint64_t entries_done, uint64_t bytes_done);

 private:
  std::optional<ScanEstimate> expected_;
  std::optional<double> percent_;
  std::optional<int64_t> walk_started_ms_;
  std::deque<std::pair<int64_t, uint64_t>> samples_;  // (elapsed ms, work done), the rate window
};

}  // namespace varnolt::scanner
