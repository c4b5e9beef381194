/*
 * Turns the duplicate finder's report and progress records into JSON text, using one
 * bridge::JsonWriter per call with keys written in a fixed order. The report nests a groups array,
 * each group holding its copies array, followed by the totals and an errors array. Optional times
 * go through the opt_ writers, and enum fields are written as text through the duplicates helpers.
 * The progress record always writes etaMs as null.
 */
#include "commands/duplicates_json.h"

#include "bridge/json_writer.h"

namespace varnolt::commands {

std::string encode_duplicate_report(const duplicates::DuplicateReport& r) {
  bridge::JsonWriter w;
  w.begin_object()
      .str("reportId", r.report_id)
      .str("scanId", r.scan_id)
      .i64("startedAt", r.started_at_ms)
      .opt_i64("finishedAt", r.finished_at_ms)
      .str("status", duplicates::report_status_text(r.status))
      .str("algorithm", "sha256");
  w.key("groups").begin_array();
  for (const auto& g : r.groups) {
    w.begin_object()
        .str("groupId", g.group_id)
        .u64("sizeBytes", g.size_bytes)
        .u64("reclaimableBytes", g.reclaimable_bytes);
    w.key("copies").begin_array();
    for (const auto& c : g.copies) {
      w.begin_object()
          .str("path", c.path)
          .str("name", c.name)
          .u64("sizeBytes", c.size_bytes)
          .opt_i64("modifiedAt", c.modified_at_ms)
          .boolean("isSuggestedOriginal", c.is_suggested_original)
          .end_object();
    }
    // The hash is written after the copies array, so it is the last key of each group object.
    w.end_array().str("hash", g.hash).end_object();
  }
  // The totals come after the whole groups array, so a reader meets every group before the counts.
  w.end_array()
      .u64("candidateGroups", r.candidate_groups)
      .u64("totalGroups", r.total_groups)
      .u64("totalCopies", r.total_copies)
      .u64("totalReclaimableBytes", r.total_reclaimable_bytes)
      .u64("hashedBytes", r.hashed_bytes)
      .u64("filesHashed", r.files_hashed)
      .u64("skippedLargeFiles", r.skipped_large_files)
      .u64("skippedLargeBytes", r.skipped_large_bytes);
  w.key("errors").begin_array();
  for (const auto& e : r.errors) {
    w.begin_object()
        .str("path", e.path)
        .str("kind", duplicates::entry_kind_text(e.kind))
        .str("message", e.message)
        .end_object();
  }
  // This closes the errors array, then the report object itself.
  w.end_array().end_object();
  return w.take();
}

std::string encode_duplicate_progress(const duplicates::DuplicateProgress& p) {
  bridge::JsonWriter w;
  w.begin_object()
      .str("reportId", p.report_id)
      .str("phase", duplicates::search_phase_text(p.phase))
      .u64("filesHashed", p.files_hashed)
      .u64("bytesHashed", p.bytes_hashed)
      .u64("candidateGroups", p.candidate_groups)
      .u64("groupsFound", p.groups_found)
      .u64("elapsedMs", p.elapsed_ms)
      .null("etaMs")
      .end_object();
  return w.take();
}

}  // namespace varnolt::commands
