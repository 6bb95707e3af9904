// The terminal display on a real terminal: the demo program runs inside a
// detached tmux session of 80x25; the test types keys and reads the pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class TmuxSession {
 public:
  TmuxSession()
      : tmux_("LC_ALL=C.UTF-8 tmux -u -f /dev/null -L dwx-screen-" + std::to_string(getpid()) +
              " ") {}
  ~TmuxSession() { Run(tmux_ + "kill-server 2>/dev/null"); }

  bool Start(const std::string& program, int cols = 80, int rows = 25) {
    std::string inner = "env -u DWX_KEYS -u DWX_SCREEN_DUMP LANG=C.UTF-8 LC_ALL=C.UTF-8 " + program;
    return std::system((tmux_ + "new-session -d -x " + std::to_string(cols) + " -y " +
                        std::to_string(rows) + " '" + inner + "'")
                           .c_str()) == 0;
  }
  void Keys(const std::string& keys) { Run(tmux_ + "send-keys " + keys); }
  void Resize(int cols, int rows) {
    Run(tmux_ + "resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  std::string Pane() { return Run(tmux_ + "capture-pane -p 2>/dev/null"); }

  // The pane once it shows `text`, or the last pane seen after a few seconds.
  std::string WaitFor(const std::string& text) {
    std::string pane;
    for (int i = 0; i < 100; ++i) {
      pane = Pane();
      if (pane.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pane;
  }

 private:
  std::string tmux_;
};

TEST(Terminal, BoxShowsWithItsFrameAndKeysComeBack) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start(DWX_TMUX_DEMO));

  std::string pane = tmux.WaitFor("Press a key");
  EXPECT_NE(pane.find("╒═════ Demo ═════╕"), std::string::npos) << pane;
  EXPECT_NE(pane.find("│ Terminal check │"), std::string::npos) << pane;
  EXPECT_NE(pane.find("│  Press a key   │"), std::string::npos) << pane;
  EXPECT_NE(pane.find("╘════════════════╛"), std::string::npos) << pane;

  tmux.Keys("q");
  pane = tmux.WaitFor("You pressed Q");
  EXPECT_NE(pane.find("You pressed Q"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("Terminal check"), std::string::npos) << pane;  // the box is gone

  tmux.Keys("Up");
  pane = tmux.WaitFor("arrow");
  EXPECT_NE(pane.find("Up arrow"), std::string::npos) << pane;
  tmux.Keys("Enter");
}

// Shrinking the terminal drops what did not fit; once it is back to its size
// the next screen shown holds every cell again, not only the changed ones.
TEST(Terminal, AfterTheTerminalShrankAndGrewTheWholeScreenIsShownAgain) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start(DWX_TMUX_DEMO));
  tmux.WaitFor("Press a key");
  tmux.Keys("q");
  std::string pane = tmux.WaitFor("You pressed Q");
  ASSERT_NE(pane.find("You pressed Q"), std::string::npos) << pane;

  tmux.Resize(8, 3);
  for (int i = 0; i < 100 && tmux.Pane().find("You pressed") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program meets the change
  tmux.Resize(80, 25);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux.Keys("Up");
  pane = tmux.WaitFor("Up arrow");
  EXPECT_NE(pane.find("Up arrow"), std::string::npos) << pane;
  EXPECT_NE(pane.find("You pressed Q"), std::string::npos) << pane;
  tmux.Keys("Enter");
}

TEST(Terminal, TooSmallATerminalIsRefusedBeforeAnythingChanges) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Start(std::string(DWX_TMUX_DEMO) + "; echo exit=$?; sleep 10", 60, 20));
  std::string pane = tmux.WaitFor("exit=");
  EXPECT_NE(pane.find("The screen must be at least 80 columns by 25 rows"), std::string::npos)
      << pane;
  EXPECT_NE(pane.find("60 by 20."), std::string::npos) << pane;
  EXPECT_NE(pane.find("exit=1"), std::string::npos) << pane;
}

}  // namespace
