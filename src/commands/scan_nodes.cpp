// ScanNode serialisation. Keys in the node's documented order; the optional flags
// (isSymlink, isJunction) are written only when true.
#include "commands/scan_nodes.h"

#include <string>

#include "analysis/categories.h"
#include "core/path_id.h"

namespace varnolt::commands {
namespace {

using bridge::JsonWriter;
using scanner::TreeNode;

void opt_time(JsonWriter& w, std::string_view key, std::optional<int64_t> t) { w.opt_i64(key, t); }

// Opens a folder node up to (and including) the "children" key.
void open_folder(JsonWriter& w, const scanner::ScanIndex& ix, uint32_t f, std::string_view path) {
  const scanner::FolderTotals& t = ix.totals(f);
  const scanner::FolderRecord& r = ix.folder(f);
  w.begin_object()
      .str("id", path_id(path))
      .str("path", path)
      .str("name", ix.folder_name(f))
      .str("kind", "folder")
      .u64("sizeBytes", t.size_bytes)
      .opt_u64("diskSizeBytes", t.disk_size())
      .u64("fileCount", t.file_count)
      .u64("folderCount", t.folder_count);
  opt_time(w, "modifiedAt", r.modified_at());
  opt_time(w, "createdAt", r.created_at());
  w.null("extension")
      .str("category", analysis::category_id(analysis::classify(path, true, ix.style())))
      .boolean("accessDenied", r.access_denied())
      .key("children");
}

void close_folder(JsonWriter& w, const scanner::ScanIndex& ix, uint32_t f) {
  w.boolean("synthetic", false);
  if (ix.folder(f).is_symlink()) w.boolean("isSymlink", true);
  if (ix.folder(f).is_junction()) w.boolean("isJunction", true);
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

void append_child(std::string& path, size_t parent_len, char sep, std::string_view name) {
  path.resize(parent_len);
  if (path.empty() || path.back() != sep) path += sep;
  path += name;
}

void write_subtree(JsonWriter& w, const scanner::ScanIndex& ix, const scanner::MaterializedTree& tree, uint32_t node,
                   std::string& path) {
  const TreeNode& n = tree.nodes[node];
  const char sep = separator(ix.style());
  open_folder(w, ix, n.index, path);
  w.begin_array();
  const size_t len = path.size();
  for (uint32_t k = n.first_child; k < n.first_child + n.child_count; ++k) {
    const TreeNode& c = tree.nodes[k];
    switch (c.kind) {
      case TreeNode::Kind::kFolder:
        append_child(path, len, sep, ix.folder_name(c.index));
        write_subtree(w, ix, tree, k, path);
        break;
      case TreeNode::Kind::kFile:
        append_child(path, len, sep, ix.file_name(c.index));
        write_file_node(w, ix, c.index, path);
        break;
      case TreeNode::Kind::kRemainder:
        // The parent path and the marker, even after a root that ends in a separator.
        path.resize(len);
        path += sep;
        path += "[Other]";
        write_remainder(w, tree.remainders[c.remainder], path);
        break;
    }
  }
  path.resize(len);
  w.end_array();
  close_folder(w, ix, n.index);
}

}  // namespace

void write_file_node(JsonWriter& w, const scanner::ScanIndex& ix, uint32_t file, std::string_view path) {
  const scanner::FileRecord& r = ix.file(file);
  w.begin_object()
      .str("id", path_id(path))
      .str("path", path)
      .str("name", ix.file_name(file))
      .str("kind", "file")
      .u64("sizeBytes", r.size_bytes)
      .opt_u64("diskSizeBytes", r.disk_size())
      .u64("fileCount", 1)
      .u64("folderCount", 0);
  opt_time(w, "modifiedAt", r.modified_at());
  opt_time(w, "createdAt", r.created_at());
  w.opt_str("extension", ix.file_extension(file))
      .str("category", analysis::category_id(analysis::classify(path, false, ix.style())))
      .boolean("accessDenied", false)
      .key("children")
      .begin_array()
      .end_array()
      .boolean("synthetic", false);
  if (r.is_symlink()) w.boolean("isSymlink", true);
  if (r.is_junction()) w.boolean("isJunction", true);
  w.end_object();
}

void write_folder_node(JsonWriter& w, const scanner::ScanIndex& ix, uint32_t folder, std::string_view path) {
  open_folder(w, ix, folder, path);
  w.begin_array().end_array();
  close_folder(w, ix, folder);
}

void write_tree(JsonWriter& w, const scanner::ScanIndex& ix, const scanner::MaterializedTree& tree) {
  if (tree.placeholder || tree.nodes.empty()) {
    write_placeholder_node(w, "", "Unavailable", true);
    return;
  }
  std::string path = ix.root_path();
  write_subtree(w, ix, tree, 0, path);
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
