// A whole conversion with a generous memory budget, where the pledges and
// the transactions have their member keys looked up in batches (each
// stewardship file's in one), with a budget that holds batches of a few
// thousand transactions (two a file), and with a budget too small for a
// batch, where each key is looked up on its own: the same files,
// PROBLEMS.TXT among them, the same screens and the same output but for the
// seconds the summary shows.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "convert/support/convert_run.h"

namespace dwx {
namespace {

using test::ConvertTree;

// Each line's closing number of seconds ("12.34") as "s".
std::string WithoutSeconds(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    std::size_t digits = stop;
    while (digits > start && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
    if (stop - digits == 2 && digits > start + 1 && text[digits - 1] == '.') {
      std::size_t whole = digits - 1;
      while (whole > start && std::isdigit(static_cast<unsigned char>(text[whole - 1]))) --whole;
      if (whole < digits - 1) {
        out.append(text, start, whole - start).append("s");
        start = stop;
      }
    }
    out.append(text, start, end + 1 - start);
    start = end + 1;
  }
  return out;
}

struct Outcome {
  test::Snapshot files;
  std::vector<std::string> screens;
  std::string output;
};

Outcome Convert(const char* memory) {
  ConvertTree tree;
  // Members of about a thousand families, 6,000 transactions a year,
  // deleted records, and pledges and transactions of members that do not
  // exist.
  tree.MakeOldData(
      {"--members", "1000", "--seed", "11", "--years", "1990,1991", "--gifts-per-member", "6"});
  const test::RunResult r =
      tree.Run("c:\\old<Enter>YYYYYYYYYYYYYYYYYYYY<Esc>N", {{"DWX_MEMORY", memory}});
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  Outcome out{test::TakeSnapshot(tree.new_dir()), {}, WithoutSeconds(r.stdout_text)};
  for (const test::Screen& s : r.screens) {
    std::string text;
    for (const std::string& row : s.rows) text += row + "\n";
    out.screens.push_back(WithoutSeconds(text));
  }
  return out;
}

TEST(MemberKeyBatchesRun, SameFilesScreensAndOutputWithOrWithoutBatches) {
  const Outcome one_by_one = Convert("200000");
  ASSERT_TRUE(one_by_one.files.count("PROBLEMS.TXT"));
  const std::string& problems = one_by_one.files.at("PROBLEMS.TXT");
  EXPECT_NE(problems.find("In the Pledge database:"), std::string::npos);
  EXPECT_NE(problems.find("In the Stewardship database named: 1991.DBN"), std::string::npos);
  for (const char* memory : {"268435456", "1000000"}) {
    SCOPED_TRACE(std::string("DWX_MEMORY=") + memory);
    const Outcome batches = Convert(memory);
    EXPECT_EQ(batches.files.size(), one_by_one.files.size());
    for (const auto& [name, bytes] : batches.files) {
      const auto other = one_by_one.files.find(name);
      ASSERT_NE(other, one_by_one.files.end()) << name;
      EXPECT_TRUE(other->second == bytes) << name << " differs";
    }
    EXPECT_EQ(batches.screens, one_by_one.screens);
    EXPECT_EQ(batches.output, one_by_one.output);
  }
}

}  // namespace
}  // namespace dwx
