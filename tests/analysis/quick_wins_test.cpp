// Quick Wins over small system-like scans: evidence instead of bare names, nothing inside the
// protected area or a package manager's territory, nested matches counted once, no empty win.
#include <gtest/gtest.h>

#include <map>

#include "analysis/quick_wins.h"
#include "analysis_fixture.h"
#include "cleanup/safety.h"
#include "signatures/catalogue.h"

namespace varnolt::analysis {
namespace {

using namespace testing;  // NOLINT
using scanner::RawScan;

constexpr uint64_t kMiB = 1048576;

const signatures::Catalogue& catalogue(PathStyle style) {
  static const auto posix = signatures::Catalogue::load(signatures::shipped_catalogue_json(), PathStyle::kPosix,
                                                        signatures::environment_from({{"HOME", "/home/ann"}}));
  static const auto windows = signatures::Catalogue::load(signatures::shipped_catalogue_json(), PathStyle::kWindows,
                                                          signatures::environment_from({}));
  const auto& c = style == PathStyle::kPosix ? posix : windows;
  EXPECT_TRUE(c.ok());
  return c.value();
}

QuickWinContext context(PathStyle style) {
  QuickWinContext ctx;
  ctx.catalogue = &catalogue(style);
  ctx.env = style == PathStyle::kPosix ? signatures::environment_from({{"HOME", "/home/ann"}, {"TMPDIR", "/tmp"}})
                                       : signatures::environment_from({});
  ctx.is_protected = [style](std::string_view p) { return cleanup::in_protected_area(p, style); };
  return ctx;
}

// Win id → its item paths, in the answer's order.
std::map<std::string, std::vector<std::string>> items_of(const QuickWinReport& r) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& w : r.wins) {
    for (const auto& it : w.items) out[w.id].push_back(it.path);
  }
  return out;
}

const QuickWin* find_win(const QuickWinReport& r, std::string_view id) {
  for (const auto& w : r.wins) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

// A Linux root with system folders full of names the old rules matched, and a home with
// projects whose artifacts carry their evidence (or do not).
RawScan system_like_tree() {
  RawScan raw("/", PathStyle::kPosix);
  const uint32_t root = raw.add_root({});
  auto dir = [&](uint32_t parent, std::string_view name) { return raw.add_folder(parent, name, folder_rec()); };
  auto file = [&](uint32_t parent, std::string_view name, uint64_t size) {
    raw.add_file(parent, name, file_rec(size, std::nullopt, size));
  };
  // Protected: /usr/bin, a project-like folder and caches below /usr and /var, a big video.
  const uint32_t usr = dir(root, "usr");
  file(dir(usr, "bin"), "python3", 9 * kMiB);
  const uint32_t py = dir(dir(dir(usr, "lib"), "python3"), "dist-packages");
  file(dir(dir(py, "yaml"), "__pycache__"), "a.cpython-311.pyc", 1000);
  const uint32_t share = dir(usr, "share");
  file(share, "package.json", 10);
  file(dir(share, "node_modules"), "x.js", 500);
  file(share, "intro.mp4", 200 * kMiB);
  file(dir(dir(dir(root, "var"), "cache"), "apt"), "pkgcache.bin", 3 * kMiB);
  // A package manager's top-level territory.
  const uint32_t opt = dir(dir(root, "opt"), "app");
  file(opt, "package.json", 10);
  file(dir(opt, "node_modules"), "y.js", 700);
  // Temporary folder: the location itself, not the folders below it.
  const uint32_t tmp = dir(root, "tmp");
  file(tmp, "scratch.bin", 4000);
  file(dir(tmp, "cache"), "c.bin", 100);

  const uint32_t ann = dir(dir(root, "home"), "ann");
  // A JS project: node_modules (with nested node_modules and a cache inside) and dist.
  const uint32_t proj = dir(ann, "proj");
  file(proj, "package.json", 10);
  const uint32_t nm = dir(proj, "node_modules");
  file(nm, "left-pad.js", 2000);
  const uint32_t inner = dir(dir(nm, "pkg"), "node_modules");
  file(inner, "deep.js", 3000);
  file(dir(nm, ".cache"), "CACHEDIR.TAG", 43);
  file(dir(proj, "dist"), "bundle.js", 5000);
  file(dir(proj, "bin"), "tool", 600);  // bin without a .NET project beside: source, not output
  // A .NET project: bin and obj are its output.
  const uint32_t app = dir(ann, "app");
  file(app, "App.csproj", 10);
  file(dir(app, "bin"), "App.dll", 7000);
  file(dir(app, "obj"), "project.assets.json", 800);
  // Rust: target beside Cargo.toml, holding CACHEDIR.TAG (claimed as build output first).
  const uint32_t crate = dir(ann, "crate");
  file(crate, "Cargo.toml", 10);
  const uint32_t target = dir(crate, "target");
  file(target, "CACHEDIR.TAG", 43);
  file(target, "app", 9000);
  // Python: a cache of compiled files, a "__pycache__" holding a source file, a venv.
  const uint32_t site = dir(ann, "site");
  file(dir(site, "__pycache__"), "m.cpython-311.pyc", 400);
  file(dir(site, "notes"), "__init__.py", 1);
  const uint32_t odd = dir(dir(ann, "odd"), "__pycache__");
  file(odd, "keep.py", 300);
  const uint32_t venv = dir(site, ".venv");
  file(venv, "pyvenv.cfg", 80);
  file(dir(dir(dir(venv, "lib"), "python3.11"), "site-packages"), "six.py", 2500);
  // Known locations: a browser cache (safe) and pip's cache (the package manager's own).
  const uint32_t cache = dir(ann, ".cache");
  file(dir(dir(dir(cache, "google-chrome"), "Default"), "Cache"), "data_1", 6000);
  file(dir(dir(cache, "pip"), "http-cache"), "blob", 8000);
  // Version control and a global package directory.
  file(dir(dir(ann, ".git"), "cache"), "CACHEDIR.TAG", 43);
  const uint32_t cargo = dir(ann, ".cargo");
  file(cargo, "Cargo.toml", 10);
  file(dir(cargo, "target"), "x", 100);
  // Downloads of a profile, with a big video inside (counted once, as Downloads).
  const uint32_t dl = dir(ann, "Downloads");
  file(dl, "film.mkv", 150 * kMiB);
  file(dir(ann, "Videos"), "holiday.mp4", 120 * kMiB);
  // A Trash laid out as the freedesktop spec does, and a folder merely named Trash.
  const uint32_t trash = dir(dir(dir(ann, ".local"), "share"), "Trash");
  file(dir(trash, "files"), "old.txt", 1500);
  dir(trash, "info");
  file(dir(ann, "Trash"), "not-a-trash.txt", 50);
  // An empty project output: matched, but nothing to give back.
  const uint32_t empty = dir(ann, "empty");
  file(empty, "package.json", 10);
  dir(empty, "node_modules");
  return raw;
}

TEST(QuickWins, EvidenceProtectedAreaTerritoryAndNesting) {
  scanner::ScanState scans;
  register_scan(scans, "s", system_like_tree());
  auto r = quick_wins(scans, "s", context(PathStyle::kPosix));
  ASSERT_TRUE(r.ok()) << r.error().message;
  using V = std::vector<std::string>;
  const std::map<std::string, V> expected{
      {"development",
       V{"/home/ann/crate/target", "/home/ann/app/bin", "/home/ann/proj/node_modules", "/home/ann/proj/dist",
         "/home/ann/site/.venv", "/home/ann/app/obj", "/home/ann/site/__pycache__"}},
      {"caches", V{"/home/ann/.cache/google-chrome/Default/Cache"}},
      {"temp", V{"/tmp"}},
      {"downloads", V{"/home/ann/Downloads"}},
      {"recycle-bin", V{"/home/ann/.local/share/Trash"}},
      {"large-media", V{"/home/ann/Videos/holiday.mp4"}},
  };
  EXPECT_EQ(items_of(*r), expected);

  // Nested node_modules and the cache inside it count once, inside the outermost match.
  const QuickWin* dev = find_win(*r, "development");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->size_bytes, 9043u + 7000 + 5043 + 5000 + 2580 + 800 + 400);
  EXPECT_EQ(dev->file_count, 2u + 1 + 3 + 1 + 2 + 1 + 1);
  EXPECT_EQ(dev->items[2].evidence, "Next to package.json");
  EXPECT_EQ(dev->items[4].evidence, "Holds pyvenv.cfg (Python Virtual Environment)");
  EXPECT_EQ(find_win(*r, "temp")->size_bytes, 4100u);  // /tmp/cache is inside it, not a second win

  // The wins never overlap: the total is their plain sum, and it is smaller than the scan.
  uint64_t sum = 0;
  for (const auto& w : r->wins) sum += w.size_bytes;
  EXPECT_EQ(r->total_bytes, sum);
  EXPECT_EQ(r->total_disk_bytes, std::optional<uint64_t>(sum));
  EXPECT_EQ(r->total_bytes, 29866u + 1500 + 6000 + 4100 + 150 * kMiB + 120 * kMiB);
  for (size_t k = 1; k < r->wins.size(); ++k) EXPECT_GE(r->wins[k - 1].size_bytes, r->wins[k].size_bytes);
}

TEST(QuickWins, ScansRootedInsideATerritoryOrTemporaryFolder) {
  struct Case {
    const char* root;
    const char* child;
  } cases[] = {
      {"/tmp/work", "cache"},                  // everything below /tmp is temporary: no win below the root
      {"/home/ann/proj/node_modules", "pkg"},  // inside npm's territory
      {"/usr/local/src", "proj"},              // inside the protected area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    scanner::ScanState scans;
    RawScan raw(c.root, PathStyle::kPosix);
    const uint32_t root = raw.add_root({});
    const uint32_t child = raw.add_folder(root, c.child, folder_rec());
    raw.add_file(child, "package.json", file_rec(10));
    raw.add_file(raw.add_folder(child, "node_modules", folder_rec()), "a.js", file_rec(100));
    raw.add_file(raw.add_folder(child, "gpucache", folder_rec()), "CACHEDIR.TAG", file_rec(43));
    register_scan(scans, "s", std::move(raw));
    auto r = quick_wins(scans, "s", context(PathStyle::kPosix));
    ASSERT_TRUE(r.ok());
    if (std::string_view(c.root) == "/tmp/work") {
      // Project evidence still counts inside a temporary folder; the folder names alone do not.
      EXPECT_EQ(items_of(*r), (std::map<std::string, std::vector<std::string>>{
                                  {"development", {"/tmp/work/cache/node_modules"}},
                                  {"caches", {"/tmp/work/cache/gpucache"}}}));
    } else {
      EXPECT_TRUE(r->wins.empty());
      EXPECT_EQ(r->total_bytes, 0u);
    }
  }
}

TEST(QuickWins, WindowsSystemFoldersDeletedItemsAndEmptyWins) {
  scanner::ScanState scans;
  RawScan raw("C:\\", PathStyle::kWindows);
  const uint32_t root = raw.add_root({});
  auto dir = [&](uint32_t parent, std::string_view name) { return raw.add_folder(parent, name, folder_rec()); };
  const uint32_t windows = dir(root, "Windows");
  raw.add_file(dir(windows, "Temp"), "setup.log", file_rec(5000));
  const uint32_t pf = dir(dir(root, "Program Files"), "Tool");
  raw.add_file(pf, "package.json", file_rec(10));
  raw.add_file(dir(pf, "node_modules"), "a.js", file_rec(300));
  raw.add_file(dir(dir(root, "$Recycle.Bin"), "S-1-5-21"), "$R1.txt", file_rec(900));
  const uint32_t ann = dir(dir(root, "Users"), "ann");
  const uint32_t local = dir(dir(ann, "AppData"), "Local");
  raw.add_file(dir(local, "Temp"), "x.tmp", file_rec(700));
  raw.add_file(dir(dir(dir(dir(dir(local, "Google"), "Chrome"), "User Data"), "Default"), "Cache"), "f_1", file_rec(400));
  dir(ann, "Downloads");  // empty: matched, nothing to give back
  const uint32_t proj = dir(ann, "proj");
  raw.add_file(proj, "package.json", file_rec(10));
  raw.add_file(dir(proj, "node_modules"), "b.js", file_rec(200));
  register_scan(scans, "w", std::move(raw));

  auto r = quick_wins(scans, "w", context(PathStyle::kWindows));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(items_of(*r), (std::map<std::string, std::vector<std::string>>{
                              {"temp", {"C:\\Users\\ann\\AppData\\Local\\Temp"}},
                              {"caches", {"C:\\Users\\ann\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Cache"}},
                              {"development", {"C:\\Users\\ann\\proj\\node_modules"}}}));
  EXPECT_EQ(find_win(*r, "downloads"), nullptr);

  // A folder deleted through Varnolt since the scan is no longer offered.
  remove_path(scans, "w", "C:\\Users\\ann\\proj\\node_modules");
  auto after = quick_wins(scans, "w", context(PathStyle::kWindows));
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(find_win(*after, "development"), nullptr);
  EXPECT_EQ(after->total_bytes, 1100u);

  // Without a catalogue only the marker rules remain; an unknown scan is an error.
  QuickWinContext bare = context(PathStyle::kWindows);
  bare.catalogue = nullptr;
  auto plain = quick_wins(scans, "w", bare);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->wins.empty());
  auto unknown = quick_wins(scans, "nope", bare);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "Unknown scan nope.");
}

// With the Linux catalogue loaded beside the shipped one (as a Linux build does), the wins
// stay those of the shipped catalogue: a Linux entry for a whole folder of caches or for a
// temporary folder must not block what lies below it.
TEST(QuickWins, TheLinuxCatalogueKeepsTheWins) {
  static const auto both =
      signatures::Catalogue::load({{signatures::shipped_catalogue_json(), signatures::GlobForm::kWindows},
                                   {signatures::linux_catalogue_json(), signatures::GlobForm::kLinux}},
                                  PathStyle::kPosix, signatures::environment_from({{"HOME", "/home/ann"}}));
  ASSERT_TRUE(both.ok()) << both.error().message;
  scanner::ScanState scans;
  register_scan(scans, "s", system_like_tree());
  auto shipped_only = quick_wins(scans, "s", context(PathStyle::kPosix));
  QuickWinContext ctx = context(PathStyle::kPosix);
  ctx.catalogue = &both.value();
  auto with_linux = quick_wins(scans, "s", ctx);
  ASSERT_TRUE(shipped_only.ok() && with_linux.ok());
  EXPECT_EQ(items_of(*with_linux), items_of(*shipped_only));
}

}  // namespace
}  // namespace varnolt::analysis
