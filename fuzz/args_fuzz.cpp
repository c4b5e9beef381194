// Argument decoding: any body, through the dispatcher's parse and the decoders a handler
// uses. Every answer must be one JSON value (an error answer a JSON string), and when the
// body is UTF-8 every text a decoder hands out must be UTF-8 too (no escape may smuggle in
// a lone surrogate).
#include <rapidjson/document.h>

#include "bridge/dispatcher.h"
#include "bridge/json_writer.h"
#include "fuzz_check.h"

using namespace varnolt;
using namespace varnolt::bridge;

namespace {

bool g_body_is_utf8 = false;

void check_text(const std::string& s) {
  if (g_body_is_utf8) FUZZ_CHECK(fuzz::is_utf8(s));
}

Result<std::string> decode_everything(const Args& a) {
  if (auto s = a.string("text"); s.ok()) check_text(*s);
  if (auto id = a.identifier("scanId"); id.ok()) check_text(*id);
  (void)a.optional_u64("limit");
  (void)a.boolean("flag");
  if (auto list = a.string_list("paths"); list.ok()) {
    for (const auto& s : *list) check_text(s);
  }
  VARNOLT_ASSIGN(RecordReader rec, RecordReader::open(a, "options"));
  if (auto root = rec.string("rootPath"); root.ok()) check_text(*root);
  (void)rec.optional_u32("maxDepth");
  (void)rec.optional_i64("since");
  (void)rec.optional_f64("ratio");
  if (auto ex = rec.optional_string_list("exclude"); ex.ok() && *ex) {
    for (const auto& s : **ex) check_text(s);
  }
  VARNOLT_ASSIGN(auto sort, rec.optional_enum("sort", {"size", "name", "modified"}));
  return sort ? JsonWriter::quoted(*sort) : std::string("null");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Command command{"fuzz_cmd", Mode::kInline, decode_everything};
  std::string_view body = fuzz::as_text(data, size);
  g_body_is_utf8 = fuzz::is_utf8(body);
  Reply reply = Dispatcher::run(command, body);
  rapidjson::Document doc;
  doc.Parse(reply.json.data(), reply.json.size());
  FUZZ_CHECK(!doc.HasParseError());
  if (!reply.ok) FUZZ_CHECK(doc.IsString());
  return 0;
}
