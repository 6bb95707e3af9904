// The progress bar: drawn on its stream once the check has run for its
// delay, redrawn as the share read grows, erased before a report line and
// at the end; nothing at all when the stream is no terminal.
#include "dwxcheck/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dwxcheck/report.h"

namespace dwx {
namespace {

using check::Progress;
using namespace std::chrono_literals;

class Stream {
 public:
  Stream() : f_(open_memstream(&data_, &size_)) {}
  ~Stream() {
    std::fclose(f_);
    std::free(data_);
  }
  std::FILE* get() { return f_; }
  std::string text() {
    std::fflush(f_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* f_;
};

TEST(DwxCheckProgress, TheBarGrowsAndIsErasedBeforeEachLineAndAtTheEnd) {
  Stream err, out;
  Progress bar(err.get(), true, 200, 0ms);
  check::Report report(out.get());
  report.SetProgress(&bar);
  bar.File("MEMBERS.DBF");
  bar.Advance(100);
  bar.Advance(1);  // the same percentage: not drawn again
  report.Add("MEMBERS.DBF", check::Remedy::kCorrect, "something", 7);
  bar.File("ATTEND.DBF");
  bar.Advance(300);  // beyond the total: the bar stays full
  bar.Finish();
  bar.Advance(1);  // after the end: nothing
  EXPECT_EQ(err.text(),
            "\r\033[Kdwxcheck [--------------------]   0%  MEMBERS.DBF"
            "\r\033[Kdwxcheck [##########----------]  50%  MEMBERS.DBF"
            "\r\033[K"
            "\r\033[Kdwxcheck [##########----------]  50%  ATTEND.DBF"
            "\r\033[Kdwxcheck [####################] 100%  ATTEND.DBF"
            "\r\033[K");
  EXPECT_EQ(out.text(), "MEMBERS.DBF: something (record 7)\n");
}

TEST(DwxCheckProgress, NothingOffATerminalNorBeforeTheDelay) {
  for (const bool on : {false, true}) {
    Stream err;
    Progress bar(err.get(), on, 100, on ? 1h : 0ms);
    bar.File("MEMBERS.DBF");
    bar.Advance(50);
    bar.Finish();
    EXPECT_EQ(err.text(), "") << on;
  }
}

}  // namespace
}  // namespace dwx
