// The search evaluator: one pass over a scan index's files with a compiled query, then
// the ordering and the page. Reads the index only; the caller holds its read lock for the
// whole call. Never allocates per file on the hot path beyond what a rule needs (a path
// is built only for category rules and for sort ties).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/path_style.h"
#include "scanner/scan_index.h"
#include "search/query.h"

namespace varnolt::search {

enum class SortKey : uint8_t { kSizeDesc, kSizeAsc, kModifiedDesc, kModifiedAsc, kNameAsc, kNameDesc };

// "size-desc", "size-asc", "modified-desc", "modified-asc", "name-asc", "name-desc" (exact).
std::optional<SortKey> parse_sort(std::string_view text);
std::string_view sort_id(SortKey key);

// The category id of one file of `index`. The classifier belongs to the analysis
// subsystem; the caller hands it in so this one stays independent of it (and may keep
// per-folder work between calls: files of a folder are asked for one after another).
using CategoryOf = std::function<std::string_view(const scanner::ScanIndex& index, uint32_t file)>;

struct Matches {
  std::vector<uint32_t> files;  // file indexes, index order
  uint64_t total_bytes = 0;     // logical sizes, saturating
};

// Every not-removed file that satisfies the query (AND stops at the first failing rule,
// OR at the first holding one; no rules: every file). Rules are tried cheapest first
// (record fields, then name texts, then patterns, then the category), which cannot change
// the answer since every rule is a pure test. `category_of` is called only for rules on
// the category field, at most once per file.
Matches evaluate(const scanner::ScanIndex& index, const CompiledQuery& query, const CategoryOf& category_of);

// The files at [offset, offset + limit) of `matches` in `key` order; equal keys are
// ordered by lower-cased path ascending (then index order). Only what the page needs is
// fully ordered. An offset at or past the end gives an empty page.
std::vector<uint32_t> select_page(const scanner::ScanIndex& index, std::vector<uint32_t> matches, SortKey key,
                                  uint64_t offset, uint64_t limit);

}  // namespace varnolt::search
