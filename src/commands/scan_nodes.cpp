// ScanNode serialisation. Keys in the node's documented order; the optional flags
// (isSymlink, isJunction) are written only when true.
#include "commands/scan_nodes.h"

#include <string>

#include "analysis/categories.h"
#include "analysis/category_matcher.h"
#include "core/path_id.h"

namespace varnolt::commands {
namespace {

using analysis::Category;
using analysis::CategoryMatcher;
using bridge::JsonWriter;
using scanner::TreeNode;

// What a node writes beyond its own record. The tree walk works these out incrementally
// (hash and category rules continued from the parent) instead of from the whole path.
struct NodeFacts {
  std::string_view path;
  uint64_t id_hash = 0;
  Category category = Category::kOther;
};

void write_id(JsonWriter& w, uint64_t hash) {
  char id[16];
  hex16_into(id, hash);
  w.str("id", std::string_view(id, sizeof id));
}

// The keys every index node starts with, from "id" to "createdAt".
struct NodeHead {
  std::string_view name;
  std::string_view kind;
  uint64_t size_bytes;
  std::optional<uint64_t> disk_size_bytes;
  uint64_t file_count;
  uint64_t folder_count;
  std::optional<int64_t> modified_at;
  std::optional<int64_t> created_at;
};

void write_head(JsonWriter& w, const NodeFacts& facts, const NodeHead& h) {
  w.begin_object();
  write_id(w, facts.id_hash);
  w.str("path", facts.path)
      .str("name", h.name)
      .str("kind", h.kind)
      .u64("sizeBytes", h.size_bytes)
      .opt_u64("diskSizeBytes", h.disk_size_bytes)
      .u64("fileCount", h.file_count)
      .u64("folderCount", h.folder_count)
      .opt_i64("modifiedAt", h.modified_at)
      .opt_i64("createdAt", h.created_at);
}

// Opens a folder node up to (and including) the "children" key.
void open_folder(JsonWriter& w, const scanner::ScanIndex& ix, uint32_t f, const NodeFacts& facts) {
  const scanner::FolderTotals& t = ix.totals(f);
  const scanner::FolderRecord& r = ix.folder(f);
  write_head(w, facts,
             {ix.folder_name(f), "folder", t.size_bytes, t.disk_size(), t.file_count, t.folder_count,
              r.modified_at(), r.created_at()});
  w.null("extension")
      .str("category", analysis::category_id(facts.category))
      .boolean("accessDenied", r.access_denied())
      .key("children");
}

void close_folder(JsonWriter& w, const scanner::ScanIndex& ix, uint32_t f) {
  w.boolean("synthetic", false);
  if (ix.folder(f).is_symlink()) w.boolean("isSymlink", true);
  if (ix.folder(f).is_junction()) w.boolean("isJunction", true);
  w.end_object();
}

void write_file(JsonWriter& w, const scanner::ScanIndex& ix, uint32_t file, const NodeFacts& facts) {
  const scanner::FileRecord& r = ix.file(file);
  write_head(w, facts, {ix.file_name(file), "file", r.size_bytes, r.disk_size(), 1, 0, r.modified_at(), r.created_at()});
  w.opt_str("extension", ix.file_extension(file))
      .str("category", analysis::category_id(facts.category))
      .boolean("accessDenied", false)
      .key("children")
      .begin_array()
      .end_array()
      .boolean("synthetic", false);
  if (r.is_symlink()) w.boolean("isSymlink", true);
  if (r.is_junction()) w.boolean("isJunction", true);
  w.end_object();
}

void write_remainder(JsonWriter& w, const scanner::RemainderTotals& r, std::string_view path) {
  w.begin_object()
      .str("id", path_id(path))
      .str("path", path)
      .str("name", scanner::remainder_name(r.replaced_children))
      .str("kind", "folder")
      .u64("sizeBytes", r.size_bytes)
      .opt_u64("diskSizeBytes", r.disk_size_bytes)
      .u64("fileCount", r.file_count)
      .u64("folderCount", r.folder_count)
      .null("modifiedAt")
      .null("createdAt")
      .null("extension")
      .str("category", "other")
      .boolean("accessDenied", false)
      .key("children")
      .begin_array()
      .end_array()
      .boolean("synthetic", true)
      .end_object();
}

// The walk over a materialised tree. `path` holds the current node's full path; each level
// appends its child's name and cuts it off again, so no path is built from scratch.
class TreeWriter {
 public:
  TreeWriter(JsonWriter& w, const scanner::ScanIndex& ix, const scanner::MaterializedTree& tree)
      : w_(w), ix_(ix), tree_(tree), matcher_(ix.style()), sep_(separator(ix.style())) {}

  void write() {
    path_ = ix_.root_path();
    const NodeFacts root{path_, fnv1a64(path_), analysis::classify(path_, true, ix_.style())};
    std::string prefix = path_;
    if (prefix.empty() || prefix.back() != sep_) prefix += sep_;
    write_folder(0, root, matcher_.prefix(prefix));
  }

 private:

  // Appends `name` to the folder path of length `len` (hash `hash`): the separator unless
  // the folder path already ends with one (a root such as "/"), then the name. Returns the
  // child's hash.
  uint64_t append(size_t len, uint64_t hash, std::string_view name) {
    path_.resize(len);
    if (path_.empty() || path_.back() != sep_) {
      path_ += sep_;
      hash = fnv1a64(std::string_view(&sep_, 1), hash);
    }
    path_ += name;
    return fnv1a64(name, hash);
  }

  void write_folder(uint32_t node, const NodeFacts& facts, const CategoryMatcher::Prefix& prefix) {
    const TreeNode& n = tree_.nodes[node];
    open_folder(w_, ix_, n.index, facts);
    w_.begin_array();
    const size_t len = path_.size();
    for (uint32_t k = n.first_child; k < n.first_child + n.child_count; ++k) {
      const TreeNode& c = tree_.nodes[k];
      switch (c.kind) {
        case TreeNode::Kind::kFolder: {
          const std::string_view name = ix_.folder_name(c.index);
          const uint64_t hash = append(len, facts.id_hash, name);
          write_folder(k, {path_, hash, matcher_.folder(prefix, name)}, matcher_.child(prefix, name));
          break;
        }
        case TreeNode::Kind::kFile: {
          const std::string_view name = ix_.file_name(c.index);
          const uint64_t hash = append(len, facts.id_hash, name);
          write_file(w_, ix_, c.index, {path_, hash, matcher_.file(prefix, name)});
          break;
        }
        case TreeNode::Kind::kRemainder:
          // The parent path and the marker, even after a root that ends in a separator.
          path_.resize(len);
          path_ += sep_;
          path_ += "[Other]";
          write_remainder(w_, tree_.remainders[c.remainder], path_);
          break;
      }
    }
    path_.resize(len);
    w_.end_array();
    close_folder(w_, ix_, n.index);
  }

  JsonWriter& w_;
  const scanner::ScanIndex& ix_;
  const scanner::MaterializedTree& tree_;
  const CategoryMatcher matcher_;
  const char sep_;
  std::string path_;
};

}  // namespace

void write_file_node(JsonWriter& w, const scanner::ScanIndex& ix, uint32_t file, std::string_view path) {
  write_file(w, ix, file, {path, fnv1a64(path), analysis::classify(path, false, ix.style())});
}

void write_folder_node(JsonWriter& w, const scanner::ScanIndex& ix, uint32_t folder, std::string_view path) {
  open_folder(w, ix, folder, {path, fnv1a64(path), analysis::classify(path, true, ix.style())});
  w.begin_array().end_array();
  close_folder(w, ix, folder);
}

void write_tree(JsonWriter& w, const scanner::ScanIndex& ix, const scanner::MaterializedTree& tree) {
  if (tree.placeholder || tree.nodes.empty()) {
    write_placeholder_node(w, "", "Unavailable", true);
    return;
  }
  TreeWriter(w, ix, tree).write();
}

void write_placeholder_node(JsonWriter& w, std::string_view path, std::string_view name, bool placeholder) {
  w.begin_object()
      .str("id", placeholder ? std::string("empty") : path_id(path))
      .str("path", path)
      .str("name", name)
      .str("kind", "folder")
      .u64("sizeBytes", 0)
      .null("diskSizeBytes")
      .u64("fileCount", 0)
      .u64("folderCount", 0)
      .null("modifiedAt")
      .null("createdAt")
      .null("extension")
      .str("category", "other")
      .boolean("accessDenied", true)
      .key("children")
      .begin_array()
      .end_array()
      .boolean("synthetic", placeholder)
      .end_object();
}

}  // namespace varnolt::commands
