/*
 * Runs the built programs as child processes inside a temporary directory and turns what they
 * leave on disk into values a test can check. ConvertTree makes the directory, MakeOldData fills
 * it with old tables, and Run hands keys, clock and paths to the program through its environment.
 * Both start their child through Spawn, which waits for it to end, so the output files are read
 * only afterwards. Runs in one tree share these file names, and RunResult therefore holds copies
 * of the texts.
 */
#include "convert/support/convert_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace dwx::test {

namespace fs = std::filesystem;

namespace {

const char kSeparator[] =
    "================================================================================";

// A screen is stored when its separator line arrives, so "A", "B", separator gives one screen of
// two rows. Lines after the last separator form no screen.
std::vector<Screen> ParseDump(const std::string& text) {
  std::vector<Screen> screens;
  Screen current;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line == kSeparator) {
      screens.push_back(current);
      current.rows.clear();
    } else {
      current.rows.push_back(line);
    }
  }
  return screens;
}

// Runs argv in cwd with the environment; stdout and stderr to files.
int Spawn(const std::string& program, const fs::path& cwd, const std::vector<std::string>& argv,
          const std::vector<std::string>& env, const fs::path& out, const fs::path& err) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child leaves with _exit, which skips the exit handlers and stream buffers copied from
    // the test process. 126 means the set-up failed, 127 that the program could not be started.
    // Relative output paths would resolve in cwd, because they are opened after this step.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // With an empty standard input, a read gets end of file instead of waiting on the terminal.
    const int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> args, envp;
    args.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child gets exactly these variables; nothing is inherited from the test's own
    // environment.
    for (const std::string& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is reported as the shell does: signal 11 gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool Screen::Contains(const std::string& text) const {
  return RowOf(text) != 0;
}

int Screen::RowOf(const std::string& text) const {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].find(text) != std::string::npos) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The pointer refers into `screens`, so it is valid only while this result lives and the vector is
// unchanged.
const Screen* RunResult::Find(const std::string& text) const {
  for (const Screen& s : screens) {
    if (s.Contains(text)) return &s;
  }
  return nullptr;
}

// A file that cannot be opened reads as an empty text, so a run that wrote no dump yields no
// screens.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Snapshot TakeSnapshot(const fs::path& dir) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) s[fs::relative(e.path(), dir).string()] = ReadText(e.path());
  }
  return s;
}

ConvertTree::ConvertTree() {
  // mkdtemp replaces the six X in place, so the path must be a writable string and is final only
  // after the call.
  std::string tmpl = (fs::temp_directory_path() / "dwx-run-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  fs::create_directories(new_dir());
  fs::copy_file(fs::path(DWX_SOURCE_DIR) / "data" / "REPORTS.DWX", new_dir() / "REPORTS.DWX");
}

ConvertTree::~ConvertTree() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (std::getenv("DWX_KEEP_TEST_TREE") == nullptr) fs::remove_all(root_, ec);
}

void ConvertTree::MakeOldData(const std::vector<std::string>& options, const fs::path& dir) {
  std::vector<std::string> argv = {"--dir", (dir.empty() ? old_dir() : dir).string()};
  argv.insert(argv.end(), options.begin(), options.end());
  const int rc = Spawn(std::string(DWX_BINARY_DIR) + "/tools/make_old_data", root_, argv, {},
                       root_ / "make.out", root_ / "make.err");
  if (rc != 0) throw std::runtime_error("make_old_data failed: " + ReadText(root_ / "make.err"));
}

RunResult ConvertTree::Run(const std::string& keys, const std::map<std::string, std::string>& env,
                           const fs::path& cwd) {
  const fs::path dump = root_ / "screens.txt";
  // Without this, a run that ends before dumping would appear to show the previous run's screens.
  fs::remove(dump);
  std::map<std::string, std::string> vars = {
      {"DWX_KEYS", keys},
      {"DWX_SCREEN_DUMP", dump.string()},
      {"DWX_CLOCK", "2026-03-10 09:00:00"},
      {"DWX_DRIVE_C", root_.string()},
      {"DWX_FILES", "255"},
      {"COMSPEC", "C:\\COMMAND.COM"},
      {"DWX_PRN", (root_ / "printer.out").string()},
      {"PATH", "/usr/bin:/bin"},
      {"HOME", root_.string()},
      {"TERM", "dumb"},
  };
  // The caller's values win over the defaults, and an empty value drops the variable:
  // {"DWX_FILES", ""} runs the program without DWX_FILES.
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> envp;
  for (const auto& [k, v] : vars) {
    if (!v.empty()) envp.push_back(k + "=" + v);
  }
  RunResult r;
  r.exit_code =
      Spawn(std::string(DWX_BINARY_DIR) + "/convert/convert", cwd.empty() ? new_dir() : cwd, {},
            envp, root_ / "run.out", root_ / "run.err");
  r.screens = ParseDump(ReadText(dump));
  r.stdout_text = ReadText(root_ / "run.out");
  r.stderr_text = ReadText(root_ / "run.err");
  return r;
}

}  // namespace dwx::test
