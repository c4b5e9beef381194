// Registry access and the texts of the scanner's enumerations.
#include "scanner/scan_registry.h"

namespace varnolt::scanner {

std::string_view scan_error_kind_text(ScanErrorKind k) {
  switch (k) {
    case ScanErrorKind::kNotFound: return "not-found";
    case ScanErrorKind::kAccessDenied: return "access-denied";
    case ScanErrorKind::kLongPath: return "long-path";
    case ScanErrorKind::kIo: return "io";
    case ScanErrorKind::kOther: return "other";
    case ScanErrorKind::kLimitExceeded: return "limit-exceeded";
    case ScanErrorKind::kSymlinkCycle: return "symlink-cycle";
    case ScanErrorKind::kInternal: return "internal";
    case ScanErrorKind::kWorkerPanic: return "worker-panic";
  }
  return "io";
}

std::string_view scan_status_text(ScanStatus s) {
  switch (s) {
    case ScanStatus::kComplete: return "complete";
    case ScanStatus::kPartial: return "partial";
    case ScanStatus::kCancelled: return "cancelled";
    case ScanStatus::kError: return "error";
  }
  return "error";
}

std::string_view scan_phase_text(ScanPhase p) {
  switch (p) {
    case ScanPhase::kPreparing: return "preparing";
    case ScanPhase::kWalking: return "walking";
    case ScanPhase::kHashing: return "hashing";
    case ScanPhase::kAggregating: return "aggregating";
    case ScanPhase::kFinalizing: return "finalizing";
    case ScanPhase::kDone: return "done";
    case ScanPhase::kCancelled: return "cancelled";
    case ScanPhase::kError: return "error";
  }
  return "error";
}

void ScanCounters::set_current_path(std::string path) {
  std::lock_guard<std::mutex> l(path_mu_);
  current_path_ = std::move(path);
}

std::string ScanCounters::current_path() const {
  std::lock_guard<std::mutex> l(path_mu_);
  return current_path_;
}

namespace {

// Finds the entry under an already-held registry lock.
Result<const ScanEntry*> find_entry(const Registry& reg, std::string_view scan_id) {
  auto it = reg.find(scan_id);
  if (it == reg.end()) return Error::not_found("Unknown scan " + std::string(scan_id) + ".");
  if (!it->second.index) return Error::not_found("The scan is still running.");
  return &it->second;
}

}  // namespace

namespace {

// `lock_index(index)` takes the index's read or write lock.
template <typename Handle, typename LockIndex>
Result<Handle> open_scan(ScanState& state, std::string_view scan_id, LockIndex lock_index) {
  VARNOLT_ASSIGN(auto reg, state.registry.lock());
  VARNOLT_ASSIGN(const ScanEntry* entry, find_entry(*reg, scan_id));
  SharedIndex idx = entry->index;
  VARNOLT_ASSIGN(auto il, lock_index(*idx));
  return Handle(std::move(reg), entry, std::move(idx), std::move(il));
}

}  // namespace

Result<ScanReadHandle> read_scan(ScanState& state, std::string_view scan_id) {
  return open_scan<ScanReadHandle>(state, scan_id, [](SharedGuarded<ScanIndex>& ix) { return ix.read(); });
}

Result<ScanWriteHandle> write_scan(ScanState& state, std::string_view scan_id) {
  return open_scan<ScanWriteHandle>(state, scan_id, [](SharedGuarded<ScanIndex>& ix) { return ix.write(); });
}

}  // namespace varnolt::scanner
