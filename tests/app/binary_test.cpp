// Drives the real binary: its modes, the listening line, a clean stop on SIGTERM, and the
// database-unavailable path.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <httplib.h>
#include <signal.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <cstdio>
#include <regex>
#include <string>
#include <fstream>
#include <vector>

#include "app/crash.h"
#include "support/headless_server.h"
#include "support/temp_dir.h"

namespace varnolt {
namespace {

using varnolt::testing::TempDir;

using testing::headless_launch;
using testing::HeadlessServer;
using testing::Launch;
using testing::scan_and_wait;

TEST(BinaryTest, VersionFlagPrintsTheVersion) {
  std::string out;
  // run_command runs the line through the shell and returns its exit status, filling out with what
  // the binary wrote to standard output; the whole of it must equal the version line, trailing
  // newline included.
  EXPECT_EQ(testing::run_command(std::string(VARNOLT_BIN_PATH) + " --version", &out), 0);
  EXPECT_EQ(out, "Varnolt 0.1.0\n");
}

TEST(BinaryTest, HeadlessPrintsOneListeningLineServesThePageAndStopsCleanly) {
  TempDir tmp;
  HeadlessServer server(tmp.path());
  // The regex pins the loopback address and the token tok, allows any port number, and allows
  // nothing after the single newline, so any extra output on that line fails the match.
  EXPECT_TRUE(std::regex_match(server.line(),
                               std::regex(R"(Varnolt is listening on http://127\.0\.0\.1:\d+/#token=tok\n)")))
      << server.line();
  ASSERT_GT(server.port(), 0);
  // invoke calls one named command on the running server and returns the HTTP status and body;
  // app_version needs no database and must report the linux platform.
  auto [status, body] = server.invoke("app_version");
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find(R"("platform":"linux")"), std::string::npos) << body;
  // A plain GET of the root path checks that the page is served by the same listener as the
  // commands.
  httplib::Client c("127.0.0.1", server.port());
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // stop returns the exit status, so the database file is looked for only after the process has
  // ended with status 0.
  EXPECT_EQ(server.stop(), 0);
  // The database was created in the private data folder and closed cleanly.
  EXPECT_TRUE(std::ifstream(tmp.path() + "/data/com.quorvale.app/quorvale.sqlite3").good());
}

TEST(BinaryTest, UnwritableDataFolderLeavesDatabaseCommandsUnavailable) {
  TempDir tmp;
  std::string blocker = tmp.write("not-a-folder", "x");  // a file where the folder should be
  // The second argument is a regular file standing where the data folder is expected; startup must
  // still succeed, and only the commands that need the database answer 400 with the fixed sentence
  // while app_version stays at 200.
  HeadlessServer server(tmp.path(), blocker);
  ASSERT_GT(server.port(), 0);
  auto [status, body] = server.invoke("privacy_report");
  EXPECT_EQ(status, 400);
  EXPECT_EQ(body, R"("Database error: The local database is unavailable.")");
  EXPECT_EQ(server.invoke("app_version").first, 200);
  EXPECT_EQ(server.stop(), 0);
}

// The command lines: --help prints the usage on stdout and succeeds; an unknown option, a
// stray argument or a bad value prints the reason and the usage on stderr and ends with 2.
TEST(BinaryTest, CommandLinesFollowTheConventions) {
  TempDir tmp;
  // Each row is the argument string appended to the binary path, the expected exit status, and a
  // text that standard output and standard error must each contain.
  struct Case {
    std::string args;
    int status;
    std::string out, err;  // texts each stream must hold ("" = the stream is empty)
  };
  // Worked limits from the rows: 70000 exceeds 65535 and gets the range sentence;
  // 18446744073709551616 is 2^64, one past the largest 64-bit unsigned value; 0x10 is refused as
  // not a whole number; --top 1001 is one past the diff range of 0 to 1000.
  const Case cases[] = {
      {"--help", 0, "Usage: varnolt [OPTIONS]", ""},
      {"-h", 0, "Usage: varnolt [OPTIONS]", ""},
      {"scan --help", 0, "Usage: varnolt scan [OPTIONS] [PATH]", ""},
      {"duplicates --help", 0, "Usage: varnolt duplicates [OPTIONS] PATH", ""},
      {"--version", 0, "Varnolt 0.1.0\n", ""},
      {"--bogus", 2, "", "Usage: varnolt [OPTIONS]"},
      {"--headless --port 70000", 2, "", "--port needs a number from 0 to 65535."},
      {"--port -1", 2, "", "Usage: varnolt [OPTIONS]"},
      {"scan " + tmp.path() + " --bogus", 2, "", "Usage: varnolt scan [OPTIONS] [PATH]"},
      {"scan", 2, "", "PATH is required"},
      {"scan ''", 2, "", "Usage: varnolt scan [OPTIONS] [PATH]"},
      {"scan " + tmp.path() + " " + tmp.path(), 2, "", "Usage: varnolt scan [OPTIONS] [PATH]"},
      {"scan " + tmp.path() + " --top -1", 2, "", "--top needs a whole number."},
      {"scan " + tmp.path() + " --max-entries 0x10", 2, "", "--max-entries needs a whole number."},
      {"duplicates " + tmp.path() + " --min-bytes 18446744073709551616", 2, "", "--min-bytes needs a whole number."},
      {"duplicates --json", 2, "", "Usage: varnolt duplicates [OPTIONS] PATH"},
      {"diff --help", 0, "Usage: varnolt diff [OPTIONS] A B", ""},
      {"diff scan-1", 2, "", "B is required"},
      {"diff scan-1 scan-2 --top 1001", 2, "", "--top needs a number from 0 to 1000."},
      {"diff ../scan-1 scan-2", 2, "", "varnolt diff: ../scan-1 is neither an export file nor a scan id"},
      {"scan " + tmp.path() + " --json --export -", 2, "", "--json and --export - both write to standard output"},
      {"scan " + tmp.path() + " --export", 2, "", "Usage: varnolt scan [OPTIONS] [PATH]"},
      {"scan " + tmp.path() + " --export ''", 2, "", "--export needs a file name"},
      {"scan --from", 2, "", "Usage: varnolt scan [OPTIONS] [PATH]"},
      {"scan --from ''", 2, "", "varnolt scan: --from needs a file name.\n"},
      {"scan " + tmp.path() + " --from " + tmp.path() + "/x.json", 2, "", "not both"},
  };
  const std::string err_file = tmp.path() + "/stderr.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    // The shell redirection sends standard error to a file that each case overwrites, so out holds
    // standard output alone and err only this case's errors.
    int status = testing::run_command(std::string(VARNOLT_BIN_PATH) + " " + c.args + " 2>" + err_file, &out);
    std::ifstream in(err_file);
    std::string err((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(status, c.status);
    // An empty wanted text demands an empty stream; otherwise the wanted text only has to appear
    // somewhere in it, so a usage line followed by more help still passes.
    for (auto [stream, want] : {std::pair{&out, &c.out}, std::pair{&err, &c.err}}) {
      if (want->empty()) {
        EXPECT_EQ(*stream, "");
      } else {
        EXPECT_NE(stream->find(*want), std::string::npos) << *stream;
      }
    }
  }
}

// Returns the whole file as text, or an empty string when the file cannot be opened, which then
// fails the prefix check of the caller.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A window that cannot be had (a DISPLAY no server answers, a window module that is not
// beside the executable) leaves a start-failure note and a server on loopback instead.
TEST(BinaryTest, NoUsableWindowFallsBackToServingOnLoopback) {
  TempDir tmp;
  // Only the executable is copied into a folder of its own, so the window module it loads is not
  // beside it and the third case sees the load failure.
  std::string lone = tmp.mkdir("lone") + "/varnolt";  // the executable without its module
  std::filesystem::copy_file(VARNOLT_BIN_PATH, lone);
  struct Case {
    std::string binary, display, error;
  };
  // A display number no server answers and a Wayland socket name with no compositor must both give
  // the same start-failure sentence; the copied binary gives the module sentence instead.
  const Case cases[] = {
      {VARNOLT_BIN_PATH, "DISPLAY=:9173", "The graphical display could not be opened."},
      {VARNOLT_BIN_PATH, "WAYLAND_DISPLAY=varnolt-no-such-compositor", "The graphical display could not be opened."},
      {lone, "DISPLAY=:9173", "libvarnolt_gui.so could not be loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary + " " + c.display);
    Launch l = headless_launch(tmp.path());
    l.binary = c.binary;
    // No --headless here: the binary tries to open a window first and must fall back to the
    // loopback server, with port 0 as the requested port.
    l.args = {"--port", "0"};
    l.env.push_back(c.display);
    l.env.push_back("XDG_RUNTIME_DIR=" + tmp.path());
    // Removing the state folder before each case means a note left by the previous case cannot
    // satisfy this case's checks.
    std::filesystem::remove_all(tmp.path() + "/state");
    HeadlessServer server(l);
    EXPECT_TRUE(std::regex_match(server.line(),
                                 std::regex(R"(Varnolt is listening on http://127\.0\.0\.1:\d+/#token=tok\n)")))
        << server.line();
    ASSERT_GT(server.port(), 0);
    EXPECT_EQ(server.invoke("app_version").first, 200);
    std::string note = read_text(tmp.path() + "/state/Varnolt/crash-note.txt");
    // rfind with position 0 is a prefix test: the note must start with exactly these two lines,
    // the time value following.
    EXPECT_EQ(note.rfind("Varnolt could not start.\nUnix time: ", 0), 0u) << note;
    EXPECT_NE(note.find("\nError: "), std::string::npos) << note;
    EXPECT_NE(note.find(c.error), std::string::npos) << note;
    EXPECT_EQ(server.stop(), 0);
  }
}

// Without HOME (a service, `env -i`) the account's home from the password database names
// the data folder; for user 65534 that is /nonexistent, which cannot be created, so the
// program runs with the database unavailable instead of failing to start.
TEST(BinaryTest, UnsetHomeUsesTheAccountsHome) {
  Launch l;
  // The environment holds only the token, so HOME is absent; unprivileged asks the launcher to run
  // the binary under a different account.
  l.env = {"VARNOLT_TOKEN=tok"};
  l.unprivileged = true;
  HeadlessServer server(l);
  EXPECT_TRUE(std::regex_match(server.line(),
                               std::regex(R"(Varnolt is listening on http://127\.0\.0\.1:\d+/#token=tok\n)")))
      << server.line();
  ASSERT_GT(server.port(), 0);
  EXPECT_EQ(server.invoke("privacy_report"),
            std::make_pair(400, std::string(R"("Database error: The local database is unavailable.")")));
  EXPECT_EQ(server.stop(), 0);
}

TEST(CrashNoteTest, NotesHaveTheirExactLines) {
  // The fatal note has five fixed lines in this order: heading, Unix time, location, message and
  // the local-only sentence.
  EXPECT_EQ(crash::compose_fatal_note(1700000000, "src/x.cpp:10:5", std::string("boom")),
            "Varnolt encountered an unexpected internal error.\n"
            "Unix time: 1700000000\n"
            "Location: src/x.cpp:10:5\n"
            "Message: boom\n"
            "This note stays on this computer. Varnolt does not upload crash reports.\n");
  // A negative time is written as 0, and a missing message becomes the sentence non-text panic
  // payload.
  std::string no_text = crash::compose_fatal_note(-5, "a:1:2", std::nullopt);
  EXPECT_NE(no_text.find("Unix time: 0\n"), std::string::npos);
  EXPECT_NE(no_text.find("\nMessage: non-text panic payload\n"), std::string::npos);
  EXPECT_EQ(crash::compose_start_failure_note(3, "no data folder"),
            "Varnolt could not start.\nUnix time: 3\nError: no data folder\n"
            "This note stays on this computer. Varnolt does not upload crash reports.\n");
}

TEST(CrashNoteTest, NoteGoesUnderTheStateFolderAndIsReplacedByTheNext) {
  TempDir tmp;
  ::setenv("XDG_STATE_HOME", tmp.path().c_str(), 1);
  crash::write_crash_note("first\n");
  // The second write replaces the first instead of appending, so the file holds only the last
  // note.
  crash::write_crash_note("second\n");
  std::ifstream in(tmp.path() + "/Varnolt/crash-note.txt");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "second\n");
  ::unsetenv("XDG_STATE_HOME");
}


// A permanent deletion killed mid-batch: after a restart, every folder that is gone has its
// audit row, and no row claims a deletion that did not happen.
TEST(BinaryTest, KilledPermanentDeletionKeepsARowForEveryFinishedItem) {
  namespace fs = std::filesystem;
  TempDir tmp;
  const std::string root = tmp.mkdir("scan");
  std::vector<std::string> folders;
  // One hundred folders of 300 one-byte files each make 30000 files, enough work that the batch
  // can be killed partway through.
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d", i);
    folders.push_back(root + "/" + name);
    for (int f = 0; f < 300; ++f) tmp.write(std::string("scan/") + name + "/f" + std::to_string(f), "x");
  }
  const std::string xdg = tmp.mkdir("xdg");
  auto server = std::make_unique<HeadlessServer>(xdg);
  ASSERT_GT(server->port(), 0);
  auto [started, id_json] = server->invoke("scan_start", R"({"options":{"rootPath":")" + root + R"("}})");
  ASSERT_EQ(started, 200) << id_json;
  // scan_start returns the id as a JSON string, so the first and last characters, the quotes, are
  // stripped.
  const std::string scan_id = id_json.substr(1, id_json.size() - 2);
  // Generous deadlines: the machine may be loaded; only a hang should fail these waits.
  const auto scan_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  // scan_get is polled every 20 ms until the body reports status complete; the deadline turns a
  // hang into a failure.
  for (;;) {
    auto [st, body] = server->invoke("scan_get", R"({"scanId":")" + scan_id + R"("})");
    if (st == 200 && body.find(R"("status":"complete")") != std::string::npos) break;
    ASSERT_LT(std::chrono::steady_clock::now(), scan_deadline) << body;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::string paths;
  // Builds the JSON array body, writing a comma before every quoted path except the first.
  for (const auto& f : folders) paths += (paths.empty() ? "\"" : ",\"") + f + "\"";
  const std::string body = R"({"request":{"scanId":")" + scan_id + R"(","paths":[)" + paths +
                           R"(],"confirmationText":"DELETE"}})";
  // The request runs on its own thread because invoke blocks until the batch ends or the server
  // dies, and the kill must happen while it waits.
  std::thread request([&] { server->invoke("delete_items_permanent", body); });
  auto gone = [&] {
    size_t n = 0;
    for (const auto& f : folders) n += !fs::exists(f);
    return n;
  };
  const auto delete_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (gone() < 5 && std::chrono::steady_clock::now() < delete_deadline) std::this_thread::yield();
  server->kill_hard();
  request.join();
  const size_t gone_at_kill = gone();
  // At least five folders gone shows the batch had started; fewer than all 100 shows it was cut
  // short, otherwise nothing was interrupted.
  ASSERT_GE(gone_at_kill, 5u);
  ASSERT_LT(gone_at_kill, folders.size()) << "the batch finished before the kill; nothing was tested";

  // A new server on the same folder reopens the database that the killed process left behind.
  server = std::make_unique<HeadlessServer>(xdg);
  auto [listed, rows_json] = server->invoke("deletion_history_list", R"({"result":null,"limit":1000})");
  ASSERT_EQ(listed, 200) << rows_json;
  rapidjson::Document rows;
  rows.Parse(rows_json.c_str());
  ASSERT_TRUE(rows.IsArray());
  std::map<std::string, std::pair<std::string, std::string>> by_path;  // path → (result, errorMessage)
  for (const auto& r : rows.GetArray()) {
    std::string message = r["errorMessage"].IsString() ? r["errorMessage"].GetString() : "";
    // emplace reports false for a path already in the map, so a second row for one folder fails
    // the test.
    ASSERT_TRUE(by_path.emplace(r["path"].GetString(), std::make_pair(r["result"].GetString(), message)).second)
        << "two rows for " << r["path"].GetString();
  }
  const std::string interrupted = "Varnolt stopped before this deletion finished; check whether the item still exists.";
  for (const auto& f : folders) {
    SCOPED_TRACE(f);
    auto row = by_path.find(f);
    // A missing folder must have a row, marked success or carrying the interrupted sentence; a
    // folder still present may have no row, but any row it has must be failed with that sentence.
    if (!fs::exists(f)) {
      ASSERT_NE(row, by_path.end()) << "deleted without an audit row";
      EXPECT_TRUE(row->second.first == "success" || row->second.second == interrupted) << row->second.second;
    } else if (row != by_path.end()) {
      EXPECT_EQ(row->second.first, "failed");
      EXPECT_EQ(row->second.second, interrupted);
    }
  }
  EXPECT_EQ(server->stop(), 0);
}

// What grew since the last scan, after a restart: both scans are reopened from their
// snapshots and compared; a damaged snapshot is refused with its sentence.
TEST(BinaryTest, RestartedProgramReopensAndComparesPastScans) {
  TempDir tmp;
  const std::string root = tmp.mkdir("tree");
  tmp.write("tree/docs/a.txt", std::string(500, 'a'));
  const std::string xdg = tmp.mkdir("xdg");
  std::string first, second;
  {
    HeadlessServer server(xdg);
    ASSERT_GT(server.port(), 0);
    first = scan_and_wait(server, root);
    // The second scan sees one extra file of 2 × 1048576 = 2097152 bytes, which is exactly the
    // delta compare_scans must report later.
    tmp.write("tree/docs/big.bin", std::string(2 * 1048576, 'b'));
    second = scan_and_wait(server, root);
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);
    EXPECT_EQ(server.stop(), 0);
  }
  HeadlessServer server(xdg);
  ASSERT_GT(server.port(), 0);
  auto [listed, rows_json] = server.invoke("scan_list");
  ASSERT_EQ(listed, 200);
  // After the restart no listed scan may lack its snapshot.
  EXPECT_EQ(rows_json.find(R"("hasSnapshot":false)"), std::string::npos) << rows_json;

  auto [got, scan_json] = server.invoke("scan_get", R"({"scanId":")" + first + R"("})");
  ASSERT_EQ(got, 200) << scan_json;
  // The first scan, reopened from its snapshot, still totals the 500 bytes of a.txt.
  EXPECT_NE(scan_json.find(R"("totalBytes":500,)"), std::string::npos) << scan_json.substr(0, 300);
  EXPECT_NE(scan_json.find(R"("fromSnapshot":true)"), std::string::npos);

  auto [compared, cmp] = server.invoke("compare_scans", R"({"baselineScanId":")" + first +
                                                            R"(","currentScanId":")" + second + R"("})");
  ASSERT_EQ(compared, 200) << cmp;
  EXPECT_NE(cmp.find(R"("bytesDelta":2097152,"filesDelta":1,)"), std::string::npos) << cmp;
  EXPECT_NE(cmp.find(R"("path":")" + root + R"(/docs")"), std::string::npos) << cmp;

  auto [priv, report] = server.invoke("privacy_report");
  EXPECT_NE(report.find(R"("snapshotCount":2,)"), std::string::npos) << report;

  // One changed byte in the newer snapshot (read at the next start): refused with a
  // sentence, the program goes on.
  EXPECT_EQ(server.stop(), 0);
  const std::string file = xdg + "/data/com.quorvale.app/snapshots/" + second + ".vsnap";
  {
    // The file is opened for reading and writing without truncation; the byte at offset 60 is read
    // and written back XORed with 0xFF, which flips all eight of its bits.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good());
    f.seekg(60);
    const char c = static_cast<char>(f.get());
    f.seekp(60);
    f.put(static_cast<char>(c ^ 0xFF));
  }
  HeadlessServer again(xdg);
  // The damaged newer scan is refused with 400 and the checksum sentence, while the first scan
  // still opens with 200, so one bad snapshot does not block the others.
  auto [bad, bad_json] = again.invoke("scan_get", R"({"scanId":")" + second + R"("})");
  EXPECT_EQ(bad, 400);
  EXPECT_NE(bad_json.find("The scan snapshot is damaged (checksum mismatch); rescan the folder."), std::string::npos)
      << bad_json;
  EXPECT_EQ(again.invoke("scan_get", R"({"scanId":")" + first + R"("})").first, 200);
  EXPECT_EQ(again.stop(), 0);
}

}  // namespace
}  // namespace varnolt
