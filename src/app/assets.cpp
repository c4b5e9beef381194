#include "app/assets.h"

namespace varnolt {

std::optional<std::string_view> find_asset(std::string_view path) {
  for (const auto& a : embedded_assets()) {
    if (a.path == path) return a.data;
  }
  return std::nullopt;
}

}  // namespace varnolt
