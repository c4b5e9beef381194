// The child-listing cache of one ScanIndex (private to the scanner): sorted, filtered
// child listings keyed by (search text, folder, sort, direction), at most
// kChildCacheCapacity of them. It has its own mutex so readers holding only the index's
// read lock can fill it; removal (write lock) clears it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scanner/scan_index.h"

namespace varnolt::scanner {

struct ScanIndex::ChildCache {
  struct Key {
    std::string search;
    uint32_t folder;
    ChildSort sort;
    bool descending;
    bool operator==(const Key&) const = default;
  };
  using Listing = std::shared_ptr<const std::vector<ChildRef>>;

  Listing find(const Key& k) {
    std::lock_guard<std::mutex> l(mu);
    for (auto& [key, listing] : entries) {
      if (key == k) return listing;
    }
    return nullptr;
  }
  void store(Key k, Listing listing) {
    std::lock_guard<std::mutex> l(mu);
    if (entries.size() >= kChildCacheCapacity) entries.erase(entries.begin());
    entries.emplace_back(std::move(k), std::move(listing));
  }
  void clear() {
    std::lock_guard<std::mutex> l(mu);
    entries.clear();
  }

  std::mutex mu;
  std::vector<std::pair<Key, Listing>> entries;
};

}  // namespace varnolt::scanner
