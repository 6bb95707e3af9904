// The problem log: lines go to the alternate file only, each ended by CR LF,
// and any line marks the run as having problems.
#include <gtest/gtest.h>

#include "convert/problem_log.h"
#include "test_support/temp_dir.h"
#include "toolkit/output.h"

namespace dwx {
namespace {

TEST(ProblemLog, LinesGoToTheLogOnlyAndSetTheFlag) {
  test::TempDir dir;
  ClearProblemsFound();
  ASSERT_TRUE(SetAlternateTo("PROBLEMS"));  // extension TXT by default
  AlternateOn();
  testing::internal::CaptureStdout();
  LogProblem("");
  LogProblem("In the Family: MILLER");
  const std::string console = testing::internal::GetCapturedStdout();
  AlternateOff();
  SetAlternateTo("");
  EXPECT_TRUE(ProblemsFound());
  EXPECT_EQ(console, "");
  EXPECT_EQ(test::ReadFileBytes(dir.file("PROBLEMS.TXT")), "\r\nIn the Family: MILLER\r\n");

  ClearProblemsFound();
  EXPECT_FALSE(ProblemsFound());
}

TEST(ProblemLog, SubjectIsKeptAsStored) {
  SetProblemSubject({"OLSEN, ANN  ", "ANN  ", "OLSEN  "});
  EXPECT_EQ(CurrentProblemSubject().family_name, "OLSEN, ANN  ");
  EXPECT_EQ(CurrentProblemSubject().last_name, "OLSEN  ");
}

}  // namespace
}  // namespace dwx
