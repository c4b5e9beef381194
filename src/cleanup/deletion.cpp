// The deletion pipeline (deletion.h). Every check that guards the disk runs twice: once
// when the item is examined and again immediately before the operation, because another
// program may change the disk in between. The checks, the operation and the proof that the
// item is gone all act on the item's parent held open without following links; the
// platform removal then refuses links and other mounts on its own, descriptor by descriptor.
#include "cleanup/deletion.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "core/path_args.h"
#include "core/units.h"
#include "platform/file_ops.h"
#include "platform/no_follow.h"
#include "platform/remove.h"
#include "platform/trash.h"

namespace varnolt::cleanup {

namespace {

// The sentence a failed item carries: refusals are bare sentences, system failures keep
// their kind prefix ("Not found: /a/b").
std::string reason_of(const Error& e) {
  return e.kind == ErrorKind::kInvalidArgument ? e.message : display_text(e);
}

struct Recorded {
  std::string name;
  bool is_folder = false;
  uint64_t size_bytes = 0;
  bool junction = false;  // a mount point the scan recorded and did not enter
};

// The item's record in the index when it is present and not removed.
std::optional<Recorded> locate(const scanner::ScanIndex& index, const std::string& path) {
  if (auto f = index.find_folder(path); f && !index.folder_removed(*f)) {
    return Recorded{std::string(index.folder_name(*f)), true, index.totals(*f).size_bytes,
                    index.folder(*f).is_junction()};
  }
  if (auto f = index.find_file(path); f && !index.file_removed(*f)) {
    return Recorded{std::string(index.file_name(*f)), false, index.file(*f).size_bytes, false};
  }
  return std::nullopt;
}

// Metadata check of item step 4 (and its re-check with the second pair of sentences),
// read through the held parent. A mount point is refused like a link: the scan recorded
// it as a junction and never entered it.
Status check_metadata(const platform::HeldItem& item, const Recorded& recorded, const char* link_text,
                      const char* type_text) {
  auto st = platform::held_stat(item);
  if (!st) return st.error();
  if (st->entry.type == platform::EntryType::kSymlink || st->mount_point || recorded.junction) {
    return Error::invalid(link_text);
  }
  if ((st->entry.type == platform::EntryType::kDirectory) != recorded.is_folder) return Error::invalid(type_text);
  return {};
}

// Holds the item's parent folder; a link on the way refuses with the link-check sentence.
Result<platform::HeldItem> hold(const std::string& path) {
  auto item = platform::hold_item(path);
  if (!item && item.error().kind == ErrorKind::kLinkLoop) {
    return Error::invalid("This item is beneath a symbolic link or reparse point (" + item.error().message +
                          "). Varnolt refuses to follow it.");
  }
  return item;
}

// The audit log of one request. Every item gets its row the moment it is decided, before
// the next item starts, so a process killed mid-batch loses no finished item's row:
//   1. an item that passed every check gets a pending row (result "failed", the interrupted
//      sentence) committed before its disk operation starts;
//   2. the outcome then rewrites that row (or inserts one when there was none);
//   3. a permanent deletion whose pending row cannot be written is refused, since nothing
//      could undo it and nothing would record it; a Trash move goes on (its undo lives in
//      the Trash) and its row is tried again with the outcome.
// Write failures of step 2 go to standard error; the item's outcome stands.
class AuditTrail {
 public:
  AuditTrail(store::DatabaseSlot& database, DeleteMode mode) : database_(database), mode_(mode) {}

  static constexpr const char* kInterrupted =
      "Varnolt stopped before this deletion finished; check whether the item still exists.";

  // Step 1: the pending row's id, or why it could not be written.
  Result<int64_t> begin(const std::string& path, uint64_t size_bytes) {
    store::DeletionHistoryRow row = base_row(path);
    row.size_bytes = size_bytes;
    row.result = std::string(kResultFailed);
    row.error_message = kInterrupted;
    VARNOLT_ASSIGN(auto lock, database_.lock());
    if (!*lock) return Error::internal("Deletion history storage is unavailable.");
    return store::insert_deletion_history(**lock, row);
  }

  // Step 2. `pending` is the id of step 1, if it was written.
  void finish(std::optional<int64_t> pending, store::DeletionHistoryRow row) {
    auto report = [&](const Error& e) {
      std::fprintf(stderr, "Varnolt could not record cleanup history for %s: %s\n", row.path.c_str(),
                   display_text(e).c_str());
    };
    auto lock = database_.lock();
    if (!lock) return report(lock.error());
    if (!**lock) return;  // the slot emptied since the request started: skipped silently
    Status written;
    if (pending) {
      row.id = *pending;
      written = store::update_deletion_history(***lock, row);
    } else if (auto id = store::insert_deletion_history(***lock, row); !id) {
      written = id.error();
    }
    if (!written) return report(written.error());
    if (Status s = store::prune_deletion_history(***lock); !s) report(s.error());
  }

  store::DeletionHistoryRow base_row(const std::string& path) const {
    store::DeletionHistoryRow row;
    row.operation_type = std::string(mode_ == DeleteMode::kTrash ? kOperationTrash : kOperationPermanent);
    row.path = path;
    row.timestamp_ms = now_ms();
    return row;
  }

 private:
  store::DatabaseSlot& database_;
  DeleteMode mode_;
};

// Every check reads the disk through the parent held once, right after the index lookup;
// the operation and the existence proof act on that same folder. A link swapped into the
// path afterwards is never followed: the item the checks saw is the item acted on.
Result<DeletedItem> delete_one(const std::string& requested, const std::string& root, scanner::SharedIndex& index,
                               DeleteMode mode, const RuleContext& ctx, const DeleteHooks& hooks, AuditTrail& audit,
                               std::optional<int64_t>& pending_row) {
  VARNOLT_ASSIGN(std::string path, check_target(requested, root, ctx));
  VARNOLT_TRY(check_links(path));

  std::optional<Recorded> recorded;
  {
    auto lock = index->read();
    if (!lock) return Error::invalid("The scan index became unavailable.");
    recorded = locate(**lock, path);
  }
  if (!recorded) {
    return Error::invalid("This item is no longer present in the completed scan index; rescan before deleting.");
  }

  VARNOLT_ASSIGN(platform::HeldItem item, hold(path));
  VARNOLT_TRY(check_metadata(item, *recorded, "This item is a link or junction. Varnolt never deletes through links.",
                             "This item changed type since the scan. Rescan before deleting."));
  if (mode == DeleteMode::kTrash) VARNOLT_TRY(check_trash_volume(path));

  // The attempt is on record before anything on disk changes.
  if (auto id = audit.begin(requested, recorded->size_bytes)) {
    pending_row = *id;
  } else if (mode == DeleteMode::kPermanent) {
    return Error::invalid("The cleanup history could not be written, so this item was not deleted permanently: " +
                          display_text(id.error()));
  }

  // Immediately before the operation: everything that guards the disk once more.
  VARNOLT_TRY(check_target(path, root, ctx, /*check_absolute=*/false));
  VARNOLT_TRY(check_links(path));
  VARNOLT_TRY(check_metadata(item, *recorded, "This item became a link or reparse point; deletion was refused.",
                             "This item changed type immediately before deletion; it was refused."));
  if (hooks.before_operation) hooks.before_operation(path);

  const auto kind = recorded->is_folder ? platform::ExpectedKind::kFolder : platform::ExpectedKind::kFile;
  if (mode == DeleteMode::kTrash) {
    VARNOLT_TRY(platform::move_to_trash(item, kind));
  } else {
    VARNOLT_TRY(platform::remove_permanently(item, kind));
  }

  auto exists = platform::held_exists(item);
  if (!exists || *exists) {
    return Error::invalid("The system reported success but the item still exists; nothing was deleted.");
  }

  {
    auto lock = index->write();
    if (!lock) return Error::invalid("The scan index became unavailable after the deletion operation.");
    (*lock)->remove_path(path);
  }
  return DeletedItem{requested, recorded->name, recorded->is_folder, recorded->size_bytes};
}

// The size the index records for a failed item's path now (0 when none).
uint64_t recorded_size(scanner::SharedIndex& index, PathStyle style, const std::string& path) {
  auto lock = index->read();
  if (!lock) return 0;
  auto r = locate(**lock, paths::normalize(path, style));
  return r ? r->size_bytes : 0;
}

}  // namespace

Status check_confirmation(std::string_view text) {
  if (paths::trim(text) != "DELETE") {
    return Error::invalid("Type DELETE in the confirmation box to delete these items permanently. Nothing was deleted.");
  }
  return {};
}

Result<DeleteResult> delete_items(scanner::ScanState& scans, store::DatabaseSlot& database, std::string_view scan_id,
                                  std::vector<std::string> paths, DeleteMode mode, const RuleContext& ctx,
                                  const DeleteHooks& hooks) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (paths.empty()) return Error::invalid("No item was selected.");
  if (paths.size() > kMaxDeleteItems) return Error::invalid("Select at most 100 items at once.");

  std::string root;
  scanner::SharedIndex index;
  {
    VARNOLT_ASSIGN(auto registry, scans.registry.lock());
    auto it = registry->find(scan_id);
    if (it == registry->end()) {
      // A scan that is still walking is not registered yet but has live counters.
      VARNOLT_ASSIGN(auto counters, scans.counters.lock());
      if (counters->count(scan_id) == 0) return Error::not_found("Unknown scan " + std::string(scan_id) + ".");
      return Error::invalid("The scan is still running; wait for it to finish.");
    }
    if (!it->second.index) return Error::invalid("The scan is still running; wait for it to finish.");
    VARNOLT_TRY(scanner::check_disk_actions_allowed(it->second));
    root = it->second.root_path;
    index = it->second.index;
  }
  {
    VARNOLT_ASSIGN(auto db, database.lock());
    if (!*db) return Error::internal("Deletion history storage is unavailable; no item was changed.");
  }

  AuditTrail audit(database, mode);
  DeleteResult result;
  for (const auto& path : paths) {
    std::optional<int64_t> pending_row;
    std::optional<DeletedItem> deleted;
    std::string reason;
    try {
      auto r = delete_one(path, root, index, mode, ctx, hooks, audit, pending_row);
      if (r) {
        deleted = std::move(*r);
      } else {
        reason = reason_of(r.error());
      }
    } catch (const std::exception& e) {
      reason = std::string("The cleanup worker failed: ") + e.what();
    }

    store::DeletionHistoryRow row = audit.base_row(path);
    if (deleted) {
      row.size_bytes = deleted->size_bytes;
      row.result = std::string(mode == DeleteMode::kTrash ? kResultTrashed : kResultSuccess);
      result.deleted.push_back(std::move(*deleted));
    } else {
      row.size_bytes = recorded_size(index, ctx.style, path);
      row.result = std::string(kResultFailed);
      row.error_message = reason;
      result.failed.push_back(FailedItem{path, reason});
    }
    audit.finish(pending_row, std::move(row));
  }
  return result;
}

Result<std::vector<store::DeletionHistoryRow>> deletion_history_list(store::DatabaseSlot& database,
                                                                     const std::optional<std::string>& result,
                                                                     std::optional<uint64_t> limit) {
  if (result && *result != kResultSuccess && *result != kResultFailed && *result != kResultTrashed) {
    return Error::invalid("Unknown deletion history filter.");
  }
  int64_t rows = kDefaultHistoryRows;
  if (limit) rows = static_cast<int64_t>(std::min<uint64_t>(*limit, store::kDeletionHistoryLimit));
  VARNOLT_ASSIGN(auto db, database.lock());
  if (!*db) return Error::internal("Deletion history storage is unavailable.");
  return store::select_deletion_history(**db, result, rows);
}

Status deletion_history_clear(store::DatabaseSlot& database) {
  VARNOLT_ASSIGN(auto db, database.lock());
  if (!*db) return Error::internal("Deletion history storage is unavailable.");
  return store::clear_deletion_history(**db);
}

}  // namespace varnolt::cleanup
