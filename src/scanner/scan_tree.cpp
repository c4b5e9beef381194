// Materialisation of the bounded tree and the sorted child listings of tree queries.
// Invariants of materialize():
//  1. a folder shows either all visible children (at most m) or exactly m - 1 of them
//     followed by one remainder node summing the rest;
//  2. the tree has at most kNodeBudget nodes (unless the root alone exceeds it) and at most
//     kMaxTreeDepth levels below the root;
//  3. pruned_nodes counts every visible index entry that is not a node.
#include <algorithm>
#include <span>

#include "core/case_fold.h"
#include "core/units.h"
#include "scanner/child_cache.h"
#include "scanner/scan_index.h"

namespace varnolt::scanner {
namespace {

// The visible children of one folder, display order: the index's own lists when nothing
// was removed (the common case), else filtered copies in `own_*`.
struct Visible {
  std::span<const uint32_t> folders;
  std::span<const uint32_t> files;
  std::vector<uint32_t> own_folders;
  std::vector<uint32_t> own_files;
};

bool any_set(const std::vector<uint64_t>& bits) {
  return std::any_of(bits.begin(), bits.end(), [](uint64_t w) { return w != 0; });
}

}  // namespace

MaterializedTree ScanIndex::materialize(uint32_t max_children) const {
  MaterializedTree tree;
  if (folders_.empty()) {
    tree.placeholder = true;
    return tree;
  }
  const uint64_t m = max_children >= 3 ? max_children : 2;
  const uint32_t n = folder_count();

  const bool any_removed = any_set(removed_folders_) || any_set(removed_files_);
  auto visible = [&](uint32_t f, Visible& v) {
    if (!any_removed) {
      v.folders = child_folders(f);
      v.files = child_files(f);
      return;
    }
    v.own_folders.clear();
    v.own_files.clear();
    for (uint32_t c : child_folders(f)) {
      if (!folder_removed(c)) v.own_folders.push_back(c);
    }
    for (uint32_t c : child_files(f)) {
      if (!file_removed(c)) v.own_files.push_back(c);
    }
    v.folders = v.own_folders;
    v.files = v.own_files;
  };
  // The first `keep` children of a capped folder: larger size first, equal sizes by name
  // bytes (siblings, so name order is path order). Calls take(is_folder, index).
  auto merged = [&](const Visible& v, uint64_t keep, auto&& take) {
    size_t i = 0, j = 0;
    for (uint64_t k = 0; k < keep && (i < v.folders.size() || j < v.files.size()); ++k) {
      bool folder_first;
      if (i == v.folders.size()) {
        folder_first = false;
      } else if (j == v.files.size()) {
        folder_first = true;
      } else {
        uint64_t fs = totals_[v.folders[i]].size_bytes;
        uint64_t gs = files_.size_bytes(v.files[j]);
        folder_first = fs != gs ? fs > gs : folder_name(v.folders[i]) < file_name(v.files[j]);
      }
      if (folder_first) {
        take(true, v.folders[i++]);
      } else {
        take(false, v.files[j++]);
      }
    }
  };

  // Subtree entry counts of every visible folder, children first (larger indexes).
  std::vector<uint64_t> sub(n, 0);
  uint32_t full_depth = 0;
  for (uint32_t f = n; f-- > 0;) {
    if (f != 0 && folder_removed(f)) continue;
    uint64_t files = 0;
    for (uint32_t c : child_files(f)) files += file_removed(c) ? 0 : 1;
    uint64_t s = sat_add(1, files);
    for (uint32_t c : child_folders(f)) {
      if (!folder_removed(c)) s = sat_add(s, sub[c]);
    }
    sub[f] = s;
    full_depth = std::max(full_depth, folders_[f].depth - folders_[0].depth + (files > 0 ? 1u : 0u));
  }
  auto rel_depth = [&](uint32_t f) { return folders_[f].depth - folders_[0].depth; };

  // The deepest cut that fits the budget. A folder shows the same children whatever the
  // cut, so the tree cut at depth d has 1 + (children shown by every folder less than d
  // levels down) nodes: one pass level by level finds it.
  Visible v;
  uint32_t limit = 0;
  {
    const uint32_t max_depth = std::min(full_depth, kMaxTreeDepth);
    uint64_t total = 1;
    std::vector<uint32_t> level{0}, next;
    for (uint32_t d = 1; d <= max_depth && !level.empty(); ++d) {
      next.clear();
      for (uint32_t f : level) {
        visible(f, v);
        const uint64_t kids = v.folders.size() + v.files.size();
        if (kids > m) {
          total += m;  // m - 1 children and the remainder node
          merged(v, m - 1, [&](bool is_folder, uint32_t c) {
            if (is_folder) next.push_back(c);
          });
        } else {
          total += kids;
          next.insert(next.end(), v.folders.begin(), v.folders.end());
        }
      }
      if (total > kNodeBudget) break;
      limit = d;
      level.swap(next);
    }
  }

  tree.nodes.push_back(TreeNode{TreeNode::Kind::kFolder, 0, 0, 0, 0});
  std::vector<uint32_t> expand;  // node indexes of folders to give children
  if (limit > 0) {
    expand.push_back(0);
  } else {
    tree.pruned_nodes = sat_add(tree.pruned_nodes, sub[0] - 1);
  }
  while (!expand.empty()) {
    const uint32_t node = expand.back();
    expand.pop_back();
    const uint32_t f = tree.nodes[node].index;
    visible(f, v);
    const uint32_t first = static_cast<uint32_t>(tree.nodes.size());
    auto add_child = [&](bool is_folder, uint32_t c) {
      tree.nodes.push_back(TreeNode{is_folder ? TreeNode::Kind::kFolder : TreeNode::Kind::kFile, c, 0, 0, 0});
    };
    const uint64_t kids = v.folders.size() + v.files.size();
    if (kids > m) {
      std::vector<bool> kept_folder(v.folders.size(), false), kept_file(v.files.size(), false);
      size_t fi = 0, gi = 0;
      merged(v, m - 1, [&](bool is_folder, uint32_t c) {
        add_child(is_folder, c);
        if (is_folder) {
          while (v.folders[fi] != c) ++fi;
          kept_folder[fi] = true;
        } else {
          while (v.files[gi] != c) ++gi;
          kept_file[gi] = true;
        }
      });
      RemainderTotals r;
      bool disk_ok = true;
      uint64_t disk = 0;
      for (size_t k = 0; k < v.folders.size(); ++k) {
        if (kept_folder[k]) continue;
        const FolderTotals& t = totals_[v.folders[k]];
        r.replaced_children++;
        r.size_bytes = sat_add(r.size_bytes, t.size_bytes);
        r.file_count = sat_add(r.file_count, t.file_count);
        r.folder_count = sat_add(r.folder_count, sat_add(t.folder_count, 1));
        if (t.disk_known) disk = sat_add(disk, t.disk_size_bytes); else disk_ok = false;
        tree.pruned_nodes = sat_add(tree.pruned_nodes, sub[v.folders[k]]);
      }
      for (size_t k = 0; k < v.files.size(); ++k) {
        if (kept_file[k]) continue;
        const FileRecord fr = files_.get(v.files[k]);
        r.replaced_children++;
        r.size_bytes = sat_add(r.size_bytes, fr.size_bytes);
        r.file_count = sat_add(r.file_count, 1);
        if (auto d = fr.disk_size()) disk = sat_add(disk, *d); else disk_ok = false;
        tree.pruned_nodes = sat_add(tree.pruned_nodes, 1);
      }
      if (disk_ok) r.disk_size_bytes = disk;
      tree.nodes.push_back(TreeNode{TreeNode::Kind::kRemainder, f, 0, 0, static_cast<uint32_t>(tree.remainders.size())});
      tree.remainders.push_back(r);
    } else {
      for (uint32_t c : v.folders) add_child(true, c);
      for (uint32_t c : v.files) add_child(false, c);
    }
    tree.nodes[node].first_child = first;
    tree.nodes[node].child_count = static_cast<uint32_t>(tree.nodes.size() - first);
    for (uint32_t k = first; k < tree.nodes.size(); ++k) {
      const TreeNode& c = tree.nodes[k];
      if (c.kind != TreeNode::Kind::kFolder) continue;
      if (rel_depth(c.index) < limit) {
        expand.push_back(k);
      } else {
        tree.pruned_nodes = sat_add(tree.pruned_nodes, sub[c.index] - 1);
      }
    }
  }
  return tree;
}

std::shared_ptr<const std::vector<ChildRef>> ScanIndex::sorted_children(uint32_t folder, std::string_view search_lower,
                                                                        ChildSort sort, bool descending) const {
  ChildCache::Key key{std::string(search_lower), folder, sort, descending};
  if (auto hit = cache_->find(key)) return hit;

  struct Item {
    ChildRef ref;
    std::string_view name;
    std::string lower;  // filled for name sorting and searching
    uint64_t number = 0;
    int64_t time = kNoTime;
  };
  std::vector<Item> items;
  const bool need_lower = sort == ChildSort::kName || !search_lower.empty();
  auto consider = [&](bool is_folder, uint32_t i) {
    Item it{{is_folder, i}, is_folder ? folder_name(i) : file_name(i), {}, 0, kNoTime};
    if (need_lower) {
      it.lower = lower_utf8(it.name);
      if (!search_lower.empty() && it.lower.find(search_lower) == std::string::npos) return;
    }
    if (is_folder) {
      it.number = sort == ChildSort::kCount ? totals_[i].file_count : totals_[i].size_bytes;
      it.time = folders_[i].modified_at_ms;
    } else {
      it.number = sort == ChildSort::kCount ? 0 : files_.size_bytes(i);
      it.time = files_.modified_at_ms(i);
    }
    if (sort != ChildSort::kName) it.lower.clear();
    items.push_back(std::move(it));
  };
  for (uint32_t c : child_folders(folder)) {
    if (!folder_removed(c)) consider(true, c);
  }
  for (uint32_t c : child_files(folder)) {
    if (!file_removed(c)) consider(false, c);
  }
  // Ties go by path ascending; siblings' paths order as their names' bytes.
  auto primary = [&](const Item& a, const Item& b) -> int {
    switch (sort) {
      case ChildSort::kName: return a.lower < b.lower ? -1 : (a.lower == b.lower ? 0 : 1);
      case ChildSort::kSize:
      case ChildSort::kCount: return a.number < b.number ? -1 : (a.number == b.number ? 0 : 1);
      case ChildSort::kModified: return a.time < b.time ? -1 : (a.time == b.time ? 0 : 1);  // kNoTime is lowest
    }
    return 0;
  };
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    int c = primary(a, b);
    if (c != 0) return descending ? c > 0 : c < 0;
    return a.name < b.name;
  });
  auto listing = std::make_shared<std::vector<ChildRef>>();
  listing->reserve(items.size());
  for (const Item& it : items) listing->push_back(it.ref);
  cache_->store(std::move(key), listing);
  return listing;
}

}  // namespace varnolt::scanner
