// Validation of a duplicate search request and the file filters it yields. Pure: no file
// system, no locks. Exclusions compare paths the way the user typed them on any system:
// ASCII-case-insensitively with either separator, so "/data/Keep" excludes "/data/keep/a"
// but not "/data/Keeper/a".
#include <algorithm>

#include "core/path_args.h"
#include "core/text.h"
#include "duplicates/duplicates.h"

namespace varnolt::duplicates {

namespace {

// Lower-case ASCII letters, '\\' as the only separator, and one separator where several
// follow each other ("/srv//cache" names "/srv/cache" on every system).
std::string exclusion_form(std::string_view path) {
  std::string out = ascii_lower(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  out.erase(std::unique(out.begin(), out.end(), [](char a, char b) { return a == '\\' && b == '\\'; }), out.end());
  return out;
}

}  // namespace

uint64_t effective_max_bytes(uint64_t max_bytes) {
  return (max_bytes >= 1 && max_bytes <= kMaxDuplicateFileBytes) ? max_bytes : kMaxDuplicateFileBytes;
}

Result<SearchFilters> validate_options(const DuplicateOptions& options,
                                       const std::function<Status(std::string_view)>& check_path_text) {
  if (options.exclude_paths.size() > kMaxExcludePaths) {
    return Error::invalid("At most 128 excluded paths are allowed.");
  }
  for (const auto& p : options.exclude_paths) VARNOLT_TRY(check_path_text(p));
  if (options.extensions.size() > kMaxExtensionFilters) {
    return Error::invalid("At most 64 extension filters are allowed.");
  }
  SearchFilters filters;
  for (const auto& e : options.extensions) {
    auto ext = normalize_extension_filter(e);
    if (!ext) return Error::invalid("An extension filter is malformed.");
    if (std::find(filters.extensions.begin(), filters.extensions.end(), *ext) == filters.extensions.end()) {
      filters.extensions.push_back(std::move(*ext));
    }
  }
  filters.max_bytes = effective_max_bytes(options.max_bytes);
  if (options.min_bytes > filters.max_bytes) {
    return Error::invalid("minBytes cannot exceed the effective 5 GB duplicate-file limit.");
  }
  filters.min_bytes = options.min_bytes;
  return filters;
}

Status add_exclusions(SearchFilters& filters, const std::vector<std::string>& resolved_paths) {
  // Checked whole before any is added: a refused request changes nothing. Either separator
  // separates here, as in the comparison.
  for (const auto& p : resolved_paths) {
    if (paths::has_dot_components(p, PathStyle::kWindows)) {
      return Error::invalid("Excluded paths cannot contain . or .. components.");
    }
  }
  for (const auto& p : resolved_paths) {
    std::string key = exclusion_form(p);
    if (key.size() > 1 && key.back() == '\\') key.pop_back();  // a root keeps its separator
    if (!key.empty()) filters.exclude_keys.push_back(std::move(key));
  }
  return {};
}

bool is_excluded(const SearchFilters& filters, std::string_view path) {
  if (filters.exclude_keys.empty()) return false;
  std::string p = exclusion_form(path);
  for (const auto& key : filters.exclude_keys) {
    if (p.size() < key.size() || p.compare(0, key.size(), key) != 0) continue;
    // Equal, or below it: the next character separates, or the key is a root ("\\").
    if (p.size() == key.size() || p[key.size()] == '\\' || key.back() == '\\') return true;
  }
  return false;
}

std::string_view report_status_text(ReportStatus s) {
  switch (s) {
    case ReportStatus::kRunning: return "running";
    case ReportStatus::kComplete: return "complete";
    case ReportStatus::kPartial: return "partial";
    case ReportStatus::kCancelled: return "cancelled";
  }
  return "running";
}

std::string_view entry_kind_text(EntryKind k) {
  switch (k) {
    case EntryKind::kNotFound: return "not-found";
    case EntryKind::kAccessDenied: return "access-denied";
    case EntryKind::kIo: return "io";
    case EntryKind::kContentMismatch: return "content-mismatch";
    case EntryKind::kChanged: return "changed";
    case EntryKind::kSpecialFile:
      return "special-file";
  }
  return "io";
}

std::string_view search_phase_text(SearchPhase p) {
  switch (p) {
    case SearchPhase::kGrouping: return "grouping";
    case SearchPhase::kPartialHashing: return "partial-hashing";
    case SearchPhase::kHashing: return "hashing";
    case SearchPhase::kFinalizing: return "finalizing";
  }
  return "grouping";
}

}  // namespace varnolt::duplicates
