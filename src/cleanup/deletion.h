// Deletion of scanned items into the Trash or permanently, with the audit log, and the two
// audit-log commands. Items run one after another on the calling (background) thread; each
// ends deleted or failed with one sentence, and one failure never stops the others.
// Locks: the registry lock only to find the scan; the index read lock to locate an item
// and to size a failed item's audit row; the index write lock only to remove a deleted
// item; the database lock for one row (insert + retention) at a time. Never two at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/safety.h"
#include "core/error.h"
#include "scanner/scan_registry.h"
#include "store/database.h"

namespace varnolt::cleanup {

enum class DeleteMode { kTrash, kPermanent };

inline constexpr size_t kMaxDeleteItems = 100;
inline constexpr int64_t kDefaultHistoryRows = 500;

// Audit values (a file format: they stay as they are on every platform).
inline constexpr std::string_view kOperationTrash = "recycle-bin";
inline constexpr std::string_view kOperationPermanent = "permanent-delete";
inline constexpr std::string_view kResultTrashed = "recoverable-in-Recycle-Bin";
inline constexpr std::string_view kResultSuccess = "success";
inline constexpr std::string_view kResultFailed = "failed";

struct DeletedItem {
  std::string path;
  std::string name;  // as the scan recorded it (raw bytes)
  bool is_folder = false;
  uint64_t size_bytes = 0;  // a file's size or a folder's total, as the scan recorded it
};

struct FailedItem {
  std::string path;
  std::string reason;  // one sentence; system failures carry their kind prefix
};

struct DeleteResult {
  std::vector<DeletedItem> deleted;  // processing order (paths sorted by bytes)
  std::vector<FailedItem> failed;
};

// Test seam: runs after the last re-check and right before the disk operation, so tests
// can change the disk in the window a concurrent program would use.
struct DeleteHooks {
  std::function<void(const std::string& path)> before_operation;
};

// Permanent deletion's typed confirmation: the trimmed text must be exactly "DELETE".
// Otherwise invalid "Type DELETE in the confirmation box to delete these items permanently. Nothing was deleted."
Status check_confirmation(std::string_view text);

// Deletes the items of `scan_id` at the already-resolved `paths`. Request-level failures
// (nothing deleted, nothing recorded), in order: "No item was selected.", "Select at most
// 100 items at once.", "Unknown scan <id>.", "The scan is still running; wait for it to
// finish.", the database lock text, "Deletion history storage is unavailable; no item was
// changed." (internal). Each item's audit row is committed before the next item starts (a
// pending row before its disk operation, rewritten with the outcome); a permanent deletion
// whose row cannot be written is refused before anything is removed. Other audit-row
// failures go to standard error only.
Result<DeleteResult> delete_items(scanner::ScanState& scans, store::DatabaseSlot& database, std::string_view scan_id,
                                  std::vector<std::string> paths, DeleteMode mode,
                                  const RuleContext& ctx = native_rule_context(), const DeleteHooks& hooks = {});

// Newest first, at most min(limit, 10000) rows (500 when absent). `result` must be absent
// or one of the three results ("Unknown deletion history filter." otherwise).
Result<std::vector<store::DeletionHistoryRow>> deletion_history_list(store::DatabaseSlot& database,
                                                                     const std::optional<std::string>& result,
                                                                     std::optional<uint64_t> limit);
Status deletion_history_clear(store::DatabaseSlot& database);

}  // namespace varnolt::cleanup
