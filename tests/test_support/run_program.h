// Runs one of the project's programs headless in a child process: in `cwd`,
// with the keys typed (DWX_KEYS) and further environment variables, standard
// output discarded and standard error kept in `stderr_file` (when given).
// RunCapturing runs a command line and keeps both outputs.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace dwx::test {

// Returns the exit code, or -1 when the program did not exit normally.
inline int RunProgram(const std::string& program, const std::filesystem::path& cwd,
                      const std::string& keys, const std::map<std::string, std::string>& env = {},
                      const std::string& stderr_file = "") {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    setenv("DWX_KEYS", keys.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    dup2(open("/dev/null", O_WRONLY), 1);
    if (!stderr_file.empty())
      dup2(open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(121);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct CapturedRun {
  int code = -1;  // the exit code, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] the program's path) in `cwd` with `env` added.
inline CapturedRun RunCapturing(const std::vector<std::string>& argv,
                                const std::filesystem::path& cwd,
                                const std::map<std::string, std::string>& env = {}) {
  char out_name[] = "/tmp/dwx-run-out-XXXXXX";
  char err_name[] = "/tmp/dwx-run-err-XXXXXX";
  const int out = mkstemp(out_name);
  const int err = mkstemp(err_name);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(121);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(out);
  close(err);
  const auto read = [](const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  CapturedRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read(out_name);
  r.err = read(err_name);
  unlink(out_name);
  unlink(err_name);
  return r;
}

}  // namespace dwx::test
