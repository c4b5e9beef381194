// The catalogue reader: any catalogue text, read strictly and compiled for both styles
// (environment tokens expand to a fixed profile folder). It may refuse; it must not crash,
// and what it loads must answer a recognition call.
#include "fuzz_check.h"
#include "signatures/catalogue.h"
#include "signatures/catalogue_json.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view json = fuzz::as_text(data, size);
  (void)signatures::parse_catalogue_json(json);
  signatures::EnvLookup env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "LOCALAPPDATA") return std::string("C:\\Users\\fuzz\\AppData\\Local");
    return std::nullopt;
  };
  for (PathStyle style : {PathStyle::kPosix, PathStyle::kWindows}) {
    auto catalogue = signatures::Catalogue::load(json, style, env);
    if (catalogue.ok()) (void)catalogue->recognise("/home/fuzz/.cache/x", true, {"a.txt"}, env);
  }
  return 0;
}
