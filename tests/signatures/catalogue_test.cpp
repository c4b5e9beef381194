// The shipped catalogue, its strict loader and recognition with scores and ranking, in the
// Windows path style as the examples are written and in the POSIX style this build runs.
#include "signatures/catalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace varnolt::signatures {
namespace {

// A fixed Windows environment for one user, so own-machine patterns expand to known paths wherever
// the tests run.
EnvLookup ann_windows() {
  return environment_from({{"LOCALAPPDATA", R"(C:\Users\Ann\AppData\Local)"},
                           {"APPDATA", R"(C:\Users\Ann\AppData\Roaming)"},
                           {"USERPROFILE", R"(C:\Users\Ann)"},
                           {"ProgramData", R"(C:\ProgramData)"},
                           {"SystemRoot", R"(C:\Windows)"}});
}

// Only HOME is set, so XDG folders fall back to their defaults below it, as a later test shows for
// the cache folder.
EnvLookup ann_posix() { return environment_from({{"HOME", "/home/ann"}}); }

const Catalogue& windows_catalogue() {
  // Built on first use and shared by every test; C++ initialises a function-local static once even
  // when several threads reach it. EXPECT is used because the lambda returns a value, which ASSERT
  // cannot do.
  static const Catalogue c = [] {
    auto r = Catalogue::load(shipped_catalogue_json(), PathStyle::kWindows, ann_windows());
    EXPECT_TRUE(r.ok()) << r.error().message;
    return std::move(r).value();
  }();
  return c;
}

const Catalogue& posix_catalogue() {
  // Built once and shared like the Windows catalogue, but with the POSIX path style and HOME-only
  // environment.
  static const Catalogue c = [] {
    auto r = Catalogue::load(shipped_catalogue_json(), PathStyle::kPosix, ann_posix());
    EXPECT_TRUE(r.ok()) << r.error().message;
    return std::move(r).value();
  }();
  return c;
}

// Linear search by id. On a miss it records a failure and returns the first signature, so the
// caller still gets a reference and the test can go on.
const Signature& by_id(const Catalogue& c, std::string_view id) {
  for (const Signature& s : c.signatures()) {
    if (s.id == id) return s;
  }
  ADD_FAILURE() << "no signature " << id;
  return c.signatures().front();
}

// "id:score" of every candidate, in rank order.
std::vector<std::string> ranked(const std::vector<Candidate>& candidates) {
  std::vector<std::string> out;
  for (const Candidate& c : candidates) out.push_back(c.signature->id + ":" + std::to_string(c.score));
  return out;
}

using Ranked = std::vector<std::string>;

// Checks the count, that ids are unique, the shared notes and the file order. The match lists keep
// the %TOKEN% text as written; the compiled patterns carry the expansion.
TEST(ShippedCatalogue, HoldsTheFortyNineEntriesWithTheirTexts) {
  const Catalogue& c = windows_catalogue();
  ASSERT_EQ(c.signatures().size(), 49u);
  std::set<std::string> ids;
  for (const Signature& s : c.signatures()) {
    ids.insert(s.id);
    EXPECT_EQ(s.notes, "Recognition is based on scan metadata, not a guarantee that deletion is safe.");
  }
  EXPECT_EQ(ids.size(), 49u);
  EXPECT_EQ(c.signatures().front().id, "chrome-cache");
  EXPECT_EQ(c.signatures().back().id, "windows-system");

  const Signature& pip = by_id(c, "pip-cache");
  EXPECT_EQ(pip.name, "pip Cache");
  EXPECT_EQ(pip.vendor_or_app, "Python pip");
  EXPECT_EQ(pip.description, "Downloaded Python wheels and HTTP responses.");
  EXPECT_EQ(pip.breaks_if_deleted,
            "Dependent tools may stop working offline or need downloads and lengthy rebuilds. "
            "Project-local caches can be part of a reproducible workflow. Prefer the owning "
            "tool\u2019s cleanup command.");
  EXPECT_EQ(pip.match.path_suffix_globs,
            (std::vector<std::string>{R"(%LOCALAPPDATA%\pip\Cache)", R"(%LOCALAPPDATA%\pip\Cache\**)"}));

  const Signature& venv = by_id(c, "python-venv");
  EXPECT_EQ(venv.kind, "environment");
  EXPECT_EQ(venv.regenerable, Regenerable::kPartly);
  EXPECT_EQ(venv.risk, Risk::kReview);
  EXPECT_EQ(venv.match.folder_names, (std::vector<std::string>{"venv", ".venv"}));
  EXPECT_EQ(venv.match.marker_files, (std::vector<std::string>{"pyvenv.cfg"}));

  const Signature& wsl = by_id(c, "wsl-vhdx");
  EXPECT_EQ(wsl.match.path_suffix_globs,
            (std::vector<std::string>{R"(%LOCALAPPDATA%\Packages\*\LocalState\ext4.vhdx)",
                                      R"(%LOCALAPPDATA%\wsl\*\ext4.vhdx)"}));
  EXPECT_EQ(by_id(c, "windows-system").risk, Risk::kKeep);
  EXPECT_EQ(by_id(c, "chrome-cache").risk, Risk::kSafe);
}

// Each tokened glob gives two patterns: an own-machine one, with tokens expanded from ann_windows,
// lowercased and anchored, and an any-user one, where the leading token becomes an optional
// prefix. Each glob adds its pair in glob order. A trailing \** becomes \\.* so everything below
// the folder matches. Here the own-machine pattern has the higher specificity.
TEST(ShippedCatalogue, BuildsOwnMachineAndGenericPatterns) {
  const Signature& temp = by_id(windows_catalogue(), "user-temp");
  ASSERT_EQ(temp.patterns.size(), 4u);
  EXPECT_EQ(temp.patterns[0].expression, R"(^c:\\users\\ann\\appdata\\local\\temp$)");
  EXPECT_EQ(temp.patterns[0].specificity, 38u);
  EXPECT_EQ(temp.patterns[1].expression, R"(^(?:.*\\)?appdata\\local\\temp$)");
  EXPECT_EQ(temp.patterns[1].specificity, 31u);
  EXPECT_EQ(temp.patterns[2].expression, R"(^c:\\users\\ann\\appdata\\local\\temp\\.*$)");
  EXPECT_EQ(temp.patterns[3].expression, R"(^(?:.*\\)?appdata\\local\\temp\\.*$)");

  // A glob without tokens yields its own-machine pattern only.
  const Signature& shader = by_id(windows_catalogue(), "steam-shadercache");
  ASSERT_EQ(shader.patterns.size(), 2u);
  EXPECT_EQ(shader.patterns[1].expression, R"(^(?:.*\\)?steamapps\\shadercache\\.*$)");

  const Signature& cargo = by_id(windows_catalogue(), "cargo-registry");
  // In the any-user form %USERPROFILE% becomes a drive followed by any single user segment, not an
  // arbitrary prefix.
  EXPECT_EQ(cargo.patterns[1].expression, R"(^[^\\]*:\\users\\[^\\]*\\\.cargo\\registry$)");
}

// Scores here work out as 300 plus the specificity for a glob match (38 for the user's own Temp
// gives 338, 31 for another user's any-user match gives 331), 200 for a folder name, 100 for a
// file extension and 400 for a folder name confirmed by a marker file.
TEST(Recognition, ScoresTheWindowsExamples) {
  struct Case { std::string path; bool folder; std::vector<std::string> children; Ranked expected; };
  const Case cases[] = {
      {R"(C:\Users\Ann\AppData\Local\Temp)", true, {}, {"user-temp:338"}},
      {R"(C:\Users\Bob\AppData\Local\Temp)", true, {}, {"user-temp:331"}},
      {R"(D:\Games\steamapps\shadercache\123)", true, {}, {"steam-shadercache:337"}},
      {R"(D:\Games\steamapps\shadercache)", true, {}, {"steam-shadercache:333"}},
      // Forward slashes, upper case, a trailing separator and the extended prefix change nothing.
      {R"(C:/USERS/ANN/APPDATA/LOCAL/TEMP)", true, {}, {"user-temp:338"}},
      {R"(C:\Users\Ann\AppData\Local\Temp\)", true, {}, {"user-temp:338"}},
      {R"(\\?\C:\Users\Ann\AppData\Local\Temp)", true, {}, {"user-temp:338"}},
      // A set token in the path is expanded; an unset one stays literal and matches nothing.
      {R"(%LOCALAPPDATA%\Temp)", true, {}, {"user-temp:338"}},
      {R"(%VARNOLT_NOT_SET%\Temp)", true, {}, {}},
      // Marker files confirm, and only together with name evidence.
      {R"(D:\proj\Venv)", true, {"lib", "PYVENV.CFG"}, {"python-venv:400"}},
      {R"(D:\proj\Venv)", true, {"lib", "bin"}, {}},
      {R"(D:\proj\env)", true, {"pyvenv.cfg"}, {}},
      // Extensions for files, folder names for folders, never the other way round.
      {R"(E:\vm\disk.VHDX)", false, {}, {"virtual-disk:100"}},
      {R"(E:\vm\disk.vhdx)", true, {}, {}},
      {R"(D:\web\node_modules)", false, {}, {}},
      {R"(D:\web\node_modules)", true, {}, {"node-modules:200"}},
      {R"(C:\Users\Ann\AppData\Local\Docker\wsl\data\ext4.vhdx)", false, {},
       {"docker-vhdx:368", "virtual-disk:100"}},
      {R"(C:\)", true, {}, {}},
      {R"(\\server\share)", true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // ranked compares both which candidates appear and their order.
    EXPECT_EQ(ranked(windows_catalogue().recognise(c.path, c.folder, c.children, ann_windows())), c.expected);
  }
}

// In the system area, entries marked safe are dropped and review entries stay. The same cache path
// is found on D: but yields nothing below C:\Recovery.
TEST(Recognition, SkipsSafeEntriesInTheSystemArea) {
  const Catalogue& c = windows_catalogue();
  // windows-temp is "review", so the system area keeps it.
  auto temp = c.recognise(R"(C:\Windows\Temp)", true, {}, ann_windows());
  ASSERT_EQ(temp.size(), 1u);
  EXPECT_EQ(temp[0].signature->id, "windows-temp");

  const std::string profile_cache = R"(\Users\Ann\AppData\Local\Google\Chrome\User Data\Default\Cache)";
  EXPECT_EQ(ranked(c.recognise("D:" + profile_cache, true, {}, ann_windows())), Ranked{"chrome-cache:367"});
  EXPECT_TRUE(c.recognise("C:\\Recovery" + profile_cache, true, {}, ann_windows()).empty());
  // A network path's second segment is empty: not the system area.
  EXPECT_EQ(c.recognise(R"(\\nas\windows\Users\Ann\AppData\Local\Google\Chrome\User Data\P1\Cache)", true,
                        {}, ann_windows()).size(), 1u);
}

// One path can match several signatures; the glob match at 336 ranks above the bare folder-name
// match at 200.
TEST(Recognition, RanksAGlobMatchAboveAFolderName) {
  auto got = windows_catalogue().recognise(R"(D:\AI\ComfyUI\custom_nodes\pack\node_modules)", true, {},
                                           ann_windows());
  EXPECT_EQ(ranked(got), (Ranked{"comfyui-custom_nodes:336", "node-modules:200"}));
}

// On POSIX the shipped Windows globs become forward-slash patterns, so a Windows tree under /mnt/c
// still matches through the any-user form, with lower scores than on Windows.
TEST(Recognition, RecognisesLinuxEquivalents) {
  struct Case { std::string path; bool folder; std::vector<std::string> children; Ranked expected; };
  const Case cases[] = {
      {"/home/ann/project/node_modules", true, {}, {"node-modules:200"}},
      {"/home/ann/.cache/pip", true, {}, {"pip-cache:325"}},  // own-machine (23 bytes) and any-user (25)
      {"/home/bob/.cache/pip/http/x", false, {}, {"pip-cache:328"}},  // any user's, and below
      {"/home/ann/project/.venv", true, {"pyvenv.cfg", "bin"}, {"python-venv:400"}},
      {"/home/ann/.cargo/registry", true, {}, {"cargo-registry:330"}},
      {"/srv/games/steamapps/shadercache", true, {}, {"steam-shadercache:331"}},
      // A Windows disk mounted on Linux keeps its Windows layout.
      {"/mnt/c/Users/Ann/AppData/Local/Temp", true, {}, {"user-temp:328"}},
      {"/mnt/c/Windows/System32", true, {}, {"windows-system:326"}},
      {"/home/ann/vm/disk.vhd", false, {}, {"virtual-disk:100"}},
      // "\" and "%" are ordinary name characters on POSIX.
      {"/home/ann/a\\node_modules", true, {}, {}},
      {"%HOME%/.cargo/registry", true, {}, {}},
      {"/", true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // When both patterns of one glob match, as for the own pip cache, the score uses the larger
    // specificity: 25 rather than 23 gives 325.
    EXPECT_EQ(ranked(posix_catalogue().recognise(c.path, c.folder, c.children, ann_posix())), c.expected);
  }
}

TEST(Recognition, LinuxOwnMachinePatternsFollowXdgFolders) {
  // A HOME with a trailing slash, an absolute XDG_CACHE_HOME and TMPDIR each move the own-machine
  // patterns: /data/cache replaces the cache folder under HOME and /scratch becomes the temp
  // folder.
  auto env = environment_from({{"HOME", "/home/ann/"}, {"XDG_CACHE_HOME", "/data/cache"}, {"TMPDIR", "/scratch"}});
  auto loaded = Catalogue::load(shipped_catalogue_json(), PathStyle::kPosix, env);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(ranked(loaded->recognise("/data/cache/pip", true, {}, env)), Ranked{"pip-cache:317"});
  EXPECT_EQ(ranked(loaded->recognise("/data/cache/huggingface/hub", true, {}, env)),
            Ranked{"huggingface-hub:329"});
  EXPECT_EQ(ranked(loaded->recognise("/scratch/build-1", true, {}, env)), Ranked{"user-temp:313"});
  EXPECT_EQ(ranked(loaded->recognise("/home/ann/.cargo/git", true, {}, env)), Ranked{"cargo-git:325"});

  // A relative XDG folder is ignored in favour of its default below HOME.
  auto relative = environment_from({{"HOME", "/u/ann"}, {"XDG_CACHE_HOME", "cache"}});
  auto own = Catalogue::load(shipped_catalogue_json(), PathStyle::kPosix, relative);
  ASSERT_TRUE(own.ok()) << own.error().message;
  // The dot in .cache is escaped and the pattern is anchored at both ends.
  EXPECT_EQ(by_id(*own, "pip-cache").patterns[0].expression, R"(^/u/ann/\.cache/pip$)");

  // Without HOME the own-machine patterns are left out; the any-user ones still hold.
  auto bare = Catalogue::load(shipped_catalogue_json(), PathStyle::kPosix, environment_from({}));
  ASSERT_TRUE(bare.ok()) << bare.error().message;
  EXPECT_EQ(ranked(bare->recognise("/home/bob/.cargo/registry", true, {}, environment_from({}))),
            Ranked{"cargo-registry:330"});
  // Without HOME no own-machine pattern is built, and no unexpanded %TOKEN% text reaches any
  // expression.
  for (const Pattern& p : by_id(*bare, "cargo-registry").patterns) {
    EXPECT_EQ(p.expression.find('%'), std::string::npos) << p.expression;
  }
}

// /root counts as a system folder, so the safe chrome-cache entry is skipped there but found under
// the user's home. The shadercache entry still matches under /var/lib.
TEST(Recognition, LinuxSystemFoldersSkipSafeEntries) {
  const Catalogue& c = posix_catalogue();
  EXPECT_EQ(ranked(c.recognise("/home/ann/.cache/google-chrome/Default/Cache", true, {}, ann_posix())),
            Ranked{"chrome-cache:348"});
  EXPECT_TRUE(c.recognise("/root/.cache/google-chrome/Default/Cache", true, {}, ann_posix()).empty());
  EXPECT_EQ(c.recognise("/var/lib/games/steamapps/shadercache", true, {}, ann_posix()).size(), 1u);
}

// A small catalogue of the caller's entries, each {"id": ..., evidence...}.
std::string entry(std::string id, std::string match, std::string risk = "review",
                  std::string extra = "") {
  // Splices raw JSON: id, match and risk go in unescaped, and extra lands right after notes, so a
  // caller can add unknown or repeated keys.
  return R"({"id": ")" + id + R"(", "name": "N", "vendor_or_app": "V", "description": "D", "kind": "cache",
             "match": )" + match + R"(, "regenerable": "yes", "risk": ")" + risk +
         R"(", "breaks_if_deleted": "B", "notes": "n")" + extra + "}";
}

std::string rules(std::string globs, std::string folders = "", std::string exts = "", std::string markers = "") {
  // Each argument is a comma-separated list of JSON strings that are already quoted; an empty
  // argument gives an empty array.
  return R"({"path_suffix_globs": [)" + globs + R"(], "folder_names": [)" + folders +
         R"(], "file_extensions": [)" + exts + R"(], "marker_files": [)" + markers + "]}";
}

TEST(Recognition, BreaksTiesByIdAndCapsSpecificity) {
  // Three folder-name entries for "x" score 200 each and are ordered by id in byte order: "a",
  // then "a-b", then "b". The 120-character glob scores 390, so specificity adds at most 90.
  const std::string json = "[" + entry("b", rules("", R"("x")")) + "," + entry("a-b", rules("", R"("x")")) +
                           "," + entry("a", rules("", R"("x")")) + "," +
                           entry("long", rules(R"(")" + std::string(120, 'q') + R"(")")) + "]";
  auto c = Catalogue::load(json, PathStyle::kWindows, environment_from({}));
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_EQ(ranked(c->recognise(R"(D:\x)", true, {}, environment_from({}))),
            (Ranked{"a:200", "a-b:200", "b:200"}));
  EXPECT_EQ(ranked(c->recognise(std::string(120, 'Q'), true, {}, environment_from({}))), Ranked{"long:390"});
}

TEST(Recognition, EscapedMetaCharactersMatchThemselves) {
  const std::string json = "[" + entry("meta", rules(R"("**\\a#b&c~d (1)+x^y|z$")")) + "]";
  auto c = Catalogue::load(json, PathStyle::kWindows, environment_from({}));
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_EQ(c->signatures()[0].patterns[0].expression, R"(^(?:.*\\)?a\#b\&c\~d \(1\)\+x\^y\|z\$$)");
  EXPECT_EQ(c->recognise(R"(D:\q\A#B&C~D (1)+X^Y|Z$)", true, {}, environment_from({})).size(), 1u);
  EXPECT_TRUE(c->recognise(R"(D:\q\A#B&C~D (1)X^Y|Z$)", true, {}, environment_from({})).empty());
}

TEST(CatalogueLoad, RefusesBadCataloguesWithTheirTexts) {
  // Each refusal is kInternal. Unknown keys list the allowed set, repeated keys and wrong types
  // are refused, and a syntax error reports line and column. The blank id is spaces, an
  // ideographic space and a JSON tab escape, all treated as blank. Marker files alone do not count
  // as matching evidence.
  const std::string good = rules(R"("**\\ok")");
  struct Case { std::string name, json, message; };
  const Case cases[] = {
      {"brace", "[" + entry("a", rules(R"("**\\{a,b}")")) + "]", "Unsupported or empty signature glob"},
      {"empty glob", "[" + entry("a", rules(R"("")")) + "]", "Unsupported or empty signature glob"},
      {"markers only", "[" + entry("a", rules("", "", "", R"("m.cfg")")) + "]", "Signature has no matching evidence"},
      {"duplicate id", "[" + entry("a", good) + "," + entry("a", good) + "]", "Duplicate id or empty signature field"},
      {"extra key", "[" + entry("a", good, "review", R"(, "x": 1)") + "]",
       "unknown field `x`, expected one of `id`, `name`, `vendor_or_app`, `description`, `kind`, `match`, "
       "`regenerable`, `risk`, `breaks_if_deleted`, `notes`, `cleanup_command`, `cleanup_note`"},
      {"blank id", "[" + entry(" \u3000\\t", good) + "]", "Duplicate id or empty signature field"},
      {"bad risk", "[" + entry("a", good, "maybe") + "]",
       "unknown variant `maybe`, expected one of `safe`, `review`, `keep`"},
      {"repeated key", "[" + entry("a", good, "review", R"(, "notes": "again")") + "]", "duplicate field `notes`"},
      {"extra match key",
       "[" +
           entry(
               "a",
               R"({"path_suffix_globs": [], "folder_names": ["x"], "file_extensions": [], "marker_files": [], "size": []})") +
           "]",
       "unknown field `size`, expected one of `path_suffix_globs`, `folder_names`, `file_extensions`, `marker_files`"},
      {"missing match key",
       "[" + entry("a", R"({"path_suffix_globs": [], "folder_names": ["x"], "file_extensions": []})") + "]",
       "missing field `marker_files`"},
      {"wrong type", "[" + entry("a", rules("7")) + "]", "invalid type: integer `7`, expected a string"},
      {"not an array", "{}", "invalid type: map, expected a sequence"},
      {"malformed", "[\n{", "Missing a name for object member. at line 2 column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = Catalogue::load(c.json, PathStyle::kWindows, environment_from({}));
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, ErrorKind::kInternal);
    EXPECT_EQ(loaded.error().message, c.message);
  }
  // A blank text field other than the id fails the same way; the first bad entry wins.
  std::string blank_name = "[" + entry("a", good) + "]";
  // 11 is the length of "name": "N" (6 + 1 + 1 + 3 characters), which is replaced by a name of two
  // spaces.
  blank_name.replace(blank_name.find(R"("name": "N")"), 11, R"("name": "  ")");
  auto loaded = Catalogue::load(blank_name, PathStyle::kWindows, environment_from({}));
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, "Duplicate id or empty signature field");
}

// The Linux text loaded beside the shipped one, as a POSIX build loads it for Ann.
const Catalogue& linux_catalogue() {
  // Both texts go into one catalogue, each tagged with its glob form; ids must be unique across
  // the two together.
  static const Catalogue c = [] {
    auto r =
        Catalogue::load({{shipped_catalogue_json(), GlobForm::kWindows}, {linux_catalogue_json(), GlobForm::kLinux}},
                        PathStyle::kPosix, ann_posix());
    EXPECT_TRUE(r.ok()) << r.error().message;
    return std::move(r).value();
  }();
  return c;
}

// Expects at least 60 Linux entries on top of the 49 shipped ones, and checks every entry's risk
// against its kind and any cleanup advice it carries.
TEST(LinuxCatalogue, IsHonestAboutRiskAndNeverAdvisesAPlainDelete) {
  const Catalogue& c = linux_catalogue();
  ASSERT_GE(c.signatures().size(), 49u + 60u);
  std::set<std::string> ids;
  for (const Signature& s : c.signatures()) {
    SCOPED_TRACE(s.id);
    EXPECT_TRUE(ids.insert(s.id).second);
    // Somebody's data (volumes, VM disks, databases, app data) is never called safe.
    if (s.kind == "personal-data" || s.kind == "virtual-disk" || s.kind == "system") {
      EXPECT_NE(s.risk, Risk::kSafe);
    }
    // The owner's command is a tool's own command, never a raw delete, and comes explained.
    if (s.cleanup_command) {
      EXPECT_EQ(s.cleanup_command->find("rm "), std::string::npos);
      EXPECT_TRUE(s.cleanup_note.has_value());
    }
  }
  // These entries hold user or VM data, so each is kKeep and carries no command.
  for (std::string_view id : {"docker-volumes", "podman-volumes", "libvirt-images", "gnome-boxes-images",
                              "virtualbox-vms", "vm-disk-file", "databases", "docker-desktop-vm"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(by_id(c, id).risk, Risk::kKeep);
    EXPECT_FALSE(by_id(c, id).cleanup_command.has_value());
  }
  EXPECT_EQ(by_id(c, "systemd-journal").cleanup_command, "sudo journalctl --vacuum-size=500M");
  // The shipped entries carry no command unless they say so.
  EXPECT_FALSE(by_id(c, "chrome-cache").cleanup_command.has_value());
}

TEST(LinuxCatalogue, RefusesAMalformedEntryWithASentence) {
  const auto linux_entry = [](std::string match, std::string extra = "") {
    return "[" + entry("bad-one", std::move(match), "review", std::move(extra)) + "]";
  };
  struct Case {
    std::string name, json, message;
  };
  const Case cases[] = {
      {"relative", linux_entry(rules(R"("var/cache/apt")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "var/cache/apt": it must start with "/", "**/" or )"
       "%HOME%, %XDG_CACHE_HOME%, %XDG_CONFIG_HOME%, %XDG_DATA_HOME% or %TMPDIR%."},
      {"windows token", linux_entry(rules(R"("%APPDATA%/x")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "%APPDATA%/x": %APPDATA% is not one of )"
       "%HOME%, %XDG_CACHE_HOME%, %XDG_CONFIG_HOME%, %XDG_DATA_HOME% or %TMPDIR%."},
      {"token inside", linux_entry(rules(R"("/x/%HOME%")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "/x/%HOME%": a token may only start the pattern.)"},
      {"unclosed token", linux_entry(rules(R"("%HOME/x")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "%HOME/x": a "%" opens no token.)"},
      {"token glued", linux_entry(rules(R"("%HOME%x")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "%HOME%x": it must start with "/", "**/" or )"
       "%HOME%, %XDG_CACHE_HOME%, %XDG_CONFIG_HOME%, %XDG_DATA_HOME% or %TMPDIR%."},
      {"double slash", linux_entry(rules(R"("/var//log")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "/var//log": it has an empty, "." or ".." segment.)"},
      {"dot dot", linux_entry(rules(R"("/var/../etc")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "/var/../etc": it has an empty, "." or ".." segment.)"},
      {"trailing slash", linux_entry(rules(R"("/var/log/")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "/var/log/": it has an empty, "." or ".." segment.)"},
      {"root alone", linux_entry(rules(R"("/")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "/": it has an empty, "." or ".." segment.)"},
      {"partial double star", linux_entry(rules(R"("/var/log**")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "/var/log**": "**" must be a whole segment.)"},
      {"backslash", linux_entry(rules(R"("/var\\log")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "/var\log": backslashes, brackets, braces and NUL are not supported.)"},
      {"bracket", linux_entry(rules(R"("/var/log/[ab]")")),
       R"(Catalogue entry "bad-one" has a malformed pattern "/var/log/[ab]": backslashes, brackets, braces and NUL are not supported.)"},
      {"empty", linux_entry(rules(R"("")")), R"(Catalogue entry "bad-one" has a malformed pattern "": it is empty.)"},
      {"name with slash", linux_entry(rules("", R"("a/b")")),
       R"(Catalogue entry "bad-one" has a malformed name "a/b": a name holds no "/", "*", "?" or NUL.)"},
      {"glob as marker", linux_entry(rules(R"("**/x")", "", "", R"("*.toml")")),
       R"(Catalogue entry "bad-one" has a malformed name "*.toml": a name holds no "/", "*", "?" or NUL.)"},
      {"blank command", linux_entry(rules(R"("/x")"), R"(, "cleanup_command": " ")"),
       "Duplicate id or empty signature field"},
      {"command not text", linux_entry(rules(R"("/x")"), R"(, "cleanup_command": 3)"),
       "invalid type: integer `3`, expected a string or null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is loaded alone as a Linux-form text for the POSIX style.
    auto loaded = Catalogue::load({{c.json, GlobForm::kLinux}}, PathStyle::kPosix, ann_posix());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, ErrorKind::kInternal);
    EXPECT_EQ(loaded.error().message, c.message);
  }
  // A Linux id that repeats a shipped one is refused like any duplicate.
  auto repeated = Catalogue::load({{shipped_catalogue_json(), GlobForm::kWindows},
                                   {"[" + entry("pip-cache", rules(R"("/x")")) + "]", GlobForm::kLinux}},
                                  PathStyle::kPosix, ann_posix());
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(repeated.error().message, "Duplicate id or empty signature field");
  // Linux globs mean nothing to a Windows catalogue.
  auto windows = Catalogue::load({{linux_catalogue_json(), GlobForm::kLinux}}, PathStyle::kWindows, ann_windows());
  ASSERT_FALSE(windows.ok());
  // A Linux-form text is refused for the Windows path style before any entry is checked.
  EXPECT_EQ(windows.error().message, "A catalogue of Linux globs can only be loaded for POSIX paths.");
  // Both keys may be left out or null; a text is kept as written.
  auto fine = Catalogue::load(
      {{"[" + entry("a", rules(R"("/x")"), "review", R"(, "cleanup_command": null, "cleanup_note": "Needs root.")") +
            "," + entry("b", rules(R"("/y")")) + "]",
        GlobForm::kLinux}},
      PathStyle::kPosix, ann_posix());
  ASSERT_TRUE(fine.ok()) << fine.error().message;
  EXPECT_FALSE(fine->signatures()[0].cleanup_command.has_value());
  // The note is kept even without a command, and an entry that leaves out both keys loads too.
  EXPECT_EQ(fine->signatures()[0].cleanup_note, "Needs root.");
  EXPECT_FALSE(fine->signatures()[1].cleanup_note.has_value());
}

// The places the fixture tree of the commands tests cannot mount over (kernel modules, /snap).
TEST(LinuxCatalogue, RecognisesKernelModulesAndMountedSnaps) {
  // /usr/lib/modules, /lib/modules and the /snap tree rank a kKeep entry first. Lookalike names
  // beside them match nothing because matching follows whole segments.
  const Catalogue& c = linux_catalogue();
  struct Case {
    std::string path, id;
  };
  const Case cases[] = {
      {"/usr/lib/modules/6.1.0-13-amd64", "kernel-modules"},
      {"/lib/modules", "kernel-modules"},
      {"/snap/firefox/4173", "snap-mounts"},
      {"/snap", "snap-mounts"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    const auto found = c.recognise(k.path, true, {}, ann_posix());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].signature->id, k.id);
    EXPECT_EQ(found[0].signature->risk, Risk::kKeep);
  }
  EXPECT_TRUE(c.recognise("/usr/lib/modules-load.d", true, {}, ann_posix()).empty());
  EXPECT_TRUE(c.recognise("/snapshots", true, {}, ann_posix()).empty());
}

// Names that read like globs or expressions are plain names: only the same name matches.
TEST(LinuxCatalogue, HostileNamesMatchOnlyThemselves) {
  // The glob's dots, parentheses, plus, dollar, caret and pipe are literal characters. %HOME%
  // yields both an own-machine and an any-user pattern, so another user's copy scores the same
  // 332. Paths that look like patterns, such as "/srv/.*", are plain names, and a file named
  // __pycache__ does not match a folder name.
  const std::string json = "[" + entry("lit", rules(R"("%HOME%/a.b/(x)+/$y^", "**/c|d")")) + "," +
                           entry("pyc", rules("", R"("__pycache__")")) + "]";
  auto c = Catalogue::load({{json, GlobForm::kLinux}}, PathStyle::kPosix, ann_posix());
  ASSERT_TRUE(c.ok()) << c.error().message;
  struct Case {
    std::string path;
    bool folder;
    Ranked expected;
  };
  const Case cases[] = {
      {"/home/ann/a.b/(x)+/$y^", true, {"lit:332"}},
      {"/home/bob/a.b/(x)+/$y^", true, {"lit:332"}},
      {"/home/ann/aXb/(x)+/$y^", true, {}},
      {"/home/ann/a.b/xx/$y^", true, {}},
      {"/home/ann/a.b/(x)+/y", true, {}},
      {"/srv/c|d", true, {"lit:314"}},
      {"/srv/c", true, {}},
      {"/srv/d", true, {}},
      {"/srv/__pycache__", true, {"pyc:200"}},
      {"/srv/.*", true, {}},
      {"/srv/*", true, {}},
      {"/srv/__pycache__*", true, {}},
      {"/srv/(?:.*)__pycache__", true, {}},
      {"/srv/%HOME%/a.b/(x)+/$y^", true, {}},
      {"/srv/__pycache__", false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(ranked(c->recognise(k.path, k.folder, {}, ann_posix())), k.expected);
  }
}

TEST(CatalogueLoad, TheBraceCheckSeesTheExpandedGlob) {
  // With ODD unset the token stays literal and the glob loads. Once ODD expands to a value with
  // braces the load is refused, so the brace check runs on the expanded text.
  const std::string json = "[" + entry("a", rules(R"("%ODD%\\x")")) + "]";
  EXPECT_TRUE(Catalogue::load(json, PathStyle::kWindows, environment_from({})).ok());
  auto odd = Catalogue::load(json, PathStyle::kWindows, environment_from({{"ODD", "C:\\{odd}"}}));
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().message, "Unsupported or empty signature glob");
}

TEST(Recognition, IsSafeFromManyThreadsOnOneCatalogue) {
  // Expected results are computed on one thread first. Then four threads share the catalogue, each
  // with its own EnvLookup, and count any difference. The jthreads join when the inner scope ends,
  // so mismatches is read only after all 4 × 300 = 1200 calls.
  const Catalogue& c = windows_catalogue();
  const std::vector<std::string> paths = {R"(C:\Users\Ann\AppData\Local\Temp)", R"(D:\Games\steamapps\shadercache\1)",
                                          R"(C:\Users\Bob\.cargo\registry\src)", R"(D:\x\node_modules)"};
  std::vector<Ranked> expected;
  for (const auto& p : paths) expected.push_back(ranked(c.recognise(p, true, {}, ann_windows())));
  std::atomic<int> mismatches{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        const EnvLookup env = ann_windows();
        for (int i = 0; i < 300; ++i) {
          size_t k = static_cast<size_t>(i) % paths.size();
          if (ranked(c.recognise(paths[k], true, {}, env)) != expected[k]) mismatches.fetch_add(1);
        }
      });
    }
  }
  EXPECT_EQ(mismatches.load(), 0);
  // Pins one expected value, so that an empty result on every thread cannot pass unnoticed.
  EXPECT_EQ(expected[2], Ranked{"cargo-registry:347"});
}

// A failing loader runs once even when four threads ask at the same time; later calls get the same
// failure without loading again.
TEST(CatalogueSlot, LoadsOnceAndKeepsTheOutcome) {
  std::atomic<int> loads{0};
  CatalogueSlot failing([&]() -> Result<Catalogue> {
    loads.fetch_add(1);
    return Catalogue::load("[", PathStyle::kWindows, environment_from({}));
  });
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&] { EXPECT_FALSE(failing.get().ok()); });
  }
  EXPECT_FALSE(failing.get().ok());
  EXPECT_EQ(loads.load(), 1);

  CatalogueSlot shipped;  // the shipped text, native style, process environment
  ASSERT_TRUE(shipped.get().ok()) << shipped.get().error().message;
  // Two calls return the same object, so the slot keeps the loaded catalogue instead of rebuilding
  // it.
  EXPECT_EQ(&shipped.get().value(), &shipped.get().value());
  // On POSIX the Linux entries follow the shipped ones.
  const size_t expected = kNativePathStyle == PathStyle::kPosix ? linux_catalogue().signatures().size() : 49u;
  EXPECT_EQ(shipped.get()->signatures().size(), expected);
}

}  // namespace
}  // namespace varnolt::signatures
