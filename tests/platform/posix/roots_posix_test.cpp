// The user folders the program keeps its data and crash notes in, and the hidden flag of
// the walk calls, on POSIX.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "platform/fs.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace varnolt::platform {
namespace {

// Sets or clears one environment variable for the life of the object and puts back the earlier
// state when it goes out of scope, so each case starts from a known environment.
class ScopedEnv {
 public:
  // A null value unsets the variable. The earlier value is captured before any change; an unset
  // variable is remembered as an empty optional, which is different from a set but empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // If the variable was unset before construction it is unset again, even if something set it in
  // between.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name text must outlive the guard; the tests here pass
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// HOME is fixed first so the fallbacks are predictable. The cases show that only an absolute XDG
// value is used as given; unset, empty and relative values all fall back to .local/share and
// .local/state below HOME.
TEST(UserRoots, XdgHomesWhenAbsoluteElseBelowHome) {
  ScopedEnv home("HOME", "/home/someone");
  struct Case {
    const char* value;  // nullptr: unset
    const char* data;
    const char* state;
  };
  const Case cases[] = {
      {"/x/y", "/x/y", "/x/y"},
      {nullptr, "/home/someone/.local/share", "/home/someone/.local/state"},
      {"", "/home/someone/.local/share", "/home/someone/.local/state"},
      {"relative/dir", "/home/someone/.local/share", "/home/someone/.local/state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // Both guards live inside the loop body, so each case's values are undone before the next case
    // sets its own.
    ScopedEnv data("XDG_DATA_HOME", c.value);
    ScopedEnv state("XDG_STATE_HOME", c.value);
    EXPECT_EQ(user_data_root(), c.data);
    EXPECT_EQ(user_state_root(), c.state);
  }
  EXPECT_EQ(platform_name(), "linux");
}

// Only a leading dot hides a name: "not.hidden" has its dot mid-name and stays visible. The
// descriptor-relative stat and the path stat must agree, and a POSIX entry carries no reparse tag.
TEST(HiddenFlag, DotNamesAreHiddenOnPosix) {
  testing::TempDir t;
  t.write(".dotted", "x");
  t.write("plain", "x");
  t.write("not.hidden", "x");
  Fd dir;
  ASSERT_EQ(open_directory(t.path(), dir), 0);
  for (auto [name, hidden] : {std::pair{".dotted", true}, {"plain", false}, {"not.hidden", false}}) {
    SCOPED_TRACE(name);
    EntryStat at, by_path;
    ASSERT_EQ(stat_at(dir, name, at), 0);
    ASSERT_EQ(stat_path(t.path() + "/" + name, by_path), 0);
    EXPECT_EQ(at.hidden, hidden);
    EXPECT_EQ(by_path.hidden, hidden);
    EXPECT_EQ(at.reparse_tag, 0u);
  }
  EXPECT_TRUE(is_link_refusal_error(link_refusal_error()));
}

// The first link or missing component ends the search and is named in offending. For
// "link/inner/f.txt" that is ".../link", not anything deeper. A clean path returns 0.
TEST(FindLinkOnPath, NamesTheFirstLinkOrUnreadableComponent) {
  testing::TempDir t;
  t.write("real/inner/f.txt", "x");
  ASSERT_EQ(::symlink((t.path() + "/real").c_str(), (t.path() + "/link").c_str()), 0);
  struct Case {
    std::string path;
    bool link;
    bool missing;
    std::string offending;
  };
  const Case cases[] = {
      {t.path() + "/real/inner/f.txt", false, false, ""},
      {t.path() + "/link/inner/f.txt", true, false, t.path() + "/link"},
      {t.path() + "/link", true, false, t.path() + "/link"},
      {t.path() + "/real/nope/f.txt", false, true, t.path() + "/real/nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string offending;
    const int err = find_link_on_path(c.path, offending);
    EXPECT_EQ(is_link_refusal_error(err), c.link);
    EXPECT_EQ(is_not_found_error(err), c.missing);
    // offending is compared only on failure, because its value is not examined when the path is
    // clean.
    if (err != 0) EXPECT_EQ(offending, c.offending);
  }
}

}  // namespace
}  // namespace varnolt::platform
