// "What is this?" for one item: the best catalogue match, up to two alternates, and, when
// nothing matches, protective hints drawn from the item's direct children. The caller
// locates the item in its scan and hands the facts in; this file never touches the scan,
// the disk or any JSON. Threading: explain() may run on any number of threads at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "signatures/catalogue.h"
#include "signatures/environment.h"

namespace varnolt::signatures {

// What the scan knows about the item: a folder with its direct children's names (files
// first, then folders), or a file (no child names).
struct ItemFacts {
  bool is_folder = false;
  std::vector<std::string> child_names;
};

struct Explanation {
  std::string path;                          // the item's real path
  const Signature* best_match = nullptr;     // null when unrecognised
  std::vector<const Signature*> alternates;  // ranks two and three, at most two
  std::vector<std::string> hints;            // only when unrecognised

  bool recognised() const { return best_match != nullptr; }
};

// The hints for a folder whose children are `child_names`, in their fixed order, each at
// most once (names compare ASCII case-insensitively).
std::vector<std::string> protective_hints(const std::vector<std::string>& child_names);

// Explains `path`. `item` is empty when the scan does not hold the item: that fails (not
// found) with "Item not found in this scan; rescan to refresh it." before the catalogue is
// asked for, so a missing item never triggers the load. A catalogue that failed to load
// fails (internal) with "The local explanation database is unavailable.".
Result<Explanation> explain(std::string path, const std::optional<ItemFacts>& item,
                            CatalogueSlot& catalogue, const EnvLookup& env);

}  // namespace varnolt::signatures
