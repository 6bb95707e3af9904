// dwxexport on a converted database with odd values planted in it: every
// live row of every table, and the decoded sets bit for bit, read back from
// the SQLite database with Python's sqlite3 and from the CSV files with its
// csv module (check_export.py renders each stored value by itself); code
// page 437 letters arrive as their UTF-8; the database is never changed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "dwxexport/support/export_support.h"
#include "test_support/temp_dir.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

std::string Set(std::initializer_list<int> elements) {
  std::string bytes(32, '\0');
  for (int n : elements) bytes[n / 8] = static_cast<char>(bytes[n / 8] | 1 << (n % 8));
  return bytes;
}

class ExportOfConvertedSample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    const fs::path db = dir_->path() / "DB";
    test::CopySampleDatabase(db);
    const fs::path members = db / "MEMBERS.DBF";
    test::PlantField(members, 1, "LASTNAME", "M\x81ller \x84\x82\xe1 \xc9\xcd\xbb");
    test::PlantField(members, 1, "NICKNAME", "A \"B\", C\r\nD");
    test::MarkDeleted(members, 2);
    test::PlantField(members, 3, "VSTDATE", "19450231");  // no such day: kept as text
    test::PlantField(members, 4, "VSTDATE", "1945  03");
    test::PlantField(members, 5, "VSTDATE", "20240229");
    test::PlantField(members, 3, "ENVELOPE", "******");  // the overflow mark: kept as text
    test::PlantField(members, 4, "ENVELOPE", "    -7");
    test::PlantField(members, 5, "ENVELOPE", "");
    test::PlantField(members, 3, "SHUTIN", "?");
    test::PlantField(members, 4, "SHUTIN", "y");
    test::PlantField(members, 5, "SHUTIN", "X");
    // Numbers no pool row has, a free row (100), second marks, and the
    // bytes 13 and 26 that some readers take for line and file ends.
    test::PlantField(members, 6, "ORGS", Set({0, 1, 100, 127, 128, 254, 255, 104, 106, 107}));
    test::PlantField(members, 6, "SIGS", Set({0, 1, 2, 200, 255}));
    test::PlantField(db / "ATTEND.DBF", 1, "ATTENDANCE", Set({0, 1, 52, 53, 54, 255}));
    test::PlantField(db / "ORGS.DBF", 5, "GROUPNAME", "Ch\x94r \x8e\x99\x9a");
    test::PlantField(db / "PLEDGES.DBF", 2, "PLGAMOUNT", "");
    test::PlantField(db / "PLEDGES.DBF", 2, "PLGPAID", "     12.5");
    // Member keys: a blank one and one that is no number (those tables keep
    // RECNO's order), attendance rows out of key order, a deleted row of a
    // table read in key order.
    test::PlantField(db / "1991.DBN", 2, "MEMBERKEY", "");
    test::PlantField(db / "DATEDATA.DBF", 1, "MEMBERKEY", "  12AB");
    test::PlantField(db / "ATTEND.DBF", 2, "MEMBERKEY", "9999999");
    test::MarkDeleted(db / "1990.DBN", 3);

    before_ = new std::map<std::string, std::string>(test::FilesOf(db));
    sqlite_ = test::RunExport({"--sqlite", "out.sqlite", "DB"}, dir_->path());
    csv_ = test::RunExport({"--csv", "csv", "DB"}, dir_->path());
  }
  static void TearDownTestSuite() {
    delete before_;
    delete dir_;
  }

  // The value Python's sqlite3 and csv read for `column` of `table` row `recno`.
  static std::string FromSqlite(const std::string& sql) {
    const test::ProgramRun r = test::RunPython(
        {"-c",
         "import sqlite3, sys\n"
         "v = sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone()[0]\n"
         "sys.stdout.buffer.write(repr(v).encode() if not isinstance(v, str) else v.encode())\n",
         (dir_->path() / "out.sqlite").string(), sql});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }
  static std::string FromCsv(const std::string& table, int row, int column) {
    const test::ProgramRun r = test::RunPython(
        {"-c",
         "import csv, sys\n"
         "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
         "sys.stdout.buffer.write(rows[int(sys.argv[2])][int(sys.argv[3])].encode())\n",
         (dir_->path() / "csv" / (table + ".csv")).string(), std::to_string(row),
         std::to_string(column)});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }

  static test::TempDir* dir_;
  static std::map<std::string, std::string>* before_;
  static test::ProgramRun sqlite_, csv_;
};

test::TempDir* ExportOfConvertedSample::dir_ = nullptr;
std::map<std::string, std::string>* ExportOfConvertedSample::before_ = nullptr;
test::ProgramRun ExportOfConvertedSample::sqlite_;
test::ProgramRun ExportOfConvertedSample::csv_;

TEST_F(ExportOfConvertedSample, EveryLiveRowAndEverySetBitArrivesInBothOutputs) {
  ASSERT_EQ(sqlite_.code, 0) << sqlite_.err;
  ASSERT_EQ(csv_.code, 0) << csv_.err;
  EXPECT_EQ(sqlite_.err, "");  // no progress line when standard error is no terminal
  const test::ProgramRun check =
      test::RunPython({std::string(DWX_SOURCE_DIR) + "/tests/dwxexport/check_export.py",
                       (dir_->path() / "DB").string(), (dir_->path() / "out.sqlite").string(),
                       (dir_->path() / "csv").string()});
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("20 tables"), std::string::npos) << check.out;
}

TEST_F(ExportOfConvertedSample, ReadsTheDatabaseAndLeavesNothingButItsOutput) {
  EXPECT_EQ(test::FilesOf(dir_->path() / "DB"), *before_);
  std::set<std::string> here;
  for (const auto& e : fs::directory_iterator(dir_->path())) here.insert(e.path().filename());
  EXPECT_EQ(here, (std::set<std::string>{"DB", "out.sqlite", "csv"}));
  for (const auto& e : fs::directory_iterator(dir_->path() / "csv"))
    EXPECT_EQ(e.path().extension(), ".csv") << e.path();
}

TEST_F(ExportOfConvertedSample, CodePage437LettersArriveAsUtf8) {
  EXPECT_EQ(FromSqlite("SELECT LASTNAME FROM MEMBERS WHERE RECNO = 1"), "Müller äéß ╔═╗");
  EXPECT_EQ(FromCsv("MEMBERS", 1, 5), "Müller äéß ╔═╗");
  EXPECT_EQ(FromSqlite("SELECT GROUPNAME FROM ORGS WHERE RECNO = 5"), "Chör ÄÖÜ");
  EXPECT_EQ(FromSqlite("SELECT GROUPNAME FROM ORGS WHERE RECNO = 9"), "■");
  // Commas, quotes and a line break inside a value survive the CSV quoting.
  EXPECT_EQ(FromCsv("MEMBERS", 1, 9), "A \"B\", C\r\nD");
}

TEST_F(ExportOfConvertedSample, SetElementsBecomeRowsWithNamesAndSundays) {
  EXPECT_EQ(FromSqlite("SELECT group_concat(GROUPCODE || '=' || ifnull(GROUPNAME, '-'), ';') "
                       "FROM MEMBER_ORGS WHERE MEMBERS_RECNO = 6"),
            "  0=-;  1=Church Body;100=-;104=-;106=-;107=-;127=-");
  EXPECT_EQ(FromSqlite("SELECT group_concat(GROUPCODE, ';') FROM MEMBER_CLASSFLAGS "
                       "WHERE MEMBERS_RECNO = 6"),
            "  1;127;128");
  EXPECT_EQ(FromSqlite("SELECT group_concat(SIGCODE || '=' || ifnull(SIGNAME, '-'), ';') "
                       "FROM MEMBER_SIGS WHERE MEMBERS_RECNO = 6"),
            "  0=-;  1=Scouting;  2=CHOIR  Chancel Choir;200=-;255=-");
  // The attendance year of the sample's conversion is 2026: its first Sunday
  // is 4 January, its 52nd and last 27 December.
  EXPECT_EQ(FromSqlite("SELECT group_concat(SUNDAY || '=' || ifnull(DATE, '-'), ';') "
                       "FROM ATTEND_SUNDAYS WHERE ATTEND_RECNO = 1"),
            "0=-;1=2026-01-04;52=2026-12-27;53=-;54=-;255=-");
  EXPECT_EQ(FromSqlite("SELECT count(*) FROM MEMBER_ORGS WHERE MEMBERS_RECNO = 2"), "0");
}

// The tables of a member's rows are stored by (MEMBERKEY, RECNO), the
// decoded rows by (MEMBERKEY, code or Sunday, owner's record), where every
// row has a numeric member key; the others, and those with a key that is
// blank or no number, by RECNO with an index on MEMBERKEY. Either way
// MEMBERKEY is searched, not scanned, and the library's checks pass.
TEST_F(ExportOfConvertedSample, MemberRowsAreStoredByMemberKeyWhereEveryRowHasOne) {
  struct Case {
    const char* table;
    const char* stored_by;  // the end of its CREATE TABLE
    const char* search;     // how a look-up by MEMBERKEY goes
  };
  const Case cases[] = {
      {"1990", "PRIMARY KEY (\"MEMBERKEY\", \"RECNO\")) WITHOUT ROWID", "PRIMARY KEY"},
      {"1991", "\"DATE\" TEXT)", "INDEX 1991_MEMBERKEY"},
      {"DATEDATA", "\"DATE\" TEXT)", "INDEX DATEDATA_MEMBERKEY"},
      {"PLEDGES", "PRIMARY KEY (\"MEMBERKEY\", \"RECNO\")) WITHOUT ROWID", "PRIMARY KEY"},
      {"MEMBERS", "\"SIGS\" BLOB)", "INDEX MEMBERS_MEMBERKEY"},
      {"ATTEND", "\"ATTENDANCE\" BLOB)", "INDEX ATTEND_MEMBERKEY"},
      {"MEMBER_ORGS",
       "PRIMARY KEY (\"MEMBERKEY\", \"GROUPCODE\", \"MEMBERS_RECNO\")) WITHOUT ROWID",
       "PRIMARY KEY"},
      {"MEMBER_SIGS", "PRIMARY KEY (\"MEMBERKEY\", \"SIGCODE\", \"MEMBERS_RECNO\")) WITHOUT ROWID",
       "PRIMARY KEY"},
      {"ATTEND_SUNDAYS",
       "PRIMARY KEY (\"MEMBERKEY\", \"GROUPCODE\", \"SUNDAY\", \"ATTEND_RECNO\")) WITHOUT ROWID",
       "PRIMARY KEY"},
  };
  for (const Case& c : cases) {
    const std::string sql =
        FromSqlite("SELECT sql FROM sqlite_master WHERE name = '" + std::string(c.table) + "'");
    EXPECT_TRUE(
        sql.size() >= std::strlen(c.stored_by) &&
        sql.compare(sql.size() - std::strlen(c.stored_by), std::string::npos, c.stored_by) == 0)
        << sql;
    EXPECT_NE(sql.find("\"RECNO\" INTEGER PRIMARY KEY") == std::string::npos,
              std::string(c.stored_by).find("WITHOUT ROWID") == std::string::npos)
        << sql;
    const test::ProgramRun plan = test::RunPython(
        {"-c",
         "import sqlite3, sys\n"
         "for r in sqlite3.connect(sys.argv[1]).execute('EXPLAIN QUERY PLAN SELECT * FROM \"%s\" "
         "WHERE MEMBERKEY = 5' % sys.argv[2]): print(r[3])\n",
         (dir_->path() / "out.sqlite").string(), c.table});
    EXPECT_EQ(plan.out.find(std::string("SEARCH ") + c.table + " USING " + c.search), 0u)
        << plan.out << plan.err;
  }
  // The library's own checks find the database sound.
  EXPECT_EQ(FromSqlite("PRAGMA quick_check"), "ok");
  EXPECT_EQ(FromSqlite("PRAGMA integrity_check"), "ok");
  // No index repeats the order a table is stored in.
  EXPECT_EQ(FromSqlite("SELECT count(*) FROM sqlite_master WHERE name IN "
                       "('1990_MEMBERKEY', 'MEMBER_ORGS_MEMBERKEY', 'ATTEND_SUNDAYS_MEMBERKEY')"),
            "0");
}

}  // namespace
}  // namespace dwx
