// The scan comparison as JSON fields, shared by the compare_scans command and `varnolt diff`
// so both answer the same keys and numbers.
#pragma once

#include "analysis/reports.h"
#include "bridge/json_writer.h"

namespace varnolt::commands {

// The comparison's keys (baselineScanId … reclaimedFolders) into an object the caller opened.
void write_comparison_fields(bridge::JsonWriter& w, const analysis::ScanComparison& c);

}  // namespace varnolt::commands
