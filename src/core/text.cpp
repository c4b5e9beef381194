/*
 * Holds the out-of-line text helpers: ASCII case mapping and comparison, byte counts as short
 * sizes, a separator-aware path join, and extension filter normalisation. Each works on the given
 * bytes alone.
 */
#include "core/text.h"

#include <cstdio>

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

std::string size_text(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr struct {
    const char* name;
    double scale;
  } kUnits[] = {{"TB", 1099511627776.0}, {"GB", 1073741824.0}, {"MB", 1048576.0}, {"KB", 1024.0}};
  // The loop picks the largest unit that bytes reaches. Since bytes is at least 1024 here, KB
  // always matches.
  const auto* unit = &kUnits[3];
  for (const auto& u : kUnits) {
    if (static_cast<double>(bytes) >= u.scale) {
      unit = &u;
      break;
    }
  }
  const double scaled = static_cast<double>(bytes) / unit->scale;
  char buf[64];
  // The precision is 0 digits from 100 up, 1 from 10, and 2 below that. For example, 1536 bytes
  // gives "1.50" and is then cut to "1.5 KB".
  std::snprintf(buf, sizeof buf, "%.*f", scaled >= 100 ? 0 : scaled >= 10 ? 1 : 2, scaled);
  std::string text = buf;
  // Zeros are cut only after a decimal point, so a precision-0 "100" keeps its zeros.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text + " " + unit->name;
}

std::string join_path(std::string_view dir, std::string_view name, PathStyle style) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  // A '/' always counts as a separator, but '\' counts only for the Windows style.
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
