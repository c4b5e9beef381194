// Matching the folders of two scans by path without building paths: each folder of one
// index is paired with the folder of the same path in the other, along the parent chain.
// Shared by the scan comparison and the list of new and removed items.
// Threading: pure functions over indexes the caller holds read locks on.
#pragma once

#include <cstdint>
#include <vector>

#include "scanner/scan_index.h"

namespace varnolt::analysis {

// For each folder of `cur`, the folder of `base` with the same path, or scanner::kNoIndex. The
// one jump is at the shallower root, which lies inside (or at) the other scan's tree (roots
// compared without trailing separators); below it a folder's twin is the twin of its parent's
// child of the same name, so a deep chain costs linear time.
std::vector<uint32_t> baseline_twins(const scanner::ScanIndex& base, const scanner::ScanIndex& cur);

}  // namespace varnolt::analysis
