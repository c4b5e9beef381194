// JSON forms of the duplicate finder's records: the report (duplicates_get, the command
// line's --json) and the duplicates://progress payload. Keys in the documented order.
#pragma once

#include <string>

#include "duplicates/duplicates.h"

namespace varnolt::commands {

std::string encode_duplicate_report(const duplicates::DuplicateReport& report);
std::string encode_duplicate_progress(const duplicates::DuplicateProgress& progress);

}  // namespace varnolt::commands
