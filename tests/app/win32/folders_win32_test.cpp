// Where the Windows program keeps its data and its crash note, and the notice's text.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "app/app.h"
#include "app/crash.h"
#include "core/text.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace varnolt {
namespace {

// Sets (or, with nullopt, removes) one environment variable for the life of the object.
class ScopedEnv {
 public:
  // Saves the variable's current value before replacing it, so the destructor can restore it; a
  // nullopt value passes nullptr, which removes the variable.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name), old_(platform::env(name)) {
    ::SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
  }
  // Restores the saved value, or removes the variable again if it was unset when the object was
  // made.
  ~ScopedEnv() { ::SetEnvironmentVariableA(name_, old_ ? old_->c_str() : nullptr); }
  // Copying is deleted because each copy would restore the old value on destruction.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The data folder must be the roaming root, matched case-insensitively against APPDATA, with the
// fixed identifier folder appended.
TEST(Win32Folders, DataFolderIsTheRoamingFolderWithTheIdentifier) {
  const auto roaming = platform::user_data_root();
  ASSERT_TRUE(roaming.has_value());
  const auto appdata = platform::env("APPDATA");
  ASSERT_TRUE(appdata.has_value());
  EXPECT_TRUE(ascii_iequal(*roaming, *appdata)) << *roaming << " vs " << *appdata;
  EXPECT_EQ(app::data_folder(), *roaming + "\\com.quorvale.app");
}

TEST(Win32Folders, CrashNoteGoesUnderLocalAppDataElseTheWorkingFolder) {
  testing::TempDir local;
  {
    // With LOCALAPPDATA pointed at a temporary folder, the note lands in its Varnolt subfolder;
    // writing twice shows the file is overwritten, not appended to.
    ScopedEnv env("LOCALAPPDATA", local.path());
    EXPECT_EQ(crash::crash_note_folder(), local.path() + "\\Varnolt");
    crash::write_crash_note("one\n");
    crash::write_crash_note(crash::compose_start_failure_note(5, "no data folder"));  // replaces the first
    auto note = platform::read_file(local.path() + "\\Varnolt\\crash-note.txt");
    ASSERT_TRUE(note.ok());
    EXPECT_EQ(*note,
              "Varnolt could not start.\nUnix time: 5\nError: no data folder\n"
              "This note stays on this computer. Varnolt does not upload crash reports.\n");
  }
  {
    // With LOCALAPPDATA removed, the folder falls back to Varnolt under the current working
    // directory.
    ScopedEnv env("LOCALAPPDATA", std::nullopt);
    const auto cwd = platform::current_dir();
    ASSERT_TRUE(cwd.has_value());
    EXPECT_EQ(crash::crash_note_folder(), join_path(*cwd, "Varnolt"));
  }
}

TEST(Win32Folders, FatalNoticeNamesLocalAppData) {
  EXPECT_EQ(crash::fatal_notice_text(),
            "Varnolt encountered an unexpected internal error and must close. A local crash note was saved under "
            "Local AppData\\Varnolt. No data was uploaded.");
}

}  // namespace
}  // namespace varnolt
