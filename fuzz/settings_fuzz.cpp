// The settings reader: any stored payload. An accepted payload written back (with its own
// settings) must read back to the same settings.
#include "fuzz_check.h"
#include "store/settings.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string payload(fuzz::as_text(data, size));
  auto settings = store::parse_settings_payload(payload);
  std::string written = store::build_settings_payload(payload, settings.value_or(store::AppSettings{}));
  auto again = store::parse_settings_payload(written);
  FUZZ_CHECK(again.has_value());
  if (settings) FUZZ_CHECK(*again == *settings);
  return 0;
}
