#include "app/assets.h"

namespace varnolt {

namespace {

// Served when the binary was built without the front end (a core-only build).
constexpr std::string_view kMissingFrontEnd =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Varnolt</title></head><body>"
    "<p>This build of Varnolt has no front end. Build it with <code>make build</code>.</p>"
    "</body></html>";

}  // namespace

std::optional<std::string_view> find_asset(std::string_view path) {
  for (const auto& a : embedded_assets()) {
    if (a.path == path) return a.data;
  }
  if (path == "/index.html") return kMissingFrontEnd;
  return std::nullopt;
}

}  // namespace varnolt
