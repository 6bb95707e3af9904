// The summary a completed conversion prints: each stage's old records read,
// converted and left behind, and the rows it wrote per table, agree with the
// old and new tables on the disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "convert/support/convert_run.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;
using test::ConvertTree;

struct TableCount {
  long records = 0;
  long deleted = 0;
};

// The header's record count and the rows marked deleted, read from the bytes.
TableCount CountRecords(const fs::path& table) {
  const std::string b = test::ReadText(table);
  auto u16 = [&](int at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
  };
  TableCount c;
  c.records = static_cast<long>(static_cast<uint8_t>(b[4]) | static_cast<uint8_t>(b[5]) << 8 |
                                static_cast<uint8_t>(b[6]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(b[7])) << 24);
  const int header = u16(8), row = u16(10);
  for (long r = 0; r < c.records; ++r)
    if (b[header + r * row] == '*') ++c.deleted;
  return c;
}

long Number(std::string text) {
  std::string digits;
  for (char ch : text)
    if (ch != ',') digits += ch;
  return std::stol(digits);
}

struct StageLine {
  long read = 0, converted = 0, left = 0;
  std::map<std::string, long> rows;
};

// The stage lines and their tables' lines, by stage name.
std::map<std::string, StageLine> ParseSummary(const std::string& out) {
  std::map<std::string, StageLine> stages;
  std::istringstream in(out.substr(out.find("Conversion summary")));
  std::string line;
  StageLine* current = nullptr;
  while (std::getline(in, line) && line.rfind("total", 0) != 0) {
    if (line.size() < 35 || line.rfind("stage / new table", 0) == 0) continue;
    std::istringstream f(line.substr(34));
    if (line[0] != ' ') {
      current = &stages[line.substr(0, line.find_last_not_of(' ', 33) + 1)];
      std::string read, converted, left;
      f >> read >> converted >> left;
      *current = {Number(read), Number(converted), Number(left), {}};
    } else if (current != nullptr && line.find("rows written") != std::string::npos) {
      std::string rows;
      f >> rows;
      const std::string table = line.substr(2, line.find(' ', 2) - 2);
      current->rows[table] = Number(rows);
    }
  }
  return stages;
}

TEST(RunSummary, CountsAgreeWithTheTables) {
  ConvertTree tree;
  // Pledges of members that do not exist are logged and left behind.
  tree.MakeOldData({"--members", "120", "--seed", "5", "--years", "1990,1991"});
  // Y answers each any-key box (codes of unknown categories); the viewer
  // ignores the rest.
  const test::RunResult r = tree.Run("c:\\old<Enter>YYYYYYYYYYYYYYYYYYYY<Esc>N");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  ASSERT_NE(r.stdout_text.find("Conversion summary"), std::string::npos) << r.stdout_text;
  const std::map<std::string, StageLine> s = ParseSummary(r.stdout_text);

  const struct {
    const char* stage;
    const char* old_table;
  } olds[] = {{"Codes", "CODES.DBF"},
              {"Church status", "STATUS.DBF"},
              {"Membership", "MEMBRSHP.DBF"},
              {"Pledges", "PLEDGE.DBF"}};
  for (const auto& o : olds) {
    ASSERT_TRUE(s.count(o.stage)) << o.stage << "\n" << r.stdout_text;
    const TableCount c = CountRecords(tree.old_dir() / o.old_table);
    const StageLine& line = s.at(o.stage);
    EXPECT_EQ(line.read, c.records - c.deleted) << o.stage;
    EXPECT_EQ(line.read, line.converted + line.left) << o.stage;
  }
  const TableCount stw = CountRecords(tree.old_dir() / "1990.DBG");
  const TableCount stw2 = CountRecords(tree.old_dir() / "1991.DBG");
  EXPECT_EQ(s.at("Stewardship").read, stw.records - stw.deleted + stw2.records - stw2.deleted);

  // Rows written, for the tables a fresh database creates empty: as many as
  // each holds now.
  const struct {
    const char* stage;
    const char* table;
  } news[] = {{"Membership", "FAMILY.DBF"},   {"Membership", "MEMBERS.DBF"},
              {"Membership", "DATEDATA.DBF"}, {"Membership", "ATTEND.DBF"},
              {"Stewardship", "1990.DBN"},    {"Stewardship", "1991.DBN"}};
  for (const auto& n : news) {
    const auto& rows = s.at(n.stage).rows;
    ASSERT_TRUE(rows.count(n.table)) << n.stage << " " << n.table << "\n" << r.stdout_text;
    EXPECT_EQ(rows.at(n.table), CountRecords(tree.new_dir() / n.table).records) << n.table;
  }
  // One new row per converted old record where the stage appends one.
  EXPECT_EQ(s.at("Pledges").converted, s.at("Pledges").rows.at("PLEDGES.DBF"));
  EXPECT_EQ(s.at("Church status").converted, s.at("Church status").rows.at("CH_STAT.DBF"));
  EXPECT_GT(s.at("Pledges").left, 0) << "the data should hold pledges of unknown members";
  EXPECT_EQ(s.at("Membership").converted, CountRecords(tree.new_dir() / "MEMBERS.DBF").records);
  EXPECT_NE(r.stdout_text.find("The problems are listed in C:\\DWXO20\\PROBLEMS.TXT"),
            std::string::npos)
      << r.stdout_text;
}

// A run that stops before its end prints no summary.
TEST(RunSummary, NoneWhenTheRunStops) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "5", "--clean"});
  fs::remove(tree.old_dir() / "CODES.DBF");
  const test::RunResult r = tree.Run("c:\\old<Enter> <Enter> <Enter> ");
  EXPECT_EQ(r.stdout_text.find("Conversion summary"), std::string::npos) << r.stdout_text;
}

}  // namespace
}  // namespace dwx
