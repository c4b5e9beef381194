// The search compiler: any combinator and rules (fields cut at NUL bytes: combinator, then
// field, operator, value, value-to per rule), and any wildcard and regular expression.
// Properties: a UTF-8 wildcard always translates to an expression the engine accepts unless
// it is over the length limit; a compiled pattern matches in the engine without failing.
#include <re2/re2.h>

#include "fuzz_check.h"
#include "search/query.h"

using namespace varnolt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  auto fields = fuzz::split_fields(text);
  std::vector<search::ConditionInput> conditions;
  for (size_t i = 1; i + 2 < fields.size() && conditions.size() < 16; i += 4) {
    search::ConditionInput c;
    c.field = std::string(fields[i]);
    c.op = std::string(fields[i + 1]);
    c.value = std::string(fields[i + 2]);
    if (i + 3 < fields.size()) c.value_to = std::string(fields[i + 3]);
    conditions.push_back(std::move(c));
  }
  (void)search::compile_query(fields[0], conditions);

  std::string wildcard = search::wildcard_to_regex(text);
  auto from_wildcard = search::compile_pattern(wildcard);
  if (fuzz::is_utf8(text) && !from_wildcard.ok() && from_wildcard.error().message != "The pattern is too long.") {
    std::fprintf(stderr, "%s\n", from_wildcard.error().message.c_str());
    FUZZ_CHECK(false);
  }
  if (auto pattern = search::compile_pattern(text); pattern.ok()) {
    (void)re2::RE2::PartialMatch(text, **pattern);
  }
  return 0;
}
