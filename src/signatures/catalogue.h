// The known-location catalogue: the shipped list of well-known folders and file types with
// plain-language advice, its strict loader, and recognition, which scores every entry
// against one path. Advisory only: nothing here gates deletion or touches the disk.
// Threading: a loaded Catalogue is immutable and recognise() may run on any number of
// threads at once (RE2 matches concurrently on one compiled pattern). CatalogueSlot loads
// exactly once even when first asked by several threads together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/path_style.h"
#include "signatures/environment.h"

namespace re2 {
class RE2;
}

namespace varnolt::signatures {

enum class Regenerable { kYes, kPartly, kNo };
enum class Risk { kSafe, kReview, kKeep };

// "yes"/"partly"/"no" and "safe"/"review"/"keep", as in the catalogue and the answers.
std::string_view to_text(Regenerable r);
std::string_view to_text(Risk r);

struct MatchRules {
  std::vector<std::string> path_suffix_globs;  // may hold %VAR% tokens
  std::vector<std::string> folder_names;       // compared with a folder's last segment
  std::vector<std::string> file_extensions;    // without the dot, compared with a file's
  std::vector<std::string> marker_files;       // all must be direct children of the folder
};

// One compiled glob.
struct Pattern {
  std::string expression;        // the anchored expression text, byte for byte
  uint32_t specificity = 0;      // bytes of `expression`, capped at kMaxSpecificity
  std::shared_ptr<const re2::RE2> regex;
};

struct Signature {
  std::string id;
  std::string name;
  std::string vendor_or_app;
  std::string description;
  std::string kind;
  MatchRules match;
  Regenerable regenerable = Regenerable::kNo;
  Risk risk = Risk::kKeep;
  std::string breaks_if_deleted;
  std::string notes;
  // The owning tool's own command that shrinks the place ("sudo apt-get clean") and what it
  // does, keeps and needs; absent when the entry names none. Shown, never run.
  std::optional<std::string> cleanup_command;
  std::optional<std::string> cleanup_note;
  // Built at load from `match.path_suffix_globs` (own-machine and generic patterns).
  std::vector<Pattern> patterns;
};

// Score bands: 400 marker-confirmed; 300 + specificity (300..390) path glob;
// 200 folder name; 100 file extension.
struct Candidate {
  uint32_t score = 0;
  const Signature* signature = nullptr;  // points into the Catalogue, which outlives it
};

// How a catalogue text writes its globs: Windows globs ("%LOCALAPPDATA%\Temp", "*:\…",
// made portable on POSIX) or Linux globs ("/var/cache/apt", "%XDG_CACHE_HOME%/pip",
// "**/target"), which only a POSIX catalogue accepts.
enum class GlobForm { kWindows, kLinux };

struct CatalogueText {
  std::string_view json;
  GlobForm globs = GlobForm::kWindows;
};

class Catalogue {
 public:
  // Parses and checks `json` strictly and compiles every pattern for `style`. Own-machine
  // patterns are expanded from `env` now, once. The failure value (internal kind) carries
  // the first problem: the JSON reader's text for malformed text, a missing or unknown key,
  // a repeated key or an enumeration value outside its set; "Duplicate id or empty
  // signature field"; "Unsupported or empty signature glob"; the expression engine's
  // message; "Signature has no matching evidence".
  static Result<Catalogue> load(std::string_view json, PathStyle style, const EnvLookup& env);

  // Several texts loaded in order into one catalogue, ids unique across all of them. A
  // Linux-glob text is checked glob by glob first: a pattern that is not absolute, names an
  // unknown token, has an empty, "." or ".." segment or a partial "**" is refused with a
  // sentence naming the entry and the pattern.
  static Result<Catalogue> load(const std::vector<CatalogueText>& texts, PathStyle style, const EnvLookup& env);

  // Every entry that recognises `path`, best first (score descending, then id ascending in
  // byte order). `child_names` are the folder's direct children (empty for a file). A
  // Windows-style path has its %VAR% tokens expanded from `env` first; a POSIX path is
  // taken as it stands, "%" being an ordinary file-name character there. Never fails.
  std::vector<Candidate> recognise(std::string_view path, bool is_folder,
                                   const std::vector<std::string>& child_names,
                                   const EnvLookup& env) const;

  const std::vector<Signature>& signatures() const { return signatures_; }
  PathStyle style() const { return style_; }

 private:
  Catalogue(PathStyle style, std::vector<Signature> signatures)
      : style_(style), signatures_(std::move(signatures)) {}

  PathStyle style_;
  std::vector<Signature> signatures_;
};

// The catalogue text compiled into the program (49 entries).
std::string_view shipped_catalogue_json();

// The Linux catalogue compiled into the program: Linux globs, loaded beside the shipped
// text on POSIX systems.
std::string_view linux_catalogue_json();

// What the process loads on this build: the shipped text, and on POSIX the Linux one.
std::vector<CatalogueText> native_catalogue_texts();

// The process-wide catalogue outcome. The first get() runs the loader; that outcome, the
// catalogue or its load failure, is kept for the life of the slot and never retried.
// Concurrent first callers wait for the one load and all see its outcome.
class CatalogueSlot {
 public:
  using Loader = std::function<Result<Catalogue>()>;

  // The native catalogue texts in the build's native path style, own-machine patterns taken
  // from the process environment at the first get().
  CatalogueSlot();
  explicit CatalogueSlot(Loader loader) : loader_(std::move(loader)) {}
  CatalogueSlot(const CatalogueSlot&) = delete;
  CatalogueSlot& operator=(const CatalogueSlot&) = delete;

  const Result<Catalogue>& get();

  // Replaces the loader. Only before the first get() and never concurrently with it: a
  // seam for tests that need another catalogue in an AppState.
  void set_loader(Loader loader) { loader_ = std::move(loader); }

 private:
  Loader loader_;
  std::once_flag once_;
  std::optional<Result<Catalogue>> outcome_;
};

}  // namespace varnolt::signatures
