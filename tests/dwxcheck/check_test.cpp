// dwxcheck on a database converted from the bundled sample: the fresh
// conversion checks clean; each fault planted in a copy of its own is found
// and named, FILE: what is wrong (record n), and the database is only read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dwxcheck/support/check_support.h"
#include "dwxexport/support/export_support.h"
#include "test_support/temp_dir.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

// Packs set elements into the 32 bytes of a set field: element n is bit n % 8, counted from the
// lowest, of byte n / 8. Set({1, 100, 128}) gives 0x02 in byte 0, 0x10 in byte 12 (100 = 12 * 8 +
// 4) and 0x01 in byte 16. Elements must lie in 0 to 255, as 32 bytes hold 256 bits.
std::string Set(std::initializer_list<int> elements) {
  std::string bytes(32, '\0');
  // The OR keeps the elements already set in the same byte, so neither order nor duplicates
  // matter.
  for (int n : elements) bytes[n / 8] = static_cast<char>(bytes[n / 8] | 1 << (n % 8));
  return bytes;
}

// Newlines at the end are passed over first, so "a\nb\n" gives "b". With a single line, start is
// npos and the unsigned end - start wraps round to end + 1, which is just the length wanted. An
// empty text gives an empty string.
std::string LastLine(const std::string& out) {
  const std::size_t end = out.find_last_not_of('\n');
  const std::size_t start = out.rfind('\n', end);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

TEST(DwxCheck, AFreshConversionChecksCleanAndIsOnlyRead) {
  test::TempDir dir;
  test::CopySampleDatabase(dir.path() / "DB");
  // Taken after the copy and before the run, so that a byte changed or a file added or removed by
  // the check shows in the comparison below.
  const auto before = test::FilesOf(dir.path() / "DB");
  const test::CapturedRun r = test::RunCheck({"DB"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "dwxcheck: 17 tables and 38 indexes checked: no findings\n");
  EXPECT_EQ(r.err, "");  // no progress bar when standard error is no terminal
  EXPECT_EQ(test::FilesOf(dir.path() / "DB"), before);
  // The current directory is the default.
  EXPECT_EQ(test::RunCheck({}, dir.path() / "DB").out, r.out);
}

// One way to damage a database: plant changes files under db, and the test then looks for lines in
// what the check prints. Each entry is matched as a part of the output, so it may stop short of a
// line's end, or hold \n and thus pin down that two findings stand next to each other.
struct Fault {
  const char* name;
  std::function<void(const fs::path& db)> plant;
  std::vector<std::string> lines;  // expected among the findings, in this order
};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<Fault>& Faults() {
  static const std::vector<Fault> faults = {
      {"two keys swapped between index nodes",
       [](const fs::path& db) { test::SwapNodeKeys(db / "FAMILY_C.IND", 2, 3); },
       {"FAMILY_C.IND: The key of node 2 is not smaller than that of a node it lies left of"}},
      {"two records swapped between index nodes",
       [](const fs::path& db) { test::SwapNodeRecords(db / "MEM_C.IND", 2, 3); },
       {"MEM_C.IND: holds the key \"     30\" (node 3) where the record's key is \"     10\" "
        "(record 10)",
        "MEM_C.IND: holds the key \"     10\" (node 2) where the record's key is \"     30\" "
        "(record 30)"}},
      {"a record's key changed behind its index",
       [](const fs::path& db) { test::PlantField(db / "MEMBERS.DBF", 5, "LASTNAME", "Zzyzx"); },
       {"MEM_A.IND: holds the key \"ANDERSON            SUSAN                          5\" "
        "(node 4) where the record's key is \"ZZYZX               SUSAN                          "
        "5\" (record 5)"}},
      {"an index header without its version mark",
       [](const fs::path& db) { test::PatchFile(db / "ORGS.IND", 0, "XX"); },
       {"ORGS.IND: The file does not begin with the version mark of an index"}},
      // The keys of an unsound tree are not compared: only the tree's faults are named.
      {"an index header with an impossible key length",
       [](const fs::path& db) { test::PatchFile(db / "MEM_C.IND", 10, "\xff"); },
       {"MEM_C.IND: The header gives the key length 255, outside 1 to 100\n\n",
        "checked: 1 finding in 1 file"}},
      {"an index cut short in its last node",
       [](const fs::path& db) {
         // Five bytes are less than one node, so only node 40 becomes incomplete and node 39 is
         // the last whole one. That single cut gives three findings: the link to the lost node,
         // the header's last record, and the record the node held.
         fs::resize_file(db / "MEM_C.IND", fs::file_size(db / "MEM_C.IND") - 5);
       },
       {"MEM_C.IND: Node 38's right link names node 40; the file ends at node 39\n"
        "MEM_C.IND: The header names record 40 as the last in key order, not record 39 "
        "(record 40)\n"
        "MEM_C.IND: Record 40 is held by no node (record 40)\n\n",
        "checked: 3 findings in 1 file"}},
      {"an index deleted",
       [](const fs::path& db) { fs::remove(db / "DATE_M.IND"); },
       {"DATE_M.IND: missing"}},
      {"a table truncated",
       [](const fs::path& db) {
         // The cut reaches into record 19 but leaves the 18 before it whole. The second expected
         // line matters as much as the first: a table with a wrong record count must not be read
         // for its rows.
         fs::resize_file(db / "PLEDGES.DBF", fs::file_size(db / "PLEDGES.DBF") - 30);
       },
       {"PLEDGES.DBF: the header counts 19 records; the file holds 18: it was cut short",
        "PLEDGES.DBF: not read further: its rows, indexes and links are not checked"}},
      {"a table without its end-of-file mark",
       [](const fs::path& db) {
         // Only the mark itself, the last byte, goes; the records stay whole, so this must not be
         // taken for a truncated table.
         fs::resize_file(db / "FUNDS.DBF", fs::file_size(db / "FUNDS.DBF") - 1);
       },
       {"FUNDS.DBF: no end-of-file mark (the byte 26) after the last record"}},
      {"a field that is not the table's",
       [](const fs::path& db) { test::PatchFile(db / "SHEPHERD.DBF", 32 + 32 + 16, "\x08"); },
       {"SHEPHERD.DBF: field 2 is MEMBERKEY N8.0 where the table has MEMBERKEY N7.0"}},
      {"a date that is not a date",
       [](const fs::path& db) { test::PlantField(db / "MEMBERS.DBF", 3, "VSTDATE", "19450231"); },
       {"MEMBERS.DBF: VSTDATE \"19450231\" is not a date (record 3)"}},
      {"a memo pointer outside the memo file",
       [](const fs::path& db) {
         test::PlantField(db / "CONFIG.DBF", 1, "SCRIPTREC", "        99");
       },
       {"CONFIG.DBF: SCRIPTREC points to memo block 99, outside CONFIG.DBT (blocks 1 to 1) "
        "(record 1)"}},
      {"a member whose family does not exist",
       [](const fs::path& db) { test::PlantField(db / "MEMBERS.DBF", 3, "FAMILYKEY", "  99999"); },
       {"MEMBERS.DBF: FAMILYKEY 99999 names no FAMILY row (record 3)", "MEM_F.IND: holds the key"}},
      {"a transaction of a member who does not exist",
       [](const fs::path& db) { test::PlantField(db / "1990.DBN", 1, "MEMBERKEY", "8888888"); },
       {"1990.DBN: MEMBERKEY 8888888 names no MEMBERS row (record 1)"}},
      {"a member key given twice",
       [](const fs::path& db) { test::PlantField(db / "MEMBERS.DBF", 4, "MEMBERKEY", "     33"); },
       {"MEMBERS.DBF: MEMBERKEY 33 is also the key of record 4 (record 33)"}},
      {"set elements naming free pool rows",
       [](const fs::path& db) {
         // Only the lines listed are looked for, so the test requires findings for 100 and 127 and
         // says nothing on elements 1 and 128.
         test::PlantField(db / "MEMBERS.DBF", 7, "ORGS", Set({1, 100, 128}));
         test::PlantField(db / "MEMBERS.DBF", 7, "SIGS", Set({1, 127}));
       },
       {"MEMBERS.DBF: the set ORGS names ORGS row 100, which is free (record 7)",
        "MEMBERS.DBF: the set SIGS names SIGS row 127, which is free (record 7)"}},
      {"an attendance row for a free group",
       [](const fs::path& db) { test::PlantField(db / "ATTEND.DBF", 1, "GROUPCODE", "100"); },
       {"ATTEND.DBF: GROUPCODE \"100\" names ORGS row 100, which is free (record 1)",
        "ATTEND_G.IND: holds the key", "ATTEND_M.IND: holds the key"}},
      {"a membership without its attendance row",
       [](const fs::path& db) { test::MarkDeleted(db / "ATTEND.DBF", 2); },
       {"MEMBERS.DBF: member 1 belongs to ORGS row 1 without an ATTEND row for it (record 1)",
        "  MEMBERS.DBF: run attnfix in this directory; it removes the memberships without an "
        "ATTEND row"}},
  };
  return faults;
}

TEST(DwxCheck, EachPlantedFaultIsFoundAndNamed) {
  // Each fault gets a new directory and copy, so no finding can stem from the fault before it.
  for (const Fault& f : Faults()) {
    test::TempDir dir;
    const fs::path db = dir.path() / "DB";
    test::CopySampleDatabase(db);
    f.plant(db);
    // Taken after planting: the comparison at the end is about what the check writes, not about
    // the planted damage.
    const auto before = test::FilesOf(db);
    const test::CapturedRun r = test::RunCheck({"DB"}, dir.path());
    EXPECT_EQ(r.code, 1) << f.name << "\n" << r.out << r.err;
    std::size_t at = 0;
    for (const std::string& line : f.lines) {
      const std::size_t found = r.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << f.name << ": no line " << line << " in\n" << r.out;
      // The next search starts where this match begins, not behind it, which is enough to enforce
      // the order. After a miss the position stays, so the remaining lines are still looked for
      // and reported.
      if (found != std::string::npos) at = found;
    }
    // rfind with position 0 can match only at the very start, so this tests for a prefix. The
    // counts stay at 17 and 38 even for the faults that delete an index or cut a table short.
    EXPECT_EQ(LastLine(r.out).rfind("dwxcheck: 17 tables and 38 indexes checked: ", 0), 0u)
        << f.name << r.out;
    EXPECT_EQ(test::FilesOf(db), before) << f.name;
  }
}

// The rows are checked beside the index trees and the keys on threads of
// their own: the findings still come in record order, each record's row and
// link findings before its keys', and a file's findings past the shown 100
// are still counted.
TEST(DwxCheck, FindingsOfRowsAndKeysComeInRecordOrder) {
  // The faults are spread over records 3, 4, 5, 10, 20, 30 and 31 so that row findings and key
  // findings must alternate. Output that listed one kind after the other would fail the ordered
  // search below.
  test::TempDir dir;
  test::CopySampleDatabase(dir.path());
  const fs::path members = dir.path() / "MEMBERS.DBF";
  // Changes a link and an indexed key at once: record 3 gets a row finding in MEMBERS.DBF and a
  // key finding in MEM_F.IND, which shows the order within one record.
  test::PlantField(members, 3, "FAMILYKEY", "  99999");
  test::PlantField(members, 4, "VSTDATE", "19450231");
  test::PlantField(members, 5, "LASTNAME", "Zzyzx");
  test::SwapNodeRecords(dir.path() / "MEM_C.IND", 2, 3);  // records 10 and 30
  test::PlantField(members, 20, "VSTDATE", "19450231");
  // Byte 0 is 0xfe because its lowest bit stands for element 0, which is left out. One record thus
  // yields enough findings to pass the limit on those shown.
  std::string all(32, '\xff');
  all[0] = '\xfe';  // elements 1 to 255: most of them free ORGS rows
  test::PlantField(members, 31, "ORGS", all);
  const test::CapturedRun r = test::RunCheck({}, dir.path());
  EXPECT_EQ(r.code, 1) << r.out;
  std::size_t at = 0;
  // Strings that span several lines require those findings to be adjacent. The total adds up as
  // 100 shown and 29 hidden for MEMBERS.DBF, 1 for MEM_F.IND, 1 for MEM_A.IND and 2 for MEM_C.IND:
  // 133 in 4 files.
  for (const std::string line : {
           "MEMBERS.DBF: FAMILYKEY 99999 names no FAMILY row (record 3)\n"
           "MEM_F.IND: holds the key \"      2     3\" (node 9) where the record's key is "
           "\"  99999     3\" (record 3)\n"
           "MEMBERS.DBF: VSTDATE \"19450231\" is not a date (record 4)\n"
           "MEM_A.IND: holds the key \"ANDERSON ",
           "(record 5)\nMEM_C.IND: holds the key \"     30\" (node 3) where the record's key is "
           "\"     10\" (record 10)\n"
           "MEMBERS.DBF: VSTDATE \"19450231\" is not a date (record 20)\n"
           "MEM_C.IND: holds the key \"     10\" (node 2) where the record's key is \"     30\" "
           "(record 30)\n"
           "MEMBERS.DBF: the set ORGS names ORGS row ",
           // Past the 100 shown: the rest of the free rows, then the
           // memberships without their ATTEND rows found after ATTEND is read.
           "MEMBERS.DBF: 29 more findings like these, not shown\n",
           "  MEMBERS.DBF: run attnfix in this directory",
           "dwxcheck: 17 tables and 38 indexes checked: 133 findings in 4 files\n",
       }) {
    const std::size_t found = r.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << "no line " << line << " in\n" << r.out;
    if (found != std::string::npos) at = found;
  }
}

// The finding is attnfix's to mend: after attnfix the check is clean.
TEST(DwxCheck, AttnfixMendsTheMembershipsWithoutAttendanceRows) {
  test::TempDir dir;
  test::CopySampleDatabase(dir.path());
  test::MarkDeleted(dir.path() / "ATTEND.DBF", 2);
  // ASSERT stops the test here if the damage goes unnoticed, since a clean result after attnfix
  // would then prove nothing.
  ASSERT_EQ(test::RunCheck({}, dir.path()).code, 1);
  ASSERT_EQ(test::RunAttnfix(dir.path()), 0);
  const test::CapturedRun r = test::RunCheck({}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out;
  // attnfix writes ORGS2.IND, which is then checked too.
  EXPECT_EQ(r.out, "dwxcheck: 17 tables and 39 indexes checked: no findings\n");
}

}  // namespace
}  // namespace dwx
