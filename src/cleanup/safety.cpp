// The safety rules (safety.h). The rule order and the sentences are part of the contract:
// the first rule that applies decides the refusal the user reads.
#include "cleanup/safety.h"

#include <array>
#include <cstdint>

#include "core/case_fold.h"
#include "core/path_args.h"
#include "core/text.h"
#include "core/utf8.h"
#include "platform/file_ops.h"
#include "platform/platform.h"
#include "platform/trash.h"
#include "scanner/raw_scan.h"

namespace varnolt::cleanup {

namespace {

// Pairs the lowercase key that is compared with the text shown in the refusal.
struct ProtectedName {
  std::string_view lower_name;
  std::string_view label;
};

// Compared with the lowercased first component of the path, whatever its drive.
constexpr std::array<ProtectedName, 10> kWindowsProtected{{
    {"$recycle.bin", "$Recycle.Bin"},
    {"system volume information", "System Volume Information"},
    {"recovery", "Recovery"},
    {"windows", "C:\\Windows"},
    {"program files", "Program Files"},
    {"program files (x86)", "Program Files (x86)"},
    {"programdata", "ProgramData"},
    {"windows.old", "Users"},
    {"documents and settings", "Users"},
    {"perflogs", "Users"},
}};

// Compared exactly, so case matters, with the first component only. posix_protected_top also
// covers "lost+found" and any name that begins with "lib".
constexpr std::array<std::string_view, 13> kPosixProtected{
    "bin", "boot", "dev", "etc", "proc", "root", "run", "sbin", "snap", "srv", "sys", "usr", "var"};

bool posix_protected_top(std::string_view name) {
  if (name == "lost+found" || name.substr(0, 3) == "lib") return true;
  for (auto p : kPosixProtected) {
    if (p == name) return true;
  }
  return false;
}

// Adds the sentence that fits the style to the label and returns it as an invalid-argument error.
Error protected_text(std::string_view label, PathStyle style) {
  return Error::invalid(std::string(label) + (style == PathStyle::kWindows
                                                  ? " is a protected Windows system location and cannot be deleted from Varnolt."
                                                  : " is a protected system location and cannot be deleted from Varnolt."));
}

// Lowers each component so Windows comparisons can ignore case one component at a time.
std::vector<std::string> lowered(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(lower_utf8(n));
  return out;
}

// Decodes one UTF-8 code point at `i` (advancing it); an invalid byte reads as itself.
uint32_t next_code_point(std::string_view s, size_t& i) { return decode_utf8(s, i, static_cast<unsigned char>(s[i])); }

// Covers the C0 controls, DEL, and the C1 range 0x80 to 0x9F.
bool is_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Rule 6: the label of the protected top-level folder a path lies in (at any depth).
std::optional<std::string> protected_top_label(const PathParts& it, PathStyle style) {
  // A path with no names has no top-level folder; roots are refused by earlier rules.
  if (it.names.empty()) return std::nullopt;
  if (style == PathStyle::kWindows) {
    std::string top = lower_utf8(it.names.front());
    for (const auto& p : kWindowsProtected) {
      if (p.lower_name == top) return std::string(p.label);
    }
    return std::nullopt;
  }
  // The POSIX label is "/" followed by the name as written.
  if (posix_protected_top(it.names.front())) return "/" + it.names.front();
  return std::nullopt;
}

}  // namespace

// Normalises the path and applies only the protected top-level rule.
bool in_protected_area(std::string_view path, PathStyle style) {
  return protected_top_label(split_path(paths::normalize(path, style), style), style).has_value();
}

const RuleContext& native_rule_context() {
  // The function-local static is built once, on the first call, and C++ makes that first build
  // thread-safe. Both spellings of SystemDrive are tried. data_folder keeps its default here, so
  // check_own_data returns early with this context.
  static const RuleContext ctx = [] {
    RuleContext c;
    c.style = kNativePathStyle;
    auto drive = platform::env("SystemDrive");
    if (!drive) drive = platform::env("SYSTEMDRIVE");
    c.system_drive = drive;
    c.filesystem_type = [](const std::string& path) { return platform::filesystem_type(path); };
    return c;
  }();
  return ctx;
}

// Types are matched exactly, so a fuse type not listed here counts as local.
bool is_network_filesystem(std::string_view type) {
  static constexpr std::array<std::string_view, 12> kNetwork{
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "lustre", "davfs", "ncpfs"};
  for (auto t : kNetwork) {
    if (t == type) return true;
  }
  static constexpr std::array<std::string_view, 12> kFuseNetwork{
      "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse", "fuse.curlftpfs", "fuse.smbnetfs",
      "fuse.glusterfs", "fuse.cephfs", "fuse.davfs2", "fuse.goofys", "fuse.blobfuse", "fuse.gvfsd-fuse"};
  for (auto t : kFuseNetwork) {
    if (t == type) return true;
  }
  return false;
}

// On Windows, a drive prefix such as "C:" is taken first; it does not make the path rooted by
// itself. A "\\server\share" prefix spans two components and does make it rooted. Empty components
// are skipped, so "/a//b" gives rooted {a, b}.
PathParts split_path(std::string_view normalized, PathStyle style) {
  PathParts parts;
  std::string_view rest = normalized;
  auto is_sep = [&](char c) { return c == '/' || (style == PathStyle::kWindows && c == '\\'); };
  if (style == PathStyle::kWindows) {
    if (rest.size() >= 2 && is_ascii_alpha(rest[0]) && rest[1] == ':') {
      parts.prefix = std::string(rest.substr(0, 2));
      rest.remove_prefix(2);
    } else if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
      // Each pass moves `i` one past the end of the next component. Trace "\\srv\share\a": the
      // first pass stops at 5 and sets i=6, the second stops at 11 and sets i=12, and end=11 gives
      // prefix "\\srv\share". The std::min keeps `end` in range when the share has no trailing
      // separator.
      size_t i = 2;
      for (int part = 0; part < 2 && i <= rest.size(); ++part) {
        size_t j = i;
        while (j < rest.size() && !is_sep(rest[j])) ++j;
        i = j + 1;
      }
      size_t end = std::min(i - 1, rest.size());
      parts.prefix = std::string(rest.substr(0, end));
      parts.rooted = true;
      rest.remove_prefix(end);
    }
  }
  if (!rest.empty() && is_sep(rest[0])) parts.rooted = true;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    if (j > i) parts.names.emplace_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Returns no parent for a root. Examples: "/a/b" gives "/a", "/a" gives "/", and "C:\a" gives
// "C:\". For a name directly under a UNC share, the separator is left off, so "\\srv\share\a"
// gives "\\srv\share".
std::optional<std::string> parent_path(std::string_view normalized, PathStyle style) {
  PathParts parts = split_path(normalized, style);
  if (parts.names.empty()) return std::nullopt;
  const char sep = separator(style);
  std::string out = parts.prefix;
  if (parts.rooted && !(style == PathStyle::kWindows && parts.prefix.size() > 2 && parts.names.size() == 1)) {
    out += sep;
  }
  for (size_t k = 0; k + 1 < parts.names.size(); ++k) {
    if (k > 0) out += sep;
    out += parts.names[k];
  }
  return out;
}

Result<paths::ItemPath> check_target(std::string_view item, std::string_view scan_root, const RuleContext& ctx,
                                     bool check_absolute) {
  const PathStyle style = ctx.style;
  if (check_absolute) {
    if (Status s = paths::check_absolute(item, style); !s) return Error::invalid(display_text(s.error()));
  }
  // The item goes on with its own text: "a.txt " is not "a.txt", and "d/f.txt/.." is not "d".
  VARNOLT_ASSIGN(paths::ItemPath written, paths::item_path(item, style));
  const std::string& norm_item = written.path;
  std::string norm_root = paths::normalize(scan_root, style);
  PathParts it = split_path(norm_item, style);
  PathParts root = split_path(norm_root, style);

  // A prefix or root with no names is a whole drive. Examples: "C:\" and "/".
  if (it.names.empty() && (it.rooted || !it.prefix.empty())) {
    return Error::invalid("A whole drive cannot be deleted. Select individual files or folders inside it.");
  }
  // This equality test is case-sensitive. A Windows spelling of the root that differs only in case
  // falls through to the inside rule. There the name counts are equal, so it is refused as outside
  // the scanned folder.
  if (it.prefix == root.prefix && it.names == root.names) {
    return Error::invalid("The scanned folder itself cannot be deleted. Select items inside it.");
  }
  const char* network_text = style == PathStyle::kWindows
                                 ? "Network locations have no Recycle Bin, so Varnolt cannot delete them safely."
                                 : "Network locations have no Trash, so Varnolt cannot delete them safely.";
  // On Windows, any UNC text counts as network. On POSIX, the filesystem type of the item path is
  // asked for only when a callback is set.
  if (style == PathStyle::kWindows) {
    if (norm_item.size() >= 2 && norm_item[0] == '\\' && norm_item[1] == '\\') return Error::invalid(network_text);
  } else if (ctx.filesystem_type && is_network_filesystem(ctx.filesystem_type(norm_item))) {
    return Error::invalid(network_text);
  }
  // This catches a path with no names that the whole-drive rule let through, one with neither a
  // prefix nor a root.
  if (it.names.empty()) return protected_text("the volume root", style);

  if (auto label = protected_top_label(it, style)) return protected_text(*label, style);
  if (style == PathStyle::kWindows) {
    std::string top = lower_utf8(it.names.front());
    // Only a two-character drive prefix is compared with the system drive, ignoring ASCII case.
    // Only the Users folder itself is refused, not what lies inside it. Example: "c:" gives the
    // label "C:\Users".
    bool on_system_drive = ctx.system_drive && it.prefix.size() == 2 && ascii_iequal(it.prefix, *ctx.system_drive);
    if (on_system_drive && it.names.size() == 1 && top == "users") {
      return protected_text(ascii_upper(it.prefix) + "\\Users", style);
    }
  } else {
    // Refuses "/home" itself only, not the folders inside it.
    if (it.names.size() == 1 && it.names.front() == "home") return protected_text("/home", style);
  }

  // Rule 8: the scan root must be a proper prefix of the item, component by component.
  bool inside;
  // The root must have fewer names than the item, and all of the root's names must match the
  // item's first names. Example: root "/a" with item "/ab" fails because "a" and "ab" are
  // different components.
  if (style == PathStyle::kWindows) {
    auto item_names = lowered(it.names);
    auto root_names = lowered(root.names);
    inside = lower_utf8(it.prefix) == lower_utf8(root.prefix) && root_names.size() < item_names.size() &&
             std::equal(root_names.begin(), root_names.end(), item_names.begin());
  } else {
    inside = it.prefix == root.prefix && root.names.size() < it.names.size() &&
             std::equal(root.names.begin(), root.names.end(), it.names.begin());
  }
  if (!inside) return Error::invalid("This item is outside the scanned folder, so it cannot be deleted from here.");
  return written;
}

Status check_folder_only(const paths::ItemPath& item, bool is_folder) {
  if (item.folder_only && !is_folder) {
    return Error::invalid("This item is not a folder, so its path cannot end with a separator.");
  }
  return {};
}

// Reads every ancestor folder of the item but not the item itself, since k+1 stops short of the
// last name. Each failure comes back as invalid with a deletion sentence.
Status check_links(const std::string& normalized_item) {
  PathParts parts = split_path(normalized_item, kNativePathStyle);
  std::string folder = parts.prefix;
  for (size_t k = 0; k + 1 < parts.names.size(); ++k) {
    if (k > 0 || parts.rooted) folder += separator(kNativePathStyle);
    folder += parts.names[k];
    auto info = platform::entry_info(folder);
    if (!info && info.error().kind == ErrorKind::kLinkLoop) {
      // A link swapped in above this folder since the previous step.
      return Error::invalid("This item is beneath a symbolic link or reparse point (" + info.error().message +
                            "). Varnolt refuses to follow it.");
    }
    if (!info) {
      return Error::invalid("Could not safely inspect " + folder + ": " + platform::system_message(info.error()));
    }
    if (info->is_symlink) {
      return Error::invalid("This item is beneath a symbolic link or reparse point (" + folder +
                            "). Varnolt refuses to follow it.");
    }
  }
  return {};
}

// Compares device and inode pairs. The first entry of the data folder's ancestry is the data
// folder itself, and the entries after it are its ancestors. The item is refused when it is the
// data folder, one of those ancestors, or any folder below the data folder.
Status check_own_data(const platform::HeldItem& item, const RuleContext& ctx) {
  if (ctx.data_folder.empty()) return {};
  auto data = platform::folder_ancestry(ctx.data_folder);
  // A data folder that does not exist cannot be harmed, so the item passes.
  if (!data && data.error().kind == ErrorKind::kNotFound) return {};  // nothing there to lose
  if (!data) {
    return Error::invalid("Varnolt could not identify its own data folder (" + ctx.data_folder +
                          "), so this item was refused.");
  }
  VARNOLT_ASSIGN(platform::HeldStat st, platform::held_stat(item));
  const platform::FileId self{st.entry.device, st.entry.inode};
  const Error own =
      Error::invalid(item.path +
                     " is part of Varnolt's own data (its cleanup history and scan snapshots) and cannot be deleted or "
                     "renamed from Varnolt.");
  if (self == data->front()) return own;
  for (size_t k = 1; k < data->size(); ++k) {
    if (self == (*data)[k]) {
      return Error::invalid(item.path + " holds Varnolt's own data folder (" + ctx.data_folder +
                            "), so it cannot be deleted or renamed from Varnolt.");
    }
  }
  auto above = platform::held_ancestry(item);
  if (!above) {
    return Error::invalid("Could not safely inspect " + item.parent_path + ": " +
                          platform::system_message(above.error()));
  }
  for (const auto& folder : *above) {
    if (folder == data->front()) return own;
  }
  return {};
}

// Used when can_trash says no, to find a more exact reason. The checks run in order: can the
// folder be written, is the Trash folder another user's, and what filesystem type is the volume.
// An unknown type gives the unidentified sentence.
Status check_trash_volume(const std::string& normalized_item) {
  const Error unidentified =
      Error::invalid("The volume of this item could not be identified, so deletion was refused.");
  auto can = platform::can_trash(normalized_item);
  if (!can) return unidentified;
  if (*can) return {};
  // GIO also answers "no" when the item's folder is not writable; that is an access
  // problem, not a volume without a Trash.
  if (auto parent = parent_path(normalized_item, kNativePathStyle)) {
    VARNOLT_TRY(platform::check_folder_writable(*parent));
  }
  // Nor is a Trash folder that another user owns: the volume has a Trash, just not ours.
  if (auto foreign = platform::foreign_trash_folder(normalized_item)) return Error::invalid(*foreign);
  std::string type = platform::filesystem_type(normalized_item);
  if (type.empty()) return unidentified;
  return Error::invalid("This item is on a volume of type " + type +
                        ", which has no Trash. Varnolt only deletes through the Trash.");
}

// The shared text check, with a limit of 1020, runs first. POSIX limits the name to 255 bytes and
// forbids '/', control characters, "." and "..". Windows limits it to 255 UTF-16 units, forbids
// the reserved ASCII characters, and refuses a trailing dot or space.
Status check_new_name(std::string_view name, PathStyle style) {
  VARNOLT_TRY(paths::check_text("newName", name, 1020));
  if (name.empty()) return Error::invalid("Name must not be empty");
  if (style == PathStyle::kPosix) {
    if (name.size() > 255) return Error::invalid("Name must not exceed 255 bytes");
    for (size_t i = 0; i < name.size();) {
      uint32_t cp = next_code_point(name, i);
      if (cp == '/' || is_control(cp)) return Error::invalid("Name contains a forbidden character");
    }
    if (name == "." || name == "..") return Error::invalid("Name must not be . or ..");
    return {};
  }
  if (paths::utf16_length(name) > 255) return Error::invalid("Name must not exceed 255 UTF-16 characters");
  for (size_t i = 0; i < name.size();) {
    uint32_t cp = next_code_point(name, i);
    bool reserved_ascii =
        cp < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(cp)) != std::string_view::npos;
    if (is_control(cp) || reserved_ascii) return Error::invalid("Name contains a forbidden character");
  }
  if (name.back() == '.' || name.back() == ' ') return Error::invalid("Name must not end with a dot or space");
  // The stem is the text before the first dot, in upper case. Examples: "con.txt" gives "CON" and
  // "COM1.log" gives "COM1", and both are refused. "COM10" has a two-character tail and is
  // allowed.
  std::string stem = ascii_upper(name.substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 6> kReserved{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (auto r : kReserved) {
    if (stem == r) return Error::invalid("Name is reserved by Windows");
  }
  if (stem.size() >= 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
    std::string_view tail = std::string_view(stem).substr(3);
    bool digit = tail.size() == 1 && tail[0] >= '1' && tail[0] <= '9';
    bool superscript = tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";  // ¹ ² ³
    if (digit || superscript) return Error::invalid("Name is reserved by Windows");
  }
  return {};
}

// Siblings are equal exactly on POSIX and equal ignoring case on Windows.
bool same_sibling_name(std::string_view a, std::string_view b, PathStyle style) {
  if (style == PathStyle::kPosix) return a == b;
  return lower_utf8(a) == lower_utf8(b);
}

}  // namespace varnolt::cleanup
