// Preferences: the AppSettings record, its strict patch validation and its forgiving
// load of the stored payload.
#pragma once

#include <cstdint>
#include <string>

namespace varnolt::store {

struct AppSettings {
  std::string theme = "system";        // "system", "light" or "dark"
  uint32_t max_children_per_node = 100;  // 2..1000
  bool follow_links = false;           // always false after normalisation
  bool operator==(const AppSettings&) const = default;
};

}  // namespace varnolt::store
