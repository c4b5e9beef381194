// The clipboard's file list on a real X display (a private Xvfb): what another program
// reads back for "text/uri-list" and "x-special/gnome-copied-files".
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "cleanup_fixture.h"
#include "platform/desktop.h"

namespace varnolt::platform {
namespace {

// A private X server on a display it picks itself; stopped with the test.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closes its copy of the write end first, so a failed exec ends this read at end of
    // file instead of blocking forever.
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') display_ += c;
    ::close(fds[0]);
    // Xvfb writes only the display number, so a reply of "5" becomes ":5"; an empty string means
    // the server did not start.
    if (!display_.empty()) display_ = ":" + display_;
  }
  // pid_ stays -1 when the pipe fails, and then no signal is sent.
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Blocks until the clipboard owner answers for `target`; "<no data>" means no owner or an
// unsupported target, and a negative length reads as empty.
std::string read_target(const char* target) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
  if (!data) return "<no data>";
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length < 0 ? 0 : length));
  gtk_selection_data_free(data);
  return text;
}

TEST(Clipboard, FileListIsReadableAsUriListAndGnomeCopiedFiles) {
  testing::desktop_sandbox();  // before GTK reads the XDG folders
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  // The flag true means cut, false copy; each non-ASCII byte of a path is percent-encoded on its
  // own, so \xc3 becomes %C3.
  ASSERT_TRUE(set_clipboard_files_on_gtk_thread({"/data/a b.txt", "/data/r\xc3\xa9sum\xc3\xa9"}, true).ok());
  // uri-list ends every line with CRLF, while gnome-copied-files uses LF with no final newline.
  EXPECT_EQ(read_target("text/uri-list"), "file:///data/a%20b.txt\r\nfile:///data/r%C3%A9sum%C3%A9\r\n");
  EXPECT_EQ(read_target("x-special/gnome-copied-files"), "cut\nfile:///data/a%20b.txt\nfile:///data/r%C3%A9sum%C3%A9");

  ASSERT_TRUE(set_clipboard_files_on_gtk_thread({"/data/x"}, false).ok());
  EXPECT_EQ(read_target("x-special/gnome-copied-files"), "copy\nfile:///data/x");

  // Drops the clipboard and display before Xvfb's destructor stops the server.
  gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  gdk_display_close(gdk_display_get_default());
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace varnolt::platform
