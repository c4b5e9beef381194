// Classifying many files of one folder fast: the folder's path is matched against the
// classifier's path rules once, and each file only checks the few rule texts that can
// reach into its name, then its extension. Results equal classify(path, false, style) for
// every path (held by tests that compare the two on generated paths).
// Threading: a CategoryMatcher is immutable after construction and safe to share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/categories.h"
#include "core/path_style.h"

namespace varnolt::analysis {

class CategoryMatcher {
 public:
  // What a folder path (with its trailing separator) decides for every file below it.
  struct Prefix {
    std::string lowered;     // lower-cased folder path + separator (Windows: "/" read as "\")
    int first_rule = -1;     // first path rule matched inside `lowered`, -1 when none
    std::vector<uint8_t> ends_with;  // per spanning text: `lowered` ends with its folder part
  };

  explicit CategoryMatcher(PathStyle style);

  // `folder_with_separator`: a folder's full path followed by the separator.
  Prefix prefix(std::string_view folder_with_separator) const;
  Category file(const Prefix& prefix, std::string_view name) const;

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
  std::vector<std::pair<std::string, Category>> extensions_;  // sorted by text
};

}  // namespace varnolt::analysis
