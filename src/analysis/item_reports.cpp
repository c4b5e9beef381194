// The large-file list, the old-and-unused report and the empty-folder list. Selection is
// one pass over the index's flat arrays; only the answered page is ordered fully, and
// paths are built only for the items answered (and for size ties that decide a page edge).
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/index_walk.h"
#include "analysis/reports.h"
#include "core/case_fold.h"
#include "core/path_id.h"
#include "core/text.h"
#include "core/units.h"

namespace varnolt::analysis {

using scanner::ScanIndex;

namespace {

// Matches the range stated in the limit error below.
constexpr uint64_t kMaxPageLimit = 1000;
constexpr size_t kMaxExtensionFilters = 64;
constexpr int64_t kDayMs = 86400000;
// Equals 30 * kDayMs; months_old divides an age by it.
constexpr double kMonthMs = 2592000000.0;  // 30 days

Result<std::vector<std::string>> normalise_extensions(const std::vector<std::string>& raw) {
  // The count is checked before any filter is parsed, and one malformed filter rejects the whole
  // request.
  if (raw.size() > kMaxExtensionFilters) return Error::invalid("At most 64 extension filters are allowed.");
  std::vector<std::string> out;
  for (const std::string& e : raw) {
    std::optional<std::string> ext = normalize_extension_filter(e);
    if (!ext) return Error::invalid("An extension filter is malformed.");
    out.push_back(std::move(*ext));
  }
  return out;
}

struct Ranked {
  uint32_t file;
  std::string path;
};

// The first `n` of `sel` ordered by size descending, equal sizes by full path in byte
// order. Only the items above the n-th size and that size's ties get a path built.
std::vector<Ranked> largest_by_size_then_path(const ScanIndex& ix, std::vector<uint32_t> sel, size_t n) {
  // n is clamped to the selection, and an empty selection or n of 0 returns nothing.
  n = std::min(n, sel.size());
  std::vector<Ranked> out;
  if (n == 0) return out;
  auto size = [&](uint32_t f) { return ix.file(f).size_bytes; };
  // After nth_element, sel[n-1] holds the n-th largest size (the page edge); for sizes 9,7,7,7,3
  // with n = 3, edge is 7.
  std::nth_element(sel.begin(), sel.begin() + static_cast<ptrdiff_t>(n - 1), sel.end(),
                   [&](uint32_t a, uint32_t b) { return size(a) > size(b); });
  const uint64_t edge = size(sel[n - 1]);
  std::vector<uint32_t> ties;
  // Items strictly above the edge always make the cut; in the example, 9 goes straight to out and
  // the three 7s become ties.
  for (uint32_t f : sel) {
    if (size(f) > edge) {
      out.push_back({f, {}});
    } else if (size(f) == edge) {
      ties.push_back(f);
    }
  }
  // Index order lets PathBuilder reuse the shared parent chain between consecutive files.
  std::sort(ties.begin(), ties.end());  // index order: one parent-chain walk per folder
  PathBuilder paths(ix);
  std::vector<Ranked> tied;
  tied.reserve(ties.size());
  for (uint32_t f : ties) tied.push_back({f, std::string(paths.file_path(f))});
  // In the example need is 2, so the two smallest paths among the three 7s are kept.
  const size_t need = n - out.size();
  std::partial_sort(tied.begin(), tied.begin() + static_cast<ptrdiff_t>(need), tied.end(),
                    [](const Ranked& a, const Ranked& b) { return a.path < b.path; });
  // Paths for the above-edge items are built one by one, since there are fewer than n of them.
  for (Ranked& r : out) r.path = ix.file_path(r.file);
  for (size_t i = 0; i < need; ++i) out.push_back(std::move(tied[i]));
  // The final order is size descending, then full path bytes.
  std::sort(out.begin(), out.end(), [&](const Ranked& a, const Ranked& b) {
    if (size(a.file) != size(b.file)) return size(a.file) > size(b.file);
    return a.path < b.path;
  });
  return out;
}

// The first `n` of `sel` in the order of `sort`. Equal keys keep index (path) order, as a
// stable sort of the whole selection would; only size-desc breaks ties by path bytes, and
// then the paths it built come along (other orders leave `path` empty).
std::vector<Ranked> first_in_order(const ScanIndex& ix, std::vector<uint32_t> sel, LargeFileSort sort, size_t n) {
  if (sort == LargeFileSort::kSizeDesc) return largest_by_size_then_path(ix, std::move(sel), n);
  // Negative modification times, whatever their source, sort as 0.
  auto mtime = [&](uint32_t f) { return std::max<int64_t>(ix.file(f).modified_at_ms, 0); };
  auto order = [&](auto less) {
    // The caller passes n no larger than sel.size(), so the partial_sort bound stays inside the
    // vector.
    std::partial_sort(sel.begin(), sel.begin() + static_cast<ptrdiff_t>(n), sel.end(), [&](uint32_t a, uint32_t b) {
      if (less(a, b)) return true;
      if (less(b, a)) return false;
      // Falling back to file index gives the order a stable sort of the whole selection would
      // give.
      return a < b;
    });
  };
  switch (sort) {
    case LargeFileSort::kSizeAsc:
      order([&](uint32_t a, uint32_t b) { return ix.file(a).size_bytes < ix.file(b).size_bytes; });
      break;
    case LargeFileSort::kNameAsc:
      order([&](uint32_t a, uint32_t b) { return compare_lower_utf8(ix.file_name(a), ix.file_name(b)) < 0; });
      break;
    case LargeFileSort::kNameDesc:
      order([&](uint32_t a, uint32_t b) { return compare_lower_utf8(ix.file_name(a), ix.file_name(b)) > 0; });
      break;
    case LargeFileSort::kModifiedDesc:
      order([&](uint32_t a, uint32_t b) { return mtime(a) > mtime(b); });
      break;
    case LargeFileSort::kModifiedAsc:
      order([&](uint32_t a, uint32_t b) { return mtime(a) < mtime(b); });
      break;
    // Size-desc returned earlier; the case only makes the switch cover every enumerator.
    case LargeFileSort::kSizeDesc:
      break;
  }
  std::vector<Ranked> out;
  out.reserve(n);
  // Only the first n are returned, and the caller reads the page from its offset within them.
  for (size_t i = 0; i < n; ++i) out.push_back({sel[i], {}});
  return out;
}

}  // namespace

std::optional<LargeFileSort> parse_large_file_sort(std::string_view text) {
  if (text == "size-desc") return LargeFileSort::kSizeDesc;
  if (text == "size-asc") return LargeFileSort::kSizeAsc;
  if (text == "name-asc") return LargeFileSort::kNameAsc;
  if (text == "name-desc") return LargeFileSort::kNameDesc;
  if (text == "modified-desc") return LargeFileSort::kModifiedDesc;
  if (text == "modified-asc") return LargeFileSort::kModifiedAsc;
  return std::nullopt;
}

Result<LargeFilePage> list_large_files(scanner::ScanState& scans, const LargeFileQuery& q) {
  if (q.limit < 1 || q.limit > kMaxPageLimit) return Error::invalid("limit must be an integer from 1 through 1000.");
  VARNOLT_ASSIGN(std::vector<std::string> extensions, normalise_extensions(q.extensions));
  // Both bounds are inclusive, and equal bounds are allowed.
  if (q.modified_after_ms && q.modified_before_ms && *q.modified_after_ms > *q.modified_before_ms) {
    return Error::invalid("modifiedAfter cannot be later than modifiedBefore.");
  }
  auto sort = parse_large_file_sort(q.sort);
  if (!sort) return Error::invalid("Unsupported large-file sort.");

  // The large-file list uses the wording without a period.
  VARNOLT_ASSIGN(auto scan, open_scan(scans, q.scan_id, /*with_period=*/false));
  const ScanIndex& ix = scan.index();
  const bool bounded = q.modified_after_ms || q.modified_before_ms;

  LargeFilePage page;
  std::vector<uint32_t> sel;
  for (uint32_t f = 0; f < ix.file_count(); ++f) {
    const scanner::FileRecord& r = ix.file(f);
    // min_bytes is compared with the apparent size, and removed files are never listed or counted.
    if (r.size_bytes < q.min_bytes || ix.file_removed(f)) continue;
    if (!extensions.empty()) {
      auto ext = ix.file_extension(f);
      // When filters are given, a file with no extension is excluded, and matching is exact
      // against the normalised filters.
      if (!ext || std::find(extensions.begin(), extensions.end(), *ext) == extensions.end()) continue;
    }
    if (bounded) {
      // With any date bound set, files without a time are excluded; a time equal to either bound
      // passes.
      if (r.modified_at_ms == scanner::kNoTime) continue;
      if (q.modified_after_ms && r.modified_at_ms < *q.modified_after_ms) continue;
      if (q.modified_before_ms && r.modified_at_ms > *q.modified_before_ms) continue;
    }
    sel.push_back(f);
    // The totals cover the whole filtered selection, not just the page, and saturate instead of
    // wrapping.
    page.total_bytes = sat_add(page.total_bytes, r.size_bytes);
  }
  page.total = sel.size();
  // An offset past the end yields an empty page that still reports the total; total 5 with offset
  // 10 gives offset 5 and end 5.
  page.offset = std::min<uint64_t>(q.offset, page.total);
  page.limit = q.limit;
  // Because page.offset is clamped to total first, the offset plus limit (at most 1000) cannot
  // overflow.
  const size_t end = static_cast<size_t>(std::min<uint64_t>(page.offset + q.limit, page.total));

  // Only the first end items are ordered, so a deep page costs more than the first one.
  std::vector<Ranked> ordered = first_in_order(ix, std::move(sel), *sort, end);
  for (size_t i = static_cast<size_t>(page.offset); i < end; ++i) {
    const uint32_t f = ordered[i].file;
    const scanner::FileRecord& r = ix.file(f);
    LargeFileItem item;
    // Size-desc ordering has already built the path; the other orders build it here.
    item.path = ordered[i].path.empty() ? ix.file_path(f) : std::move(ordered[i].path);
    item.name = std::string(ix.file_name(f));
    item.size_bytes = r.size_bytes;
    item.disk_size_bytes = r.disk_size();
    item.modified_at_ms = r.modified_at();
    item.extension = ix.file_extension(f);
    item.category = classify(item.path, false, ix.style());
    item.is_symlink = r.is_symlink();
    item.is_junction = r.is_junction();
    page.items.push_back(std::move(item));
  }
  return page;
}

double months_old(int64_t now, int64_t modified_at) {
  int64_t age;
  // A saturating age avoids overflow when now and the modification time are far apart.
  if (__builtin_sub_overflow(now, modified_at, &age)) age = std::numeric_limits<int64_t>::max();
  // Rounds to one decimal; 45 days gives 1.5.
  return std::round(static_cast<double>(age) / kMonthMs * 10.0) / 10.0;
}

Result<OldUnusedReport> old_unused_find(scanner::ScanState& scans, const OldUnusedQuery& q) {
  // Out-of-range values are clamped rather than rejected: months 0 becomes 1 and limit 9999
  // becomes 5000.
  const uint64_t months = std::clamp<uint64_t>(q.months, 1, 1200);
  const uint64_t limit = std::clamp<uint64_t>(q.limit, 1, 5000);
  VARNOLT_ASSIGN(auto scan, open_scan(scans, q.scan_id));
  const ScanIndex& ix = scan.index();

  OldUnusedReport report;
  report.truncated = scan.entry().truncated;
  // months is at most 1200, so the day count stays small; months 6 puts the cutoff 180 days before
  // now_ms.
  report.cutoff_at_ms = q.now_ms - static_cast<int64_t>(months * 30) * kDayMs;
  // A blank or whitespace-only root_path means the whole scan; a nonblank one must name something
  // the scan holds.
  const bool scoped = q.root_path && !trim(*q.root_path).empty();
  VARNOLT_ASSIGN(const Scope scope, scoped ? Scope::existing(ix, *q.root_path) : Scope::whole(ix));

  std::vector<uint32_t> sel;
  for (uint32_t f = 0; f < ix.file_count(); ++f) {
    if (ix.file_removed(f) || !scope.file_in(f)) continue;
    // The considered count includes every live in-scope file before the age and size filters.
    ++report.considered_file_count;
    const scanner::FileRecord& r = ix.file(f);
    // A file with no time, or modified after the cutoff, is excluded; a file exactly at the cutoff
    // is kept.
    if (r.modified_at_ms == scanner::kNoTime || r.modified_at_ms > report.cutoff_at_ms) continue;
    if (q.min_size_bytes && r.size_bytes < *q.min_size_bytes) continue;
    sel.push_back(f);
  }
  // The largest old files come first, with equal sizes ordered by path.
  for (Ranked& r : largest_by_size_then_path(ix, std::move(sel), static_cast<size_t>(limit))) {
    const scanner::FileRecord& rec = ix.file(r.file);
    OldFileItem item;
    item.id = path_id(r.path);
    item.name = std::string(ix.file_name(r.file));
    item.size_bytes = rec.size_bytes;
    item.modified_at_ms = rec.modified_at_ms;
    item.months_old = months_old(q.now_ms, rec.modified_at_ms);
    item.category = classify(r.path, false, ix.style());
    item.path = std::move(r.path);
    report.total_bytes = sat_add(report.total_bytes, item.size_bytes);
    report.files.push_back(std::move(item));
  }
  return report;
}

Result<std::vector<EmptyFolderItem>> empty_folders_find(scanner::ScanState& scans, const EmptyFoldersQuery& q) {
  const uint64_t limit = std::clamp<uint64_t>(q.limit, 1, 5000);
  VARNOLT_ASSIGN(auto scan, open_scan(scans, q.scan_id));
  const ScanIndex& ix = scan.index();
  // An index with no folders returns an empty list before root_path is checked.
  if (ix.folder_count() == 0) return std::vector<EmptyFolderItem>{};

  uint32_t top = 0;
  if (q.root_path && !trim(*q.root_path).empty()) {
    // Unlike Scope, the root is looked up as an exact folder path, with no component comparison.
    auto found = ix.find_folder(*q.root_path);
    if (!found) return Error::not_found(*q.root_path);
    top = *found;
  }
  // The truncation check comes after the root lookup, so an unknown root is reported as not found
  // first.
  if (scan.entry().truncated) {
    return Error::invalid(
        "This scan was cut short by a safety cap, so Varnolt cannot tell whether a folder is really empty. "
        "Rescan a smaller folder before cleaning up.");
  }

  // Parents precede children in the index, so one backward pass decides every folder after
  // all of its children (the post-order a depth-first walk would give), without recursion.
  const uint32_t n = ix.folder_count();
  std::vector<uint8_t> in_scope(n, 0);
  // Marks top and, through the forward pass, every folder below it.
  in_scope[top] = 1;
  for (uint32_t i = top + 1; i < n; ++i) {
    const uint32_t p = ix.folder(i).parent;
    if (p != scanner::kNoIndex && p < i) in_scope[i] = in_scope[p];
  }
  std::vector<uint8_t> empty(n, 0);
  std::vector<uint64_t> nested(n, 0);
  for (uint32_t i = top; i < n; ++i) {
    if (!in_scope[i] || ix.folder_removed(i)) continue;
    const scanner::FolderRecord& r = ix.folder(i);
    // Links, junctions and access-denied folders are never treated as empty.
    bool can_be_empty = !r.is_symlink() && !r.is_junction() && !r.access_denied();
    for (uint32_t f : ix.child_files(i)) {
      if (!ix.file_removed(f)) {
        can_be_empty = false;
        break;
      }
    }
    // Any live child file rules a folder out; this first pass only looks at files.
    empty[i] = can_be_empty;  // child folders below may still clear it
  }
  // Walks from the last folder down to top + 1; children have higher indices, so each folder is
  // final before its parent is visited.
  for (uint32_t i = n; i-- > top + 1;) {
    if (!in_scope[i] || ix.folder_removed(i)) continue;
    const uint32_t p = ix.folder(i).parent;
    if (p == scanner::kNoIndex || !in_scope[p]) continue;
    if (empty[i]) {
      // nested counts the empty folders beneath; for empty chain a/b/c, c gets 0, b gets 1 and a
      // gets 2.
      nested[p] = sat_add(nested[p], sat_add(nested[i], 1));
    } else {
      // A single non-empty child folder makes its parent non-empty, and that spreads up the chain.
      empty[p] = 0;
    }
  }

  std::vector<EmptyFolderItem> items;
  for (uint32_t i = top + 1; i < n; ++i) {
    if (!in_scope[i] || ix.folder_removed(i) || !empty[i]) continue;
    const uint32_t p = ix.folder(i).parent;
    // Only the highest empty folder of a chain is listed; top itself is never listed, so its empty
    // children are listed even when top is empty.
    const bool parent_reported_instead = p != scanner::kNoIndex && p != top && in_scope[p] && empty[p];
    if (parent_reported_instead) continue;
    items.push_back({ix.folder_path(i), std::string(ix.folder_name(i)), nested[i], ix.folder(i).modified_at()});
  }
  // Keeps at most limit items, ordered by path bytes.
  const size_t keep = std::min<size_t>(items.size(), static_cast<size_t>(limit));
  std::partial_sort(items.begin(), items.begin() + static_cast<ptrdiff_t>(keep), items.end(),
                    [](const EmptyFolderItem& a, const EmptyFolderItem& b) { return a.path < b.path; });
  items.resize(keep);
  return items;
}

}  // namespace varnolt::analysis
