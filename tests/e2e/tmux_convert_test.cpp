// The real `convert` on a terminal: runs it under tmux (80x25) on the bundled
// sample of old data, answers the screens a person would meet, and checks
// what they show and what the run leaves on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "e2e/support/shell.h"

namespace {

namespace fs = std::filesystem;

using dwx::test::Quote;
using dwx::test::ReadText;
using dwx::test::Shell;

// Runs convert inside a detached tmux session and plays the person at the keyboard: the test waits
// for a text on the screen, checks what stands around it, sends keys and waits for the next text.
// TmuxSession starts the program in its constructor and reaches it afterwards only through tmux
// commands that name the same socket. The test builds a temporary tree first, since the program
// starts at once, and reads the resulting files after the program has exited and the session is
// gone.
class TmuxSession {
 public:
  TmuxSession(const fs::path& root, const fs::path& cwd, const std::string& command)
      : socket_("dwx-e2e-" + std::to_string(getpid())) {
    // Two shells read this line, so the path is quoted twice: /tmp/a becomes '/tmp/a' for the
    // pane's shell, and each of those quotes becomes '\'' for the outer one. The outer quotes also
    // keep $? unexpanded until the pane's shell has run the command. The sleep keeps the pane
    // open, so the EXITED line can still be captured.
    Shell("tmux -L " + socket_ + " -f /dev/null new-session -d -s run -x 80 -y 25 " +
          Quote("cd " + Quote(cwd.string()) + " && " + command + "; echo EXITED:$?; sleep 60"));
    (void)root;
  }
  ~TmuxSession() { Shell("tmux -L " + socket_ + " kill-server 2>/dev/null"); }

  std::string Capture() { return Shell("tmux -L " + socket_ + " capture-pane -p -t run"); }
  void Keys(const std::string& keys) { Shell("tmux -L " + socket_ + " send-keys -t run " + keys); }
  // Waits until the screen shows `text`; returns the screen (empty on timeout).
  std::string WaitFor(const std::string& text, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      // The capture holds the visible rows as separate lines, so the text looked for must fit on
      // one row.
      std::string screen = Capture();
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Kept only on a timeout, so that a failed assertion can print the screen the program was
    // stuck on.
    last_ = Capture();
    return "";
  }
  const std::string& last() const { return last_; }

 private:
  std::string socket_;
  std::string last_;
};

TEST(TmuxConvert, SampleDataFromPathPromptToReview) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  std::string tmpl = (fs::temp_directory_path() / "dwx-e2e-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl itself, so the path is valid only after this call.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  const fs::path new_dir = root / "DWXO20";
  fs::create_directories(new_dir);
  fs::copy_file(fs::path(DWX_SOURCE_DIR) / "data" / "REPORTS.DWX", new_dir / "REPORTS.DWX");
  fs::copy(fs::path(DWX_SOURCE_DIR) / "data" / "old-sample", root / "DWX",
           fs::copy_options::recursive);

  const std::string command = "env TERM=xterm-256color DWX_DRIVE_C=" + Quote(root.string()) +
                              " DWX_PRN=" + Quote((root / "PRINTER.TXT").string()) +
                              " DWX_FILES=255 'DWX_CLOCK=2026-03-10 09:00:00' " +
                              Quote(std::string(DWX_BINARY_DIR) + "/convert/convert");
  {
    TmuxSession tmux(root, new_dir, command);
    std::string screen = tmux.WaitFor("DWX Version 5.6 data files.");
    ASSERT_FALSE(screen.empty()) << tmux.last();
    EXPECT_NE(screen.find("looks something like:  C:\\DWX"), std::string::npos);
    // The words reach tmux unquoted and apart: the first is typed as text, the second is the name
    // of a key.
    tmux.Keys("c:/dwx Enter");

    // The sample holds a code category typed in lower case: the codes stage
    // asks about it once.
    screen = tmux.WaitFor("Found an unknown code category in the CODES file:");
    ASSERT_FALSE(screen.empty()) << tmux.last();
    EXPECT_NE(screen.find("cls  KIDS"), std::string::npos);
    tmux.Keys("Enter");

    screen = tmux.WaitFor("Next is a list of all the problems found during", 60);
    ASSERT_FALSE(screen.empty()) << tmux.last();
    tmux.Keys("Enter");

    screen = tmux.WaitFor("Review of problems encountered during data conversion.");
    ASSERT_FALSE(screen.empty()) << tmux.last();
    EXPECT_NE(screen.find("Please review the information below and make notes about"),
              std::string::npos);
    EXPECT_NE(screen.find("In the Family: "), std::string::npos);
    tmux.Keys("PageDown");
    tmux.Keys("Escape");

    screen = tmux.WaitFor("Do you want to print the PROBLEMS list? (Y/n)");
    ASSERT_FALSE(screen.empty()) << tmux.last();
    tmux.Keys("y");
    screen = tmux.WaitFor("Press any key when the printer is ready.");
    ASSERT_FALSE(screen.empty()) << tmux.last();
    tmux.Keys("Enter");
    // The shell prints this after convert has ended with status 0, so the files checked below are
    // no longer being written.
    screen = tmux.WaitFor("EXITED:0");
    EXPECT_FALSE(screen.empty()) << tmux.last();
  }

  const std::string log = ReadText(new_dir / "PROBLEMS.TXT");
  EXPECT_NE(log.find("Could not convert the"), std::string::npos);
  EXPECT_EQ(ReadText(root / "PRINTER.TXT"), log);
  for (const char* f :
       {"MEMBERS.DBF", "FAMILY.DBF", "MEM_C.IND", "1990.DBN", "1991.DBN", "1991.DTE"}) {
    EXPECT_TRUE(fs::exists(new_dir / f)) << f;
  }
  EXPECT_FALSE(fs::exists(new_dir / "MEMKEYS.DBF"));
  EXPECT_FALSE(fs::exists(new_dir / "MEMKEYS.IND"));
  // With an error code passed in, a failed cleanup does not throw.
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
