/*
 * Answers "what is this?" for one scanned item. explain asks the catalogue slot for its loaded
 * catalogue and passes the path, folder flag, child names and environment to recognise. The first
 * candidate becomes the best match and the next two become alternates. When nothing is recognised,
 * protective_hints looks for well-known child names instead.
 */
#include "signatures/explain.h"

#include <algorithm>
#include <string_view>

#include "signatures/match_key.h"

namespace varnolt::signatures {

namespace {

struct HintRow {
  std::string_view child_name;
  std::string_view hint;
};

constexpr HintRow kHints[] = {
    {".git", "Contains Git repository metadata; local history may be important."},
    {"pyvenv.cfg", "Contains Python environment configuration; dependent tools may rely on it."},
    {"node_modules",
     "Contains installed Node.js dependencies; this is not evidence that the whole folder is "
     "disposable."},
};

}  // namespace

std::vector<std::string> protective_hints(const std::vector<std::string>& child_names) {
  std::vector<std::string> out;
  // Hints come out in kHints order, whatever the order of the children, and each row adds its hint
  // at most once.
  for (const HintRow& row : kHints) {
    bool present = std::any_of(child_names.begin(), child_names.end(),
                               [&](const std::string& c) { return ascii_iequal(c, row.child_name); });
    if (present) out.emplace_back(row.hint);
  }
  return out;
}

Result<Explanation> explain(std::string path, const std::optional<ItemFacts>& item,
                            CatalogueSlot& catalogue, const EnvLookup& env) {
  if (!item) return Error::not_found("Item not found in this scan; rescan to refresh it.");
  // The slot is asked only after the item check, so a missing item never triggers a load.
  const Result<Catalogue>& loaded = catalogue.get();
  if (!loaded.ok()) return Error::internal("The local explanation database is unavailable.");

  const std::vector<Candidate> candidates =
      loaded->recognise(path, item->is_folder, item->child_names, env);
  Explanation out;
  out.path = std::move(path);
  // Hints are filled only for unrecognised items, so a recognised item carries an empty hint list.
  if (candidates.empty()) {
    out.hints = protective_hints(item->child_names);
    return out;
  }
  out.best_match = candidates[0].signature;
  // Candidates at positions 1 and 2 become alternates; any later ones are dropped.
  for (size_t i = 1; i < candidates.size() && i < 3; ++i) out.alternates.push_back(candidates[i].signature);
  return out;
}

}  // namespace varnolt::signatures
