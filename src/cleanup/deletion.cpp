// The deletion pipeline (deletion.h). Every check that guards the disk runs twice: once
// when the item is examined and again immediately before the operation, because another
// program may change the disk in between. The checks, the operation and the proof that the
// item is gone all act on the item's parent held open without following links; the
// platform removal then refuses links and other mounts on its own, descriptor by descriptor.
#include "cleanup/deletion.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "cleanup/identity.h"
#include "core/path_args.h"
#include "core/units.h"
#include "platform/file_ops.h"
#include "platform/fs.h"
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
  uint64_t size_bytes = 0;          // a file's size, a folder's total as the index holds it now
  bool junction = false;            // a mount point the scan recorded and did not enter
  platform::ExpectedItem expected;  // what the scan saw: the object acted on must be this
};

// The item's record in the index when it is present and not removed.
std::optional<Recorded> locate(const scanner::ScanIndex& index, const std::string& path) {
  if (auto f = index.find_folder(path); f && !index.folder_removed(*f)) {
    return Recorded{std::string(index.folder_name(*f)), true, index.totals(*f).size_bytes,
                    index.folder(*f).is_junction(), expected_folder(index, *f)};
  }
  if (auto f = index.find_file(path); f && !index.file_removed(*f)) {
    return Recorded{std::string(index.file_name(*f)), false, index.file(*f).size_bytes, false,
                    expected_file(index, *f)};
  }
  return std::nullopt;
}

// The sentences of one metadata check: the item became a link, has another kind, or is
// another object (or a file of other size or time) than the scan saw.
struct CheckTexts {
  const char* link;
  const char* type;
  const char* changed;
};
constexpr CheckTexts kSinceScan{"This item is a link or a mount point. Varnolt never deletes through links.",
                                "This item changed type since the scan. Rescan before deleting.",
                                "This item changed since the scan. Rescan before deleting."};
constexpr CheckTexts kBeforeOperation{"This item became a link or a mount point; deletion was refused.",
                                      "This item changed type immediately before deletion; it was refused.",
                                      "This item changed immediately before deletion; it was refused."};

// Metadata check of item step 4 (and its re-check with the second set of sentences), read
// through the held parent. A mount point is refused like a link: the scan recorded it as a
// junction and never entered it. The platform operation compares once more on the object
// it acts through.
Status check_metadata(const platform::HeldItem& item, const Recorded& recorded, const CheckTexts& texts) {
  auto st = platform::held_stat(item);
  if (!st) return st.error();
  if (st->entry.type == platform::EntryType::kSymlink || st->mount_point || recorded.junction) {
    return Error::invalid(texts.link);
  }
  switch (platform::compare_to_expected(st->entry, recorded.expected)) {
    case platform::Sameness::kSame:
      return {};
    case platform::Sameness::kOtherKind:
      return Error::invalid(texts.type);
    case platform::Sameness::kOtherObject:
      break;
  }
  return Error::invalid(texts.changed);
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

// After a permanent removal that stopped part way: every record below the item whose entry
// is gone from disk is dropped from the index, and the bytes the index held for them are
// answered. The disk is read below the held parent, one descriptor per level (a walk like
// the removal's own), under the read lock; the records go under the write lock. An entry
// that cannot be examined counts as present: the index never claims more than is gone.
uint64_t drop_what_is_gone(const platform::HeldItem& item, const std::string& path, scanner::SharedIndex& index) {
  std::vector<uint32_t> gone_folders;
  std::vector<uint32_t> gone_files;
  std::optional<uint32_t> top;
  {
    auto lock = index->read();
    if (!lock) return 0;
    const scanner::ScanIndex& ix = **lock;
    top = ix.find_folder(path);
    if (!top || ix.folder_removed(*top)) return 0;
    struct Level {
      uint32_t folder;
      platform::Fd dir;
      size_t next = 0;  // into child_folders(folder)
    };
    // Opens a folder below `parent`: its files are checked and it is answered for listing;
    // a folder that is gone is noted, one that cannot be opened is left as it is.
    auto open_folder = [&](const platform::Fd& parent, uint32_t folder,
                           const std::string& name) -> std::optional<platform::Fd> {
      platform::Fd dir;
      const int err = platform::open_directory_at(parent, name.c_str(), dir);
      if (platform::is_not_found_error(err)) gone_folders.push_back(folder);
      if (err != 0) return std::nullopt;
      for (uint32_t f : ix.child_files(folder)) {
        if (ix.file_removed(f)) continue;
        platform::EntryStat st;
        if (platform::is_not_found_error(platform::stat_at(dir, std::string(ix.file_name(f)).c_str(), st))) {
          gone_files.push_back(f);
        }
      }
      return dir;
    };
    std::vector<Level> stack;
    if (auto dir = open_folder(item.parent, *top, item.name)) stack.push_back(Level{*top, std::move(*dir)});
    while (!stack.empty()) {
      const uint32_t folder = stack.back().folder;
      auto children = ix.child_folders(folder);
      if (stack.back().next == children.size()) {
        stack.pop_back();
        continue;
      }
      const uint32_t child = children[stack.back().next++];
      if (ix.folder_removed(child)) continue;
      auto dir = open_folder(stack.back().dir, child, std::string(ix.folder_name(child)));
      if (dir) stack.push_back(Level{child, std::move(*dir)});
    }
  }
  auto lock = index->write();
  if (!lock) return 0;
  scanner::ScanIndex& ix = **lock;
  const uint64_t before = ix.totals(*top).size_bytes;
  for (uint32_t f : gone_files) ix.remove_file(f);
  for (uint32_t f : gone_folders) ix.remove_folder(f);
  const uint64_t after = ix.folder_removed(*top) ? 0 : ix.totals(*top).size_bytes;
  return before - std::min(before, after);
}

// The failure of a removal that deleted part of the item: what stopped it, then what went.
Error partly_deleted(const Error& failure, uint64_t bytes) {
  std::string reason = reason_of(failure);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return Error::invalid(reason + "; Varnolt stopped there, and part of the item was already deleted (" +
                        std::to_string(bytes) + (bytes == 1 ? " byte)." : " bytes)."));
}

// Every check reads the disk through the parent held once, right after the index lookup;
// the operation and the existence proof act on that same folder. A link swapped into the
// path afterwards is never followed: the item the checks saw is the item acted on.
// A removal that failed part way sets `partly_removed` to the bytes the index dropped.
Result<DeletedItem> delete_one(const std::string& requested, const std::string& root, scanner::SharedIndex& index,
                               DeleteMode mode, const RuleContext& ctx, const DeleteHooks& hooks, AuditTrail& audit,
                               std::optional<int64_t>& pending_row, std::optional<uint64_t>& partly_removed) {
  VARNOLT_ASSIGN(paths::ItemPath target, check_target(requested, root, ctx));
  const std::string& path = target.path;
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
  VARNOLT_TRY(check_folder_only(target, recorded->is_folder));

  VARNOLT_ASSIGN(platform::HeldItem item, hold(path));
  VARNOLT_TRY(check_own_data(item, ctx));
  VARNOLT_TRY(check_metadata(item, *recorded, kSinceScan));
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
  VARNOLT_TRY(check_own_data(item, ctx));
  VARNOLT_TRY(check_metadata(item, *recorded, kBeforeOperation));
  if (hooks.before_operation) hooks.before_operation(path);

  if (mode == DeleteMode::kTrash) {
    VARNOLT_TRY(platform::move_to_trash(item, recorded->expected));
  } else {
    uint64_t removed_entries = 0;
    if (Status removed = platform::remove_permanently(item, recorded->expected, &removed_entries); !removed) {
      if (removed_entries == 0) return removed.error();
      partly_removed = drop_what_is_gone(item, path, index);
      return partly_deleted(removed.error(), *partly_removed);
    }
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
  auto written = paths::item_path(path, style);
  if (!written) return 0;  // refused as written: it names no recorded item
  auto lock = index->read();
  if (!lock) return 0;
  auto r = locate(**lock, written->path);
  return r && check_folder_only(*written, r->is_folder) ? r->size_bytes : 0;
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
    std::optional<uint64_t> partly_removed;
    std::optional<DeletedItem> deleted;
    std::string reason;
    try {
      auto r = delete_one(path, root, index, mode, ctx, hooks, audit, pending_row, partly_removed);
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
      // A partial removal records what it destroyed, not what is left.
      row.size_bytes = partly_removed ? *partly_removed : recorded_size(index, ctx.style, path);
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
