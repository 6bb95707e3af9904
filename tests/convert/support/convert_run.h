// Whole runs of the `convert` program, headless, in a temporary tree:
//
//   <root>/DWXO20   the new version's directory (REPORTS.DWX inside), where
//                   the program starts
//   <root>/OLD      old data written by make_old_data (drive C: is <root>)
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dwx::test {

// One screen as the program showed it while waiting for a key: 25 rows.
struct Screen {
  std::vector<std::string> rows;
  bool Contains(const std::string& text) const;
  int RowOf(const std::string& text) const;  // 1-based, 0 when absent
};

struct RunResult {
  int exit_code = -1;
  std::vector<Screen> screens;
  std::string stdout_text;
  std::string stderr_text;
  // The first screen showing `text`, or nullptr.
  const Screen* Find(const std::string& text) const;
  bool Shown(const std::string& text) const { return Find(text) != nullptr; }
};

// Names and contents of every file under a directory, for "nothing changed".
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::filesystem::path& dir);

class ConvertTree {
 public:
  ConvertTree();
  ~ConvertTree();
  ConvertTree(const ConvertTree&) = delete;
  ConvertTree& operator=(const ConvertTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path new_dir() const { return root_ / "DWXO20"; }
  std::filesystem::path old_dir() const { return root_ / "OLD"; }

  // Writes old data into `dir` (default: OLD) with make_old_data's options.
  void MakeOldData(const std::vector<std::string>& options, const std::filesystem::path& dir = {});

  // Runs convert in `cwd` (default: the new directory) with the keys and
  // extra environment variables.
  RunResult Run(const std::string& keys, const std::map<std::string, std::string>& env = {},
                const std::filesystem::path& cwd = {});

 private:
  std::filesystem::path root_;
};

std::string ReadText(const std::filesystem::path& file);

}  // namespace dwx::test
