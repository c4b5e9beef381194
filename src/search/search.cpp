// super_search: request checks, then one evaluation under the scan's read lock. Patterns
// are compiled before any lock is taken, so a slow compile never holds the registry.
#include "search/search.h"

namespace varnolt::search {

Result<SearchResult> super_search(scanner::ScanState& scans, const SearchRequest& request,
                                  const CategoryOf& category_of) {
  // All checks and the compile happen before read_scan, so a rejected request never waits for the
  // scan's lock.
  if (request.limit < 1 || request.limit > kMaxLimit) {
    return Error::invalid("limit must be an integer from 1 through 1000.");
  }
  auto sort = parse_sort(request.sort);
  if (!sort) return Error::invalid("Unsupported search sort.");
  VARNOLT_ASSIGN(CompiledQuery query, compile_query(request.combinator, request.conditions));

  VARNOLT_ASSIGN(auto handle, scanner::read_scan(scans, request.scan_id));
  const scanner::ScanIndex& index = handle.index();
  Matches matches = evaluate(index, query, category_of);

  SearchResult result;
  // The totals count every match, not only the page. An offset past the end still reports them,
  // with no items.
  result.total = matches.files.size();
  result.total_bytes = matches.total_bytes;
  result.offset = request.offset;
  result.limit = request.limit;
  for (uint32_t f : select_page(index, std::move(matches.files), *sort, request.offset, request.limit)) {
    const scanner::FileRecord& r = index.file(f);
    SearchItem item;
    item.path = index.file_path(f);
    item.name = std::string(index.file_name(f));
    item.size_bytes = r.size_bytes;
    item.modified_at_ms = r.modified_at();
    item.created_at_ms = r.created_at();
    item.extension = index.file_extension(f);
    // Without a classifier every item is reported as "other". When there is one, it is called for
    // each page item even if no rule used the category.
    item.category = category_of ? std::string(category_of(index, f)) : "other";
    result.items.push_back(std::move(item));
  }
  return result;
}

}  // namespace varnolt::search
