/*
 * Tests that a Guarded or SharedGuarded lock becomes poisoned when an exception unwinds while a
 * lock or write handle is still held, and stays usable when the throw comes after release. They
 * also check the text that display_text gives each Error kind. Poisoning is seen through the ok()
 * and error() results of later lock(), read() and write() calls.
 */
#include "core/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/error.h"

namespace varnolt {
namespace {

// The lock object is still alive when the throw unwinds, so the guard is marked poisoned.
TEST(GuardedTest, HolderThatFailsPoisonsTheLockForEveryLaterUser) {
  Guarded<int> g("The report lock was poisoned.", 1);
  try {
    auto lock = g.lock();
    ASSERT_TRUE(lock.ok());
    **lock = 2;
    throw std::runtime_error("boom while holding");
  } catch (const std::runtime_error&) {
  }
  // Two rounds show that a failed lock() does not clear the poison; each later caller gets the
  // same error.
  for (int i = 0; i < 2; ++i) {
    auto again = g.lock();
    ASSERT_FALSE(again.ok());
    // The message given at construction comes back with the internal-error prefix, as in the table
    // below.
    EXPECT_EQ(display_text(again.error()), "Internal error: The report lock was poisoned.");
  }
}

TEST(GuardedTest, ExceptionOutsideTheHoldLeavesTheLockUsable) {
  Guarded<int> g("x poisoned", 0);
  try {
    { auto lock = g.lock(); ASSERT_TRUE(lock.ok()); **lock = 5; }
    throw std::runtime_error("after release");
  } catch (const std::runtime_error&) {
  }
  auto lock = g.lock();
  ASSERT_TRUE(lock.ok());
  EXPECT_EQ(**lock, 5);
}

TEST(GuardedTest, WriterFailurePoisonsReadersOfSharedLock) {
  SharedGuarded<int> g("The scan index lock was poisoned.", 0);
  try {
    auto w = g.write();
    ASSERT_TRUE(w.ok());
    // A non-standard exception type is enough to poison the shared lock.
    throw 7;
  } catch (int) {
  }
  auto r = g.read();
  ASSERT_FALSE(r.ok());
  // Here the raw message field is compared, so no kind prefix appears.
  EXPECT_EQ(r.error().message, "The scan index lock was poisoned.");
}

TEST(ErrorTest, DisplayTextsCarryTheKindPrefix) {
  struct Case { Error e; const char* text; } cases[] = {
      {Error::access_denied("/x"), "Access denied: /x"},
      {Error::not_found("Unknown scan a."), "Not found: Unknown scan a."},
      {Error::path_too_long("/p"), "The path is too long: /p"},
      {Error::link_loop("/l"), "Symlink loop detected at /l"},
      {Error::not_permitted("m"), "This operation is not permitted: m"},
      {Error::invalid("m"), "Invalid argument: m"},
      {Error::changed("/c"), "The item changed since the scan, so it was skipped: /c"},
      {Error::io("/d", "Disk quota exceeded"), "IO error at /d: Disk quota exceeded"},
      {Error::database("disk I/O error"), "Database error: disk I/O error"},
      {Error::internal("m"), "Internal error: m"},
      {Error::dispatch("Command x not found"), "Command x not found"},
  };
  // Every case passes the posix style, so the path-too-long wording does not depend on the build.
  for (const auto& c : cases) EXPECT_EQ(display_text(c.e, PathStyle::kPosix), c.text);
  // Only the path-too-long text names the platform; Windows keeps its own wording.
  EXPECT_EQ(display_text(Error::path_too_long("C:\\p"), PathStyle::kWindows),
            "The path is too long for the Windows API: C:\\p");
  // The default is the build's native style.
  EXPECT_EQ(display_text(Error::path_too_long("/p")), kNativePathStyle == PathStyle::kWindows
                                                          ? "The path is too long for the Windows API: /p"
                                                          : "The path is too long: /p");
}

}  // namespace
}  // namespace varnolt
