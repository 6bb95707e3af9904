// A conversion stopped in the middle of the membership stage, by Ctrl-C on
// the terminal and by SIGTERM: the program ends at once with the signal's
// exit status, the terminal is usable again, the old data are untouched, and
// the next run asks both caution questions and converts everything.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "e2e/support/shell.h"

namespace {

namespace fs = std::filesystem;

// Both the size of the generated data and the count the tests compare with: the interrupted table
// must hold fewer records, the finished one exactly this many. The signal has to arrive while
// members are still being converted, so a much smaller number could let that stage end first.
constexpr int kMembers = 30000;

using dwx::test::Quote;
using dwx::test::ReadText;
using dwx::test::Shell;

// Keys are paths relative to dir, so files in subdirectories count too and two snapshots of one
// tree compare directly.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadText(e.path());
  }
  return files;
}

// The record count of a table's header.
long Records(const fs::path& table) {
  const std::string bytes = ReadText(table);
  // Too short to hold the count: -1, which the test also accepts as fewer than kMembers.
  if (bytes.size() < 8) return -1;
  // Through unsigned char first, or a byte of 0x80 and above would turn negative and spoil the
  // sum.
  const auto b = [&](int i) { return static_cast<long>(static_cast<unsigned char>(bytes[i])); };
  // Low byte first: 30000 is stored as 30 75 00 00 in hex, and 0x30 | 0x75 << 8 = 48 + 29952.
  return b(4) | b(5) << 8 | b(6) << 16 | b(7) << 24;
}

// Runs a command on a real terminal of 80 by 25. Process id and counter give each object a tmux
// server of its own, which the destructor kills with whatever still runs in it.
class Tmux {
 public:
  explicit Tmux(const std::string& command)
      : socket_("dwx-int-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
    // The pane's shell prints the exit status and the terminal modes once the program ends; the
    // sleep keeps the pane open long enough to be read.
    Shell("tmux -L " + socket_ + " -f /dev/null new-session -d -s run -x 80 -y 25 " +
          Quote(command + "; echo EXITED:$?; stty -a; sleep 60"));
  }
  ~Tmux() { Shell("tmux -L " + socket_ + " kill-server 2>/dev/null"); }
  // -J joins wrapped lines, so a text broken at the right edge is still found.
  std::string Capture() { return Shell("tmux -L " + socket_ + " capture-pane -p -J -t run"); }
  void Keys(const std::string& keys) { Shell("tmux -L " + socket_ + " send-keys -t run " + keys); }
  // The program's process: the child of the pane's shell.
  std::string ProgramPid() {
    const std::string shell = Shell("tmux -L " + socket_ + " list-panes -F '#{pane_pid}' -t run");
    std::string pid = Shell("pgrep -P " + shell.substr(0, shell.find('\n')));
    return pid.substr(0, pid.find('\n'));
  }
  // Polls every 20 ms and returns the whole screen that holds the text. On timeout it returns ""
  // and keeps the final screen for last().
  std::string WaitFor(const std::string& text, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::string screen = Capture();
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    last_ = Capture();
    return "";
  }
  const std::string& last() const { return last_; }

 private:
  static inline int count_ = 0;
  std::string socket_;
  std::string last_;
};

class InterruptedConvert : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Skipping leaves root_ empty, so TearDown removes nothing.
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    std::string tmpl = (fs::temp_directory_path() / "dwx-int-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "DWXO20");
    fs::copy_file(fs::path(DWX_SOURCE_DIR) / "data" / "REPORTS.DWX",
                  root_ / "DWXO20" / "REPORTS.DWX");
    const std::string make = std::string(DWX_BINARY_DIR) + "/tools/make_old_data --dir " +
                             Quote((root_ / "OLD").string()) + " --members " +
                             std::to_string(kMembers) + " --clean > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  // Drive C is root_, so the c:/old typed in the test means root_/OLD.
  std::string Command() const {
    return "cd " + Quote((root_ / "DWXO20").string()) +
           " && env TERM=xterm-256color DWX_DRIVE_C=" + Quote(root_.string()) +
           " DWX_FILES=255 'DWX_CLOCK=2026-12-20 09:00:00' " +
           Quote(std::string(DWX_BINARY_DIR) + "/convert/convert");
  }
  fs::path root_;
};

TEST_P(InterruptedConvert, LosesNothingAndTheNextRunConvertsEverything) {
  const std::string how = GetParam();
  const auto old_before = Snapshot(root_ / "OLD");
  {
    // The block ends this tmux server before the files are examined.
    Tmux tmux(Command());
    ASSERT_FALSE(tmux.WaitFor("DWX Version 5.6 data files.").empty()) << tmux.last();
    tmux.Keys("c:/old Enter");
    ASSERT_FALSE(tmux.WaitFor("Working on Member").empty()) << tmux.last();
    if (how == "C-c") {
      tmux.Keys("C-c");
    } else {
      // SIGTERM goes straight to the program, while Ctrl-C passes through the terminal as a key.
      const std::string pid = tmux.ProgramPid();
      ASSERT_FALSE(pid.empty());
      ASSERT_EQ(kill(std::stoi(pid), SIGTERM), 0);
    }
    const std::string screen = tmux.WaitFor("EXITED:", 10);
    ASSERT_FALSE(screen.empty()) << "still running after the signal:\n" << tmux.last();
    const int signal = how == "C-c" ? SIGINT : SIGTERM;
    // The shell reports 128 plus the signal number: 130 for SIGINT, 143 for SIGTERM.
    EXPECT_NE(screen.find("EXITED:" + std::to_string(128 + signal)), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Finished converting Membership"), std::string::npos)
        << "the signal came after the membership stage";
    // The terminal is back in its line mode with echo: the shell's own
    // output after the program shows it.
    const std::string modes = tmux.WaitFor("eol2");
    ASSERT_FALSE(modes.empty()) << tmux.last();
    std::string words = modes;
    // With spaces for newlines each mode can be matched as a whole word: " echo " matches neither
    // "-echo" nor "echoe".
    for (char& c : words) c = c == '\n' ? ' ' : c;
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost"}) {
      EXPECT_NE((" " + words + " ").find(std::string(" ") + mode + " "), std::string::npos)
          << mode << "\n"
          << modes;
    }
  }
  EXPECT_TRUE(Snapshot(root_ / "OLD") == old_before) << "the old data changed";
  EXPECT_LT(Records(root_ / "DWXO20" / "MEMBERS.DBF"), kMembers);

  // The next run finds the half-made database, asks both questions, and
  // converts the whole of the old data.
  {
    Tmux tmux(Command());
    ASSERT_FALSE(tmux.WaitFor("!! CAUTION !! CAUTION !! CAUTION !!").empty()) << tmux.last();
    tmux.Keys("y");
    ASSERT_FALSE(tmux.WaitFor("!! WARNING !! WARNING !! WARNING !!").empty()) << tmux.last();
    tmux.Keys("y");
    ASSERT_FALSE(tmux.WaitFor("DWX Version 5.6 data files.").empty()) << tmux.last();
    tmux.Keys("c:/old Enter");
    ASSERT_FALSE(tmux.WaitFor("EXITED:0", 120).empty()) << tmux.last();
  }
  EXPECT_EQ(Records(root_ / "DWXO20" / "MEMBERS.DBF"), kMembers);
  EXPECT_EQ(Records(root_ / "DWXO20" / "1991.DBN"), Records(root_ / "OLD" / "1991.DBG"));
  EXPECT_FALSE(fs::exists(root_ / "DWXO20" / "MEMKEYS.DBF"));
  EXPECT_FALSE(fs::exists(root_ / "DWXO20" / "PROBLEMS.TXT")) << "clean data log no problem";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedConvert, ::testing::Values("C-c", "SIGTERM"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "C-c"
                           // cannot serve as one.
                           return std::string(info.param[0] == 'C' ? "CtrlC" : "Sigterm");
                         });

}  // namespace
