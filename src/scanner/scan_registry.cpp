// Registry access and the texts of the scanner's enumerations.
#include "scanner/scan_registry.h"

#include "scanner/snapshot.h"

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
  // Reached only for a value outside the enumerators, which then reads as "io".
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
  // The path is a string rather than an atomic like the numbers, so the writer and readers share
  // this mutex, and current_path returns a copy taken under it.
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
  // The caller holds the registry lock, so the returned pointer stays valid only while that lock
  // does; open_scan hands both to the handle together.
  auto it = reg.find(scan_id);
  if (it == reg.end()) return Error::not_found("Unknown scan " + std::string(scan_id) + ".");
  // An entry without an index (a cancelled or failed scan) gets the same not-found kind as an
  // unknown id.
  if (!it->second.index) return Error::not_found("The scan is still running.");
  return &it->second;
}

}  // namespace

namespace {

// `lock_index(index)` takes the index's read or write lock.
template <typename Handle, typename LockIndex>
Result<Handle> open_scan(ScanState& state, std::string_view scan_id, LockIndex lock_index, bool for_writing) {
  // This runs before the registry lock below is taken, because ensure_scan_loaded locks the
  // registry itself. Writes skip it, so a scan held only as a snapshot file is reported as unknown
  // to write_scan.
  if (!for_writing) VARNOLT_TRY(ensure_scan_loaded(state, scan_id));
  VARNOLT_ASSIGN(auto reg, state.registry.lock());
  VARNOLT_ASSIGN(const ScanEntry* entry, find_entry(*reg, scan_id));
  if (for_writing) VARNOLT_TRY(check_disk_actions_allowed(*entry));
  SharedIndex idx = entry->index;
  // The index lock is taken while the registry lock is held, keeping the registry-then-index
  // order. The handle also keeps its own shared reference to the index.
  VARNOLT_ASSIGN(auto il, lock_index(*idx));
  return Handle(std::move(reg), entry, std::move(idx), std::move(il));
}

}  // namespace

Result<ScanReadHandle> read_scan(ScanState& state, std::string_view scan_id) {
  return open_scan<ScanReadHandle>(
      state, scan_id, [](SharedGuarded<ScanIndex>& ix) { return ix.read(); }, false);
}

Result<ScanWriteHandle> write_scan(ScanState& state, std::string_view scan_id) {
  return open_scan<ScanWriteHandle>(
      state, scan_id, [](SharedGuarded<ScanIndex>& ix) { return ix.write(); }, true);
}

Status check_disk_actions_allowed(const ScanEntry& entry) {
  // Any entry reopened from a snapshot refuses disk changes, whatever its status.
  if (entry.from_snapshot) return Error::not_permitted(kSnapshotReadOnlyText);
  return {};
}

Status ensure_scan_loaded(ScanState& state, std::string_view scan_id) {
  {
    VARNOLT_ASSIGN(auto reg, state.registry.lock());
    if (auto it = reg->find(scan_id); it != reg->end()) {
      // Marking use on every lookup is what lets the eviction loop below pick the least recently
      // used loaded snapshot.
      it->second.last_use = ++state.use_clock;
      return {};
    }
  }
  // Without a data folder there are no snapshot files to reopen.
  if (state.snapshot_folder.empty()) return {};
  // A scan still running is saved before it is published: its file may already exist, but
  // the scan is not finished until the job publishes it, and that entry is the one to show.
  {
    VARNOLT_ASSIGN(auto running, state.counters.lock());
    // A running scan's id stays in the counters map until its job publishes it.
    if (running->count(scan_id)) return {};
  }
  SnapshotFolder folder(state.snapshot_folder);
  if (!folder.exists(scan_id)) return {};
  // Decoding takes a while on a large scan: other commands keep the registry meanwhile.
  VARNOLT_ASSIGN(ScanEntry loaded, folder.load(scan_id));
  VARNOLT_ASSIGN(auto reg, state.registry.lock());
  auto [it, inserted] = reg->try_emplace(std::string(scan_id), std::move(loaded));
  it->second.last_use = ++state.use_clock;
  if (!inserted) return {};  // loaded meanwhile by another caller, or published by a job
  // Evicts loaded snapshots, least recently used first, until at most kMaxLoadedSnapshots remain.
  // For example, with loaded uses 3 and 5 plus the new 9, the first pass counts three and erases
  // 3; the next pass counts two and stops. Entries published by a job are never counted or erased.
  for (;;) {
    size_t count = 0;
    auto oldest = reg->end();
    for (auto e = reg->begin(); e != reg->end(); ++e) {
      if (!e->second.from_snapshot) continue;
      ++count;
      if (oldest == reg->end() || e->second.last_use < oldest->second.last_use) oldest = e;
    }
    // Stopping when the oldest is the entry just inserted keeps a load from evicting its own
    // result.
    if (count <= kMaxLoadedSnapshots || oldest == it) break;
    reg->erase(oldest);
  }
  return {};
}

Status drop_loaded_snapshots(ScanState& state) {
  VARNOLT_ASSIGN(auto reg, state.registry.lock());
  // Only reopened entries go; scans published by a job stay in the registry.
  std::erase_if(*reg, [](const auto& kv) { return kv.second.from_snapshot; });
  return {};
}

}  // namespace varnolt::scanner
