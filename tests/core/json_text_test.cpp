#include "core/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace varnolt {
namespace {

using Kind = JsonTextProblem::Kind;

TEST(JsonTextTest, BoundsDepthOutsideStringsOnly) {
  std::string at_limit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_FALSE(check_json_text(at_limit));
  std::string over = "{\"a\":" + std::string(kMaxJsonDepth, '[');
  auto p = check_json_text(over);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, Kind::kTooDeep);
  EXPECT_EQ(p->offset, over.size() - 1);
  // Brackets inside texts, and an escaped quote that does not end the text, count nothing.
  std::string quoted = "[\"\\\"" + std::string(1000, '[') + "\"]";
  EXPECT_FALSE(check_json_text(quoted));
  // Closing more than was opened never lets the next opening run past the limit unseen.
  std::string unbalanced = "]]]]" + std::string(kMaxJsonDepth + 1, '{');
  EXPECT_TRUE(check_json_text(unbalanced));
}

TEST(JsonTextTest, RefusesEscapesThatAreNotWholeCharacters) {
  struct Case { const char* text; bool refused; size_t offset; } cases[] = {
      {R"({"k":"\udc00"})", true, 6},          // a low half alone
      {R"({"k":"a\ud800"})", true, 7},         // a high half at the end
      {R"({"k":"\ud800x"})", true, 6},         // a high half before a plain character
      {R"({"k":"\uD800\u0041"})", true, 6},    // a high half before a non-surrogate escape
      {R"({"k":"\ud800\ud800"})", true, 6},    // two high halves
      {R"({"k":"\ud83d\ude00"})", false, 0},   // a pair: U+1F600
      {R"({"k":"\\udc00"})", false, 0},        // an escaped backslash, then plain letters
      {R"({"k":"\u00e9\n\"\/"})", false, 0},
  };
  for (const auto& c : cases) {
    auto p = check_json_text(c.text);
    EXPECT_EQ(p.has_value(), c.refused) << c.text;
    if (p && c.refused) {
      EXPECT_EQ(p->kind, Kind::kLoneSurrogate) << c.text;
      EXPECT_EQ(p->offset, c.offset) << c.text;
    }
  }
  auto p = check_json_text(R"(["\udc00"])");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->describe(R"(["\udc00"])"),
            "holding a lone surrogate escape `\\udc00` (at byte 2); texts must be whole Unicode characters.");
}

}  // namespace
}  // namespace varnolt
