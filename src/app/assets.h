// The front end embedded at build time (generated source, see cmake/embed_assets.cmake).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace varnolt {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  std::string_view data;
};

const std::vector<Asset>& embedded_assets();
std::optional<std::string_view> find_asset(std::string_view path);

}  // namespace varnolt
