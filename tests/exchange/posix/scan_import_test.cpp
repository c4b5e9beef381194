// The import on real trees and real files: our own export read back (plain and zstd) into the
// same tree, exports written by ncdu and gdu read into the tree a walk finds, and hostile
// files (deep nesting, bad names, duplicate names, impossible sizes, bombs, truncation)
// refused with a sentence within fixed bounds.
#include "exchange/scan_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "exchange/scan_export.h"
#include "scanner/scan_index.h"
#include "scanner/walker.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace varnolt::exchange {
namespace {

namespace fs = std::filesystem;
using scanner::ScanIndex;
using testing::TempDir;

ScanIndex walk(const std::string& root) {
  scanner::ScanCounters counters;
  scanner::WalkResult r = scanner::walk(root, {}, counters);
  return ScanIndex::build(std::move(r.raw));
}

class StringSink final : public ExportSink {
 public:
  Status write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  std::string text;
};

std::string exported(const ScanIndex& ix, ExportCompression c = ExportCompression::kNone) {
  StringSink sink;
  EXPECT_TRUE(write_export(ix, {"9.9.9", 1700000000}, c, sink).ok());
  return sink.text;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Every record below the root as "<dir|file> <hex of the path below the root> [<size> <disk>
// <other>]", plus the root's path and totals: two indexes with equal listings hold the same tree.
std::set<std::string> listing(const ScanIndex& ix, bool sizes = true) {
  std::set<std::string> out;
  const std::string root = ix.root_path();
  const auto& t = ix.totals(0);
  out.insert("root " + root + " " + std::to_string(t.size_bytes) + " " + std::to_string(t.file_count) + " " +
             std::to_string(t.folder_count) + (sizes ? " " + std::to_string(t.disk_size().value_or(0)) : ""));
  for (uint32_t f = 1; f < ix.folder_count(); ++f) {
    out.insert("dir " + hex(ix.folder_path(f).substr(root.size() + 1)) + (ix.folder(f).is_junction() ? " mount" : "") +
               (ix.folder(f).access_denied() ? " unread" : ""));
  }
  for (uint32_t f = 0; f < ix.file_count(); ++f) {
    const auto r = ix.file(f);
    std::string line = "file " + hex(ix.file_path(f).substr(root.size() + 1));
    if (sizes) line += " " + std::to_string(r.size_bytes) + " " + std::to_string(r.disk_size().value_or(0));
    line += r.is_other() || r.is_symlink() ? " other" : "";
    out.insert(line);
  }
  return out;
}

ImportedScan parsed_ok(std::string_view bytes, const ImportLimits& limits = {}) {
  auto r = parse_export(bytes, limits);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  if (!r.ok()) return {};
  return std::move(*r);
}

ScanIndex imported_index(std::string_view bytes) { return ScanIndex::build(parsed_ok(bytes).raw); }

// A tree with names a JSON writer or reader gets wrong, nested folders, an empty folder and
// a FIFO (no symbolic link: the peers give it the size of its target text, the walk 0).
std::string odd_tree(TempDir& tmp) {
  const std::string root = tmp.mkdir("tree");
  tmp.write("tree/a.txt", "abc");
  tmp.write("tree/sub/deep/b.bin", std::string(10000, 'b'));
  tmp.write("tree/sub/\xff\xfe q\"\\\n\t\x01\x7f \\u0041 \xc3\xa9", "x");
  tmp.write("tree/sub/\\", "yy");
  tmp.mkdir("tree/empty");
  EXPECT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
  return root;
}

TEST(ScanImportTest, OurExportReadsBackIntoTheSameTreePlainAndZstd) {
  TempDir tmp;
  const std::string root = odd_tree(tmp);
  fs::create_symlink("a.txt", root + "/link");
  const ScanIndex ix = walk(root);
  const std::set<std::string> want = listing(ix);
  ASSERT_EQ(want.size(), 10u);  // root, 3 folders, 6 files

  EXPECT_EQ(listing(imported_index(exported(ix))), want);
  EXPECT_EQ(listing(imported_index(exported(ix, ExportCompression::kZstd))), want);
  ImportedScan s = parsed_ok(exported(ix));
  EXPECT_EQ(s.program, "varnolt");
  EXPECT_EQ(s.timestamp_s, 1700000000);
  EXPECT_EQ(s.raw.device(), ix.device());
}

TEST(ScanImportTest, DecodesEveryEscapeByteForByte) {
  const std::string text = R"([1,0,{},[{"name":"/r"},{"name":"e\u00e9\ud83d\ude00\u0041\"\\\b\f\n\r\t\u0001\u007f)"
                           "\xff\xfe"
                           R"(","asize":1},{"name":"lone\ud800x"}]])";
  const ScanIndex ix = imported_index(text);
  ASSERT_EQ(ix.file_count(), 2u);
  std::set<std::string> names = {std::string(ix.file_name(0)), std::string(ix.file_name(1))};
  EXPECT_EQ(names, (std::set<std::string>{"e\xc3\xa9\xf0\x9f\x98\x80"
                                          "A\"\\\b\f\n\r\t\x01\x7f\xff\xfe",
                                          "lone\xed\xa0\x80x"}));
}

TEST(ScanImportTest, HandWrittenPeerShapes) {
  const std::string text = R"([1,1,{"progname":"x","progver":"1","timestamp":5,"items":1099511627776},
[{"name":"/srv/data/","dev":7,"items":1099511627776},
 {"name":"mnt","excluded":"othfs"},
 {"name":"skipped","excluded":"pattern","asize":3},
 [{"name":"locked","read_error":true}],
 {"name":"h1","asize":100,"dsize":4096,"ino":9,"hlnkc":true,"nlink":3,"uid":0,"mode":33188},
 [{"name":"d"},{"name":"h2","asize":100,"dsize":4096,"ino":9,"hlnkc":true,"nlink":3},
   [{"name":"other","dev":8},{"name":"h3","asize":100,"ino":9,"hlnkc":true}]],
 {"name":"x","asize":1,"notreg":true,"extra":{"a":[1,{"b":null},[]],"c":-1.5e3,"d":{}}}
]])";
  ImportedScan s = parsed_ok(text);
  EXPECT_EQ(s.timestamp_s, 5);
  EXPECT_EQ(s.unread_items, 1u);
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors[0].path, "/srv/data/locked");
  const ScanIndex ix = ScanIndex::build(std::move(s.raw));
  EXPECT_EQ(ix.device(), 7u);
  EXPECT_EQ(listing(ix), (std::set<std::string>{
                             "root /srv/data 204 4 4 4096",
                             "dir " + hex("mnt") + " mount",
                             "dir " + hex("locked") + " unread",
                             "dir " + hex("d"),
                             "dir " + hex("d/other"),
                             "file " + hex("skipped") + " 3 0",
                             "file " + hex("h1") + " 100 4096",
                             "file " + hex("d/other/h3") + " 100 0",
                             "file " + hex("x") + " 1 0 other",
                         }))
      << "h2 is h1 again (same device and inode); h3 is on another device";
}

// A peer's export of `root` (the command writes it to `file`), or "" when the peer is missing.
bool peer_export(const std::string& command, const std::string& file) {
  std::string out;
  return testing::run_command(command + " >/dev/null 2>&1", &out) == 0 && fs::exists(file);
}

TEST(ScanImportTest, ReadsNcduAndGduExportsIntoTheTreeTheWalkFinds) {
  TempDir tmp;
  const std::string root = odd_tree(tmp);
  const std::set<std::string> want = listing(walk(root));
  const std::string ncdu = tmp.path() + "/ncdu.json";
  const std::string gdu = tmp.path() + "/gdu.json";
  ASSERT_TRUE(peer_export("ncdu -x -o " + ncdu + " " + root, ncdu)) << "ncdu is installed on the test machines";
  ASSERT_TRUE(peer_export("gdu -n -o " + gdu + " " + root, gdu)) << "gdu is installed on the test machines";

  auto n = read_export_file(ncdu, ImportLimits::for_this_process());
  ASSERT_TRUE(n.ok()) << n.error().message;
  EXPECT_EQ(n->program, "ncdu");
  EXPECT_EQ(listing(ScanIndex::build(std::move(n->raw))), want);
  // gdu writes a name that is not UTF-8 with U+FFFD in place of the bytes, and does not mark
  // a FIFO as not regular: the rest is exact.
  auto g = read_export_file(gdu, ImportLimits::for_this_process());
  ASSERT_TRUE(g.ok()) << g.error().message;
  EXPECT_EQ(g->program, "gdu");
  std::set<std::string> gdu_want, gdu_got;
  for (const auto& l : want) {
    if (l.find(hex("\xff\xfe")) == std::string::npos) gdu_want.insert(l.substr(0, l.find(" other")));
  }
  for (const auto& l : listing(ScanIndex::build(std::move(g->raw)))) {
    if (l.find(hex("\xef\xbf\xbd")) == std::string::npos) gdu_got.insert(l);
  }
  EXPECT_EQ(gdu_got, gdu_want);
}

TEST(ScanImportTest, NcduReadsOurExportAndItsOwnExportOfThatReadsBackTheSame) {
  TempDir tmp;
  const std::string root = odd_tree(tmp);
  const ScanIndex ix = walk(root);
  const std::string ours = tmp.write("ours.json", exported(ix));
  const std::string again = tmp.path() + "/again.json";
  ASSERT_TRUE(peer_export("ncdu -f " + ours + " -o " + again, again));
  auto back = read_export_file(again, ImportLimits::for_this_process());
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->program, "ncdu");
  EXPECT_EQ(listing(ScanIndex::build(std::move(back->raw))), listing(ix));
}

std::string zstd(std::string_view text, bool declare_size) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, declare_size ? 1 : 0);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const size_t n = ZSTD_compress2(c, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(c);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

std::string nested(size_t depth, const std::string& open, const std::string& close) {
  std::string s = "[1,2,{},[{\"name\":\"/r\"}";
  for (size_t i = 0; i < depth; ++i) s += open;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s + "]]";
}

TEST(ScanImportTest, RefusesHostileFilesWithASentence) {
  const std::string head = "[1,2,{\"progname\":\"t\"},\n[{\"name\":\"/r\"}";
  std::string many_huge = head;
  for (int i = 0; i < 5; ++i) many_huge += ",{\"name\":\"f" + std::to_string(i) + "\",\"asize\":1152921504606846976}";
  many_huge += "]]";
  const std::string valid = head + ",{\"name\":\"a\",\"asize\":3}]]";
  const std::string padded = head + std::string(3 << 20, ' ') + "]]";
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"truncated", valid.substr(0, valid.size() - 5), "it is truncated"},
      {"truncated in a name", head + ",{\"name\":\"ab", "it is truncated"},
      {"malformed", head + ",{\"name\":\"a\"} x]]", "it is not valid JSON: ',' or ']' was expected (at byte"},
      {"raw control byte", head + ",{\"name\":\"a\nb\"}]]", "a string holds a raw control byte"},
      {"bad escape", head + ",{\"name\":\"a\\x\"}]]", "an escape was expected"},
      {"not an export", "{\"a\":1}", "it is not a disk-usage export"},
      {"other major version", "[2,0,{},[{\"name\":\"/r\"}]]", "Varnolt does not read (it reads 1.0 to 1.2)"},
      {"newer minor version", "[1,3,{},[{\"name\":\"/r\"}]]", "Varnolt does not read"},
      {"slash in a name", head + ",{\"name\":\"a/b\"}]]", "holds '/' or a NUL byte"},
      {"escaped slash in a name", head + ",{\"name\":\"a\\/b\"}]]", "holds '/' or a NUL byte"},
      {"NUL in a name", head + ",{\"name\":\"a\\u0000b\"}]]", "holds '/' or a NUL byte"},
      {"dot dot", head + ",[{\"name\":\"..\"}]]]", "\"..\""},
      {"empty name", head + ",{\"name\":\"\"}]]", "name is empty"},
      {"long name", head + ",{\"name\":\"" + std::string(256, 'n') + "\"}]]", "longer than 255 characters"},
      {"no name", head + ",{\"asize\":1}]]", "an item has no name"},
      {"duplicate files", head + ",{\"name\":\"a\"},{\"name\":\"a\"}]]", "two items named \"a\""},
      {"file and folder of one name", head + ",[{\"name\":\"a\"}],{\"name\":\"a\"}]]", "two items named \"a\""},
      {"negative size", head + ",{\"name\":\"a\",\"asize\":-1}]]", "the asize of an item is negative"},
      {"fractional size", head + ",{\"name\":\"a\",\"dsize\":1.5}]]", "not a whole number"},
      {"overflowing size", head + ",{\"name\":\"a\",\"asize\":18446744073709551616}]]", "larger than any disk holds"},
      {"size past 1 EiB", head + ",{\"name\":\"a\",\"dsize\":1152921504606846977}]]", "larger than any disk holds"},
      {"sizes adding up past 4 EiB", many_huge, "its sizes add up to more than any disk holds"},
      {"relative root", "[1,2,{},[{\"name\":\"r/x\"}]]", "its root is not named by an absolute path"},
      {"root with dot dot", "[1,2,{},[{\"name\":\"/r/../x\"}]]", "its root is not named by an absolute path"},
      {"root that is a file", "[1,2,{},{\"name\":\"/r\"}]", "its root is not a folder"},
      {"100 000 nested folders", nested(100000, ",[{\"name\":\"a\"}", "]"), "deeper than 4096 levels"},
      {"100 000 nested values in an unknown key", head + ",{\"name\":\"a\",\"x\":" + std::string(100000, '['),
       "it nests values deeper than 4096 levels"},
      {"text after the end", valid + "[]", "it goes on after the export's end"},
      {"gzip", "\x1f\x8b\x08\x00", "compressed with gzip, which this build does not read"},
      {"truncated zstd", zstd(valid, true).substr(0, 12), "it is truncated"},
      {"damaged zstd", std::string("\x28\xb5\x2f\xfd") + std::string(40, 'z'), "its zstd compression is damaged"},
      {"zstd bomb with its size", zstd(padded, true), "it decompresses to more than 2 MiB"},
      {"zstd bomb without its size", zstd(padded, false), "it decompresses to more than 2 MiB"},
      {"plain text past the bound", padded, "it is larger than 2 MiB"},
  };
  const ImportLimits limits{size_t{2} << 20, size_t{64} << 20};
  for (const Case& c : cases) {
    auto r = parse_export(c.bytes, limits);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument) << c.what;
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << c.what << ": " << r.error().message;
  }
  // The same text within its bounds reads: the refusals above are the bounds, not the shapes.
  EXPECT_TRUE(parse_export(zstd(padded, false), {size_t{4} << 20, size_t{64} << 20}).ok());
  EXPECT_TRUE(parse_export(nested(4000, ",[{\"name\":\"a\"}", "]"), {}).ok());
}

TEST(ScanImportTest, AClaimedCountCostsNothingAndRealItemsAreHeldWithinTheMemoryBound) {
  std::string text = "[1,2,{\"items\":1099511627776},[{\"name\":\"/r\",\"items\":1099511627776}";
  for (int i = 0; i < 200000; ++i) text += ",{\"name\":\"" + std::to_string(i) + "\",\"asize\":1}";
  text += "]]";
  ImportedScan s = parsed_ok(text);
  EXPECT_EQ(s.raw.file_count(), 200000u);
  auto r = parse_export(text, {UINT64_MAX, text.size() + (size_t{4} << 20)});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("it holds more items than fit in the memory free now"), std::string::npos)
      << r.error().message;
}

TEST(ScanImportTest, ReadsOnlyARegularFileAndNamesItInTheSentence) {
  TempDir tmp;
  const std::string good = tmp.write("good.json", "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\",\"asize\":2}]]");
  const std::string bad = tmp.write("bad.json", "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a/b\"}]]");
  fs::create_symlink(good, tmp.path() + "/link.json");
  ASSERT_EQ(::mkfifo((tmp.path() + "/fifo.json").c_str(), 0600), 0);

  EXPECT_TRUE(read_export_file(good, {}).ok());
  auto r = read_export_file(bad, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::kInputOutput);
  EXPECT_EQ(r.error().message.rfind("The file " + bad + " cannot be imported: an item's name is empty", 0), 0u)
      << r.error().message;
  EXPECT_EQ(r.error().message.back(), '.');
  for (const std::string name : {"link.json", "fifo.json"}) {
    auto n = read_export_file(tmp.path() + "/" + name, {});  // a FIFO would block a reader
    ASSERT_FALSE(n.ok()) << name;
    EXPECT_NE(n.error().message.find("cannot be imported: it is not a regular file."), std::string::npos)
        << n.error().message;
  }
  auto missing = read_export_file(tmp.path() + "/none.json", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::kNotFound);
  EXPECT_EQ(missing.error().message, "The file " + tmp.path() + "/none.json cannot be imported: it does not exist.");
}

TEST(ScanImportTest, AnImportedScanRefusesDiskActionsWithItsOwnSentence) {
  ImportedScan s =
      parsed_ok("[1,2,{\"timestamp\":1700000000},[{\"name\":\"/r\"},[{\"name\":\"x\",\"read_error\":true}]]]");
  const scanner::ScanEntry e = imported_entry(std::move(s), "scan-1-1", "/tmp/x.json", 42);
  EXPECT_EQ(e.started_at_ms, 1700000000000);
  EXPECT_EQ(e.status, scanner::ScanStatus::kPartial);
  EXPECT_EQ(e.root_name, "r");
  EXPECT_EQ(e.imported_from, "/tmp/x.json");
  const Status st = scanner::check_disk_actions_allowed(e);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, ErrorKind::kNotPermitted);
  EXPECT_EQ(st.error().message, "This scan was imported from a file, so Varnolt cannot act on the disk it describes.");
}

}  // namespace
}  // namespace varnolt::exchange
