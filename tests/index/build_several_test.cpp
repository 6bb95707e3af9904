// Several indexes of one table built together: the files are those of the
// builds one after another, byte for byte, and a failure is reported as the
// build that fails reports it alone.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "index/build.h"
#include "index/sort.h"
#include "index/spec.h"
#include "support/fixture.h"
#include "test_support/temp_dir.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/host_io_testing.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

using SeveralTest = IndexTest;

std::string Bytes(const std::string& file) {
  return FileExists(file) ? ReadFileBytes(file) : std::string("(no file)");
}

// Each spec with `prefix` before its name.
std::vector<IndexBuild> Named(const std::vector<IndexBuild>& builds, const std::string& prefix) {
  std::vector<IndexBuild> out = builds;
  for (IndexBuild& b : out) b.spec = prefix + b.spec;
  return out;
}

// The builds one after another, each with Index_On, stopping at the first
// that fails: the outcome a build of several must give.
void InTurn(const std::vector<IndexBuild>& builds) {
  for (const IndexBuild& b : builds) {
    Index_On(b.key_maker, b.spec);
    if (ErrorCode() != 0) return;
  }
}

// The files the builds name, by their full names, in order.
std::vector<std::string> FilesOf(const std::vector<IndexBuild>& builds) {
  std::vector<std::string> out;
  for (const IndexBuild& b : builds)
    out.push_back(Bytes(ind::FullIndexName(ind::ParseSpec(b.spec).name)));
  return out;
}

// Keeps all but `left` bytes of the budget charged while it lives.
class ShortBudget {
 public:
  explicit ShortBudget(long left) : taken_(left > 0 ? MaxAvail() - left : 0) {
    if (taken_ > 0) {
      EXPECT_TRUE(MemCharge(taken_));
    }
  }
  ~ShortBudget() {
    if (taken_ > 0) MemRelease(taken_);
  }

 private:
  long taken_;
};

std::vector<std::string> Repeating(int n, int kinds) {
  std::vector<std::string> names;
  for (int r = 1; r <= n; ++r) names.push_back("K" + std::to_string(r % 65536 % kinds));
  return names;
}

std::vector<std::string> Unique(int n) {
  std::vector<std::string> names;
  for (int r = 1; r <= n; ++r) names.push_back(std::to_string((static_cast<long>(r) * 7919) % n));
  return names;
}

// The files of a build of several equal those of the builds in turn:
// unique and equal keys (where records r and r + 65,536 hold the same whole
// sort element, so the quicksort's swaps decide), descending and SOUNDEX
// keys, in memory and, with a small budget, spilled to every build's own
// temporary file, none left behind.
TEST_F(SeveralTest, FilesAreThoseOfTheBuildsInTurn) {
  const KeyMaker name_then_code = [] { return PadRight(row.name.str(), 8) + row.code.str(); };
  const KeyMaker first_letter = [] { return row.name.str().substr(0, 1); };
  const std::vector<IndexBuild> builds = {{NameKey(), "N.IND"},
                                          {CodeKey(), "C DESCENDING"},
                                          {NameKey(), "S SOUNDEX"},
                                          {name_then_code, "B"},
                                          {first_letter, "F"}};
  struct Case {
    const char* what;
    std::vector<std::string> names;
    long budget_left;  // 0: the whole budget
  } cases[] = {
      {"unique, in memory", Unique(3000), 0},
      {"unique, spilled", Unique(20000), 60000},
      {"equal elements, spilled", Repeating(70000, 97), 0},
      {"equal elements, small budget", Repeating(70000, 5), 90000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseDatabases();
    MakeTable(c.names);
    const ShortBudget budget(c.budget_left);
    GO(7);
    InTurn(Named(builds, "ONE"));
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    bool together = false;
    ind::BuildOptions options;
    options.together = &together;
    ind::IndexOnSeveral(Named(builds, "ALL"), {}, options);
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    EXPECT_TRUE(together);
    EXPECT_EQ(RecNo(), 7);
    const auto one = FilesOf(Named(builds, "ONE"));
    const auto all = FilesOf(Named(builds, "ALL"));
    for (size_t k = 0; k < builds.size(); ++k) {
      EXPECT_TRUE(one[k] == all[k]) << builds[k].spec;
    }
    for (const char* temporary : {"843~~567.$$$", "843~~568.$$$", "843~~569.$$$"})
      EXPECT_FALSE(FileExists(temporary));
  }
}

// A failing build is reported with the message and code its build alone
// gives; the files of the builds before it are complete, those after it are
// not made. The current record is the one the builds in turn leave.
TEST_F(SeveralTest, TheFirstFailureIsReportedAsItsOwnBuildReportsIt) {
  const KeyMaker short_at_500 = [] {
    return RecNo() == 500 ? std::string("SHORT") : PadRight(row.name.str(), 8);
  };
  struct Case {
    const char* what;
    std::vector<IndexBuild> builds;
    std::string faults;  // the host's fault switch (the builds then run in turn)
    int code;            // the failure's
  } cases[] = {
      {"a key of the wrong length",
       {{NameKey(), "A"}, {short_at_500, "B"}, {CodeKey(), "C"}},
       "",
       216},
      {"a file that cannot be made",
       {{NameKey(), "A"}, {CodeKey(), "NODIR/B"}, {CodeKey(), "C"}},
       "",
       kErrFileNotFound},
      {"the first build's key", {{short_at_500, "A"}, {NameKey(), "B"}, {CodeKey(), "C"}}, "", 216},
      {"a check before the builds",
       {{NameKey(), "A"}, {CodeKey(), "  "}, {CodeKey(), "C"}},
       "",
       220},
      {"a sort page written to a full disk",
       {{NameKey(), "A"}, {CodeKey(), "B"}, {CodeKey(), "C"}},
       "write:40:ENOSPC",
       kErrWriteFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseDatabases();
    MakeTable(Unique(20000));
    const ShortBudget budget(60000);
    Error alone;
    std::vector<std::string> files_alone;
    long record_alone = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (const IndexBuild& b : c.builds)
        std::remove(ind::FullIndexName(ind::ParseSpec(b.spec).name).c_str());
      GO(3);
      ASSERT_TRUE(hostio::SetFaults(c.faults));
      if (pass == 0) {
        InTurn(c.builds);
      } else {
        Index_On_Several(c.builds);
      }
      ASSERT_TRUE(hostio::SetFaults(""));
      if (pass == 0) {
        alone = LastError();
        files_alone = FilesOf(c.builds);
        record_alone = RecNo();
        ASSERT_EQ(alone.code, c.code) << alone.message;
        continue;
      }
      EXPECT_EQ(ErrorCode(), alone.code);
      EXPECT_EQ(ErrorMessage(), alone.message);
      EXPECT_EQ(RecNo(), record_alone);
      const auto files = FilesOf(c.builds);
      for (size_t k = 0; k < files.size(); ++k)
        EXPECT_TRUE(files[k] == files_alone[k]) << c.builds[k].spec;
      EXPECT_FALSE(FileExists("843~~567.$$$"));
      EXPECT_FALSE(FileExists("843~~568.$$$"));
    }
  }
}

// With the error stop on, a failure ends the program as the builds in turn
// end it: after the builds before it are complete, before those after it.
TEST_F(SeveralTest, WithTheErrorStopOnTheBuildsBeforeTheFailureAreComplete) {
  const KeyMaker short_at_500 = [] {
    return RecNo() == 500 ? std::string("SHORT") : PadRight(row.name.str(), 8);
  };
  struct Case {
    const char* what;
    KeyMaker second;
    std::string spec;
    const char* message;
  } cases[] = {
      {"a check", CodeKey(), "  ", "Index filename not specified"},
      {"a key", short_at_500, "B", "Incorrect key length"},
  };
  MakeTable(Unique(20000));
  Index_On(NameKey(), "REF");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("A.IND");
    EXPECT_EXIT(
        {
          SetErrorStop(true);
          Index_On_Several({{NameKey(), "A"}, {c.second, c.spec}, {CodeKey(), "C"}});
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), c.message);
    EXPECT_TRUE(Bytes("A.IND") == Bytes("REF.IND"));
    EXPECT_FALSE(FileExists("C.IND"));
  }
}

// A worker's own failure (its temporary file cannot be made) is kept and
// reported after the join as the failing build's; the build before it is
// complete and the one after it is not made.
TEST_F(SeveralTest, AWorkersFailureIsReportedAfterTheJoin) {
  MakeTable(Unique(20000));
  const ShortBudget budget(60000);
  ASSERT_EQ(mkdir("843~~568.$$$", 0755), 0);
  bool together = false;
  ind::BuildOptions options;
  options.together = &together;
  ind::IndexOnSeveral({{NameKey(), "A"}, {CodeKey(), "B"}, {NameKey(), "C"}}, {}, options);
  EXPECT_TRUE(together);
  EXPECT_EQ(ErrorMessage(), "Failure sorting keys. [Index_On]");
  EXPECT_NE(ErrorCode(), 0);
  EXPECT_EQ(ReadInd("A.IND").problem, "");
  EXPECT_EQ(ReadInd("A.IND").nodes.size(), 20000u);
  EXPECT_FALSE(FileExists("C.IND"));
  EXPECT_FALSE(FileExists("843~~567.$$$"));
  EXPECT_FALSE(FileExists("843~~569.$$$"));
}

// On a thread that captures its failures, Fail neither records nor halts,
// even with the error stop on; the capture keeps the last failure.
TEST(FailureCaptureTest, KeepsTheThreadsFailures) {
  ClearError();
  SetErrorStop(true);
  Error kept;
  bool failed = false;
  std::thread([&] {
    FailureCapture capture;
    EXPECT_FALSE(Fail(5, "first"));
    EXPECT_FALSE(Fail(101, "second"));
    failed = capture.failed();
    kept = capture.last();
  }).join();
  SetErrorStop(false);
  EXPECT_TRUE(failed);
  EXPECT_EQ(kept.code, 101);
  EXPECT_EQ(kept.message, "second");
  EXPECT_EQ(ErrorCode(), 0);
}

}  // namespace
}  // namespace dwx::test
