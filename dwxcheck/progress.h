// A progress bar on standard error while a long check runs on a terminal:
//
//   dwxcheck [##########----------]  50%  MEMBERS.DBF
//
// drawn only once the check has run for `delay` (a short check shows
// nothing), redrawn when the percentage or the file changes, and erased
// before any other line is written and at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace dwx::check {

class Progress {
 public:
  static constexpr std::chrono::milliseconds kDelay{1000};

  // `on`: standard error is a terminal. `total`: the bytes of every file to be read.
  Progress(std::FILE* out, bool on, int64_t total, std::chrono::milliseconds delay = kDelay);

  void File(const std::string& name);  // the file being read now
  void Advance(int64_t bytes);
  void Hide();    // erases the bar until the next step draws it again
  void Finish();  // erases it for good

 private:
  void Show(bool force);

  std::FILE* out_;
  bool on_;
  int64_t total_;
  int64_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::milliseconds delay_;
  int percent_ = -1;
  bool shown_ = false;
  std::string file_;
};

}  // namespace dwx::check
