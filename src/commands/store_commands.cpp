// Commands of the local store: app version, privacy report (with the scan snapshots' folder,
// count and size, and their deletion), settings and pinned locations.
// Adapters only: decode arguments, gate paths, call the store, encode. All run inline; the
// store functions take the database and settings locks themselves, one after the other.
#include <string>
#include <vector>

#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "core/path_args.h"
#include "core/units.h"
#include "scanner/snapshot.h"
#include "store/about.h"
#include "store/pins.h"
#include "store/settings.h"

namespace varnolt::commands {

namespace {

using bridge::Args;
using bridge::JsonValue;
using bridge::JsonWriter;

// Key names are the camelCase forms of the store's fields; the snapshot limit goes out in MiB as
// stored.
std::string encode_settings(const store::AppSettings& s) {
  JsonWriter w;
  w.begin_object()
      .str("theme", s.theme)
      .u64("maxChildrenPerNode", s.max_children_per_node)
      .boolean("followLinks", s.follow_links)
      .boolean("snapshotsEnabled", s.snapshots_enabled)
      .u64("snapshotLimitMiB", s.snapshot_limit_mib)
      .end_object();
  return w.take();
}

std::string encode_pins(const std::vector<store::PinnedLocation>& pins) {
  JsonWriter w;
  w.begin_array();
  for (const auto& p : pins) {
    w.begin_object()
        .str("id", p.id)
        .str("path", p.path)
        .str("name", p.name)
        .i64("pinnedAt", p.pinned_at_ms)
        .end_object();
  }
  w.end_array();
  return w.take();
}

std::string encode_version(const store::AppVersion& v) {
  JsonWriter w;
  w.begin_object()
      .str("version", v.version)
      .str("identifier", v.identifier)
      .str("platform", v.platform)
      .str("arch", v.arch)
      .end_object();
  return w.take();
}

// The snapshot fields are filled by the privacy_report command, not by the store, and stay at the
// report's defaults when there is no snapshot folder.
std::string encode_privacy(const store::PrivacyReport& r) {
  JsonWriter w;
  w.begin_object()
      .str_list("localStorage", r.local_storage)
      .str_list("networkActivity", r.network_activity)
      .str("dataDir", r.data_dir)
      .str("databasePath", r.database_path)
      .str("snapshotsDir", r.snapshots_dir)
      .u64("snapshotCount", r.snapshot_count)
      .u64("snapshotBytes", r.snapshot_bytes)
      .end_object();
  return w.take();
}

// The patch as typed members for the store. Whether it is an object at all is the store's
// first check (after loading), so a non-object is passed on, not refused here.
Result<store::SettingsPatch> decode_patch(const Args& args) {
  // Only the absence of "patch" is refused here; a present but non-object value is marked with
  // is_object false and left for the store to refuse.
  VARNOLT_ASSIGN(const JsonValue* v, args.required("patch"));
  store::SettingsPatch patch;
  if (!v->IsObject()) {
    patch.is_object = false;
    return patch;
  }
  // A repeated key is refused before any member is read, naming the first repeat found.
  if (auto dup = bridge::first_repeated_key(*v)) {
    return args.invalid("patch", "duplicate field `" + *dup + "`");
  }
  // Members keep their order in the patch.
  for (const auto& m : v->GetObject()) {
    store::PatchMember member;
    member.key.assign(m.name.GetString(), m.name.GetStringLength());
    // Only bool, unsigned integer and string values are stored; any other type (null, negative or
    // fractional numbers, arrays, objects) keeps the member's default value, and the store judges
    // it.
    if (m.value.IsBool()) {
      member.value = m.value.GetBool();
    } else if (m.value.IsUint64()) {
      member.value = m.value.GetUint64();
    } else if (m.value.IsString()) {
      member.value = std::string(m.value.GetString(), m.value.GetStringLength());
    }
    patch.members.push_back(std::move(member));
  }
  return patch;
}

// Checks run in order: location record, path, name, the pin-name rule, then the absolute-path
// rule; the name is refused before the path is looked at.
Result<std::string> save_pin(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(auto location, bridge::RecordReader::open(args, "location"));
  VARNOLT_ASSIGN(std::string path, location.string("path"));
  VARNOLT_ASSIGN(std::string name, location.string("name"));
  VARNOLT_TRY(store::check_pin_name(name));
  // Normalizing first means the absolute-path check and the saved pin both see the normalized
  // form.
  std::string normalized = paths::normalize(path);
  VARNOLT_TRY(paths::check_absolute(normalized));
  VARNOLT_ASSIGN(auto pins, store::save_pin(state.database, normalized, name, now_ms()));
  return encode_pins(pins);
}

}  // namespace

void register_store_commands(bridge::CommandTable& table, AppState& state) {
  using bridge::Mode;
  table.add("app_version", Mode::kInline, [](const Args&) -> Result<std::string> {
    return encode_version(store::app_version());
  });
  table.add("privacy_report", Mode::kInline, [&state](const Args&) -> Result<std::string> {
    VARNOLT_ASSIGN(auto report, store::privacy_report(state.database));
    // The folder comes from AppState, set at start-up, not from the database; an empty folder
    // skips the usage count.
    report.snapshots_dir = state.scans.snapshot_folder;
    if (!report.snapshots_dir.empty()) {
      // Usage is read from the folder at each call, so count and size reflect the files at that
      // moment.
      VARNOLT_ASSIGN(auto usage, scanner::SnapshotFolder(report.snapshots_dir).usage());
      report.snapshot_count = usage.count;
      report.snapshot_bytes = usage.total_bytes;
    }
    return encode_privacy(report);
  });
  // The privacy screen's "delete the snapshots": every snapshot file goes, and the scans
  // reopened from them leave memory. Answers how many files were removed.
  table.add("snapshots_delete_all", Mode::kInline, [&state](const Args&) -> Result<std::string> {
    // With no folder set there is nothing to remove, and the call fails as not found.
    if (state.scans.snapshot_folder.empty()) return Error::not_found("There is no snapshot folder.");
    VARNOLT_ASSIGN(uint64_t removed, scanner::SnapshotFolder(state.scans.snapshot_folder).remove_all());
    // Files are removed before the reopened scans leave memory; if this step fails, the error is
    // answered even though the files are already gone.
    VARNOLT_TRY(scanner::drop_loaded_snapshots(state.scans));
    JsonWriter w;
    w.begin_object().u64("removed", removed).end_object();
    return w.take();
  });
  table.add("settings_get", Mode::kInline, [&state](const Args&) -> Result<std::string> {
    VARNOLT_ASSIGN(auto settings, store::load_settings(state.database, state.settings));
    return encode_settings(settings);
  });
  table.add("settings_update", Mode::kInline, [&state](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(auto patch, decode_patch(args));
    // The store applies the patch and answers the settings as they stand afterwards, which are
    // encoded in full.
    VARNOLT_ASSIGN(auto settings, store::update_settings(state.database, state.settings, patch));
    return encode_settings(settings);
  });
  table.add("pinned_locations_list", Mode::kInline, [&state](const Args&) -> Result<std::string> {
    VARNOLT_ASSIGN(auto pins, store::list_pins(state.database));
    return encode_pins(pins);
  });
  // No explicit return type: it is deduced from save_pin's Result<std::string>.
  table.add("pinned_locations_save", Mode::kInline, [&state](const Args& args) {
    return save_pin(state, args);
  });
  table.add("pinned_locations_delete", Mode::kInline, [&state](const Args& args) -> Result<std::string> {
    // The id must pass the identifier rule before the database is touched; the remaining pins are
    // answered.
    VARNOLT_ASSIGN(std::string id, args.identifier("id"));
    VARNOLT_ASSIGN(auto pins, store::delete_pin(state.database, id));
    return encode_pins(pins);
  });
}

}  // namespace varnolt::commands
