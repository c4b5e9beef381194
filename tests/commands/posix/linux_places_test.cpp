// "What is this?" for the places where a Linux machine's space goes, on real folders: a
// fixture tree under a fake HOME and XDG folders, and the system places (/var, /tmp,
// /usr/share) on tmpfs mounts of a private mount namespace, each walked by the real scanner
// and explained through the bridge. Checks the entry, its risk and the owner's command,
// and that look-alikes, links and hostile names are not recognised.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "scanner/scan_index.h"
#include "scanner/scan_registry.h"
#include "scanner/walker.h"
#include "support/private_mounts.h"

namespace varnolt::commands {
namespace {

namespace fs = std::filesystem;

// One fixture entry: a path to create on the tmpfs mounts and the answer explain_path should give
// for it. When id is empty the check expects no bestMatch object, so id, risk and command are all
// compared with empty strings.
struct Place {
  std::string path;
  std::string id;                          // expected best match; empty: not recognised
  std::string risk;                        // expected risk of the best match
  std::string command;                     // expected cleanupCommand; empty: null
  // Each child is written as an empty file directly inside path, joined with "/". The scanner only
  // needs the marker's name to be there, not any content.
  std::vector<std::string> children = {};  // files made inside the folder (markers)
  // With file set, make_tree creates only the parent folders and then an empty file at path
  // itself. The file places carry no children.
  bool file = false;                       // the place is a file, not a folder
};

// HOME is /home/ann; XDG_CACHE_HOME and XDG_DATA_HOME point elsewhere, XDG_CONFIG_HOME is
// unset (its default below HOME applies). /home/bob is another account (generic patterns).
const std::vector<Place>& places() {
  // A function-local static is built once on first use. make_tree and check_places therefore walk
  // the same list in the same order. Creation order does not matter, because create_directories
  // accepts folders that already exist: /var/cache/apt/archives can come before /var/cache/apt.
  static const std::vector<Place> kPlaces = {
      // package managers
      {"/var/cache/apt/archives", "apt-archives", "review", "sudo apt-get clean"},
      {"/var/cache/apt/archives/partial", "apt-archives", "review", "sudo apt-get clean"},
      {"/var/cache/apt", "apt-cache", "review", "sudo apt-get clean"},
      {"/var/cache/apt/pkgcache.bin", "apt-cache", "review", "sudo apt-get clean", {}, true},
      {"/var/lib/apt/lists", "apt-lists", "review", ""},
      {"/var/lib/dpkg", "dpkg-database", "keep", ""},
      {"/var/cache/dnf", "dnf-cache", "review", "sudo dnf clean all"},
      {"/var/cache/libdnf5", "dnf-cache", "review", "sudo dnf clean all"},
      {"/var/cache/yum", "yum-cache", "review", "sudo yum clean all"},
      {"/var/cache/pacman/pkg", "pacman-cache", "review", "sudo paccache -rk2"},
      {"/var/cache/zypp", "zypper-cache", "review", "sudo zypper clean --all"},
      {"/var/cache/PackageKit", "packagekit-cache", "review", ""},
      // logs and crashes
      {"/var/log/journal", "systemd-journal", "review", "sudo journalctl --vacuum-size=500M"},
      {"/var/log/journal/0123abcd", "systemd-journal", "review", "sudo journalctl --vacuum-size=500M"},
      {"/var/log/syslog.1", "rotated-logs", "review", "", {}, true},
      {"/var/log/apt/history.log.2.gz", "rotated-logs", "review", "", {}, true},
      {"/var/log", "system-logs", "review", ""},
      {"/var/lib/systemd/coredump", "systemd-coredump", "review", "sudo systemd-tmpfiles --clean"},
      {"/var/crash", "apport-crashes", "review", ""},
      // containers
      {"/var/lib/docker", "docker-data-root", "review", "docker system prune"},
      {"/var/lib/docker/overlay2", "docker-image-layers", "review", "docker image prune"},
      {"/var/lib/docker/containers", "docker-containers", "review", "docker container prune"},
      {"/var/lib/docker/buildkit", "docker-build-cache", "review", "docker builder prune"},
      {"/var/lib/docker/volumes", "docker-volumes", "keep", ""},
      {"/var/lib/docker/volumes/pgdata/_data", "docker-volumes", "keep", ""},
      {"/home/ann/.xdgdata/docker", "docker-rootless", "review", "docker system prune"},
      {"/home/ann/.docker/desktop/vms/0", "docker-desktop-vm", "keep", ""},
      {"/var/lib/containerd", "containerd-data", "review", ""},
      {"/var/lib/containers/storage", "podman-storage", "review", "sudo podman system prune"},
      {"/home/ann/.xdgdata/containers/storage", "podman-rootless", "review", "podman system prune"},
      {"/home/bob/.local/share/containers/storage", "podman-rootless", "review", "podman system prune"},
      {"/home/ann/.xdgdata/containers/storage/volumes", "podman-volumes", "keep", ""},
      {"/var/lib/containers/storage/volumes/db", "podman-volumes", "keep", ""},
      // flatpak and snap
      {"/var/lib/flatpak", "flatpak-system", "review", "flatpak uninstall --unused"},
      {"/home/ann/.xdgdata/flatpak", "flatpak-user", "review", "flatpak uninstall --user --unused"},
      {"/home/ann/.var/app/org.gimp.GIMP/cache", "flatpak-app-cache", "review", ""},
      {"/home/ann/.var/app/org.gimp.GIMP", "flatpak-app-data", "review", ""},
      {"/var/lib/snapd/snaps", "snap-packages", "review", "sudo snap set system refresh.retain=2"},
      {"/var/lib/snapd/cache", "snap-cache", "review", ""},
      {"/home/ann/snap/spotify/common/.cache", "snap-app-cache", "review", ""},
      {"/home/ann/snap/spotify/42", "snap-user-data", "review", ""},
      // virtual machines and databases
      {"/var/lib/libvirt/images", "libvirt-images", "keep", ""},
      {"/var/lib/libvirt/images/win11.qcow2", "libvirt-images", "keep", "", {}, true},
      {"/home/ann/.xdgdata/gnome-boxes/images", "gnome-boxes-images", "keep", ""},
      {"/home/ann/VirtualBox VMs/Debian", "virtualbox-vms", "keep", ""},
      {"/home/ann/disks/old.vdi", "vm-disk-file", "keep", "", {}, true},
      {"/home/ann/.vagrant.d/boxes", "vagrant-boxes", "review", "vagrant box prune"},
      {"/var/lib/postgresql/16/main", "databases", "keep", ""},
      {"/var/lib/mysql", "databases", "keep", ""},
      // desktop
      {"/home/ann/.xdgdata/Trash", "trash", "review", "gio trash --empty"},
      {"/home/ann/.altcache/thumbnails/large", "thumbnails", "safe", ""},
      {"/home/ann/.altcache", ""},  // not an entry itself: each cache inside it is
      {"/tmp", "user-temp", "review", ""},
      {"/var/tmp", "system-temp", "review", "sudo systemd-tmpfiles --clean"},
      {"/home/ann/.altcache/mesa_shader_cache", "mesa-shader-cache", "safe", ""},
      {"/home/ann/.altcache/chromium/Default/Cache", "chromium-cache", "safe", ""},
      {"/home/ann/.altcache/BraveSoftware/Brave-Browser/Default/Cache", "brave-cache", "safe", ""},
      {"/home/ann/snap/firefox/common/.cache/mozilla/firefox/abc.default/cache2", "firefox-sandboxed-cache", "safe",
       ""},
      {"/home/ann/.steam/steam/steamapps/compatdata/1091500", "steam-compatdata", "review", ""},
      {"/home/ann/.steam/steam/steamapps/shadercache", "steam-shadercache", "review", ""},
      // toolchains and caches
      {"/home/ann/.xdgdata/pipx/venvs/black", "pipx-venvs", "review", ""},
      {"/home/ann/miniconda3/envs/ml", "conda-envs", "review", "conda clean --all"},
      {"/home/ann/miniconda3/pkgs", "miniconda-pkgs", "review", "conda clean --all"},
      {"/home/ann/.pyenv/versions/3.12.1", "pyenv-versions", "review", ""},
      {"/home/ann/.altcache/uv", "uv-cache", "review", "uv cache prune"},
      {"/home/ann/.xdgdata/uv/python", "uv-python", "review", ""},
      {"/home/ann/.altcache/pip", "pip-cache", "review", "pip cache purge"},
      {"/home/ann/.npm", "npm-cache", "review", "npm cache clean --force"},
      {"/home/ann/.altcache/yarn", "yarn-cache", "review", "yarn cache clean"},
      {"/home/ann/.yarn/berry/cache", "yarn-berry-cache", "review", "yarn cache clean --mirror"},
      {"/home/ann/.xdgdata/pnpm/store", "pnpm-store", "review", "pnpm store prune"},
      {"/home/ann/.nvm/versions/node", "nvm-versions", "review", ""},
      {"/home/ann/.nvm/.cache", "nvm-cache", "review", "nvm cache clear"},
      {"/home/ann/.cargo/registry", "cargo-registry", "review", ""},
      {"/home/ann/.rustup/toolchains/stable-x86_64-unknown-linux-gnu", "rustup-toolchains", "review", ""},
      {"/home/ann/.rustup/downloads", "rustup-downloads", "safe", ""},
      {"/home/ann/.altcache/go-build", "go-build-cache", "review", "go clean -cache"},
      {"/home/bob/.cache/go-build", "go-build-cache", "review", "go clean -cache"},
      {"/home/ann/go/pkg/mod", "go-mod-cache", "review", "go clean -modcache"},
      {"/home/ann/.m2/repository", "maven-repository", "review", "mvn dependency:purge-local-repository"},
      {"/home/ann/.gradle/caches", "gradle-cache", "review", ""},
      {"/home/ann/.gradle/wrapper/dists", "gradle-wrapper-dists", "review", ""},
      {"/home/ann/.nuget/packages", "nuget-packages", "review", "dotnet nuget locals all --clear"},
      {"/home/ann/.altcache/ccache", "ccache", "safe", "ccache --clear"},
      {"/home/ann/.ccache", "ccache", "safe", "ccache --clear"},
      {"/home/ann/.altcache/sccache", "sccache", "safe", ""},
      {"/home/ann/.altcache/bazel", "bazel-cache", "review", "bazel clean --expunge"},
      {"/home/ann/.altcache/ms-playwright", "playwright-browsers", "review", "npx playwright uninstall --all"},
      {"/home/ann/.altcache/puppeteer", "puppeteer-browsers", "review", ""},
      {"/home/ann/.altcache/Cypress", "cypress-cache", "review", "npx cypress cache prune"},
      {"/home/ann/.altcache/composer", "composer-cache", "review", "composer clear-cache"},
      {"/home/ann/.altcache/huggingface/hub", "huggingface-hub", "review", "huggingface-cli delete-cache"},
      {"/home/ann/.altcache/huggingface/datasets", "huggingface-datasets", "review", ""},
      {"/home/ann/.ollama/models", "ollama-models", "review", ""},
      {"/usr/share/ollama/.ollama/models", "ollama-system-models", "review", ""},
      // IDEs
      {"/home/ann/.altcache/JetBrains/IntelliJIdea2024.1", "jetbrains-caches", "review", ""},
      {"/home/ann/.altcache/JetBrains/IntelliJIdea2024.1/log", "jetbrains-logs", "safe", ""},
      {"/home/ann/.config/Code/CachedData", "vscode-cache", "safe", ""},
      {"/home/ann/.config/Code/User/workspaceStorage", "vscode-workspace-storage", "review", ""},
      {"/home/ann/.vscode/extensions", "vscode-extensions", "review", ""},
      // build output: confirmed by what the tool writes inside
      {"/home/ann/src/app/target", "cargo-target", "review", "cargo clean", {".rustc_info.json", "CACHEDIR.TAG"}},
      {"/home/ann/src/lib/build", "cmake-build", "review", "cmake --build . --target clean", {"CMakeCache.txt"}},
      {"/home/ann/src/lib/cmake-build-debug",
       "cmake-build",
       "review",
       "cmake --build . --target clean",
       {"CMakeCache.txt"}},
      {"/home/ann/src/py/pkg/__pycache__", "python-bytecode", "review", ""},
      {"/home/ann/src/py/.pytest_cache", "python-tool-caches", "review", ""},
      {"/home/ann/src/py/.venv", "python-venv", "review", "", {"pyvenv.cfg"}},
      {"/home/ann/src/web/node_modules", "node-modules", "review", ""},
      {"/home/ann/disks/usb/lost+found", "lost-found", "review", ""},
      // look-alikes: a name alone or a near name is not evidence
      {"/home/ann/src/notes/target", ""},                       // no .rustc_info.json inside
      {"/home/ann/src/notes/build", "", "", "", {"Makefile"}},  // no CMakeCache.txt
      {"/home/ann/src/notes/CMakeCache.txt", "", "", "", {}, true},
      {"/home/ann/src/notes/mybuild", "", "", "", {"CMakeCache.txt"}},
      {"/home/ann/.altcache/go-build.old", ""},
      {"/home/ann/.altcache/go-buil", ""},
      {"/home/ann/src/notes/__pycache__.txt", "", "", "", {}, true},
      {"/home/ann/src/notes/pycache", ""},
      {"/var/cache/apt/pkgcacheXbin", "", "", "", {}, true},
      {"/var/cache/aptXarchives", ""},
      {"/var/lib/dockerd", ""},
      {"/home/ann/.var/apps/x/cache", ""},
      // hostile names that read like globs or expressions
      {"/home/ann/.altcache/.*", ""},
      {"/home/ann/.altcache/(?:.*)go-build", ""},
      {"/home/ann/src/notes/**", ""},
      {"/home/ann/src/notes/%HOME%/.npm", ""},
      {"/home/ann/src/notes/ta?get", "", "", "", {".rustc_info.json"}},
  };
  return kPlaces;
}

// Scan roots: each a tmpfs of its own, walked apart (the walker never crosses a mount).
constexpr const char* kRoots[] = {"/var", "/tmp", "/home", "/usr/share"};

// Builds every place on the freshly mounted roots. It returns an empty string on success, or a
// message for the first step that failed. check_places hands that message back as the test's
// failure text.
std::string make_tree() {
  for (const Place& p : places()) {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing. An existing folder is not an
    // error, so places nested inside earlier places are fine.
    fs::create_directories(p.file ? fs::path(p.path).parent_path() : fs::path(p.path), ec);
    if (ec) return "mkdir " + p.path + ": " + ec.message();
    // Opening an ofstream creates the file empty. good() is false when it cannot be opened, for
    // example when the parent is missing.
    if (p.file && !std::ofstream(p.path).good()) return "create " + p.path;
    for (const std::string& child : p.children) {
      // The markers stay empty. Only their names inside the folder are evidence for the
      // cmake-build, cargo-target and python-venv rules.
      if (!std::ofstream(p.path + "/" + child).good()) return "create " + p.path + "/" + child;
    }
  }
  // A link named target to a real Cargo output folder: never followed, so not recognised.
  fs::create_directories("/home/ann/elsewhere/target");
  // The marker makes the link's target a genuine Cargo output folder. If the link were followed it
  // would be recognised, so an empty answer for the link shows it was not followed.
  std::ofstream("/home/ann/elsewhere/target/.rustc_info.json");
  // create_symlink(target, link) places the link at /home/ann/src/linked/target. It does not
  // create the link's parent, which check_places makes before calling make_tree.
  fs::create_symlink("/home/ann/elsewhere/target", "/home/ann/src/linked/target");
  return {};
}

// Builds the {"scanId":…,"path":…} body and runs explain_path through the dispatcher, as the
// bridge would. It returns the answer's JSON text, which is an object on success or a quoted error
// string otherwise.
std::string explain(const bridge::CommandTable& table, const std::string& scan_id, const std::string& path) {
  bridge::JsonWriter w;
  w.begin_object().str("scanId", scan_id).str("path", path).end_object();
  return bridge::Dispatcher::run(*table.find("explain_path"), w.take()).json;
}

// Maps a path to the id of the scan whose root contains it, which is the root's last component.
// "/usr/share/ollama/.ollama/models" gives "share", and "/var/log" gives "var". The "/" suffix
// test keeps "/variant" from matching "/var". A path under no root gives "none".
std::string scan_of(const std::string& path) {
  for (const char* root : kRoots) {
    std::string r(root);
    if (path == r || path.starts_with(r + "/")) return r.substr(r.rfind('/') + 1);
  }
  return "none";
}

// Every mismatch as one line; empty when every place is explained as expected.
std::string check_places() {
  // Each root gets its own tmpfs, so the fixture neither reads nor changes the machine's real
  // /var, /tmp, /home or /usr/share. The 64m size bounds the space all places together can take. A
  // failed mount is returned as the mismatch text.
  for (const char* root : kRoots) {
    if (::mount("tmpfs", root, "tmpfs", 0, "size=64m") != 0) return std::string("mount tmpfs on ") + root;
  }
  ::setenv("HOME", "/home/ann", 1);
  ::setenv("XDG_CACHE_HOME", "/home/ann/.altcache", 1);
  ::setenv("XDG_DATA_HOME", "/home/ann/.xdgdata", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  // The symlink made at the end of make_tree lives here, and create_symlink needs its parent to
  // exist already.
  fs::create_directories("/home/ann/src/linked");
  if (std::string failed = make_tree(); !failed.empty()) return failed;

  // AppState holds the scan registry that explain_path reads, and it is filled below with one
  // entry per root.
  AppState state;
  for (const char* root : kRoots) {
    scanner::ScanCounters counters;
    // Each root is walked apart with default options. Any walk error stops the check, since a
    // partial index would turn missing entries into false recognition failures.
    scanner::WalkResult walked = scanner::walk(root, {}, counters);
    if (!walked.errors.empty()) return std::string("walk errors under ") + root;
    scanner::ScanEntry entry;
    // scan_of applied to a root gives "var", "tmp", "home" or "share". These are the same ids
    // explain later asks for, so each place reaches the scan that holds it.
    entry.scan_id = scan_of(root);
    entry.root_path = root;
    // The index is built from the walk's raw records and wrapped in a guarded shared pointer
    // together with the text reported when the guard is poisoned.
    entry.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText,
                                                                      scanner::ScanIndex::build(std::move(walked.raw)));
    // The registry lock is held only for this emplace. The four ids are distinct, so no entry is
    // overwritten.
    auto registry = state.scans.registry.lock();
    (*registry)->emplace(entry.scan_id, std::move(entry));
  }
  bridge::CommandTable table;
  // The explain commands are registered after all four scans are in the registry. The table's
  // explain_path entry is then the one looked up in explain.
  register_explain_commands(table, state);

  // One line per place whose answer differs from the expectation. It stays empty when every answer
  // matches.
  std::string mismatches;
  auto check = [&](const std::string& path, const std::string& id, const std::string& risk,
                   const std::string& command) {
    // The scan id is derived from the place's own path, so a /home place is asked of the "home"
    // scan and /usr/share places of "share".
    const std::string answer = explain(table, scan_of(path), path);
    rapidjson::Document doc;
    doc.Parse(answer.c_str());
    // An error comes back as a quoted JSON string, not an object, so the whole answer is recorded
    // next to the path.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("bestMatch")) {
      mismatches += path + ": " + answer + "\n";
      return;
    }
    const rapidjson::Value& best = doc["bestMatch"];
    std::string got_id, got_risk, got_command;
    // When bestMatch is null or any non-object, all three got_ values stay empty. That is exactly
    // what an unrecognised place expects.
    if (best.IsObject()) {
      got_id = best["id"].GetString();
      got_risk = best["risk"].GetString();
      // Both keys are always present, right after notes.
      if (!best.HasMember("cleanupCommand") || !best.HasMember("cleanupNote"))
        got_command = "<missing keys>";
      else if (best["cleanupCommand"].IsString())
        got_command = best["cleanupCommand"].GetString();
    }
    // All three values must match. The line reads, for example, "/var/lib/dockerd: got
    // docker-data-root/review/docker system prune" when a look-alike is wrongly recognised.
    if (got_id != id || got_risk != risk || got_command != command) {
      mismatches += path + ": got " + got_id + "/" + got_risk + "/" + got_command + "\n";
    }
  };
  // Look-alikes and hostile names are checked the same way, with empty expectations.
  for (const Place& p : places()) check(p.path, p.id, p.risk, p.command);
  // The link is not in places(), so it is checked on its own. The path asked about is the link
  // itself, not the folder it points to.
  check("/home/ann/src/linked/target", "", "", "");
  return mismatches;
}

TEST(LinuxPlaces, EachPlaceIsRecognisedWithItsCommandAndLookAlikesAreNot) {
  // Mounting tmpfs needs root. ASSERT stops the test here instead of reporting every place as a
  // mount failure.
  ASSERT_EQ(::geteuid(), 0u) << "needs root for a private mount namespace";
  // check_places returns setup failures and mismatches as text. Comparing with "" puts every
  // problem into the failure message in one go.
  EXPECT_EQ(testing::run_in_private_mounts(check_places), "");
}

}  // namespace
}  // namespace varnolt::commands
