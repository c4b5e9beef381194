// Evaluation and ordering. A file's derived facts (lower-cased name, extension, category)
// are computed lazily, once per file, into buffers reused across files, so a rule that
// fails early never pays for the facts of the rules after it.
#include "search/engine.h"

#include <algorithm>
#include <string>

#include <re2/re2.h>

#include "core/case_fold.h"
#include "core/units.h"
#include "scanner/raw_scan.h"

namespace varnolt::search {

namespace {

using scanner::FileRecord;
using scanner::ScanIndex;

// Lazily derived facts of the file being evaluated.
class FileFacts {
 public:
  FileFacts(const ScanIndex& index, const CategoryOf& category_of) : index_(index), category_of_(category_of) {}

  void reset(uint32_t file) {
    file_ = file;
    name_ = index_.file_name(file);
    lowered_ = false;
    category_known_ = false;
  }
  std::string_view name() const { return name_; }

  std::string_view lower_name() {
    if (lowered_) return lower_;
    lowered_ = true;
    lower_.clear();
    append_lower_utf8(lower_, name_);
    return lower_;
  }

  // Lower-cased text after the last dot; none when there is no dot or it is the first
  // character. Lower-casing keeps byte positions of ASCII dots, so the lowered name's
  // suffix is the lowered extension.
  std::optional<std::string_view> extension() {
    std::string_view lower = lower_name();
    size_t dot = lower.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return lower.substr(dot + 1);
  }

  std::string_view category() {
    if (!category_known_) {
      category_known_ = true;
      category_ = category_of_ ? category_of_(index_, file_) : std::string_view("other");
    }
    return category_;
  }

 private:
  const ScanIndex& index_;
  const CategoryOf& category_of_;
  uint32_t file_ = 0;
  std::string_view name_;
  std::string lower_;
  bool lowered_ = false;
  std::string_view category_;
  bool category_known_ = false;
};

template <typename T>
bool compare(Operator op, T actual, T wanted) {
  switch (op) {
    case Operator::kEquals: return actual == wanted;
    case Operator::kNotEquals: return actual != wanted;
    case Operator::kGreaterThan: return actual > wanted;
    case Operator::kGreaterOrEqual: return actual >= wanted;
    case Operator::kLessThan: return actual < wanted;
    case Operator::kLessOrEqual: return actual <= wanted;
    default: return false;
  }
}

bool text_holds(Operator op, std::string_view actual, std::string_view wanted) {
  switch (op) {
    case Operator::kContains: return actual.find(wanted) != std::string_view::npos;
    case Operator::kEquals: return actual == wanted;
    case Operator::kNotEquals: return actual != wanted;
    default: return false;
  }
}

bool holds(const CompiledCondition& c, const FileRecord& record, FileFacts& facts) {
  switch (c.field) {
    case Field::kSize:
      return compare(c.op, record.size_bytes, c.bytes);
    case Field::kModified:
    case Field::kCreated: {
      int64_t t = c.field == Field::kModified ? record.modified_at_ms : record.created_at_ms;
      if (t == scanner::kNoTime) return false;
      if (c.op == Operator::kBetween) return t >= c.from_ms && t <= c.to_ms;
      return compare(c.op, t, c.from_ms);
    }
    case Field::kName: {
      if (c.op == Operator::kRegex || c.op == Operator::kWildcard) {
        std::string_view name = facts.name();
        return re2::RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), *c.pattern);
      }
      return text_holds(c.op, facts.lower_name(), c.text);
    }
    case Field::kExtension: {
      auto ext = facts.extension();
      if (c.op == Operator::kNotEquals) return !ext || *ext != c.text;
      if (!ext) return false;
      if (c.op == Operator::kInGroup) {
        return std::find(c.extensions.begin(), c.extensions.end(), *ext) != c.extensions.end();
      }
      return text_holds(c.op, *ext, c.text);
    }
    case Field::kCategory:
      return text_holds(c.op, facts.category(), c.text);
  }
  return false;
}

constexpr uint32_t kPrefetchDistance = 16;

// Relative cost of a rule: 0 reads only the record, 1 the name, 2 runs a pattern over the
// name, 3 builds the path and classifies it.
int cost(const CompiledCondition& c) {
  switch (c.field) {
    case Field::kSize:
    case Field::kModified:
    case Field::kCreated: return 0;
    case Field::kExtension: return 1;
    case Field::kName: return c.pattern ? 2 : 1;
    case Field::kCategory: return 3;
  }
  return 3;
}

// --- ordering -------------------------------------------------------------------------

template <typename Key>
struct Keyed {
  Key key;
  uint32_t file;
};

// Orders `items` enough to answer [offset, offset + limit): selects the first n by key,
// sorts them, and resolves equal keys by lower-cased path only for the runs of equal keys
// that reach into the page. `before(a, b)`: a's key orders strictly before b's.
template <typename Key, typename Before>
std::vector<uint32_t> page_by(const ScanIndex& index, std::vector<Keyed<Key>>& items, Before before, uint64_t offset,
                              uint64_t limit) {
  if (offset >= items.size()) return {};
  const size_t n = static_cast<size_t>(std::min<uint64_t>(items.size(), offset + std::min<uint64_t>(limit, items.size())));
  auto by_key = [&](const Keyed<Key>& a, const Keyed<Key>& b) {
    if (before(a.key, b.key)) return true;
    if (before(b.key, a.key)) return false;
    return a.file < b.file;
  };
  if (n < items.size()) {
    std::nth_element(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n - 1), items.end(), by_key);
    const Key pivot = items[n - 1].key;
    // Items tying the pivot's key may still move into the page through the path tie-break.
    auto keep_end = std::partition(items.begin() + static_cast<std::ptrdiff_t>(n), items.end(),
                                   [&](const Keyed<Key>& it) { return !before(pivot, it.key); });
    items.erase(keep_end, items.end());
  }
  std::sort(items.begin(), items.end(), by_key);

  std::vector<std::pair<std::string, uint32_t>> run;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < items.size() && !before(items[i].key, items[j].key)) ++j;
    if (j - i > 1 && j > offset) {
      run.clear();
      for (size_t k = i; k < j; ++k) run.emplace_back(lower_utf8(index.file_path(items[k].file)), items[k].file);
      std::sort(run.begin(), run.end());
      for (size_t k = i; k < j; ++k) items[k].file = run[k - i].second;
    }
    i = j;
  }
  std::vector<uint32_t> page;
  page.reserve(n - offset);
  for (size_t k = offset; k < n; ++k) page.push_back(items[k].file);
  return page;
}

// Missing times count as 0; the sign bit is flipped so unsigned order is time order.
uint64_t time_key(const FileRecord& r) {
  int64_t t = r.modified_at_ms == scanner::kNoTime ? 0 : r.modified_at_ms;
  return static_cast<uint64_t>(t) ^ (uint64_t{1} << 63);
}

}  // namespace

std::optional<SortKey> parse_sort(std::string_view text) {
  for (SortKey k : {SortKey::kSizeDesc, SortKey::kSizeAsc, SortKey::kModifiedDesc, SortKey::kModifiedAsc,
                    SortKey::kNameAsc, SortKey::kNameDesc}) {
    if (sort_id(k) == text) return k;
  }
  return std::nullopt;
}

std::string_view sort_id(SortKey key) {
  switch (key) {
    case SortKey::kSizeDesc: return "size-desc";
    case SortKey::kSizeAsc: return "size-asc";
    case SortKey::kModifiedDesc: return "modified-desc";
    case SortKey::kModifiedAsc: return "modified-asc";
    case SortKey::kNameAsc: return "name-asc";
    case SortKey::kNameDesc: return "name-desc";
  }
  return "size-desc";
}

Matches evaluate(const ScanIndex& index, const CompiledQuery& query, const CategoryOf& category_of) {
  Matches out;
  FileFacts facts(index, category_of);
  const bool all = query.combinator == Combinator::kAnd;
  // Rules are pure predicates, so AND/OR give the same answer in any order; the cheap ones
  // (record fields only) run first so most files never touch their name or path.
  std::vector<const CompiledCondition*> rules;
  for (const auto& c : query.conditions) rules.push_back(&c);
  std::stable_sort(rules.begin(), rules.end(),
                   [](const CompiledCondition* a, const CompiledCondition* b) { return cost(*a) < cost(*b); });
  const bool reads_names = std::any_of(rules.begin(), rules.end(), [](const CompiledCondition* c) { return cost(*c) > 0; });
  const uint32_t count = index.file_count();
  for (uint32_t i = 0; i < count; ++i) {
    // Names live in an arena whose order need not follow the file order; fetching a few
    // files ahead hides most of the cache misses of a full pass.
    if (reads_names && i + kPrefetchDistance < count) __builtin_prefetch(index.file_name(i + kPrefetchDistance).data());
    if (index.file_removed(i)) continue;
    const FileRecord& record = index.file(i);
    facts.reset(i);
    // AND holds until a rule fails; OR fails until a rule holds; no rules: every file.
    bool match = all || rules.empty();
    for (const CompiledCondition* c : rules) {
      if (holds(*c, record, facts) != all) {
        match = !all;
        break;
      }
    }
    if (!match) continue;
    out.files.push_back(i);
    out.total_bytes = sat_add(out.total_bytes, record.size_bytes);
  }
  return out;
}

std::vector<uint32_t> select_page(const ScanIndex& index, std::vector<uint32_t> matches, SortKey key, uint64_t offset,
                                  uint64_t limit) {
  if (offset >= matches.size() || limit == 0) return {};
  switch (key) {
    case SortKey::kSizeDesc:
    case SortKey::kSizeAsc:
    case SortKey::kModifiedDesc:
    case SortKey::kModifiedAsc: {
      const bool by_size = key == SortKey::kSizeDesc || key == SortKey::kSizeAsc;
      const bool descending = key == SortKey::kSizeDesc || key == SortKey::kModifiedDesc;
      std::vector<Keyed<uint64_t>> items;
      items.reserve(matches.size());
      for (uint32_t f : matches) {
        uint64_t k = by_size ? index.file(f).size_bytes : time_key(index.file(f));
        items.push_back({descending ? ~k : k, f});
      }
      return page_by(index, items, std::less<uint64_t>(), offset, limit);
    }
    case SortKey::kNameAsc:
    case SortKey::kNameDesc: {
      // Lower-cased names live in one buffer; views are taken once it stops growing.
      std::string arena;
      std::vector<std::pair<size_t, size_t>> spans;
      spans.reserve(matches.size());
      for (uint32_t f : matches) {
        const size_t start = arena.size();
        append_lower_utf8(arena, index.file_name(f));
        spans.emplace_back(start, arena.size() - start);
      }
      std::vector<Keyed<std::string_view>> items;
      items.reserve(matches.size());
      for (size_t k = 0; k < matches.size(); ++k) {
        items.push_back({std::string_view(arena).substr(spans[k].first, spans[k].second), matches[k]});
      }
      if (key == SortKey::kNameAsc) return page_by(index, items, std::less<std::string_view>(), offset, limit);
      return page_by(index, items, std::greater<std::string_view>(), offset, limit);
    }
  }
  return {};
}

}  // namespace varnolt::search
