// Loading the catalogue (checks in file order, first failure wins) and recognition.
// Invariants of a loaded Catalogue:
//  1. Ids are unique and every text field is non-blank.
//  2. Every signature has at least one pattern, folder name or file extension.
//  3. Patterns are compiled once here and only read afterwards, from any thread.
#include "signatures/catalogue.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "core/utf8.h"
#include "signatures/catalogue_json.h"
#include "signatures/match_key.h"
#include "signatures/posix_locations.h"

namespace varnolt::signatures {

namespace {

constexpr std::string_view kDuplicateOrEmpty = "Duplicate id or empty signature field";
constexpr std::string_view kNoEvidence = "Signature has no matching evidence";

// Unicode White_Space code points, as UTF-8 text.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// True when the text holds nothing but white space (an invalid byte is U+FFFD, not space).
bool is_blank(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (!is_white_space(decode_utf8(s, i))) return false;
  }
  return true;
}

bool any_iequal(std::string_view name, const std::vector<std::string>& list) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return ascii_iequal(name, s); });
}

Status append_pattern(std::vector<Pattern>& patterns, std::string_view glob, PathStyle style) {
  VARNOLT_ASSIGN(std::string expression, glob_expression(glob, style));
  RE2::Options options;  // UTF-8, case-sensitive: the defaults
  options.set_log_errors(false);
  auto regex = std::make_shared<const RE2>(expression, options);
  if (!regex->ok()) return Error::internal(regex->error());
  uint32_t specificity = specificity_of(expression);
  patterns.push_back(Pattern{std::move(expression), specificity, std::move(regex)});
  return {};
}

// Windows: per glob, the own-machine pattern (expanded from this machine's environment)
// and, when the glob names profile tokens, the generic any-profile pattern.
Status build_windows_patterns(Signature& sig, const EnvLookup& env) {
  for (const std::string& glob : sig.match.path_suffix_globs) {
    VARNOLT_TRY(append_pattern(sig.patterns, expand_environment(glob, env), PathStyle::kWindows));
    std::string generic = glob;
    for (const GenericToken& t : kWindowsGenericTokens) {
      generic = replace_all(std::move(generic), t.token, t.generic);
    }
    if (generic != glob) VARNOLT_TRY(append_pattern(sig.patterns, generic, PathStyle::kWindows));
  }
  return {};
}

// POSIX: the entry's Linux locations (own-machine when every token is known for this user,
// then any-user), followed by each shipped glob in its portable form.
Status build_posix_patterns(Signature& sig, const EnvLookup& env) {
  const EnvLookup tokens = posix_token_environment(env);
  for (const std::string& glob : posix_globs_for(sig.id)) {
    bool all_set = true;
    std::string own = expand_environment(glob, tokens, &all_set);
    if (all_set) VARNOLT_TRY(append_pattern(sig.patterns, own, PathStyle::kPosix));
    std::string generic = posix_generic_glob(glob);
    if (generic != glob) VARNOLT_TRY(append_pattern(sig.patterns, generic, PathStyle::kPosix));
  }
  for (const std::string& glob : sig.match.path_suffix_globs) {
    VARNOLT_TRY(append_pattern(sig.patterns, portable_glob(glob), PathStyle::kPosix));
  }
  return {};
}

// A Linux catalogue entry: each glob checked first, then its own-machine pattern (when
// every token is known for this user) and its any-user pattern; names checked too.
Status build_linux_patterns(Signature& sig, const EnvLookup& env) {
  const auto refuse = [&](std::string_view what, std::string_view text, const std::string& why) {
    return Error::internal("Catalogue entry \"" + sig.id + "\" has a malformed " + std::string(what) + " \"" +
                           std::string(text) + "\": " + why + ".");
  };
  for (const std::vector<std::string>* names :
       {&sig.match.folder_names, &sig.match.file_extensions, &sig.match.marker_files}) {
    for (const std::string& name : *names) {
      if (auto why = linux_name_problem(name)) return refuse("name", name, *why);
    }
  }
  const EnvLookup tokens = posix_token_environment(env);
  for (const std::string& glob : sig.match.path_suffix_globs) {
    if (auto why = linux_glob_problem(glob)) return refuse("pattern", glob, *why);
    bool all_set = true;
    std::string own = expand_environment(glob, tokens, &all_set);
    if (all_set) VARNOLT_TRY(append_pattern(sig.patterns, own, PathStyle::kPosix));
    std::string generic = posix_generic_glob(glob);
    if (generic != glob) VARNOLT_TRY(append_pattern(sig.patterns, generic, PathStyle::kPosix));
  }
  return {};
}

// The system area: the second separator-delimited segment of the key names a system
// folder. Windows: "c:\windows\…" and its siblings; a drive root has no second segment and
// a network path an empty one. POSIX: the top-level system folders ("/usr/…", "/etc/…").
bool in_system_area(std::string_view key, PathStyle style) {
  const char sep = separator(style);
  size_t first = key.find(sep);
  if (first == std::string_view::npos) return false;
  size_t end = key.find(sep, first + 1);
  std::string_view second = key.substr(first + 1, end == std::string_view::npos ? end : end - first - 1);
  if (style == PathStyle::kWindows) {
    static constexpr std::string_view kSystem[] = {"windows", "recovery", "windows.old", "$recycle.bin",
                                                   "system volume information"};
    return std::find(std::begin(kSystem), std::end(kSystem), second) != std::end(kSystem);
  }
  if (first != 0) return false;  // a relative POSIX text has no system area
  static constexpr std::string_view kSystem[] = {"bin",  "boot", "dev", "etc", "proc",
                                                 "root", "run",  "sbin", "snap", "srv",
                                                 "sys",  "usr",  "var", "lost+found"};
  if (second.starts_with("lib")) return true;  // lib, lib32, lib64, libx32, libexec
  return std::find(std::begin(kSystem), std::end(kSystem), second) != std::end(kSystem);
}

bool markers_present(const std::vector<std::string>& markers, const std::vector<std::string>& children) {
  if (children.empty()) return false;
  return std::all_of(markers.begin(), markers.end(),
                     [&](const std::string& m) { return any_iequal(m, children); });
}

}  // namespace

std::string_view to_text(Regenerable r) {
  switch (r) {
    case Regenerable::kYes: return "yes";
    case Regenerable::kPartly: return "partly";
    case Regenerable::kNo: return "no";
  }
  return "no";
}

std::string_view to_text(Risk r) {
  switch (r) {
    case Risk::kSafe: return "safe";
    case Risk::kReview: return "review";
    case Risk::kKeep: return "keep";
  }
  return "keep";
}

Result<Catalogue> Catalogue::load(std::string_view json, PathStyle style, const EnvLookup& env) {
  return load(std::vector<CatalogueText>{{json, GlobForm::kWindows}}, style, env);
}

Result<Catalogue> Catalogue::load(const std::vector<CatalogueText>& texts, PathStyle style, const EnvLookup& env) {
  std::vector<Signature> signatures;
  std::set<std::string, std::less<>> seen;
  for (const CatalogueText& text : texts) {
    if (text.globs == GlobForm::kLinux && style != PathStyle::kPosix) {
      return Error::internal("A catalogue of Linux globs can only be loaded for POSIX paths.");
    }
    VARNOLT_ASSIGN(std::vector<Signature> loaded, parse_catalogue_json(text.json));
    for (Signature& sig : loaded) {
      if (!seen.insert(sig.id).second) return Error::internal(std::string(kDuplicateOrEmpty));
      for (const std::string* field :
           {&sig.id, &sig.name, &sig.vendor_or_app, &sig.description, &sig.kind, &sig.breaks_if_deleted, &sig.notes}) {
        if (is_blank(*field)) return Error::internal(std::string(kDuplicateOrEmpty));
      }
      for (const std::optional<std::string>* field : {&sig.cleanup_command, &sig.cleanup_note}) {
        if (*field && is_blank(**field)) return Error::internal(std::string(kDuplicateOrEmpty));
      }
      if (text.globs == GlobForm::kLinux) {
        VARNOLT_TRY(build_linux_patterns(sig, env));
      } else if (style == PathStyle::kWindows) {
        VARNOLT_TRY(build_windows_patterns(sig, env));
      } else {
        VARNOLT_TRY(build_posix_patterns(sig, env));
      }
      if (sig.patterns.empty() && sig.match.folder_names.empty() && sig.match.file_extensions.empty()) {
        return Error::internal(std::string(kNoEvidence));
      }
      signatures.push_back(std::move(sig));
    }
  }
  return Catalogue(style, std::move(signatures));
}

std::vector<Candidate> Catalogue::recognise(std::string_view path, bool is_folder,
                                            const std::vector<std::string>& child_names,
                                            const EnvLookup& env) const {
  const std::string key =
      match_key(style_ == PathStyle::kWindows ? expand_environment(path, env) : std::string(path), style_);
  const char sep = separator(style_);
  const size_t last_sep = key.rfind(sep);
  const std::string_view name =
      last_sep == std::string::npos ? std::string_view(key) : std::string_view(key).substr(last_sep + 1);
  const size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  const bool system_area = in_system_area(key, style_);

  std::vector<Candidate> out;
  for (const Signature& sig : signatures_) {
    if (system_area && sig.risk == Risk::kSafe) continue;
    const bool has_markers = !sig.match.marker_files.empty();
    if (has_markers && !markers_present(sig.match.marker_files, child_names)) continue;

    bool glob_evidence = false;
    uint32_t best_specificity = 0;
    for (const Pattern& p : sig.patterns) {
      if (RE2::PartialMatch(key, *p.regex)) {  // expressions are anchored at both ends
        glob_evidence = true;
        best_specificity = std::max(best_specificity, p.specificity);
      }
    }
    const bool name_evidence = is_folder ? any_iequal(name, sig.match.folder_names)
                                         : any_iequal(extension, sig.match.file_extensions);
    if (!glob_evidence && !name_evidence) continue;

    uint32_t score = glob_evidence ? 300 + best_specificity : (is_folder ? 200 : 100);
    if (has_markers) score = 400;
    out.push_back(Candidate{score, &sig});
  }
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.signature->id < b.signature->id;
  });
  return out;
}

std::vector<CatalogueText> native_catalogue_texts() {
  std::vector<CatalogueText> texts{{shipped_catalogue_json(), GlobForm::kWindows}};
  if (kNativePathStyle == PathStyle::kPosix) texts.push_back({linux_catalogue_json(), GlobForm::kLinux});
  return texts;
}

CatalogueSlot::CatalogueSlot()
    : loader_([] { return Catalogue::load(native_catalogue_texts(), kNativePathStyle, process_environment()); }) {}

const Result<Catalogue>& CatalogueSlot::get() {
  std::call_once(once_, [this] { outcome_.emplace(loader_()); });
  return *outcome_;
}

}  // namespace varnolt::signatures
