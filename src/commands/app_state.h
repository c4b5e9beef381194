// AppState: the one shared state of the running program, created at start-up (app/) and reached
// by every command and job. Each member sits behind its own poisonable lock.
// Lock order: the scan registry before any index lock; the database and settings locks are
// taken one after the other, never together. Map locks are held for one lookup, insertion
// or removal; the database lock for one group of statements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/downloads.h"
#include "bridge/events.h"
#include "bridge/task_pool.h"
#include "core/guarded.h"
#include "duplicates/duplicates.h"
#include "scanner/scan_registry.h"
#include "signatures/catalogue.h"
#include "store/database.h"
#include "store/settings.h"

namespace varnolt {

struct AppState {
  Guarded<std::optional<store::Database>> database{"The database lock was poisoned."};
  Guarded<std::optional<store::AppSettings>> settings{"The settings lock was poisoned."};

  // Subsystem state (scan registry/counters/cancel flags, duplicate reports/cancel flags)
  // is added here by each subsystem as one member of its own type.
  scanner::ScanState scans;               // registry of finished scans, running scan's counters and cancel flags
  duplicates::DuplicateState duplicates;  // duplicate reports, their cancel flags, the search thread

  // The known-location catalogue, loaded once at the first explanation (its own once-lock).
  signatures::CatalogueSlot catalogue;

  // The program's own data folder (database, snapshots), set once at start-up; empty when
  // there is none. Cleanup refuses to delete or rename it, anything in it or above it.
  std::string data_folder;

  // Downloads offered to the page (a CSV export streamed to a file), by one-time ticket.
  bridge::Downloads downloads;

  // Where events go and where jobs run; both outlive every command.
  bridge::EventSink* events = nullptr;
  bridge::TaskPool* pool = nullptr;

  // Fixed at creation: the default children-per-node limit and the tree's node budget.
  const uint32_t default_children_per_node = 100;
  const uint32_t node_budget = 150000;
};

}  // namespace varnolt
