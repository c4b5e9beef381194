// Preferences: the AppSettings record, its strict patch validation and its forgiving
// load of the stored payload (one JSON object in the settings row).
// Locking: the settings cache and the database slot are taken one after the other, never
// nested. Callers run on any thread; the functions below take the locks themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/guarded.h"
#include "store/database.h"

namespace varnolt::store {

inline constexpr uint32_t kMinChildrenPerNode = 2;
inline constexpr uint32_t kMaxChildrenPerNode = 1000;
// Total size of the stored scan snapshots, in MiB (1 MiB to 1 TiB).
inline constexpr uint32_t kMinSnapshotLimitMiB = 1;
inline constexpr uint32_t kMaxSnapshotLimitMiB = 1048576;
// A patch may set each known preference once.
inline constexpr size_t kMaxPatchMembers = 5;

struct AppSettings {
  std::string theme = "system";        // "system", "light" or "dark"
  uint32_t max_children_per_node = 100;  // 2..1000
  bool follow_links = false;           // always false after normalisation
  bool snapshots_enabled = true;       // save a snapshot of each finished scan
  uint32_t snapshot_limit_mib = 2048;  // total size cap of the snapshots, 1..1048576 MiB
  bool operator==(const AppSettings&) const = default;
};

// AppState's settings cache: empty until first loaded, never emptied again.
using SettingsCache = Guarded<std::optional<AppSettings>>;

// Clamps maxChildrenPerNode into 2..1000, resets an unknown theme to "system" and
// forces followLinks off (scans never follow links on account of a preference).
AppSettings normalize_settings(AppSettings settings);

// Reads a stored payload: a JSON object whose known keys have the right JSON types
// (theme a string, maxChildrenPerNode and snapshotLimitMiB integers 0..4294967295,
// followLinks and snapshotsEnabled booleans); other keys are skipped, missing ones take
// their defaults (a payload written before a key existed loads unchanged). nullopt when malformed: not JSON, not an object, a wrong type,
// or any key repeated. The result is normalised.
std::optional<AppSettings> parse_settings_payload(std::string_view payload);

// The payload to store: the stored object (when `stored` is a JSON object) with the five
// preference keys set from `settings` and every other member kept, written compactly with
// keys in ascending byte order at every level.
std::string build_settings_payload(const std::optional<std::string>& stored,
                                   const AppSettings& settings);

// One member of a settings patch, as the caller decoded it from JSON. The alternative
// says what JSON value was given: a boolean, a non-negative integer, a string, or
// anything else (null, a negative or fractional number, an array, an object).
using PatchValue = std::variant<std::monostate, bool, uint64_t, std::string>;
struct PatchMember {
  std::string key;
  PatchValue value;
};
struct SettingsPatch {
  bool is_object = true;             // false: the patch was not a JSON object at all
  std::vector<PatchMember> members;  // as given; keys are unique
};

// Validates `patch` against the texts users see (members visited in ascending byte order
// of their keys, the first failing one decides) and returns the normalised result of
// applying it to `current`. Failures are invalid-argument errors.
Result<AppSettings> apply_settings_patch(const AppSettings& current, const SettingsPatch& patch);

// The cached settings, or the stored ones (cached on success), or the defaults when no
// row exists (cached, row not written). Errors: broken locks, an empty database slot,
// a failed read, a malformed payload (the cache then stays empty).
Result<AppSettings> load_settings(DatabaseSlot& database, SettingsCache& cache);

// The start-up load: as load_settings, but every failure only leaves the cache empty.
void load_settings_at_startup(DatabaseSlot& database, SettingsCache& cache);

// Loads, applies the patch, writes the payload (keeping unknown stored keys) and replaces
// the cache. A failed write leaves row and cache unchanged.
Result<AppSettings> update_settings(DatabaseSlot& database, SettingsCache& cache,
                                    const SettingsPatch& patch);

}  // namespace varnolt::store
