/*
 * Exercises save_preset, delete_preset and list_presets against a real database opened in a
 * temporary directory. The fixture opens that database into a DatabaseSlot, which each function
 * locks for itself. It also reads and writes raw rows, so tests can inspect stored payloads or
 * plant damaged ones. The tests pin the exact refusal texts and the order in which they are
 * checked, the normalisation applied on save, newest-first ordering with a cap of fifty rows, and
 * the all-or-nothing failure when any stored row cannot be read. A last test uses a slot with no
 * database to check the unavailable texts.
 */
#include "search/presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varnolt::search {
namespace {

class PresetsTest : public ::testing::Test {
 protected:
  // Opens the database in the per-test directory and puts it in the slot. If opening fails, the
  // slot stays empty and each test then fails on its own checks.
  PresetsTest() {
    auto db = store::open_database(dir_.path());
    EXPECT_TRUE(db.ok());
    if (db.ok()) (*slot_.lock())->emplace(std::move(*db));
  }

  // Reads the stored rows directly from the store, without the payload parsing that list_presets
  // does, so tests can see the exact JSON and rows that would be refused. If the query fails, the
  // failure is recorded and an empty list is returned.
  std::vector<store::SearchPresetRow> rows() {
    auto guard = slot_.lock();
    auto r = store::select_search_presets(***guard);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<store::SearchPresetRow>{};
  }
  // Writes a row with no validation; tests use it to plant payloads that save_preset would never
  // produce. The guard keeps the slot locked for the whole upsert.
  void put_row(store::SearchPresetRow row) {
    auto guard = slot_.lock();
    ASSERT_TRUE(store::upsert_search_preset(***guard, row).ok());
  }

  // Builds a valid preset, with combinator "ALL" and one size rule by default, so each case
  // changes only the part under test.
  static SearchPreset preset(std::string id, std::string name, int64_t created,
                             std::vector<ConditionInput> rules = {{"size", "greaterThan", "1GB", std::nullopt}}) {
    return {std::move(id), std::move(name), "ALL", std::move(rules), created};
  }

  // Reduces a list to its ids so that ordering can be compared in one assertion.
  static std::vector<std::string> ids(const std::vector<SearchPreset>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
  }

  testing::TempDir dir_;
  store::DatabaseSlot slot_{"The database lock was poisoned."};
};

// Each case breaks one rule. The second case has both a bad id and an empty name and expects the
// id text, which shows that the id is checked before the name.
TEST_F(PresetsTest, SaveRefusesBadInputInOrderAndStoresNothing) {
  struct Case {
    SearchPreset preset;
    std::string expected;
  };
  // 64 ASCII characters is the most a name may hold, so name64 + "n" is one over the limit. A tab
  // and a multibyte sequence are both refused as control characters.
  const std::string name64(64, 'n');
  const std::vector<Case> cases = {
      {preset("", "x", 1), "id is missing or malformed."},
      {preset("bad id", "", 1), "id is missing or malformed."},
      {preset(std::string(129, 'a'), "x", 1), "id is missing or malformed."},
      {preset("p1", name64 + "n", 1), "A preset name must be between 1 and 64 characters."},
      {preset("p1", "   ", 1), "A preset name must be between 1 and 64 characters."},
      {preset("p1", "tab\there", 1), "A preset name cannot contain control characters."},
      {preset("p1", "c1\xC2\x85", 1), "A preset name cannot contain control characters."},
      {preset("p1", "Regex", 1, {{"name", "regex", "([a-z]", std::nullopt}}),
       "That regular expression is not valid: missing ): ([a-z]"},
      {{"p1", "x", "xor", {}, 1}, "The filter combination must be 'and' or 'or'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto r = save_preset(slot_, c.preset, 1000);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::kInvalidArgument);
    EXPECT_EQ(r.error().message, c.expected);
  }
  // No refusal wrote a row.
  EXPECT_TRUE(rows().empty());
  // 64 characters count code points, not bytes.
  std::string wide;
  // Each pass appends one two-byte UTF-8 sequence, so wide is 128 bytes but 64 code points. Once
  // the surrounding spaces are trimmed, the name sits exactly at the limit and is accepted.
  for (int i = 0; i < 64; ++i) wide += "\xC3\xA9";
  EXPECT_TRUE(save_preset(slot_, preset("p1", "  " + wide + "  ", 1), 1000).ok());
}

TEST_F(PresetsTest, SaveStoresNormalisedPayloadAndReplacesTheSameId) {
  // The name is trimmed and "ALL" is stored as "and". The expected payload below holds only the
  // combinator and the conditions; id, name and time go into the row's other fields.
  auto first = save_preset(slot_, preset("preset-a", "  Old large videos ", 0), 1234);
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].name, "Old large videos");
  EXPECT_EQ((*first)[0].combinator, "and");
  EXPECT_EQ((*first)[0].created_at_ms, 1234);  // createdAt below 1 → now
  EXPECT_EQ(rows()[0].payload,
            R"({"combinator":"and","conditions":[{"field":"size","operator":"greaterThan","value":"1GB"}]})");

  std::vector<ConditionInput> rules = {{" Modified ", "BETWEEN", "2024-01-01", "2024-02-01"},
                                       {"ext", "inGroup", "video", std::nullopt}};
  // This uses the same id as the first save, so it replaces that row instead of adding one.
  // Created time 99 is kept because it is at least 1, and "any" becomes "or".
  SearchPreset second{"preset-a", "Renamed", "any", rules, 99};
  auto after = save_preset(slot_, second, 5000);
  ASSERT_TRUE(after.ok()) << after.error().message;
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ((*after)[0], (SearchPreset{"preset-a", "Renamed", "or", rules, 99}));  // rules kept as received
}

// b and a share created time 10 and are listed b before a, so ties sort by id descending; c, at 5,
// is the oldest and comes last.
TEST_F(PresetsTest, NewestFirstTiesByIdAndRetentionKeepsFifty) {
  ASSERT_TRUE(save_preset(slot_, preset("b", "B", 10), 1).ok());
  ASSERT_TRUE(save_preset(slot_, preset("a", "A", 10), 1).ok());
  auto list = save_preset(slot_, preset("c", "C", 5), 1);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"b", "a", "c"}));
  // 47 more presets bring the count to exactly 50, and none is dropped yet.
  for (int i = 0; i < 47; ++i) ASSERT_TRUE(save_preset(slot_, preset("n" + std::to_string(i), "N", 100 + i), 1).ok());
  EXPECT_EQ(rows().size(), 50u);
  list = save_preset(slot_, preset("newest", "N", 1000), 1);  // the 51st
  ASSERT_TRUE(list.ok());
  // Retention trims back to 50 by dropping the last entry of the newest-first list.
  EXPECT_EQ(list->size(), 50u);
  EXPECT_EQ(list->front().id, "newest");
  EXPECT_EQ(list->back().id, "a");  // "c" (oldest) is gone
  // A 51st whose time ties the oldest two: the smallest id of the tie goes.
  list = save_preset(slot_, preset("z", "Zed", 10), 1);
  ASSERT_TRUE(list.ok());
  // z ties with b and a at 10. By descending id the order is z, b, a, so a is dropped, leaving b
  // last and z just before it.
  EXPECT_EQ(ids(*list).back(), "b");
  EXPECT_EQ(ids(*list)[list->size() - 2], "z");
  EXPECT_EQ(rows().size(), 50u);
}

// Deleting an unknown id still succeeds and answers the unchanged list. An id containing "/" is
// refused with the same text that save uses.
TEST_F(PresetsTest, DeleteAnswersTheRemainingList) {
  ASSERT_TRUE(save_preset(slot_, preset("keep", "K", 2), 1).ok());
  ASSERT_TRUE(save_preset(slot_, preset("drop", "D", 1), 1).ok());
  auto unchanged = delete_preset(slot_, "missing");
  ASSERT_TRUE(unchanged.ok());
  EXPECT_EQ(ids(*unchanged), (std::vector<std::string>{"keep", "drop"}));
  auto after = delete_preset(slot_, "drop");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(ids(*after), (std::vector<std::string>{"keep"}));
  auto bad = delete_preset(slot_, "no/slash");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "id is missing or malformed.");
}

// A stored payload without a combinator is still read and treated as "and". Any other defect makes
// the whole listing fail with kDatabase and a text that names the damaged preset.
TEST_F(PresetsTest, StoredPayloadsAreReadLeniently_OrRefusedAsAWhole) {
  put_row({"legacy", "Legacy", R"({"conditions":[{"field":"name","operator":"contains","value":"x"}]})", 7});
  auto list = list_presets(slot_);
  ASSERT_TRUE(list.ok()) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].combinator, "and");  // no combinator stored → and
  EXPECT_EQ((*list)[0].conditions, (std::vector<ConditionInput>{{"name", "contains", "x", std::nullopt}}));

  struct Case {
    std::string payload, reason;
  };
  // Each payload fails a different check. The last one is 200000 opening brackets, which the
  // 128-level depth limit refuses.
  for (const auto& c : std::vector<Case>{
           {"{not json", "Missing a name for object member. (at byte 1)"},
           {R"([1])", "the payload is not an object"},
           {R"({"combinator":"and"})", "missing field `conditions`"},
           {R"({"conditions":[{"field":"size","operator":"equals"}]})", "condition 1 has no `value`"},
           {R"({"combinator":"xor","conditions":[]})", "unknown combinator `xor`"},
           {std::string(200000, '['), "the payload is nested more than 128 levels deep (at byte 128)."},
       }) {
    SCOPED_TRACE(c.payload);
    // Every case uses the same id, so it replaces the previous damaged row instead of adding
    // another.
    put_row({"damaged", "Broken one", c.payload, 1});
    auto r = list_presets(slot_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::kDatabase);
    EXPECT_EQ(r.error().message, "The saved search preset 'Broken one' is unreadable: " + c.reason);
  }
  // Saving or deleting while a damaged row exists fails the same way and changes nothing.
  auto before = rows();
  auto saved = save_preset(slot_, preset("fresh", "Fresh", 50), 1);
  ASSERT_FALSE(saved.ok());
  // rfind from position 0 checks that the message starts with this prefix; the reason that follows
  // is not compared here.
  EXPECT_EQ(saved.error().message.rfind("The saved search preset 'Broken one' is unreadable", 0), 0u);
  EXPECT_FALSE(delete_preset(slot_, "legacy").ok());
  // The damaged row from the last case is still present: the failed save inserted nothing and
  // trimmed nothing, and the failed delete removed nothing.
  EXPECT_EQ(rows(), before);
}

// An empty slot holds no database. Each operation answers with its own text naming what could not
// be done.
TEST(PresetsWithoutDatabase, AnswerTheUnavailableTexts) {
  store::DatabaseSlot empty{"The database lock was poisoned."};
  auto list = list_presets(empty);
  auto saved = save_preset(empty, {"p", "Name", "and", {}, 1}, 1);
  auto deleted = delete_preset(empty, "p");
  ASSERT_FALSE(list.ok());
  ASSERT_FALSE(saved.ok());
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(list.error(), Error::database("The local database is unavailable; search presets cannot be loaded."));
  EXPECT_EQ(saved.error(), Error::database("The local database is unavailable; search presets cannot be saved."));
  EXPECT_EQ(deleted.error(), Error::database("The local database is unavailable; search presets cannot be deleted."));
  // Validation still comes first.
  EXPECT_EQ(save_preset(empty, {"p", "", "and", {}, 1}, 1).error().message,
            "A preset name must be between 1 and 64 characters.");
}

}  // namespace
}  // namespace varnolt::search
