// dwxexport when it cannot do its work: no database, a damaged table or
// memo file, an output that cannot be written. Each gets one message on
// standard error naming the file and exit code 2; the database stays as it
// was, and no output, complete-looking or temporary, is left behind (an
// earlier export under the target's name is kept as it was).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dwxexport/support/export_support.h"
#include "test_support/temp_dir.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

// Drops bytes from the end of the file. The count must not exceed the file's size, because the
// subtraction is unsigned and would wrap to a huge length.
void Cut(const fs::path& file, std::uintmax_t bytes) {
  fs::resize_file(file, fs::file_size(file) - bytes);
}

TEST(ExportErrors, DamagedTablesStopTheExportAndNameTheFile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& db)> damage;
    // Searched for anywhere in the message, so a case may give just the file and the start of the
    // complaint.
    const char* named;
  };
  // Each edit breaks one file of an otherwise whole database. Cutting 400 bytes from MEMBERS.DBF
  // leaves the header's count at 40 but only 38 complete rows; cutting all but 20 bytes of
  // FAMILY.DBF leaves not even a full header.
  const std::vector<Case> cases = {
      {"table cut short", [](const fs::path& db) { Cut(db / "MEMBERS.DBF", 400); },
       "MEMBERS.DBF: damaged table: the header counts 40 records, the file holds 38"},
      {"header cut",
       [](const fs::path& db) { Cut(db / "FAMILY.DBF", fs::file_size(db / "FAMILY.DBF") - 20); },
       "FAMILY.DBF: damaged table"},
      {"fields of another table",
       [](const fs::path& db) {
         // The copy is an intact table, so sizes and counts agree and only the comparison of field
         // definitions can reject it.
         fs::copy_file(db / "DATES.DBF", db / "FUNDS.DBF", fs::copy_options::overwrite_existing);
       },
       "FUNDS.DBF: field 1 is DATECODE C3 where the table has CODE C10"},
      {"memo outside its file",
       [](const fs::path& db) {
         // The table stays well formed and only the memo reference changes, yet the message must
         // name the memo file, where the reference leads nowhere.
         test::PlantField(db / "CONFIG.DBF", 1, "SCRIPTREC", "       999");
       },
       "CONFIG.DBT: damaged memo file: record 1 of"},
      {"memo file missing", [](const fs::path& db) { fs::remove(db / "CONFIG.DBT"); },
       "CONFIG.DBT: cannot be read"},
      {"stewardship table cut", [](const fs::path& db) { Cut(db / "1991.DBN", 100); },
       "1991.DBN: damaged table"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const fs::path db = dir.path() / "DB";
    test::CopySampleDatabase(db);
    c.damage(db);
    // Taken after the damage, so the later comparison shows what the export changed and not what
    // the test did.
    const auto before = test::FilesOf(db);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program starts.
    std::ofstream(dir.path() / "old.sqlite") << "an earlier export";
    // Both runs share one directory, and the checks after the loop cover what either of them left.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--sqlite", "old.sqlite", "DB"}, {"--csv", "csv", "DB"}}) {
      const test::ProgramRun r = test::RunExport(args, dir.path());
      EXPECT_EQ(r.code, 2) << c.what << " " << args[0];
      EXPECT_EQ(r.err.rfind("dwxexport: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.named), std::string::npos) << c.what << ": " << r.err;
      // Exactly one newline means one message line, without the usage that a bad command line
      // gets.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(test::FilesOf(db), before) << c.what;
    // The whole listing is compared, so a csv directory or a temporary file left behind fails the
    // test just as a changed old.sqlite does.
    EXPECT_EQ(test::FilesOf(dir.path()),
              (std::map<std::string, std::string>{{"DB", "(directory)"},
                                                  {"old.sqlite", "an earlier export"}}))
        << c.what;
  }
}

TEST(ExportErrors, NoDatabaseOrNoPlaceForTheOutput) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "empty");
  test::CopySampleDatabase(dir.path() / "DB");
  std::ofstream(dir.path() / "plain") << "a file";
  // Kept because one case below names this very table as its output file, where a late check would
  // already have overwritten it.
  const auto members = test::FilesOf(dir.path() / "DB").at("MEMBERS.DBF");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The first three cases fail on the database directory, the others on the output. All run in one
  // directory, so none may leave anything that alters the next.
  const std::vector<Case> cases = {
      {{"--sqlite", "x.sqlite", "empty"}, "dwxexport: empty: no database here"},
      {{"--sqlite", "x.sqlite", "nowhere"}, "dwxexport: nowhere: no such directory"},
      {{"--sqlite", "x.sqlite", "plain"}, "dwxexport: plain: not a directory"},
      {{"--sqlite", "empty", "DB"}, "dwxexport: empty: is a directory"},
      {{"--sqlite", "nowhere/x.sqlite", "DB"}, "dwxexport: nowhere/x.sqlite: cannot be written"},
      {{"--csv", "plain", "DB"}, "dwxexport: plain: not a directory"},
      {{"--csv", "nowhere/csv", "DB"}, "dwxexport: nowhere/csv: cannot be made"},
      {{"--sqlite", "DB/MEMBERS.DBF", "DB"},
       "dwxexport: DB/MEMBERS.DBF: is a table of the database"},
  };
  for (const Case& c : cases) {
    const test::ProgramRun r = test::RunExport(c.args, dir.path());
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
  EXPECT_EQ(test::FilesOf(dir.path() / "DB").at("MEMBERS.DBF"), members);
  // A fourth entry would be an x.sqlite, a nowhere directory or a temporary file left by one of
  // the runs.
  EXPECT_EQ(test::FilesOf(dir.path()).size(), 3u);  // DB, empty, plain
  EXPECT_TRUE(test::FilesOf(dir.path() / "empty").empty());
}

TEST(ExportErrors, AFullDiskLeavesNoOutputAndKeepsTheEarlierOne) {
  test::TempDir dir;
  test::CopySampleDatabase(dir.path() / "DB");
  std::ofstream(dir.path() / "old.sqlite") << "an earlier export";
  fs::create_directory(dir.path() / "csv");
  std::ofstream(dir.path() / "csv" / "MEMBERS.csv") << "an earlier export";
  // Counted in bytes and applied to each file by itself, so it is no limit on the output as a
  // whole.
  constexpr long kFileLimit = 8192;  // smaller than the sample's SQLite file and largest CSV
  // The SQLite run reports the library's own I/O error, while the CSV run reports the system's
  // text for EFBIG.
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"--sqlite", "old.sqlite", "DB"},
       "dwxexport: old.sqlite: cannot be written (disk I/O error"},
      {{"--csv", "csv", "DB"}, "write error (File too large)"}};
  for (const auto& [args, message] : runs) {
    const test::ProgramRun r = test::RunExport(args, dir.path(), kFileLimit);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_EQ(r.err.rfind("dwxexport: ", 0), 0u) << r.err;
    // Searched for anywhere, because the CSV message names a file before this part and the test
    // does not fix which.
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  // CSV files that fit under the limit must be gone too: a failed export may not leave some tables
  // new beside an old MEMBERS.csv.
  EXPECT_EQ(test::FilesOf(dir.path() / "csv"),
            (std::map<std::string, std::string>{{"MEMBERS.csv", "an earlier export"}}));
  EXPECT_EQ(test::FilesOf(dir.path()).at("old.sqlite"), "an earlier export");
  EXPECT_EQ(test::FilesOf(dir.path()).size(), 3u);  // DB, csv, old.sqlite
}

}  // namespace
}  // namespace dwx
