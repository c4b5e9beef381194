// What the catalogue's Windows-oriented globs mean on a POSIX system. The shipped entries
// stay exactly as shipped; this file adds, per entry id, where the same tool keeps the same
// data under Linux conventions (HOME and the XDG base folders), and says how the shipped
// globs themselves are made portable (profile tokens and drive letters become "**").
// Pure data and text work; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signatures/environment.h"

namespace varnolt::signatures {

// One Linux location of an entry, written with "/" and the tokens %HOME%,
// %XDG_CACHE_HOME%, %XDG_CONFIG_HOME%, %XDG_DATA_HOME% and %TMPDIR%.
struct PosixLocation {
  std::string_view glob;
  bool and_below;  // also the glob followed by "/**"
};

// The Linux locations of the entry `id` (empty when the entry has no Linux counterpart).
std::vector<std::string> posix_globs_for(std::string_view id);

// Resolves the tokens above for this user: HOME as set; an XDG folder as set when it is an
// absolute path, else its default below HOME; TMPDIR as set when absolute, else "/tmp".
// Values lose trailing "/". Names outside the list are not resolved.
EnvLookup posix_token_environment(const EnvLookup& env);

// A Linux glob with every token replaced by its any-user text (%HOME% → "/home/*",
// %XDG_CACHE_HOME% → "/home/*/.cache", ..., %TMPDIR% → "/tmp").
std::string posix_generic_glob(std::string_view glob);

// Why `glob` is not a well-formed Linux catalogue glob, or nullopt when it is. Well formed:
// it starts with "/", "**/" or a token of the list above (alone or followed by "/"); every
// "%" belongs to such a token; no segment is empty, "." or ".."; "**" is a whole segment;
// no "\", bracket, brace or NUL. The reason reads as the end of a sentence.
std::optional<std::string> linux_glob_problem(std::string_view glob);

// Why `name` cannot be a folder name, extension or marker file, or nullopt: not blank,
// no "/" or NUL, not "." or "..", no glob characters ("*", "?").
std::optional<std::string> linux_name_problem(std::string_view name);

// A shipped Windows glob made usable on a POSIX path: the generic texts of the Windows
// tokens replace them, a leading "*:" drive becomes "**" (a Windows disk mounted anywhere),
// and "\" becomes "/".
std::string portable_glob(std::string_view windows_glob);

// The Windows tokens and their any-profile generic texts, applied in this order.
struct GenericToken {
  std::string_view token;
  std::string_view generic;
};
inline constexpr GenericToken kWindowsGenericTokens[] = {
    {"%LOCALAPPDATA%", "**\\AppData\\Local"},
    {"%APPDATA%", "**\\AppData\\Roaming"},
    {"%USERPROFILE%", "*:\\Users\\*"},
    {"%PROGRAMDATA%", "*:\\ProgramData"},
    {"%SYSTEMROOT%", "*:\\Windows"},
};

// Plain, case-sensitive replacement of every occurrence of `from` in `text`.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

}  // namespace varnolt::signatures
