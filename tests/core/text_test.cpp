#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "core/case_fold.h"
#include "core/text.h"
#include "core/utf8.h"

namespace varnolt {
namespace {

TEST(CaseFold, LowersEveryScriptAndKeepsInvalidBytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"README.TXT", "readme.txt"},
      {"ÀÉÖ ΣΑ ДОК", "àéö σα док"},
      {"ΟΔΟΣ", "οδοσ"},                  // no final-sigma context: names are searched by substring
      {"\xD1\xA0", "\xD1\xA1"},          // U+0460 → U+0461 (Cyrillic beyond the basic block)
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},  // fullwidth A → fullwidth a
      {"\xC4\xB0", "i"},                 // U+0130 by its simple mapping
      {"bad\xff\xfe", "bad\xff\xfe"},    // invalid bytes stay: two names never share a key
      {"\xC3\x28", "\xC3("},             // a broken sequence keeps its lead byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lower_utf8(c.in), c.out);
  }
}

TEST(CaseFold, FullFormAddsSpecialCasesAndReplacesInvalidBytes) {
  EXPECT_EQ(lower_utf8_full("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(lower_utf8_full("ΣΑ"), "σα");
  EXPECT_EQ(lower_utf8_full("\xC4\xB0"), "i\xCC\x87");  // i + combining dot above
  EXPECT_EQ(lower_utf8_full("A\xff"), "a\xEF\xBF\xBD");
}

// The comparison must agree with comparing the lowered forms, including where a non-ASCII
// character changes the length (U+0130 lowers to one byte) or sits after an ASCII prefix.
TEST(CaseFold, CompareAgreesWithTheLoweredForms) {
  const char* names[] = {"",        "a",       "A",         "ab",    "AB",          "b",           "\xC4\xB0",
                         "i",       "I",       "\xC4\xB0x", "ix",    "abc\xC3\x89", "ABC\xC3\xA9", "abc",
                         "bad\xff", "BAD\xfe", "a.TXT",     "A.txt-"};
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const char* x : names) {
    for (const char* y : names) {
      SCOPED_TRACE(std::string(x) + " | " + y);
      EXPECT_EQ(sign(compare_lower_utf8(x, y)), sign(lower_utf8(x).compare(lower_utf8(y))));
    }
  }
  std::string out = "/Keep/";
  append_lower_utf8(out, "ÀB.TXT");
  EXPECT_EQ(out, "/Keep/àb.txt");
}

TEST(Utf8, DecodesValidSequencesAndReportsInvalidOnesOneByteAtATime) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80\xC0\xAF\xED\xA0\x80";
  std::vector<char32_t> got;
  for (size_t i = 0; i < s.size();) got.push_back(decode_utf8(s, i, 0));
  // overlong "/" (C0 AF) and a surrogate (ED A0 80) are invalid byte by byte
  EXPECT_EQ(got, (std::vector<char32_t>{'a', 0xE9, 0x1F600, 0, 0, 0, 0, 0}));
  std::string out;
  for (char32_t cp : {char32_t{'a'}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}}) append_utf8(out, cp);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Text, TrimJoinAndAsciiCase) {
  EXPECT_EQ(trim(" \t\r\n\v\fa b\f"), "a b");
  EXPECT_EQ(trim("\xC2\xA0x"), "\xC2\xA0x");  // only ASCII white space
  EXPECT_EQ(join_path("/", "a", PathStyle::kPosix), "/a");
  EXPECT_EQ(join_path("/home/u", "a", PathStyle::kPosix), "/home/u/a");
  EXPECT_EQ(join_path("/home/u/", "a", PathStyle::kPosix), "/home/u/a");
  EXPECT_EQ(join_path("", "a", PathStyle::kPosix), "a");
  EXPECT_EQ(join_path("C:\\", "a", PathStyle::kWindows), "C:\\a");
  EXPECT_EQ(join_path("C:\\Users", "a", PathStyle::kWindows), "C:\\Users\\a");
  EXPECT_EQ(join_path("C:/Users/", "a", PathStyle::kWindows), "C:/Users/a");
  EXPECT_EQ(join_path("", "a", PathStyle::kWindows), "a");
  EXPECT_EQ(without_trailing_slashes("/home/u//"), "/home/u");
  EXPECT_EQ(without_trailing_slashes("//"), "/");
  EXPECT_EQ(without_trailing_slashes("a\\"), "a\\");  // only "/" is a separator here
  EXPECT_EQ(ascii_lower("ÀB-c"), "Àb-c");
  EXPECT_TRUE(ascii_iequal("Users", "uSERS"));
  EXPECT_FALSE(ascii_iequal("À", "à"));
  EXPECT_EQ(ascii_upper("con\xC3\xA9.txt"), "CON\xC3\xA9.TXT");
}

TEST(Text, SizesReadAsThePageShowsThem) {
  // The same texts as the page's formatBytes for the same values.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},          {1024, "1 KB"},
      {1536, "1.5 KB"},     {1048576, "1 MB"},         {123456789, "118 MB"},
      {11274289152, "10.5 GB"}, {12670154342, "11.8 GB"}, {uint64_t{2} << 40, "2 TB"},
      {uint64_t{5000} << 40, "5000 TB"}, {uint64_t{1} << 32, "4 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(Text, ExtensionFilters) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {" ..JPG ", "jpg"},          {"tar-gz", "tar-gz"},   {"A_1", "a_1"},
      {"j.pg", std::nullopt},      {"..", std::nullopt},   {"", std::nullopt},
      {"j\xC3\xA9", std::nullopt}, {"j pg", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_extension_filter(c.in), c.out);
  }
  EXPECT_EQ(normalize_extension_filter(std::string(32, 'a')), std::string(32, 'a'));
  EXPECT_EQ(normalize_extension_filter(std::string(33, 'a')), std::nullopt);
}

}  // namespace
}  // namespace varnolt
