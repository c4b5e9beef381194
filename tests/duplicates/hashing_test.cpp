// The duplicate search on real temp trees: stages, hard links, files that change between
// or during stages (injected through the progress callback, which runs between steps),
// unreadable files as an unprivileged user, refusals, filters and cancellation.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "duplicates/duplicates.h"
#include "support/store_unprivileged.h"
#include "support/temp_dir.h"
#include "tree_index.h"

namespace varnolt::duplicates {
namespace {

using testing::index_of;
using testing::pattern;
using testing::TempDir;

SearchFilters filters(uint64_t min_bytes = 1024) {
  SearchFilters f;
  f.min_bytes = min_bytes;
  return f;
}

DuplicateReport search(const scanner::ScanIndex& index, const SearchFilters& f, const SearchControl& control = {},
                       bool* cancelled = nullptr) {
  DuplicateReport r;
  bool c = run_search(index, f, control, r);
  if (cancelled) *cancelled = c;
  return r;
}

std::vector<std::string> copy_paths(const DuplicateGroup& g) {
  std::vector<std::string> out;
  for (const auto& c : g.copies) out.push_back(c.path);
  return out;
}

std::string describe_errors(const DuplicateReport& r) {
  std::ostringstream s;
  for (const auto& e : r.errors) s << e.path << " [" << entry_kind_text(e.kind) << "] " << e.message << "\n";
  return s.str();
}

std::string write_with_byte(const TempDir& t, const std::string& rel, std::string content, size_t at) {
  content[at] = static_cast<char>(content[at] ^ 0x5a);
  return t.write(rel, content);
}

TEST(DuplicateSearch, FindsGroupsSplitsNearDuplicatesAndCountsHardLinksOnce) {
  TempDir t;
  const std::string trio = pattern(300000, 1);
  std::string c = t.write("c.bin", trio);
  std::string ax = t.write("a/x.bin", trio);
  std::string bx = t.write("b/x.bin", trio);
  ASSERT_EQ(::link(ax.c_str(), (t.path() + "/a/z-link.bin").c_str()), 0);
  const std::string mid = pattern(204800, 2);  // differs at 100000: same first and last 64 KiB
  t.write("mid1.bin", mid);
  write_with_byte(t, "mid2.bin", mid, 100000);
  const std::string end = pattern(150000, 3);  // differs in its last byte
  t.write("end1.bin", end);
  write_with_byte(t, "end2.bin", end, 149999);
  t.write("s/small1.txt", pattern(2000, 4));
  t.write("s/small2.txt", pattern(2000, 4));
  t.write("tiny1", "0123456789");  // below the default 1024 bytes
  t.write("tiny2", "0123456789");
  for (const auto& e : std::filesystem::recursive_directory_iterator(t.path())) {
    if (e.is_regular_file()) testing::set_mtime(e.path().string(), 1700000000);
  }

  auto index = index_of(t.path());
  bool cancelled = true;
  DuplicateReport r = search(index, filters(), {}, &cancelled);

  EXPECT_FALSE(cancelled);
  EXPECT_TRUE(r.errors.empty()) << describe_errors(r);
  EXPECT_EQ(final_status(r, false), ReportStatus::kComplete);
  EXPECT_EQ(r.candidate_groups, 4u);  // 300000 (with the link), 204800, 150000, 2000
  EXPECT_EQ(r.files_hashed, 9u);      // the hard link is not hashed again
  // Stage 2: 128 KiB for each large file, all of each small one; stage 3: whole files of
  // the subgroups that agree on both ends.
  uint64_t partial = 3 * 131072 + 2 * 131072 + 2 * 131072 + 2 * 2000;
  uint64_t full = 3 * 300000 + 2 * 204800 + 2 * 2000;
  EXPECT_EQ(r.hashed_bytes, partial + full);
  ASSERT_EQ(r.groups.size(), 2u);
  const auto& g = r.groups[0];
  EXPECT_EQ(g.size_bytes, 300000u);
  EXPECT_EQ(g.reclaimable_bytes, 600000u);
  EXPECT_EQ(g.hash.size(), 64u);
  EXPECT_EQ(g.group_id, "grp-300000-" + g.hash);
  // Same times: the shallowest path first, then path bytes.
  EXPECT_EQ(copy_paths(g), (std::vector<std::string>{c, ax, bx}));
  EXPECT_TRUE(g.copies[0].is_suggested_original);
  EXPECT_FALSE(g.copies[1].is_suggested_original);
  EXPECT_EQ(g.copies[1].name, "x.bin");
  EXPECT_EQ(g.copies[1].modified_at_ms, std::optional<int64_t>(1700000000000));
  EXPECT_EQ(r.groups[1].size_bytes, 2000u);
  EXPECT_EQ(r.total_groups, 2u);
  EXPECT_EQ(r.total_copies, 5u);
  EXPECT_EQ(r.total_reclaimable_bytes, 602000u);
}

// Stage 2 runs ahead on reader threads: with far more files than the read-ahead window,
// errors, counters, the hard-link rule, the 4 KiB pre-filter and groups must still come
// out in visit order. Sizes straddle 4096, so most groups are pre-filtered (a group with
// a hard link never is).
TEST(DuplicateSearch, ReadAheadKeepsTheSequentialReport) {
  TempDir t;
  constexpr int kGroups = 2100;  // 4200+ files: more than the 4096-file window
  struct Expect {
    std::vector<std::string> errors;  // in visit order: larger size first
    uint64_t files_hashed = 0, hashed_bytes = 0, groups = 0;
  } want;
  std::vector<std::string> vanish;
  for (int i = kGroups - 1; i >= 0; --i) {  // visit order: size 3800 + i, largest first
    size_t size = 3800 + i;
    std::string stem = "g" + std::to_string(10000 + i);  // a before b before c in path order
    std::string a = t.write(stem + "a.bin", pattern(size, i));
    std::string b = t.write(stem + "b.bin", pattern(size, i % 3 == 1 ? i + 5000 : i));
    bool gone = i % 50 == 7;
    bool linked = i % 40 == 3;
    bool prefiltered = size > 4096 && !linked;
    if (linked) {
      ASSERT_EQ(::link(a.c_str(), (t.path() + "/" + stem + "c.bin").c_str()), 0);
    }
    if (gone) {
      vanish.push_back(a);
      want.errors.push_back(a);
    }
    uint64_t hashed = gone ? 1 : 2;  // a further hard link (c.bin) is never hashed
    if (prefiltered && (gone || i % 3 == 1)) {
      want.hashed_bytes += hashed * 4096;  // first 4 KiB match no other file: set aside
    } else {
      want.files_hashed += hashed;
      want.hashed_bytes += hashed * size;
    }
    if (!gone && i % 3 != 1) {
      want.hashed_bytes += 2 * size;  // equal partial digests: full hashes of both
      ++want.groups;
    }
  }
  auto index = index_of(t.path());
  for (const auto& p : vanish) ASSERT_EQ(::unlink(p.c_str()), 0);

  DuplicateReport r = search(index, filters());
  std::vector<std::string> errors;
  for (const auto& e : r.errors) {
    EXPECT_EQ(e.kind, EntryKind::kNotFound) << e.path;
    errors.push_back(e.path);
  }
  EXPECT_EQ(errors, want.errors);
  EXPECT_EQ(r.candidate_groups, static_cast<uint64_t>(kGroups));
  EXPECT_EQ(r.files_hashed, want.files_hashed);
  EXPECT_EQ(r.hashed_bytes, want.hashed_bytes);
  ASSERT_EQ(r.groups.size(), want.groups);
  for (size_t k = 1; k < r.groups.size(); ++k) {
    EXPECT_GT(r.groups[k - 1].size_bytes, r.groups[k].size_bytes);
  }
  for (const auto& g : r.groups) {
    ASSERT_EQ(g.copies.size(), 2u) << g.group_id;
    EXPECT_EQ(g.copies[1].name.substr(6), "b.bin");  // "g1nnnn" + "b.bin"
  }
}

// A file whose first 4 KiB match no other file of its size is set aside unhashed (its
// 4 KiB still counted as read); one that shares them is hashed and told apart as before.
TEST(DuplicateSearch, PreFilterSetsAsideFilesWhoseFirst4KiBMatchNoOther) {
  TempDir t;
  const std::string data = pattern(10000, 31);
  t.write("a.bin", data);
  t.write("b.bin", data);
  write_with_byte(t, "c.bin", data, 100);   // differs inside the first 4 KiB
  write_with_byte(t, "d.bin", data, 5000);  // differs after them
  DuplicateReport r = search(index_of(t.path()), filters());
  EXPECT_TRUE(r.errors.empty()) << describe_errors(r);
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(copy_paths(r.groups[0]), (std::vector<std::string>{t.path() + "/a.bin", t.path() + "/b.bin"}));
  EXPECT_EQ(r.files_hashed, 3u);                              // a, b, d
  EXPECT_EQ(r.hashed_bytes, 4096u + 3 * 10000u + 2 * 10000u);  // c's prefix, partials, full a and b
}

TEST(DuplicateSearch, SuggestsTheOldestCopyFirst) {
  TempDir t;
  const std::string data = pattern(5000, 7);
  std::string shallow = t.write("a.bin", data);
  std::string deep = t.write("x/y/a.bin", data);
  std::string other = t.write("b.bin", data);
  testing::set_mtime(shallow, 1700000500);
  testing::set_mtime(deep, 1700000000);
  testing::set_mtime(other, 1700000500);
  DuplicateReport r = search(index_of(t.path()), filters());
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(copy_paths(r.groups[0]), (std::vector<std::string>{deep, shallow, other}));
}

// Runs a search whose progress callback calls `inject` on the n-th offer of `phase`.
DuplicateReport search_with_fault(const scanner::ScanIndex& index, SearchPhase phase, int nth,
                                  const std::function<void()>& inject) {
  int seen = 0;
  SearchControl control;
  control.progress = [&](SearchPhase p, const SearchCounters&) {
    if (p == phase && ++seen == nth) inject();
  };
  return search(index, filters(), control);
}

TEST(DuplicateSearch, DropsFilesThatChangeBetweenAndAfterStages) {
  struct Case {
    const char* name;
    SearchPhase phase;
    int nth;
    int edit;  // 0 append, 1 same size different bytes with the old time, 2 touch
    EntryKind kind;
    const char* message;
  };
  const Case cases[] = {
      // Between scan and stage 2 (the first "grouping" offer comes before any read).
      {"grown since scan", SearchPhase::kGrouping, 1, 0, EntryKind::kIo, "File size changed since the scan."},
      // After stage 2 of all three files, before stage 3.
      {"grown between partial and full hash", SearchPhase::kPartialHashing, 3, 0, EntryKind::kIo,
       "File size changed since the scan."},
      // After all three full hashes, before the byte check: same size and time, other bytes.
      {"bytes swapped before the byte check", SearchPhase::kHashing, 3, 1, EntryKind::kContentMismatch,
       "The file matched SHA-256 but failed byte-for-byte verification and was omitted."},
      // After the size group was verified, before the final re-check.
      {"touched after hashing", SearchPhase::kHashing, 4, 2, EntryKind::kChanged,
       "The file changed after hashing and was omitted from the report."},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir t;
    const std::string data = pattern(200000, 11);
    t.write("1.bin", data);
    t.write("2.bin", data);
    std::string victim = t.write("3.bin", data);
    for (const char* n : {"/1.bin", "/2.bin", "/3.bin"}) testing::set_mtime(t.path() + n, 1700000000);
    auto index = index_of(t.path());
    DuplicateReport r = search_with_fault(index, tc.phase, tc.nth, [&] {
      if (tc.edit == 0) {
        std::ofstream(victim, std::ios::app) << "more";
      } else if (tc.edit == 1) {
        std::string changed = data;
        changed[150000] ^= 1;
        t.write("3.bin", changed);
        testing::set_mtime(victim, 1700000000);
      } else {
        testing::set_mtime(victim, 1700000999);
      }
    });
    ASSERT_EQ(r.errors.size(), 1u) << describe_errors(r);
    EXPECT_EQ(r.errors[0].path, victim);
    EXPECT_EQ(r.errors[0].kind, tc.kind);
    EXPECT_EQ(r.errors[0].message, tc.message);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].copies.size(), 2u);
    EXPECT_EQ(r.groups[0].reclaimable_bytes, 200000u);
    EXPECT_EQ(final_status(r, false), ReportStatus::kPartial);
  }
}

TEST(DuplicateSearch, AVanishedReferenceDoesNotTakeTheOtherCopiesDown) {
  TempDir t;
  const std::string data = pattern(3000, 5);
  std::string first = t.write("a1.bin", data);
  std::string second = t.write("a2.bin", data);
  std::string third = t.write("a3.bin", data);
  for (const auto& p : {first, second, third}) testing::set_mtime(p, 1700000000);
  auto index = index_of(t.path());
  DuplicateReport r = search_with_fault(index, SearchPhase::kHashing, 3, [&] { ::unlink(first.c_str()); });
  ASSERT_EQ(r.errors.size(), 1u) << describe_errors(r);
  EXPECT_EQ(r.errors[0].path, first);
  EXPECT_EQ(r.errors[0].kind, EntryKind::kNotFound);
  EXPECT_EQ(r.errors[0].message, "No such file or directory");
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(copy_paths(r.groups[0]), (std::vector<std::string>{second, third}));
}

TEST(DuplicateSearch, UnreadableFileIsAnErrorEntryForAnUnprivilegedUser) {
  TempDir t;
  const std::string data = pattern(4000, 9);
  t.write("d/1.bin", data);
  t.write("d/2.bin", data);
  std::string locked = t.write("d/3.bin", data);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  auto index = index_of(t.path());
  std::string out = testing::run_unprivileged([&] {
    DuplicateReport r = search(index, filters());
    std::ostringstream s;
    s << "groups=" << r.groups.size() << " copies=" << r.total_copies << "\n" << describe_errors(r);
    return s.str();
  });
  EXPECT_EQ(out, "groups=1 copies=2\n" + locked + " [access-denied] Permission denied\n");
}

TEST(DuplicateSearch, RefusesLinksInThePathAndSpecialFiles) {
  TempDir t;
  const std::string data = pattern(2048, 3);
  t.write("real/1.bin", data);
  t.write("real/2.bin", data);
  std::string kept = t.write("k.bin", data);
  ASSERT_EQ(::mkfifo((t.path() + "/pipe1").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((t.path() + "/pipe2").c_str(), 0644), 0);
  // Device nodes (as /dev/zero, which would never end) are named as devices, never opened.
  ASSERT_EQ(::mknod((t.path() + "/zero").c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0) << "mknod needs CAP_MKNOD";
  auto index = index_of(t.path());
  // After the scan the folder becomes a link to a copy of itself.
  std::filesystem::rename(t.path() + "/real", t.path() + "/moved");
  std::filesystem::create_directory_symlink(t.path() + "/moved", t.path() + "/real");

  DuplicateReport r = search(index, filters(0));  // 0: the FIFOs and the device (size 0) are candidates
  std::string link_text = "Refusing to follow link or reparse point: " + t.path() + "/real";
  // The 2048-byte group comes first (larger potential gain), then the empty ones.
  const std::string fifo =
      " [special-file] Not a regular file but a FIFO (named pipe); only regular files are compared.\n";
  EXPECT_EQ(describe_errors(r), t.path() + "/real/1.bin [access-denied] " + link_text + "\n" + t.path() +
                                    "/real/2.bin [access-denied] " + link_text + "\n" + t.path() + "/pipe1" + fifo +
                                    t.path() + "/pipe2" + fifo + t.path() +
                                    "/zero [special-file] Not a regular file but a device; only regular files are "
                                    "compared.\n");
  EXPECT_TRUE(r.groups.empty());
  (void)kept;
}

// The scan saw regular files with a size, so stage 2 opens them without looking first:
// whatever was swapped in since must still be refused unread, with the usual sentences.
TEST(DuplicateSearch, RefusesWhatWasSwappedInForARecordedFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string& victim, const std::string& twin)> swap;
    EntryKind kind;
    std::string message;  // "@" stands for the victim's path
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& v, const std::string&) { ASSERT_EQ(::mkfifo(v.c_str(), 0644), 0); },
       EntryKind::kSpecialFile, "Not a regular file but a FIFO (named pipe); only regular files are compared."},
      {"a link to an equal copy",
       [](const std::string& v, const std::string& twin) { std::filesystem::create_symlink(twin, v); },
       EntryKind::kAccessDenied, "Refusing to follow link or reparse point: @"},
      {"nothing", [](const std::string&, const std::string&) {}, EntryKind::kNotFound, "No such file or directory"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir t;
    const std::string data = pattern(9000, 41);
    t.write("1.bin", data);
    std::string twin = t.write("2.bin", data);
    std::string victim = t.write("3.bin", data);
    auto index = index_of(t.path());
    ASSERT_EQ(::unlink(victim.c_str()), 0);
    tc.swap(victim, twin);
    DuplicateReport r = search(index, filters());
    std::string message = tc.message;
    if (auto at = message.find('@'); at != std::string::npos) message.replace(at, 1, victim);
    ASSERT_EQ(r.errors.size(), 1u) << describe_errors(r);
    EXPECT_EQ(r.errors[0].path, victim);
    EXPECT_EQ(r.errors[0].kind, tc.kind);
    EXPECT_EQ(r.errors[0].message, message);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].copies.size(), 2u);
  }
}

// From a cold page cache the readers find their reads waiting for the disk and let more
// readers join; the report must be the one a warm search gives.
TEST(DuplicateSearch, ColdFilesGiveTheWarmReport) {
  TempDir t;
  constexpr int kGroups = 60;
  std::vector<std::string> files;
  for (int i = 0; i < kGroups; ++i) {
    std::string stem = "d" + std::to_string(i % 7) + "/g" + std::to_string(100 + i);
    const std::string data = pattern(5000 + 3001 * i, i);  // 5 000 to 182 059 bytes
    files.push_back(t.write(stem + "a.bin", data));
    files.push_back(t.write(stem + "b.bin", data));
    files.push_back(write_with_byte(t, stem + "c.bin", data, data.size() / 2));  // same size, other bytes
  }
  auto index = index_of(t.path());
  auto drop_cache = [&] {
    for (const auto& f : files) {
      int fd = ::open(f.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::fdatasync(fd), 0);
      ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
      ::close(fd);
    }
  };
  drop_cache();
  DuplicateReport cold = search(index, filters());
  DuplicateReport warm = search(index, filters());
  EXPECT_TRUE(cold.errors.empty()) << describe_errors(cold);
  ASSERT_EQ(cold.groups.size(), static_cast<size_t>(kGroups));
  for (const auto& g : cold.groups) {
    ASSERT_EQ(g.copies.size(), 2u) << g.group_id;
    EXPECT_EQ(g.copies[0].name.substr(4), "a.bin");
    EXPECT_EQ(g.copies[1].name.substr(4), "b.bin");
  }
  EXPECT_EQ(cold.files_hashed, warm.files_hashed);
  EXPECT_EQ(cold.hashed_bytes, warm.hashed_bytes);
  ASSERT_EQ(warm.groups.size(), cold.groups.size());
  for (size_t k = 0; k < cold.groups.size(); ++k) EXPECT_EQ(cold.groups[k].group_id, warm.groups[k].group_id);
}

TEST(DuplicateSearch, FiltersBySizeExtensionExclusionAndCountsHugeFiles) {
  TempDir t;
  const std::string data = pattern(3000, 21);
  t.write("keep/a.JPG", data);
  t.write("keep/b.jpg", data);
  t.write("Skip/c.jpg", data);
  t.write("Skipper/d.jpg", data);
  t.write("e.png", data);
  t.write("f.png", data);
  for (const char* huge : {"h1.bin", "h2.jpg"}) {
    std::string p = t.write(huge);
    ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(kMaxDuplicateFileBytes + 1)), 0);
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(t.path())) {
    if (e.is_regular_file()) testing::set_mtime(e.path().string(), 1700000000);
  }
  auto index = index_of(t.path());

  SearchFilters f = filters();
  f.extensions = {"jpg"};
  ASSERT_TRUE(add_exclusions(f, {t.path() + "/skip/"}).ok());
  DuplicateReport r = search(index, f);
  ASSERT_EQ(r.groups.size(), 1u) << describe_errors(r);
  EXPECT_EQ(copy_paths(r.groups[0]),
            (std::vector<std::string>{t.path() + "/Skipper/d.jpg", t.path() + "/keep/a.JPG", t.path() + "/keep/b.jpg"}));
  EXPECT_EQ(r.skipped_large_files, 1u);  // h2.jpg; h1.bin fails the extension filter
  EXPECT_EQ(r.skipped_large_bytes, kMaxDuplicateFileBytes + 1);
  EXPECT_EQ(final_status(r, false), ReportStatus::kPartial);

  SearchFilters narrow = filters(3001);
  narrow.max_bytes = 5000;
  EXPECT_TRUE(search(index, narrow).groups.empty());
  narrow.min_bytes = 3000;
  narrow.max_bytes = 3000;
  EXPECT_EQ(search(index, narrow).total_copies, 6u);
}

TEST(DuplicateSearch, CancelKeepsGroupsCompletedBeforeIt) {
  TempDir t;
  t.write("big1.bin", pattern(400000, 1));
  t.write("big2.bin", pattern(400000, 1));
  t.write("mid1.bin", pattern(300000, 2));
  t.write("mid2.bin", pattern(300000, 2));
  t.write("small1.bin", pattern(2000, 3));
  t.write("small2.bin", pattern(2000, 3));
  auto index = index_of(t.path());
  bool flag = false;
  SearchControl control;
  control.cancelled = [&] { return flag; };
  control.progress = [&](SearchPhase, const SearchCounters& c) {
    if (c.groups_found == 1) flag = true;
  };
  bool cancelled = false;
  DuplicateReport r = search(index, filters(), control, &cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(r.errors.empty()) << describe_errors(r);
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].size_bytes, 400000u);
  EXPECT_EQ(r.files_hashed, 2u);  // nothing of the next size group was read
  EXPECT_EQ(final_status(r, true), ReportStatus::kCancelled);
}

TEST(DuplicateSearch, CancelDuringFullHashStopsBeforeTheNextRead) {
  TempDir t;
  t.write("a.bin", pattern(3 << 20, 1));
  t.write("b.bin", pattern(3 << 20, 1));
  auto index = index_of(t.path());
  int partial_done = 0;
  int polls = 0;
  SearchControl control;
  // Polls after stage 2: before file a, before its first read, before its second read.
  control.cancelled = [&] { return partial_done == 2 && ++polls >= 3; };
  control.progress = [&](SearchPhase p, const SearchCounters&) {
    if (p == SearchPhase::kPartialHashing) ++partial_done;
  };
  bool cancelled = false;
  DuplicateReport r = search(index, filters(), control, &cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(r.groups.empty());
  EXPECT_TRUE(r.errors.empty()) << describe_errors(r);
  EXPECT_EQ(r.files_hashed, 2u);
  EXPECT_EQ(r.hashed_bytes, 2u * 131072 + (1u << 20));  // one full-hash chunk, then nothing
}

}  // namespace
}  // namespace varnolt::duplicates
