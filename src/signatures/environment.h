// Environment tokens in catalogue globs and typed paths ("%LOCALAPPDATA%\Temp"): the
// lookup is injectable so tests set the environment per case, and the one expansion rule
// lives here. Pure text work; the process environment is read only through platform::env.
// Threading: an EnvLookup built here holds no shared state; call it from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnolt::signatures {

// Looks one variable up by name; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The running process's environment (names compare as the platform compares them).
EnvLookup process_environment();

// A fixed environment: `vars` in environment order; names compare ASCII case-insensitively
// and the first match wins, as on Windows.
EnvLookup environment_from(std::vector<std::pair<std::string, std::string>> vars);

// Replaces every %NAME% whose variable is set by its value, scanning from the left.
// A token whose variable is not set (and "%%") stays as written, both percent signs
// included; a "%" with no closing partner and the text after it are copied unchanged.
// `all_set` (optional) is cleared when some token stayed unexpanded.
std::string expand_environment(std::string_view text, const EnvLookup& env,
                               bool* all_set = nullptr);

}  // namespace varnolt::signatures
