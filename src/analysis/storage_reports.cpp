// The file-type breakdown, storage per user profile and the comparison of two scans.
// The profile report and the comparison read every record, removed ones included (their
// category bytes stay; only the folder aggregates follow removals), as the reports promise.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "analysis/category_matcher.h"
#include "analysis/folder_twins.h"
#include "analysis/index_walk.h"
#include "analysis/reports.h"
#include "core/text.h"
#include "core/units.h"

namespace varnolt::analysis {

using scanner::ScanIndex;

namespace {

constexpr int64_t kMiB = 1048576;

int64_t clamp_i64(__int128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The path without its last component ("" when it has none).
std::string parent_of(std::string_view path, PathStyle style) {
  auto is_sep = [&](char c) { return c == '/' || (style == PathStyle::kWindows && c == '\\'); };
  size_t end = path.size();
  while (end > 1 && is_sep(path[end - 1])) --end;
  size_t cut = end;
  while (cut > 0 && !is_sep(path[cut - 1])) --cut;
  if (cut == 0) return {};
  size_t keep = cut;
  while (keep > 1 && is_sep(path[keep - 1])) --keep;
  return std::string(path.substr(0, keep));
}

// The (extension, category) groups merged into one row per extension: the same extension is
// classified by its folder too (.js under node_modules is development, under a cache folder
// cache), but the user asks what each type takes. The row keeps the category that holds most
// of its bytes; equal bytes keep the first category of the vocabulary's order.
std::vector<TypeGroup> one_row_per_extension(std::vector<TypeGroup> groups) {
  std::sort(groups.begin(), groups.end(), [](const TypeGroup& a, const TypeGroup& b) {
    if (a.extension != b.extension) return a.extension < b.extension;
    if (a.size_bytes != b.size_bytes) return a.size_bytes > b.size_bytes;
    return a.category < b.category;
  });
  std::vector<TypeGroup> rows;
  for (TypeGroup& g : groups) {
    if (!rows.empty() && rows.back().extension == g.extension) {
      rows.back().file_count = sat_add(rows.back().file_count, g.file_count);
      rows.back().size_bytes = sat_add(rows.back().size_bytes, g.size_bytes);
    } else {
      rows.push_back(std::move(g));
    }
  }
  return rows;
}

}  // namespace

Result<TypeBreakdown> file_type_breakdown(scanner::ScanState& scans, const TypeBreakdownQuery& q) {
  const uint64_t limit = std::clamp<uint64_t>(q.limit, 1, 500);
  VARNOLT_ASSIGN(auto scan, open_scan(scans, q.scan_id));
  const ScanIndex& ix = scan.index();
  const bool scoped = q.root_path && !trim(*q.root_path).empty();
  VARNOLT_ASSIGN(const Scope scope, scoped ? Scope::existing(ix, *q.root_path) : Scope::whole(ix));

  // Key: extension bytes followed by one byte for the category; short extensions (the
  // usual case) use a packed integer key instead of a string.
  std::unordered_map<std::string, size_t> slot;
  std::unordered_map<uint64_t, size_t> short_slot;
  std::vector<TypeGroup> groups;
  FileCategorizer categories(ix);
  std::string key;
  for (uint32_t f = 0; f < ix.file_count(); ++f) {
    if (ix.file_removed(f) || !scope.file_in(f)) continue;
    std::optional<std::string_view> ext;
    const Category c = categories.of_file(f, &ext);
    const std::string_view e = ext.value_or(std::string_view());
    size_t index;
    if (e.size() <= 7 && e.find('\0') == std::string_view::npos) {
      const uint64_t packed = *pack_short(e) | (uint64_t{static_cast<uint8_t>(c) + 1u} << 56);
      auto [it, fresh] = short_slot.try_emplace(packed, groups.size());
      index = it->second;
      if (fresh) groups.push_back({std::string(e), c, 0, 0, 0});
    } else {
      key.assign(e);
      key += static_cast<char>(c);
      auto [it, fresh] = slot.try_emplace(key, groups.size());
      index = it->second;
      if (fresh) groups.push_back({std::string(e), c, 0, 0, 0});
    }
    TypeGroup& g = groups[index];
    ++g.file_count;
    g.size_bytes = sat_add(g.size_bytes, ix.file(f).size_bytes);
  }
  groups = one_row_per_extension(std::move(groups));
  uint64_t total = 0;
  for (const TypeGroup& g : groups) total = sat_add(total, g.size_bytes);
  for (TypeGroup& g : groups) {
    // Share × 100, then × 10, in that order: folding the two into × 1000 rounds some
    // shares (23 of 80 bytes: 287.4999… against 287.5) to the other tenth.
    const double share = static_cast<double>(g.size_bytes) / static_cast<double>(total);
    g.percentage = total == 0 ? 0.0 : std::round(share * 100.0 * 10.0) / 10.0;
  }
  std::sort(groups.begin(), groups.end(), [](const TypeGroup& a, const TypeGroup& b) {
    if (a.size_bytes != b.size_bytes) return a.size_bytes > b.size_bytes;
    if (a.extension != b.extension) return a.extension < b.extension;
    return category_id(a.category) < category_id(b.category);
  });
  if (groups.size() > limit) groups.resize(static_cast<size_t>(limit));
  return TypeBreakdown{std::move(groups), scan.entry().truncated};
}

namespace {

// The parent half of the profile test: the folder holding profiles.
bool holds_profiles(std::string_view parent_path) {
  const std::string parent = ascii_lower(parent_path);
  return ends_with(parent, "\\users") || ends_with(parent, "/users") || parent == "/home";
}

// The name half: the shared and template profiles are not users.
bool is_profile_name(std::string_view name) {
  const std::string n = ascii_lower(name);
  return n != "public" && n != "default" && n != "default user" && n != "all users";
}

}  // namespace

bool is_profile_folder(std::string_view parent_path, std::string_view name) {
  return holds_profiles(parent_path) && is_profile_name(name);
}

std::vector<uint32_t> profile_folders(const ScanIndex& ix) {
  // holds_profiles per folder without its path: below the root's children a path is its
  // parent's path, a separator and its name, with at least two separators, so it can
  // neither equal "/home" nor end in "users" other than through its name. Only the root
  // and its children have their short paths built, and a deep tree costs linear time.
  auto holds = [&](uint32_t p) {
    if (p == 0 || ix.folder(p).parent == 0) return holds_profiles(ix.folder_path(p));
    const std::string name = ascii_lower(ix.folder_name(p));
    return name == "users" || ends_with(name, "\\users") || ends_with(name, "/users");
  };
  std::vector<int8_t> known(ix.folder_count(), -1);  // holds(p) once known: 0 or 1
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < ix.folder_count(); ++i) {
    const uint32_t p = ix.folder(i).parent;
    bool parent_holds;
    if (p == scanner::kNoIndex) {
      parent_holds = holds_profiles(parent_of(ix.root_path(), ix.style()));
    } else {
      if (known[p] < 0) known[p] = holds(p) ? 1 : 0;
      parent_holds = known[p] == 1;
    }
    if (parent_holds && is_profile_name(ix.folder_name(i))) out.push_back(i);
  }
  return out;
}

Result<UserStorageReport> user_storage_report(scanner::ScanState& scans, const std::string& scan_id) {
  VARNOLT_ASSIGN(auto scan, open_scan(scans, scan_id));
  const ScanIndex& ix = scan.index();
  UserStorageReport report;
  report.drive_id = scan.entry().root_name;
  const std::vector<uint32_t> profiles = profile_folders(ix);
  if (profiles.empty()) return report;

  // owner[f]: the nearest profile at or above folder f; outer[k]: the profile enclosing
  // profile k (profiles inside profiles count their files for both).
  const uint32_t n = ix.folder_count();
  std::vector<uint32_t> slot_of(n, scanner::kNoIndex);
  for (size_t k = 0; k < profiles.size(); ++k) slot_of[profiles[k]] = static_cast<uint32_t>(k);
  std::vector<uint32_t> owner(n, scanner::kNoIndex);
  std::vector<uint32_t> outer(profiles.size(), scanner::kNoIndex);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = ix.folder(i).parent;
    const uint32_t above = (p != scanner::kNoIndex && p < i) ? owner[p] : scanner::kNoIndex;
    if (slot_of[i] != scanner::kNoIndex) {
      outer[slot_of[i]] = above;
      owner[i] = slot_of[i];
    } else {
      owner[i] = above;
    }
  }

  std::vector<std::array<uint64_t, 10>> bytes(profiles.size());
  std::vector<std::array<bool, 10>> seen(profiles.size());
  for (auto& b : bytes) b.fill(0);
  for (auto& s : seen) s.fill(false);
  FileCategorizer categories(ix);
  for (uint32_t f = 0; f < ix.file_count(); ++f) {
    uint32_t k = owner[ix.file(f).parent];
    if (k == scanner::kNoIndex) continue;
    const auto c = static_cast<size_t>(categories.of_file(f));
    for (; k != scanner::kNoIndex; k = outer[k]) {
      bytes[k][c] = sat_add(bytes[k][c], ix.file(f).size_bytes);
      seen[k][c] = true;
    }
  }

  for (size_t k = 0; k < profiles.size(); ++k) {
    const uint32_t folder = profiles[k];
    const scanner::FolderTotals& t = ix.totals(folder);
    UserEntry u;
    u.username = std::string(ix.folder_name(folder));
    u.user_path = ix.folder_path(folder);
    u.total_bytes = t.size_bytes;
    u.disk_size_bytes = t.disk_size();
    u.file_count = t.file_count;
    u.folder_count = t.folder_count;
    for (size_t c = 0; c < 10; ++c) {
      if (seen[k][c]) u.categories[std::string(category_id(static_cast<Category>(c)))] = bytes[k][c];
    }
    for (uint32_t child : ix.child_folders(folder)) {
      if (child >= n) return Error::internal("The scan index contains an invalid child directory.");
      if (ix.folder_removed(child)) continue;
      u.top_folders.push_back({std::string(ix.folder_name(child)), ix.folder_path(child), ix.totals(child).size_bytes});
    }
    std::stable_sort(u.top_folders.begin(), u.top_folders.end(),
                     [](const UserFolder& a, const UserFolder& b) { return a.size_bytes > b.size_bytes; });
    report.total_attributed_bytes = sat_add(report.total_attributed_bytes, u.total_bytes);
    report.users.push_back(std::move(u));
  }
  std::stable_sort(report.users.begin(), report.users.end(),
                   [](const UserEntry& a, const UserEntry& b) { return a.total_bytes > b.total_bytes; });
  return report;
}

namespace {

// Bytes per category over every file record below the compared folder (removed ones
// included), added with `sign`.
void add_categories(const ScanIndex& ix, const Scope& scope, int sign, std::array<__int128, 10>& sums,
                    std::array<bool, 10>& seen) {
  FileCategorizer categories(ix);
  for (uint32_t f = 0; f < ix.file_count(); ++f) {
    if (!scope.file_in(f)) continue;
    const auto c = static_cast<size_t>(categories.of_file(f));
    sums[c] += sign * static_cast<__int128>(ix.file(f).size_bytes);
    seen[c] = true;
  }
}

// Walks the two trees side by side from the compared folder, matching children by exact name:
// a pair is a folder in both; a child on one side only is a new or removed folder, counted
// whole and not descended into.
class TreeDiff {
 public:
  TreeDiff(const ScanIndex& base, const ScanIndex& cur, ScanComparison& out) : base_(base), cur_(cur), out_(out) {}

  void run(uint32_t base_folder, uint32_t cur_folder) {
    std::vector<std::pair<uint32_t, uint32_t>> stack{{base_folder, cur_folder}};
    while (!stack.empty()) {
      const auto [b, c] = stack.back();
      stack.pop_back();
      pair(b, c);
      std::unordered_map<std::string_view, uint32_t> before;
      for (uint32_t f : base_.child_folders(b)) {
        if (!base_.folder_removed(f)) before.emplace(base_.folder_name(f), f);
      }
      for (uint32_t f : cur_.child_folders(c)) {
        if (cur_.folder_removed(f)) continue;
        auto it = before.find(cur_.folder_name(f));
        if (it == before.end()) {
          only_in(cur_, f, DiffChange::kNew);
        } else {
          stack.emplace_back(it->second, f);
          before.erase(it);
        }
      }
      for (const auto& [name, f] : before) only_in(base_, f, DiffChange::kRemoved);
      compare_files(b, c);
    }
  }

 private:
  void pair(uint32_t b, uint32_t c) {
    const uint64_t before = base_.totals(b).size_bytes;
    const uint64_t after = cur_.totals(c).size_bytes;
    const int64_t delta = clamp_i64(static_cast<__int128>(after) - before);
    if (delta > kMiB) {
      growing.push_back({&cur_, c, before, after, delta, DiffChange::kGrown});
    } else if (delta < -kMiB) {
      reclaimed.push_back({&cur_, c, before, after, delta, DiffChange::kShrunk});
    }
  }

  void only_in(const ScanIndex& ix, uint32_t f, DiffChange change) {
    const scanner::FolderTotals& t = ix.totals(f);
    const bool added = change == DiffChange::kNew;
    (added ? out_.folders_added : out_.folders_removed) += 1 + t.folder_count;
    (added ? out_.files_added : out_.files_removed) += t.file_count;
    if (t.size_bytes <= static_cast<uint64_t>(kMiB)) return;
    const uint64_t before = added ? 0 : t.size_bytes;
    const uint64_t after = added ? t.size_bytes : 0;
    (added ? growing : reclaimed)
        .push_back({&ix, f, before, after, clamp_i64(static_cast<__int128>(after) - before), change});
  }

  void compare_files(uint32_t b, uint32_t c) {
    std::unordered_map<std::string_view, uint32_t> before;
    for (uint32_t f : base_.child_files(b)) {
      if (!base_.file_removed(f)) before.emplace(base_.file_name(f), f);
    }
    for (uint32_t f : cur_.child_files(c)) {
      if (cur_.file_removed(f)) continue;
      auto it = before.find(cur_.file_name(f));
      if (it == before.end()) {
        ++out_.files_added;
        continue;
      }
      const scanner::FileRecord& old = base_.file(it->second);
      const scanner::FileRecord& now = cur_.file(f);
      if (old.size_bytes != now.size_bytes || old.modified_at_ms != now.modified_at_ms) ++out_.files_changed;
      before.erase(it);
    }
    out_.files_removed += before.size();
  }

  const ScanIndex& base_;
  const ScanIndex& cur_;
  ScanComparison& out_;

 public:
  // A listed folder before its path is built: only the few kept get one, so a deep chain of
  // grown folders costs linear time.
  struct Found {
    const ScanIndex* ix;
    uint32_t folder;
    uint64_t before, after;
    int64_t delta;
    DiffChange change;
  };
  std::vector<Found> growing, reclaimed;
};

// The folder both scans cover (see ScanComparison::compared_path), or nothing.
std::optional<std::string> compared_folder(const ScanIndex& base, const ScanIndex& cur) {
  const PathStyle style = cur.style();
  if (path_has_prefix(cur.root_path(), base.root_path(), style)) return cur.root_path();
  if (path_has_prefix(base.root_path(), cur.root_path(), style)) return base.root_path();
  return std::nullopt;
}

// The not-removed folder at `path` of an index whose root is `path` or one of its ancestors.
std::optional<uint32_t> live_folder(const ScanIndex& ix, const std::string& path) {
  if (path_has_prefix(ix.root_path(), path, ix.style()))
    return ix.folder_count() ? std::optional<uint32_t>(0) : std::nullopt;
  std::string_view p = path;
  const char sep = separator(ix.style());
  while (p.size() > 1 && p.back() == sep) p.remove_suffix(1);
  auto f = ix.find_folder(p);
  if (f && ix.folder_removed(*f)) return std::nullopt;
  return f;
}

}  // namespace

Result<ScanComparison> compare_scans(scanner::ScanState& scans, const std::string& baseline_id,
                                     const std::string& current_id, size_t max_folders) {
  VARNOLT_ASSIGN(auto registry, scans.registry.lock());
  auto base_it = registry->find(baseline_id);
  if (base_it == registry->end()) return Error::not_found("Baseline scan " + baseline_id + " not found.");
  auto cur_it = registry->find(current_id);
  if (cur_it == registry->end()) return Error::not_found("Current scan " + current_id + " not found.");
  const scanner::ScanEntry& base_entry = base_it->second;
  const scanner::ScanEntry& cur_entry = cur_it->second;
  if (!base_entry.index) return Error::not_found("Baseline scan still in progress");
  auto base_lock = base_entry.index->read();
  if (!base_lock.ok()) return Error::internal("The baseline scan index lock was poisoned.");
  if (!cur_entry.index) return Error::not_found("Current scan still in progress");
  // The same scan on both sides shares one read lock (a second shared lock on one mutex
  // could wait behind a queued writer). Writers take the registry lock first, which this
  // call holds, so two different read locks here cannot deadlock.
  std::optional<SharedGuarded<ScanIndex>::ReadLock> cur_lock;
  if (cur_entry.index != base_entry.index) {
    auto l = cur_entry.index->read();
    if (!l.ok()) return Error::internal("The current scan index lock was poisoned.");
    cur_lock.emplace(std::move(l).value());
  }
  const ScanIndex& base = *base_lock.value();
  const ScanIndex& cur = cur_lock ? **cur_lock : base;

  ScanComparison out;
  out.baseline_scan_id = baseline_id;
  out.current_scan_id = current_id;
  out.baseline_started_at_ms = base_entry.started_at_ms;
  out.current_started_at_ms = cur_entry.started_at_ms;
  out.baseline_root = base_entry.root_path;
  out.current_root = cur_entry.root_path;

  const auto common = compared_folder(base, cur);
  if (!common) {
    return Error::invalid("These scans have no folder in common: " + base_entry.root_path + " and " +
                          cur_entry.root_path + ".");
  }
  out.compared_path = *common;
  const auto base_folder = live_folder(base, *common);
  const auto cur_folder = live_folder(cur, *common);
  if (!base_folder || !cur_folder) return Error::not_found("The folder " + *common + " is not in both scans.");

  const scanner::FolderTotals& bt = base.totals(*base_folder);
  const scanner::FolderTotals& ct = cur.totals(*cur_folder);
  out.bytes_delta = clamp_i64(static_cast<__int128>(ct.size_bytes) - bt.size_bytes);
  out.files_delta = clamp_i64(static_cast<__int128>(ct.file_count) - bt.file_count);
  out.folders_delta = clamp_i64(static_cast<__int128>(ct.folder_count) - bt.folder_count);

  std::array<__int128, 10> sums{};
  std::array<bool, 10> seen{};
  add_categories(cur, Scope::of(cur, *common), +1, sums, seen);
  add_categories(base, Scope::of(base, *common), -1, sums, seen);
  for (size_t c = 0; c < 10; ++c) {
    if (seen[c]) out.category_deltas[std::string(category_id(static_cast<Category>(c)))] = clamp_i64(sums[c]);
  }

  TreeDiff diff(base, cur, out);
  diff.run(*base_folder, *cur_folder);
  // The ten (or `max_folders`) largest of each list (equal deltas by folder order), then their paths.
  auto keep = [max_folders](std::vector<TreeDiff::Found>& v, bool growing, std::vector<FolderDelta>& into) {
    const size_t n = std::min(v.size(), max_folders);
    std::partial_sort(v.begin(), v.begin() + static_cast<ptrdiff_t>(n), v.end(),
                      [growing](const TreeDiff::Found& a, const TreeDiff::Found& b) {
                        if (a.delta != b.delta) return growing ? a.delta > b.delta : a.delta < b.delta;
                        return a.ix != b.ix ? a.ix < b.ix : a.folder < b.folder;
                      });
    for (size_t k = 0; k < n; ++k) {
      const TreeDiff::Found& f = v[k];
      into.push_back({f.ix->folder_path(f.folder), std::string(f.ix->folder_name(f.folder)), f.before, f.after, f.delta,
                      f.change});
    }
  };
  keep(diff.growing, true, out.growing_folders);
  keep(diff.reclaimed, false, out.reclaimed_folders);
  return out;
}

}  // namespace varnolt::analysis
