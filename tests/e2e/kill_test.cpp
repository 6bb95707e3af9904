// Whole runs of convert and attnfix killed with SIGKILL at many points. After
// every kill the old data are as they were, and the next run in the same
// directory (answering the caution questions with Y where it asks them)
// leaves every file of the new directory, PROBLEMS.TXT too, byte for byte as
// one uninterrupted run leaves it.
//
// The kill points are drawn from a seeded generator, spread over an
// uninterrupted run: delays after the start (which land anywhere, also
// inside a call), and the host layer's fault switch (DWX_FAULT=KIND:N:KILL)
// killing the process just before its n-th write, and before its n-th create,
// close, erase, rename or truncate. The conversion is killed in an empty
// directory and over the finished database of an earlier run; attnfix also
// with a memory budget so small that its index builds sort through the
// temporary file.
//
// The environment sets the sizes, so the same test makes the wide sweep
// (tests/e2e/kill_sweep.sh):
//   DWX_KILL_MEMBERS  members in the old data (default 300)
//   DWX_KILL_POINTS   delays and writes per program and kind of start, and a
//                     quarter as many of each other call (default 4); a
//                     kind with no more calls than that is tried at each one
//   DWX_KILL_SEED     seed of the old data and of the kill points (default 1)
//   DWX_KILL_REPORT   file that receives one line per kill point
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/shell.h"

namespace {

namespace fs = std::filesystem;
using dwx::test::Quote;
using dwx::test::ReadText;
using Clock = std::chrono::steady_clock;
using Files = std::map<std::string, std::string>;
using Env = std::map<std::string, std::string>;
using Calls = std::map<std::string, long>;

long Setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

const long kMembers = Setting("DWX_KILL_MEMBERS", 300);
const long kPoints = Setting("DWX_KILL_POINTS", 4);
const long kSeed = Setting("DWX_KILL_SEED", 1);

const std::string kConvert = std::string(DWX_BINARY_DIR) + "/convert/convert";
const std::string kAttnFix = std::string(DWX_BINARY_DIR) + "/attnfix/attnfix";
// The old data's path, the unknown code category box the generated codes
// bring, the box before the problem list, the viewer, and no printing.
const std::string kConvertKeys = "C:\\OLD<Enter><Enter><Enter><Esc>N";
const std::string kCaution = "!! CAUTION !! CAUTION !! CAUTION !!";
const std::string kAttnFixKeys = "YY<Enter>";

// Every entry of a directory, by name; subdirectories are marked, not read.
Files Snapshot(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = e.is_regular_file() ? ReadText(e.path()) : "<dir>";
  return files;
}

// "" when equal, else what differs first.
std::string Difference(const Files& want, const Files& got) {
  std::ostringstream out;
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    if (it == got.end()) {
      out << name << " missing; ";
    } else if (it->second != bytes) {
      std::size_t at = 0;
      while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
      out << name << " differs from byte " << at << " (" << it->second.size() << " bytes, want "
          << bytes.size() << "); ";
    }
  }
  for (const auto& [name, bytes] : got)
    if (want.count(name) == 0) out << name << " left behind; ";
  return out.str();
}

// The record count of a table's header, -1 when there is no table.
long Records(const fs::path& table) {
  std::string b(8, '\0');
  std::ifstream in(table, std::ios::binary);
  if (!in.read(b.data(), 8)) return -1;
  long n = 0;
  for (int i = 7; i >= 4; --i) n = n << 8 | static_cast<unsigned char>(b[i]);
  return n;
}

// Marks every third row of a table deleted, in the file itself.
void DeleteEveryThirdRow(const fs::path& table) {
  std::string b = ReadText(table);
  ASSERT_GE(b.size(), 12u);
  const auto u8 = [&](int i) { return static_cast<std::size_t>(static_cast<unsigned char>(b[i])); };
  const std::size_t header = u8(8) | u8(9) << 8;
  const std::size_t row = u8(10) | u8(11) << 8;
  for (long r = 2; r < Records(table); r += 3) b[header + r * row] = '*';
  std::ofstream(table, std::ios::binary | std::ios::trunc) << b;
}

void CopyDir(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

struct Ending {
  bool killed = false;  // ended by SIGKILL
  int code = -1;        // exit code, or the signal that ended it
  double seconds = 0;
};

// Runs a program headless in `cwd` with the keys typed; standard output is
// dropped and standard error kept in log_dir, outside the directory under test. With `kill_after`,
// the program gets SIGKILL that long after its start unless it has ended before.
Ending RunProgram(const std::string& program, const fs::path& cwd, const std::string& keys,
                  const Env& env, const fs::path& log_dir,
                  std::chrono::microseconds kill_after = std::chrono::microseconds(-1)) {
  const std::string err = (log_dir / "stderr.txt").string();
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    setenv("DWX_KEYS", keys.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open("/dev/null", O_WRONLY), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(121);
  }
  if (kill_after.count() >= 0) {
    std::this_thread::sleep_until(start + kill_after);
    kill(pid, SIGKILL);  // an ended child is a zombie until the wait: no other process
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Ending end;
  end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  end.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  return end;
}

void Report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  if (const char* file = std::getenv("DWX_KILL_REPORT"); file != nullptr && *file != '\0')
    std::ofstream(file, std::ios::app) << line << '\n';
}

// The host layer's call counts that a run with DWX_FAULT=count printed on
// standard error: "host calls: open=3 create=1 ...".
Calls HostCalls(const fs::path& stderr_file) {
  Calls calls;
  const std::string text = ReadText(stderr_file);
  const std::size_t at = text.rfind("host calls:");
  if (at == std::string::npos) return calls;
  std::istringstream words(text.substr(at + 11, text.find('\n', at) - at - 11));
  for (std::string word; words >> word;) {
    const std::size_t eq = word.find('=');
    if (eq != std::string::npos) calls[word.substr(0, eq)] = std::stol(word.substr(eq + 1));
  }
  return calls;
}

// One kill: after a delay from the start, or at the n-th host call of a kind
// (the fault switch kills the process just before that call).
struct KillPoint {
  std::string kind;  // "delay", or a kind of host call: "write", "create", ...
  long n = 0;        // microseconds, or the call's number
  long of = 0;       // the calls of that kind in an uninterrupted run
  std::string Text() const {
    return kind == "delay" ? "delay " + std::to_string(n) + "us"
                           : kind + " " + std::to_string(n) + "/" + std::to_string(of);
  }
};

// `count` numbers drawn from 1..of, one from each of `count` equal stretches
// (every number when count >= of).
std::vector<long> Spread(std::mt19937& random, long count, long of) {
  std::vector<long> numbers;
  if (count >= of) {
    for (long n = 1; n <= of; ++n) numbers.push_back(n);
    return numbers;
  }
  for (long i = 0; i < count; ++i) {
    const long low = i * of / count + 1;
    const long high = (i + 1) * of / count;
    numbers.push_back(std::uniform_int_distribution<long>(low, high)(random));
  }
  return numbers;
}

// kPoints delays spread over the run's length, kPoints writes spread over its
// writes, and a quarter as many (at least one) of each other kind of call
// that changes files.
std::vector<KillPoint> KillPoints(std::mt19937& random, double seconds, const Calls& calls) {
  std::vector<KillPoint> points;
  const long microseconds = static_cast<long>(seconds * 1e6);
  for (long n : Spread(random, kPoints, microseconds)) points.push_back({"delay", n, 0});
  for (const char* kind : {"write", "create", "close", "erase", "rename", "truncate"}) {
    const long of = calls.count(kind) != 0 ? calls.at(kind) : 0;
    const long count = std::string(kind) == "write" ? kPoints : std::max(1L, kPoints / 4);
    for (long n : Spread(random, count, of)) points.push_back({kind, n, of});
  }
  return points;
}

Ending Kill(const std::string& program, const fs::path& dir, const std::string& keys, Env env,
            const fs::path& log_dir, const KillPoint& point) {
  if (point.kind == "delay")
    return RunProgram(program, dir, keys, env, log_dir, std::chrono::microseconds(point.n));
  env["DWX_FAULT"] = point.kind + ":" + std::to_string(point.n) + ":KILL";
  return RunProgram(program, dir, keys, env, log_dir);
}

// An uninterrupted run: its length and its host calls.
struct Measure {
  double seconds = 0;
  Calls calls;
};

// One old data directory and its uninterrupted conversion, shared by the tests.
class KillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "dwx-kill-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    const std::string make = std::string(DWX_BINARY_DIR) + "/tools/make_old_data --dir " +
                             Quote((root_ / "OLD").string()) + " --members " +
                             std::to_string(kMembers) + " --seed " + std::to_string(kSeed) +
                             " > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    old_ = Snapshot(root_ / "OLD");
    const fs::path ref = NewDirectory("reference");
    Env env = ConvertEnv();
    env["DWX_FAULT"] = "count";
    const Ending end = RunProgram(kConvert, ref, kConvertKeys, env, root_);
    ASSERT_EQ(end.code, 0) << ReadText(root_ / "stderr.txt");
    fresh_ = {end.seconds, HostCalls(root_ / "stderr.txt")};
    ASSERT_GT(fresh_.calls["write"], 0) << ReadText(root_ / "stderr.txt");
    reference_ = Snapshot(ref);
    ASSERT_EQ(reference_.count("PROBLEMS.TXT"), 1u) << "the generated data log no problem";
    members_ = Records(ref / "MEMBERS.DBF");
    ASSERT_GT(members_, 0);

    // A conversion over that finished database gives it again.
    const fs::path again = NewDirectory("again");
    CopyDir(ref, again);
    const Ending over = RunProgram(kConvert, again, "YY" + kConvertKeys, env, root_);
    ASSERT_EQ(over.code, 0) << ReadText(root_ / "stderr.txt");
    over_old_ = {over.seconds, HostCalls(root_ / "stderr.txt")};
    ASSERT_EQ(Difference(reference_, Snapshot(again)), "");
    fs::remove_all(root_ / "again");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // A new directory for the new database, holding REPORTS.DWX.
  static fs::path NewDirectory(const std::string& name) {
    const fs::path dir = root_ / name / "DWXO20";
    fs::create_directories(dir);
    fs::copy_file(fs::path(DWX_SOURCE_DIR) / "data" / "REPORTS.DWX", dir / "REPORTS.DWX");
    return dir;
  }
  static Env ConvertEnv() {
    return {{"DWX_DRIVE_C", root_.string()},
            {"DWX_FILES", "255"},
            {"DWX_CLOCK", "2026-12-20 09:00:00"}};
  }
  // True when convert, started in `dir`, opens with the caution questions
  // (the program's own test for a database already there). It stops at its
  // first key wait, before it changes anything.
  static bool AsksCaution(const fs::path& dir) {
    Env env = ConvertEnv();
    const fs::path dump = root_ / "screens.txt";
    fs::remove(dump);
    env["DWX_SCREEN_DUMP"] = dump.string();
    RunProgram(kConvert, dir, "", env, root_);
    return ReadText(dump).find(kCaution) != std::string::npos;
  }

  static inline fs::path root_;
  static inline Files old_;
  static inline Files reference_;
  static inline Measure fresh_;     // the conversion in an empty directory
  static inline Measure over_old_;  // the conversion over a finished database
  static inline long members_ = 0;  // rows of the converted MEMBERS.DBF
};

// Where a conversion killed in `dir` stood, from the files it left.
std::string ConvertPhase(const fs::path& dir, const Files& left, const Files& reference,
                         long members_at_end) {
  if (left == reference) return "finished-database";
  const long members = Records(dir / "MEMBERS.DBF");
  if (fs::exists(dir / "MEMKEYS.DBF") && fs::exists(dir / "PROBLEMS.TXT"))
    return members < members_at_end ? "membership(" + std::to_string(members) + ")"
                                    : "later-stages";
  if (members == members_at_end && fs::exists(dir / "STEWARD.DBN")) return "closing-or-erasing";
  return "preparing";
}

TEST_F(KillTest, ConvertKilledAnywhereIsRecoveredByTheNextRun) {
  std::mt19937 random(static_cast<unsigned>(kSeed));
  long count = 0;
  // In an empty directory, and over the finished database of an earlier run.
  for (const bool over_old : {false, true}) {
    const Measure& run = over_old ? over_old_ : fresh_;
    for (const KillPoint& point : KillPoints(random, run.seconds, run.calls)) {
      const std::string name = "convert-" + std::to_string(++count);
      const fs::path dir = NewDirectory(name);
      if (over_old) CopyDir(root_ / "reference" / "DWXO20", dir);
      const Ending killed =
          Kill(kConvert, dir, (over_old ? "YY" : "") + kConvertKeys, ConvertEnv(), root_, point);
      const std::string phase = ConvertPhase(dir, Snapshot(dir), reference_, members_);
      const bool caution = AsksCaution(dir);
      const Ending rerun =
          RunProgram(kConvert, dir, (caution ? "YY" : "") + kConvertKeys, ConvertEnv(), root_);
      const std::string difference = Difference(reference_, Snapshot(dir));
      const bool old_kept = Snapshot(root_ / "OLD") == old_;
      Report("convert " + std::string(over_old ? "over-old " : "fresh ") + point.Text() + " " +
             (killed.killed ? "killed" : "exit-" + std::to_string(killed.code)) + " " + phase +
             " rerun " + std::to_string(rerun.code) + " " +
             (difference.empty() && old_kept ? "identical" : "LOST"));
      SCOPED_TRACE(name + ", killed at " + point.Text() + " in " + phase);
      if (point.kind == "delay") {
        EXPECT_TRUE(killed.killed || killed.code == 0) << killed.code;
      } else {
        EXPECT_TRUE(killed.killed) << "the run did not reach that call: " << killed.code;
      }
      EXPECT_TRUE(old_kept) << "the old data changed";
      ASSERT_EQ(rerun.code, 0) << ReadText(root_ / "stderr.txt");
      EXPECT_EQ(difference, "");
      fs::remove_all(root_ / name);
    }
  }
}

// Where attnfix killed in a directory stood, from the files it left.
std::string AttnFixPhase(const Files& left, const Files& before, const Files& after) {
  std::string phase;
  if (left == before) {
    phase = "nothing-written";
  } else if (left == after) {
    phase = "all-written";
  } else if (left.count("ORGS2.IND") == 0) {
    phase = "attendance-indexes";
  } else if (left.at("MEMBERS.DBF") == before.at("MEMBERS.DBF")) {
    phase = "orgs-index";
  } else {
    phase = left.at("MEMBERS.DBF") == after.at("MEMBERS.DBF") ? "last-rows" : "member-rows";
  }
  return left.count("843~~567.$$$") != 0 ? phase + "+sort-file" : phase;
}

TEST_F(KillTest, AttnFixKilledAnywhereIsCompletedByTheNextRun) {
  // The converted database with every third attendance row deleted, so that
  // the repair has memberships to remove.
  const fs::path base = root_ / "attnfix-base";
  CopyDir(root_ / "reference" / "DWXO20", base);
  DeleteEveryThirdRow(base / "ATTEND.DBF");
  const Files before = Snapshot(base);

  std::mt19937 random(static_cast<unsigned>(kSeed) + 1);
  long count = 0;
  // The default budget, and one small enough that the index builds sort
  // through the temporary file.
  for (const char* memory : {"", "10000"}) {
    Env env = {{"DWX_CLOCK", "2026-12-21 09:00:00"}};
    if (*memory != '\0') env["DWX_MEMORY"] = memory;
    const fs::path ref = root_ / "attnfix-reference";
    CopyDir(base, ref);
    Env counting = env;
    counting["DWX_FAULT"] = "count";
    const Ending end = RunProgram(kAttnFix, ref, kAttnFixKeys, counting, root_);
    ASSERT_EQ(end.code, 0) << ReadText(root_ / "stderr.txt");
    const Calls calls = HostCalls(root_ / "stderr.txt");
    const Files after = Snapshot(ref);
    ASSERT_NE(after.at("MEMBERS.DBF"), before.at("MEMBERS.DBF")) << "no membership removed";
    fs::remove_all(ref);

    for (const KillPoint& point : KillPoints(random, end.seconds, calls)) {
      const fs::path dir = root_ / ("attnfix-" + std::to_string(++count));
      CopyDir(base, dir);
      const Ending killed = Kill(kAttnFix, dir, kAttnFixKeys, env, root_, point);
      const std::string phase = AttnFixPhase(Snapshot(dir), before, after);
      const Ending rerun = RunProgram(kAttnFix, dir, kAttnFixKeys, env, root_);
      const std::string difference = Difference(after, Snapshot(dir));
      Report("attnfix memory-" + std::string(*memory != '\0' ? memory : "default") + " " +
             point.Text() + " " +
             (killed.killed ? "killed" : "exit-" + std::to_string(killed.code)) + " " + phase +
             " rerun " + std::to_string(rerun.code) + " " +
             (difference.empty() ? "identical" : "LOST"));
      SCOPED_TRACE("attnfix killed at " + point.Text() + " in " + phase);
      if (point.kind == "delay") {
        EXPECT_TRUE(killed.killed || killed.code == 0) << killed.code;
      } else {
        EXPECT_TRUE(killed.killed) << "the run did not reach that call: " << killed.code;
      }
      ASSERT_EQ(rerun.code, 0) << ReadText(root_ / "stderr.txt");
      EXPECT_EQ(difference, "");
      fs::remove_all(dir);
    }
  }
}

}  // namespace
