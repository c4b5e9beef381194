#include "core/text.h"

namespace varnolt {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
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

std::optional<std::string> normalize_extension_filter(std::string_view text) {
  constexpr size_t kMaxLength = 32;
  text = trim(text);
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  if (text.empty() || text.size() > kMaxLength) return std::nullopt;
  for (char c : text) {
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return std::nullopt;
  }
  return ascii_lower(text);
}

}  // namespace varnolt
