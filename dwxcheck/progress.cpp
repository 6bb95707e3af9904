/*
 * Draws a progress bar that overwrites itself on one terminal line. File and Advance record what
 * changed and leave it to Show whether to draw. Hide erases the bar and Finish also turns drawing
 * off.
 */
#include "dwxcheck/progress.h"

namespace dwx::check {
namespace {

constexpr int kBarWidth = 20;

}  // namespace

// A total of 0 becomes 1, since Show divides by it.
Progress::Progress(std::FILE* out, bool on, int64_t total, std::chrono::milliseconds delay)
    : out_(out),
      on_(on),
      total_(total > 0 ? total : 1),
      start_(std::chrono::steady_clock::now()),
      delay_(delay) {}

void Progress::File(const std::string& name) {
  file_ = name;
  Show(true);
}

void Progress::Advance(int64_t bytes) {
  done_ += bytes;
  Show(false);
}

void Progress::Hide() {
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
  // No real percentage equals -1, so the next Advance draws again.
  percent_ = -1;
}

void Progress::Finish() {
  Hide();
  on_ = false;
}

void Progress::Show(bool force) {
  if (!on_) return;
  // More bytes than announced must not push the bar past its width.
  const int64_t done = done_ < total_ ? done_ : total_;
  const int percent = static_cast<int>(done * 100 / total_);
  if (!force && percent == percent_) return;
  if (std::chrono::steady_clock::now() - start_ < delay_) return;
  percent_ = percent;
  const int filled = static_cast<int>(done * kBarWidth / total_);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  std::fprintf(out_, "\r\033[Kdwxcheck [%s] %3d%%  %s", bar.c_str(), percent, file_.c_str());
  std::fflush(out_);
  shown_ = true;
}

}  // namespace dwx::check
