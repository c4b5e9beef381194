// The one normal form that catalogue globs and paths are compared in (the match key), and
// the translation of a glob into its anchored regular-expression text. The expression text
// is produced byte for byte by fixed rules because its length is the pattern's specificity.
// Pure text work, no I/O; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/path_style.h"

namespace varnolt::signatures {

// Full Unicode lower-casing of UTF-8 text (simple mappings plus the unconditional special
// case U+0130 and the final-sigma rule). A byte that is not part of valid UTF-8 becomes
// U+FFFD: keys are only compared, never used to reach a file.
std::string unicode_lower(std::string_view text);

// The match key of a path or glob text.
//   kWindows: "/" becomes "\", the text is lower-cased, a leading "\\?\unc\" becomes "\\"
//             and a leading "\\?\" is removed, then all trailing "\" are removed.
//   kPosix:   the text is lower-cased and all trailing "/" are removed ("\" is an
//             ordinary file-name character there).
std::string match_key(std::string_view text, PathStyle style);

// ASCII case-insensitive equality (other bytes compare exactly): names, extensions, markers
// and environment variable names compare this way.
bool ascii_iequal(std::string_view a, std::string_view b);

// Specificities are capped here.
inline constexpr uint32_t kMaxSpecificity = 90;

// The anchored expression of `glob` (already environment-expanded). Refuses an empty glob
// or one containing "[", "]", "{", "}" or NUL with "Unsupported or empty signature glob".
// On the key of the glob: "**" + separator → "(?:.*<sep>)?", other "**" → ".*",
// "*" → "[^<sep>]*", "?" → "[^<sep>]", meta characters escaped with "\", "^" … "$" around.
// <sep> is "\\" for kWindows and "/" for kPosix.
Result<std::string> glob_expression(std::string_view glob, PathStyle style);

// Bytes of the expression text, capped at kMaxSpecificity.
uint32_t specificity_of(std::string_view expression);

}  // namespace varnolt::signatures
