// Match keys, environment expansion and glob translation: the exact texts that decide
// specificity and therefore ranking.
#include "signatures/match_key.h"

#include <gtest/gtest.h>

#include "signatures/environment.h"

namespace varnolt::signatures {
namespace {

// Fixes the exact strings from match_key, expand_environment and glob_expression, and the
// specificity_of values, under both Windows and POSIX path styles. Match keys are the case-folded,
// separator-normalised form of a path, so any drift in folding, prefix stripping or
// trailing-separator handling changes which entries match. Glob expressions are compared byte for
// byte because their text also sets specificity.
TEST(MatchKey, NormalisesWindowsPathsAndGlobs) {
  struct Case { std::string in, key; };
  const Case cases[] = {
      {"C:\\Users\\Ann\\AppData\\Local\\Temp", "c:\\users\\ann\\appdata\\local\\temp"},
      {"C:/USERS/ANN/APPDATA/LOCAL/TEMP", "c:\\users\\ann\\appdata\\local\\temp"},
      {"C:\\Users\\Ann\\AppData\\Local\\Temp\\\\", "c:\\users\\ann\\appdata\\local\\temp"},
      {"\\\\?\\C:\\Data\\X", "c:\\data\\x"},
      {"\\\\?\\UNC\\Server\\Share\\Dir", "\\\\server\\share\\dir"},
      {"//?/unc/server/share", "\\\\server\\share"},
      {"C:\\", "c:"},
      {"\\\\\\", ""},
      {"C:\\ÄRGER\\ΣΟΦΟΣ", "c:\\ärger\\σοφος"},           // final sigma at word end
      {"C:\\İstanbul", "c:\\i\xCC\x87stanbul"},            // U+0130 → i + U+0307
      {"C:\\a\xFF" "b", "c:\\a\xEF\xBF\xBD" "b"},          // invalid byte → U+FFFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(match_key(c.in, PathStyle::kWindows), c.key);
  }
}

TEST(MatchKey, PosixKeepsBackslashAsANameCharacter) {
  // A trailing double slash is trimmed, and the root alone becomes empty, as on Windows.
  EXPECT_EQ(match_key("/Home/Ann/.Cache/pip//", PathStyle::kPosix), "/home/ann/.cache/pip");
  // Backslash is not a separator here, so it stays as a name character while letters are still
  // lowercased.
  EXPECT_EQ(match_key("/home/ann/a\\B", PathStyle::kPosix), "/home/ann/a\\b");
  EXPECT_EQ(match_key("/", PathStyle::kPosix), "");
}

TEST(ExpandEnvironment, FollowsTheTokenRules) {
  // Two spellings of one name test lookup order: names match case-insensitively and the earlier
  // entry, C:\L, wins.
  const EnvLookup env = environment_from({{"LocalAppData", "C:\\L"}, {"LOCALAPPDATA", "second"},
                                          {"HOME", "/home/ann"}, {"EMPTY", ""}});
  struct Case { std::string in, out; bool all_set; };
  const Case cases[] = {
      {"%LOCALAPPDATA%\\Temp", "C:\\L\\Temp", true},          // case-insensitive, first wins
      {"%localappdata%\\Temp", "C:\\L\\Temp", true},
      {"%NOPE%\\Temp", "%NOPE%\\Temp", false},                // unset stays literal
      {"a%%b", "a%%b", false},                                // empty name is never set
      {"50% off", "50% off", true},                           // no closing sign
      {"%HOME%%HOME%", "/home/ann/home/ann", true},
      {"%NOPE%HOME%", "%NOPE%HOME%", false},                  // resumes after the closing sign
      {"x%EMPTY%y", "xy", true},
      {"plain", "plain", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // all_set starts true. The cases expect it cleared only when a token names an unset variable,
    // including the empty name in a%%b. A variable that is set but empty still counts as set.
    bool all_set = true;
    EXPECT_EQ(expand_environment(c.in, env, &all_set), c.out);
    EXPECT_EQ(all_set, c.all_set);
  }
}

TEST(GlobExpression, ProducesTheExpressionTextByteForByte) {
  struct Case { std::string glob; PathStyle style; std::string expression; };
  const Case cases[] = {
      {R"(**\steamapps\shadercache\**)", PathStyle::kWindows, R"(^(?:.*\\)?steamapps\\shadercache\\.*$)"},
      {R"(**\steamapps\shadercache)", PathStyle::kWindows, R"(^(?:.*\\)?steamapps\\shadercache$)"},
      {R"(C:\Users\Ann\AppData\Local\Temp)", PathStyle::kWindows, R"(^c:\\users\\ann\\appdata\\local\\temp$)"},
      {R"(**\AppData\Local\Temp)", PathStyle::kWindows, R"(^(?:.*\\)?appdata\\local\\temp$)"},
      {R"(*:\$Recycle.Bin)", PathStyle::kWindows, R"(^[^\\]*:\\\$recycle\.bin$)"},
      {R"(a?b)", PathStyle::kWindows, R"(^a[^\\]b$)"},
      {R"(x**y)", PathStyle::kWindows, R"(^x.*y$)"},
      {R"(***\x)", PathStyle::kWindows, R"(^.*[^\\]*\\x$)"},
      {"#&()+-.^|~ x", PathStyle::kWindows, R"(^\#\&\(\)\+\-\.\^\|\~ x$)"},
      {R"(**/steamapps/shadercache/**)", PathStyle::kPosix, R"(^(?:.*/)?steamapps/shadercache/.*$)"},
      {R"(/home/*/.cache/pip)", PathStyle::kPosix, R"(^/home/[^/]*/\.cache/pip$)"},
      {R"(/tmp/a\b)", PathStyle::kPosix, R"(^/tmp/a\\b$)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glob);
    auto expr = glob_expression(c.glob, c.style);
    ASSERT_TRUE(expr.ok()) << expr.error().message;
    EXPECT_EQ(*expr, c.expression);
  }
  // Each expected value equals the expression's character count: 38 for the literal Temp path
  // against 31 for the generic AppData\Local\Temp glob, so the exact path outranks it. A
  // 200-character text gives 90, consistent with a cap at that value.
  EXPECT_EQ(specificity_of(R"(^(?:.*\\)?steamapps\\shadercache\\.*$)"), 37u);
  EXPECT_EQ(specificity_of(R"(^c:\\users\\ann\\appdata\\local\\temp$)"), 38u);
  EXPECT_EQ(specificity_of(R"(^(?:.*\\)?appdata\\local\\temp$)"), 31u);
  EXPECT_EQ(specificity_of(std::string(200, 'x')), 90u);
}

TEST(GlobExpression, RefusesEmptyAndBracketedGlobs) {
  // Square brackets, braces (even after a backslash), the empty glob and an embedded NUL all fail
  // with one message. The NUL case needs the explicit length 3, or the string would end after a.
  for (std::string glob : {std::string(), std::string("a[b"), std::string("a]b"), std::string("x\\{a,b}"),
                           std::string("a}"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(glob);
    auto expr = glob_expression(glob, PathStyle::kWindows);
    ASSERT_FALSE(expr.ok());
    EXPECT_EQ(expr.error().message, "Unsupported or empty signature glob");
  }
}

}  // namespace
}  // namespace varnolt::signatures
