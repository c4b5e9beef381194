// The target rules and name rules as tables in both path styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanup/safety.h"

namespace varnolt::cleanup {
namespace {

struct TargetCase {
  const char* item;
  const char* root;
  const char* expected;  // the refusal sentence, or "=<normalised path>" for a pass
};

// Runs each row through check_target with the same context. An expected text that starts with '='
// selects the pass branch, which compares the normalised path after the '='. For example,
// "=C:\\Data\\a.txt" requires r->path to be "C:\\Data\\a.txt". Any other text requires a refusal
// whose message matches exactly. Because front() is read, every row's expected text must be
// non-empty.
void run_table(const RuleContext& ctx, const std::vector<TargetCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " under " + c.root);
    auto r = check_target(c.item, c.root, ctx);
    std::string expected = c.expected;
    if (expected.front() == '=') {
      // An ASSERT inside this void helper returns from run_table, so the first failing row skips
      // the rows after it.
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r->path, expected.substr(1));
    } else {
      ASSERT_FALSE(r.ok());
      // Every refusal has kind kInvalidArgument, even where the sentence has no "Invalid
      // argument:" prefix, so the kind and the text are checked separately.
      EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument);
      EXPECT_EQ(r.error().message, expected);
    }
  }
}

// These sentences are shared by the Windows and POSIX tables, so both styles must phrase the
// drive, root and outside refusals identically.
constexpr const char* kDrive = "A whole drive cannot be deleted. Select individual files or folders inside it.";
constexpr const char* kRoot = "The scanned folder itself cannot be deleted. Select items inside it.";
constexpr const char* kOutside = "This item is outside the scanned folder, so it cannot be deleted from here.";
// Paths act as written: dots are refused, never resolved lexically.
constexpr const char* kDots = "Item paths cannot contain . or .. components.";

// The system drive is given in lower case ("c:") while items use "C:", so the match on drive
// letters ignores case. "Windows" is refused on any drive, but "Users" only on the system drive.
// PerfLogs, windows.old and Documents and Settings get the Users sentence, which names Users, not
// the item. "C:\\Database" is outside "C:\\Data" despite the shared prefix. "c:\\data\\Old" passes
// and keeps its own spelling.
TEST(TargetRules, WindowsTableAsWritten) {
  RuleContext ctx;
  ctx.style = PathStyle::kWindows;
  ctx.system_drive = "c:";
  const std::string prot = " is a protected Windows system location and cannot be deleted from Varnolt.";
  // The rows hold only c_str() pointers, so these strings are locals that stay alive until
  // run_table returns.
  std::string windows = "C:\\Windows" + prot, users = "Users" + prot, c_users = "C:\\Users" + prot;
  std::string recycle = "$Recycle.Bin" + prot, pf86 = "Program Files (x86)" + prot;
  run_table(ctx, {
                     {"\\\\server\\share\\folder", "\\\\server\\share",
                      "Network locations have no Recycle Bin, so Varnolt cannot delete them safely."},
                     {"\\\\server\\share", "C:\\", kDrive},
                     {"D:\\", "D:\\", kDrive},
                     {"C:\\Data", "C:\\Data", kRoot},
                     {"C:\\Data\\.", "C:\\Data", kDots},
                     {"C:\\Data\\dir\\inner.txt\\..", "C:\\Data", kDots},
                     {"C:\\Data\\a.txt\\", "C:\\Data", "=C:\\Data\\a.txt"},
                     {"C:\\Windows\\Temp\\x.log", "C:\\", windows.c_str()},
                     {"D:\\Windows\\x", "D:\\", windows.c_str()},
                     {"C:\\PerfLogs\\x", "C:\\", users.c_str()},
                     {"C:\\windows.old", "C:\\", users.c_str()},
                     {"C:\\Documents and Settings\\Ann", "C:\\", users.c_str()},
                     {"C:\\$RECYCLE.BIN\\S-1", "C:\\", recycle.c_str()},
                     {"C:\\Program Files (x86)\\App", "C:\\", pf86.c_str()},
                     {"C:\\Users", "C:\\", c_users.c_str()},
                     {"C:\\Users\\Ann\\Downloads", "C:\\", "=C:\\Users\\Ann\\Downloads"},
                     {"D:\\Users", "D:\\", "=D:\\Users"},
                     {"c:\\data\\Old", "C:\\Data", "=c:\\data\\Old"},
                     {"C:\\Database", "C:\\Data", kOutside},
                     {"C:\\Data\\..\\Other\\x", "C:\\Data", kDots},
                     {"relative\\x", "C:\\", "Invalid argument: Not an absolute filesystem path: relative\\x"},
                     {"C:\\data\\file.txt:stream", "C:\\",
                      "Invalid argument: URLs and alternate data streams cannot be opened."},
                     {"C:\\Data\\[Other]", "C:\\Data",
                      "Invalid argument: This is an aggregate placeholder, not a real filesystem entry."},
                 });
}

// An empty system_drive turns the Users rule off, so "C:\\Users" passes here but is refused in the
// table above.
TEST(TargetRules, WindowsUsersOnlyOnTheSystemDrive) {
  RuleContext ctx;
  ctx.style = PathStyle::kWindows;  // neither SystemDrive nor SYSTEMDRIVE: no system drive
  run_table(ctx, {{"C:\\Users", "C:\\", "=C:\\Users"}});
}

// The network refusal comes from the filesystem type reported for the item. That is why
// "/mnt/ssh/dir/y" is refused even when its scan root is already on that mount. Case matters in
// POSIX style: "/Usr/local" passes and "/Data/old" is outside "/data". A doubled slash and a
// trailing slash are normalised away, but dots are refused.
TEST(TargetRules, PosixTable) {
  RuleContext ctx;
  ctx.style = PathStyle::kPosix;
  ctx.filesystem_type = [](const std::string& p) {
    // rfind(prefix, 0) == 0 is a prefix test: paths under /mnt/nas report nfs4, paths under
    // /mnt/ssh report fuse.sshfs, and everything else reports ext4.
    return p.rfind("/mnt/nas", 0) == 0 ? std::string("nfs4") : p.rfind("/mnt/ssh", 0) == 0 ? "fuse.sshfs" : "ext4";
  };
  const std::string prot = " is a protected system location and cannot be deleted from Varnolt.";
  std::string usr = "/usr" + prot, home = "/home" + prot, lib64 = "/lib64" + prot, var = "/var" + prot;
  std::string lost = "/lost+found" + prot, etc = "/etc" + prot;
  const char* network = "Network locations have no Trash, so Varnolt cannot delete them safely.";
  run_table(ctx, {
                     {"/", "/", kDrive},
                     {"/data", "/data", kRoot},
                     {"/data/", "/data", kRoot},
                     {"/mnt/nas/x", "/mnt", network},
                     {"/mnt/ssh/dir/y", "/mnt/ssh/dir", network},
                     {"/usr/share/doc", "/", usr.c_str()},
                     {"/usr", "/", usr.c_str()},
                     {"/lib64/ld.so", "/", lib64.c_str()},
                     {"/var/cache/apt", "/var", var.c_str()},
                     {"/etc/passwd", "/", etc.c_str()},
                     {"/lost+found/x", "/", lost.c_str()},
                     {"/home", "/", home.c_str()},
                     {"/home/ann/Downloads", "/home", "=/home/ann/Downloads"},
                     {"/Usr/local", "/", "=/Usr/local"},
                     {"/data/Old", "/data", "=/data/Old"},
                     {"/Data/old", "/data", kOutside},
                     {"/database", "/data", kOutside},
                     {"/data/../etc2/x", "/data", kDots},
                     {"/data/dir/inner.txt/..", "/data", kDots},
                     {"/data/./x", "/data", kDots},
                     {"/data//dir/a.txt/", "/data", "=/data/dir/a.txt"},
                     {"data/x", "/", "Invalid argument: Not an absolute filesystem path: data/x"},
                     {"/data/[Other]", "/data",
                      "Invalid argument: This is an aggregate placeholder, not a real filesystem entry."},
                 });
}

// Only listed network types and named network FUSE helpers count. A bare "fuse", "fuse.portal" and
// the empty string are local.
TEST(TargetRules, NetworkFileSystemTypes) {
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs", "fuse.rclone"}) {
    EXPECT_TRUE(is_network_filesystem(t)) << t;
  }
  for (const char* t : {"ext4", "btrfs", "tmpfs", "fuse", "fuse.portal", "overlay", ""}) {
    EXPECT_FALSE(is_network_filesystem(t)) << t;
  }
}

// The name is a std::string rather than a C string so a row can carry an embedded NUL, as the
// three-byte "a\0b" case does.
struct NameCase {
  std::string name;
  const char* expected;  // nullptr: accepted
};

void run_names(PathStyle style, const std::vector<NameCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = check_new_name(c.name, style);
    if (!c.expected) {
      EXPECT_TRUE(s.ok()) << s.error().message;
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().kind, ErrorKind::kInvalidArgument);
      EXPECT_EQ(s.error().message, c.expected);
    }
  }
}

// The length limit is counted in UTF-16 units, not bytes. U+0085 is forbidden like ASCII controls.
// U+013C passes, which shows characters are judged whole, not by their low byte. Device names are
// reserved regardless of case or extension, including COM with a superscript digit, but CONSOLE
// and COM10 are not. A newline or 1021 bytes hits a separate gate with its own sentence, while a
// tab gets the forbidden-character text.
TEST(NameRules, WindowsStyle) {
  const char* forbidden = "Name contains a forbidden character";
  const char* reserved = "Name is reserved by Windows";
  run_names(PathStyle::kWindows,
            {
                {"", "Name must not be empty"},
                {std::string(255, 'a'), nullptr},
                {std::string(256, 'a'), "Name must not exceed 255 UTF-16 characters"},
                {"a\tb", forbidden},
                {"a\xC2\x85"
                 "b",
                 forbidden},  // U+0085
                {"a:b", forbidden},
                {"a/b", forbidden},
                {"a\\b", forbidden},
                {"why?", forbidden},
                {"\xC5\xBC\xC3\xB3\xC5\x82w", nullptr},  // non-ASCII letters pass
                {"\xC4\xBC", nullptr},                   // U+013C: its low byte is "<", the letter is not
                {"name.", "Name must not end with a dot or space"},
                {"name ", "Name must not end with a dot or space"},
                {"con", reserved},
                {"Lpt1.log", reserved},
                {"COM\xC2\xB2", reserved},
                {"CONOUT$.txt", reserved},
                {"CONSOLE", nullptr},
                {"COM10", nullptr},
                {std::string(1021, 'a'), "newName is too long or contains unsupported control characters."},
                {"a\nb", "newName is too long or contains unsupported control characters."},
            });
}

// POSIX style forbids only '/', controls such as tab and DEL, and exactly "." or "..". The Windows
// rules (reserved names, a trailing dot, ':?*') do not apply. NUL falls to the general
// length-and-control gate.
TEST(NameRules, PosixStyle) {
  const char* forbidden = "Name contains a forbidden character";
  run_names(PathStyle::kPosix,
            {
                {"", "Name must not be empty"},
                {std::string(255, 'a'), nullptr},
                {std::string(256, 'a'), "Name must not exceed 255 bytes"},
                {"a/b", forbidden},
                {"a\tb", forbidden},
                {"a\x7f", forbidden},
                {std::string("a\0b", 3), "newName is too long or contains unsupported control characters."},
                {".", "Name must not be . or .."},
                {"..", "Name must not be . or .."},
                {"con", nullptr},
                {"name.", nullptr},
                {"a:b?*", nullptr},
                {"..hidden", nullptr},
            });
}

// Sibling names collide without regard to case only in Windows style. In POSIX style, names clash
// only when they are byte-for-byte equal.
TEST(NameRules, SiblingComparisonFollowsTheStyle) {
  EXPECT_TRUE(same_sibling_name("report.txt", "Report.TXT", PathStyle::kWindows));
  EXPECT_FALSE(same_sibling_name("report.txt", "Report.TXT", PathStyle::kPosix));
  EXPECT_TRUE(same_sibling_name("report.txt", "report.txt", PathStyle::kPosix));
}

}  // namespace
}  // namespace varnolt::cleanup
