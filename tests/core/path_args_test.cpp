/*
 * Tests the argument checks in varnolt::paths. They cover text limits, "ref:" path references,
 * absolute-path checks for each style, lexical normalization, item paths that refuse dot
 * components, and scan-root length limits. Most tests are tables run in a loop, each case naming
 * the style, the input and the expected result or error. SCOPED_TRACE labels each case so a
 * failure names its input.
 */
#include "core/path_args.h"

#include <gtest/gtest.h>

#include <string>

namespace varnolt::paths {
namespace {

using S = PathStyle;

TEST(PathArgsText, RefusesOverlongAndControlCharacters) {
  // An empty text passes; exactly kMaxArgumentBytes also passes, so the limit is inclusive.
  EXPECT_TRUE(check_text("path", "").ok());
  EXPECT_TRUE(check_text("path", std::string(kMaxArgumentBytes, 'a')).ok());
  for (std::string bad :
       {std::string(kMaxArgumentBytes + 1, 'a'), std::string("a\0b", 3), std::string("a\rb"), std::string("a\nb")}) {
    SCOPED_TRACE(bad.size());
    Status st = check_text("rootPath", bad);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, ErrorKind::kInvalidArgument);
    // The message names the argument given as the first parameter.
    EXPECT_EQ(st.error().message, "rootPath is too long or contains unsupported control characters.");
  }
  // The third argument replaces the default limit, so 513 bytes fails against 512.
  EXPECT_FALSE(check_text("search", std::string(513, 'x'), 512).ok());
}

TEST(PathArgsReference, RecognisesOnlyShortHexReferences) {
  // A reference is the lowercase prefix "ref:" followed by 1 to 32 hex digits of either case; an
  // empty, longer or non-hex tail is refused.
  EXPECT_TRUE(is_path_reference("ref:0"));
  EXPECT_TRUE(is_path_reference("ref:" + std::string(32, 'A')));
  EXPECT_FALSE(is_path_reference("ref:" + std::string(33, 'a')));
  EXPECT_FALSE(is_path_reference("ref:"));
  EXPECT_FALSE(is_path_reference("ref:xyz"));
  EXPECT_FALSE(is_path_reference("REF:00"));
  // The expected text for an empty input is fixed here, so any change in how references are
  // derived fails this line.
  EXPECT_EQ(path_reference(""), "ref:cbf29ce484222325");
}

struct AbsCase {
  S style;
  std::string text;
  // The table uses kInternal only as a marker for cases that must pass.
  ErrorKind kind;  // kInternal = passes
  std::string message;
};

TEST(PathArgsAbsolute, ChecksInOrder) {
  const ErrorKind ok = ErrorKind::kInternal;
  const ErrorKind inv = ErrorKind::kInvalidArgument;
  // "C:\" is 3 units plus 32765 gives 32768 UTF-16 units, one over the 32767 limit.
  std::string huge = "C:\\" + std::string(32765, 'a');                      // 32 768 units
  // The 4-byte emoji counts as 2 UTF-16 units, so the total is 32767 and passes. Appending "b"
  // makes 32768 and fails, showing the count is in units, not bytes.
  std::string astral = "/" + std::string(32764, 'a') + "\xF0\x9F\x98\x80";  // 32 765 + 2 units
  std::vector<AbsCase> cases = {
      {S::kWindows, "C:\\data\\file.txt", ok, ""},
      {S::kWindows, "C:/data  ", ok, ""},
      {S::kWindows, "  C:/data", inv, "Not an absolute filesystem path:   C:/data"},
      {S::kWindows, "\\\\server\\share\\x", ok, ""},
      {S::kWindows, "   ", inv, "No path was provided."},
      {S::kWindows, std::string("C:\\a\0b", 6), inv, "The path contains a NUL byte."},
      {S::kWindows, huge, ErrorKind::kPathTooLong, "The supplied path exceeds 32,767 UTF-16 code units."},
      {S::kWindows, "C:\\Users\\[Other]", inv, "This is an aggregate placeholder, not a real filesystem entry."},
      {S::kWindows, "\\\\?\\C:\\x", inv, "Not an absolute filesystem path: \\\\?\\C:\\x"},
      {S::kWindows, "\\\\.\\pipe\\x", inv, "Not an absolute filesystem path: \\\\.\\pipe\\x"},
      {S::kWindows, "\\\\server\\", inv, "Not an absolute filesystem path: \\\\server\\"},
      {S::kWindows, "relative\\x", inv, "Not an absolute filesystem path: relative\\x"},
      {S::kWindows, "C:", inv, "Not an absolute filesystem path: C:"},
      {S::kWindows, "C:\\a\rb", inv, "Not an absolute filesystem path: C:\\a\rb"},
      {S::kWindows, "C:\\data\\file.txt:stream", inv, "URLs and alternate data streams cannot be opened."},
      {S::kWindows, "\\\\srv\\share\\a:b", inv, "URLs and alternate data streams cannot be opened."},
      {S::kPosix, "/home/ann", ok, ""},
      {S::kPosix, "/home/a:b", ok, ""},
      {S::kPosix, astral, ok, ""},
      {S::kPosix, astral + "b", ErrorKind::kPathTooLong, "The supplied path exceeds 32,767 UTF-16 code units."},
      {S::kPosix, "/home/[Other]", inv, "This is an aggregate placeholder, not a real filesystem entry."},
      {S::kPosix, "home/ann", inv, "Not an absolute filesystem path: home/ann"},
      {S::kPosix, "C:\\data", inv, "Not an absolute filesystem path: C:\\data"},
      {S::kPosix, " ref:xyz ", inv, "Not an absolute filesystem path: ref:xyz"},
      {S::kPosix, "/a\nb", inv, "Not an absolute filesystem path: /a\nb"},
      // The command acts on its own text: trailing white space is part of the name, white
      // space before the root or a trimmed-off line break leaves no absolute path.
      {S::kPosix, "/home/ann \t", ok, ""},
      {S::kPosix, "\t/home/ann", inv, "Not an absolute filesystem path: \t/home/ann"},
      {S::kPosix, "/home/ann\r", inv, "Not an absolute filesystem path: /home/ann"},
      {S::kPosix, "/home/ann\n", inv, "Not an absolute filesystem path: /home/ann"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Status st = check_absolute(c.text, c.style);
    if (c.kind == ok) {
      // gtest builds the text after << only when the expectation fails, so error() is read only on
      // a failed status.
      EXPECT_TRUE(st.ok()) << st.error().message;
      continue;
    }
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, c.kind);
    EXPECT_EQ(st.error().message, c.message);
  }
}

TEST(PathArgsAbsolute, RecognisesEachStylesRootsAsWritten) {
  struct Case {
    const char* text;
    bool windows, posix;
  };
  const Case cases[] = {
      {"/home/u", false, true},
      {"C:\\Users", true, false},
      {"c:/x", true, false},
      {"C:", false, false},
      {"C:foo", false, false},
      {"\\\\srv\\share", true, false},
      {"\\\\?\\C:\\x", false, false},
      {"\\\\.\\pipe", false, false},
      {"\\x", false, false},
      {"relative", false, false},
      {"", false, false},
      {" /x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_absolute(c.text, PathStyle::kWindows), c.windows);
    EXPECT_EQ(is_absolute(c.text, PathStyle::kPosix), c.posix);
  }
}

// ".." above an absolute root is dropped, but in a relative path it is kept ("a/../../b" gives
// "../b"). Windows output uses backslashes and drops a trailing separator except at the root. A
// posix backslash is part of a name, so "/a\b/.." gives "/". Trailing white space stays.
TEST(PathArgsNormalize, ResolvesDotsLexically) {
  struct Case {
    S style;
    std::string in, out;
  };
  std::vector<Case> cases = {
      {S::kWindows, "C:\\Users\\Ann\\..\\Bob\\AppData", "C:\\Users\\Bob\\AppData"},
      {S::kWindows, "C:/Users/./Ann/", "C:\\Users\\Ann"},
      {S::kWindows, "C:\\..\\..\\x", "C:\\x"},
      {S::kWindows, "C:\\", "C:\\"},
      {S::kWindows, "\\\\srv\\share\\a\\..\\..\\b", "\\\\srv\\share\\b"},
      {S::kWindows, "\\\\srv\\share", "\\\\srv\\share"},
      {S::kPosix, "/home/ann/../bob/.cache", "/home/bob/.cache"},
      {S::kPosix, "/../..//x/./y/", "/x/y"},
      {S::kPosix, "/", "/"},
      {S::kPosix, "a/../../b", "../b"},
      {S::kPosix, "/a\\b/..", "/"},
      {S::kPosix, "/x/a.txt ", "/x/a.txt "},
      {S::kPosix, "/x/ a /b.\t", "/x/ a /b.\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize(c.in, c.style), c.out);
  }
}

// An item path acts as written: dots refuse, a trailing separator asks for a folder.
TEST(PathArgsItemPath, ActsAsWritten) {
  struct Case {
    S style;
    std::string in;
    std::string out;  // empty: refused
    bool folder_only;
  };
  std::vector<Case> cases = {
      {S::kPosix, "/scan/dir/inner.txt/..", "", false},
      {S::kPosix, "/scan/dir/./a.txt", "", false},
      {S::kPosix, "/scan/..", "", false},
      {S::kPosix, "/scan/a.txt/.", "", false},
      {S::kPosix, "/scan/a.txt/", "/scan/a.txt", true},
      {S::kPosix, "/scan/dir//", "/scan/dir", true},
      {S::kPosix, "/scan//dir/a.txt", "/scan/dir/a.txt", false},
      {S::kPosix, "/", "/", false},
      {S::kPosix, "/scan/..x/.a/a..", "/scan/..x/.a/a..", false},
      {S::kPosix, "/scan/a\\..", "/scan/a\\..", false},  // a backslash is part of a posix name
      {S::kPosix, "/scan/a.txt ", "/scan/a.txt ", false},
      {S::kWindows, "C:\\Data\\f.txt\\..", "", false},
      {S::kWindows, "C:/Data/./f.txt", "", false},
      {S::kWindows, "C:\\Data\\f.txt\\", "C:\\Data\\f.txt", true},
      {S::kWindows, "C:\\Data/dir/", "C:\\Data\\dir", true},
      {S::kWindows, "C:\\", "C:\\", false},
      {S::kWindows, "\\\\srv\\share\\x\\..", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = item_path(c.in, c.style);
    if (c.out.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument);
      EXPECT_EQ(r.error().message, "Item paths cannot contain . or .. components.");
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->path, c.out);
    EXPECT_EQ(r->folder_only, c.folder_only);
  }
}

// Only whole components equal to "." or ".." count. "..x" and ".hidden" do not, and a posix
// backslash is not a separator.
TEST(PathArgsDots, FindsDotComponentsOnly) {
  EXPECT_TRUE(has_dot_components("C:\\Data\\..\\Temp", S::kWindows));
  EXPECT_TRUE(has_dot_components("/data/./x", S::kPosix));
  EXPECT_FALSE(has_dot_components("/data/.hidden/..x", S::kPosix));
  EXPECT_FALSE(has_dot_components("/data\\..\\x", S::kPosix));
}

// A scan root longer than the system opens is refused naming that system's limit.
TEST(PathArgsRootLength, NamesTheLimitOfTheRootsOwnSystem) {
  struct Case {
    std::string root;
    PathStyle style;
    std::string want;  // "" passes
  };
  const std::string windows_limit = "The scan root exceeds the Windows path limit.";
  const std::string linux_limit = "The scan root exceeds the Linux path limit of 4,095 bytes.";
  const Case cases[] = {
      {"/" + std::string(4094, 'a'), PathStyle::kPosix, ""},
      {"/" + std::string(4095, 'a'), PathStyle::kPosix, linux_limit},
      {"/" + std::string(32767, 'a'), PathStyle::kPosix, linux_limit},
      {"C:\\" + std::string(32764, 'a'), PathStyle::kWindows, ""},
      {"C:\\" + std::string(32765, 'a'), PathStyle::kWindows, windows_limit},
      // 2 000 four-byte characters: 8 000 bytes but 4 000 UTF-16 units.
      {[] {
         // 3 + 2000 × 2 = 4003 UTF-16 units from 8003 bytes, so a Windows root is measured in
         // units.
         std::string s = "C:\\";
         for (int i = 0; i < 2000; ++i) s += "\xf0\x9f\x98\x80";
         return s;
       }(),
       PathStyle::kWindows, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root.size());
    Status s = check_root_length(c.root, c.style);
    // A pass maps to the empty string, so one comparison covers both outcomes.
    EXPECT_EQ(s.ok() ? std::string() : s.error().message, c.want);
  }
}

}  // namespace
}  // namespace varnolt::paths
