// Whole runs of convert and attnfix while the disk fails under them: the
// host's fault switch (DWX_FAULT) fails the n-th call of a kind (write, sync,
// close, create, erase) with a chosen errno, for n spread over a whole run,
// and the real limits do the same: a file size limit with SIGXFSZ at its
// default, and /dev/full as the printer. After every failure:
//  - the run ends with a non-zero exit and a message naming a file;
//  - nothing is presented as a finished conversion: no problem list, no
//    review (for attnfix: no "All Done");
//  - the old data are byte for byte as they were;
//  - the next run in the same directory leaves every file of the new
//    directory as one uninterrupted run does.
// Only a failed close may let the run finish (the close of a file it only
// read, or of an index it then builds afresh): its result must then be the
// uninterrupted one, the rebuilt index's progress line in the log aside.
//
// The environment widens the sweep (once, by hand):
//   DWX_WRITE_ERRORS_ALL=1       every n of every kind instead of a spread
//   DWX_WRITE_ERRORS_REPORT=F    one line per injected error appended to F
//
// The wide sweep on the bundled sample: 3,086 injected errors. convert: every
// one of its 2,537 writes failed once, 60 points failing every write from
// there on, 121 syncs, 225 closes, 67 creations, 18 renames, 2 erasures, 3
// file size limits; attnfix: 27 writes, 5 syncs, 18 closes, 2 file size
// limits; the printer on /dev/full. All stopped with a message naming the
// file and no review or "All Done", except 92 failed closes (90 convert, 2
// attnfix) that finished with the uninterrupted result; the old data never
// changed, and every next run left the uninterrupted database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/shell.h"

namespace {

namespace fs = std::filesystem;
using dwx::test::ReadText;
using Files = std::map<std::string, std::string>;
using Env = std::map<std::string, std::string>;

const std::string kConvert = std::string(DWX_BINARY_DIR) + "/convert/convert";
const std::string kAttnFix = std::string(DWX_BINARY_DIR) + "/attnfix/attnfix";
// The sample's path, its unknown code category box, the box before the
// problem list, the viewer, and no printing.
const std::string kConvertKeys = "c:\\dwx<Enter>  <Esc>N";
const std::string kAttnFixKeys = "YY<Enter>";
// What a finished conversion shows, and a finished repair.
const std::string kReviewShown = "Next is a list of all the problems found";
const std::string kRepairDone = "All Done !!!";
// The files whose presence makes convert ask its caution questions.
const char* const kNewDataFiles[] = {"ATTEND.DBF",   "CH_STAT.DBF", "CONFIG.DBF",  "CONFIG.DBT",
                                     "DATEDATA.DBF", "DATES.DBF",   "FAMILY.DBF",  "FUNDS.DBF",
                                     "MEMBERS.DBF",  "MEMKEYS.DBF", "ORGS.DBF",    "PLEDGES.DBF",
                                     "SHEPHERD.DBF", "SIGS.DBF",    "STEWARD.DBF", "STW_WORK.DBF"};
const char* const kErrnos[] = {"ENOSPC", "EFBIG", "EIO", "EROFS"};

bool Everything() {
  const char* v = std::getenv("DWX_WRITE_ERRORS_ALL");
  return v != nullptr && *v != '\0' && *v != '0';
}

void Report(const std::string& line) {
  if (const char* file = std::getenv("DWX_WRITE_ERRORS_REPORT"); file != nullptr && *file != '\0')
    std::ofstream(file, std::ios::app) << line << '\n';
}

Files Snapshot(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = e.is_regular_file() ? ReadText(e.path()) : "<dir>";
  return files;
}

// "" when equal, else what differs.
std::string Difference(const Files& want, const Files& got) {
  std::ostringstream out;
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    if (it == got.end()) {
      out << name << " missing; ";
    } else if (it->second != bytes) {
      out << name << " differs; ";
    }
  }
  for (const auto& [name, bytes] : got)
    if (want.count(name) == 0) out << name << " left behind; ";
  return out.str();
}

// The files with the lines "Indexing TABLE to INDEX..." taken out of the
// problem log: an index that failed to open is built again, and the build's
// progress line goes to the log, which is open at the time.
Files WithoutIndexingLines(Files files) {
  auto it = files.find("PROBLEMS.TXT");
  if (it == files.end()) return files;
  std::string kept;
  std::istringstream in(it->second);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Indexing ", 0) != 0) kept += line + "\n";
  if (!it->second.empty() && it->second.back() != '\n') kept.pop_back();
  it->second = kept;
  return files;
}

void CopyDir(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

struct Ending {
  int code = -1;  // the exit code, or 128 + the signal that ended the program
  std::string err;
  std::string screens;
};

// Limits of the host for one run.
struct Limits {
  long file_size = -1;  // RLIMIT_FSIZE in bytes, -1 none
};

// Runs a program headless in `cwd` with the keys, the environment (nothing
// inherited) and SIGXFSZ at its default, as a shell leaves it.
Ending RunProgram(const std::string& program, const fs::path& cwd, const std::string& keys,
                  const Env& env, const fs::path& log_dir, Limits limits = {}) {
  const fs::path err = log_dir / "stderr.txt", dump = log_dir / "screens.txt";
  fs::remove(dump);
  Env vars = env;
  vars["DWX_KEYS"] = keys;
  vars["DWX_SCREEN_DUMP"] = dump.string();
  vars["PATH"] = "/usr/bin:/bin";
  vars["TERM"] = "dumb";
  std::vector<std::string> strings;
  for (const auto& [k, v] : vars) strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    signal(SIGXFSZ, SIG_DFL);
    if (limits.file_size >= 0) {
      rlimit rl{};
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(limits.file_size);
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(122);
    }
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open("/dev/null", O_WRONLY), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(121);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Ending end;
  end.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  end.err = ReadText(err);
  end.screens = ReadText(dump);
  return end;
}

// The number of calls of each kind a run made ("host calls: open=3 ...").
std::map<std::string, long> Counts(const std::string& err) {
  std::map<std::string, long> counts;
  const std::size_t at = err.find("host calls:");
  if (at == std::string::npos) return counts;
  std::istringstream in(err.substr(at + 11, err.find('\n', at) - at - 11));
  for (std::string item; in >> item;) {
    const std::size_t eq = item.find('=');
    counts[item.substr(0, eq)] = std::stol(item.substr(eq + 1));
  }
  return counts;
}

// n spread over 1..total: `points` of them with the first and the last, or
// all of them in the wide sweep unless `sample_always`.
std::vector<long> Spread(long total, long points, bool sample_always = false) {
  std::vector<long> ns;
  if (total <= 0) return ns;
  if ((Everything() && !sample_always) || total <= points) {
    for (long n = 1; n <= total; ++n) ns.push_back(n);
    return ns;
  }
  for (long k = 0; k < points; ++k) ns.push_back(1 + k * (total - 1) / (points - 1));
  return ns;
}

// The stop message names a file: a DOS name with an extension (NAME.EXT
// followed by a blank, "]" or the line's end), or a file or directory by its
// full name (": C:\\..." or ": /...").
bool NamesAFile(const std::string& err) {
  const auto name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_~$-", c) != nullptr;
  };
  for (std::size_t dot = err.find('.'); dot != std::string::npos; dot = err.find('.', dot + 1)) {
    if (dot == 0 || !name_char(err[dot - 1])) continue;
    std::size_t end = dot + 1;
    while (end < err.size() && end - dot <= 3 && name_char(err[end])) ++end;
    if (end > dot + 1 && end - dot <= 4 && (end == err.size() || std::strchr(" ]\n", err[end])))
      return true;
  }
  for (std::size_t at = err.find(": "); at != std::string::npos; at = err.find(": ", at + 1)) {
    const std::string rest = err.substr(at + 2, 3);
    if (rest[0] == '/' || (rest.size() == 3 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
                           rest[1] == ':' && rest[2] == '\\'))
      return true;
  }
  return false;
}

bool AsksCaution(const fs::path& dir) {
  for (const char* name : kNewDataFiles)
    if (fs::exists(dir / name)) return true;
  return false;
}

class WriteErrors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "dwx-werr-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::copy(fs::path(DWX_SOURCE_DIR) / "data" / "old-sample", root_ / "DWX");
    old_ = Snapshot(root_ / "DWX");
    const fs::path ref = NewDirectory("reference");
    Env env = ConvertEnv();
    env["DWX_FAULT"] = "count";
    const Ending end = RunProgram(kConvert, ref, kConvertKeys, env, root_);
    ASSERT_EQ(end.code, 0) << end.err;
    ASSERT_NE(end.screens.find(kReviewShown), std::string::npos) << "the sample logs problems";
    convert_counts_ = Counts(end.err);
    ASSERT_GT(convert_counts_["write"], 100) << end.err;
    reference_ = Snapshot(ref);

    // attnfix gets the converted database with every third attendance row
    // deleted, so that it has memberships to remove.
    const fs::path base = root_ / "attnfix-base";
    CopyDir(ref, base);
    DeleteEveryThirdRow(base / "ATTEND.DBF");
    attnfix_before_ = Snapshot(base);
    const fs::path fixed = root_ / "attnfix-reference";
    CopyDir(base, fixed);
    env = AttnFixEnv();
    env["DWX_FAULT"] = "count";
    const Ending fix = RunProgram(kAttnFix, fixed, kAttnFixKeys, env, root_);
    ASSERT_EQ(fix.code, 0) << fix.err;
    attnfix_counts_ = Counts(fix.err);
    attnfix_after_ = Snapshot(fixed);
    ASSERT_NE(attnfix_after_.at("MEMBERS.DBF"), attnfix_before_.at("MEMBERS.DBF"));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!root_.empty() && std::getenv("DWX_KEEP_TEST_TREE") == nullptr) fs::remove_all(root_, ec);
  }

  static fs::path NewDirectory(const std::string& name) {
    const fs::path dir = root_ / name / "DWXO20";
    fs::remove_all(root_ / name);
    fs::create_directories(dir);
    fs::copy_file(fs::path(DWX_SOURCE_DIR) / "data" / "REPORTS.DWX", dir / "REPORTS.DWX");
    return dir;
  }
  static Env ConvertEnv() {
    return {{"DWX_DRIVE_C", root_.string()},
            {"DWX_FILES", "255"},
            {"DWX_CLOCK", "2026-03-10 09:00:00"},
            {"DWX_PRN", (root_ / "printer.out").string()}};
  }
  static Env AttnFixEnv() { return {{"DWX_CLOCK", "2026-03-11 09:00:00"}}; }

  static void DeleteEveryThirdRow(const fs::path& table) {
    std::string b = ReadText(table);
    ASSERT_GE(b.size(), 12u);
    const auto u8 = [&](int i) { return static_cast<long>(static_cast<unsigned char>(b[i])); };
    const long count = u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24;
    const long header = u8(8) | u8(9) << 8, row = u8(10) | u8(11) << 8;
    for (long r = 2; r < count; r += 3) b[header + r * row] = '*';
    std::ofstream(table, std::ios::binary | std::ios::trunc) << b;
  }

  // One conversion run with `fault` (or `limits`) in a fresh directory, and
  // the clean run after it; every expectation of the header comment.
  static void ConvertWithFault(const std::string& fault, Limits limits, bool may_finish) {
    SCOPED_TRACE(fault.empty() ? "file size limit " + std::to_string(limits.file_size) : fault);
    const fs::path dir = NewDirectory("run");
    Env env = ConvertEnv();
    if (!fault.empty()) env["DWX_FAULT"] = fault;
    const Ending failed = RunProgram(kConvert, dir, kConvertKeys, env, root_, limits);
    const bool finished = failed.code == 0;
    const std::string left =
        Difference(WithoutIndexingLines(reference_), WithoutIndexingLines(Snapshot(dir)));
    const bool old_kept = Snapshot(root_ / "DWX") == old_;
    const Ending rerun = RunProgram(kConvert, dir, (AsksCaution(dir) ? "YY" : "") + kConvertKeys,
                                    ConvertEnv(), root_);
    const std::string difference = Difference(reference_, Snapshot(dir));
    const std::string message = failed.err.substr(0, failed.err.find('\n'));
    Report("convert " + (fault.empty() ? "fsize:" + std::to_string(limits.file_size) : fault) +
           " exit " + std::to_string(failed.code) + (finished ? " finished" : "") + " \"" +
           message + "\" rerun " + std::to_string(rerun.code) + " " +
           (difference.empty() && old_kept ? "identical" : "LOST"));
    EXPECT_TRUE(old_kept) << "the old data changed";
    if (finished) {
      EXPECT_TRUE(may_finish) << "a failed write went unnoticed";
      EXPECT_EQ(left, "") << "the run ended as a success with a different database";
      EXPECT_TRUE(failed.err.empty()) << failed.err;
    } else {
      EXPECT_NE(failed.code, 128 + SIGXFSZ) << "ended by the file size signal";
      EXPECT_TRUE(NamesAFile(failed.err)) << failed.err;
      EXPECT_EQ(failed.screens.find(kReviewShown), std::string::npos)
          << "the review was shown: " << failed.err;
    }
    EXPECT_EQ(rerun.code, 0) << rerun.err;
    EXPECT_EQ(difference, "");
  }

  static void AttnFixWithFault(const std::string& fault, bool may_finish, Limits limits = {}) {
    SCOPED_TRACE(fault.empty() ? "file size limit " + std::to_string(limits.file_size) : fault);
    const fs::path dir = root_ / "attnfix-run";
    fs::remove_all(dir);
    CopyDir(root_ / "attnfix-base", dir);
    Env env = AttnFixEnv();
    if (!fault.empty()) env["DWX_FAULT"] = fault;
    const Ending failed = RunProgram(kAttnFix, dir, kAttnFixKeys, env, root_, limits);
    const bool finished = failed.code == 0;
    const std::string left = Difference(attnfix_after_, Snapshot(dir));
    const Ending rerun = RunProgram(kAttnFix, dir, kAttnFixKeys, AttnFixEnv(), root_);
    const std::string difference = Difference(attnfix_after_, Snapshot(dir));
    Report("attnfix " + (fault.empty() ? "fsize:" + std::to_string(limits.file_size) : fault) +
           " exit " + std::to_string(failed.code) + (finished ? " finished" : "") + " \"" +
           failed.err.substr(0, failed.err.find('\n')) + "\" rerun " + std::to_string(rerun.code) +
           " " + (difference.empty() ? "identical" : "LOST " + difference));
    if (finished) {
      EXPECT_TRUE(may_finish) << "a failed write went unnoticed";
      EXPECT_EQ(left, "");
    } else {
      EXPECT_NE(failed.code, 128 + SIGXFSZ) << "ended by the file size signal";
      EXPECT_TRUE(NamesAFile(failed.err)) << failed.err;
      EXPECT_EQ(failed.screens.find(kRepairDone), std::string::npos) << failed.err;
    }
    EXPECT_EQ(rerun.code, 0) << rerun.err;
    EXPECT_EQ(difference, "");
  }

  static inline fs::path root_;
  static inline Files old_, reference_, attnfix_before_, attnfix_after_;
  static inline std::map<std::string, long> convert_counts_, attnfix_counts_;
};

TEST_F(WriteErrors, EveryFailedWriteOfAConversionStopsItAndTheNextRunConvertsEverything) {
  int k = 0;
  for (long n : Spread(convert_counts_["write"], 24))
    ConvertWithFault("write:" + std::to_string(n) + ":" + kErrnos[k++ % 4], {}, false);
}

TEST_F(WriteErrors, AFullDiskFromAnyPointOnStopsTheConversion) {
  for (long n : Spread(convert_counts_["write"], Everything() ? 60 : 4, true))
    ConvertWithFault("write:" + std::to_string(n) + "+:ENOSPC", {}, false);
}

TEST_F(WriteErrors, FailedFlushesClosesCreationsAndErasuresOfAConversion) {
  for (const char* kind : {"sync", "close", "create", "rename", "erase"}) {
    int k = 0;
    for (long n : Spread(convert_counts_[kind], 5)) {
      const char* err = std::string(kind) == "create" ? (k++ % 2 ? "EACCES" : "ENOSPC") : "EIO";
      // Closing a file only read, or an index the run answers by building it
      // again, may fail without loss.
      ConvertWithFault(std::string(kind) + ":" + std::to_string(n) + ":" + err, {},
                       std::string(kind) == "close");
    }
  }
}

// The host's own limit, with SIGXFSZ at its default: the write fails with
// EFBIG and the program says so instead of dying on the signal.
TEST_F(WriteErrors, FileSizeLimitStopsTheConversionWithAMessage) {
  for (long size : {4096L, 16384L, 40000L}) ConvertWithFault("", Limits{size}, false);
}

TEST_F(WriteErrors, FullDeviceAsPrinterIsReported) {
  const fs::path dir = NewDirectory("printing");
  Env env = ConvertEnv();
  env["DWX_PRN"] = "/dev/full";
  const Ending end = RunProgram(kConvert, dir, "c:\\dwx<Enter>  <Esc>Y  ", env, root_);
  EXPECT_EQ(end.code, 1);
  EXPECT_NE(end.err.find("Printer write error: /dev/full [CopyFile]"), std::string::npos)
      << end.err;
  EXPECT_EQ(Difference(reference_, Snapshot(dir)), "") << "the database is whole";
}

TEST_F(WriteErrors, EveryFailedWriteOfTheAttendanceRepairIsReported) {
  int k = 0;
  for (long n : Spread(attnfix_counts_["write"], 10))
    AttnFixWithFault("write:" + std::to_string(n) + ":" + kErrnos[k++ % 4], false);
  for (const char* kind : {"sync", "close"})
    for (long n : Spread(attnfix_counts_[kind], 3))
      AttnFixWithFault(std::string(kind) + ":" + std::to_string(n) + ":EIO",
                       std::string(kind) == "close");
  // The host's own limit: below the first index built, and below the rows of
  // MEMBERS.DBF that the repair rewrites.
  for (long size : {64L, 512L}) AttnFixWithFault("", false, Limits{size});
}

}  // namespace
