// Path arguments: the text rule, references and normalisation on any text, both styles.
// Properties: a reference made for a path is recognised as one; a text the absolute-path
// check accepts passes again once trimmed, and normalising it twice changes nothing.
#include "core/path_args.h"
#include "fuzz_check.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  (void)paths::check_text("path", text);
  (void)paths::is_path_reference(text);
  FUZZ_CHECK(paths::is_path_reference(paths::path_reference(text)));
  FUZZ_CHECK(paths::utf16_length(text) <= text.size());
  for (PathStyle style : {PathStyle::kPosix, PathStyle::kWindows}) {
    std::string once = paths::normalize(text, style);
    (void)paths::has_dot_components(text, style);
    // Normalisation is applied to paths that passed the absolute-path check; on those a
    // second pass must change nothing (a relative text may turn "x:" into a drive).
    if (paths::check_absolute(text, style).ok()) {
      FUZZ_CHECK(paths::check_absolute(paths::trim(text), style).ok());
      FUZZ_CHECK(paths::normalize(once, style) == once);
    }
  }
  return 0;
}
