// The scan job. Invariants:
//  1. a scan is "running" exactly while its id is in the counters map; the single-scan rule
//     is decided under that map's lock;
//  2. progress events come from the ticker thread while the walk runs and once from the job
//     at its end, after the ticker has been joined, so the final event is the last one;
//  3. the registry holds at most one scan published by a job: publication replaces every
//     earlier one (scans reopened from their snapshots stay, within kMaxLoadedSnapshots);
//  4. a snapshot that cannot be saved never fails the scan: the entry says why instead.
#include "scanner/scan_job.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "core/path_args.h"
#include "core/text.h"
#include "core/units.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/volumes.h"

namespace varnolt::scanner {

uint32_t clamp_children_per_node(uint32_t requested, uint32_t settings_value) {
  uint32_t v = requested == 0 ? settings_value : requested;
  return std::clamp(v, kMinChildrenPerNode, kMaxChildrenPerNode);
}

Status check_scan_root(const std::string& root) {
  if (!paths::is_absolute(root)) return Error::invalid("Select an existing, absolute directory path.");
  if (paths::has_dot_components(root)) {
    return Error::invalid("Scan paths cannot contain . or .. components.");
  }
  std::string offending;
  if (int err = check_components(root, offending); err != 0) {
    if (platform::is_link_refusal_error(err)) {
      return Error::invalid(
          "The scan root cannot pass through a symbolic link or reparse point: Refusing to follow link or reparse "
          "point: " + offending);
    }
    return platform::error_from_errno(err, offending);
  }
  platform::EntryStat st;
  if (int err = platform::stat_path(root, st); err != 0) return platform::error_from_errno(err, root);
  if (st.type != platform::EntryType::kDirectory) return Error::invalid("Select an existing directory.");
  return {};
}

std::string scan_root_as_named(const std::string& checked_root, PathStyle style) {
  return paths::normalize(checked_root, style);
}

std::string new_scan_id(int64_t now) {
  return "scan-" + std::to_string(now) + "-" + std::to_string(platform::process_id());
}

std::string new_distinct_scan_id(int64_t now) {
  static std::atomic<int64_t> last{0};
  int64_t seen = last.load();
  int64_t mine = 0;
  do {
    mine = std::max(now, seen + 1);
  } while (!last.compare_exchange_weak(seen, mine));
  return new_scan_id(mine);
}

Result<std::shared_ptr<ScanCounters>> register_running_scan(ScanState& state, const std::string& scan_id) {
  auto counters = std::make_shared<ScanCounters>();
  {
    VARNOLT_ASSIGN(auto map, state.counters.lock());
    if (!map->empty()) return Error::invalid("A scan is already running. Cancel it or wait for it to finish.");
    map->emplace(scan_id, counters);
  }
  VARNOLT_ASSIGN(auto flags, state.cancel_flags.lock());
  flags->emplace(scan_id, std::make_shared<std::atomic<bool>>(false));
  return counters;
}

std::string_view progress_status_text(const ProgressSnapshot& s) {
  switch (s.phase) {
    case ScanPhase::kError: return "error";
    case ScanPhase::kCancelled: return "cancelled";
    case ScanPhase::kDone: return (s.errors > 0 || s.truncated) ? "partial" : "complete";
    default: return "running";
  }
}

std::optional<ScanEstimate> volume_estimate(const std::string& root) {
  const auto space = platform::volume_space_at_root(root, std::chrono::milliseconds(500));
  if (!space) return std::nullopt;
  ScanEstimate e;
  e.bytes = sat_sub(space->total_bytes, space->free_bytes);
  // The volume's root itself is one of its used entries but not one the walk counts.
  if (space->used_entries) e.entries = sat_sub(*space->used_entries, 1);
  if (!e.known()) return std::nullopt;
  return e;
}

std::optional<std::string> drive_id_of(std::string_view root) {
  if (root.size() >= 2 && is_ascii_alpha(root[0]) && root[1] == ':') return std::string(root.substr(0, 2));
  return std::nullopt;
}

namespace {

std::string scan_root_name(const std::string& root) {
  if (root.size() == 3 && root[1] == ':' && root[2] == '\\') return "Local Disk (" + root.substr(0, 2) + ")";
  return root_name_of(root);
}

ProgressSnapshot snapshot(const ScanRequest& req, const ScanCounters& c, int64_t job_start_ms,
                          ProgressEstimator& estimator) {
  ProgressSnapshot s;
  s.scan_id = req.scan_id;
  s.phase = c.phase();
  s.truncated = c.limit_reached.load(std::memory_order_relaxed);
  s.entries_scanned = c.entries_scanned.load(std::memory_order_relaxed);
  s.files_scanned = c.files_scanned.load(std::memory_order_relaxed);
  s.folders_scanned = c.folders_scanned.load(std::memory_order_relaxed);
  s.bytes_analyzed = c.bytes_analyzed.load(std::memory_order_relaxed);
  s.errors = c.errors.load(std::memory_order_relaxed);
  s.current_path = c.current_path();
  s.elapsed_ms = std::max<int64_t>(0, now_ms() - job_start_ms);
  const auto estimate =
      estimator.update(s.elapsed_ms, s.phase, sat_add(s.files_scanned, s.folders_scanned), s.bytes_analyzed);
  s.percent = estimate.percent;
  s.eta_ms = estimate.eta_ms;
  return s;
}

bool is_final(ScanPhase p) { return p == ScanPhase::kDone || p == ScanPhase::kCancelled || p == ScanPhase::kError; }

}  // namespace

void run_scan_job(ScanState& state, const ScanRequest& req, std::shared_ptr<ScanCounters> counters,
                  const JobHooks& hooks) {
  const int64_t job_start = now_ms();
  ScanCounters& c = *counters;
  // However the job ends (an exception included), the scan stops counting as running;
  // otherwise every later scan_start would be refused.
  struct Unregister {
    ScanState& state;
    const std::string& id;
    ~Unregister() {
      if (auto map = state.counters.lock(); map.ok()) (*map)->erase(id);
      if (auto flags = state.cancel_flags.lock(); flags.ok()) (*flags)->erase(id);
    }
  } unregister{state, req.scan_id};

  // 1. The ticker: one event every 100 ms until a final phase or 30 minutes. The estimate
  // is worked out on the ticker thread, never in the caller's.
  ProgressEstimator estimator(req.estimate);
  std::mutex tick_mu;
  std::condition_variable_any tick_cv;
  std::jthread ticker;
  if (hooks.progress) {
    // No room for the thread (an address-space limit): the scan runs on, with only its
    // final event.
    try {
      ticker = std::jthread([&](std::stop_token st) {
        if (!req.estimate) estimator = ProgressEstimator(volume_estimate(req.root_path));
        std::unique_lock<std::mutex> l(tick_mu);
        while (!st.stop_requested()) {
          tick_cv.wait_for(l, st, std::chrono::milliseconds(kTickMs), [] { return false; });
          if (st.stop_requested()) break;
          ProgressSnapshot s = snapshot(req, c, job_start, estimator);
          hooks.progress(s);
          if (is_final(s.phase) || s.elapsed_ms >= kTickerLifetimeMs) break;
        }
      });
    } catch (const std::system_error&) {
    }
  }

  // 2. Walk. The memory guard plans for the snapshot only when one will be saved.
  WalkOptions walk_options = req.walk;
  walk_options.plans_snapshot = static_cast<bool>(hooks.save_snapshot);
  WalkResult walked = walk(req.root_path, walk_options, c);
  c.set_phase(ScanPhase::kAggregating);

  // 3-5. Status, index, summary.
  ScanEntry entry;
  entry.scan_id = req.scan_id;
  entry.root_path = req.root_path;
  entry.root_name = scan_root_name(req.root_path);
  entry.started_at_ms = req.started_at_ms;
  entry.errors = std::move(walked.errors);
  const bool cancelled = c.cancelled.load();
  if (cancelled) {
    entry.status = ScanStatus::kCancelled;
  } else if (walked.raw.folder_count() == 0) {
    entry.status = ScanStatus::kError;
  } else {
    entry.status = entry.errors.empty() ? ScanStatus::kComplete : ScanStatus::kPartial;
    ScanIndex index = ScanIndex::build(std::move(walked.raw));
    if (req.count_pruned_nodes) entry.pruned_nodes = index.materialize(req.max_children_per_node).pruned_nodes;
    entry.index = std::make_shared<SharedGuarded<ScanIndex>>(kIndexPoisonedText, std::move(index));
  }
  walked.raw = RawScan{};
  entry.finished_at_ms = now_ms();
  entry.duration_ms = static_cast<uint64_t>(std::max<int64_t>(0, *entry.finished_at_ms - entry.started_at_ms));
  entry.truncated = walked.truncated;

  // 6. History (failures ignored by the hook), then the snapshot.
  if (hooks.write_history) hooks.write_history(entry);
  if (hooks.save_snapshot && entry.index) {
    if (auto ix = entry.index->read(); ix.ok()) entry.snapshot_error = hooks.save_snapshot(entry, **ix);
  }

  // 7. Publication: this entry replaces the earlier published one, and wins over any copy of
  // itself reopened from the snapshot just saved (ensure_scan_loaded leaves a running scan
  // alone, so none is expected).
  const bool has_index = entry.index != nullptr;
  if (auto reg = state.registry.lock(); reg.ok()) {
    // A scan without an index (cancelled or failed) replaces only earlier ones like it: the
    // finished scan it was meant to replace stays usable, as the page keeps showing it.
    std::erase_if(**reg, [&](const auto& kv) { return !kv.second.from_snapshot && (has_index || !kv.second.index); });
    std::string id = entry.scan_id;
    (*reg)->insert_or_assign(std::move(id), std::move(entry));
  }

  // 8. The scan is no longer running.
  if (auto map = state.counters.lock(); map.ok()) (*map)->erase(req.scan_id);
  if (auto flags = state.cancel_flags.lock(); flags.ok()) (*flags)->erase(req.scan_id);

  // 9. Final phase and the last event, after the ticker has stopped.
  if (ticker.joinable()) {
    ticker.request_stop();
    ticker.join();
  }
  c.set_phase(!has_index ? ScanPhase::kError : (c.cancelled.load() ? ScanPhase::kCancelled : ScanPhase::kDone));
  if (hooks.progress) hooks.progress(snapshot(req, c, job_start, estimator));
  // The walk's records of a cancelled scan and the index this one replaced are gone: their
  // pages go back to the system now rather than stay with the allocator.
  platform::release_free_memory();
}

Status cancel_scan(ScanState& state, std::string_view scan_id) {
  {
    VARNOLT_ASSIGN(auto map, state.counters.lock());
    if (auto it = map->find(scan_id); it != map->end()) it->second->cancelled = true;
  }
  {
    VARNOLT_ASSIGN(auto flags, state.cancel_flags.lock());
    if (auto it = flags->find(scan_id); it != flags->end()) *it->second = true;
  }
  VARNOLT_ASSIGN(auto reg, state.registry.lock());
  if (auto it = reg->find(scan_id); it != reg->end()) {
    it->second.status = ScanStatus::kCancelled;
    it->second.finished_at_ms = now_ms();
  }
  return {};
}

Status delete_scan(ScanState& state, std::string_view scan_id) {
  VARNOLT_ASSIGN(auto reg, state.registry.lock());
  if (auto it = reg->find(scan_id); it != reg->end()) reg->erase(it);
  return {};
}

}  // namespace varnolt::scanner
