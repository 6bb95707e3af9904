// dwxcheck --repair: every damaged or missing index is built afresh, with
// the bytes of a fresh build, and the check is then clean; tables are never
// changed, a damaged one is reported and left as it is; a repair that fails
// leaves the old index and no temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "dwxcheck/support/check_support.h"
#include "dwxexport/support/export_support.h"
#include "test_support/temp_dir.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

// The tables (and the memo file) of a database with their bytes.
std::map<std::string, std::string> Tables(const fs::path& db) {
  std::map<std::string, std::string> tables;
  for (const auto& [name, bytes] : test::FilesOf(db)) {
    const std::string ext = fs::path(name).extension().string();
    if (ext == ".DBF" || ext == ".DBN" || ext == ".DBT" || ext == ".DWX") tables[name] = bytes;
  }
  return tables;
}

std::set<std::string> Names(const fs::path& db) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(db)) names.insert(e.path().filename().string());
  return names;
}

TEST(DwxCheckRepair, DamagedIndexesAreBuiltAfreshAndTheCheckIsThenClean) {
  test::TempDir dir;
  const fs::path db = dir.path() / "DB";
  test::CopySampleDatabase(db);
  const auto names = Names(db);
  test::SwapNodeKeys(db / "FAMILY_C.IND", 2, 3);
  test::SwapNodeRecords(db / "MEM_C.IND", 2, 3);
  test::PatchFile(db / "ORGS.IND", 0, "XX");
  fs::remove(db / "DATE_M.IND");
  test::PlantField(db / "MEMBERS.DBF", 5, "LASTNAME", "Zzyzx");  // MEM_A.IND now stale
  const auto tables = Tables(db);

  const test::CapturedRun r = test::RunCheck({"--repair", "DB"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::map<std::string, std::string> rebuilt = {{"FAMILY_C.IND", "FAMILY.DBF"},
                                                      {"MEM_C.IND", "MEMBERS.DBF"},
                                                      {"MEM_A.IND", "MEMBERS.DBF"},
                                                      {"ORGS.IND", "ORGS.DBF"},
                                                      {"DATE_M.IND", "DATEDATA.DBF"}};
  for (const auto& [index, table] : rebuilt) {
    EXPECT_NE(r.out.find(index + ": rebuilt\n"), std::string::npos) << index << "\n" << r.out;
    EXPECT_EQ(test::ReadFileBytes((db / index).string()), test::FreshBuild(db, table, index))
        << index;
  }
  EXPECT_NE(r.out.find("; 5 indexes rebuilt, nothing left to mend\n"), std::string::npos) << r.out;
  EXPECT_EQ(Tables(db), tables);
  EXPECT_EQ(Names(db), names);  // DATE_M.IND is back; no temporary file is left

  const test::CapturedRun again = test::RunCheck({"DB"}, dir.path());
  EXPECT_EQ(again.code, 0) << again.out;
  EXPECT_EQ(again.out, "dwxcheck: 17 tables and 38 indexes checked: no findings\n");
}

TEST(DwxCheckRepair, TablesAreReportedAndLeftAsTheyAre) {
  test::TempDir dir;
  const fs::path db = dir.path() / "DB";
  test::CopySampleDatabase(db);
  // PLEDGES is cut short: it and its (damaged) index stay as they are.
  fs::resize_file(db / "PLEDGES.DBF", fs::file_size(db / "PLEDGES.DBF") - 30);
  test::PatchFile(db / "PLEDGE_C.IND", 0, "XX");
  // A member of no family: the table stays, the index that follows it is rebuilt.
  test::PlantField(db / "MEMBERS.DBF", 3, "FAMILYKEY", "  99999");
  const auto before = test::FilesOf(db);

  const test::CapturedRun r = test::RunCheck({"--repair", "DB"}, dir.path());
  EXPECT_EQ(r.code, 1) << r.out;
  for (const char* line :
       {"PLEDGES.DBF: the header counts 19 records; the file holds 18: it was cut short\n",
        "MEMBERS.DBF: FAMILYKEY 99999 names no FAMILY row (record 3)\n", "MEM_F.IND: rebuilt\n",
        "What is left to do (dwxcheck never changes a table):\n",
        "  MEMBERS.DBF: correct the records named above in the main program, or restore the "
        "table from a copy\n",
        "  PLEDGES.DBF: restore it from a copy\n", "; 1 index rebuilt, 2 findings left\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  auto after = test::FilesOf(db);
  EXPECT_NE(after["MEM_F.IND"], before.at("MEM_F.IND"));
  after["MEM_F.IND"] = before.at("MEM_F.IND");
  EXPECT_EQ(after, before);  // every other file byte for byte
}

TEST(DwxCheckRepair, ARepairThatFailsLeavesTheOldIndexAndNoTemporaryFile) {
  struct Case {
    const char* fault;
    const char* line;
  };
  for (const Case& c :
       {Case{"rename:1:EIO",
             "MEM_C.IND: could not be rebuilt: cannot be renamed from "
             "DWXCHECK.$$$: Input/output error\n"},
        Case{"sync:1:EIO", "MEM_C.IND: could not be rebuilt: cannot be made durable: "}}) {
    test::TempDir dir;
    test::CopySampleDatabase(dir.path());
    test::SwapNodeRecords(dir.path() / "MEM_C.IND", 2, 3);
    const auto before = test::FilesOf(dir.path());
    const test::CapturedRun r = test::RunCheck({"--repair"}, dir.path(), {{"DWX_FAULT", c.fault}});
    EXPECT_EQ(r.code, 1) << c.fault << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << c.fault << "\n" << r.out;
    EXPECT_NE(r.out.find("  MEM_C.IND: could not be built afresh"), std::string::npos) << r.out;
    EXPECT_EQ(test::FilesOf(dir.path()), before) << c.fault;
  }
}

}  // namespace
}  // namespace dwx
