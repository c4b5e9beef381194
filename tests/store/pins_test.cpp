// Pinned locations and the privacy report over a real database file.
#include "store/pins.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "core/text.h"
#include "store/about.h"
#include "support/temp_dir.h"

namespace varnolt::store {
namespace {

using varnolt::testing::TempDir;

class PinsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own database under tmp/data, placed in the shared slot that the store
    // functions lock.
    auto db = open_database(tmp_.path() + "/data");
    ASSERT_TRUE(db.ok());
    (*database_.lock())->emplace(std::move(db).value());
  }
  // Returns the full list save_pin answers with, or an empty list after recording the failure.
  std::vector<PinnedLocation> save(const std::string& path, const std::string& name, int64_t at) {
    auto r = save_pin(database_, path, name, at);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : std::vector<PinnedLocation>{};
  }

  TempDir tmp_;
  // This text is the error the store calls return once the slot's lock is poisoned.
  DatabaseSlot database_{"The database lock was poisoned."};
};

TEST_F(PinsStore, SavingAPathAgainReplacesItsNameAndMovesItFirst) {
  save("/home/ann", "Ann", 100);
  save("/srv/media", "Media", 200);
  // Saving /home/ann again leaves two pins, not three. The entry takes the new name and time 300
  // and is listed first, and list_pins answers the same list.
  auto pins = save("/home/ann", "Ann's home", 300);
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[0], (PinnedLocation{"e416541b4d7740a9", "/home/ann", "Ann's home", 300}));
  EXPECT_EQ(pins[1].path, "/srv/media");
  EXPECT_EQ(*list_pins(database_), pins);
}

TEST_F(PinsStore, IdIsTheFnv1aPathIdAndSameMillisecondListsByName) {
  auto pins = save("a", "x", 5);  // the published FNV-1a-64 test vector for "a"
  EXPECT_EQ(pins[0].id, "af63dc4c8601ec8c");
  // b and c share time 7, so they are ordered by name, and x at the older time 5 comes last.
  save("/b", "beta", 7);
  pins = save("/c", "Alpha", 7);
  ASSERT_EQ(pins.size(), 3u);
  EXPECT_EQ(pins[0].name, "Alpha");  // byte order: upper case first
  EXPECT_EQ(pins[1].name, "beta");
  EXPECT_EQ(pins[2].name, "x");
}

TEST_F(PinsStore, NameRulesAndDeletes) {
  const Error refused = Error::invalid("name is too long or contains unsupported control characters.");
  struct Case {
    std::string name;
    bool ok;
  };
  // The limit counts bytes: 256 ASCII bytes pass, but 255 plus the two-byte é makes 257 and fails.
  // The empty name passes, while newline, carriage return and NUL are refused.
  for (const Case& c : std::vector<Case>{{std::string(256, 'n'), true},
                                         {"", true},
                                         {std::string(255, 'n') + "\xc3\xa9", false},  // 257 bytes
                                         {std::string(257, 'n'), false},
                                         {"two\nlines", false},
                                         {"car\rriage", false},
                                         {std::string("nul\0byte", 8), false}}) {
    SCOPED_TRACE(c.name.size());
    // The path includes the name length, so each accepted case is its own pin. Only the 256-byte
    // and empty names succeed, hence two pins afterwards.
    auto r = save_pin(database_, "/p" + std::to_string(c.name.size()), c.name, 1);
    EXPECT_EQ(r.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error(), refused);
    }
  }
  auto before = *list_pins(database_);
  ASSERT_EQ(before.size(), 2u);
  // An unknown id still succeeds and returns the list unchanged.
  EXPECT_EQ(*delete_pin(database_, "0123456789abcdef"), before);
  auto after = delete_pin(database_, before[0].id);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, std::vector<PinnedLocation>{before[1]});
}

TEST(PinsUnavailable, EmptySlotAndBrokenLock) {
  DatabaseSlot empty{"The database lock was poisoned."};
  const Error unavailable = Error::internal("Database is unavailable.");
  // The pin calls report an empty slot as an internal error, while privacy_report gives a database
  // error with other text.
  EXPECT_EQ(list_pins(empty).error(), unavailable);
  EXPECT_EQ(save_pin(empty, "/x", "x", 1).error(), unavailable);
  EXPECT_EQ(delete_pin(empty, "abc").error(), unavailable);
  // The name is checked before the database is needed.
  EXPECT_EQ(save_pin(empty, "/x", "a\nb", 1).error().kind, ErrorKind::kInvalidArgument);
  EXPECT_EQ(privacy_report(empty).error(), Error::database("The local database is unavailable."));

  // Throwing while the guard is held poisons the slot's lock. Later calls then report the
  // constructor's text instead of the empty slot.
  try {
    auto guard = empty.lock();
    throw std::runtime_error("holder died");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(list_pins(empty).error(), Error::internal("The database lock was poisoned."));
  EXPECT_EQ(privacy_report(empty).error(), Error::internal("The database lock was poisoned."));
}

TEST_F(PinsStore, PrivacyReportNamesTheRealDataFolderAndFile) {
  auto report = privacy_report(database_);
  ASSERT_TRUE(report.ok());
  // The report names the folder passed to open_database and the file inside it, and lists no
  // network activity.
  EXPECT_EQ(report->data_dir, tmp_.path() + "/data");
  EXPECT_EQ(report->database_path, join_path(tmp_.path() + "/data", "quorvale.sqlite3"));
  EXPECT_TRUE(report->network_activity.empty());
  EXPECT_EQ(report->local_storage,
            (std::vector<std::string>{
                "Preferences and scan-summary metadata, stored locally.", "Saved Search presets, stored locally.",
                "Snapshots of past scans (folder and file names, sizes and dates), stored locally."}));
}

}  // namespace
}  // namespace varnolt::store
