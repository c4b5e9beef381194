// Glob translation of catalogue entries: any glob, both styles. A translated glob must be
// an expression the engine accepts, and must match the glob's own key when the glob has no
// wild characters.
#include <re2/re2.h>

#include "core/case_fold.h"
#include "fuzz_check.h"
#include "signatures/match_key.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view glob = fuzz::as_text(data, size);
  for (PathStyle style : {PathStyle::kPosix, PathStyle::kWindows}) {
    auto expression = signatures::glob_expression(glob, style);
    if (!expression.ok()) continue;
    RE2::Options options;
    options.set_log_errors(false);
    options.set_encoding(RE2::Options::EncodingLatin1);
    RE2 re(*expression, options);
    FUZZ_CHECK(re.ok());
    if (glob.find_first_of("*?") == std::string_view::npos) {
      FUZZ_CHECK(RE2::FullMatch(signatures::match_key(glob, style), re));
    }
    (void)signatures::specificity_of(*expression);
    (void)lower_utf8_full(glob);
    (void)lower_utf8(glob);
  }
  return 0;
}
