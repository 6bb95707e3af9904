// The real `convert` run headless on the bundled sample of old data, then
// the whole new database read back: every table's rows against the old
// records, every index walked in key order, CONFIG's last keys, and the
// problem log block by block. Every old member, pledge and transaction is
// either in the new tables or in a block saying it was NOT moved.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/init.h"
#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/old_tables.h"
#include "index/index.h"
#include "test_support/temp_dir.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

// The directory, the environment and the redirected output are set in a forked child, so none of
// them leaks into the test process. Returns the program's exit code, or -1 if a signal ended it;
// 120, 121 and 122 come from the child itself, when the chdir, the redirection or the exec failed.
int RunConvert(const fs::path& root, const std::string& keys) {
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit ends the child without running the exit handlers or flushing the streams it inherited
    // from the test process, which is left to the parent.
    if (chdir((root / "DWXO20").c_str()) != 0) _exit(120);
    setenv("DWX_KEYS", keys.c_str(), 1);
    setenv("DWX_CLOCK", "2026-03-10 09:00:00", 1);
    setenv("DWX_DRIVE_C", root.c_str(), 1);
    setenv("DWX_FILES", "255", 1);
    unsetenv("DWX_SCREEN_DUMP");
    if (!freopen("/dev/null", "w", stdout)) _exit(121);
    const std::string program = std::string(DWX_BINARY_DIR) + "/convert/convert";
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(122);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Splits at CR LF pairs and keeps empty lines, which mark the log's blocks; binary mode leaves the
// pairs as stored. Text after the last pair is dropped: "a\r\n\r\nb" gives "a" and "". A file that
// cannot be opened gives no lines.
std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Opens `file` into a free area and walks every index in key order.
struct IndexDef {
  // Not owned: the string must live until ExpectIndexesValid returns.
  const char* file;
  KeyMaker key_maker;
};
// The key maker computes each record's key again from `buffer`, which must therefore be the one it
// reads, and no key may be lower than the one before; equal keys are allowed. Key order alone
// would not show a record absent from the index, so the distinct record numbers met are counted
// against the table.
void ExpectIndexesValid(const std::string& table, void* buffer, int size,
                        const std::vector<IndexDef>& indexes) {
  Select(0);
  ASSERT_TRUE(USE(table, buffer, size)) << table;
  for (const IndexDef& index : indexes) {
    Set_Index_To(index.key_maker, std::string(index.file) + " NOCACHE", 1);
    std::set<long> seen;
    std::string last;
    for (GoTop(); !Eof(); SKIP(1)) {
      const std::string key = index.key_maker();
      EXPECT_GE(key, last) << index.file << " record " << RecNo();
      last = key;
      seen.insert(RecNo());
    }
    EXPECT_EQ(static_cast<long>(seen.size()), RecCount()) << index.file;
    Set_Index_To(index.key_maker, "", 1);
  }
  USE("", nullptr, 0);
}

class ConvertSample : public ::testing::Test {
 protected:
  // Runs before each test, while the index engine is set up once per process, hence the static
  // flag. The temporary root stands for drive C: DWXO20 is where the program works, and DWX holds
  // the old data that the typed path c:\dwx leads to.
  void SetUp() override {
    static bool engine = false;
    if (!engine) InitIndexEngine();
    engine = true;
    root_ = dir_.path();
    fs::create_directories(root_ / "DWXO20");
    fs::copy_file(fs::path(DWX_SOURCE_DIR) / "data" / "REPORTS.DWX",
                  root_ / "DWXO20" / "REPORTS.DWX");
    fs::copy(fs::path(DWX_SOURCE_DIR) / "data" / "old-sample", root_ / "DWX");
  }
  test::TempDir dir_;
  fs::path root_;
};

// What to expect is worked out from the old records and the new fund codes. Members come first,
// since their order gives the new keys that pledges and transactions are checked against. Each old
// pledge or transaction not marked deleted then claims either the next new row or the next logged
// block, and the closing counts show that no row or block is left over.
TEST_F(ConvertSample, WholeDatabaseAccountsForEveryOldRecord) {
  const std::string before = test::ReadFileBytes((root_ / "DWX" / "MEMBRSHP.DBF").string());
  // Path; the unknown code category box; the problem list box; the viewer;
  // no printing.
  ASSERT_EQ(RunConvert(root_, "c:\\dwx<Enter>  <Esc>N"), 0);
  EXPECT_EQ(test::ReadFileBytes((root_ / "DWX" / "MEMBRSHP.DBF").string()), before);
  // RunConvert changes directory only in its child, so the test is still in the root. From DWXO20
  // the relative names below, such as ..\DWX\PLEDGE.DBF, lead to the old data.
  ASSERT_TRUE(fs::current_path() == root_);
  fs::current_path(root_ / "DWXO20");
  EXPECT_FALSE(FileExists("MEMKEYS.DBF"));
  EXPECT_FALSE(FileExists("MEMKEYS.IND"));

  // The old members in member-key order give the new keys 1, 2, ...
  Select(kAreaOldMembers);
  ASSERT_TRUE(USE("..\\DWX\\MEMBRSHP.DBF", &OldMemberBuf, sizeof(OldMemberBuf)));
  Set_Index_To(MemberKeyOrder, "..\\DWX\\MEMBYNUM.IND NOCACHE", 1);
  std::vector<OldMemberRec> members;
  std::map<std::string, int32_t> new_key;  // the first member of an old key
  int families = 0;
  std::string last_family;
  for (GoTop(); !Eof(); SKIP(1)) {
    if (Deleted()) continue;
    members.push_back(OldMemberBuf);
    // The count after the push is the member's number, starting at 1. emplace does not replace an
    // entry, so if the third and fourth members share an old key, it stays with 3.
    new_key.emplace(OldMemberBuf.MBKEY.str(), static_cast<int32_t>(members.size()));
    // Members of one family share the first five characters of the key. Key order brings them
    // together, so a change from the previous record starts a new family; the empty start value
    // makes the first member count as one.
    if (OldMemberBuf.MBKEY.str().substr(0, 5) != last_family) ++families;
    last_family = OldMemberBuf.MBKEY.str().substr(0, 5);
  }
  USE("", nullptr, 0);
  ASSERT_FALSE(members.empty());

  Select(kAreaMembers);
  ASSERT_TRUE(USE("MEMBERS", &MembersBuf, sizeof(MembersBuf)));
  ASSERT_EQ(RecCount(), static_cast<long>(members.size()));
  for (std::size_t i = 0; i < members.size(); ++i) {
    GO(static_cast<long>(i + 1));
    // The braces make a temporary copy: EXPECT_EQ takes its arguments by reference, which a packed
    // field cannot be bound to.
    EXPECT_EQ(int32_t{MembersBuf.MEMBERKEY}, static_cast<int32_t>(i + 1));
    EXPECT_EQ(MembersBuf.FIRSTNAME.str(), members[i].MBFIRST.str());
    EXPECT_EQ(MembersBuf.LASTNAME.str(), members[i].MBLAST.str());
  }
  Select(kAreaFamily);
  ASSERT_TRUE(USE("FAMILY", &FamilyBuf, sizeof(FamilyBuf)));
  EXPECT_EQ(RecCount(), families);
  Select(kAreaConfig);
  ASSERT_TRUE(USE("CONFIG", &ConfigBuf, sizeof(ConfigBuf)));
  GO(1);
  EXPECT_EQ(int32_t{ConfigBuf.LASTMEMKEY}, static_cast<int32_t>(members.size()));
  EXPECT_EQ(int32_t{ConfigBuf.LASTFAMKEY}, families);
  EXPECT_EQ(ConfigBuf.VERSION.str(), "6.0  ");
  Select(kAreaFunds);
  ASSERT_TRUE(USE("FUNDS", &FundsBuf, sizeof(FundsBuf)));
  std::vector<std::string> funds;
  for (long n = 1; n <= RecCount(); ++n) {
    GO(n);
    funds.push_back(FundsBuf.CODE.str());
  }
  // FIND in FUNDS matches the start of a code.
  auto fund_found = [&](const std::string& code) {
    // An empty code is the start of every fund code, so without this line a blank fund would count
    // as found.
    if (code.empty()) return false;
    for (const std::string& f : funds) {
      if (StartsWith(f, code)) return true;
    }
    return false;
  };

  // The log: header, the two lines after the first pass, then blocks.
  const std::vector<std::string> log = Lines("PROBLEMS.TXT");
  ASSERT_GE(log.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 9),
            (std::vector<std::string>{
                "", "Please review the information below and make notes about",
                "anything that will need to be corrected manually.", "",
                "Press ESCape when finished reviewing this information.", "", "", "", ""}));
  // A blank line opens a block and the text lines after it fill it, so "", "x", "y", "", "z" gives
  // {x, y} and {z}. Two blank lines together would make an empty block, which the next loop
  // refuses.
  std::vector<std::vector<std::string>> blocks;
  for (std::size_t i = 9; i < log.size(); ++i) {
    if (log[i].empty()) {
      blocks.emplace_back();
    } else {
      ASSERT_FALSE(blocks.empty()) << "line " << i + 1 << " outside a block";
      blocks.back().push_back(log[i]);
    }
  }
  std::vector<std::vector<std::string>> pledge_blocks, steward_blocks;
  // Blocks are sorted by their first line and keep their order within each kind. The checks below
  // rely on that, pairing the next block with the next record that was not moved. Family blocks
  // are checked only for their first line and a length of three or four lines.
  for (const auto& b : blocks) {
    ASSERT_FALSE(b.empty());
    if (b[0] == "In the Pledge database:") {
      ASSERT_GE(b.size(), 10u);
      EXPECT_TRUE(StartsWith(b.back(), "      This ")) << b.back();
      EXPECT_NE(b.back().find("NOT moved to the new database."), std::string::npos);
      pledge_blocks.push_back(b);
    } else if (StartsWith(b[0], "In the Stewardship database named: ")) {
      ASSERT_GE(b.size(), 8u);
      EXPECT_EQ(b.back(), "      This transaction was NOT moved to the new database.");
      steward_blocks.push_back(b);
    } else {
      ASSERT_TRUE(StartsWith(b[0], "In the Family: ")) << b[0];
      ASSERT_GE(b.size(), 3u);
      ASSERT_LE(b.size(), 4u);
    }
  }

  // Pledges: moved in order, or logged in order.
  Select(kAreaOldPledge);
  ASSERT_TRUE(USE("..\\DWX\\PLEDGE.DBF", &OldPledgeBuf, sizeof(OldPledgeBuf)));
  Select(kAreaPledges);
  ASSERT_TRUE(USE("PLEDGES", &PledgesBuf, sizeof(PledgesBuf)));
  long next_pledge = 2;  // after the blank row of a new database
  std::size_t next_block = 0;
  Select(kAreaOldPledge);
  const long old_pledges = RecCount();
  for (long n = 1; n <= old_pledges; ++n) {
    Select(kAreaOldPledge);
    GO(n);
    if (Deleted()) continue;
    const OldPledgeRec old = OldPledgeBuf;
    const auto member = new_key.find(old.PLMEMKEY.str());
    if (member != new_key.end() && fund_found(Trim(old.PLFUND.str()))) {
      Select(kAreaPledges);
      ASSERT_LE(next_pledge, RecCount()) << "pledge " << n << " missing";
      GO(next_pledge++);
      EXPECT_EQ(int32_t{PledgesBuf.MEMBERKEY}, member->second) << n;
      EXPECT_EQ(RTrim(PledgesBuf.FUNDCODE.str()), Trim(old.PLFUND.str())) << n;
      EXPECT_DOUBLE_EQ(PledgesBuf.PLGAMOUNT.get(), old.PLTOTAL.get()) << n;
    } else {
      ASSERT_LT(next_block, pledge_blocks.size()) << "pledge " << n << " not logged";
      const auto& b = pledge_blocks[next_block++];
      // When both codes are bad, the log is expected to name the member code, so the fund message
      // stands only for a known member.
      const bool bad_member = member == new_key.end();
      EXPECT_EQ(b[1], bad_member ? "  >>>>>>> Found a BAD MEMBER CODE: " + old.PLMEMKEY.str() +
                                       "     <<<<<<<<<<<<"
                                 : "    >>>>>>> Found a BAD FUND CODE: " + old.PLFUND.str() +
                                       "     <<<<<<<<<<<<")
          << n;
    }
  }
  Select(kAreaPledges);
  // Equal only when each new row was matched: with no pledge moved, the table has just its blank
  // row, and 2 equals 1 + 1. A block nobody claimed would likewise leave `next_block` short of the
  // size.
  EXPECT_EQ(next_pledge, RecCount() + 1);
  EXPECT_EQ(next_block, pledge_blocks.size());

  // Transactions, file by file in name order.
  next_block = 0;
  // `next_block` runs on from one file to the next, as the blocks of all the files stand in one
  // sequence. FindFiles must therefore give the files in the order convert logged them.
  for (const DirEntry& entry : FindFiles("..\\DWX\\*.DBG")) {
    const std::string stem = entry.name.substr(0, entry.name.size() - 4);
    static OldStewardRec old_buf;
    static StewardRec new_buf;
    Select(0);
    const int old_area = CurrentArea();
    ASSERT_TRUE(USE("..\\DWX\\" + entry.name, &old_buf, sizeof(old_buf)));
    // This has to follow the USE above: until that area holds a table, it still counts as free and
    // could be chosen again.
    Select(0);
    const int new_area = CurrentArea();
    ASSERT_TRUE(USE(stem + ".DBN", &new_buf, sizeof(new_buf)));
    long next_row = 1;
    Select(old_area);
    const long old_rows = RecCount();
    for (long n = 1; n <= old_rows; ++n) {
      Select(old_area);
      GO(n);
      if (Deleted()) continue;
      // The first seven characters of SWKEY are the old member key, in the form that `new_key` is
      // looked up by.
      const std::string key = old_buf.SWKEY.str().substr(0, 7);
      const auto member = new_key.find(key);
      if (member != new_key.end() && fund_found(Trim(old_buf.SWFUND.str()))) {
        Select(new_area);
        ASSERT_LE(next_row, RecCount()) << entry.name << " record " << n << " missing";
        GO(next_row++);
        EXPECT_EQ(int32_t{new_buf.MEMBERKEY}, member->second);
        EXPECT_EQ(RTrim(new_buf.FUNDCODE.str()), Trim(old_buf.SWFUND.str()));
        EXPECT_DOUBLE_EQ(new_buf.AMOUNT.get(), old_buf.SWAMOUNT.get());
      } else {
        ASSERT_LT(next_block, steward_blocks.size()) << entry.name << " " << n << " not logged";
        const auto& b = steward_blocks[next_block++];
        EXPECT_EQ(b[0], "In the Stewardship database named: " + stem + ".DBN");
        EXPECT_NE(b[1].find(member == new_key.end() ? "BAD MEMBER CODE" : "BAD FUND CODE"),
                  std::string::npos);
      }
    }
    Select(new_area);
    EXPECT_EQ(next_row, RecCount() + 1) << entry.name;
    USE("", nullptr, 0);
    Select(old_area);
    USE("", nullptr, 0);
    // The key makers take no argument and read StewardBuf, so the table is opened on it again
    // instead of on `new_buf`. The index names are temporaries that live until the call ends, long
    // enough for the pointers in IndexDef.
    static StewardRec& shared = StewardBuf;
    ExpectIndexesValid(stem + ".DBN", &shared, sizeof(shared),
                       {{(stem + ".FUN").c_str(), StewardFunKey},
                        {(stem + ".MEM").c_str(), StewardMemKey},
                        {(stem + ".DTE").c_str(), StewardDteKey}});
  }
  EXPECT_EQ(next_block, steward_blocks.size());
  CloseDatabases();

  ExpectIndexesValid("ATTEND", &AttendBuf, sizeof(AttendBuf),
                     {{"ATTEND_G.IND", AttendGKey}, {"ATTEND_M.IND", AttendMKey}});
  ExpectIndexesValid("CH_STAT", &ChStatBuf, sizeof(ChStatBuf), {{"CH_STAT.IND", ChStatKey}});
  ExpectIndexesValid("DATEDATA", &DateDataBuf, sizeof(DateDataBuf),
                     {{"DATE_C.IND", DateCKey}, {"DATE_M.IND", DateMKey}});
  ExpectIndexesValid("DATES", &DatesBuf, sizeof(DatesBuf),
                     {{"DATES.IND", DatesKey}, {"DATECODE.IND", DateCodeKey}});
  ExpectIndexesValid("FAMILY", &FamilyBuf, sizeof(FamilyBuf),
                     {{"FAMILY_S.IND", FamilySKey},
                      {"FAMILY_C.IND", FamilyCKey},
                      {"FAMILY_A.IND", FamilyAKey},
                      {"FAMILY_Z.IND", FamilyZKey}});
  ExpectIndexesValid("FUNDS", &FundsBuf, sizeof(FundsBuf), {{"FUNDS.IND", FundsKey}});
  ExpectIndexesValid("MEMBERS", &MembersBuf, sizeof(MembersBuf),
                     {{"MEM_C.IND", MemCKey},
                      {"MEM_F.IND", MemFKey},
                      {"MEM_A.IND", MemAKey},
                      {"MEM_S.IND", MemSKey},
                      {"MEM_E.IND", MemEKey}});
  ExpectIndexesValid("ORGS", &OrgsBuf, sizeof(OrgsBuf), {{"ORGS.IND", OrgsKey}});
  ExpectIndexesValid(
      "PLEDGES", &PledgesBuf, sizeof(PledgesBuf),
      {{"PLEDGE_C.IND", PledgeCKey}, {"PLEDGE_M.IND", PledgeMKey}, {"PLEDGE_D.IND", PledgeDKey}});
  ExpectIndexesValid("SIGS", &SigsBuf, sizeof(SigsBuf), {{"SIGS.IND", SigsKey}});
  fs::current_path(root_);
}

// ATTEND, DATEDATA and PLEDGES keep the indexes the new database was created
// with open while the rows are appended, so their index files are exactly what
// the engine's update on every append gives, not a fresh build. A fresh
// database, the same rows appended one by one, must leave the same bytes.
TEST_F(ConvertSample, AppendedTablesKeepTheIndexesOfTheirUpdates) {
  ASSERT_EQ(RunConvert(root_, "c:\\dwx<Enter>  <Esc>N"), 0);
  const fs::path converted = root_ / "DWXO20";
  const fs::path replay = root_ / "REPLAY";
  fs::create_directories(replay);
  fs::copy_file(converted / "REPORTS.DWX", replay / "REPORTS.DWX");
  fs::current_path(replay);
  // The loop below selects the areas without opening anything there, so the tables and indexes
  // this call opens must stay open until CloseDatabases.
  InitDataFiles();

  struct Table {
    const char* file;
    int area;
    void* buffer;
    int size;
    std::vector<const char*> indexes;
  };
  const Table tables[] = {
      {"ATTEND.DBF", kAreaAttend, &AttendBuf, sizeof(AttendBuf), {"ATTEND_G.IND", "ATTEND_M.IND"}},
      {"DATEDATA.DBF",
       kAreaDateData,
       &DateDataBuf,
       sizeof(DateDataBuf),
       {"DATE_C.IND", "DATE_M.IND"}},
      {"PLEDGES.DBF",
       kAreaPledges,
       &PledgesBuf,
       sizeof(PledgesBuf),
       {"PLEDGE_C.IND", "PLEDGE_M.IND", "PLEDGE_D.IND"}},
  };
  // The source table is opened on this storage, so it may be resized only while no source is open;
  // each source is closed at the end of its turn.
  std::vector<char> row;
  for (const Table& t : tables) {
    row.resize(t.size);
    Select(0);
    const int source = CurrentArea();
    ASSERT_TRUE(USE((converted / t.file).string(), row.data(), t.size)) << t.file;
    const long rows = RecCount();
    ASSERT_GT(rows, 0) << t.file;
    // Rows the fresh database starts with (PLEDGES has one) are there already.
    Select(t.area);
    // PLEDGES starts with one row, so its copying begins at row 2; a table that starts empty
    // begins at 1.
    const long first = RecCount() + 1;
    for (long n = first; n <= rows; ++n) {
      Select(source);
      ASSERT_TRUE(GO(n));
      std::memcpy(t.buffer, row.data(), t.size);
      Select(t.area);
      ASSERT_TRUE(Append()) << t.file << " row " << n;
    }
    Select(source);
    USE("", nullptr, 0);
  }
  CloseDatabases();
  for (const Table& t : tables) {
    for (const char* index : t.indexes) {
      // Bytes are compared, not just key order: an index with the same keys arranged differently
      // in the file would fail.
      EXPECT_EQ(test::ReadFileBytes((replay / index).string()),
                test::ReadFileBytes((converted / index).string()))
          << index;
    }
  }
  fs::current_path(root_);
}

}  // namespace
}  // namespace dwx
