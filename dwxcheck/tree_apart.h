// The index engine's check of one index's tree, made in a process of its
// own so that the trees of a table's indexes are checked side by side: the
// engine keeps state of the whole process (node cache, error state, file
// layer) and is made for one thread. The process is this program started
// again with kTreeApartVariable naming the table and the index; it opens
// the table read-only as the check does, checks the tree and writes the
// engine's result (its error code and message, then each finding) on a pipe.
#pragma once

#include <string>
#include <vector>

#include "index/index.h"

namespace dwx::check {

// Its value: the table's file, a blank, the index's file ("1990.DBN 1990.MEM").
constexpr char kTreeApartVariable[] = "DWXCHECK_TREE_OF";

struct TreeResult {
  int code = 0;         // the engine's error code; 0 when it could check the file
  std::string message;  // and its message
  std::vector<IndexFinding> found;
};

class TreeApart {
 public:
  TreeApart() = default;
  ~TreeApart();
  TreeApart(const TreeApart&) = delete;
  TreeApart& operator=(const TreeApart&) = delete;

  // Starts the check of `index` of `table` (in the current directory) in a
  // process of its own; false when it cannot be started.
  bool Start(const std::string& table, const std::string& index);
  bool running() const { return pid_ > 0; }
  // Waits for the process; false when it handed over no whole result (the
  // caller then checks the tree itself).
  bool Collect(TreeResult& result);

 private:
  int pid_ = -1;
  int fd_ = -1;  // the pipe's end the result comes from
};

// The checking process's work, with `value` the variable's: the exit code.
int RunTreeApart(const std::string& value);

}  // namespace dwx::check
