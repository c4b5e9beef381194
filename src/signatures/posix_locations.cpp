#include "signatures/posix_locations.h"

#include <utility>

#include "core/text.h"

namespace varnolt::signatures {

namespace {

struct PosixEntry {
  std::string_view id;
  std::vector<PosixLocation> locations;
};

// Where each tool keeps the entry's data for one Linux user. Entries that exist only on
// Windows (Windows temp, Error Reporting, INetCache, Adobe caches, WSL disks) have none;
// their shipped globs still recognise a Windows disk or a Wine prefix seen from Linux.
const std::vector<PosixEntry>& posix_table() {
  // Built once, on the first call, as a function-local static; the order of locations inside an
  // entry is the order posix_globs_for returns them in.
  static const std::vector<PosixEntry> kTable = {
      {"chrome-cache", {{"%XDG_CACHE_HOME%/google-chrome/*/Cache", true},
                        {"%XDG_CONFIG_HOME%/google-chrome/*/Cache", true}}},
      {"chrome-code-cache", {{"%XDG_CACHE_HOME%/google-chrome/*/Code Cache", true},
                             {"%XDG_CONFIG_HOME%/google-chrome/*/Code Cache", true}}},
      {"chrome-gpucache", {{"%XDG_CACHE_HOME%/google-chrome/*/GPUCache", true},
                           {"%XDG_CONFIG_HOME%/google-chrome/*/GPUCache", true}}},
      {"edge-cache", {{"%XDG_CACHE_HOME%/microsoft-edge/*/Cache", true},
                      {"%XDG_CONFIG_HOME%/microsoft-edge/*/Cache", true}}},
      {"edge-code-cache", {{"%XDG_CACHE_HOME%/microsoft-edge/*/Code Cache", true},
                           {"%XDG_CONFIG_HOME%/microsoft-edge/*/Code Cache", true}}},
      {"edge-gpucache", {{"%XDG_CACHE_HOME%/microsoft-edge/*/GPUCache", true},
                         {"%XDG_CONFIG_HOME%/microsoft-edge/*/GPUCache", true}}},
      {"firefox-cache", {{"%XDG_CACHE_HOME%/mozilla/firefox/*/cache2", true}}},
      {"user-temp", {{"%TMPDIR%", true}}},
      {"pip-cache", {{"%XDG_CACHE_HOME%/pip", true}}},
      {"npm-cache", {{"%HOME%/.npm", true}}},
      {"yarn-cache", {{"%XDG_CACHE_HOME%/yarn", true}}},
      {"pnpm-store", {{"%XDG_DATA_HOME%/pnpm/store", true}}},
      {"cargo-registry", {{"%HOME%/.cargo/registry", true}}},
      {"cargo-git", {{"%HOME%/.cargo/git", true}}},
      {"gradle-cache", {{"%HOME%/.gradle/caches", true}}},
      {"nuget-packages", {{"%HOME%/.nuget/packages", true}}},
      {"nuget-http", {{"%XDG_DATA_HOME%/NuGet/v3-cache", true}}},
      {"conda-user-pkgs", {{"%HOME%/.conda/pkgs", true}}},
      {"huggingface-hub", {{"%XDG_CACHE_HOME%/huggingface/hub", true}}},
      {"ollama-models", {{"%HOME%/.ollama/models", true}}},
      {"lmstudio-models", {{"%HOME%/.lmstudio/models", true}}},
      {"lmstudio-legacy-models", {{"%XDG_CACHE_HOME%/lm-studio/models", true}}},
      {"unity-cache", {{"%XDG_CONFIG_HOME%/unity3d/cache", true}}},
      {"unreal-ddc", {{"%XDG_CONFIG_HOME%/Epic/UnrealEngine/Common/DerivedDataCache", true}}},
  };
  return kTable;
}

// below_home is appended to the resolved HOME when the XDG variable is unusable: with
// HOME=/home/ann and XDG_CACHE_HOME unset, %XDG_CACHE_HOME% resolves to "/home/ann/.cache".
// generic is what posix_generic_glob writes in place of the token.
struct PosixToken {
  std::string_view name;     // without percent signs
  std::string_view below_home;  // default below HOME; empty: not HOME-based
  std::string_view generic;
};

constexpr PosixToken kPosixTokens[] = {
    {"HOME", "", "/home/*"},
    {"XDG_CACHE_HOME", "/.cache", "/home/*/.cache"},
    {"XDG_CONFIG_HOME", "/.config", "/home/*/.config"},
    {"XDG_DATA_HOME", "/.local/share", "/home/*/.local/share"},
    {"TMPDIR", "", "/tmp"},
};

// A value counts only when present, non-empty and absolute: "cache" or "" is treated like an unset
// variable.
bool usable(const std::optional<std::string>& v) { return v && !v->empty() && (*v)[0] == '/'; }

// Used only in messages and not derived from kPosixTokens, so the two must be edited together.
constexpr std::string_view kTokenList = "%HOME%, %XDG_CACHE_HOME%, %XDG_CONFIG_HOME%, %XDG_DATA_HOME% or %TMPDIR%";

}  // namespace

std::optional<std::string> linux_glob_problem(std::string_view glob) {
  if (glob.empty()) return "it is empty";
  // Built with an explicit length of 6 so the trailing NUL is part of the set; the single-argument
  // constructor would stop at the \0.
  static constexpr std::string_view kRefused("\\[]{}\0", 6);
  if (glob.find_first_of(kRefused) != std::string_view::npos) {
    return "backslashes, brackets, braces and NUL are not supported";
  }
  // Tokens: each "%" opens a known token that ends at the next "%".
  std::string plain;  // the glob with each token replaced by "T", for the segment checks
  for (size_t i = 0; i < glob.size();) {
    if (glob[i] != '%') {
      plain += glob[i++];
      continue;
    }
    size_t close = glob.find('%', i + 1);
    if (close == std::string_view::npos) return "a \"%\" opens no token";
    // "%%" yields an empty name, which matches no token and is reported as unknown.
    std::string_view name = glob.substr(i + 1, close - i - 1);
    bool known = false;
    for (const PosixToken& t : kPosixTokens) known = known || t.name == name;
    if (!known) return "%" + std::string(name) + "% is not one of " + std::string(kTokenList);
    // Checked after the name, so "/x/%FOO%" reports the unknown name while "/x/%HOME%" reports the
    // position.
    if (i != 0) return "a token may only start the pattern";
    // One letter per token keeps its segment non-empty for the checks below: "%HOME%/.npm" becomes
    // "T/.npm", while "%HOME%.npm" becomes "T.npm" and fails the prefix check.
    plain += 'T';
    i = close + 1;
  }
  if (plain != "T" && !plain.starts_with("T/") && !plain.starts_with("/") && !plain.starts_with("**/")) {
    return "it must start with \"/\", \"**/\" or " + std::string(kTokenList);
  }
  // The leading "/" is skipped so the root is not an empty segment; because the loop also runs
  // when start equals the size, a trailing "/" is caught: "/a/" yields "a" and then an empty
  // segment, and "/" alone is rejected.
  size_t start = plain.starts_with("/") ? 1 : 0;
  while (start <= plain.size()) {
    size_t end = plain.find('/', start);
    if (end == std::string::npos) end = plain.size();
    std::string_view seg = std::string_view(plain).substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return "it has an empty, \".\" or \"..\" segment";
    // "a**" and "**b" are refused; a single "*" inside a segment is allowed.
    if (seg.find("**") != std::string_view::npos && seg != "**") return "\"**\" must be a whole segment";
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> linux_name_problem(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "it is empty, \".\" or \"..\"";
  if (name.find_first_of(std::string_view("/*?\0", 4)) != std::string_view::npos) {
    return "a name holds no \"/\", \"*\", \"?\" or NUL";
  }
  return std::nullopt;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  size_t pos = 0;
  // Searching resumes after the inserted text, so a replacement containing `from` is not
  // rescanned: replace_all("aa", "a", "aa") gives "aaaa" and stops. The early return for an empty
  // `from` matters because it would match at every position.
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

std::vector<std::string> posix_globs_for(std::string_view id) {
  std::vector<std::string> out;
  for (const PosixEntry& e : posix_table()) {
    if (e.id != id) continue;
    for (const PosixLocation& loc : e.locations) {
      out.emplace_back(loc.glob);
      if (loc.and_below) out.push_back(std::string(loc.glob) + "/**");
    }
  }
  return out;
}

EnvLookup posix_token_environment(const EnvLookup& env) {
  // Every call queries env again; nothing is cached.
  return [env](std::string_view name) -> std::optional<std::string> {
    // TMPDIR never depends on HOME: "/var/tmp/" resolves to "/var/tmp", while an unset or relative
    // value gives "/tmp".
    if (name == "TMPDIR") {
      auto v = env("TMPDIR");
      return usable(v) ? std::string(without_trailing_slashes(*v)) : std::string("/tmp");
    }
    // HOME "/" becomes "" so "%HOME%/.npm" reads "/.npm", not "//.npm".
    std::optional<std::string> home_base;
    if (auto home = env("HOME"); usable(home)) {
      home_base = std::string(without_trailing_slashes(*home));
      if (*home_base == "/") home_base->clear();
    }
    for (const PosixToken& t : kPosixTokens) {
      if (t.name != name || t.name == "TMPDIR") continue;
      // nullopt when HOME is unset or relative; "" when HOME is the root.
      if (t.name == "HOME") return home_base;
      if (auto v = env(t.name); usable(v)) return std::string(without_trailing_slashes(*v));
      // Without a usable HOME, an unset XDG folder has no default.
      if (!home_base) return std::nullopt;
      // With HOME="/", home_base is "", so %XDG_CONFIG_HOME% becomes "/.config".
      return *home_base + std::string(t.below_home);
    }
    return std::nullopt;
  };
}

std::string posix_generic_glob(std::string_view glob) {
  std::string out(glob);
  for (const PosixToken& t : kPosixTokens) {
    out = replace_all(std::move(out), "%" + std::string(t.name) + "%", t.generic);
  }
  return out;
}

std::string portable_glob(std::string_view windows_glob) {
  std::string out(windows_glob);
  for (const GenericToken& t : kWindowsGenericTokens) out = replace_all(std::move(out), t.token, t.generic);
  if (out.starts_with("*:\\")) out = "**\\" + out.substr(3);
  // Separators are converted last because the drive check above looks for a backslash.
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace varnolt::signatures
