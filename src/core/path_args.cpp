// Pure path-argument rules. The checks run on the trimmed text, in the documented order,
// so the first applicable refusal is the one the user reads; nothing here hands a trimmed
// text on: a command acts on exactly the text it was given.
#include "core/path_args.h"

#include <vector>

#include "core/path_id.h"
#include "core/text.h"
#include "core/utf8.h"

namespace varnolt::paths {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_sep(char c, PathStyle style) { return style == PathStyle::kWindows ? (c == '\\' || c == '/') : c == '/'; }

bool is_drive_path(std::string_view t) {
  return t.size() >= 3 && is_ascii_alpha(t[0]) && t[1] == ':' && (t[2] == '\\' || t[2] == '/');
}

// "\\server\share...": server neither empty nor "?" / ".", share not empty.
bool is_network_path(std::string_view t) {
  if (t.size() < 2 || t[0] != '\\' || t[1] != '\\') return false;
  std::string_view rest = t.substr(2);
  size_t s = rest.find('\\');
  if (s == std::string_view::npos) return false;
  std::string_view server = rest.substr(0, s);
  if (server.empty() || server == "?" || server == ".") return false;
  std::string_view share = rest.substr(s + 1);
  size_t e = share.find('\\');
  if (e != std::string_view::npos) share = share.substr(0, e);
  return !share.empty();
}

}  // namespace

Status check_text(std::string_view key, std::string_view text, size_t max_bytes) {
  bool bad = text.size() > max_bytes || text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
  if (bad) {
    return Error::invalid(std::string(key) + " is too long or contains unsupported control characters.");
  }
  return {};
}

bool is_path_reference(std::string_view text) {
  if (text.size() < 5 || text.size() > 36 || text.substr(0, 4) != "ref:") return false;
  for (char c : text.substr(4)) {
    if (!is_hex(c)) return false;
  }
  return true;
}

std::string path_reference(std::string_view path) { return "ref:" + path_id(path); }

size_t utf16_length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8_sequence_length(text, i);
    units += len == 4 ? 2 : 1;
    i += len == 0 ? 1 : len;
  }
  return units;
}

bool is_absolute(std::string_view text, PathStyle style) {
  if (style == PathStyle::kPosix) return !text.empty() && text.front() == '/';
  return is_drive_path(text) || is_network_path(text);
}

Status check_absolute(std::string_view text, PathStyle style) {
  std::string_view t = trim(text);
  if (t.empty()) return Error::invalid("No path was provided.");
  if (t.find('\0') != std::string_view::npos) return Error::invalid("The path contains a NUL byte.");
  if (utf16_length(t) > kMaxPathUtf16Units) {
    return Error::path_too_long("The supplied path exceeds 32,767 UTF-16 code units.");
  }
  std::string placeholder = std::string(1, separator(style)) + "[Other]";
  if (t.size() >= placeholder.size() && t.substr(t.size() - placeholder.size()) == placeholder) {
    return Error::invalid("This is an aggregate placeholder, not a real filesystem entry.");
  }
  // The command acts on its own text, so a CR or LF anywhere in it (also where the trim
  // would drop it) and white space before the root make that text no absolute path.
  bool has_newline = text.find_first_of("\r\n") != std::string_view::npos;
  auto not_absolute = [&] { return Error::invalid("Not an absolute filesystem path: " + std::string(t)); };
  auto relative_as_written = [&]() -> Status {
    if (is_ascii_space(text.front())) return Error::invalid("Not an absolute filesystem path: " + std::string(text));
    return {};
  };
  if (style == PathStyle::kPosix) {
    if (t.front() != '/' || has_newline) return not_absolute();
    return relative_as_written();
  }
  bool drive = is_drive_path(t);
  bool network = !drive && is_network_path(t);
  if ((!drive && !network) || has_newline) return not_absolute();
  std::string_view after = drive ? t.substr(2) : t;
  if (after.find(':') != std::string_view::npos) {
    return Error::invalid("URLs and alternate data streams cannot be opened.");
  }
  return relative_as_written();
}

std::string normalize(std::string_view path, PathStyle style) {
  const char sep = separator(style);
  std::string prefix;  // drive ("C:") or share ("\\server\share") for the Windows style
  bool rooted = false;
  std::string_view rest = path;
  if (style == PathStyle::kWindows) {
    if (rest.size() >= 2 && is_ascii_alpha(rest[0]) && rest[1] == ':') {
      prefix = std::string(rest.substr(0, 2));
      rest.remove_prefix(2);
    } else if (rest.size() >= 2 && is_sep(rest[0], style) && is_sep(rest[1], style)) {
      // Server and share are the first two names; they are never removed by "..".
      std::string_view r = rest.substr(2);
      std::string share_prefix = "\\\\";
      for (int part = 0; part < 2; ++part) {
        size_t end = 0;
        while (end < r.size() && !is_sep(r[end], style)) ++end;
        share_prefix += r.substr(0, end);
        if (part == 0) share_prefix += '\\';
        r.remove_prefix(end < r.size() ? end + 1 : end);
      }
      prefix = share_prefix;
      rooted = true;
      rest = r;
    }
  }
  if (!rest.empty() && is_sep(rest[0], style)) rooted = true;

  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !is_sep(rest[j], style)) ++j;
    std::string_view comp = rest.substr(i, j - i);
    if (comp.empty() || comp == ".") {
      // dropped
    } else if (comp == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted && prefix.empty()) {
        parts.push_back(comp);  // a relative path keeps its leading ".."
      }
    } else {
      parts.push_back(comp);
    }
    i = j + 1;
  }

  std::string out = prefix;
  if (rooted && !(style == PathStyle::kWindows && prefix.size() > 2 && parts.empty())) out += sep;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += sep;
    out += parts[k];
  }
  return out;
}

Result<ItemPath> item_path(std::string_view path, PathStyle style) {
  if (has_dot_components(path, style)) return Error::invalid("Item paths cannot contain . or .. components.");
  ItemPath out;
  // Without dot components normalising only collapses doubled separators and drops a
  // trailing one; a root ("/", "C:\\") keeps its separator and is no folder demand.
  out.path = normalize(path, style);
  out.folder_only =
      !path.empty() && is_sep(path.back(), style) && out.path.size() < path.size() && !is_sep(out.path.back(), style);
  return out;
}

bool has_dot_components(std::string_view path, PathStyle style) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = i;
    while (j < path.size() && !is_sep(path[j], style)) ++j;
    std::string_view comp = path.substr(i, j - i);
    if (comp == "." || comp == "..") return true;
    i = j + 1;
  }
  return false;
}

Status check_root_length(std::string_view root, PathStyle style) {
  if (style == PathStyle::kWindows) {
    if (utf16_length(root) > kMaxPathUtf16Units) return Error::invalid("The scan root exceeds the Windows path limit.");
  } else if (root.size() > kMaxPosixPathBytes) {
    return Error::invalid("The scan root exceeds the Linux path limit of 4,095 bytes.");
  }
  return {};
}

}  // namespace varnolt::paths
