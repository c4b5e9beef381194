// The storage breakdown's measured cards on Linux: the system journal, package caches,
// container storage, Flatpak and Snap, and the system temporary folders measured through
// their subfolders. Each card walks its folders (platform::measure_tree: no link followed,
// no mount entered) within one time budget and says "at least" when the budget ran out.
// The commands named here are the catalogue's own for the same places.
// Threading: called on the command's thread; shares nothing.
#include <algorithm>
#include <string_view>

#include "analysis/drives.h"
#include "core/units.h"
#include "platform/measure.h"

namespace varnolt::analysis {

namespace {

struct CardFolder {
  std::string_view path;
  std::string_view command;  // the owner's command for this folder; empty: none
};

struct CardSpec {
  std::string_view id;
  std::string_view name;
  Category category;
  std::string_view description;
  std::vector<CardFolder> folders;
  std::string_view advice;  // after the commands
};

const std::vector<CardSpec>& card_specs() {
  static const std::vector<CardSpec> kCards = {
      {"systemd-journal",
       "System Journal",
       Category::kSystem,
       "Log messages of every service, kept by systemd-journald.",
       {{"/var/log/journal", "sudo journalctl --vacuum-size=500M"}},
       "It deletes the oldest archived journal files; SystemMaxUse= in journald.conf keeps the journal small."},
      {"package-caches",
       "Package Caches",
       Category::kCache,
       "Packages and metadata the package manager keeps after installs and upgrades.",
       {{"/var/cache/apt", "sudo apt-get clean"},
        {"/var/cache/dnf", "sudo dnf clean all"},
        {"/var/cache/libdnf5", "sudo dnf clean all"},
        {"/var/cache/yum", "sudo yum clean all"},
        {"/var/cache/pacman/pkg", "sudo paccache -rk2"},
        {"/var/cache/zypp", "sudo zypper clean --all"},
        {"/var/cache/PackageKit", ""}},
       "Installed software stays; packages are downloaded again when needed."},
      {"container-storage",
       "Container Storage",
       Category::kOther,
       "Images, containers, build cache and volumes of Docker, Podman and containerd. Volumes hold data such as "
       "databases.",
       {{"/var/lib/docker", "docker system prune"},
        {"/var/lib/containers/storage", "sudo podman system prune"},
        {"/var/lib/containerd", ""}},
       "It removes stopped containers, unused images and build cache after asking, and keeps volumes."},
      {"flatpak-snap",
       "Flatpak and Snap",
       Category::kOther,
       "Applications and runtimes installed for every user, including older Snap revisions kept for rollback.",
       {{"/var/lib/flatpak", "flatpak uninstall --unused"},
        {"/var/lib/snapd/snaps", "sudo snap set system refresh.retain=2"}},
       "Unused runtimes go, and Snap keeps two revisions from its next refresh on."},
  };
  return kCards;
}

// What measuring a list of folders within one budget found.
struct Measured {
  uint64_t bytes = 0;
  uint64_t entries = 0;
  uint64_t unreadable = 0;
  size_t present = 0;   // folders that exist
  size_t readable = 0;  // of those, folders that could be opened
  bool complete = true;
  std::optional<std::string> first_path;
};

Measured measure_folders(const std::vector<std::string>& folders, std::chrono::milliseconds budget) {
  Measured m;
  const auto deadline = std::chrono::steady_clock::now() + budget;
  for (const std::string& folder : folders) {
    auto r = platform::measure_tree(folder, deadline);
    if (!r.ok()) {
      if (r.error().kind == ErrorKind::kNotFound) continue;
      ++m.present;
      ++m.unreadable;
      if (!m.first_path) m.first_path = folder;
      continue;
    }
    ++m.present;
    ++m.readable;
    if (!m.first_path) m.first_path = folder;
    m.bytes = sat_add(m.bytes, r->bytes);
    m.entries = sat_add(m.entries, r->entries);
    m.unreadable = sat_add(m.unreadable, r->unreadable);
    m.complete = m.complete && r->complete;
  }
  return m;
}

// The status, size and the sentences on the budget and on what could not be read.
void apply(BreakdownItem& it, const Measured& m, std::chrono::milliseconds budget) {
  std::string before;
  if (m.readable == 0) {
    it.status = "inaccessible";
    before = "Access denied by file permissions (requires root). ";
  } else {
    it.status = m.complete ? "measured" : "partial";
    it.size_bytes = m.bytes;
    it.item_count = m.entries;
    if (!m.complete) {
      before = "At least this much: measuring stopped after " + std::to_string(budget.count() / 1000) + " seconds. ";
    }
    if (m.unreadable > 0) {
      before += std::to_string(m.unreadable) + " unreadable folder(s) or entries are not counted (requires root). ";
    }
  }
  it.path = m.first_path;
  it.actionable_explanation = before + it.actionable_explanation;
}

}  // namespace

std::optional<BreakdownItem> temp_folders_item(const BreakdownContext& ctx) {
  const Measured m = measure_folders(ctx.temp_folders, ctx.card_budget);
  if (m.present == 0) return std::nullopt;
  BreakdownItem it;
  it.id = "system-temp";
  it.name = "System Temporary Files (/tmp, /var/tmp)";
  it.category = Category::kCache;
  it.description = "Temporary files created by programs and system services, subfolders included.";
  it.actionable_explanation =
      "Cleared at boot or by 'sudo systemd-tmpfiles --clean', which removes files older than the ages set in "
      "tmpfiles.d. Close the programs that use them before removing anything.";
  apply(it, m, ctx.card_budget);
  return it;
}

std::vector<BreakdownItem> linux_card_items(const BreakdownContext& ctx) {
  std::vector<BreakdownItem> out;
  for (const CardSpec& spec : card_specs()) {
    std::vector<std::string> folders;
    std::vector<std::string_view> commands;
    for (const CardFolder& f : spec.folders) {
      std::string path = ctx.system_root + std::string(f.path);
      if (!ctx.on_this_mount(path)) continue;
      platform::EntryStat st;
      // Only a real folder: a link in its place is never followed, so there is nothing to measure.
      if (platform::stat_path(path, st) != 0 || st.type != platform::EntryType::kDirectory) continue;
      folders.push_back(std::move(path));
      if (!f.command.empty() && std::find(commands.begin(), commands.end(), f.command) == commands.end()) {
        commands.push_back(f.command);
      }
    }
    if (folders.empty()) continue;
    BreakdownItem it;
    it.id = std::string(spec.id);
    it.name = std::string(spec.name);
    it.category = spec.category;
    it.description = std::string(spec.description);
    std::string advice;
    for (size_t i = 0; i < commands.size(); ++i) {
      advice += (i == 0 ? "Reclaim with '" : ", or '") + std::string(commands[i]) + "'";
    }
    it.actionable_explanation = advice.empty() ? std::string(spec.advice) : advice + ". " + std::string(spec.advice);
    apply(it, measure_folders(folders, ctx.card_budget), ctx.card_budget);
    out.push_back(std::move(it));
  }
  return out;
}

}  // namespace varnolt::analysis
