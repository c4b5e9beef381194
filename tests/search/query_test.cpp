/*
 * Checks the search query compiler and its helpers. compile_query turns raw rule text into typed
 * conditions or a single refusal; parse_size and parse_date read values; wildcard_to_regex and
 * compile_pattern produce case-insensitive RE2 patterns; parse_field and the extension-group
 * functions resolve names. The tables pin exact user-facing texts and limits, so any change to a
 * message or bound shows up here. Rules are validated in order and the first bad one decides, and
 * the combinator is checked before the rule count.
 */
#include "search/query.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <string>
#include <vector>

#include "search/values.h"

namespace varnolt::search {
namespace {

// Builds one raw rule; value_to is set only for a range.
ConditionInput rule(std::string field, std::string op, std::string value,
                    std::optional<std::string> value_to = std::nullopt) {
  return {std::move(field), std::move(op), std::move(value), std::move(value_to)};
}

// Collapses a compile result to "ok" or to its message so tables compare a single string, and
// checks that every refusal is kInvalidArgument.
std::string first_error(std::string_view combinator, const std::vector<ConditionInput>& rules) {
  auto r = compile_query(combinator, rules);
  if (r.ok()) return "ok";
  EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument);
  return r.error().message;
}

TEST(CompileQuery, EveryRefusalHasItsSentence) {
  struct Case {
    std::vector<ConditionInput> rules;
    std::string expected;
  };
  // 513 bytes is refused as a first value and also as a second value of a range.
  const std::string long_value(513, 'a');
  // Operator text is echoed as received, spaces included, as the ' Regex ' case shows. A 257-byte
  // regex is refused. A bad date inside a range gets a shorter hint without a time, unlike a
  // single date.
  const std::vector<Case> cases = {
      {{rule("owner", "equals", "me")},
       "'owner' is not a filter field. Use name, extension, size, modified, created or category."},
      {{rule("name", "contains", long_value)}, "A filter value is too long."},
      {{rule("modified", "between", "2024-01-01", long_value)}, "A filter value is too long."},
      {{rule("size", "greaterThan", "1", "2")}, "A second value is only allowed for a date range."},
      {{rule("name", "between", "a", "b")}, "'between' cannot be used on the name field."},
      {{rule("ext", " Regex ", "mp4")}, "' Regex ' cannot be used on the extension field."},
      {{rule("category", "regex", "x")}, "'regex' cannot be used on the category field."},
      {{rule("name", "contains", "")}, "The name filter needs a value."},
      {{rule("category", "equals", "")}, "The category filter needs a value."},
      {{rule("extension", "equals", "")}, "The extension filter needs a value."},
      {{rule("extension", "inGroup", "movies")}, "'movies' is not an extension group."},
      {{rule("name", "regex", std::string(257, 'a'))}, "The pattern is too long."},
      {{rule("name", "wildcard", std::string(255, 'a'))}, "The pattern is too long."},  // ^...$ adds two
      {{rule("size", "lessThan", "100 PB")}, "'100 PB' is not a size. Try 100MB, 1.5GB or a byte count."},
      {{rule("modified", "lessThan", "yesterday")},
       "'yesterday' is not a date. Try 2024-01-31 or 2024-01-31 09:30."},
      {{rule("created", "between", "2024-01-01")}, "A date range needs both a start and an end date."},
      {{rule("created", "between", "2024-01-01", "")}, "A date range needs both a start and an end date."},
      {{rule("created", "between", "2024-13-01", "2024-01-02")}, "'2024-13-01' is not a date. Try 2024-01-31."},
      {{rule("created", "between", "2024-01-01", "soon")}, "'soon' is not a date. Try 2024-01-31."},
      {{rule("modifiedAt", "between", "2024-02-01", "2024-01-31")},
       "The start date cannot be later than the end date."},
      // The first failing rule decides, even when a later one is also bad.
      {{rule("size", "equals", "1kb"), rule("name", "regex", "("), rule("bogus", "x", "")},
       "That regular expression is not valid: missing ): ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(first_error("and", c.rules), c.expected);
  }
}

TEST(CompileQuery, CombinatorAndRuleCount) {
  EXPECT_EQ(first_error("xor", {}), "The filter combination must be 'and' or 'or'.");
  EXPECT_EQ(first_error("", {}), "The filter combination must be 'and' or 'or'.");
  // Combinator text is trimmed and matched case-insensitively, and "all" and "any" act as "and"
  // and "or".
  for (auto [text, expected] : std::vector<std::pair<std::string, Combinator>>{
           {"and", Combinator::kAnd}, {" ALL ", Combinator::kAnd}, {"Or", Combinator::kOr}, {"any", Combinator::kOr}}) {
    SCOPED_TRACE(text);
    auto q = compile_query(text, {});
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->combinator, expected);
  }
  // 24 conditions compile; adding a 25th is refused.
  std::vector<ConditionInput> rules(24, rule("size", "greaterThan", "1"));
  EXPECT_EQ(first_error("and", rules), "ok");
  rules.push_back(rule("size", "greaterThan", "1"));
  EXPECT_EQ(first_error("and", rules), "A search may use at most 24 conditions.");
  // The combinator is checked before the count.
  EXPECT_EQ(first_error("nor", rules), "The filter combination must be 'and' or 'or'.");
}

TEST(CompileQuery, NormalisesFieldsOperatorsAndValues) {
  // The rules mix raw forms. Field and operator names are trimmed and matched case-insensitively,
  // leading dots are stripped from an extension, and text values are lowercased.
  auto q = compile_query("and", {rule(" EXT ", "EQUALS", "..MP4"), rule("Size", "notequals", "1,5 GB"),
                                 rule("createdat", "greaterorequal", "2024-01-31T09:30"),
                                 rule("name", "contains", "RePort"), rule("category", "notEquals", "Media"),
                                 rule("extension", "ingroup", " Disk-Images ")});
  ASSERT_TRUE(q.ok()) << q.error().message;
  const auto& c = q->conditions;
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0].field, Field::kExtension);
  EXPECT_EQ(c[0].op, Operator::kEquals);
  EXPECT_EQ(c[0].text, "mp4");
  EXPECT_EQ(c[1].op, Operator::kNotEquals);  // accepted on size though not offered
  // "1,5 GB" uses a decimal comma: 1.5 × 2^30 = 1610612736 bytes.
  EXPECT_EQ(c[1].bytes, 1610612736u);
  EXPECT_EQ(c[2].field, Field::kCreated);
  // The date is read as UTC: 2024-01-31 is 1706659200000, and adding 9.5 hours (34200000 ms) gives
  // 1706693400000.
  EXPECT_EQ(c[2].from_ms, 1706693400000);
  EXPECT_EQ(c[3].text, "report");
  EXPECT_EQ(c[4].text, "media");
  // Set because a category rule is present; the size-only query below leaves it false.
  EXPECT_TRUE(q->needs_category);
  // " Disk-Images " is trimmed and matched case-insensitively, then expanded into the group's six
  // extensions.
  ASSERT_EQ(c[5].extensions.size(), 6u);
  EXPECT_EQ(c[5].extensions[0], "iso");
  EXPECT_FALSE(compile_query("and", {rule("size", "equals", "1")})->needs_category);
}

// Punctuation is escaped ("-" becomes \- and "." becomes \.), * becomes .*, ? becomes ., and the
// result is anchored with ^ and $. compile_pattern matches case-insensitively, lets "." match one
// UTF-8 character, and lets "." match a newline, so "*" matches "line\nbreak".
TEST(Patterns, WildcardIsAnchoredLiteralAndCaseInsensitive) {
  EXPECT_EQ(wildcard_to_regex("*.iso"), "^.*\\.iso$");
  EXPECT_EQ(wildcard_to_regex("report-?.pdf"), "^report\\-.\\.pdf$");
  struct Case {
    std::string wildcard, name;
    bool match;
  };
  for (const auto& c : std::vector<Case>{{"*.ISO", "movie.iso", true},
                                         {"*.ISO", "movie.iso.bak", false},
                                         {"report-?.pdf", "REPORT-1.pdf", true},
                                         {"report-?.pdf", "report-12.pdf", false},
                                         {"r?sum?", "résumé", true},  // ? is one character, not one byte
                                         {"a+b(1)", "a+b(1)", true},
                                         {"a+b(1)", "aab1", false},
                                         {"*", "line\nbreak", true}}) {
    SCOPED_TRACE(c.wildcard + " / " + c.name);
    auto re = compile_pattern(wildcard_to_regex(c.wildcard));
    ASSERT_TRUE(re.ok());
    // PartialMatch is used, but the anchors from wildcard_to_regex make the whole name match. A
    // plain regex such as "^report" is anchored only where the user anchors it.
    EXPECT_EQ(re2::RE2::PartialMatch(c.name, **re), c.match);
  }
  auto regex = compile_pattern("^report");
  ASSERT_TRUE(regex.ok());
  EXPECT_TRUE(re2::RE2::PartialMatch("Report-2024.pdf", **regex));
}

TEST(Patterns, HostilePatternsAreRefusedOrStayCorrect) {
  // Blow-up by nesting counted repetitions is refused at compile time with the engine's reason.
  for (auto [pattern, reason] : std::vector<std::pair<std::string, std::string>>{
           {"(a{999}){999}", "invalid repetition size: {999}"},
           {"a**", "bad repetition operator: **"},
           {"[z-a]", "invalid character class range: z-a"},
           {"\\8", "invalid escape sequence: \\8"}}) {
    SCOPED_TRACE(pattern);
    // A compile failure reports RE2's own error text after a fixed prefix.
    auto r = compile_pattern(pattern);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "That regular expression is not valid: " + reason);
  }
  // Classic catastrophic-backtracking shapes simply answer (the engine has no backtracking).
  auto nested = compile_pattern("(a+)+$");
  auto alternation = compile_pattern("(a|aa)*c");
  ASSERT_TRUE(nested.ok() && alternation.ok());
  // 5000 a's plus "!" is the input that makes a backtracking matcher take exponential time; here
  // each call returns with the correct answer.
  const std::string long_name = std::string(5000, 'a') + "!";
  EXPECT_FALSE(re2::RE2::PartialMatch(long_name, **alternation));
  EXPECT_TRUE(re2::RE2::PartialMatch(long_name.substr(0, 5000), **nested));
  EXPECT_FALSE(re2::RE2::PartialMatch(long_name, **nested));  // the run of a's does not reach the end
}

// Units are binary multiples (KB, KiB, k and K all mean 1024), are case-insensitive, and may be
// separated by spaces. Fractions round to the nearest byte, with .5 rounding up. The limit is 2^54
// bytes: 16384 TiB is accepted and 16385 is refused. Signs, thousands separators, several dots and
// spelled-out units are refused.
TEST(ParseSize, Table) {
  struct Case {
    std::string text;
    std::optional<uint64_t> bytes;
  };
  const uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024, tib = gib * 1024;
  for (const auto& c : std::vector<Case>{
           {"0", 0},
           {"4096", 4096},
           {" 12 b ", 12},
           {"100MB", 100 * mib},
           {"1.5GB", gib + gib / 2},
           {"1,5 GB", 1610612736},
           {"2 KiB", 2 * kib},
           {"3k", 3 * kib},
           {"1 m", mib},
           {"17 TiB", 17 * tib},
           {"16384 t", uint64_t{1} << 54},  // exactly the limit
           {"0.4", 0},                       // nearest whole byte
           {"0.5", 1},
           {".5 kb", 512},
           {"16385 t", std::nullopt},
           {"100 PB", std::nullopt},
           {"", std::nullopt},
           {"mb", std::nullopt},
           {"-5", std::nullopt},
           {"1.2.3", std::nullopt},
           {"1,000,000", std::nullopt},
           {"5 bytes", std::nullopt},
           {"5 m b", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_size(c.text), c.bytes);
  }
}

// A bare integer is milliseconds since the epoch, with an optional sign, over the full int64
// range. A date is midnight UTC, so 1969-12-31 gives -86400000. A time may follow after a space,
// "T" or "t". 2024-01-31T23:59 adds 86340000 ms to give 1706745540000. Leap years follow the
// Gregorian rule (2000 counts, 1900 does not). Hour 24, minute 60, an hour without minutes and
// slashes are refused.
TEST(ParseDate, Table) {
  struct Case {
    std::string text;
    std::optional<int64_t> ms;
  };
  for (const auto& c : std::vector<Case>{
           {"0", 0},
           {" 1706659200000 ", 1706659200000},
           {"+5", 5},
           {"-86400000", -86400000},
           {"-9223372036854775808", INT64_MIN},
           {"9223372036854775808", std::nullopt},
           {"+", std::nullopt},
           {"-", std::nullopt},
           {"2024-01-31", 1706659200000},
           {"2024-1-31", 1706659200000},
           {"2024-01-31 09:30", 1706693400000},
           {"2024-01-31T23:59", 1706745540000},
           {"2024-01-31t00:00", 1706659200000},
           {"1969-12-31", -86400000},
           {"2000-02-29", 951782400000},
           {"1900-02-29", std::nullopt},
           {"2023-02-29", std::nullopt},
           {"2024-04-31", std::nullopt},
           {"2024-00-10", std::nullopt},
           {"2024-01-31 24:00", std::nullopt},
           {"2024-01-31 10:60", std::nullopt},
           {"2024-01-31 10", std::nullopt},
           {"2024-01-31x10:00", std::nullopt},
           {"2024/01/31", std::nullopt},
           {"", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_date(c.text), c.ms);
  }
}

TEST(Vocabulary, FieldsOperatorsAndGroups) {
  // Field names accept short and "At" aliases, ignoring case and surrounding spaces; "path" is not
  // a field.
  EXPECT_EQ(parse_field(" Ext "), Field::kExtension);
  EXPECT_EQ(parse_field("MODIFIEDAT"), Field::kModified);
  EXPECT_EQ(parse_field("createdAt"), Field::kCreated);
  EXPECT_EQ(parse_field("path"), std::nullopt);
  // By default size offers five operators; with the second argument true the list ends with
  // kNotEquals, which compile_query accepts on size.
  EXPECT_EQ(field_operators(Field::kSize).size(), 5u);
  EXPECT_EQ(field_operators(Field::kSize, true).back(), Operator::kNotEquals);
  std::vector<std::string> ids;
  for (const auto& g : extension_groups()) ids.emplace_back(g.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"images", "video", "audio", "documents", "archives", "code",
                                           "executables", "disk-images", "fonts"}));
  // Group lookup ignores case, and the groups keep the fixed order listed above.
  ASSERT_NE(find_extension_group("CODE"), nullptr);
  EXPECT_EQ(find_extension_group("CODE")->extensions.size(), 36u);
  EXPECT_EQ(find_extension_group("CODE")->extensions.back(), "cfg");
}

}  // namespace
}  // namespace varnolt::search
