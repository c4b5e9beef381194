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
#include "core/text.h"

namespace varnolt::signatures {

// The match key of a path or glob text (lowered by core's lower_utf8_full).
//   kWindows: "/" becomes "\", the text is lower-cased, a leading "\\?\unc\" becomes "\\"
//             and a leading "\\?\" is removed, then all trailing "\" are removed.
//   kPosix:   the text is lower-cased and all trailing "/" are removed ("\" is an
//             ordinary file-name character there).
std::string match_key(std::string_view text, PathStyle style);

// Names, extensions, markers and environment variable names compare by ascii_iequal.
using ::varnolt::ascii_iequal;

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
