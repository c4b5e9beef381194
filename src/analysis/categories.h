// The category vocabulary and the classifier that assigns a category from a path alone.
// Pure (no file-system access, no state): safe from any thread. The rules are written in
// the Windows grammar and applied with "/" for the posix style, where a few anchored
// Linux locations (/usr/, /opt/, ...) stand in for the Windows system and program folders.
#pragma once

#include <string_view>
#include <vector>

#include "core/path_style.h"

namespace varnolt::analysis {

enum class Category {
  kSystem, kApplications, kGames, kDocuments, kMedia, kDevelopment, kDownloads, kCache, kArchives, kOther,
};

// "system", "applications", "games", "documents", "media", "development", "downloads",
// "cache", "archives", "other".
std::string_view category_id(Category c);

// The first matching rule wins: path rules (system, games, cache, downloads, development,
// applications) on the lower-cased path, then, for files only, extension rules (media,
// archives, development, executables as development, documents); otherwise "other".
// A folder that matches no path rule is "other". The path is seen as stored, without an
// added trailing separator.
Category classify(std::string_view path, bool is_folder, PathStyle style = kNativePathStyle);

// The rule tables in the order they are tried, shared with the bulk matcher
// (category_matcher.h). Path texts are in the Windows grammar; posix prefixes are the
// anchored Linux stand-ins.
struct CategoryPathRule {
  Category category;
  std::vector<std::string_view> contains;
  std::vector<std::string_view> posix_prefixes;
};
struct CategoryExtensionRule {
  Category category;
  std::vector<std::string_view> extensions;
};
const std::vector<CategoryPathRule>& category_path_rules();
const std::vector<CategoryExtensionRule>& category_extension_rules();

}  // namespace varnolt::analysis
