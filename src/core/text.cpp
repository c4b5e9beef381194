#include "core/text.h"

namespace varnolt {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string join_path(std::string_view dir, std::string_view name, PathStyle style) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  const bool ends_with_sep =
      !out.empty() && (out.back() == '/' || (style == PathStyle::kWindows && out.back() == '\\'));
  if (!out.empty() && !ends_with_sep) out += separator(style);
  out += name;
  return out;
}

}  // namespace varnolt
