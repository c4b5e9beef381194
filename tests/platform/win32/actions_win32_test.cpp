// The Windows cleanup actions: rename without replacing, permanent removal, the Recycle
// Bin move, reading files for hashing, and reparse points never followed.
#include <algorithm>
#include <cstring>

#include "platform/file_info.h"
#include "platform/file_ops.h"
#include "platform/file_read.h"
#include "platform/no_follow.h"
#include "platform/platform.h"
#include "platform/remove.h"
#include "platform/trash.h"
#include "platform/volumes.h"
#include "platform/win32/native.h"
#include "win32_fixture.h"

namespace varnolt::platform {
namespace {

using varnolt::testing::extended;
using varnolt::testing::WinTempDir;

// The path goes through extended() before the attribute query. Any failure of that query, not only
// a missing file, reads as absent.
bool exists(const std::string& path) { return ::GetFileAttributesW(extended(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// What a scan without identity fields expects: the kind only.
ExpectedItem kind_only(EntryType type) {
  // Only the type is set; device, inode, size and time keep their defaults.
  ExpectedItem e;
  e.type = type;
  return e;
}
// These are shared by every test whose checks need the entry kind alone.
const ExpectedItem kFolderItem = kind_only(EntryType::kDirectory);
const ExpectedItem kFileItem = kind_only(EntryType::kRegular);

// The three case spellings of an existing sibling are each refused, so the name clash test ignores
// case. A fresh hold is taken each time, and afterwards both files still hold their original text.
TEST(Win32Rename, NeverReplacesASiblingWhateverItsCase) {
  WinTempDir t;
  t.write("old.txt", "old");
  t.write("Taken.txt", "keep me");
  const char* taken[] = {"Taken.txt", "taken.txt", "TAKEN.TXT"};
  for (const char* name : taken) {
    SCOPED_TRACE(name);
    auto item = hold_item(t.join("old.txt"));
    ASSERT_TRUE(item.ok());
    Status s = rename_entry(*item, name, kFileItem);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "A sibling with that name already exists");
  }
  EXPECT_EQ(*read_file(t.join("Taken.txt")), "keep me");
  EXPECT_EQ(*read_file(t.join("old.txt")), "old");

  auto item = hold_item(t.join("old.txt"));
  ASSERT_TRUE(item.ok());
  // A UTF-8 name with an accented letter succeeds, and the held item is then reused. The empty
  // name, dot, dot-dot and any name with either slash each get the same sentence.
  ASSERT_TRUE(rename_entry(*item, "new name \xC3\xA9.txt", kFileItem).ok());
  EXPECT_FALSE(exists(t.join("old.txt")));
  EXPECT_EQ(*read_file(t.join("new name \xC3\xA9.txt")), "old");
  for (const char* bad : {"", ".", "..", "a\\b", "a/b"}) {
    EXPECT_EQ(rename_entry(*item, bad, kFileItem).error().message, "A rename stays inside its folder.") << bad;
  }
}

// A read-only, hidden file deep in the tree must not stop the recursive removal, and the sibling
// beside the tree stays. Afterwards the still-held item answers "gone" through held_exists rather
// than an error.
TEST(Win32Remove, RemovesATreeWithReadOnlyAndHiddenEntries) {
  WinTempDir t;
  t.write("tree\\a.txt", "a");
  t.write("tree\\deep\\deeper\\b.txt", "b");
  t.mkdir("tree\\empty");
  const std::string ro = t.write("tree\\deep\\readonly.txt", "r");
  ASSERT_TRUE(::SetFileAttributesW(extended(ro).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  t.write("sibling.txt", "stays");
  auto item = hold_item(t.join("tree"));
  ASSERT_TRUE(item.ok());
  Status s = remove_permanently(*item, kFolderItem);
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_FALSE(exists(t.join("tree")));
  EXPECT_TRUE(exists(t.join("sibling.txt")));
  auto gone = held_exists(*item);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(*gone);
}

// Names the ordinary Win32 path rules rewrite: a trailing dot or space is dropped and a
// reserved device name means the device. Through long paths and relative opens each one is
// exactly the file it names, so acting on "dup." never reaches "dup".
TEST(Win32Remove, LookAlikeAndReservedNamesReachOnlyTheirOwnFile) {
  WinTempDir t;
  const char* names[] = {"dup", "dup.", "dup ", "nul", "CON.txt"};
  for (const char* n : names) {
    // CREATE_NEW fails when the name already resolves to an existing file. Five successful
    // creations therefore show that "dup", "dup." and "dup " are distinct entries. Each file holds
    // its own name as its content.
    HANDLE h = ::CreateFileW(extended(t.join(n)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << n;
    DWORD wrote = 0;
    ::WriteFile(h, n, static_cast<DWORD>(std::strlen(n)), &wrote, nullptr);
    ::CloseHandle(h);
  }
  for (const char* n : names) {
    SCOPED_TRACE(n);
    auto f = ReadableFile::open(t.join(n));
    ASSERT_TRUE(f.ok()) << f.error().message;
    std::string buf(16, '\0');
    // The buffer is cut to the returned count. Reading back the name proves that the open reached
    // that exact file.
    buf.resize(*f->read_at(0, buf.data(), buf.size()));
    EXPECT_EQ(buf, n);
  }
  // After removing "dup.", the sorted listing (byte order puts "CON.txt" before the lower-case
  // names, and "dup" before "dup ") must still hold the other four.
  auto item = hold_item(t.join("dup."));
  ASSERT_TRUE(item.ok());
  ASSERT_TRUE(remove_permanently(*item, kFileItem).ok());
  auto left = list_names(t.path());
  ASSERT_TRUE(left.ok());
  std::sort(left->begin(), left->end());
  EXPECT_EQ(*left, (std::vector<std::string>{"CON.txt", "dup", "dup ", "nul"}));
  auto space = hold_item(t.join("dup "));
  ASSERT_TRUE(space.ok());
  // Renaming "dup " to "dup" clashes with the existing "dup" rather than reaching it.
  EXPECT_EQ(rename_entry(*space, "dup", kFileItem).error().message, "A sibling with that name already exists");
}

// The handle that would delete or rename is compared with what the scan saw: another
// object of the same kind (other file id, other size or time) is refused and kept.
TEST(Win32Remove, RefusesAnotherObjectThanTheScanSaw) {
  WinTempDir t;
  t.write("a.txt", "12345");
  // The record is built from a real stat of the file: its device, inode and modification time as
  // seen, and size 5 for "12345".
  EntryStat seen;
  ASSERT_EQ(stat_path(t.join("a.txt"), seen), 0);
  ExpectedItem recorded = kFileItem;
  recorded.device = seen.device;
  recorded.inode = seen.inode;
  recorded.size_bytes = 5;
  recorded.modified_at_ms = seen.modified_at_ms;
  const std::string changed = "This item changed immediately before deletion; it was refused.";
  // Copies the record and applies one edit. Each entry of others therefore differs in exactly one
  // field: inode plus 1, size 6, or time plus 1000 ms.
  auto with = [&](auto edit) {
    ExpectedItem e = recorded;
    edit(e);
    return e;
  };
  const ExpectedItem others[] = {
      with([](ExpectedItem& e) { e.inode += 1; }),
      with([](ExpectedItem& e) { e.size_bytes = 6; }),
      with([](ExpectedItem& e) { e.modified_at_ms = *e.modified_at_ms + 1000; }),
  };
  // Each mismatch is refused by all three actions. Removal and trash share one sentence while
  // rename has its own, and the file's content stays "12345".
  for (const ExpectedItem& other : others) {
    auto item = hold_item(t.join("a.txt"));
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(remove_permanently(*item, other).error().message, changed);
    EXPECT_EQ(move_to_trash(*item, other).error().message, changed);
    EXPECT_EQ(rename_entry(*item, "b.txt", other).error().message, "Item changed since the scan; rescan first.");
    EXPECT_EQ(*read_file(t.join("a.txt")), "12345");
  }
  // The unedited record passes, so the refusals above come from the edited field alone.
  auto item = hold_item(t.join("a.txt"));
  ASSERT_TRUE(item.ok());
  ASSERT_TRUE(rename_entry(*item, "b.txt", recorded).ok());
  EXPECT_EQ(*read_file(t.join("b.txt")), "12345");
}

TEST(Win32Remove, RefusesAnItemOfAnotherKindAndRemovesAFile) {
  WinTempDir t;
  t.write("file.txt", "x");
  t.mkdir("folder");
  struct Case {
    const char* name;
    ExpectedItem expected;
    bool removed;
  };
  // The mismatched kinds run first, so both entries still exist when the matching removals follow.
  // A refused entry must still be present afterwards.
  const Case cases[] = {
      {"file.txt", kFolderItem, false},
      {"folder", kFileItem, false},
      {"file.txt", kFileItem, true},
      {"folder", kFolderItem, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = hold_item(t.join(c.name));
    ASSERT_TRUE(item.ok());
    Status s = remove_permanently(*item, c.expected);
    EXPECT_EQ(s.ok(), c.removed);
    if (!c.removed) {
      EXPECT_EQ(s.error().message, "This item changed type immediately before deletion; it was refused.");
    }
    EXPECT_EQ(exists(t.join(c.name)), !c.removed);
  }
}

// Junctions: recorded as folders that are never entered, refused on the way to an item,
// removed as links without touching what they point at.
TEST(Win32Reparse, JunctionsAreRecordedNeverFollowedAndRemovedAsLinks) {
  WinTempDir t;
  const std::string outside = t.write("outside\\precious.txt", "keep");
  const std::string link = t.mkdir("tree\\junction");
  t.write("tree\\own.txt", "x");
  // The test is skipped rather than failed where no junction can be made.
  if (!varnolt::testing::make_junction(link, t.join("outside"))) {
    GTEST_SKIP() << "this file system refuses reparse points (Wine does): see docs/decisions.md";
  }
  EntryStat st;
  ASSERT_EQ(stat_path(link, st), 0);
  EXPECT_EQ(st.type, EntryType::kDirectory);
  EXPECT_TRUE(st.mount_root);  // recorded, never entered by the walker
  EXPECT_EQ(st.reparse_tag, static_cast<uint32_t>(IO_REPARSE_TAG_MOUNT_POINT));
  Fd dir;
  // Opening the junction as a folder is refused as a link.
  EXPECT_TRUE(is_link_refusal_error(open_directory(link, dir)));
  // Holding a path through the junction fails as kLinkLoop, and the message is the junction
  // itself, not the full path. ReadableFile::open names the same component after
  // kLinkRefusalPrefix.
  auto through = hold_item(link + "\\precious.txt");
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.error().kind, ErrorKind::kLinkLoop);
  EXPECT_EQ(through.error().message, link);
  auto read = ReadableFile::open(link + "\\precious.txt");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, std::string(kLinkRefusalPrefix) + link);

  // The junction itself can be held, but removing it as a folder is refused. Removing its parent
  // tree succeeds while the file outside keeps "keep", so the tree removal drops the junction
  // without entering it.
  auto junction_item = hold_item(link);
  ASSERT_TRUE(junction_item.ok());
  EXPECT_EQ(remove_permanently(*junction_item, kFolderItem).error().message,
            "This item became a link or reparse point; deletion was refused.");

  auto tree = hold_item(t.join("tree"));
  ASSERT_TRUE(tree.ok());
  Status s = remove_permanently(*tree, kFolderItem);
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_FALSE(exists(t.join("tree")));
  EXPECT_EQ(*read_file(outside), "keep");
}

TEST(Win32Reparse, FolderSymlinksAreLinksNeverFollowed) {
  WinTempDir t;
  t.write("target\\inside.txt", "x");
  const std::string link = t.join("link");
  if (!varnolt::testing::make_folder_symlink(link, t.join("target"))) {
    GTEST_SKIP() << "symbolic links cannot be created here (no privilege, or Wine): see docs/decisions.md";
  }
  EntryStat st;
  ASSERT_EQ(stat_path(link, st), 0);
  // Unlike a junction, a folder symlink is reported as kSymlink both by stat_path and by
  // stat_no_follow.
  EXPECT_EQ(st.type, EntryType::kSymlink);
  auto meta = stat_no_follow(link);
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(meta->type, FileMeta::Type::kSymlink);
  Fd dir;
  EXPECT_TRUE(is_link_refusal_error(open_directory(link, dir)));
  auto item = hold_item(link);
  ASSERT_TRUE(item.ok());
  // Removing the link is refused, and the target's file stays.
  EXPECT_EQ(remove_permanently(*item, kFolderItem).error().message,
            "This item became a link or reparse point; deletion was refused.");
  EXPECT_TRUE(exists(t.join("target\\inside.txt")));
}

// What each reparse point is to the walker and the cleanup: the table holds for tags Wine
// cannot create (cloud placeholders, deduplicated files, volume mount points).
TEST(Win32Reparse, ClassificationOfAttributesAndTags) {
  // classify takes only attributes and a tag, so tags that cannot be created on this machine are
  // checked directly.
  constexpr DWORD kDir = FILE_ATTRIBUTE_DIRECTORY, kRep = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr DWORD kCloudFile = 0x9000001A, kDedup = 0x80000013, kAppExecLink = 0x8000001B;
  struct Case {
    const char* what;
    DWORD attributes;
    DWORD tag;
    EntryType type;
    bool mount_root;
  };
  // In this table, a symlink tag yields kSymlink whether or not the directory bit is set. A
  // mount-point or cloud tag on a folder gives a directory marked mount_root. The cloud, dedup and
  // alias tags on files stay regular, and the last tag gives kSymlink.
  const Case cases[] = {
      {"plain file", FILE_ATTRIBUTE_ARCHIVE, 0, EntryType::kRegular, false},
      {"plain folder", kDir, 0, EntryType::kDirectory, false},
      {"file symlink", kRep, IO_REPARSE_TAG_SYMLINK, EntryType::kSymlink, false},
      {"folder symlink", kDir | kRep, IO_REPARSE_TAG_SYMLINK, EntryType::kSymlink, false},
      {"junction or volume mount point", kDir | kRep, IO_REPARSE_TAG_MOUNT_POINT, EntryType::kDirectory, true},
      {"cloud folder", kDir | kRep, kCloudFile, EntryType::kDirectory, true},
      {"cloud placeholder file", kRep | FILE_ATTRIBUTE_OFFLINE, kCloudFile, EntryType::kRegular, false},
      {"deduplicated file", kRep, kDedup, EntryType::kRegular, false},
      {"app execution alias", kRep, kAppExecLink, EntryType::kRegular, false},
      {"name-surrogate file of another kind", kRep, 0xA0000099, EntryType::kSymlink, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const win32::Classified got = win32::classify(c.attributes, c.tag);
    EXPECT_EQ(got.type, c.type);
    EXPECT_EQ(got.mount_root, c.mount_root);
  }
}

TEST(Win32Read, ReadsPlainFilesAndRefusesFolders) {
  WinTempDir t;
  std::string content(100000, '\0');
  // Byte i is i*7 cut to a char, so data at different offsets differs and a misplaced read would
  // show.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const std::string path = t.write("data.bin", content);
  auto f = ReadableFile::open(path);
  ASSERT_TRUE(f.ok()) << f.error().message;
  EXPECT_EQ(f->opened_meta().size_bytes, content.size());
  EXPECT_EQ(f->opened_meta().type, FileMeta::Type::kRegular);
  std::string buf(70000, '\0');
  // Reading 70000 bytes at 50000 of a 100000-byte file returns only the 50000 that remain. A read
  // starting exactly at the end returns 0, not an error.
  auto n = f->read_at(50000, buf.data(), buf.size());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 50000u);  // the file ends first
  EXPECT_EQ(buf.substr(0, 50000), content.substr(50000));
  EXPECT_EQ(*f->read_at(content.size(), buf.data(), 10), 0u);

  t.mkdir("folder");
  // A folder is refused with kSpecialFileRefusal. A missing file reports kNotFound and still
  // yields a non-empty failure sentence.
  auto d = ReadableFile::open(t.join("folder"));
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message, kSpecialFileRefusal);
  auto missing = ReadableFile::open(t.join("missing.bin"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kNotFound);
  EXPECT_FALSE(failure_sentence(missing.error(), t.join("missing.bin")).empty());
}

TEST(Win32Read, EntryInfoAndExistenceThroughTheHeldParent) {
  WinTempDir t;
  const std::string file = t.write("f.txt", "x");
  auto info = entry_info(file);
  ASSERT_TRUE(info.ok());
  EXPECT_FALSE(info->is_dir);
  EXPECT_FALSE(info->mount_point);
  // A drive root counts as both a folder and a mount point.
  auto root = entry_info("C:\\");
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE(root->is_dir);
  EXPECT_TRUE(root->mount_point);
  EXPECT_TRUE(*entry_exists(file));
  EXPECT_FALSE(*entry_exists(t.join("nope.txt")));
  // A missing parent folder also answers false rather than an error, since the result is
  // dereferenced directly.
  EXPECT_FALSE(*entry_exists(t.join("nope\\deeper.txt")));
  auto names = list_names(t.path());
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, std::vector<std::string>{"f.txt"});
  EXPECT_TRUE(check_folder_writable(t.path()).ok());
  EXPECT_EQ(filesystem_type(file), "NTFS");
}

TEST(Win32Read, WritableFollowsTheReadOnlyAttributeAndAccessTimeIsKnown) {
  WinTempDir t;
  struct Case {
    const char* name;
    DWORD attributes;
    bool folder;
    bool writable;
  };
  const Case cases[] = {
      {"plain.txt", FILE_ATTRIBUTE_NORMAL, false, true},
      {"readonly.txt", FILE_ATTRIBUTE_READONLY, false, false},
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN, false, true},
      // On a folder the read-only attribute is a shell customisation flag, not a refusal.
      {"readonly folder", FILE_ATTRIBUTE_READONLY, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder case adds FILE_ATTRIBUTE_DIRECTORY to the attributes it passes.
    const std::string path = c.folder ? t.mkdir(c.name) : t.write(c.name, "x");
    ASSERT_TRUE(::SetFileAttributesW(extended(path).c_str(), c.attributes | (c.folder ? FILE_ATTRIBUTE_DIRECTORY : 0)));
    auto item = hold_item(path);
    ASSERT_TRUE(item.ok());
    auto w = writable(*item);
    ASSERT_TRUE(w.ok());
    // Only the read-only attribute on a file makes it unwritable; hidden does not. On a folder,
    // read-only is ignored.
    EXPECT_EQ(*w, c.writable);
    auto at = access_time(*item);
    ASSERT_TRUE(at.ok());
    ASSERT_TRUE(at->has_value());
    EXPECT_GT(**at, 1'600'000'000'000LL);
  }
}

TEST(Win32Read, OneLevelListingAndTreeSizeStayOnTheirVolume) {
  WinTempDir t;
  t.write("top.bin", std::string(100, 'a'));
  t.write("sub\\inner.bin", std::string(20, 'b'));
  t.write("sub\\deeper\\more.bin", std::string(3, 'c'));
  // Only one level is listed: top.bin and sub, not the files inside sub.
  auto listed = list_folder(t.path());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  for (const ListedEntry& e : *listed) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.is_dir, e.name == "sub");
    EXPECT_FALSE(e.is_symlink);
    if (!e.is_dir) EXPECT_EQ(e.size_bytes, 100u);
  }
  auto total = tree_size(t.path(), 1000);
  ASSERT_TRUE(total.ok());
  // 100 + 20 + 3 = 123, summed across all three levels.
  EXPECT_EQ(*total, 123u);
  EXPECT_EQ(list_folder(t.join("missing")).error().kind, ErrorKind::kNotFound);
}

TEST(Win32RecycleBin, MovesAFileAndAFolderIntoTheBin) {
  WinTempDir t;
  const std::string file = t.write("to-recycle.txt", "recoverable");
  t.write("folder\\inner.txt", "inner");
  const std::string root = "C:\\";
  // Bin usage is queried for C:\, so the fixture folder must live on that drive.
  ASSERT_EQ(t.path().substr(0, 3), root) << "the fixture folder must be on C:";
  auto can = can_trash(file);
  ASSERT_TRUE(can.ok());
  EXPECT_TRUE(*can);
  auto before = recycle_bin_usage(root);
  ASSERT_TRUE(before.ok()) << before.error().message;

  auto item = hold_item(file);
  ASSERT_TRUE(item.ok());
  // A kind mismatch is refused first, and the same held item is then trashed with the right kind.
  EXPECT_EQ(move_to_trash(*item, kFolderItem).error().message,
            "This item changed type immediately before deletion; it was refused.");
  Status s = move_to_trash(*item, kFileItem);
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_FALSE(exists(file));
  auto folder = hold_item(t.join("folder"));
  ASSERT_TRUE(folder.ok());
  s = move_to_trash(*folder, kFolderItem);
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_FALSE(exists(t.join("folder")));

  auto after = recycle_bin_usage(root);
  ASSERT_TRUE(after.ok());
  // Both checks use at-least comparisons, so other activity in the bin cannot fail them. The size
  // must grow by at least the 11 bytes of "recoverable".
  EXPECT_GE(after->item_count, before->item_count + 2);
  EXPECT_GE(after->size_bytes, before->size_bytes + std::string("recoverable").size());
}

}  // namespace
}  // namespace varnolt::platform
