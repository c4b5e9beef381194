// Small text helpers every subsystem shares: ASCII trimming and case, and joining a path
// with a name. Pure, no allocation beyond the returned string; safe from any thread.
// Unicode lower-casing lives in core/case_fold.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/path_style.h"

namespace varnolt {

// Space, tab, CR, LF, VT and FF: the white space that arguments and table fields are trimmed of.
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Trims ASCII white space (is_ascii_space) at both ends.
constexpr std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// A..Z become a..z; every other byte stays (keywords, ids, Windows profile names).
std::string ascii_lower(std::string_view text);
// a..z become A..Z; every other byte stays (reserved device names, drive prefixes).
std::string ascii_upper(std::string_view text);

// ASCII case-insensitive equality (other bytes compare exactly).
bool ascii_iequal(std::string_view a, std::string_view b);

// `dir` + the style's separator + `name`, without doubling a separator `dir` already ends
// with ("/" + "a" is "/a"; on Windows "C:\\" + "a" is "C:\\a"); an empty `dir` gives `name`.
std::string join_path(std::string_view dir, std::string_view name, PathStyle style = kNativePathStyle);

// `path` without its trailing "/" characters; "/" (and "//") stay "/".
constexpr std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// A byte count the way the page shows sizes (its formatBytes): powers of 1024 named KB, MB,
// GB and TB with two decimals below 10, one below 100 and none above, trailing zeros cut
// ("11.8 GB", "1.5 MB", "512 B"). For sentences written by the core.
std::string size_text(uint64_t bytes);

// An extension filter as the reports and the duplicate search take it: trimmed of white
// space, then of leading dots; the rest must be 1 to 32 ASCII letters, digits, "-" or "_".
// Answers it lower-cased (" ..JPG " → "jpg"), or nullopt when malformed.
std::optional<std::string> normalize_extension_filter(std::string_view text);

}  // namespace varnolt
