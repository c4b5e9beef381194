// The report store and the search job. The store holds at most one report (the last
// search, running or finished) and its cancel flag; the job runs on DuplicateState::worker.
// Invariants:
//  1. While a stored report is "running" its search thread exists; only that thread
//     replaces it (with the final report), and no other search may start meanwhile.
//  2. Locks: cancel flags before reports; neither is held while a file is read or while
//     the scan registry is locked; the job holds only its index's read lock for its run.
//  3. Progress: every "grouping" event is sent; other events at most one per 150 ms.
#include <chrono>
#include <exception>

#include "core/units.h"
#include "duplicates/duplicates.h"

namespace varnolt::duplicates {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(150);

// Sends progress events for one search with the throttling rule above.
class ProgressThrottle {
 public:
  ProgressThrottle(std::string report_id, ProgressSink sink)
      : report_id_(std::move(report_id)), sink_(std::move(sink)), started_(std::chrono::steady_clock::now()) {}

  void offer(SearchPhase phase, const SearchCounters& c) {
    if (!sink_) return;
    auto now = std::chrono::steady_clock::now();
    if (phase != SearchPhase::kGrouping && sent_any_ && now - last_sent_ < kProgressInterval) return;
    sent_any_ = true;
    last_sent_ = now;
    DuplicateProgress p;
    p.report_id = report_id_;
    p.phase = phase;
    p.files_hashed = c.files_hashed;
    p.bytes_hashed = c.hashed_bytes;
    p.candidate_groups = c.candidate_groups;
    p.groups_found = c.groups_found;
    p.elapsed_ms =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count());
    try {
      sink_(p);
    } catch (...) {
      // Emitting is fire-and-forget: a failed event never disturbs the search.
    }
  }

 private:
  std::string report_id_;
  ProgressSink sink_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_sent_;
  bool sent_any_ = false;
};

struct JobInput {
  DuplicateReport report;  // the running report (id, scan, start time)
  scanner::SharedIndex index;
  SearchFilters filters;
  CancelFlag flag;
  ProgressSink progress;
};

void run_job(DuplicateState& state, JobInput in, std::stop_token stop) {
  DuplicateReport report = std::move(in.report);
  ProgressThrottle throttle(report.report_id, std::move(in.progress));
  auto cancelled = [&] { return in.flag->load(std::memory_order_relaxed) || stop.stop_requested(); };
  bool was_cancelled = false;
  try {
    SearchControl control;
    control.cancelled = cancelled;
    control.progress = [&](SearchPhase phase, const SearchCounters& c) { throttle.offer(phase, c); };
    auto lock = in.index->read();
    if (!lock.ok()) {
      report.errors.push_back({{}, EntryKind::kIo, lock.error().message});
    } else {
      was_cancelled = run_search(**lock, in.filters, control, report);
    }
  } catch (const std::exception& e) {
    report.errors.push_back({{}, EntryKind::kIo, std::string("Duplicate detection failed: ") + e.what()});
  } catch (...) {
    report.errors.push_back({{}, EntryKind::kIo, "Duplicate detection failed."});
  }
  report.status = final_status(report, was_cancelled || cancelled());
  report.finished_at_ms = now_ms();
  auto reports = state.reports.lock();
  if (!reports.ok()) return;  // a broken store: every reader answers its poisoned text
  auto it = (*reports)->find(report.report_id);
  if (it != (*reports)->end()) it->second = std::move(report);
}

}  // namespace

Result<std::string> start_search(DuplicateState& state, scanner::ScanState& scans, const std::string& scan_id,
                                 SearchFilters filters, ProgressSink progress) {
  scanner::SharedIndex index;
  {
    VARNOLT_ASSIGN(auto registry, scans.registry.lock());
    auto it = registry->find(scan_id);
    if (it == registry->end()) return Error::not_found("Unknown scan " + scan_id);
    if (!it->second.index) return Error::not_found("The scan is still running.");
    index = it->second.index;
  }
  DuplicateReport running;
  running.started_at_ms = now_ms();
  running.report_id = "dup-" + std::to_string(running.started_at_ms) + "-" +
                      std::to_string(state.report_counter.fetch_add(1, std::memory_order_relaxed) + 1);
  running.scan_id = scan_id;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    VARNOLT_ASSIGN(auto flags, state.cancel_flags.lock());
    VARNOLT_ASSIGN(auto reports, state.reports.lock());
    for (const auto& [id, r] : *reports) {
      if (r.status == ReportStatus::kRunning) return Error::invalid("Duplicate detection is already running.");
    }
    reports->clear();
    flags->clear();
    reports->emplace(running.report_id, running);
    flags->emplace(running.report_id, flag);
  }
  std::string id = running.report_id;
  JobInput input{std::move(running), std::move(index), std::move(filters), std::move(flag), std::move(progress)};
  std::lock_guard<std::mutex> worker_lock(state.worker_mu);
  if (state.worker.joinable()) state.worker.join();  // the previous search has already stored its report
  try {
    state.worker = std::jthread([&state, in = std::move(input)](std::stop_token stop) mutable {
      run_job(state, std::move(in), std::move(stop));
    });
  } catch (const std::exception& e) {
    // No thread, no search: take the running report back so the next search may start.
    if (auto reports = state.reports.lock(); reports.ok()) (*reports)->erase(id);
    return Error::internal(std::string("The duplicate search could not be started: ") + e.what());
  }
  return id;
}

Result<std::optional<DuplicateReport>> get_report(DuplicateState& state, std::string_view report_id) {
  VARNOLT_ASSIGN(auto reports, state.reports.lock());
  auto it = reports->find(report_id);
  if (it == reports->end()) return std::optional<DuplicateReport>();
  return std::optional<DuplicateReport>(it->second);
}

Status cancel_search(DuplicateState& state, std::string_view report_id) {
  VARNOLT_ASSIGN(auto flags, state.cancel_flags.lock());
  {
    VARNOLT_ASSIGN(auto reports, state.reports.lock());
    if (reports->find(report_id) == reports->end()) {
      return Error::not_found("Unknown duplicate report " + std::string(report_id));
    }
  }
  auto it = flags->find(report_id);
  if (it != flags->end()) it->second->store(true, std::memory_order_relaxed);
  return {};
}

Status check_verifiable_pair(DuplicateState& state, std::string_view path_a, std::string_view path_b) {
  VARNOLT_ASSIGN(auto reports, state.reports.lock());
  for (const auto& [id, r] : *reports) {
    if (r.status == ReportStatus::kRunning) continue;
    for (const auto& g : r.groups) {
      if (g.size_bytes > kMaxDuplicateFileBytes) continue;
      bool has_a = false, has_b = false;
      for (const auto& c : g.copies) {
        has_a = has_a || c.path == path_a;
        has_b = has_b || c.path == path_b;
      }
      if (has_a && has_b) return {};
    }
  }
  return Error::invalid("Only two files in the same completed duplicate group can be byte-verified.");
}

void shutdown(DuplicateState& state) {
  std::lock_guard<std::mutex> worker_lock(state.worker_mu);
  if (state.worker.joinable()) {
    state.worker.request_stop();
    state.worker.join();
  }
}

}  // namespace varnolt::duplicates
