/*
 * Builds EnvLookup functions and expands %NAME% tokens through them. process_environment reads the
 * live environment through platform::env, and environment_from searches a captured list.
 * expand_environment copies text left to right and asks the lookup only for non-empty names. For
 * example, "%A%x%B" with A set to 1 gives "1x%B".
 */
#include "signatures/environment.h"

#include "platform/platform.h"
#include "signatures/match_key.h"

namespace varnolt::signatures {

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // An empty name or one containing a NUL byte cannot be passed as a C string, so it counts as
    // not set.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    return platform::env(std::string(name).c_str());
  };
}

EnvLookup environment_from(std::vector<std::pair<std::string, std::string>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    for (const auto& [n, v] : vars) {
      // The first pair whose name matches wins, so a later duplicate is never returned.
      if (ascii_iequal(n, name)) return v;
    }
    return std::nullopt;
  };
}

std::string expand_environment(std::string_view text, const EnvLookup& env, bool* all_set) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));  // lone "%": the rest is copied as it stands
      break;
    }
    std::string_view name = text.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    // An empty name, as in "%%", is never looked up and is kept as written.
    if (!name.empty()) value = env(name);
    if (value) {
      out.append(*value);
    } else {
      out.append(text.substr(open, close - open + 1));
      if (all_set) *all_set = false;
    }
    i = close + 1;
  }
  return out;
}

}  // namespace varnolt::signatures
