// Headless sessions of the workstation routines, each in a child process:
// the routines read the environment once, and some of them end the program
// (a refusal, the restart stand-in, running out of keys). The child sets the
// environment, runs the body and reports what it returned; the parent reads
// back the exit code, the screens dumped at every key wait and the
// attributes of the screen as it stood when the program ended.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"
#include "toolkit/error.h"
#include "toolkit/host_testing.h"
#include "toolkit/screen.h"

namespace dwx::test {

using ScreenRows = std::vector<std::string>;  // 25 rows, UTF-8

struct Outcome {
  int exit_code = -1;
  bool returned = false;  // the body returned (the program did not end inside it)
  std::string result;     // what the body returned
  std::vector<ScreenRows> screens;
  // Attribute bytes of every cell (row-major, 80 per row) when the program
  // ended inside the body; empty when the body returned.
  std::string final_attrs;
  std::string errors;  // standard error of the child

  // True when some screen shows `text`.
  bool Showed(const std::string& text) const {
    for (const ScreenRows& s : screens)
      for (const std::string& row : s)
        if (row.find(text) != std::string::npos) return true;
    return false;
  }
  // Index of the first screen showing `text`, -1 when none.
  int ScreenWith(const std::string& text, int from = 0) const {
    for (int i = from; i < static_cast<int>(screens.size()); ++i)
      for (const std::string& row : screens[i])
        if (row.find(text) != std::string::npos) return i;
    return -1;
  }
  uint8_t AttrAt(int col, int row) const {
    return static_cast<uint8_t>(final_attrs.at(static_cast<std::size_t>((row - 1) * 80 + col - 1)));
  }
};

namespace session_detail {
inline std::string& AttrFile() {
  static std::string path;
  return path;
}
inline void SaveAttrs() {
  std::string attrs;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) attrs.push_back(static_cast<char>(CellAttr(col, row)));
  WriteFileBytes(AttrFile(), attrs);
}
}  // namespace session_detail

// Runs `body` headless in a child with `keys` and the variables `env` (every
// other DWX_ variable and COMSPEC unset). Files go to `dir`.
inline Outcome RunSession(const TempDir& dir, const std::string& keys,
                          const std::map<std::string, std::string>& env,
                          const std::function<std::string()>& body) {
  static int serial = 0;
  const std::string tag = std::to_string(++serial);
  const std::string dump = dir.file("screens" + tag + ".txt");
  const std::string result = dir.file("result" + tag + ".txt");
  const std::string attrs = dir.file("attrs" + tag + ".bin");
  const std::string errors = dir.file("stderr" + tag + ".txt");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(errors.c_str(), "w", stderr)) std::_Exit(99);
    for (const char* v : {"DWX_CLOCK", "DWX_FILES", "DWX_MEMORY", "DWX_PRN", "COMSPEC", "COUNTRY"})
      unsetenv(v);
    for (char d = 'A'; d <= 'Z'; ++d) unsetenv((std::string("DWX_DRIVE_") + d).c_str());
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    setenv("DWX_KEYS", keys.c_str(), 1);
    setenv("DWX_SCREEN_DUMP", dump.c_str(), 1);
    ReloadHostSettings();
    session_detail::AttrFile() = attrs;
    InitScreen();
    AddExitHook(session_detail::SaveAttrs);
    std::string r = body();
    WriteFileBytes(result, r);
    std::fflush(nullptr);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome out;
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* f = std::fopen(result.c_str(), "rb");
  if (f != nullptr) {
    std::fclose(f);
    out.returned = true;
    out.result = ReadFileBytes(result);
  }
  out.final_attrs = ReadFileBytes(attrs);
  out.errors = ReadFileBytes(errors);
  std::istringstream in(ReadFileBytes(dump));
  ScreenRows rows;
  for (std::string line; std::getline(in, line);) {
    if (line == std::string(80, '=')) {
      out.screens.push_back(rows);
      rows.clear();
    } else {
      rows.push_back(line);
    }
  }
  return out;
}

}  // namespace dwx::test
