/*
 * Prepares a database inside the test process, so that tests can call conversion stages directly
 * on small tables. The Stage makers return records filled with blanks, the StageWrite functions
 * turn such records into DBF files through WriteRows, and StageWalk and StageBits inspect what a
 * stage produced. SetUp has to run first, because the tables and the log are named relative to the
 * directory it creates. Work areas, record buffers, the console and the alternate output are
 * global state, which SetUp prepares anew and TearDown closes.
 */
#include "convert/support/stage_fixture.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "catalogue/definitions.h"
#include "catalogue/init.h"
#include "catalogue/sample_reports.h"
#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/problem_log.h"
#include "convert/values.h"
#include "index/index.h"
#include "toolkit/output.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {

namespace {

// Spaces over the full width are how a DBF stores an empty character field.
template <int N>
void Blank(CField<N>& f) {
  f.set(std::string(N, ' '));
}

void BlankDate(DField& d) {
  d.set("  /  /  ");
}

FieldDef C(const char* name, int width) {
  return {name, 'C', width, 0};
}
FieldDef D(const char* name) {
  return {name, 'D', 8, 0};
}
// The width counts the decimal point, so the largest amount that fits is 999999.99.
FieldDef N92(const char* name) {
  return {name, 'N', 9, 2};
}

// These lists must follow the order and widths of the matching Old...Rec structs, since WriteRows
// opens each table on such a struct as its record buffer. Names do not link the two: the column
// MBMAILST belongs to the member MBMAILSTATE.
const std::vector<FieldDef> kCodesFields = {C("CODECAT", 3), C("CODEVAL", 6), C("CODEDESC", 20)};
const std::vector<FieldDef> kStatusFields = {C("STATCODE", 2), C("STATMEMBER", 1),
                                             C("STATDESC", 20)};
const std::vector<FieldDef> kPledgeFields = {C("PLMEMKEY", 7), C("PLFUND", 6), C("PLSTATUS", 1),
                                             D("PLOPEN"),      D("PLLAST"),    D("PLCLOSE"),
                                             N92("PLTOTAL"),   N92("PLPAID")};
const std::vector<FieldDef> kStewardFields = {C("SWKEY", 15), C("SWFUND", 6), N92("SWAMOUNT"),
                                              D("SWDATE")};
const std::vector<FieldDef> kSetupFields = {
    C("SETCHURCH", 40),  C("SETADDR1", 40),  C("SETADDR2", 40), C("SETPHONE", 14),
    C("SETPASTOR", 30),  C("SETVERSION", 7), C("SETLABEL", 1),  C("SETPASSWD", 8),
    C("SETPAUSE", 1),    C("SETMONITOR", 1), C("SETPRINT", 36), C("SETMERGE", 2),
    C("SETSCRIPT", 120), C("SETLASTSTW", 8), D("SETLASTPST"),   C("SETFLAG", 1)};
const std::vector<FieldDef> kMemberFields = {
    C("MBKEY", 7),       C("MBFAMNAME", 20),  C("MBRELATION", 12), C("MBADDRNAME", 30),
    C("MBLAST", 20),     C("MBFIRST", 20),    C("MBTITLE", 10),    C("MBSUBTITLE", 6),
    C("MBMAILADDR", 25), C("MBMAILCITY", 18), C("MBMAILST", 10),   C("MBMAILZIP", 10),
    C("MBRESADDR", 25),  C("MBRESCITY", 18),  C("MBRESST", 10),    C("MBRESZIP", 10),
    C("MBHOMEPH", 12),   C("MBEMPLOYER", 40), C("MBOCCUP", 40),    C("MBWORKPH", 12),
    D("MBBIRTH"),        D("MBANNIV"),        C("MBMARITAL", 1),   C("MBSEX", 1),
    C("MBMAIDEN", 20),   C("MBPOSITION", 12), C("MBDEPT", 4),      C("MBSTATUS", 2),
    D("MBJOINED"),       C("MBHOWJOIN", 10),  C("MBSHUTIN", 1),    C("MBNEEDVIS", 1),
    C("MBVISITA", 10),   C("MBVISITB", 25),   D("MBVISITDT"),      C("MBCLSFLAG", 1),
    C("MBGROUPID", 6),   C("MBCLASS", 13),    D("MBCLSJOIN"),      C("MBCLASSPOS", 10),
    C("MBATTEND", 60),   C("MBSIGS", 96),     C("MBENVELOPE", 6)};

// `buffer` is the record buffer the table stays bound to after the call, so the stages later read
// the rows through it. A failed ASSERT returns from this function only; the test is marked failed
// but its caller carries on.
template <typename Rec>
void WriteRows(int area, const std::string& file, const std::vector<FieldDef>& fields, Rec* buffer,
               const std::vector<Rec>& rows) {
  ASSERT_TRUE(CreateDbf(file, fields));
  Select(area);
  ASSERT_TRUE(USE(file, buffer, sizeof(Rec)));
  for (const Rec& row : rows) {
    *buffer = row;
    // The flag is taken out of the buffer so that the record is appended as a live one.
    // DeleteRecord then marks it through the table, while the new record is still the current one.
    const bool deleted = row.deleted != 0;
    buffer->deleted = 0;
    ASSERT_TRUE(Append());
    if (deleted) DeleteRecord();
  }
  GoTop();
}

}  // namespace

// The text has a two-digit year, so the century travels beside it: "03/14/35" with 19 is 1935,
// whatever window is used for dates without a century.
DField StageDate(const std::string& text, int century) {
  DField d;
  d.set(text, century);
  return d;
}

OldMemberRec StageMember(const std::string& key, const std::string& family,
                         const std::string& first, const std::string& last) {
  // Each field is blanked before the four given texts go in, so a test sets just the further
  // fields it is about.
  OldMemberRec m{};
  Blank(m.MBKEY), Blank(m.MBFAMNAME), Blank(m.MBRELATION), Blank(m.MBADDRNAME);
  Blank(m.MBLAST), Blank(m.MBFIRST), Blank(m.MBTITLE), Blank(m.MBSUBTITLE);
  Blank(m.MBMAILADDR), Blank(m.MBMAILCITY), Blank(m.MBMAILSTATE), Blank(m.MBMAILZIP);
  Blank(m.MBRESADDR), Blank(m.MBRESCITY), Blank(m.MBRESSTATE), Blank(m.MBRESZIP);
  Blank(m.MBHOMEPHONE), Blank(m.MBEMPLOYER), Blank(m.MBOCCUP), Blank(m.MBWORKPHONE);
  BlankDate(m.MBBIRTH), BlankDate(m.MBANNIV), Blank(m.MBMARITAL), Blank(m.MBSEX);
  Blank(m.MBMAIDEN), Blank(m.MBPOSITION), Blank(m.MBDEPT), Blank(m.MBSTATUS);
  BlankDate(m.MBJOINED), Blank(m.MBHOWJOIN), Blank(m.MBSHUTIN), Blank(m.MBNEEDVISIT);
  Blank(m.MBVISITA), Blank(m.MBVISITB), BlankDate(m.MBVISITDATE), Blank(m.MBCLASSFLAG);
  Blank(m.MBGROUPID), Blank(m.MBCLASS), BlankDate(m.MBCLASSJOIN), Blank(m.MBCLASSPOS);
  Blank(m.MBATTEND), Blank(m.MBSIGS), Blank(m.MBENVELOPE);
  m.MBKEY = key;
  m.MBFAMNAME = family;
  m.MBFIRST = first;
  m.MBLAST = last;
  return m;
}

// Value and description are padded to their column widths, so "AB" is stored as "AB" and four
// blanks. The category is assigned as given.
OldCodesRec StageCode(const std::string& category, const std::string& value,
                      const std::string& description) {
  OldCodesRec c{};
  c.CODECAT = category;
  c.CODEVAL = PadRight(value, 6);
  c.CODEDESC = PadRight(description, 20);
  return c;
}

OldPledgeRec StagePledge(const std::string& member_key, const std::string& fund, double total,
                         double paid) {
  OldPledgeRec p{};
  // The member key is 7 wide here but 15 in a gift record, so StageGift pads the same key with
  // eight more blanks.
  p.PLMEMKEY = PadRight(member_key, 7);
  p.PLFUND = PadRight(fund, 6);
  p.PLSTATUS = " ";
  BlankDate(p.PLOPENDATE), BlankDate(p.PLLASTDATE), BlankDate(p.PLCLOSEDATE);
  p.PLTOTAL = total;
  p.PLPAID = paid;
  return p;
}

OldStewardRec StageGift(const std::string& member_key, const std::string& fund, double amount,
                        const std::string& date) {
  OldStewardRec g{};
  g.SWKEY = PadRight(member_key, 15);
  g.SWFUND = PadRight(fund, 6);
  g.SWAMOUNT = amount;
  g.SWDATE = StageDate(date);
  return g;
}

// One blank set-up record; a test fills in the fields its stage reads.
OldSetupRec StageSetup() {
  OldSetupRec s{};
  Blank(s.SETCHURCH), Blank(s.SETADDR1), Blank(s.SETADDR2), Blank(s.SETPHONE);
  Blank(s.SETPASTOR), Blank(s.SETVERSION), Blank(s.SETLABELSIZE), Blank(s.SETPASSWORD);
  Blank(s.SETPAUSE), Blank(s.SETMONITOR), Blank(s.SETPRINTCODES), Blank(s.SETMERGETYPE);
  Blank(s.SETSCRIPT), Blank(s.SETLASTSTW), BlankDate(s.SETLASTPOST), Blank(s.SETFLAG);
  return s;
}

OldStatusRec StageStatus(const std::string& code, const std::string& member,
                         const std::string& description) {
  OldStatusRec s{};
  s.STATCODE = PadRight(code, 2);
  // An empty `member` becomes a single blank.
  s.STATMEMBER = PadRight(member, 1);
  s.STATDESC = PadRight(description, 20);
  return s;
}

void StageWriteOldCodes(const std::vector<OldCodesRec>& rows) {
  WriteRows(kAreaOldCodes, "CODES.DBF", kCodesFields, &OldCodesBuf, rows);
}
void StageWriteOldStatus(const std::vector<OldStatusRec>& rows) {
  WriteRows(kAreaOldStatus, "STATUS.DBF", kStatusFields, &OldStatusBuf, rows);
}
void StageWriteOldPledges(const std::vector<OldPledgeRec>& rows) {
  WriteRows(kAreaOldPledge, "PLEDGE.DBF", kPledgeFields, &OldPledgeBuf, rows);
}
void StageWriteOldSetup(const OldSetupRec& row) {
  WriteRows(kAreaOldSetup, "DWXSETUP.DBF", kSetupFields, &OldSetupBuf,
            std::vector<OldSetupRec>{row});
}
void StageWriteOldMembers(const std::vector<OldMemberRec>& rows) {
  WriteRows(kAreaOldMembers, "MEMBRSHP.DBF", kMemberFields, &OldMemberBuf, rows);
  Select(kAreaOldMembers);
  // The index is built from the rows already in the table, so this must follow WriteRows. It is
  // then opened as order 1, and GoTop lands on the lowest key instead of on record 1.
  Index_On(MemberKeyOrder, "MEMBYNUM.IND");
  Set_Index_To(MemberKeyOrder, "MEMBYNUM.IND NOCACHE", 1);
  GoTop();
}
void StageWriteOldSteward(const std::string& file, const std::vector<OldStewardRec>& rows) {
  static OldStewardRec buffer;
  const int area = CurrentArea();
  // Area 0 selects a free work area, and CurrentArea then tells its real number. That number is
  // needed to come back and close the table, which leaves the areas already in use untouched.
  Select(0);
  const int scratch = CurrentArea();
  WriteRows(scratch, file, kStewardFields, &buffer, rows);
  Select(scratch);
  USE("", nullptr, 0);
  // The caller's area is selected again, so writing the file does not change where a test stands.
  Select(area);
}

void StageTest::SetUp() {
  // The directory comes first, since everything below writes into it. The clock must be set before
  // BuildSundayCalendar, which lays out the Sundays of the current year.
  dir_ = std::make_unique<TempDir>();
  dump_ = dir_->file("screens.txt");
  // Enough keys for every box a test shows.
  setenv("DWX_KEYS", std::string(400, ' ').c_str(), 1);
  setenv("DWX_SCREEN_DUMP", dump_.c_str(), 1);
  setenv("DWX_CLOCK", "2026-03-10 09:00:00", 1);
  // SetUp runs for each test, but the index engine is started once per process.
  static bool engine = false;
  if (!engine) InitIndexEngine();
  engine = true;
  InitScreen();
  SetStackBoxes(true);
  BuildSundayCalendar();
  WriteSampleReports("REPORTS.DWX");
  InitDataFiles();
  CreateMemKeys();
  Select(kAreaMemKeys);
  // MEMKEYS has to exist before it can be opened, hence CreateMemKeys first.
  USE("MEMKEYS", &MemKeysBuf, sizeof(MemKeysBuf));
  CloseAreaIndexes(kAreaMembers);
  CloseAreaIndexes(kAreaFamily);
  SetAlternateTo("PROBLEMS.TXT");
  AlternateOn();
  // The flag is global, so a problem logged by an earlier test would otherwise still count here.
  ClearProblemsFound();
}

// Tables and log are closed before the directory that holds them is removed.
void StageTest::TearDown() {
  CloseDatabases();
  AlternateOff();
  SetAlternateTo("");
  dir_.reset();
}

// Closing the log first ensures that the whole text is in the file when it is read. Call this
// after the stage has run, as later messages no longer reach the log.
std::vector<std::string> StageTest::LogLines() {
  AlternateOff();
  SetAlternateTo("");
  const std::string text = ReadFileBytes(dir_->file("PROBLEMS.TXT"));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // A last line without CR LF is still returned, while a final CR LF adds no empty line: "a", CR
    // LF, "b" gives two lines, and "a", CR LF gives one.
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string StageTest::Screens() const {
  return ReadFileBytes(dump_);
}

// There are always 25 entries, and screen row 1 is element 0.
std::vector<std::string> StageTest::ConsoleRows() const {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(RTrim(ScreenRowText(row)));
  return rows;
}

void StageGo(int area, long recno) {
  Select(area);
  GO(recno);
}

// The two checks in the loop and the count after it work together: no record comes twice and the
// total equals RecCount, so none is missing. With three records, a walk of 1, 3 fails on the
// count.
std::vector<long> StageWalk(int area, int order, const KeyMaker& key_maker) {
  Select(area);
  // ORGS and SIGS end forward skipping at their first free row; a walk of
  // the whole index goes on past it.
  Set_While_To({});
  const int saved = CurrentOrder();
  SET_ORDER_TO(order);
  std::vector<long> recnos;
  std::set<long> seen;
  std::string last;
  for (GoTop(); !Eof(); SKIP(1)) {
    const std::string key = key_maker();
    // Equal keys are allowed, and the first key passes because `last` starts empty.
    EXPECT_GE(key, last) << "record " << RecNo();
    last = key;
    EXPECT_TRUE(seen.insert(RecNo()).second) << "record " << RecNo() << " twice";
    recnos.push_back(RecNo());
  }
  EXPECT_EQ(static_cast<long>(recnos.size()), RecCount());
  // The index order is put back, but the area stays selected and the condition cleared above stays
  // cleared.
  SET_ORDER_TO(saved);
  return recnos;
}

// The field's 32 bytes hold 256 bits, numbered 0 to 255; the result is in rising order.
std::vector<int> StageBits(const CField<32>& set) {
  std::vector<int> bits;
  for (int n = 0; n < 256; ++n) {
    if (InSet(set, n)) bits.push_back(n);
  }
  return bits;
}

}  // namespace dwx::test
