// The shared rules for path arguments: the text rule every path-carrying argument passes,
// the recognition of path references ("ref:<path id>"), the absolute-path check and the
// lexical normalisation. All functions are pure (no file-system access, no locks) and take
// the path grammar as a PathStyle so the Windows rules stay testable on Linux.
// Resolving a reference against the scan registry and history lives in commands/path_gate.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/path_style.h"
#include "core/text.h"

namespace varnolt::paths {

// Longest accepted argument text in bytes (four bytes for each of 32 767 UTF-16 units).
inline constexpr size_t kMaxArgumentBytes = 131068;
// Longest accepted path in UTF-16 code units.
inline constexpr size_t kMaxPathUtf16Units = 32767;

// The text rule: fails as invalid argument "<key> is too long or contains unsupported
// control characters." when `text` is longer than `max_bytes` or holds a NUL, CR or LF.
// An empty text passes.
Status check_text(std::string_view key, std::string_view text, size_t max_bytes = kMaxArgumentBytes);

// True for "ref:" followed by 1 to 32 hexadecimal digits (either case): 5 to 36 characters.
bool is_path_reference(std::string_view text);
// The reference that names `path`: "ref:" + its path id (16 lower-case hex digits).
std::string path_reference(std::string_view path);

// Length of `text` in UTF-16 code units (a 4-byte UTF-8 sequence counts 2; an invalid byte 1).
size_t utf16_length(std::string_view text);

// Trims ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
using ::varnolt::trim;

// The absolute-path check, on the trimmed text, first failure wins:
//   empty                          → invalid "No path was provided."
//   holds a NUL                    → invalid "The path contains a NUL byte."
//   over 32 767 UTF-16 units       → path too long "The supplied path exceeds 32,767 UTF-16 code units."
//   ends with "<sep>[Other]"       → invalid "This is an aggregate placeholder, not a real filesystem entry."
//   not absolute, or holds CR/LF   → invalid "Not an absolute filesystem path: <trimmed text>"
//   (the CR/LF test covers the whole text: a trimmed-off line break still refuses)
//   white space before the root    → invalid "Not an absolute filesystem path: <text>" (the
//                                     command acts on its own text, which is then relative)
//   (windows) colon after the drive, any colon in a UNC path
//                                  → invalid "URLs and alternate data streams cannot be opened."
// Windows: absolute = "X:\..." / "X:/..." or "\\server\share..." (server not "?" or ".").
// Posix: absolute = starts with "/".
Status check_absolute(std::string_view text, PathStyle style = kNativePathStyle);

// True for an absolute path of the style, as written (no trimming, no other checks):
// Windows "X:\..." / "X:/..." or "\\server\share..."; posix a leading "/".
bool is_absolute(std::string_view text, PathStyle style = kNativePathStyle);

// Lexical normalisation (never trims: "a.txt " stays "a.txt "): splits into components,
// drops "." and empty components, lets ".." remove the preceding name (never the drive,
// share or root; a leading ".." of a relative path is kept), and joins with the style's
// separator. No file-system access.
// Windows accepts both "\" and "/" as separators on input.
std::string normalize(std::string_view path, PathStyle style = kNativePathStyle);

// True when some component of `path` is exactly "." or "..".
bool has_dot_components(std::string_view path, PathStyle style = kNativePathStyle);

// The path an item command acts on. Paths act as written: a lexical clean-up would turn
// `dir/inner.txt/..` (which the system refuses, `inner.txt` being a file) into `dir`, so a
// "." or ".." component is refused rather than resolved:
//   invalid "Item paths cannot contain . or .. components."
// A separator after the last name is kept as what it says: only a folder may be meant.
struct ItemPath {
  std::string path;          // doubled separators collapsed, no separator after the last name
  bool folder_only = false;  // written with a separator after its last name ("/a/dir/")
};
Result<ItemPath> item_path(std::string_view path, PathStyle style = kNativePathStyle);

// The longest path the system opens, for a scan root (whose descendants are opened relative
// to it, so only the root itself is bounded): Windows 32 767 UTF-16 units, Linux PATH_MAX
// less its NUL, 4 095 bytes. A longer root fails as invalid argument with
// "The scan root exceeds the Windows path limit." or "The scan root exceeds the Linux path
// limit of 4,095 bytes."
inline constexpr size_t kMaxPosixPathBytes = 4095;
Status check_root_length(std::string_view root, PathStyle style = kNativePathStyle);

}  // namespace varnolt::paths
