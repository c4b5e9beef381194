// The export writer on real trees: what a JSON reader finds in it (names byte for byte,
// sizes, kinds, mount points), the zstd form, and the file that appears only when complete
// (a full file system, an unwritable folder, a failing sink).
#include "exchange/scan_export.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/staged_file.h"
#include "scanner/scan_index.h"
#include "scanner/walker.h"
#include "support/private_mounts.h"
#include "support/store_unprivileged.h"
#include "support/temp_dir.h"

namespace varnolt::exchange {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Walks the folder with default options and builds an index the way a real scan does, so exports
// show what is on disk.
scanner::ScanIndex scan(const std::string& root) {
  scanner::ScanCounters counters;
  scanner::WalkResult r = scanner::walk(root, {}, counters);
  return scanner::ScanIndex::build(std::move(r.raw));
}

// Collects every chunk in memory and counts the writes. When fail_after is nonzero, the write that
// brings the text to at least that size is still appended but returns a "No space left on device"
// io error.
class StringSink final : public ExportSink {
 public:
  Status write(std::string_view bytes) override {
    text.append(bytes);
    ++writes;
    if (fail_after && text.size() >= fail_after) return Error::io("sink", "No space left on device");
    return {};
  }
  std::string text;
  size_t writes = 0;
  size_t fail_after = 0;
};

// Uses a fixed version and timestamp so the header can be compared literally. It uses EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::string export_text(const scanner::ScanIndex& ix, ExportCompression c = ExportCompression::kNone) {
  StringSink sink;
  EXPECT_TRUE(write_export(ix, {"9.9.9", 1700000000}, c, sink).ok());
  return sink.text;
}

// Parses an export with python3's json module (bytes that are not UTF-8 kept through
// surrogateescape) and lists every item as "<kind> <hex of the path below the root> <asize>
// <flags>", one line each; the root's line is "root <its name as text>".
std::set<std::string> parsed(const std::string& text, const TempDir& tmp) {
  // The script asserts the header and four-element shape, so a malformed export makes python exit
  // nonzero and the EXPECT prints the export's first 2000 bytes.
  const std::string file = tmp.write("parsed/export.json", text);
  const std::string script = tmp.write("parsed/read.py", R"(import json, sys
doc = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8', 'surrogateescape'))
assert doc[0] == 1 and doc[1] == 2 and doc[2]['progname'] == 'varnolt' and doc[2]['progver'] == '9.9.9'
assert doc[2]['timestamp'] == 1700000000 and len(doc) == 4
stack = [(doc[3], None)]
while stack:
    node, prefix = stack.pop()
    info, children = (node[0], node[1:]) if isinstance(node, list) else (node, [])
    name = info['name'].encode('utf-8', 'surrogateescape')
    flags = ','.join(k for k in ('notreg', 'read_error') if info.get(k)) + info.get('excluded', '')
    if prefix is None:
        print('root', name.decode('utf-8', 'surrogateescape'), 'dev' in info)
        path = b''
    else:
        assert b'/' not in name and name not in (b'', b'.', b'..') and 'dev' not in info
        path = prefix + b'/' + name if prefix else name
        print('dir' if isinstance(node, list) else 'item', path.hex(), info.get('asize', 0), flags or '-')
    stack.extend((c, path) for c in children)
)");
  std::string out;
  EXPECT_EQ(testing::run_command("python3 " + script + " " + file, &out), 0) << text.substr(0, 2000);
  // Lines go into a set, because the script's stack walk visits children in no order the tests
  // rely on.
  std::set<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// Lowercase hex, two digits per byte, matching python's bytes.hex(), so names that are not UTF-8
// compare exactly.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

TEST(ScanExportTest, AReaderFindsEveryNameByteForByteWithSizesAndKinds) {
  TempDir tmp;
  const std::string root = tmp.mkdir("tree");
  // Names a JSON writer gets wrong: not UTF-8, control bytes, quote, backslash, DEL, and
  // text that looks like an escape.
  const std::string odd = "\xff\xfe q\"\\\n\t\x01\x7f \\u0041 \xc3\xa9";
  tmp.write("tree/a.txt", "abc");
  tmp.write("tree/sub/deep/b.bin", std::string(1000, 'b'));
  tmp.write("tree/sub/" + odd, "x");
  tmp.mkdir("tree/empty");
  // The fifo and the relative link both have to appear as notreg items of size 0. The link is not
  // followed to a.txt.
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
  fs::create_symlink("a.txt", root + "/link");

  const scanner::ScanIndex ix = scan(root);
  const std::string text = export_text(ix);
  // The export must begin with exactly this header line: format numbers, program, version and
  // timestamp, then a newline.
  EXPECT_EQ(text.rfind("[1,2,{\"progname\":\"varnolt\",\"progver\":\"9.9.9\",\"timestamp\":1700000000},\n", 0), 0u);
  EXPECT_NE(text.find("\xff\xfe q\\\"\\\\\\n\\t\\u0001\\u007f \\\\u0041 \xc3\xa9"), std::string::npos)
      << "raw bytes kept, only quote, backslash and control bytes escaped";
  const std::set<std::string> want = {
      "root " + root + " True",
      "item " + hex("a.txt") + " 3 -",
      "dir " + hex("sub") + " 0 -",
      "dir " + hex("sub/deep") + " 0 -",
      "item " + hex("sub/deep/b.bin") + " 1000 -",
      "item " + hex("sub/" + odd) + " 1 -",
      "dir " + hex("empty") + " 0 -",
      "item " + hex("fifo") + " 0 notreg",
      "item " + hex("link") + " 0 notreg",
  };
  EXPECT_EQ(parsed(text, tmp), want);
}

TEST(ScanExportTest, MountPointsAreExcludedAndRemovedItemsLeftOut) {
  TempDir tmp;
  const std::string root = tmp.mkdir("tree");
  tmp.write("tree/keep.txt", "k");
  tmp.write("tree/gone/x.txt", "x");
  tmp.mkdir("tree/mnt");
  // A tmpfs mounted on tree/mnt puts another file system under the root. If the mount fails the
  // answer is "no tmpfs", and the comparison below fails.
  const std::string answer = testing::run_in_private_mounts([&] {
    if (::mount("tmpfs", (root + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0) return std::string("no tmpfs");
    std::ofstream(root + "/mnt/inside.txt") << "never listed";
    scanner::ScanIndex ix = scan(root);
    // "gone" still exists on disk but is removed from the index, so the export must leave it out.
    ix.remove_path(root + "/gone");
    std::string lines;
    for (const std::string& l : parsed(export_text(ix), tmp)) lines += l + "\n";
    return lines;
  });
  // The mount point is a plain item (not an array: nothing below it was read).
  EXPECT_EQ(answer, "item " + hex("keep.txt") + " 1 -\nitem " + hex("mnt") + " 0 othfs\nroot " + root + " True\n");
}

TEST(ScanExportTest, ZstdFormDecompressesToThePlainExport) {
  TempDir tmp;
  const std::string root = tmp.mkdir("tree");
  // 3000 one-byte files in 40 folders give highly repetitive JSON, so the zstd form must be under
  // a quarter of the plain size.
  for (int i = 0; i < 3000; ++i) tmp.write("tree/d" + std::to_string(i % 40) + "/f" + std::to_string(i), "z");
  const scanner::ScanIndex ix = scan(root);
  const std::string plain = export_text(ix);
  const std::string packed = export_text(ix, ExportCompression::kZstd);
  ASSERT_LT(packed.size(), plain.size() / 4);
  // The buffer is sized to the plain export; ZSTD_decompress returns an error if the output would
  // not fit.
  std::string back(plain.size(), '\0');
  const size_t got = ZSTD_decompress(back.data(), back.size(), packed.data(), packed.size());
  ASSERT_FALSE(ZSTD_isError(got)) << ZSTD_getErrorName(got);
  back.resize(got);
  EXPECT_EQ(back, plain);
}

TEST(ScanExportTest, CompressionFollowsTheFileName) {
  // Only a .zst suffix selects zstd. "-" and plain names are written uncompressed, and another
  // compressed suffix such as .gz is refused with kInvalidArgument.
  EXPECT_EQ(*compression_for("/x/scan.json.zst"), ExportCompression::kZstd);
  EXPECT_EQ(*compression_for("-"), ExportCompression::kNone);
  EXPECT_EQ(*compression_for("scan.json"), ExportCompression::kNone);
  auto gz = compression_for("scan.json.gz");
  ASSERT_FALSE(gz.ok());
  EXPECT_EQ(gz.error().kind, ErrorKind::kInvalidArgument);
}

// 20000 entries make an export that needs more than one write. With fail_after 1, the first write
// fails and must be the last.
TEST(ScanExportTest, AFailingSinkStopsTheWriteAtItsFirstError) {
  TempDir tmp;
  const std::string root = tmp.mkdir("tree");
  for (int i = 0; i < 20000; ++i) tmp.write("tree/d" + std::to_string(i % 100) + "/file-" + std::to_string(i), "");
  const scanner::ScanIndex ix = scan(root);
  StringSink sink;
  sink.fail_after = 1;
  Status st = write_export(ix, {"1", 0}, ExportCompression::kNone, sink);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "No space left on device");
  EXPECT_EQ(sink.writes, 1u) << "nothing more is written after the first failure";
}

// Lists a folder's entries (names only).
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Sorted so that listings compare regardless of directory order.
  std::sort(out.begin(), out.end());
  return out;
}

// 5000 entries with long names overflow a 64 KiB tmpfs that already holds an older scan.json.
TEST(ScanExportTest, AFullFileSystemLeavesNoFileUnderTheName) {
  TempDir tmp;
  const std::string root = tmp.mkdir("tree");
  for (int i = 0; i < 5000; ++i)
    tmp.write("tree/d" + std::to_string(i % 50) + "/a-long-file-name-" + std::to_string(i), "");
  const scanner::ScanIndex ix = scan(root);
  const std::string out = tmp.mkdir("out");
  const std::string answer = testing::run_in_private_mounts([&]() -> std::string {
    if (::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=64k") != 0) return "no tmpfs";
    std::ofstream(out + "/scan.json") << "the previous export";
    auto file = ExportFile::open(out + "/scan.json");
    if (!file.ok()) return "open: " + file.error().message;
    Status st = file->write(ix, {"1", 0});
    std::string listing;
    for (const std::string& e : entries(out)) listing += e + ";";
    std::ifstream kept(out + "/scan.json");
    std::string previous((std::istreambuf_iterator<char>(kept)), {});
    // Status, listing and the old content are joined into one string. The failure has to leave
    // scan.json as the only entry, with its previous content.
    return (st.ok() ? std::string("written") : st.error().message) + "|" + listing + "|" + previous;
  });
  EXPECT_EQ(answer, "The export could not be written to " + out +
                        "/scan.json (No space left on device); no file was left under that name.|scan.json;|"
                        "the previous export");
}

TEST(ScanExportTest, AnUnwritableOrMissingFolderFailsBeforeAnythingIsWritten) {
  TempDir tmp;
  const std::string locked = tmp.mkdir("locked");
  // 0755 leaves both folders writable only by their owner. The open runs through run_unprivileged
  // and must fail with permission denied.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
  const std::string answer = testing::run_unprivileged([&] {
    auto file = ExportFile::open(locked + "/scan.json");
    return file.ok() ? std::string("opened") : file.error().message;
  });
  EXPECT_EQ(answer, "The export could not be written to " + locked +
                        "/scan.json (permission denied); no file was left under that name.");
  // The failed open created nothing in the folder.
  EXPECT_TRUE(entries(locked).empty());
  // A missing parent folder gives its own reason, in the same sentence form.
  auto missing = ExportFile::open(tmp.path() + "/no/such/scan.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "The export could not be written to " + tmp.path() +
                                         "/no/such/scan.json (its folder does not exist); no file was left under "
                                         "that name.");
}

TEST(ScanExportTest, AnExportDroppedUnwrittenLeavesNothingAndACompleteOneReplacesTheOld) {
  TempDir tmp;
  const std::string root = tmp.mkdir("tree");
  tmp.write("tree/a", "a");
  const std::string out = tmp.mkdir("out");
  tmp.write("out/scan.json", "old");
  {
    // An export opened and dropped without a write leaves the old scan.json alone, with no other
    // entry beside it.
    auto dropped = ExportFile::open(out + "/scan.json");
    ASSERT_TRUE(dropped.ok());
  }
  EXPECT_EQ(entries(out), std::vector<std::string>{"scan.json"});
  auto file = ExportFile::open(out + "/scan.json");
  ASSERT_TRUE(file.ok());
  // A complete write replaces the old file in place: there is still one entry, and its content now
  // starts with the export header.
  ASSERT_TRUE(file->write(scan(root), {"1", 0}).ok());
  EXPECT_EQ(entries(out), std::vector<std::string>{"scan.json"});
  std::ifstream in(out + "/scan.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.rfind("[1,2,", 0), 0u);
}

}  // namespace
}  // namespace varnolt::exchange
