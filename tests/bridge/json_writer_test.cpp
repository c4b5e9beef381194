// The answer writer against RapidJSON's writer as the reference: same text for the same
// values, with invalid UTF-8 replaced first.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "bridge/json_writer.h"

namespace varnolt::bridge {
namespace {

// Repairs the input with to_valid_utf8 first, then lets RapidJSON's Writer quote it, so it gives
// the expected text for any bytes.
std::string reference_string(std::string_view s) {
  const std::string valid = to_valid_utf8(s);
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  w.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
  return buf.GetString();
}

TEST(JsonWriter, StringsMatchTheReferenceWriter) {
  // Covers empty text, quote and backslash escapes, control bytes and a NUL, valid multi-byte
  // sequences, and several kinds of invalid UTF-8.
  const std::string cases[] = {
      "",
      "plain name.txt",
      "quote \" backslash \\ slash /",
      std::string("controls \x01\x08\t\n\x0b\x0c\r\x1f\x7f and nul ", 32) + std::string(1, '\0'),
      "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x81",  // 2-, 3- and 4-byte sequences
      "bad \xff byte, lone \x80 continuation, truncated \xE6\x97",
      "overlong \xC0\xAF, surrogate \xED\xA0\x80, past range \xF4\x90\x80\x80",
  };
  for (const std::string& s : cases) {
    EXPECT_EQ(JsonWriter::quoted(s), reference_string(s)) << s;
  }
}

TEST(JsonWriter, RandomBytesAcrossChunkBoundariesMatchTheReference) {
  // Long strings cross the writer's internal chunks with sequences and escapes on the edges.
  std::mt19937 rng(7);
  const std::string alphabet[] = {"a", "\"", "\\", "\n", "\x02", "\xC3\xA9", "\xE6\x97\xA5",
                                  "\xF0\x9F\x93\x81", "\xff", "\x80", "\xE6"};
  // Fifty rounds from a fixed seed, each up to 20000 bytes drawn from plain bytes, escapes, whole
  // multi-byte sequences and broken ones such as a lone lead byte.
  for (int round = 0; round < 50; ++round) {
    std::string s;
    const size_t len = rng() % 20000;
    while (s.size() < len) s += alphabet[rng() % std::size(alphabet)];
    ASSERT_EQ(JsonWriter::quoted(s), reference_string(s)) << "round " << round;
  }
}

TEST(JsonWriter, StructureNumbersAndLiterals) {
  JsonWriter w;
  // uint64 max and int64 min must be written exactly and whole doubles keep a .0. NaN, infinity
  // and an empty optional each become null. Raw text goes in as given, and key followed by
  // begin_array nests a list inside the object.
  w.begin_object()
      .str("name", "x")
      .u64("big", std::numeric_limits<uint64_t>::max())
      .i64("neg", std::numeric_limits<int64_t>::min())
      .f64("ratio", 0.1)
      .f64("whole", 2.0)
      .f64("nan", std::nan(""))
      .f64("inf", std::numeric_limits<double>::infinity())
      .opt_u64("none", std::nullopt)
      .boolean("yes", true)
      .key("list")
      .begin_array()
      .begin_object()
      .end_object()
      .begin_array()
      .end_array()
      .raw("{\"r\":1}")
      .null()
      .end_array()
      .str_list("names", {"a", "b"})
      .end_object();
  EXPECT_EQ(w.take(),
            "{\"name\":\"x\",\"big\":18446744073709551615,\"neg\":-9223372036854775808,\"ratio\":0.1,"
            "\"whole\":2.0,\"nan\":null,\"inf\":null,\"none\":null,\"yes\":true,"
            "\"list\":[{},[],{\"r\":1},null],\"names\":[\"a\",\"b\"]}");
}

TEST(JsonWriter, LargeAnswerParsesBackWhole) {
  // Past the size where the buffer is re-allocated with huge-page advice, several times.
  JsonWriter w(16);
  w.begin_array();
  const std::string name(100, 'n');
  // Each object is about 120 bytes, so the array comes to roughly 24 MB.
  for (int i = 0; i < 200000; ++i) w.begin_object().u64("i", static_cast<uint64_t>(i)).str("name", name).end_object();
  w.end_array();
  const std::string text = w.take();
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  // Parsing the whole text back and checking the count, the last index and a sample name shows
  // that nothing was lost or garbled as the buffer grew.
  ASSERT_FALSE(doc.HasParseError());
  ASSERT_EQ(doc.Size(), 200000u);
  EXPECT_EQ(doc[199999]["i"].GetUint64(), 199999u);
  EXPECT_EQ(std::string(doc[123]["name"].GetString()), name);
}

}  // namespace
}  // namespace varnolt::bridge
