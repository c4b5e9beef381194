// Scans that leave the machine and come back: `varnolt scan --export` read by a JSON reader
// and by the peers that read the format (ncdu, gdu) when they are installed, `--save` recording
// the scan as the page records its scans, and `varnolt diff` on two saved scans answering the
// page's comparison numbers; `varnolt scan --from` and the scan_import command reading an
// export back as a scan that no action may touch the disk through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_server.h"
#include "support/temp_dir.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessServer;
using testing::TempDir;

// Each run's exit status comes from testing::run_command; out is what that call captured from
// standard output, and err is read back from a file that the shell redirection writes.
struct Outcome {
  int status = 0;
  std::string out, err;
};

// The binary with `args` (shell words), XDG folders under `xdg` when given.
Outcome varnolt(const std::string& args, const TempDir& tmp, const std::string& xdg = {}) {
  // Standard error goes to a file in the temp folder through the shell's 2> redirection. Each call
  // overwrites that file, so err holds only the stderr of this run.
  const std::string err_file = tmp.path() + "/stderr.txt";
  // Sets both XDG folders below one root. For example, xdg "/t/xdg" gives data under /t/xdg/data
  // and state under /t/xdg/state. An empty xdg adds no env prefix, so the binary inherits the
  // test's own environment.
  std::string env = xdg.empty() ? "" : "env XDG_DATA_HOME=" + xdg + "/data XDG_STATE_HOME=" + xdg + "/state ";
  Outcome r;
  r.status = testing::run_command(env + VARNOLT_BIN_PATH + " " + args + " 2>" + err_file, &r.out);
  std::ifstream in(err_file);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

// Every item of an export as "<hex of the path below the root> <asize> <dsize> <notreg>", plus
// "total <bytes> <items>", read by python3's json module (names through surrogateescape, so
// bytes that are not UTF-8 stay exact).
std::set<std::string> listing(const std::string& file, const TempDir& tmp) {
  // The script treats element 0 as the major version (it must be 1) and element 3 as the root. A
  // list node is a folder (its info, then its children) and a dict node is anything else. Folders
  // count as asize 0, so the total adds up only the non-folder sizes. The root itself is neither
  // printed nor counted. Each line holds the hex path, asize, the notreg flag as a bool, and the
  // excluded reason.
  const std::string script = tmp.path() + "/listing.py";
  std::ofstream(script) << R"(import json, sys
doc = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8', 'surrogateescape'))
assert doc[0] == 1 and doc[1] >= 0
total = count = 0
stack = [(doc[3], None)]
while stack:
    node, prefix = stack.pop()
    info, children = (node[0], node[1:]) if isinstance(node, list) else (node, [])
    name = info['name'].encode('utf-8', 'surrogateescape')
    path = b'' if prefix is None else (prefix + b'/' + name if prefix else name)
    if prefix is not None:
        asize = info.get('asize', 0) if not isinstance(node, list) else 0
        total += asize
        count += 1
        print(path.hex(), asize, bool(info.get('notreg')), info.get('excluded', ''))
    stack.extend((c, path) for c in children)
print('total', total, count)
)";
  std::string out;
  EXPECT_EQ(testing::run_command("python3 " + script + " " + file, &out), 0) << file;
  // A set makes the comparison independent of traversal order, since each writer may list children
  // in its own order.
  std::set<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// One name mixes bytes that are not UTF-8 (0xff 0xfe) with a quote, a backslash, a newline, a
// control byte and a UTF-8 é, which exercises escaping in every writer. The fifo and the symlink
// are the items that are not regular files.
std::string make_tree(const TempDir& tmp) {
  const std::string root = tmp.mkdir("tree");
  tmp.write("tree/a.txt", "abc");
  tmp.write("tree/docs/deep/er/b.bin", std::string(70000, 'b'));
  tmp.write("tree/docs/\xff\xfe q\"\\\n\x01 \xc3\xa9.txt", "odd");
  tmp.mkdir("tree/empty");
  ::mkfifo((root + "/fifo").c_str(), 0600);
  fs::create_symlink("a.txt", root + "/link");
  return root;
}

TEST(ScanTravelTest, ExportIsReadBackByAJsonReaderAndThePeers) {
  TempDir tmp;
  const std::string root = make_tree(tmp);
  const std::string out = tmp.mkdir("out");
  Outcome r = varnolt("scan " + root + " --export " + out + "/scan.json", tmp);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Scanned " + root), std::string::npos);
  EXPECT_EQ(fs::directory_iterator(out)->path().filename(), "scan.json") << "only the export, no temporary file";
  const std::set<std::string> ours = listing(out + "/scan.json", tmp);
  // The total is 3 (a.txt) + 70000 (b.bin) + 3 (odd name) = 70006 bytes. The 9 items are a.txt,
  // docs, deep, er, b.bin, the odd file, empty, fifo and link.
  EXPECT_TRUE(ours.contains("total 70006 9")) << ::testing::PrintToString(ours);

  // Standard output carries the document alone; the summary goes to stderr.
  Outcome piped = varnolt("scan " + root + " --export - > " + tmp.path() + "/piped.json", tmp);
  // With "-" the document goes to stdout and the shell sends it into piped.json, so the summary
  // must appear in err instead.
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.err.find("Scanned " + root), std::string::npos);
  EXPECT_EQ(listing(tmp.path() + "/piped.json", tmp), ours);

  // Only this fixed path is checked. A peer installed elsewhere counts as absent: its check is
  // skipped with a note and the test still passes.
  if (::access("/usr/bin/ncdu", X_OK) == 0) {
    // ncdu reads our export and writes its own; both describe the same tree.
    std::string ignored;
    // ncdu reads our export with -f and writes its own with -o. Equal listings mean it kept every
    // name (including the odd bytes), size and flag.
    ASSERT_EQ(testing::run_command("ncdu -f " + out + "/scan.json -o " + tmp.path() + "/ncdu.json", &ignored), 0);
    EXPECT_EQ(listing(tmp.path() + "/ncdu.json", tmp), ours);
  } else {
    std::cout << "ncdu is not installed: the ncdu round trip was not checked\n";
  }
  if (::access("/usr/bin/gdu", X_OK) == 0) {
    std::string shown;
    // gdu runs non-interactively on the export, with apparent sizes and plain byte counts, so
    // a.txt shows as 3.
    ASSERT_EQ(testing::run_command("gdu -n -a -c --no-prefix -f " + out + "/scan.json", &shown), 0);
    // gdu counts 4096 bytes for each folder without a size of its own, so only files match.
    for (const char* line : {" 3 a.txt\n", " /docs\n", " /empty\n", " 0 fifo\n", " 0 link\n"}) {
      EXPECT_NE(shown.find(line), std::string::npos) << line << " in\n" << shown;
    }
  } else {
    std::cout << "gdu is not installed: its reading of the export was not checked\n";
  }
}

TEST(ScanTravelTest, AnUnwritableExportFailsWithASentenceAndLeavesNothing) {
  TempDir tmp;
  const std::string root = make_tree(tmp);
  // The target's folder does not exist, so the run ends with status 1, prints nothing on stdout
  // and gives this exact sentence.
  Outcome missing = varnolt("scan " + root + " --export " + tmp.path() + "/no/such/scan.json", tmp);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "varnolt scan: The export could not be written to " + tmp.path() +
                             "/no/such/scan.json (its folder does not exist); no file was left under that name.\n");
  // A .gz name is refused with status 2, not 1, and no file of that name is created.
  Outcome gz = varnolt("scan " + root + " --export " + tmp.path() + "/scan.json.gz", tmp);
  EXPECT_EQ(gz.status, 2);
  EXPECT_EQ(gz.out, "");
  EXPECT_NE(gz.err.find("Varnolt cannot write gzip files"), std::string::npos) << gz.err;
  EXPECT_FALSE(fs::exists(tmp.path() + "/scan.json.gz"));
}

// Returns the first scanId value in the text, or an empty string when there is none; the caller
// asserts it is not empty.
std::string scan_id_of(const std::string& json) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex(R"re("scanId":"([A-Za-z0-9_-]+)")re"))) return {};
  return m[1];
}

TEST(ScanTravelTest, SavedScansAreInTheHistoryAndDiffAnswersTheComparisonNumbers) {
  TempDir tmp;
  const std::string root = tmp.mkdir("tree");
  // Before: old.bin is 3 MiB (3145728 bytes) and keep.txt is 1 byte. After old.bin is removed and
  // media/new.bin (2 MiB) is added: bytesDelta = 2097152 − 3145728 = −1048576, filesDelta = 0 (one
  // removed, one added), foldersDelta = 1 (media).
  tmp.write("tree/docs/old.bin", std::string(3 * 1048576, 'o'));
  tmp.write("tree/keep.txt", "k");
  const std::string xdg = tmp.mkdir("xdg");
  Outcome first = varnolt("scan " + root + " --save --json", tmp, xdg);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string a = scan_id_of(first.out);
  ASSERT_FALSE(a.empty()) << first.out;
  // With --save --json the run writes nothing at all to stderr.
  EXPECT_EQ(first.err, "");

  fs::remove(root + "/docs/old.bin");
  tmp.write("tree/media/new.bin", std::string(2 * 1048576, 'n'));
  Outcome second = varnolt("scan " + root + " --save", tmp, xdg);
  ASSERT_EQ(second.status, 0) << second.err;
  std::smatch m;
  // Without --json, the saved id appears in the text summary after "scan id: ".
  ASSERT_TRUE(std::regex_search(second.out, m, std::regex("scan id: (scan-[0-9-]+)"))) << second.out;
  const std::string b = m[1];

  Outcome diff = varnolt("diff " + a + " " + b + " --json", tmp, xdg);
  ASSERT_EQ(diff.status, 0) << diff.err;
  EXPECT_NE(diff.out.find(R"("bytesDelta":-1048576,"filesDelta":0,"foldersDelta":1)"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(R"("newItems":[{"path":")" + root + R"(/media","kind":"folder","sizeBytes":2097152}])"),
            std::string::npos)
      << diff.out;
  EXPECT_NE(
      diff.out.find(R"("removedItems":[{"path":")" + root + R"(/docs/old.bin","kind":"file","sizeBytes":3145728}])"),
      std::string::npos)
      << diff.out;
  Outcome text = varnolt("diff " + a + " " + b + " --top 1", tmp, xdg);
  ASSERT_EQ(text.status, 0) << text.err;
  // --top 1 keeps one removed item, and its 3145728 bytes print as "3 MB".
  EXPECT_NE(text.out.find("Largest removed items:\n  3 MB\t" + root + "/docs/old.bin\n"), std::string::npos)
      << text.out;

  // The page sees both scans as its own, with snapshots, and compares them the same way.
  HeadlessServer server(xdg);
  ASSERT_GT(server.port(), 0);
  // invoke returns the HTTP status together with the response body.
  auto [listed, rows] = server.invoke("scan_list");
  ASSERT_EQ(listed, 200);
  for (const std::string& id : {a, b}) {
    EXPECT_NE(rows.find(R"("scanId":")" + id + R"(","rootPath":")" + root), std::string::npos) << rows;
  }
  // Neither saved scan may be listed without a snapshot or as not persisted.
  EXPECT_EQ(rows.find(R"("hasSnapshot":false)"), std::string::npos) << rows;
  EXPECT_EQ(rows.find(R"("persisted":false)"), std::string::npos) << rows;
  auto [compared, cmp] =
      server.invoke("compare_scans", R"({"baselineScanId":")" + a + R"(","currentScanId":")" + b + R"("})");
  ASSERT_EQ(compared, 200) << cmp;
  ASSERT_GT(cmp.size(), 2u);
  // Dropping the last character (the closing brace) from both lets diff's record carry keys after
  // compare_scans' fields and still match as a prefix. The size check keeps the compared prefix
  // from being empty.
  EXPECT_EQ(diff.out.substr(0, cmp.size() - 1), cmp.substr(0, cmp.size() - 1))
      << "the same record, then the extra keys";
  EXPECT_EQ(server.stop(), 0);

  // An unknown id in the second position is reported as the current scan, with status 1 and
  // nothing on stdout.
  Outcome unknown = varnolt("diff " + a + " scan-1-1", tmp, xdg);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("Current scan scan-1-1 not found."), std::string::npos) << unknown.err;

  // Without a data folder there is nothing to compare, and diff does not create one.
  Outcome empty = varnolt("diff " + a + " " + b, tmp, tmp.path() + "/fresh");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "varnolt diff: there is no data folder, so there are no saved scans to compare.\n");
  EXPECT_FALSE(fs::exists(tmp.path() + "/fresh"));
}

// The lines of a scan summary that describe the tree (not its first line, nor its time).
std::string summary_body(const std::string& out) {
  std::istringstream in(out);
  std::string body;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.rfind("  time:", 0) != 0) body += line + "\n";
  }
  return body;
}

TEST(ScanTravelTest, ScanFromPrintsWhatTheScanPrintedAndRefusesBadFiles) {
  TempDir tmp;
  const std::string root = tmp.mkdir("tree");
  tmp.write("tree/docs/a.bin", std::string(300000, 'a'));
  tmp.write("tree/docs/deep/b.bin", std::string(70000, 'b'));
  tmp.write("tree/c.txt", "c");
  // The export goes to a name ending in .zst, and --from reads it back from that same name.
  const std::string file = tmp.path() + "/tree.json.zst";
  Outcome live = varnolt("scan " + root + " --export " + file, tmp);
  ASSERT_EQ(live.status, 0) << live.err;

  Outcome read = varnolt("scan --from " + file, tmp);
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.out.rfind("Read " + root + " from " + file + "\n", 0), 0u) << read.out;
  EXPECT_EQ(summary_body(read.out), summary_body(live.out));
  // The three files are a.bin, b.bin and c.txt; folders are counted apart.
  EXPECT_NE(read.out.find("  files:   3\n"), std::string::npos) << read.out;

  Outcome json = varnolt("scan --from " + file + " --json --top 1", tmp);
  ASSERT_EQ(json.status, 0) << json.err;
  // 300000 + 70000 + 1 = 370001 bytes.
  EXPECT_NE(json.out.find(R"("totalBytes":370001,"diskTotalBytes":)"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"("importedFrom":")" + file + R"(")"), std::string::npos) << json.out;

  // The root "/r" holds two children both named "a". The refusal names the duplicate and the byte
  // offset the reader reports.
  const std::string bad = tmp.write("bad.json", "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\"},{\"name\":\"a\"}]]");
  Outcome refused = varnolt("scan --from " + bad, tmp);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "varnolt scan: The file " + bad +
                             " cannot be imported: one folder holds two items named \"a\" (at byte 48).\n");
  // Each of these is a usage error with status 2 and nothing on stdout: a root together with
  // --from, no root at all, --from with --save, and an empty --from path.
  for (const std::string& args : std::vector<std::string>{"scan " + root + " --from " + file, "scan",
                                                          "scan --from " + file + " --save", "scan --from ''"}) {
    Outcome usage = varnolt(args, tmp);
    EXPECT_EQ(usage.status, 2) << args;
    EXPECT_EQ(usage.out, "") << args;
    EXPECT_NE(usage.err, "") << args;
  }

  // Two export files compare as two saved scans do, with no data folder at all.
  fs::remove(root + "/docs/a.bin");
  tmp.write("tree/new.bin", std::string(1000, 'n'));
  const std::string later = tmp.path() + "/later.json";
  ASSERT_EQ(varnolt("scan " + root + " --export " + later, tmp).status, 0);
  // Two file paths need no data folder, so the fresh XDG root must stay absent afterwards.
  Outcome diff = varnolt("diff " + file + " " + later + " --json", tmp, tmp.path() + "/fresh");
  ASSERT_EQ(diff.status, 0) << diff.err;
  EXPECT_NE(diff.out.find(R"("bytesDelta":-299000,"filesDelta":0,"foldersDelta":0)"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find(R"("newItems":[{"path":")" + root + R"(/new.bin","kind":"file","sizeBytes":1000}])"),
            std::string::npos)
      << diff.out;
  EXPECT_FALSE(fs::exists(tmp.path() + "/fresh"));
  // One unreadable file makes the whole diff fail with status 1, using the import sentence under
  // the "varnolt diff:" prefix.
  Outcome bad_diff = varnolt("diff " + file + " " + bad, tmp, tmp.path() + "/fresh");
  EXPECT_EQ(bad_diff.status, 1);
  EXPECT_NE(bad_diff.err.find("varnolt diff: The file " + bad + " cannot be imported:"), std::string::npos)
      << bad_diff.err;
}

TEST(ScanTravelTest, AnImportedScanIsInTheHistoryAndNoActionTouchesTheDiskThroughIt) {
  TempDir tmp;
  const std::string root = tmp.mkdir("tree");
  tmp.write("tree/keep/a.bin", std::string(5000, 'a'));
  tmp.write("tree/b.txt", "bb");
  const std::string file = tmp.path() + "/tree.json";
  ASSERT_EQ(varnolt("scan " + root + " --export " + file, tmp).status, 0);

  const std::string xdg = tmp.mkdir("xdg");
  HeadlessServer server(xdg);
  ASSERT_GT(server.port(), 0);
  // The answer is the id as a JSON string, so the substr call strips the surrounding quotes.
  auto [imported, id_json] = server.invoke("scan_import", R"({"path":")" + file + R"("})");
  ASSERT_EQ(imported, 200) << id_json;
  const std::string id = id_json.substr(1, id_json.size() - 2);
  auto [listed, rows] = server.invoke("scan_list");
  ASSERT_EQ(listed, 200);
  EXPECT_NE(rows.find(R"("scanId":")" + id + R"(","rootPath":")" + root), std::string::npos) << rows;
  EXPECT_EQ(rows.find(R"("hasSnapshot":false)"), std::string::npos) << rows;
  auto [got, record] = server.invoke("scan_get", R"({"scanId":")" + id + R"("})");
  ASSERT_EQ(got, 200);
  // keep/a.bin (5000 bytes) plus b.txt (2 bytes) gives 5002.
  EXPECT_NE(record.find(R"("totalBytes":5002,)"), std::string::npos) << record.substr(0, 2000);
  EXPECT_NE(record.find(R"("importedFrom":")" + file + R"(")"), std::string::npos) << record.substr(0, 2000);

  // Both rename and delete must answer with this sentence, and the files on disk must be
  // unchanged. For delete, only the answer text is checked, not its status.
  const std::string refusal = "This scan was imported from a file, so Varnolt cannot act on the disk it describes.";
  auto [renamed, rename_answer] =
      server.invoke("rename_path", R"({"scanId":")" + id + R"(","path":")" + root + R"(/b.txt","newName":"c.txt"})");
  EXPECT_NE(renamed, 200);
  EXPECT_NE(rename_answer.find(refusal), std::string::npos) << rename_answer;
  auto [deleted, delete_answer] =
      server.invoke("delete_items", R"({"request":{"scanId":")" + id + R"(","paths":[")" + root + R"(/keep"]}})");
  EXPECT_NE(delete_answer.find(refusal), std::string::npos) << deleted << " " << delete_answer;
  EXPECT_TRUE(fs::exists(root + "/b.txt"));
  EXPECT_TRUE(fs::exists(root + "/keep/a.bin"));

  // The document opens 100000 brackets and never closes them, and the import must refuse it with
  // the invalid-JSON sentence.
  const std::string bad = tmp.write("deep.json", "[1,2,{},[{\"name\":\"/r\"}" + std::string(100000, '[') + "]]");
  auto [refused, why] = server.invoke("scan_import", R"({"path":")" + bad + R"("})");
  EXPECT_NE(refused, 200);
  EXPECT_NE(why.find("cannot be imported: it is not valid JSON"), std::string::npos) << why;
  EXPECT_EQ(server.stop(), 0);

  // Reopened from its snapshot after a restart, it is still the imported scan.
  HeadlessServer again(xdg);
  ASSERT_GT(again.port(), 0);
  auto [reopened, reopened_record] = again.invoke("scan_get", R"({"scanId":")" + id + R"("})");
  ASSERT_EQ(reopened, 200) << reopened_record;
  EXPECT_NE(reopened_record.find(R"("importedFrom":")" + file + R"(")"), std::string::npos)
      << reopened_record.substr(0, 2000);
  auto [renamed_again, answer_again] =
      again.invoke("rename_path", R"({"scanId":")" + id + R"(","path":")" + root + R"(/b.txt","newName":"c.txt"})");
  EXPECT_NE(renamed_again, 200);
  EXPECT_NE(answer_again.find(refusal), std::string::npos) << answer_again;
  EXPECT_TRUE(fs::exists(root + "/b.txt"));
  EXPECT_EQ(again.stop(), 0);
}

}  // namespace
}  // namespace varnolt
