// Classifying many files of one folder fast: the folder's path is matched against the
// classifier's path rules once, and each file only checks the few rule texts that can
// reach into its name, then its extension. Results equal classify(path, false, style) for
// every path (held by tests that compare the two on generated paths).
// Threading: a CategoryMatcher is immutable after construction and safe to share.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/categories.h"
#include "core/path_style.h"

namespace varnolt::analysis {

// Up to 8 bytes of text packed into one integer (first byte lowest), the cheap key of
// extension lookups; nullopt for longer texts.
inline std::optional<uint64_t> pack_short(std::string_view text) {
  if (text.size() > 8) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = 0; i < text.size(); ++i) v |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  return v;
}

class CategoryMatcher {
 public:
  // Bytes of a folder prefix kept for its children: longer than every rule text, so a text
  // that ends inside a child's name starts within them.
  static constexpr size_t kTail = 32;
  // What a folder path (with its trailing separator) decides for every file below it.
  // Small and flat so a report can keep one per folder of a large scan.
  struct Prefix {
    int8_t first_rule = -1;  // first path rule matched inside the lowered prefix, -1 when none
    uint32_t ends_with = 0;  // bit i: the prefix ends with spanning text i's folder part
    bool whole = true;       // tail holds the whole lowered prefix
    uint8_t tail_length = 0;
    char tail[kTail] = {};   // the last bytes of the lowered prefix
  };

  explicit CategoryMatcher(PathStyle style);

  // `folder_with_separator`: a folder's full path followed by the separator.
  Prefix prefix(std::string_view folder_with_separator) const;
  // The prefix of the child folder `name` of the folder whose prefix is `parent`: only the
  // texts that end inside "name + separator" are searched, within the parent's tail.
  Prefix child(const Prefix& parent, std::string_view name) const;
  // `extension` (optional) receives the name's lower-cased extension as extension_of()
  // gives it; the view stays valid until the next call on this thread.
  Category file(const Prefix& prefix, std::string_view name,
                std::optional<std::string_view>* extension = nullptr) const;
  // The category of the folder `name` inside `prefix`'s folder, as classify(path, true)
  // gives it: its path rules only.
  Category folder(const Prefix& prefix, std::string_view name) const;

 private:
  struct Text {
    std::string text;
    int rule;
  };
  // A rule text that can end inside a file name: its part up to and including its last
  // separator must end the folder prefix, and the rest must start the name (or, without a
  // separator, occur anywhere in the name).
  struct Spanning {
    std::string folder_part;
    std::string name_part;
    int rule;
  };
  PathStyle style_;
  std::vector<Text> contains_;
  std::vector<Text> anchored_;  // posix: texts the whole path must start with
  std::vector<Spanning> spanning_;
  Prefix finish(const std::string& lowered, int first_rule, bool whole) const;
  // The first path rule matched by prefix + lname (the lowered name), -1 when none.
  int path_rule(const Prefix& prefix, std::string_view lname) const;
  std::vector<std::pair<std::string, Category>> extensions_;  // sorted by text
  std::unordered_map<uint64_t, Category> extension_map_;  // extension bytes packed (all are short)
};

}  // namespace varnolt::analysis
