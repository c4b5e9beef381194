// Aggregation, lookups and removal of the scan index. Materialisation and the sorted child
// listings live in scan_tree.cpp. Path order is produced without comparing full paths:
// a pre-order walk that visits each folder's children by name bytes yields exactly the
// component-wise order, for folders and files alike.
#include "scanner/scan_index.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/path_id.h"
#include "core/units.h"
#include "scanner/child_cache.h"

namespace varnolt::scanner {

ScanIndex::ScanIndex() : cache_(std::make_unique<ChildCache>()) {}
ScanIndex::~ScanIndex() = default;
ScanIndex::ScanIndex(ScanIndex&&) noexcept = default;
ScanIndex& ScanIndex::operator=(ScanIndex&&) noexcept = default;

namespace {

// Compressed children lists: for item i, the entries [begin[i], begin[i+1]) of `items`.
struct Csr {
  std::vector<uint32_t> begin;
  std::vector<uint32_t> items;
};

template <typename ParentOf>
Csr group_by_parent(size_t parents, size_t count, size_t first, ParentOf parent_of) {
  Csr c;
  c.begin.assign(parents + 1, 0);
  for (size_t i = first; i < count; ++i) c.begin[parent_of(i) + 1]++;
  for (size_t p = 0; p < parents; ++p) c.begin[p + 1] += c.begin[p];
  c.items.resize(count - first);
  std::vector<uint32_t> cursor(c.begin.begin(), c.begin.end() - 1);
  for (size_t i = first; i < count; ++i) c.items[cursor[parent_of(i)]++] = static_cast<uint32_t>(i);
  return c;
}

// Orders one folder's child list by name when it is not already in order (the walker adds
// a listing sorted by name, so this is a check in the common case).
template <typename Less>
void sort_by_name(std::vector<uint32_t>::iterator begin, std::vector<uint32_t>::iterator end, Less less) {
  if (end - begin >= 2 && !std::is_sorted(begin, end, less)) std::stable_sort(begin, end, less);
}

// Files above which build() orders them on a second thread.
constexpr size_t kParallelFiles = 100000;

// Display order of every folder's list in `items` (lists delimited by `begin`): size
// descending, ties in index order, which is name order (records are in path order).
// Sorted on (inverted size, index) keys copied next to each other, several times faster
// than comparing through the records.
// Only the lists of folders [first, last) are ordered.
template <typename SizeOf>
void sort_by_size(const std::vector<uint32_t>& begin, std::vector<uint32_t>& items, SizeOf size_of, size_t first = 0,
                  size_t last = SIZE_MAX) {
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  last = std::min(last, begin.size() - 1);
  for (size_t f = first; f < last; ++f) {
    if (begin[f + 1] - begin[f] < 2) continue;
    keys.clear();
    for (uint32_t k = begin[f]; k < begin[f + 1]; ++k) keys.emplace_back(~size_of(items[k]), items[k]);
    std::sort(keys.begin(), keys.end());
    for (uint32_t k = begin[f]; k < begin[f + 1]; ++k) items[k] = keys[k - begin[f]].second;
  }
}

}  // namespace

ScanIndex ScanIndex::build(RawScan raw) {
  ScanIndex ix;
  ix.style_ = raw.style_;
  ix.root_path_ = raw.root_path_;
  ix.device_ = raw.device_;
  const size_t n_folders = raw.folders_.size();
  const size_t n_files = raw.files_.size();
  if (n_folders == 0) {
    ix.names_ = std::move(raw.names_);
    return ix;
  }

  // 1. Children of every raw folder, each list sorted by name bytes.
  auto name_of_folder = [&](uint32_t r) { return raw.names_.view(raw.folders_[r].name); };
  auto name_of_file = [&](uint32_t r) { return raw.names_.view(raw.files_[r].name); };
  Csr kid_folders = group_by_parent(n_folders, n_folders, 1, [&](size_t i) { return raw.folders_[i].parent; });
  Csr kid_files = group_by_parent(n_folders, n_files, 0, [&](size_t i) { return raw.files_[i].parent; });
  for (size_t f = 0; f < n_folders; ++f) {
    sort_by_name(kid_folders.items.begin() + kid_folders.begin[f], kid_folders.items.begin() + kid_folders.begin[f + 1],
                 [&](uint32_t a, uint32_t b) { return name_of_folder(a) < name_of_folder(b); });
    sort_by_name(kid_files.items.begin() + kid_files.begin[f], kid_files.items.begin() + kid_files.begin[f + 1],
                 [&](uint32_t a, uint32_t b) { return name_of_file(a) < name_of_file(b); });
  }

  // 2. Pre-order walk merging files and folders by name: new indexes in path order.
  std::vector<uint32_t> new_folder(n_folders, kNoIndex);
  std::vector<uint32_t> new_file(n_files, kNoIndex);
  std::vector<uint32_t> folder_order;  // new → raw
  folder_order.reserve(n_folders);
  uint32_t next_file = 0;
  struct Frame {
    uint32_t raw;
    uint32_t folder_cursor;
    uint32_t file_cursor;
  };
  std::vector<Frame> stack;
  new_folder[0] = 0;
  folder_order.push_back(0);
  stack.push_back({0, kid_folders.begin[0], kid_files.begin[0]});
  while (!stack.empty()) {
    Frame& fr = stack.back();
    bool more_folders = fr.folder_cursor < kid_folders.begin[fr.raw + 1];
    bool more_files = fr.file_cursor < kid_files.begin[fr.raw + 1];
    if (!more_folders && !more_files) {
      stack.pop_back();
      continue;
    }
    bool take_file = more_files && (!more_folders || name_of_file(kid_files.items[fr.file_cursor]) <
                                                         name_of_folder(kid_folders.items[fr.folder_cursor]));
    if (take_file) {
      new_file[kid_files.items[fr.file_cursor++]] = next_file++;
      continue;
    }
    uint32_t child = kid_folders.items[fr.folder_cursor++];
    new_folder[child] = static_cast<uint32_t>(folder_order.size());
    folder_order.push_back(child);
    stack.push_back({child, kid_folders.begin[child], kid_files.begin[child]});
  }
  kid_folders = Csr{};
  kid_files = Csr{};

  // 3. Records in their new places; raw blocks are released as soon as they are copied.
  // Folders unreachable from the root (a parent link to a later folder) are dropped.
  ix.folders_.resize(folder_order.size());
  for (size_t k = 0; k < folder_order.size(); ++k) {
    FolderRecord r = raw.folders_[folder_order[k]];
    r.parent = r.parent == kNoIndex ? kNoIndex : new_folder[r.parent];
    ix.folders_[k] = r;
  }
  folder_order = {};
  // Files are permuted in place inside the walker's blocks (cycle following), so the
  // largest array never exists twice. Unreachable files go to the end and are cut off.
  {
    uint32_t tail = next_file;
    for (auto& d : new_file) {
      if (d == kNoIndex) d = tail++;
    }
    for (size_t r = 0; r < n_files; ++r) {
      FileRecord& rec = raw.files_[r];
      rec.parent = new_folder[rec.parent] == kNoIndex ? 0 : new_folder[rec.parent];
    }
    for (uint32_t r = 0; r < n_files; ++r) {
      while (new_file[r] != r) {
        uint32_t d = new_file[r];
        std::swap(raw.files_[r], raw.files_[d]);
        std::swap(new_file[r], new_file[d]);
      }
    }
    raw.files_.truncate(next_file);
    ix.files_ = std::move(raw.files_);
  }
  new_file = {};
  new_folder = {};
  ix.names_ = std::move(raw.names_);
  raw = RawScan{};

  // 4. Child lists by name (records are in path order, so index order is name order).
  const size_t nf = ix.folders_.size();
  Csr cf = group_by_parent(nf, nf, 1, [&](size_t i) { return ix.folders_[i].parent; });
  Csr cfi = group_by_parent(nf, ix.files_.size(), 0, [&](size_t i) { return ix.files_[i].parent; });
  ix.child_begin_ = std::move(cf.begin);
  ix.children_by_name_ = std::move(cf.items);
  ix.file_begin_ = std::move(cfi.begin);
  ix.files_by_name_ = std::move(cfi.items);

  // 6a. Files in display order. For a large index the lists of the first folders holding
  // half of the files are ordered on a second thread while this one adds up the totals,
  // orders the folders and then the rest: it reads only the file records and their lists.
  ix.files_by_display_ = ix.files_by_name_;
  auto order_files = [&ix](size_t first, size_t last) {
    sort_by_size(
        ix.file_begin_, ix.files_by_display_, [&](uint32_t c) { return ix.files_[c].size_bytes; }, first, last);
  };
  size_t split = 0;
  std::jthread file_order;
  if (ix.files_.size() >= kParallelFiles) {
    split = static_cast<size_t>(std::lower_bound(ix.file_begin_.begin(), ix.file_begin_.end(),
                                                 static_cast<uint32_t>(ix.files_.size() / 2)) -
                                ix.file_begin_.begin());
    file_order = std::jthread(order_files, 0, split);
  }

  // 5. Totals: files into their folder, then folders into parents, children first
  // (a child always has a larger index than its parent).
  ix.totals_.assign(nf, FolderTotals{});
  for (size_t i = 0; i < ix.files_.size(); ++i) {
    const FileRecord& f = ix.files_[i];
    FolderTotals& t = ix.totals_[f.parent];
    t.size_bytes = sat_add(t.size_bytes, f.size_bytes);
    t.file_count = sat_add(t.file_count, 1);
    if (auto d = f.disk_size(); d && t.disk_known) {
      t.disk_size_bytes = sat_add(t.disk_size_bytes, *d);
    } else if (!d) {
      t.disk_known = false;
    }
  }
  for (size_t i = nf; i-- > 1;) {
    const FolderTotals& c = ix.totals_[i];
    FolderTotals& p = ix.totals_[ix.folders_[i].parent];
    p.size_bytes = sat_add(p.size_bytes, c.size_bytes);
    p.file_count = sat_add(p.file_count, c.file_count);
    p.folder_count = sat_add(p.folder_count, sat_add(c.folder_count, 1));
    if (c.disk_known && p.disk_known) {
      p.disk_size_bytes = sat_add(p.disk_size_bytes, c.disk_size_bytes);
    } else {
      p.disk_known = false;
    }
  }

  // 6b. Folders in display order, by their totals.
  ix.children_by_display_ = ix.children_by_name_;
  sort_by_size(ix.child_begin_, ix.children_by_display_, [&](uint32_t c) { return ix.totals_[c].size_bytes; });
  order_files(split, nf);
  if (file_order.joinable()) file_order.join();

  ix.removed_folders_.assign((nf + 63) / 64, 0);
  ix.removed_files_.assign((ix.files_.size() + 63) / 64, 0);
  return ix;
}

RawScan ScanIndex::to_raw() const {
  RawScan raw(root_path_, style_);
  raw.set_device(device_);
  if (folders_.empty()) return raw;
  std::vector<uint32_t> map(folders_.size(), kNoIndex);
  map[0] = raw.add_root(folders_[0]);
  for (uint32_t i = 1; i < folders_.size(); ++i) {
    if (folder_removed(i) || map[folders_[i].parent] == kNoIndex) continue;
    map[i] = raw.add_folder(map[folders_[i].parent], folder_name(i), folders_[i]);
  }
  for (uint32_t i = 0; i < files_.size(); ++i) {
    if (file_removed(i) || map[files_[i].parent] == kNoIndex) continue;
    raw.add_file(map[files_[i].parent], file_name(i), files_[i]);
  }
  return raw;
}

void ScanIndex::append_path(std::string& out, uint32_t folder) const {
  uint32_t chain[kMaxTreeDepth];
  std::vector<uint32_t> deep;  // only for folders more than kMaxTreeDepth levels down
  size_t n = 0;
  for (uint32_t f = folder; f != 0 && f != kNoIndex; f = folders_[f].parent) {
    if (n < kMaxTreeDepth) {
      chain[n++] = f;
    } else {
      deep.push_back(f);
    }
  }
  out += root_path_;
  const char sep = separator(style_);
  auto add = [&](uint32_t f) {
    if (out.empty() || out.back() != sep) out += sep;
    out += folder_name(f);
  };
  for (size_t k = deep.size(); k-- > 0;) add(deep[k]);
  for (size_t k = n; k-- > 0;) add(chain[k]);
}

std::string ScanIndex::folder_path(uint32_t i) const {
  std::string out;
  append_path(out, i);
  return out;
}

std::string ScanIndex::file_path(uint32_t i) const {
  std::string out;
  append_path(out, files_[i].parent);
  const char sep = separator(style_);
  if (out.empty() || out.back() != sep) out += sep;
  out += file_name(i);
  return out;
}

uint32_t ScanIndex::file_depth(uint32_t i) const { return folders_[files_[i].parent].depth + 1; }

std::optional<std::string> ScanIndex::file_extension(uint32_t i) const { return extension_of(file_name(i)); }

std::optional<uint32_t> ScanIndex::find_child_folder(uint32_t parent, std::string_view name) const {
  auto first = children_by_name_.begin() + child_begin_[parent];
  auto last = children_by_name_.begin() + child_begin_[parent + 1];
  auto it = std::lower_bound(first, last, name, [&](uint32_t f, std::string_view n) { return folder_name(f) < n; });
  if (it != last && folder_name(*it) == name) return *it;
  return std::nullopt;
}

std::optional<uint32_t> ScanIndex::find_folder(std::string_view path) const {
  if (folders_.empty()) return std::nullopt;
  if (path == root_path_) return 0;
  const char sep = separator(style_);
  if (path.size() <= root_path_.size() || path.substr(0, root_path_.size()) != root_path_) return std::nullopt;
  std::string_view rest = path.substr(root_path_.size());
  if (root_path_.empty() || root_path_.back() != sep) {
    if (rest.front() != sep) return std::nullopt;
    rest.remove_prefix(1);
  }
  uint32_t cur = 0;
  while (true) {
    size_t cut = rest.find(sep);
    std::string_view comp = rest.substr(0, cut);
    if (comp.empty()) return std::nullopt;
    auto next = find_child_folder(cur, comp);
    if (!next) return std::nullopt;
    cur = *next;
    if (cut == std::string_view::npos) return cur;
    rest.remove_prefix(cut + 1);
  }
}

std::optional<uint32_t> ScanIndex::find_file(std::string_view path) const {
  const char sep = separator(style_);
  size_t cut = path.rfind(sep);
  if (cut == std::string_view::npos || cut + 1 == path.size()) return std::nullopt;
  std::string_view name = path.substr(cut + 1);
  std::string_view parent_path = path.substr(0, cut);
  auto parent = find_folder(parent_path);
  if (!parent && cut + 1 == root_path_.size()) parent = find_folder(path.substr(0, cut + 1));  // root "/" itself
  if (!parent) return std::nullopt;
  auto first = files_by_name_.begin() + file_begin_[*parent];
  auto last = files_by_name_.begin() + file_begin_[*parent + 1];
  auto it = std::lower_bound(first, last, name, [&](uint32_t f, std::string_view n) { return file_name(f) < n; });
  if (it != last && file_name(*it) == name) return *it;
  return std::nullopt;
}

std::optional<std::string> ScanIndex::find_path_by_id(uint64_t id) const {
  if (folders_.empty()) return std::nullopt;
  const char sep = separator(style_);
  auto extend = [](uint64_t h, std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 0x100000001b3ULL;
    }
    return h;
  };
  // The hash of a child's path: the parent's hash continued with the separator and name.
  const bool root_ends_with_sep = !root_path_.empty() && root_path_.back() == sep;
  auto child_hash = [&](uint64_t parent_hash, uint32_t parent, std::string_view name) {
    uint64_t h = (parent == 0 && root_ends_with_sep) ? parent_hash : extend(parent_hash, std::string_view(&sep, 1));
    return extend(h, name);
  };
  std::vector<uint64_t> hash(folders_.size());
  hash[0] = fnv1a64(root_path_);
  if (hash[0] == id) return root_path_;
  for (uint32_t i = 1; i < folders_.size(); ++i) {
    hash[i] = child_hash(hash[folders_[i].parent], folders_[i].parent, folder_name(i));
    if (hash[i] == id && !folder_removed(i)) return folder_path(i);
  }
  for (uint32_t i = 0; i < files_.size(); ++i) {
    if (file_removed(i)) continue;
    if (child_hash(hash[files_[i].parent], files_[i].parent, file_name(i)) == id) return file_path(i);
  }
  return std::nullopt;
}

std::span<const uint32_t> ScanIndex::child_folders(uint32_t folder) const {
  return {children_by_display_.data() + child_begin_[folder], child_begin_[folder + 1] - child_begin_[folder]};
}

std::span<const uint32_t> ScanIndex::child_files(uint32_t folder) const {
  return {files_by_display_.data() + file_begin_[folder], file_begin_[folder + 1] - file_begin_[folder]};
}

uint64_t ScanIndex::subtree_entry_count(uint32_t folder) const {
  uint64_t count = 0;
  std::vector<uint32_t> stack{folder};
  while (!stack.empty()) {
    uint32_t f = stack.back();
    stack.pop_back();
    count = sat_add(count, 1);
    for (uint32_t c : child_files(f)) {
      if (!file_removed(c)) count = sat_add(count, 1);
    }
    for (uint32_t c : child_folders(f)) {
      if (!folder_removed(c)) stack.push_back(c);
    }
  }
  return count;
}

void ScanIndex::remove_path(std::string_view path) {
  if (auto folder = find_folder(path)) {
    remove_folder(*folder);
  } else if (auto file = find_file(path)) {
    remove_file(*file);
  }
}

void ScanIndex::remove_folder(uint32_t folder) {
  if (folder_removed(folder)) return;
  std::vector<uint32_t> stack{folder};
  while (!stack.empty()) {
    uint32_t f = stack.back();
    stack.pop_back();
    set_bit(removed_folders_, f);
    for (uint32_t c : child_files(f)) set_bit(removed_files_, c);
    for (uint32_t c : child_folders(f)) {
      if (!folder_removed(c)) stack.push_back(c);
    }
  }
  const FolderTotals gone = totals_[folder];
  for (uint32_t a = folders_[folder].parent; a != kNoIndex; a = folders_[a].parent) {
    FolderTotals& t = totals_[a];
    t.size_bytes = sat_sub(t.size_bytes, gone.size_bytes);
    t.file_count = sat_sub(t.file_count, gone.file_count);
    t.folder_count = sat_sub(t.folder_count, sat_add(gone.folder_count, 1));
    if (gone.disk_known && t.disk_known) t.disk_size_bytes = sat_sub(t.disk_size_bytes, gone.disk_size_bytes);
  }
  cache_->clear();
}

void ScanIndex::remove_file(uint32_t file) {
  if (file_removed(file)) return;
  set_bit(removed_files_, file);
  const FileRecord& f = files_[file];
  for (uint32_t a = f.parent; a != kNoIndex; a = folders_[a].parent) {
    FolderTotals& t = totals_[a];
    t.size_bytes = sat_sub(t.size_bytes, f.size_bytes);
    t.file_count = sat_sub(t.file_count, 1);
    if (auto d = f.disk_size(); d && t.disk_known) t.disk_size_bytes = sat_sub(t.disk_size_bytes, *d);
  }
  cache_->clear();
}

size_t ScanIndex::memory_bytes() const {
  auto v = [](const auto& vec) { return vec.capacity() * sizeof(vec[0]); };
  return names_.memory_bytes() + v(folders_) + v(totals_) + files_.memory_bytes() + v(child_begin_) +
         v(children_by_name_) + v(children_by_display_) + v(file_begin_) + v(files_by_name_) + v(files_by_display_) +
         v(removed_folders_) + v(removed_files_);
}

std::string remainder_name(uint64_t n) {
  return n == 1 ? "Other (1 item)" : "Other (" + std::to_string(n) + " items)";
}

}  // namespace varnolt::scanner
