// Shared steps of the reports that read a finished scan's index: opening a scan with the
// report's own not-found wording, limiting a walk to a scope folder, building many file
// paths cheaply, ordering paths by their bytes and classifying every file of an index.
// Threading: everything here runs under the caller's index read lock and keeps no state
// beyond the object it returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/categories.h"
#include "core/error.h"
#include "scanner/scan_registry.h"

namespace varnolt::analysis {

// read_scan() with the two wordings of a missing scan the reports use: "Unknown scan <id>."
// (with_period) or "Unknown scan <id>" (the paged large-file list, like the tree queries).
Result<scanner::ScanReadHandle> open_scan(scanner::ScanState& scans, std::string_view scan_id,
                                          bool with_period = true);

// Which files of an index lie below a scope path, compared component by component (names
// byte-exact; a Windows drive letter without regard to case). A scope that is an ancestor
// of the scan root (or the root itself) selects everything; a scope naming a file selects
// that file; a scope outside the scan (a relative path included) or naming nothing the scan
// holds selects nothing and is not found().
class Scope {
 public:
  // No scope: the whole scan.
  static Scope whole(const scanner::ScanIndex& index);
  static Scope of(const scanner::ScanIndex& index, std::string_view path);
  // of() and the reports' not-found answer "Not found: <path>" for a scope that names
  // nothing in the scan (outside it, relative, or an item removed since).
  static Result<Scope> existing(const scanner::ScanIndex& index, std::string_view path);

  bool folder_in(uint32_t folder) const { return all_ || (!folders_.empty() && folders_[folder]); }
  bool file_in(uint32_t file) const;
  bool is_whole() const { return all_; }
  // The scope is the scan, an ancestor of its root, or a folder or file the scan holds.
  bool found() const { return found_; }

 private:
  const scanner::ScanIndex* index_ = nullptr;
  bool all_ = false;
  bool found_ = false;
  std::vector<uint8_t> folders_;  // per folder: inside the scope (empty = none)
  std::optional<uint32_t> single_file_;
};

// True when every component of `prefix` equals the corresponding leading component of
// `path` (exact names; drive letters case-insensitively for the Windows style).
bool path_has_prefix(std::string_view path, std::string_view prefix, PathStyle style);

// Builds paths in bulk without allocating: the buffer holds the path of the folders on the
// current chain from the root (like a walker's stack), so moving to a sibling or a child
// (files in index order do exactly that) only rewrites the components that differ.
class PathBuilder {
 public:
  explicit PathBuilder(const scanner::ScanIndex& index) : index_(index) {}
  // Valid until the next call.
  std::string_view folder_prefix(uint32_t folder);  // folder path + separator
  std::string_view file_path(uint32_t file);

 private:
  const scanner::ScanIndex& index_;
  std::vector<uint32_t> chain_;  // folders from the root down to the current one
  std::vector<size_t> ends_;     // buffer length after each folder of chain_ (with separator)
  std::vector<uint32_t> want_;   // scratch: the chain of the requested folder
  std::string buf_;
};

// Categories of file paths, cached per folder so that classifying every file of a large
// scan costs little more than reading its name. Results equal classify(path, false).
class FileCategorizer {
 public:
  explicit FileCategorizer(const scanner::ScanIndex& index);
  ~FileCategorizer();
  FileCategorizer(const FileCategorizer&) = delete;
  FileCategorizer& operator=(const FileCategorizer&) = delete;
  // `extension` (optional) receives the file's lower-cased extension (extension_of rule),
  // valid until the next call.
  Category of_file(uint32_t file, std::optional<std::string_view>* extension = nullptr);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace varnolt::analysis
