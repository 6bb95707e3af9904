// The same old data converted with the smallest memory budget and table
// buffers the programs accept, and with generous ones: every file of the new
// database, PROBLEMS.TXT too, is the same byte for byte, and so is what
// attnfix then makes of each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/shell.h"

namespace {

namespace fs = std::filesystem;
using dwx::test::Quote;
using dwx::test::ReadText;
using Files = std::map<std::string, std::string>;
using Env = std::map<std::string, std::string>;

const std::string kConvert = std::string(DWX_BINARY_DIR) + "/convert/convert";
const std::string kAttnFix = std::string(DWX_BINARY_DIR) + "/attnfix/attnfix";
const std::string kConvertKeys = "C:\\OLD<Enter><Enter><Enter><Esc>N";
const std::string kAttnFixKeys = "YY<Enter>";

// The smallest budget the conversion of these data runs in, in steps of
// 1,000 bytes (the index builds sort through the temporary file), and a
// table buffer of one row.
const char kSmallMemory[] = "13000";
const char kSmallBuffer[] = "1";
const char kLargeMemory[] = "268435456";
const char kLargeBuffer[] = "4194304";

Files Snapshot(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadText(e.path());
  return files;
}

// "" when equal, else the files that differ and where.
std::string Difference(const Files& a, const Files& b) {
  std::string out;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) {
      out += name + " missing; ";
      continue;
    }
    if (it->second == bytes) continue;
    std::size_t at = 0;
    while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
    out += name + " differs at byte " + std::to_string(at) + "; ";
  }
  for (const auto& [name, bytes] : b)
    if (a.count(name) == 0) out += name + " only in the second; ";
  return out;
}

// Runs a program headless in `cwd` with exactly the environment given.
int RunHeadless(const std::string& program, const fs::path& cwd, const std::string& keys, Env env,
                const fs::path& err) {
  env["DWX_KEYS"] = keys;
  env["DWX_SCREEN_DUMP"] = "/dev/null";
  env["PATH"] = "/usr/bin:/bin";
  env["TERM"] = "dumb";
  std::vector<std::string> strings;
  for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open("/dev/null", O_WRONLY), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(121);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Identity : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dwx-ident-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // A few thousand members with stewardship files, their dates partly
    // damaged (no --clean), so that the problem log has much to say.
    const std::string make = std::string(DWX_BINARY_DIR) + "/tools/make_old_data --dir " +
                             Quote((root_ / "OLD").string()) +
                             " --members 2500 --seed 7 --years 1990,1991 --gifts-per-member 4"
                             " > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty() && std::getenv("DWX_KEEP_TEST_TREE") == nullptr) fs::remove_all(root_, ec);
  }

  // The new database (and attnfix's repair of a copy) with this budget and buffer.
  std::pair<Files, Files> Convert(const std::string& name, const char* memory, const char* buffer) {
    const fs::path dir = root_ / name / "DWXO20";
    fs::create_directories(dir);
    fs::copy_file(fs::path(DWX_SOURCE_DIR) / "data" / "REPORTS.DWX", dir / "REPORTS.DWX");
    const Env env = {{"DWX_DRIVE_C", root_.string()},
                     {"DWX_FILES", "255"},
                     {"DWX_CLOCK", "2026-12-20 09:00:00"},
                     {"DWX_MEMORY", memory},
                     {"DWX_BUFFER", buffer}};
    const fs::path err = root_ / (name + ".err");
    EXPECT_EQ(RunHeadless(kConvert, dir, kConvertKeys, env, err), 0) << ReadText(err);
    Files converted = Snapshot(dir);
    const fs::path fixed = root_ / name / "FIXED";
    fs::copy(dir, fixed, fs::copy_options::recursive);
    EXPECT_EQ(RunHeadless(kAttnFix, fixed, kAttnFixKeys, env, err), 0) << ReadText(err);
    return {converted, Snapshot(fixed)};
  }

  fs::path root_;
};

TEST_F(Identity, SmallestAndGenerousBudgetsWriteTheSameFiles) {
  const auto [small, small_fixed] = Convert("small", kSmallMemory, kSmallBuffer);
  const auto [large, large_fixed] = Convert("large", kLargeMemory, kLargeBuffer);
  ASSERT_GT(small.count("MEMBERS.DBF"), 0u);
  ASSERT_GT(small.count("PROBLEMS.TXT"), 0u) << "the damaged dates are logged";
  ASSERT_GT(small.count("1991.DBN"), 0u);
  EXPECT_EQ(Difference(small, large), "");
  EXPECT_EQ(Difference(small_fixed, large_fixed), "");
}

}  // namespace
