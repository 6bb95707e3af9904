// Runs one of the project's programs headless in a child process: in `cwd`,
// with the keys typed (DWX_KEYS) and further environment variables, standard
// output discarded and standard error kept in `stderr_file` (when given).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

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

}  // namespace dwx::test
