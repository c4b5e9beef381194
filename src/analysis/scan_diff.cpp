// Per-folder difference: both child lists are gathered into rows keyed by (kind, name),
// merged, classified and sorted; only the requested page gets its paths built.
#include "analysis/scan_diff.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace varnolt::analysis {

using scanner::ScanIndex;

// Maps each enum value to its wire text; the final return covers a value outside the enumerators,
// which the switch does not handle.
std::string_view diff_change_text(DiffChange c) {
  switch (c) {
    case DiffChange::kGrown: return "grown";
    case DiffChange::kShrunk: return "shrunk";
    case DiffChange::kNew: return "new";
    case DiffChange::kRemoved: return "removed";
    case DiffChange::kUnchanged: return "unchanged";
  }
  return "unchanged";
}

namespace {

// Returns current − baseline without signed overflow: for example current 5 and baseline 10 take
// the second branch and give −5. A gap larger than the int64 maximum saturates at +max or −max,
// never at the int64 minimum.
int64_t clamped_delta(uint64_t current, uint64_t baseline) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (current >= baseline) return static_cast<int64_t>(std::min(current - baseline, kMax));
  return -static_cast<int64_t>(std::min(baseline - current, kMax));
}

// One scan's figures for a child: its bytes, and its file count, which is 1 for a file.
struct Side {
  uint64_t bytes = 0;
  uint64_t files = 0;
};
// The defaulted ordering compares is_folder first, so a file and a folder with the same name stay
// as separate rows.
struct Key {
  bool is_folder;
  std::string name;
  auto operator<=>(const Key&) const = default;
};
using Sides = std::map<Key, std::pair<std::optional<Side>, std::optional<Side>>>;

// The visible children of `folder` in `ix` into one side of `rows`.
void gather(const ScanIndex& ix, uint32_t folder, bool baseline, Sides& rows) {
  // The first put for a key creates an empty pair, so a child seen in only one scan keeps nullopt
  // on the other side.
  auto put = [&](Key k, Side s) {
    auto& slot = rows[std::move(k)];
    (baseline ? slot.first : slot.second) = s;
  };
  for (uint32_t f : ix.child_folders(folder)) {
    if (ix.folder_removed(f)) continue;
    // A folder contributes its aggregate totals, meaning everything below it and not only its
    // direct files.
    put({true, std::string(ix.folder_name(f))}, {ix.totals(f).size_bytes, ix.totals(f).file_count});
  }
  for (uint32_t f : ix.child_files(folder)) {
    if (ix.file_removed(f)) continue;
    put({false, std::string(ix.file_name(f))}, {ix.file(f).size_bytes, 1});
  }
}

// The change comes from presence first and size second. A child absent from the baseline is new
// even at 0 bytes, and baseline 100 with current 40 gives a delta of −60, which is shrunk.
DiffRow make_row(std::string name, bool is_folder, const std::optional<Side>& b, const std::optional<Side>& c) {
  DiffRow r;
  r.name = std::move(name);
  r.is_folder = is_folder;
  if (b) r.baseline_bytes = b->bytes, r.baseline_files = b->files;
  if (c) r.current_bytes = c->bytes, r.current_files = c->files;
  r.delta_bytes = clamped_delta(r.current_bytes, r.baseline_bytes);
  if (!b) {
    r.change = DiffChange::kNew;
  } else if (!c) {
    r.change = DiffChange::kRemoved;
  } else {
    r.change = r.delta_bytes > 0 ? DiffChange::kGrown : r.delta_bytes < 0 ? DiffChange::kShrunk : DiffChange::kUnchanged;
  }
  return r;
}

// A folder found in only one scan still yields a page; the missing side stays nullopt, so every
// child row is new or removed.
Result<DiffPage> diff_indexes(const ScanIndex& base, const ScanIndex& cur, const DiffRequest& q) {
  const auto in_base = base.find_folder(q.path);
  const auto in_cur = cur.find_folder(q.path);
  const bool base_ok = in_base && !base.folder_removed(*in_base);
  const bool cur_ok = in_cur && !cur.folder_removed(*in_cur);
  if (!base_ok && !cur_ok) return Error::not_found("This folder is in neither scan: " + q.path);

  Sides sides;
  if (base_ok) gather(base, *in_base, true, sides);
  if (cur_ok) gather(cur, *in_cur, false, sides);
  std::optional<Side> base_self, cur_self;
  if (base_ok) base_self = Side{base.totals(*in_base).size_bytes, base.totals(*in_base).file_count};
  if (cur_ok) cur_self = Side{cur.totals(*in_cur).size_bytes, cur.totals(*in_cur).file_count};
  // The folder's name and path separator come from the current scan whenever it holds the folder.
  const ScanIndex& named = cur_ok ? cur : base;
  const uint32_t named_folder = cur_ok ? *in_cur : *in_base;

  DiffPage page;
  page.folder = make_row(std::string(named.folder_name(named_folder)), true, base_self, cur_self);
  page.folder.path = q.path;
  std::vector<DiffRow> rows;
  rows.reserve(sides.size());
  for (auto& [key, s] : sides) rows.push_back(make_row(key.name, key.is_folder, s.first, s.second));

  // Ties (and the name sort itself) by name bytes, then folders first.
  auto by_name = [](const DiffRow& a, const DiffRow& b) {
    return a.name != b.name ? a.name < b.name : a.is_folder > b.is_folder;
  };
  // The size sort ranks by the larger of the two sides, capped to int64 so it compares on the same
  // scale as deltas.
  auto key_of = [&](const DiffRow& r) -> int64_t {
    if (q.sort == DiffSort::kDelta) return r.delta_bytes;
    const uint64_t size = std::max(r.current_bytes, r.baseline_bytes);
    return static_cast<int64_t>(std::min<uint64_t>(size, std::numeric_limits<int64_t>::max()));
  };
  // Equal keys fall back to name ascending even in descending order. A descending name sort swaps
  // the arguments, so for equal names files come before folders.
  std::stable_sort(rows.begin(), rows.end(), [&](const DiffRow& a, const DiffRow& b) {
    if (q.sort != DiffSort::kName) {
      const int64_t ka = key_of(a), kb = key_of(b);
      if (ka != kb) return q.descending ? ka > kb : ka < kb;
      return by_name(a, b);
    }
    return q.descending ? by_name(b, a) : by_name(a, b);
  });

  page.total = rows.size();
  // An offset past the end is clamped, giving an empty page that still reports the full total.
  page.offset = std::min<uint64_t>(q.offset, rows.size());
  const uint64_t end = std::min<uint64_t>(rows.size(), page.offset + q.limit);
  const char sep = separator(named.style());
  for (uint64_t i = page.offset; i < end; ++i) {
    DiffRow& r = rows[i];
    r.path = q.path;
    // The separator is appended only when the path does not already end in one, so a root "/" plus
    // "etc" gives "/etc".
    if (r.path.empty() || r.path.back() != sep) r.path += sep;
    r.path += r.name;
    page.items.push_back(std::move(r));
  }
  return page;
}

}  // namespace

namespace {

// Runs `fn(base, cur)` under the read locks of both scans' indexes, with the compare texts
// for unknown or running scans. Writers lock one index at a time, so holding two read locks
// cannot deadlock; one index on both sides shares one lock (a second shared lock could queue
// behind a writer).
template <typename Fn>
auto with_both_indexes(scanner::ScanState& scans, const std::string& baseline_id, const std::string& current_id, Fn fn)
    -> decltype(fn(std::declval<const ScanIndex&>(), std::declval<const ScanIndex&>())) {
  // The index handles are copied while the registry lock is held, so both indexes stay alive after
  // that lock is released at the block's end.
  scanner::SharedIndex base_index, cur_index;
  {
    VARNOLT_ASSIGN(auto registry, scans.registry.lock());
    auto b = registry->find(baseline_id);
    if (b == registry->end()) return Error::not_found("Baseline scan " + baseline_id + " not found.");
    auto c = registry->find(current_id);
    if (c == registry->end()) return Error::not_found("Current scan " + current_id + " not found.");
    if (!b->second.index) return Error::not_found("Baseline scan still in progress");
    if (!c->second.index) return Error::not_found("Current scan still in progress");
    base_index = b->second.index;
    cur_index = c->second.index;
  }
  auto base_lock = base_index->read();
  if (!base_lock.ok()) return Error::internal("The baseline scan index lock was poisoned.");
  // When both ids resolve to one index, fn receives the same reference on both sides under a
  // single read lock.
  if (base_index == cur_index) return fn(**base_lock, **base_lock);
  auto cur_lock = cur_index->read();
  if (!cur_lock.ok()) return Error::internal("The current scan index lock was poisoned.");
  return fn(**base_lock, **cur_lock);
}

}  // namespace

Result<DiffPage> diff_folder(scanner::ScanState& scans, const DiffRequest& q) {
  return with_both_indexes(scans, q.baseline_scan_id, q.current_scan_id,
                           [&q](const ScanIndex& base, const ScanIndex& cur) { return diff_indexes(base, cur, q); });
}

// The plain ScanChanges is wrapped in a Result so that both lambdas return the same type as the
// helper's error paths.
Result<ScanChanges> largest_changes(scanner::ScanState& scans, const std::string& baseline_id,
                                    const std::string& current_id, size_t count) {
  return with_both_indexes(scans, baseline_id, current_id, [count](const ScanIndex& base, const ScanIndex& cur) {
    return Result<ScanChanges>(changes_between(base, cur, count));
  });
}

}  // namespace varnolt::analysis
