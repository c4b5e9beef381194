// The one Unicode lower-casing of the program: ASCII in place, every other code point by
// the system's Unicode tables (simple mappings; platform/unicode_case.h). Names are compared,
// sorted and searched in this form; the catalogue's match keys use the full form below. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace varnolt {

// Lower-cases UTF-8 text code point by code point (simple mappings). Bytes that are not
// valid UTF-8 are kept as they are, so two different names on disk never become one key.
std::string lower_utf8(std::string_view text);
// Appends lower_utf8(text) to `out` (no temporary: a loop over many names reuses `out`).
void append_lower_utf8(std::string& out, std::string_view text);
// Three-way byte comparison of lower_utf8(a) and lower_utf8(b) (a prefix sorts first);
// ASCII names are compared without building either form.
int compare_lower_utf8(std::string_view a, std::string_view b);

// Full lower-casing: the simple mappings plus the unconditional special case U+0130 ("i"
// and a combining dot above) and the final-sigma rule. A byte that is not part of valid
// UTF-8 becomes U+FFFD: such keys are only compared, never used to reach a file.
std::string lower_utf8_full(std::string_view text);

}  // namespace varnolt
