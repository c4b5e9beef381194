// Commands of the scan analysis family: drives and the storage breakdown, the large, old
// and empty item reports, file types, storage per user, scan comparison, CSV export and
// file details. Adapters only: decode arguments, gate paths, call analysis, encode. All
// run inline; the analysis functions take the registry and index locks themselves.
#include <string>
#include <vector>

#include "analysis/csv_export.h"
#include "analysis/drives.h"
#include "analysis/file_details.h"
#include "analysis/quick_wins.h"
#include "analysis/reports.h"
#include "analysis/scan_diff.h"
#include "bridge/json_writer.h"
#include "cleanup/safety.h"
#include "commands/commands.h"
#include "commands/comparison_json.h"
#include "commands/path_gate.h"
#include "commands/scan_snapshots.h"
#include "core/path_id.h"
#include "core/text.h"
#include "core/units.h"
#include "duplicates/duplicates.h"

namespace varnolt::commands {

namespace {

using bridge::Args;
using bridge::JsonWriter;
using bridge::RecordReader;

// A scope path: absent, null or blank stays unset; anything else passes the gate (text rule,
// resolution); the scope is then looked up in the scan index, which answers not found.
Result<std::optional<std::string>> resolve_scope(AppState& state, const std::string& scan_id,
                                                 const std::optional<std::string>& text) {
  // A missing value, or one that trims to nothing (for example "   "), leaves the scope unset
  // rather than failing, so the report covers the whole scan.
  if (!text || trim(*text).empty()) return std::optional<std::string>();
  // Any gate refusal becomes the error of the whole command; the gate is asked against the same
  // scan_id the query names, with its absolute option turned off.
  VARNOLT_ASSIGN(std::string path, gate_path(state, "rootPath", scan_id, *text, {.absolute = false}));
  return std::optional<std::string>(std::move(path));
}

// ---- drives -------------------------------------------------------------------------------

void write_drive(JsonWriter& w, const analysis::Drive& d) {
  // Appends one drive object to an array the caller has already opened; kind goes through
  // drive_kind_text, so the JSON carries text rather than the enum's number.
  w.begin_object()
      .str("id", d.id)
      .str("name", d.name)
      .str("path", d.path)
      .str("kind", analysis::drive_kind_text(d.kind))
      .u64("totalBytes", d.total_bytes)
      .u64("freeBytes", d.free_bytes)
      .u64("usedBytes", d.used_bytes)
      .str("fileSystem", d.file_system)
      .boolean("isSystemDrive", d.is_system_drive)
      .boolean("isReadOnly", d.is_read_only)
      .boolean("isDisconnected", d.is_disconnected)
      .end_object();
}

// Builds a complete document of its own, unlike write_drive, which writes into a caller's writer.
std::string encode_breakdown(const analysis::StorageBreakdown& b) {
  JsonWriter w;
  w.begin_object()
      .str("driveId", b.drive_id)
      .str("drivePath", b.drive_path)
      .i64("measuredAt", b.measured_at_ms)
      .u64("totalDriveBytes", b.total_drive_bytes)
      .u64("freeDriveBytes", b.free_drive_bytes)
      .key("items")
      .begin_array();
  // Every item gets an object even when its size_bytes, item_count or path is empty; how an empty
  // value is written is left to the opt_ writers of JsonWriter.
  for (const auto& it : b.items) {
    w.begin_object()
        .str("id", it.id)
        .str("name", it.name)
        .str("category", analysis::category_id(it.category))
        .opt_u64("sizeBytes", it.size_bytes)
        .opt_u64("itemCount", it.item_count)
        .str("status", it.status)
        .opt_str("path", it.path)
        .str("description", it.description)
        .str("actionableExplanation", it.actionable_explanation)
        .boolean("isSystemProtected", it.is_system_protected)
        .end_object();
  }
  // The items array is closed before notes, so notes is a sibling key of items in the same object.
  w.end_array().str_list("notes", b.notes).end_object();
  return w.take();
}

// ---- item reports -------------------------------------------------------------------------

Result<std::string> list_large_files(AppState& state, const Args& args) {
  // Every field of this command sits inside one record argument named "query"; a failure to open
  // it returns at once.
  VARNOLT_ASSIGN(auto r, RecordReader::open(args, "query"));
  analysis::LargeFileQuery q;
  // minBytes is the one required number here; the other numeric fields are optional and get
  // defaults below.
  VARNOLT_ASSIGN(q.min_bytes, r.u64("minBytes"));
  VARNOLT_ASSIGN(auto offset, r.optional_u64("offset"));
  VARNOLT_ASSIGN(auto limit, r.optional_u64("limit"));
  VARNOLT_ASSIGN(auto extensions, r.optional_string_list("extensions"));
  VARNOLT_ASSIGN(q.modified_after_ms, r.optional_i64("modifiedAfter"));
  VARNOLT_ASSIGN(q.modified_before_ms, r.optional_i64("modifiedBefore"));
  VARNOLT_ASSIGN(auto sort, r.optional_string("sort"));
  VARNOLT_ASSIGN(q.scan_id, r.identifier("scanId"));
  // Defaults: offset 0, limit 200, no extension filter and sort "size-desc"; the sort text is
  // passed on as written, without a check here.
  q.offset = offset.value_or(0);
  q.limit = limit.value_or(200);
  q.extensions = extensions.value_or(std::vector<std::string>{});
  q.sort = sort.value_or("size-desc");
  // The analysis takes the scan registry itself, so no lock is taken in this adapter.
  VARNOLT_ASSIGN(auto page, analysis::list_large_files(state.scans, q));

  JsonWriter w;
  w.begin_object().key("items").begin_array();
  for (const auto& it : page.items) {
    w.begin_object()
        .str("path", it.path)
        .str("name", it.name)
        .u64("sizeBytes", it.size_bytes)
        .opt_u64("diskSizeBytes", it.disk_size_bytes)
        .opt_i64("modifiedAt", it.modified_at_ms)
        .opt_str("extension", it.extension)
        .str("category", analysis::category_id(it.category));
    // These two flags are written only when true, so a plain file has no isSymlink or isJunction
    // key, unlike file_details, which always writes both.
    if (it.is_symlink) w.boolean("isSymlink", true);
    if (it.is_junction) w.boolean("isJunction", true);
    w.end_object();
  }
  // The page's own offset and limit are echoed back next to total and totalBytes, so the page can
  // tell how far the listing reaches.
  w.end_array()
      .u64("total", page.total)
      .u64("totalBytes", page.total_bytes)
      .u64("offset", page.offset)
      .u64("limit", page.limit)
      .end_object();
  return w.take();
}

// Lists files that have not been modified for a number of months, optionally within a scope folder
// of the scan.
Result<std::string> old_unused_find(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(auto r, RecordReader::open(args, "query"));
  analysis::OldUnusedQuery q;
  VARNOLT_ASSIGN(auto root, r.optional_string("rootPath"));
  VARNOLT_ASSIGN(auto months, r.optional_u64("months"));
  VARNOLT_ASSIGN(q.min_size_bytes, r.optional_u64("minSizeBytes"));
  VARNOLT_ASSIGN(auto limit, r.optional_u64("limit"));
  VARNOLT_ASSIGN(q.scan_id, r.identifier("scanId"));
  // The scope is resolved only after scanId is read, because resolve_scope gates the path against
  // that scan.
  VARNOLT_ASSIGN(q.root_path, resolve_scope(state, q.scan_id, root));
  // Defaults: 12 months and at most 500 files.
  q.months = months.value_or(12);
  q.limit = limit.value_or(500);
  // The clock is read once here and handed to the analysis, so the cutoff, echoed below as
  // cutoffAt, is measured from the moment of this call.
  q.now_ms = now_ms();
  VARNOLT_ASSIGN(auto report, analysis::old_unused_find(state.scans, q));

  JsonWriter w;
  w.begin_object().key("files").begin_array();
  for (const auto& f : report.files) {
    w.begin_object()
        .str("id", f.id)
        .str("path", f.path)
        .str("name", f.name)
        .u64("sizeBytes", f.size_bytes)
        .i64("modifiedAt", f.modified_at_ms)
        .f64("monthsOld", f.months_old)
        .str("category", analysis::category_id(f.category))
        .end_object();
  }
  w.end_array()
      .u64("totalBytes", report.total_bytes)
      .u64("consideredFileCount", report.considered_file_count)
      .boolean("truncated", report.truncated)
      .i64("cutoffAt", report.cutoff_at_ms)
      .end_object();
  return w.take();
}

// Unlike the other reports, the answer is a bare array with no totals around it.
Result<std::string> empty_folders_find(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(auto r, RecordReader::open(args, "query"));
  analysis::EmptyFoldersQuery q;
  VARNOLT_ASSIGN(auto root, r.optional_string("rootPath"));
  VARNOLT_ASSIGN(auto limit, r.optional_u64("limit"));
  VARNOLT_ASSIGN(q.scan_id, r.identifier("scanId"));
  VARNOLT_ASSIGN(q.root_path, resolve_scope(state, q.scan_id, root));
  // Default limit: 1000 folders.
  q.limit = limit.value_or(1000);
  VARNOLT_ASSIGN(auto items, analysis::empty_folders_find(state.scans, q));

  JsonWriter w;
  w.begin_array();
  for (const auto& it : items) {
    w.begin_object()
        .str("path", it.path)
        .str("name", it.name)
        .u64("nestedFolderCount", it.nested_folder_count)
        .opt_i64("modifiedAt", it.modified_at_ms)
        .end_object();
  }
  w.end_array();
  return w.take();
}

// Groups the scan's files by extension, optionally within a scope folder.
Result<std::string> file_type_breakdown(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(auto r, RecordReader::open(args, "query"));
  analysis::TypeBreakdownQuery q;
  VARNOLT_ASSIGN(auto root, r.optional_string("rootPath"));
  VARNOLT_ASSIGN(auto limit, r.optional_u64("limit"));
  VARNOLT_ASSIGN(q.scan_id, r.identifier("scanId"));
  VARNOLT_ASSIGN(q.root_path, resolve_scope(state, q.scan_id, root));
  // Default limit: 500 groups; truncated in the answer comes from the analysis.
  q.limit = limit.value_or(500);
  VARNOLT_ASSIGN(auto b, analysis::file_type_breakdown(state.scans, q));

  JsonWriter w;
  w.begin_object().key("groups").begin_array();
  for (const auto& g : b.groups) {
    w.begin_object()
        .str("extension", g.extension)
        .str("category", analysis::category_id(g.category))
        .u64("fileCount", g.file_count)
        .u64("sizeBytes", g.size_bytes)
        .f64("percentage", g.percentage)
        .end_object();
  }
  w.end_array().boolean("truncated", b.truncated).end_object();
  return w.take();
}

// ---- storage reports ----------------------------------------------------------------------

Result<std::string> user_storage_report(AppState& state, const Args& args) {
  // scanId is a top-level argument here, not a field of a record, which is why its reopen hook
  // below passes "" as the record name.
  VARNOLT_ASSIGN(std::string scan_id, args.identifier("scanId"));
  // The scan must be in memory before the report reads it; a scan that cannot be loaded fails the
  // command here.
  VARNOLT_TRY(scanner::ensure_scan_loaded(state.scans, scan_id));
  VARNOLT_ASSIGN(auto report, analysis::user_storage_report(state.scans, scan_id));
  JsonWriter w;
  w.begin_object().str("driveId", report.drive_id).key("users").begin_array();
  for (const auto& u : report.users) {
    w.begin_object()
        .str("username", u.username)
        .str("userPath", u.user_path)
        .u64("totalBytes", u.total_bytes)
        .opt_u64("diskSizeBytes", u.disk_size_bytes)
        .u64("fileCount", u.file_count)
        .u64("folderCount", u.folder_count)
        .key("categories")
        .begin_object();
    // The categories map becomes a JSON object whose keys are the category names, each mapped to
    // its byte count.
    for (const auto& [category, bytes] : u.categories) w.u64(category, bytes);
    w.end_object().key("topFolders").begin_array();
    for (const auto& f : u.top_folders) {
      w.begin_object().str("name", f.name).str("path", f.path).u64("sizeBytes", f.size_bytes).end_object();
    }
    w.end_array().end_object();
  }
  w.end_array().u64("totalAttributedBytes", report.total_attributed_bytes).end_object();
  return w.take();
}

// quick_wins: the wins of a finished scan with exactly the items each totals. The catalogue
// (known caches and temporary folders) and the protected area of the deletion rules are
// handed to the analysis, which knows neither.
Result<std::string> quick_wins(AppState& state, const Args& args) {
  // Collects cleanup wins for one scan.
  VARNOLT_ASSIGN(std::string scan_id, args.identifier("scanId"));
  VARNOLT_TRY(scanner::ensure_scan_loaded(state.scans, scan_id));
  // A catalogue that failed to load does not fail the command: the analysis gets a null catalogue
  // and works without it.
  const auto& catalogue = state.catalogue.get();
  analysis::QuickWinContext ctx;
  ctx.catalogue = catalogue.ok() ? &catalogue.value() : nullptr;
  ctx.env = signatures::process_environment();
  // The callback fixes the native path style, so the analysis can ask about any path without
  // knowing the deletion rules.
  ctx.is_protected = [](std::string_view path) { return cleanup::in_protected_area(path, kNativePathStyle); };
  VARNOLT_ASSIGN(auto report, analysis::quick_wins(state.scans, scan_id, ctx));
  JsonWriter w;
  w.begin_object().key("wins").begin_array();
  for (const auto& win : report.wins) {
    w.begin_object()
        .str("id", win.id)
        .u64("sizeBytes", win.size_bytes)
        .opt_u64("diskSizeBytes", win.disk_size_bytes)
        .u64("fileCount", win.file_count)
        .u64("itemCount", win.items.size())
        .key("items")
        .begin_array();
    for (const auto& it : win.items) {
      w.begin_object()
          .str("path", it.path)
          .str("name", it.name)
          .str("kind", it.is_folder ? "folder" : "file")
          .u64("sizeBytes", it.size_bytes)
          .opt_u64("diskSizeBytes", it.disk_size_bytes)
          .u64("fileCount", it.file_count)
          .str("evidence", it.evidence)
          .end_object();
    }
    w.end_array().end_object();
  }
  w.end_array()
      .u64("totalBytes", report.total_bytes)
      .opt_u64("totalDiskBytes", report.total_disk_bytes)
      .end_object();
  return w.take();
}

// Writes a key and a complete array of folder deltas into an object the caller holds open;
// deltaBytes is signed, so shrinking folders come out negative.
void write_deltas(JsonWriter& w, std::string_view key, const std::vector<analysis::FolderDelta>& deltas) {
  w.key(key).begin_array();
  for (const auto& d : deltas) {
    w.begin_object()
        .str("path", d.path)
        .str("name", d.name)
        .u64("baselineBytes", d.baseline_bytes)
        .u64("currentBytes", d.current_bytes)
        .i64("deltaBytes", d.delta_bytes)
        .str("change", analysis::diff_change_text(d.change))
        .end_object();
  }
  w.end_array();
}

}  // namespace

// Writes only fields, without opening or closing an object, so callers can wrap them or add fields
// of their own; compare_scans adds the braces.
void write_comparison_fields(JsonWriter& w, const analysis::ScanComparison& c) {
  w.str("baselineScanId", c.baseline_scan_id)
      .str("currentScanId", c.current_scan_id)
      .i64("baselineStartedAt", c.baseline_started_at_ms)
      .i64("currentStartedAt", c.current_started_at_ms)
      .str("baselineRoot", c.baseline_root)
      .str("currentRoot", c.current_root)
      .i64("bytesDelta", c.bytes_delta)
      .i64("filesDelta", c.files_delta)
      .i64("foldersDelta", c.folders_delta)
      .u64("filesAdded", c.files_added)
      .u64("filesRemoved", c.files_removed)
      .u64("filesChanged", c.files_changed)
      .u64("foldersAdded", c.folders_added)
      .u64("foldersRemoved", c.folders_removed)
      .str("comparedPath", c.compared_path)
      .key("categoryDeltas")
      .begin_object();
  // Category deltas are signed values keyed by category name.
  for (const auto& [category, delta] : c.category_deltas) w.i64(category, delta);
  w.end_object();
  write_deltas(w, "growingFolders", c.growing_folders);
  write_deltas(w, "reclaimedFolders", c.reclaimed_folders);
}

namespace {

// Compares the totals of two scans and lists the folders that grew or were reclaimed between them.
Result<std::string> compare_scans(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(std::string baseline, args.identifier("baselineScanId"));
  VARNOLT_ASSIGN(std::string current, args.identifier("currentScanId"));
  // Scans no longer in memory are reopened from their snapshots (two loaded ones fit).
  VARNOLT_TRY(scanner::ensure_scan_loaded(state.scans, baseline));
  // Both scans are loaded before the comparison runs; the baseline is loaded first, and a failure
  // on either ends the command.
  VARNOLT_TRY(scanner::ensure_scan_loaded(state.scans, current));
  VARNOLT_ASSIGN(auto c, analysis::compare_scans(state.scans, baseline, current));
  JsonWriter w;
  w.begin_object();
  write_comparison_fields(w, c);
  w.end_object();
  return w.take();
}

// One complete object per row; the same shape serves the compared folder itself and each of its
// children.
void write_diff_row(JsonWriter& w, const analysis::DiffRow& r) {
  w.begin_object()
      .str("name", r.name)
      .str("path", r.path)
      .str("kind", r.is_folder ? "folder" : "file")
      .str("change", analysis::diff_change_text(r.change))
      .u64("baselineBytes", r.baseline_bytes)
      .u64("currentBytes", r.current_bytes)
      .i64("deltaBytes", r.delta_bytes)
      .u64("baselineFiles", r.baseline_files)
      .u64("currentFiles", r.current_files)
      .end_object();
}

// scan_diff: one folder's children in a baseline and a current scan (either may be a past
// scan reopened from its snapshot), with what grew, shrank, appeared or went.
Result<std::string> scan_diff(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(auto r, RecordReader::open(args, "request"));
  analysis::DiffRequest q;
  VARNOLT_ASSIGN(q.baseline_scan_id, r.identifier("baselineScanId"));
  VARNOLT_ASSIGN(q.current_scan_id, r.identifier("currentScanId"));
  VARNOLT_ASSIGN(std::string text, r.string("path"));
  VARNOLT_ASSIGN(auto offset, r.optional_u64("offset"));
  VARNOLT_ASSIGN(auto limit, r.optional_u64("limit"));
  VARNOLT_ASSIGN(auto sort, r.optional_string("sort"));
  VARNOLT_ASSIGN(auto dir, r.optional_string("sortDir"));
  // Sort defaults to "delta"; any other text than delta, name or size is refused rather than
  // falling back.
  const std::string s = sort.value_or("delta");
  if (s == "delta") q.sort = analysis::DiffSort::kDelta;
  else if (s == "name") q.sort = analysis::DiffSort::kName;
  else if (s == "size") q.sort = analysis::DiffSort::kSize;
  else return Error::invalid("sort must be delta, name or size.");
  // The direction defaults to "desc"; only the exact texts "asc" and "desc" are taken.
  const std::string d = dir.value_or("desc");
  if (d != "asc" && d != "desc") return Error::invalid("Sort direction must be asc or desc.");
  q.descending = d == "desc";
  q.offset = offset.value_or(0);
  // An absent or zero limit becomes 200; any other is capped at 1000, so 50 stays 50 and 5000
  // becomes 1000. value_or runs first, so limit is never dereferenced when absent.
  q.limit = limit.value_or(0) == 0 ? 200 : std::min<uint64_t>(*limit, 1000);
  // Both scans are loaded before the path is gated, because the gate resolves the path against the
  // current scan.
  VARNOLT_TRY(scanner::ensure_scan_loaded(state.scans, q.baseline_scan_id));
  VARNOLT_TRY(scanner::ensure_scan_loaded(state.scans, q.current_scan_id));
  // The folder path is gated against the current scan only.
  VARNOLT_ASSIGN(q.path, gate_path(state, "path", q.current_scan_id, text, {.absolute = false}));
  VARNOLT_ASSIGN(analysis::DiffPage page, analysis::diff_folder(state.scans, q));
  JsonWriter w;
  w.begin_object().key("folder");
  write_diff_row(w, page.folder);
  // The limit echoed back is the clamped q.limit, not a value read from the page.
  w.u64("offset", page.offset).u64("limit", q.limit).u64("total", page.total).key("items").begin_array();
  for (const auto& row : page.items) write_diff_row(w, row);
  w.end_array().end_object();
  return w.take();
}

// The copies of one duplicate report of `scan_id` (a finished one when there is one), copied
// out under the report lock alone: the duplicate store never shares a moment with the scan
// registry lock, so the rows are taken before the export takes the registry. A broken report
// lock surfaces when the rows are asked for, after the scan and the export type were checked.
analysis::DuplicateRowSource duplicate_rows(AppState& state, const std::string& scan_id) {
  // Picks one report of the scan: the first one met, replaced only while it is running and a
  // report that is not running turns up. With a running R and a finished F, F wins in either
  // order; between two finished reports the first one in iteration stays.
  std::optional<duplicates::DuplicateReport> chosen;
  std::optional<Error> failure;
  // The lock's result is checked rather than returned at once: a failure is stored and only
  // surfaces when rows are asked for.
  if (auto reports = state.duplicates.reports.lock(); reports.ok()) {
    for (const auto& [id, report] : **reports) {
      if (report.scan_id != scan_id) continue;
      if (!chosen || (chosen->status == duplicates::ReportStatus::kRunning &&
                      report.status != duplicates::ReportStatus::kRunning)) {
        chosen = report;
      }
    }
  } else {
    failure = reports.error();
  }
  // The chosen report and any failure are moved into the callback, so it owns its copy and needs
  // no lock when it later runs under the registry lock; its string_view argument is ignored.
  return [chosen = std::move(chosen), failure = std::move(failure)](
             std::string_view, const std::function<void(const analysis::DuplicateCopyRow&)>& emit) -> Status {
    if (failure) return *failure;
    // No report for this scan yields no rows and success, not an error.
    if (!chosen) return {};
    for (const auto& g : chosen->groups) {
      // One row per copy, repeating the group's id, hash and reclaimable bytes on each, so a group
      // of three copies gives three rows.
      for (const auto& c : g.copies) emit({g.group_id, g.hash, g.reclaimable_bytes, c.path, c.size_bytes});
    }
    return {};
  };
}

// Returns the whole CSV text quoted as one JSON string.
Result<std::string> export_scan_csv(AppState& state, const Args& args) {
  VARNOLT_ASSIGN(auto r, RecordReader::open(args, "request"));
  VARNOLT_ASSIGN(std::string export_type, r.string("exportType"));
  VARNOLT_ASSIGN(std::string scan_id, r.identifier("scanId"));
  analysis::DuplicateRowSource rows;
  // Rows are gathered only for the duplicates export; for every other type the source stays
  // default-constructed.
  if (export_type == "duplicates") rows = duplicate_rows(state, scan_id);
  VARNOLT_ASSIGN(std::string csv, analysis::export_scan_csv(state.scans, scan_id, export_type, rows));
  return JsonWriter::quoted(csv);
}

// The same export as a link the page follows to save it: the text streams from the scan to
// the file, so an export of millions of files is never held whole.
Result<std::string> export_scan_csv_link(AppState& state, const Args& args) {
  // Gives back a download address instead of the CSV text itself.
  VARNOLT_ASSIGN(auto r, RecordReader::open(args, "request"));
  VARNOLT_ASSIGN(std::string export_type, r.string("exportType"));
  VARNOLT_ASSIGN(std::string scan_id, r.identifier("scanId"));
  // The scan and export type are checked before anything is offered, so a bad request fails now
  // rather than when the link is followed.
  VARNOLT_TRY(analysis::check_csv_export(state.scans, scan_id, export_type));
  analysis::DuplicateRowSource rows;
  if (export_type == "duplicates") rows = duplicate_rows(state, scan_id);
  bridge::Download download{"text/csv; charset=utf-8",
                            [&scans = state.scans, scan_id, export_type, rows](const analysis::CsvSink& write) {
                              return analysis::write_scan_csv(scans, scan_id, export_type, write, rows);
                            }};
  // The key that offer returns is the last part of the address the page follows.
  VARNOLT_ASSIGN(std::string ticket, state.downloads.offer(std::move(download)));
  JsonWriter w;
  w.begin_object().str("url", "/api/download/" + ticket).end_object();
  return w.take();
}

// ---- file details -------------------------------------------------------------------------

Result<std::string> file_details(AppState& state, const Args& args) {
  // Shows the metadata of one item.
  VARNOLT_ASSIGN(std::string text, args.string("path"));
  // Unlike the scope paths, the path is gated with no scan id and the gate's default options.
  VARNOLT_ASSIGN(std::string path, gate_path(state, "path", "", text));
  VARNOLT_ASSIGN(auto d, analysis::file_details(state.scans, path));
  JsonWriter w;
  w.begin_object()
      .str("path", d.path)
      .str("name", d.name)
      .str("kind", d.is_folder ? "folder" : "file")
      .u64("sizeBytes", d.size_bytes)
      .opt_u64("diskSizeBytes", d.disk_size_bytes)
      .u64("fileCount", d.file_count)
      .u64("folderCount", d.folder_count)
      .opt_i64("createdAt", d.created_at_ms)
      .opt_i64("modifiedAt", d.modified_at_ms)
      .opt_i64("accessedAt", d.accessed_at_ms)
      .opt_str("extension", d.extension)
      .str("category", analysis::category_id(d.category))
      .boolean("isSymlink", d.is_symlink)
      .boolean("isJunction", d.is_junction)
      .boolean("isCloudPlaceholder", false)
      .null("cloudStatus")
      .boolean("isReadOnly", d.is_read_only)
      .opt_str("parentPath", d.parent_path)
      .end_object();
  return w.take();
}

}  // namespace

// Commands marked kInline run on the calling thread, and kBackground ones run on the worker pool;
// the optional last argument of add is the hook that reopens past scans first.
void register_analysis_commands(bridge::CommandTable& table, AppState& state) {
  using bridge::Mode;
  table.add("list_drives", Mode::kInline, [](const Args&) -> Result<std::string> {
    JsonWriter w;
    w.begin_array();
    // Drives are listed afresh on every call; the command takes no arguments.
    for (const auto& d : analysis::list_drives()) write_drive(w, d);
    w.end_array();
    return w.take();
  });
  // On the worker pool: on Linux its cards walk folders for up to a few seconds, which must not
  // hold the inline commands queued behind it.
  table.add("storage_breakdown", Mode::kBackground, [](const Args& args) -> Result<std::string> {
    // An absent driveId is passed on as an empty optional; the analysis decides which drive that
    // means.
    VARNOLT_ASSIGN(auto drive_id, args.optional_string("driveId"));
    VARNOLT_ASSIGN(auto b, analysis::storage_breakdown(drive_id));
    return encode_breakdown(b);
  });
  // Commands that read a past scan reopen it from its snapshot on the worker pool first.
  const auto query_scan = [&state] { return reopen_scans_first(state, "query", {"scanId"}); };
  table.add("list_large_files", Mode::kInline, [&state](const Args& a) { return list_large_files(state, a); },
            query_scan());
  table.add("old_unused_find", Mode::kInline, [&state](const Args& a) { return old_unused_find(state, a); },
            query_scan());
  table.add("empty_folders_find", Mode::kInline, [&state](const Args& a) { return empty_folders_find(state, a); },
            query_scan());
  table.add("file_type_breakdown", Mode::kInline, [&state](const Args& a) { return file_type_breakdown(state, a); },
            query_scan());
  table.add("user_storage_report", Mode::kInline, [&state](const Args& a) { return user_storage_report(state, a); },
            reopen_scans_first(state, "", {"scanId"}));
  table.add("quick_wins", Mode::kInline, [&state](const Args& a) { return quick_wins(state, a); },
            reopen_scans_first(state, "", {"scanId"}));
  table.add("compare_scans", Mode::kInline, [&state](const Args& a) { return compare_scans(state, a); },
            reopen_scans_first(state, "", {"baselineScanId", "currentScanId"}));
  table.add("scan_diff", Mode::kInline, [&state](const Args& a) { return scan_diff(state, a); },
            reopen_scans_first(state, "request", {"baselineScanId", "currentScanId"}));
  table.add("export_scan_csv", Mode::kInline, [&state](const Args& a) { return export_scan_csv(state, a); },
            reopen_scans_first(state, "request", {"scanId"}));
  table.add(
      "export_scan_csv_link", Mode::kInline, [&state](const Args& a) { return export_scan_csv_link(state, a); },
      reopen_scans_first(state, "request", {"scanId"}));
  // file_details has no reopen hook, because its path is gated without naming a scan.
  table.add("file_details", Mode::kInline, [&state](const Args& a) { return file_details(state, a); });
}

}  // namespace varnolt::commands
