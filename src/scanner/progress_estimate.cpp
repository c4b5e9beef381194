// The estimator's rules (progress_estimate.h). Invariant: percent_ only grows.
#include "scanner/progress_estimate.h"

#include <algorithm>
#include <cmath>

namespace varnolt::scanner {

ProgressEstimator::Output ProgressEstimator::update(int64_t elapsed_ms, ScanPhase phase, uint64_t entries_done,
                                                    uint64_t bytes_done) {
  Output out;
  if (phase == ScanPhase::kDone) {
    percent_ = 100.0;
    out.percent = percent_;
    out.eta_ms = 0;
    return out;
  }
  const bool running = phase != ScanPhase::kCancelled && phase != ScanPhase::kError;
  if (!expected_ || !expected_->known() || !running) {
    out.percent = percent_;  // a stopped scan keeps what it showed
    return out;
  }
  const bool by_entries = expected_->entries > 0;
  const uint64_t expected = by_entries ? expected_->entries : expected_->bytes;
  const uint64_t done = by_entries ? entries_done : bytes_done;

  // Tenths of a percent in integers: exact at every boundary (bytes times 1000 may pass 2^64).
  const auto permille = static_cast<uint64_t>(static_cast<unsigned __int128>(done) * 1000 / expected);
  const double percent = static_cast<double>(std::min<uint64_t>(permille, 990)) / 10.0;
  percent_ = std::max(percent_.value_or(0.0), percent);
  out.percent = percent_;

  if (phase != ScanPhase::kWalking) return out;  // preparing, or the index build after the walk
  if (!walk_started_ms_) walk_started_ms_ = elapsed_ms;
  samples_.emplace_back(elapsed_ms, done);
  while (samples_.size() > 2 && elapsed_ms - samples_[1].first >= kRateWindowMs) samples_.pop_front();

  const auto [t0, done0] = samples_.front();
  const int64_t window = elapsed_ms - t0;
  const bool steady = elapsed_ms - *walk_started_ms_ >= kSteadyAfterMs && window >= kSteadyAfterMs &&
                      done >= (expected + 99) / 100 && done < expected && done > done0;
  if (!steady) return out;
  // Work left at the window's rate, (expected - done) × window / (done - done0) ms.
  const double left =
      static_cast<double>(expected - done) * static_cast<double>(window) / static_cast<double>(done - done0);
  out.eta_ms = std::llround(std::min(left, 1e15));
  return out;
}

}  // namespace varnolt::scanner
