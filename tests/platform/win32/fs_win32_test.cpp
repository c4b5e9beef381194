// The Windows walk calls: path forms, listing with file ids, hard links, attributes and
// paths past 260 characters.
#include <algorithm>
#include <map>
#include <set>

#include "platform/fs.h"
#include "platform/no_follow.h"
#include "platform/platform.h"
#include "platform/win32/native.h"
#include "win32_fixture.h"

namespace varnolt::platform {
namespace {

using varnolt::testing::WinTempDir;

// Each case is checked twice: split_absolute must accept only the absolute forms, and long_path
// must give the expected "\\?\" text for those. Forward slashes become backslashes and "." and
// ".." are resolved. For example, in "C:\a\.\b\..\c" the "." is dropped and "b" is cancelled by
// "..", which leaves "\\?\C:\a\c". A UNC path gets the "\\?\UNC\" prefix, and a path that already
// has "\\?\" comes back unchanged.
TEST(Win32Paths, LongFormsAndRefusedForms) {
  struct Case {
    const char* in;
    const wchar_t* long_form;  // nullptr: not an absolute path
  };
  const Case cases[] = {
      {"C:\\a\\b", L"\\\\?\\C:\\a\\b"},
      {"c:/a/b/", L"\\\\?\\c:\\a\\b"},
      {"C:\\a\\.\\b\\..\\c", L"\\\\?\\C:\\a\\c"},
      {"C:\\..\\..\\x", L"\\\\?\\C:\\x"},  // ".." never climbs above the drive root
      {"\\\\srv\\share\\dir\\f", L"\\\\?\\UNC\\srv\\share\\dir\\f"},
      {"//srv/share", L"\\\\?\\UNC\\srv\\share\\"},
      {"\\\\?\\C:\\x\\y", L"\\\\?\\C:\\x\\y"},
      {"C:foo", nullptr},  // drive-relative: depends on the drive's current folder
      {"C:", nullptr},
      {"\\\\srv", nullptr},  // a server without a share
      {"relative\\x", nullptr},
      {"\\rooted-on-current-drive", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto split = win32::split_absolute(c.in);
    // The accepted forms and the nullptr rows must agree, so a form that is refused here also has
    // no long form.
    EXPECT_EQ(split.has_value(), c.long_form != nullptr);
    // long_path is called only for the accepted forms; its result for the refused forms is not
    // checked.
    if (c.long_form) EXPECT_EQ(win32::long_path(c.in), c.long_form);
  }
  // For UNC the root holds both server and share, with a trailing backslash, so the components
  // start below the share.
  auto unc = win32::split_absolute("\\\\srv\\share\\a\\b");
  ASSERT_TRUE(unc);
  EXPECT_EQ(unc->root_text, "\\\\srv\\share\\");
  EXPECT_EQ(unc->component_texts, (std::vector<std::string>{"a", "b"}));
}

// Valid UTF-8 of one to four bytes per character must survive widen and then narrow; the emoji
// needs a surrogate pair in UTF-16. The byte 0xFF is not valid UTF-8, so it comes back as U+FFFD
// (EF BF BD) while the bytes around it are kept.
TEST(Win32Paths, Utf8RoundTripsAndReplacesBrokenBytes) {
  const std::string names[] = {"plain", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "emoji \xF0\x9F\x98\x80"};
  for (const std::string& n : names) EXPECT_EQ(win32::narrow(win32::widen(n)), n);
  EXPECT_EQ(win32::narrow(win32::widen("a\xFF"
                                       "b")),
            "a\xEF\xBF\xBD"
            "b");
  // An unpaired surrogate (legal in an NTFS name) comes out as U+FFFD, never as bad UTF-8.
  const wchar_t lone[] = {L'x', static_cast<wchar_t>(0xD800), L'y'};
  // The length is passed explicitly because the array has no terminating zero.
  EXPECT_EQ(win32::narrow(std::wstring_view(lone, 3)), "x\xEF\xBF\xBDy");
}

// Lists a folder the way the walk does: next() until done, then stat_at for each name right after
// it is returned. The result is keyed by name for lookups. EXPECT is used rather than ASSERT
// because gtest's ASSERT macros cannot return from a function that returns a value, so failures
// are recorded and the loop goes on.
std::map<std::string, EntryStat> list_all(const std::string& folder) {
  Fd dir;
  EXPECT_EQ(open_directory(folder, dir), 0);
  DirectoryReader reader(dir);
  std::map<std::string, EntryStat> out;
  for (;;) {
    const char* name = nullptr;
    size_t len = 0;
    bool done = false;
    EXPECT_EQ(reader.next(name, len, done), 0);
    if (done) break;
    EntryStat st;
    EXPECT_EQ(stat_at(dir, name, st), 0) << name;
    out.emplace(std::string(name, len), st);
  }
  return out;
}

TEST(Win32Listing, NamesTypesSizesAndIdentities) {
  WinTempDir t;
  t.write("a.txt", "hello");
  t.write("caf\xC3\xA9 \xE6\x97\xA5.bin", std::string(5000, 'x'));
  t.mkdir("sub");
  // A second name for a.txt, made through "\\?\" paths. It gives the listing two entries that
  // share one file.
  ASSERT_TRUE(::CreateHardLinkW(varnolt::testing::extended(t.join("b.txt")).c_str(),
                                varnolt::testing::extended(t.join("a.txt")).c_str(), nullptr));
  const auto entries = list_all(t.path());
  ASSERT_EQ(entries.size(), 4u);  // "." and ".." never come out
  const EntryStat& a = entries.at("a.txt");
  const EntryStat& b = entries.at("b.txt");
  EXPECT_EQ(a.type, EntryType::kRegular);
  EXPECT_EQ(a.size_bytes, 5u);
  // Hard links: one volume serial + file id, a link count of 2 on each name.
  EXPECT_EQ(a.link_count, 2u);
  EXPECT_EQ(b.link_count, 2u);
  EXPECT_EQ(a.device, b.device);
  // Both names report the same volume serial and file id, which is how a hard link is recognised.
  EXPECT_EQ(a.inode, b.inode);
  const EntryStat& wide = entries.at("caf\xC3\xA9 \xE6\x97\xA5.bin");
  EXPECT_EQ(wide.size_bytes, 5000u);
  EXPECT_NE(wide.inode, a.inode);
  EXPECT_EQ(entries.at("sub").type, EntryType::kDirectory);
  EXPECT_FALSE(entries.at("sub").mount_root);
  EXPECT_TRUE(a.modified_at_ms.has_value());
  EXPECT_GT(*a.modified_at_ms, 1'600'000'000'000LL);
  // The walk's stat_at right after next() reads the listing record; any other call opens the
  // entry. Both must describe it alike.
  Fd dir;
  ASSERT_EQ(open_directory(t.path(), dir), 0);
  // dir is a fresh handle with no reader on it, so these stat_at calls take the opening path
  // rather than the listing record. Every field compared must match what list_all saw.
  for (const auto& [name, listed] : entries) {
    SCOPED_TRACE(name);
    EntryStat opened;
    ASSERT_EQ(stat_at(dir, std::string(name).c_str(), opened), 0);
    EXPECT_EQ(opened.type, listed.type);
    EXPECT_EQ(opened.size_bytes, listed.size_bytes);
    EXPECT_EQ(opened.device, listed.device);
    EXPECT_EQ(opened.inode, listed.inode);
    EXPECT_EQ(opened.link_count, listed.link_count);
    EXPECT_EQ(opened.modified_at_ms, listed.modified_at_ms);
    EXPECT_EQ(opened.created_at_ms, listed.created_at_ms);
    EXPECT_EQ(opened.mount_root, listed.mount_root);
  }
}

// 50 files are created. After one next(), pending() is 49, so the first batch already held every
// name. reset() with a new handle must then yield all 50 again rather than the remainder.
TEST(Win32Listing, PendingCountsWhatTheBatchStillHolds) {
  WinTempDir t;
  for (int i = 0; i < 50; ++i) t.write("f" + std::to_string(i));
  Fd dir;
  ASSERT_EQ(open_directory(t.path(), dir), 0);
  DirectoryReader reader(dir);
  const char* name = nullptr;
  size_t len = 0;
  bool done = false;
  ASSERT_EQ(reader.next(name, len, done), 0);
  EXPECT_EQ(reader.pending(), 49u);
  // A reader reused for another folder starts over.
  Fd again;
  ASSERT_EQ(open_directory(t.path(), again), 0);
  reader.reset(again);
  size_t seen = 0;
  while (reader.next(name, len, done) == 0 && !done) ++seen;
  EXPECT_EQ(seen, 50u);
}

// An entry is hidden when HIDDEN or SYSTEM is set, and not when only READONLY or NORMAL is set.
// Both the listing and stat_path must agree on this.
TEST(Win32Listing, HiddenAndSystemAttributesMarkHidden) {
  WinTempDir t;
  struct Case {
    const char* name;
    DWORD attributes;
    bool hidden;
  };
  const Case cases[] = {
      {"plain.txt", FILE_ATTRIBUTE_NORMAL, false},
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN, true},
      {"system.txt", FILE_ATTRIBUTE_SYSTEM, true},
      {"both.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
      {"readonly.txt", FILE_ATTRIBUTE_READONLY, false},
  };
  for (const Case& c : cases) {
    t.write(c.name, "x");
    // SetFileAttributesW replaces the whole set, so NORMAL leaves no other attribute on plain.txt.
    ASSERT_TRUE(::SetFileAttributesW(varnolt::testing::extended(t.join(c.name)).c_str(), c.attributes));
  }
  const auto entries = list_all(t.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entries.at(c.name).hidden, c.hidden);
    EntryStat by_path;
    ASSERT_EQ(stat_path(t.join(c.name), by_path), 0);
    EXPECT_EQ(by_path.hidden, c.hidden);
  }
}

TEST(Win32Listing, PathsPastTwoHundredSixtyCharacters) {
  WinTempDir t;
  std::string deep = t.path();
  const std::string segment(60, 'd');
  // Each level adds 62 characters ("\\", 60 letters and a digit), so six levels add 372 characters
  // to the temp path.
  for (int i = 0; i < 6; ++i) deep += "\\" + segment + std::to_string(i);
  ASSERT_GT(deep.size(), 400u);
  ASSERT_TRUE(make_dirs(deep).ok());
  ASSERT_TRUE(write_file(deep + "\\leaf.txt", "deep").ok());
  Fd dir;
  ASSERT_EQ(open_directory(deep, dir), 0);
  EntryStat st;
  ASSERT_EQ(stat_at(dir, "leaf.txt", st), 0);
  EXPECT_EQ(st.size_bytes, 4u);
  auto text = read_file(deep + "\\leaf.txt");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "deep");
  // hold_item splits the path into the parent and the last name. The parent comes back as given,
  // without any "\\?\" prefix.
  auto held = hold_item(deep + "\\leaf.txt");
  ASSERT_TRUE(held.ok()) << held.error().message;
  EXPECT_EQ(held->name, "leaf.txt");
  EXPECT_EQ(held->parent_path, deep);
}

// A missing folder, a path through a missing folder, a file, and a path below a file all report
// not-found. A drive-relative path fails, and the Fd is left invalid.
TEST(Win32Listing, OpenRefusesFilesAndMissingFoldersWithTheirErrors) {
  WinTempDir t;
  const std::string file = t.write("f.txt", "x");
  Fd dir;
  EXPECT_TRUE(is_not_found_error(open_directory(t.join("missing"), dir)));
  EXPECT_TRUE(is_not_found_error(open_directory(t.join("missing\\deeper"), dir)));
  EXPECT_TRUE(is_not_found_error(open_directory(file, dir)));
  EXPECT_TRUE(is_not_found_error(open_directory(file + "\\below", dir)));
  EXPECT_NE(open_directory("C:relative", dir), 0);
  EXPECT_FALSE(dir.valid());
  // Windows error codes are passed here; each is mapped to an ErrorKind.
  EXPECT_EQ(error_from_errno(ERROR_FILE_NOT_FOUND, "p").kind, ErrorKind::kNotFound);
  EXPECT_EQ(error_from_errno(ERROR_ACCESS_DENIED, "p").kind, ErrorKind::kAccessDenied);
  EXPECT_EQ(error_from_errno(link_refusal_error(), "p").kind, ErrorKind::kLinkLoop);
  EXPECT_FALSE(error_message(ERROR_ACCESS_DENIED).empty());
}

// A fully readable path returns 0, with forward slashes accepted. When a component is missing,
// offending names the path only up to that component ("a\missing"), not the whole input.
TEST(Win32Listing, FindLinkOnPathNamesTheFirstUnreadableComponent) {
  WinTempDir t;
  t.write("a\\b\\c.txt", "x");
  std::string offending;
  EXPECT_EQ(find_link_on_path(t.join("a\\b\\c.txt"), offending), 0);
  EXPECT_EQ(find_link_on_path(t.path() + "/a/b", offending), 0);
  const int err = find_link_on_path(t.join("a\\missing\\c.txt"), offending);
  EXPECT_TRUE(is_not_found_error(err));
  EXPECT_EQ(offending, t.join("a\\missing"));
  EXPECT_NE(find_link_on_path("C:relative", offending), 0);
}

TEST(Win32Listing, CanonicalPathDropsTheLongPrefix) {
  WinTempDir t;
  t.mkdir("Sub");
  // The folder was created as "Sub" and is asked for as "sub". The canonical form must return the
  // case stored on disk.
  auto c = canonical_path(t.join("sub"));  // the stored case comes back
  ASSERT_TRUE(c);
  // rfind from position 0 tests for the prefix only.
  EXPECT_EQ(c->rfind("\\\\?\\", 0), std::string::npos);
  EXPECT_EQ(c->substr(c->size() - 4), "\\Sub");
}

}  // namespace
}  // namespace varnolt::platform
