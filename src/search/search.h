// The search subsystem's entry point: one request (already decoded from the bridge) is
// validated, compiled and evaluated over a finished scan, and one page of matches comes
// back as plain records. Also reached from here: the vocabularies (values.h) that the
// capabilities answer lists, and saved presets (presets.h).
// Threading: super_search takes the registry lock and the index read lock (in that order,
// through scanner::read_scan) for the evaluation and the page, and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "scanner/scan_registry.h"
#include "search/engine.h"
#include "search/query.h"

namespace varnolt::search {

inline constexpr uint64_t kDefaultLimit = 200;
inline constexpr uint64_t kMaxLimit = 1000;

struct SearchRequest {
  std::string scan_id;
  std::string combinator = "and";
  std::vector<ConditionInput> conditions;
  std::string sort = "size-desc";
  uint64_t offset = 0;
  uint64_t limit = kDefaultLimit;
};

// One matching file. Times are ms since 1970 UTC (absent when unknown or before 1970).
struct SearchItem {
  std::string path;
  std::string name;  // raw bytes as enumerated; the JSON edge repairs invalid UTF-8
  uint64_t size_bytes = 0;
  std::optional<int64_t> modified_at_ms;
  std::optional<int64_t> created_at_ms;
  std::optional<std::string> extension;
  std::string category;
};

struct SearchResult {
  uint64_t total = 0;
  uint64_t total_bytes = 0;  // saturating
  uint64_t offset = 0;
  uint64_t limit = 0;
  std::vector<SearchItem> items;
};

// Checks, in order, each failing with its invalid-argument sentence and nothing else:
// the limit (1..1000), the sort key, the rules (compile_query), then the scan
// (scanner::read_scan's texts, e.g. not found "Unknown scan <id>."). Then evaluates and
// answers the page.
Result<SearchResult> super_search(scanner::ScanState& scans, const SearchRequest& request,
                                  const CategoryOf& category_of);

}  // namespace varnolt::search
