// The scan family: scan_start and scan_cancel (background), scan_get, scan_list,
// scan_delete and scan_children (inline). Adapters only: decode, gate, call the scanner,
// encode. The scan job itself runs as one task on the worker pool.
#include <algorithm>
#include <string>
#include <vector>

#include "bridge/json_writer.h"
#include "commands/commands.h"
#include "commands/path_gate.h"
#include "commands/scan_commands.h"
#include "commands/scan_nodes.h"
#include "commands/scan_snapshots.h"
#include "core/case_fold.h"
#include "core/identifier.h"
#include "core/path_args.h"
#include "core/units.h"
#include "scanner/scan_job.h"
#include "scanner/snapshot.h"
#include "store/database.h"

namespace varnolt::commands {
namespace {

using bridge::Args;
using bridge::JsonValue;
using bridge::JsonWriter;
using bridge::Mode;
using bridge::RecordReader;
using namespace varnolt::scanner;

// Passed to materialize by scan_get; it bounds the tree that scan_get writes into its answer.
constexpr uint32_t kTreeChildren = 100;
// Upper limit, in bytes, for the scan_children search text, enforced by check_text in
// decode_children.
constexpr uint64_t kSearchMaxBytes = 512;
// Page size used by scan_children when the query's limit is 0.
constexpr uint64_t kDefaultPage = 200;
// Cap on a requested page: a limit of 5000 becomes 1000, while a limit of 50 stays 50.
constexpr uint64_t kMaxPage = 1000;

// Caps an unsigned value at INT64_MAX so a later signed cast cannot turn negative; for example,
// 2^63 + 5 becomes 2^63 - 1, and smaller values pass through unchanged.
uint64_t clamp_i64(uint64_t v) { return std::min<uint64_t>(v, static_cast<uint64_t>(INT64_MAX)); }

Result<std::string> scan_id_arg(const Args& args) { return args.identifier("scanId"); }

// The options record of scan_start.
struct StartOptions {
  std::string root_path;
  uint32_t max_depth = 0;
  bool include_hidden = true;
  uint64_t max_entries = 0;  // every entry
  // An absent field keeps 100, but an explicit 0 makes scan_start read the settings value and hand
  // both to clamp_children_per_node.
  uint32_t max_children = 100;
};

// Reads the "options" record, where every field is optional. Any decoding error returns early
// through VARNOLT_ASSIGN, and absent fields get the defaults set below.
Result<StartOptions> decode_start(const Args& args) {
  VARNOLT_ASSIGN(RecordReader rec, RecordReader::open(args, "options"));
  StartOptions o;
  VARNOLT_ASSIGN(auto root, rec.optional_string("rootPath"));
  VARNOLT_ASSIGN(auto depth, rec.optional_u32("maxDepth"));
  VARNOLT_ASSIGN(auto hidden, rec.optional_bool("includeHidden"));
  VARNOLT_ASSIGN(auto system, rec.optional_bool("includeSystem"));
  VARNOLT_ASSIGN(auto entries, rec.optional_u64("maxEntries"));
  VARNOLT_ASSIGN(auto hashes, rec.optional_bool("computeHashes"));
  VARNOLT_ASSIGN(auto links, rec.optional_bool("followLinks"));
  VARNOLT_ASSIGN(auto children, rec.optional_u32("maxChildrenPerNode"));
  (void)system;  // accepted; the walk does not consult it
  (void)hashes;  // accepted; hashing is the duplicate finder's job
  (void)links;   // accepted; links are never followed
  // An absent root becomes empty, which scan_start rejects once the path has been gated and
  // trimmed.
  o.root_path = root.value_or("");
  o.max_depth = depth.value_or(0);
  o.include_hidden = hidden.value_or(true);
  o.max_entries = entries.value_or(0);
  o.max_children = children.value_or(100);
  return o;
}

// Builds the payload of each scan-progress event that the job's progress hook emits; etaMs and
// percent go through the optional writers.
std::string encode_progress(const ProgressSnapshot& s) {
  JsonWriter w;
  w.begin_object()
      .str("scanId", s.scan_id)
      .str("status", progress_status_text(s))
      .boolean("truncated", s.truncated)
      .str("phase", scan_phase_text(s.phase))
      .u64("entriesScanned", s.entries_scanned)
      .u64("filesScanned", s.files_scanned)
      .u64("foldersScanned", s.folders_scanned)
      .u64("bytesAnalyzed", s.bytes_analyzed)
      .u64("errors", s.errors)
      .str("currentPath", s.current_path)
      .i64("elapsedMs", s.elapsed_ms)
      .opt_i64("etaMs", s.eta_ms)
      .opt_f64("percent", s.percent)
      .end_object();
  return w.take();
}

// A scan held in memory as a history row; `t` are its root totals (zero without an index).
store::ScanHistoryRow history_row(const ScanEntry& e, const FolderTotals& t) {
  // Shared by scan_list, for scans held in memory, and by write_history, for stored rows;
  // error_count is the number of errors the entry keeps.
  store::ScanHistoryRow row;
  row.scan_id = e.scan_id;
  row.root_path = e.root_path;
  row.root_name = e.root_name;
  row.started_at_ms = e.started_at_ms;
  row.finished_at_ms = e.finished_at_ms;
  // The duration is unsigned in the entry, so it is clamped before the signed cast.
  if (e.duration_ms) row.duration_ms = static_cast<int64_t>(clamp_i64(*e.duration_ms));
  row.status = std::string(scan_status_text(e.status));
  row.total_bytes = t.size_bytes;
  row.file_count = t.file_count;
  row.folder_count = t.folder_count;
  row.error_count = e.errors.size();
  row.truncated = e.truncated;
  row.drive_id = drive_id_of(e.root_path);
  return row;
}

// One element of scan_list, for a scan in memory or one only in the history.
std::string encode_list_row(const store::ScanHistoryRow& r, bool has_snapshot) {
  JsonWriter w;
  w.begin_object()
      .str("scanId", r.scan_id)
      .str("rootPath", r.root_path)
      .str("rootName", r.root_name)
      .i64("startedAt", r.started_at_ms)
      .opt_i64("finishedAt", r.finished_at_ms)
      .opt_i64("durationMs", r.duration_ms)
      .str("status", r.status)
      .u64("totalBytes", r.total_bytes)
      .u64("fileCount", r.file_count)
      .u64("folderCount", r.folder_count)
      .u64("errorCount", r.error_count)
      .boolean("truncated", r.truncated)
      .opt_str("driveId", r.drive_id)
      .boolean("persisted", r.persisted)
      .boolean("hasSnapshot", has_snapshot)
      .end_object();
  return w.take();
}

}  // namespace

// Walks the history newest first and returns the first usable row. For example, if the newest row
// of the root is truncated and the next is complete with 1000 files, 200 folders and 5 GB, the
// estimate is 1200 entries and 5 GB. Rows whose estimate is not known are skipped in favour of
// older ones.
std::optional<ScanEstimate> history_estimate(AppState& state, const std::string& root) {
  auto db = state.database.lock();
  // Without a lockable, open database there is no estimate, and the job falls back to other
  // sources.
  if (!db.ok() || !(*db)->has_value()) return std::nullopt;
  auto rows = store::select_scan_history(***db);
  if (!rows.ok()) return std::nullopt;
  for (const store::ScanHistoryRow& r : *rows) {  // newest first
    // Roots are compared exactly, so a root written in a different form does not match.
    if (r.root_path != root || r.status != scan_status_text(ScanStatus::kComplete) || r.truncated) continue;
    // sat_add keeps the entry count from wrapping when the file and folder counts are huge.
    ScanEstimate e{sat_add(r.file_count, r.folder_count), r.total_bytes};
    if (e.known()) return e;
  }
  return std::nullopt;
}

namespace {

// Runs on the job's thread through the write_history hook. Root totals come from folder 0 and stay
// zero when there is no index or it cannot be read.
void write_history(AppState& state, const ScanEntry& e) {
  FolderTotals t;
  if (e.index) {
    if (auto ix = e.index->read(); ix.ok()) t = (*ix)->totals(0);
  }
  store::ScanHistoryRow row = history_row(e, t);
  // The store keeps signed 64-bit columns.
  row.total_bytes = clamp_i64(row.total_bytes);
  row.file_count = clamp_i64(row.file_count);
  row.folder_count = clamp_i64(row.folder_count);
  // Marks the row as stored, because it is about to be upserted.
  row.persisted = true;
  auto db = state.database.lock();
  if (!db.ok() || !(*db)->has_value()) return;  // no database: the scan is still published
  // Pruning runs only after a successful upsert, and its result is ignored.
  if (store::upsert_scan_history(***db, row).ok()) (void)store::prune_scan_history(***db);
}

// Decodes the options, gates the path (length checked before resolution), trims it, reads settings
// if needed, checks the root, then registers and launches the job. It returns the quoted scan id,
// which arrives before the scan finishes whenever a pool runs the job.
Result<std::string> scan_start(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(StartOptions o, decode_start(args));
  GateOptions gate{.trim = true, .absolute = false};  // the root's own checks follow (check_scan_root)
  gate.before_resolution = [&o]() -> Status { return paths::check_root_length(o.root_path); };
  VARNOLT_ASSIGN(std::string resolved, gate_path(state, "rootPath", "", o.root_path, gate));
  std::string root(paths::trim(resolved));
  if (root.empty()) return Error::invalid("No scan root was provided.");
  uint32_t settings_children = 100;
  // Settings are read only when the caller asked for 0; a failure to lock them fails the whole
  // start.
  if (o.max_children == 0) {
    VARNOLT_ASSIGN(auto settings, state.settings.lock());
    if (settings->has_value()) settings_children = (*settings)->max_children_per_node;
  }
  VARNOLT_TRY(check_scan_root(root));

  ScanRequest req;
  req.started_at_ms = now_ms();
  // The id is derived from the same start time that is recorded in the request.
  req.scan_id = new_scan_id(req.started_at_ms);
  req.root_path = scan_root_as_named(root);
  req.walk.max_depth = o.max_depth;
  req.walk.include_hidden = o.include_hidden;
  req.walk.entry_limit = o.max_entries;
  req.max_children_per_node = clamp_children_per_node(o.max_children, settings_children);
  // If registration fails, the error is returned before any job is created, so nothing runs.
  VARNOLT_ASSIGN(auto counters, register_running_scan(state.scans, req.scan_id));
  req.estimate = history_estimate(state, req.root_path);  // history keeps roots as named

  // state is captured by reference, so it must outlive the job; the request and the counters are
  // captured by value.
  auto job = [&state, req, counters] {
    JobHooks hooks;
    hooks.progress = [&state](const ProgressSnapshot& s) {
      // When no event sink is set, progress snapshots are dropped.
      if (state.events) state.events->emit(bridge::kScanProgressEvent, encode_progress(s));
    };
    hooks.write_history = [&state](const ScanEntry& e) { write_history(state, e); };
    hooks.save_snapshot = [&state](const ScanEntry& e, const ScanIndex& ix) { return save_scan_snapshot(state, e, ix); };
    run_scan_job(state.scans, req, counters, hooks);
  };
  if (state.pool) {
    state.pool->submit(job);
  } else {
    job();  // no pool (a tool without the bridge): the caller waits for the scan
  }
  return JsonWriter::quoted(req.scan_id);
}

// Writes one object per scan error, in the entry's order.
void write_errors(JsonWriter& w, const std::vector<ScanError>& errors) {
  w.key("errors").begin_array();
  for (const ScanError& e : errors) {
    w.begin_object().str("path", e.path).str("kind", scan_error_kind_text(e.kind)).str("message", e.message).end_object();
  }
  w.end_array();
}

// Loads the scan if needed, then copies its entry under the registry lock and releases the lock
// before serialising. An id unknown to the registry answers JSON null.
Result<std::string> scan_get(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(std::string id, scan_id_arg(args));
  VARNOLT_TRY(ensure_scan_loaded(state.scans, id));
  ScanEntry entry;
  {
    VARNOLT_ASSIGN(auto reg, state.scans.registry.lock());
    auto it = reg->find(id);
    if (it == reg->end()) return std::string("null");
    entry = it->second;  // a copy; the index itself is shared
  }
  JsonWriter w;
  // Without an index, the record carries zero totals and the placeholder tree.
  if (!entry.index) {
    write_scan_record(w, entry, nullptr, nullptr, true);
    return w.take();
  }
  // The read access stays held while the tree is materialised and written.
  VARNOLT_ASSIGN(auto ix, entry.index->read());
  MaterializedTree tree = ix->materialize(kTreeChildren);
  // A node with its paths, sizes and flags serialises to ~580 bytes on a real tree; the
  // estimate leaves room so the 70+ MiB answer is never copied while it grows.
  JsonWriter tree_writer(tree.nodes.size() * 640 + 4096);
  write_scan_record(tree_writer, entry, &*ix, &tree, true);
  return tree_writer.take();
}

// Merges scans in memory with the 50 newest history rows, listing each id once, with the in-memory
// form winning. Rows are then ordered newest first.
Result<std::string> scan_list(AppState& state) {
  struct Row {
    int64_t started_at = 0;
    std::string json;
  };
  std::vector<Row> rows;
  std::vector<std::string> in_memory;
  std::vector<ScanEntry> entries;
  {
    VARNOLT_ASSIGN(auto reg, state.scans.registry.lock());
    // Entries are copied, so the registry lock is released before indexes and the database are
    // touched.
    for (const auto& [id, e] : *reg) entries.push_back(e);
  }
  std::vector<store::ScanHistoryRow> history;
  if (auto db = state.database.lock(); db.ok() && (*db)->has_value()) {
    // If the database is missing or unreadable, the list holds only scans in memory.
    if (auto r = store::select_scan_history(***db, 50); r.ok()) history = std::move(*r);
  }
  const SnapshotFolder snapshots(state.scans.snapshot_folder);
  auto has_snapshot = [&](const std::string& id) {
    // An empty snapshot folder answers false without touching the file system.
    return !state.scans.snapshot_folder.empty() && snapshots.exists(id);
  };
  auto persisted = [&](const std::string& id) {
    // Only the fetched 50 rows count, so a stored scan older than those shows persisted false.
    return std::any_of(history.begin(), history.end(), [&](const auto& h) { return h.scan_id == id; });
  };
  for (const ScanEntry& e : entries) {
    FolderTotals t;
    if (e.index) {
      // A failed index read aborts the whole list with that error.
      VARNOLT_ASSIGN(auto ix, e.index->read());
      t = ix->totals(0);
    }
    store::ScanHistoryRow row = history_row(e, t);
    row.persisted = persisted(e.scan_id);
    rows.push_back({e.started_at_ms, encode_list_row(row, has_snapshot(e.scan_id))});
    in_memory.push_back(e.scan_id);
  }
  for (const auto& h : history) {
    if (std::find(in_memory.begin(), in_memory.end(), h.scan_id) != in_memory.end()) continue;
    rows.push_back({h.started_at_ms, encode_list_row(h, has_snapshot(h.scan_id))});
  }
  // The stable sort keeps in-memory rows ahead of history rows that share the same start time.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.started_at > b.started_at; });
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    out += rows[i].json;
  }
  out += ']';
  return out;
}

// The query record of scan_children, decoded and checked.
struct ChildrenQuery {
  std::string scan_id;
  std::string path;
  uint64_t offset = 0;
  uint64_t limit = 0;
  std::string search;
  ChildSort sort = ChildSort::kSize;
  bool descending = true;
};

// scanId, path, offset and limit are required; search, sort and sortDir default to empty, "size"
// and "desc".
Result<ChildrenQuery> decode_children(const Args& args) {
  VARNOLT_ASSIGN(RecordReader rec, RecordReader::open(args, "query"));
  ChildrenQuery q;
  VARNOLT_ASSIGN(q.scan_id, rec.identifier("scanId"));
  VARNOLT_ASSIGN(q.path, rec.string("path"));
  VARNOLT_ASSIGN(q.offset, rec.u64("offset"));
  VARNOLT_ASSIGN(q.limit, rec.u64("limit"));
  VARNOLT_ASSIGN(auto search, rec.optional_string("search"));
  VARNOLT_ASSIGN(auto sort, rec.optional_string("sort"));
  VARNOLT_ASSIGN(auto dir, rec.optional_string("sortDir"));
  q.search = search.value_or("");
  VARNOLT_TRY(paths::check_text("search", q.search, kSearchMaxBytes));
  // Any sort name other than the four below is rejected.
  const std::string s = sort.value_or("size");
  if (s == "name") q.sort = ChildSort::kName;
  else if (s == "size") q.sort = ChildSort::kSize;
  else if (s == "count") q.sort = ChildSort::kCount;
  else if (s == "modified") q.sort = ChildSort::kModified;
  else return Error::invalid("Unsupported file-list sort.");
  const std::string d = dir.value_or("desc");
  if (d != "asc" && d != "desc") return Error::invalid("Sort direction must be asc or desc.");
  q.descending = d == "desc";
  return q;
}

Result<std::string> scan_children(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(ChildrenQuery q, decode_children(args));
  VARNOLT_TRY(ensure_scan_loaded(state.scans, q.scan_id));
  // The folder is looked up exactly in the index, which answers not found for anything else.
  VARNOLT_ASSIGN(std::string path, gate_path(state, "path", q.scan_id, q.path, {.absolute = false}));
  // The handle keeps the index readable for as long as the listing and the names taken from it are
  // in use.
  VARNOLT_ASSIGN(ScanReadHandle h, read_scan(state.scans, q.scan_id));
  const ScanIndex& ix = h.index();
  auto folder = ix.find_folder(path);
  // A folder marked removed answers not found, just like a missing one.
  if (!folder || ix.folder_removed(*folder)) return Error::not_found(path);
  const uint64_t limit = q.limit == 0 ? kDefaultPage : std::min(q.limit, kMaxPage);
  // The search text is trimmed and lowercased before it is matched.
  auto listing = ix.sorted_children(*folder, lower_utf8(paths::trim(q.search)), q.sort, q.descending);
  const uint64_t total = listing->size();
  // An offset past the end gives an empty page: with 30 children and offset 40, start and end are
  // both 30. With offset 10 and limit 200, end is 30.
  const uint64_t start = std::min(q.offset, total);
  const uint64_t end = std::min(total, start + limit);
  JsonWriter w;
  // The offset and limit echoed back are the clamped ones, not the values requested.
  w.begin_object().str("path", path).u64("offset", start).u64("limit", limit).u64("total", total).key("items").begin_array();
  std::string child;
  const char sep = separator(ix.style());
  for (uint64_t i = start; i < end; ++i) {
    const ChildRef& c = (*listing)[i];
    // Each child's index is checked against the index's counts before any name is read; one bad
    // entry fails the whole page.
    if (c.is_folder ? c.index >= ix.folder_count() : c.index >= ix.file_count()) {
      return Error::internal(c.is_folder ? "The scan index contains an invalid directory entry."
                                         : "The scan index contains an invalid file entry.");
    }
    child = path;
    // The separator is added only if the path lacks one at its end: "/" plus "usr" gives "/usr",
    // and "/data" plus "x" gives "/data/x".
    if (child.empty() || child.back() != sep) child += sep;
    child += c.is_folder ? ix.folder_name(c.index) : ix.file_name(c.index);
    if (c.is_folder) {
      write_folder_node(w, ix, c.index, child);
    } else {
      write_file_node(w, ix, c.index, child);
    }
  }
  w.end_array().end_object();
  return w.take();
}

}  // namespace

void write_scan_record(JsonWriter& w, const ScanEntry& e, const ScanIndex* ix, const MaterializedTree* tree,
                       bool with_tree) {
  FolderTotals t;
  // Totals come from folder 0 only when the index has folders; otherwise they stay zero, and
  // diskTotalBytes gets no value.
  if (ix && ix->folder_count() > 0) t = ix->totals(0);
  w.begin_object()
      .str("scanId", e.scan_id)
      .str("rootPath", e.root_path)
      .str("rootName", e.root_name)
      .i64("startedAt", e.started_at_ms)
      .opt_i64("finishedAt", e.finished_at_ms)
      .str("status", scan_status_text(e.status));
  if (with_tree) {
    w.key("tree");
    if (ix && tree) {
      write_tree(w, *ix, *tree);
    } else {
      // Without an index or a tree, the tree is a non-synthetic placeholder that uses the scan's
      // own root path and name.
      write_placeholder_node(w, e.root_path, e.root_name, false);
    }
  }
  w.u64("totalBytes", t.size_bytes)
      .opt_u64("diskTotalBytes", ix && ix->folder_count() > 0 ? t.disk_size() : std::nullopt)
      .u64("fileCount", t.file_count)
      .u64("folderCount", t.folder_count);
  write_errors(w, e.errors);
  w.boolean("truncated", e.truncated)
      .u64("prunedNodes", e.pruned_nodes)
      .opt_u64("durationMs", e.duration_ms)
      .opt_u64("expectedBytes", e.expected_bytes)
      .boolean("fromSnapshot", e.from_snapshot)
      .opt_str("snapshotError", e.snapshot_error)
      .end_object();
}

// scan_start and scan_cancel are registered as background commands, the rest as inline ones.
void register_scan_commands(bridge::CommandTable& table, AppState& state) {
  table.add("scan_start", Mode::kBackground, [&state](const Args& args) { return scan_start(state, args); });
  table.add("scan_cancel", Mode::kBackground, [&state](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(std::string id, scan_id_arg(args));
    VARNOLT_TRY(cancel_scan(state.scans, id));
    return std::string("null");
  });
  table.add("scan_get", Mode::kInline, [&state](const Args& args) { return scan_get(state, args); },
            reopen_scans_first(state, "", {"scanId"}));
  table.add("scan_list", Mode::kInline, [&state](const Args&) { return scan_list(state); });
  table.add("scan_delete", Mode::kInline, [&state](const Args& args) -> Result<std::string> {
    VARNOLT_ASSIGN(std::string id, scan_id_arg(args));
    VARNOLT_TRY(delete_scan(state.scans, id));
    return std::string("null");
  });
  table.add("scan_children", Mode::kInline, [&state](const Args& args) { return scan_children(state, args); },
            reopen_scans_first(state, "query", {"scanId"}));
}

}  // namespace varnolt::commands
