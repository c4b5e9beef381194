// Preferences: payload parsing and writing (RapidJSON, since JSON is the stored format),
// patch validation, and the load/update flows over the cache and the database slot.
#include "store/settings.h"

#include <algorithm>
#include <map>
#include <set>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/json_keys.h"
#include "core/json_text.h"

namespace varnolt::store {

namespace {

// The patch check, the payload reader and the writer all use these five names. If one is renamed,
// a row that already holds the old name has that member skipped as unknown and gets the default,
// and the writer then keeps the old member alongside the new one.
constexpr std::string_view kThemeKey = "theme";
constexpr std::string_view kMaxChildrenKey = "maxChildrenPerNode";
constexpr std::string_view kFollowLinksKey = "followLinks";
constexpr std::string_view kSnapshotsEnabledKey = "snapshotsEnabled";
constexpr std::string_view kSnapshotLimitKey = "snapshotLimitMiB";

constexpr const char* kLoadUnavailable =
    "The local database is unavailable; preferences cannot be saved. Check your application "
    "data directory permissions.";
constexpr const char* kSaveUnavailable =
    "Preferences cannot be saved because the local database is unavailable.";
constexpr const char* kMalformed =
    "Saved preferences are malformed. Varnolt is using safe defaults; reset the local settings "
    "row or reinstall if this persists.";

// Validating the encoding rejects text that is not valid UTF-8. Full precision keeps numbers
// exact. Iterative parsing walks nested values without recursing on the call stack.
constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseFullPrecisionFlag |
                                 rapidjson::kParseIterativeFlag;

// The patch check rejects an unknown theme with an error, while normalize_settings quietly resets
// it to "system".
bool is_known_theme(std::string_view t) { return t == "system" || t == "light" || t == "dark"; }

// Built from the explicit length, so a name that contains a NUL byte keeps all its bytes.
std::string_view name_of(const rapidjson::Value& v) {
  return {v.GetString(), v.GetStringLength()};
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Declared ahead because write_sorted and write_members call each other for nested objects.
void write_sorted(const rapidjson::Value& v, Writer& w);

// Members in ascending byte order of their names; a repeated name keeps its last value.
void write_members(const std::map<std::string_view, const rapidjson::Value*>& members, Writer& w) {
  // The views point into the parsed document or into local values, so those must outlive this
  // call. The map's std::string_view order compares bytes as unsigned characters.
  w.StartObject();
  for (const auto& [name, value] : members) {
    w.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    write_sorted(*value, w);
  }
  w.EndObject();
}

// Objects are re-sorted at every depth, arrays keep their element order, and scalars are written
// as they are. For example, {"b":1,"a":{"d":2,"c":3}} is written as {"a":{"c":3,"d":2},"b":1}.
void write_sorted(const rapidjson::Value& v, Writer& w) {
  if (v.IsObject()) {
    std::map<std::string_view, const rapidjson::Value*> members;
    for (const auto& m : v.GetObject()) members[name_of(m.name)] = &m.value;
    write_members(members, w);
  } else if (v.IsArray()) {
    w.StartArray();
    for (const auto& e : v.GetArray()) write_sorted(e, w);
    w.EndArray();
  } else {
    v.Accept(w);
  }
}

// Validates one patch member; nullopt when accepted.
std::optional<std::string> check_member(const PatchMember& m, AppSettings& next) {
  // A member changes `next` only after its value passes. A negative or fractional number arrives
  // as monostate, so it fails here: 1 and 1001 are refused, and 1000 is kept. The cast is lossless
  // because the range is checked first.
  if (m.key == kMaxChildrenKey) {
    const auto* n = std::get_if<uint64_t>(&m.value);
    if (n == nullptr || *n < kMinChildrenPerNode || *n > kMaxChildrenPerNode) {
      return "maxChildrenPerNode must be an integer from 2 through 1000.";
    }
    next.max_children_per_node = static_cast<uint32_t>(*n);
  } else if (m.key == kFollowLinksKey) {
    const auto* b = std::get_if<bool>(&m.value);
    if (b == nullptr) return "followLinks must be a boolean.";
    next.follow_links = *b;  // normalisation turns it off again
  } else if (m.key == kSnapshotsEnabledKey) {
    const auto* b = std::get_if<bool>(&m.value);
    if (b == nullptr) return "snapshotsEnabled must be a boolean.";
    next.snapshots_enabled = *b;
  } else if (m.key == kSnapshotLimitKey) {
    const auto* n = std::get_if<uint64_t>(&m.value);
    if (n == nullptr || *n < kMinSnapshotLimitMiB || *n > kMaxSnapshotLimitMiB) {
      return "snapshotLimitMiB must be an integer from 1 through 1048576.";
    }
    next.snapshot_limit_mib = static_cast<uint32_t>(*n);
  } else if (m.key == kThemeKey) {
    const auto* t = std::get_if<std::string>(&m.value);
    if (t == nullptr || !is_known_theme(*t)) return "theme must be system, light, or dark.";
    next.theme = *t;
  } else {
    // An unknown key is reported by name, for example "Unsupported settings field: colour".
    return "Unsupported settings field: " + m.key;
  }
  return std::nullopt;
}

// If the cache lock fails, nothing is written to the cache. The caller still returns the settings
// it holds.
void fill_cache(SettingsCache& cache, const AppSettings& settings) {
  auto guard = cache.lock();
  if (guard.ok()) **guard = settings;
}

// Steps shared by load_settings and the start-up load: read the row under the database
// lock, then fill the cache. Returns the settings or the failure.
Result<AppSettings> load_from_database(DatabaseSlot& database, SettingsCache& cache) {
  // The row is read inside this block, so the database lock is released before parsing and before
  // the cache lock is taken. The two locks are never nested.
  std::optional<std::string> payload;
  {
    VARNOLT_ASSIGN(auto slot, database.lock());
    if (!slot->has_value()) return Error::database(kLoadUnavailable);
    VARNOLT_ASSIGN(payload, select_settings_payload(**slot));
  }
  AppSettings settings;
  // With no row, the defaults are cached but nothing is written to the database.
  if (payload) {
    std::optional<AppSettings> parsed = parse_settings_payload(*payload);
    // A malformed row returns an error before fill_cache, so the cache stays empty and the next
    // load reads the row again.
    if (!parsed) return Error::database(kMalformed);
    settings = *parsed;
  }
  fill_cache(cache, settings);
  return settings;
}

}  // namespace

AppSettings normalize_settings(AppSettings s) {
  // For example, max children 5000 becomes 1000 and 0 becomes 2, snapshot limit 0 becomes 1, and
  // theme "blue" becomes "system".
  if (!is_known_theme(s.theme)) s.theme = "system";
  s.max_children_per_node =
      std::clamp(s.max_children_per_node, kMinChildrenPerNode, kMaxChildrenPerNode);
  s.follow_links = false;
  s.snapshot_limit_mib = std::clamp(s.snapshot_limit_mib, kMinSnapshotLimitMiB, kMaxSnapshotLimitMiB);
  return s;
}

std::optional<AppSettings> parse_settings_payload(std::string_view payload) {
  rapidjson::Document doc;
  if (check_json_text(payload)) return std::nullopt;  // too deep to walk, or not Unicode
  doc.Parse<kParseFlags>(payload.data(), payload.size());
  // A repeated key makes the whole payload malformed, rather than letting whichever copy comes
  // last win.
  if (doc.HasParseError() || !doc.IsObject() || first_repeated_key(doc)) return std::nullopt;
  AppSettings s;
  // Keys not listed here fall through and are ignored. IsUint refuses negative, fractional and
  // out-of-range numbers, so 5000 passes here and is clamped to 1000 only by the final
  // normalisation.
  for (const auto& m : doc.GetObject()) {
    std::string_view key = name_of(m.name);
    if (key == kThemeKey) {
      if (!m.value.IsString()) return std::nullopt;
      s.theme.assign(m.value.GetString(), m.value.GetStringLength());
    } else if (key == kMaxChildrenKey) {
      if (!m.value.IsUint()) return std::nullopt;
      s.max_children_per_node = m.value.GetUint();
    } else if (key == kFollowLinksKey) {
      if (!m.value.IsBool()) return std::nullopt;
      s.follow_links = m.value.GetBool();
    } else if (key == kSnapshotsEnabledKey) {
      if (!m.value.IsBool()) return std::nullopt;
      s.snapshots_enabled = m.value.GetBool();
    } else if (key == kSnapshotLimitKey) {
      if (!m.value.IsUint()) return std::nullopt;
      s.snapshot_limit_mib = m.value.GetUint();
    }
  }
  return normalize_settings(std::move(s));
}

std::string build_settings_payload(const std::optional<std::string>& stored,
                                   const AppSettings& settings) {
  rapidjson::Document doc;
  // A missing, malformed or non-object payload falls back to an empty object. Only in that case
  // are the stored unknown keys lost.
  if (stored && !check_json_text(*stored)) doc.Parse<kParseFlags>(stored->data(), stored->size());
  if (!doc.IsObject() || doc.HasParseError()) doc.SetObject();

  std::map<std::string_view, const rapidjson::Value*> members;
  for (const auto& m : doc.GetObject()) members[name_of(m.name)] = &m.value;

  // This constructor references the bytes of settings.theme without copying them. Like the other
  // local values below, it must stay alive until write_members has run.
  rapidjson::Value theme(settings.theme.data(),
                         static_cast<rapidjson::SizeType>(settings.theme.size()));
  rapidjson::Value max_children(settings.max_children_per_node);
  rapidjson::Value follow_links(settings.follow_links);
  rapidjson::Value snapshots_enabled(settings.snapshots_enabled);
  rapidjson::Value snapshot_limit(settings.snapshot_limit_mib);
  // Assigning these pointers replaces any stored members with the same names. All other stored
  // members keep pointing into `doc`.
  members[kThemeKey] = &theme;
  members[kMaxChildrenKey] = &max_children;
  members[kFollowLinksKey] = &follow_links;
  members[kSnapshotsEnabledKey] = &snapshots_enabled;
  members[kSnapshotLimitKey] = &snapshot_limit;

  rapidjson::StringBuffer buf;
  Writer w(buf);
  write_members(members, w);
  return {buf.GetString(), buf.GetSize()};
}

Result<AppSettings> apply_settings_patch(const AppSettings& current, const SettingsPatch& patch) {
  if (!patch.is_object) return Error::invalid("The settings patch must be a JSON object.");
  // Six or more members fail before any of them is checked.
  if (patch.members.size() > kMaxPatchMembers) return Error::invalid("The settings patch contains too many fields.");

  // The members are sorted by key so that the first failure does not depend on the caller's order.
  // For example, {"theme":"blue","followLinks":1} reports the followLinks error first, because 'f'
  // sorts before 't'.
  std::vector<const PatchMember*> order;
  for (const PatchMember& m : patch.members) order.push_back(&m);
  // std::string compares as unsigned bytes, so this is ascending byte order.
  std::stable_sort(order.begin(), order.end(),
                   [](const PatchMember* a, const PatchMember* b) { return a->key < b->key; });

  // This works on a copy: a failure returns before anything is built from `next`, so `current` is
  // untouched.
  AppSettings next = current;
  for (const PatchMember* m : order) {
    if (auto failure = check_member(*m, next)) return Error::invalid(std::move(*failure));
  }
  return normalize_settings(std::move(next));
}

Result<AppSettings> load_settings(DatabaseSlot& database, SettingsCache& cache) {
  {
    // The cache lock is released at the end of this block, before load_from_database takes the
    // database lock.
    VARNOLT_ASSIGN(auto cached, cache.lock());
    if (cached->has_value()) return **cached;
  }
  return load_from_database(database, cache);
}

void load_settings_at_startup(DatabaseSlot& database, SettingsCache& cache) {
  (void)load_from_database(database, cache);
}

Result<AppSettings> update_settings(DatabaseSlot& database, SettingsCache& cache,
                                    const SettingsPatch& patch) {
  VARNOLT_ASSIGN(AppSettings current, load_settings(database, cache));
  VARNOLT_ASSIGN(AppSettings next, apply_settings_patch(current, patch));
  {
    // The stored row is re-read under the same lock as the write. Unknown keys present at write
    // time are therefore kept, even if another process changed the row since the load.
    VARNOLT_ASSIGN(auto slot, database.lock());
    if (!slot->has_value()) return Error::database(kSaveUnavailable);
    Database& db = **slot;
    VARNOLT_ASSIGN(std::optional<std::string> stored, select_settings_payload(db));
    // If the write fails, the function returns before fill_cache, so the cache keeps the previous
    // settings.
    VARNOLT_TRY(upsert_settings_payload(db, build_settings_payload(stored, next)));
  }
  // A broken cache lock leaves the cache alone; the saved row is what counts.
  fill_cache(cache, next);
  return next;
}

}  // namespace varnolt::store
