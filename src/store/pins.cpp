// Pinned locations over the pinned_locations table. The database lock is held for the
// write and the re-read together, so the answered list includes exactly this change.
#include "store/pins.h"

#include "core/path_id.h"

namespace varnolt::store {

namespace {

constexpr const char* kUnavailable = "Database is unavailable.";

// Locks the slot and runs `fn` on the open database; an empty slot is an internal error.
template <typename Fn>
Result<std::vector<PinnedLocation>> with_database(DatabaseSlot& slot, Fn fn) {
  VARNOLT_ASSIGN(auto guard, slot.lock());
  if (!guard->has_value()) return Error::internal(kUnavailable);
  Database& db = **guard;
  VARNOLT_TRY(fn(db));
  return select_pinned_locations(db);
}

}  // namespace

Status check_pin_name(std::string_view name) {
  bool bad = name.size() > kMaxPinNameBytes ||
             name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
  if (bad) return Error::invalid("name is too long or contains unsupported control characters.");
  return {};
}

Result<std::vector<PinnedLocation>> save_pin(DatabaseSlot& database, std::string_view normalized_path,
                                             std::string_view name, int64_t now_ms) {
  VARNOLT_TRY(check_pin_name(name));
  PinnedLocationRow row{path_id(normalized_path), std::string(normalized_path), std::string(name),
                        now_ms};
  return with_database(database, [&](Database& db) { return upsert_pinned_location(db, row); });
}

Result<std::vector<PinnedLocation>> delete_pin(DatabaseSlot& database, std::string_view id) {
  return with_database(database, [&](Database& db) { return delete_pinned_location(db, id); });
}

Result<std::vector<PinnedLocation>> list_pins(DatabaseSlot& database) {
  return with_database(database, [](Database&) { return Status{}; });
}

}  // namespace varnolt::store
